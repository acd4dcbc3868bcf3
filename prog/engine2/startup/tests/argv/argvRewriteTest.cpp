// zgs_init_argv on the process's real argument vector: the copies survive the
// rewrite, the environment moves into the engine's copy and the title area
// spans the argument and environment texts. The command line comes from CTest:
//   startupArgv_tests first-arg --second=2 ""
#include <startup/globals.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

extern char **environ;

static int real_argc;
static char **real_argv;
static std::string saved_arg0;

static std::string read_cmdline()
{
  FILE *f = fopen("/proc/self/cmdline", "rb");
  if (!f) return {};
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) s.append(buf, n);
  fclose(f);
  return s;
}

TEST(ArgvRewrite, CopiesEnvironmentAndTitle)
{
  ASSERT_EQ(real_argc, 4);
  ASSERT_EQ(zgs_argc, 4);
  EXPECT_EQ(saved_arg0, zgs_argv[0]);
  EXPECT_STREQ(zgs_argv[1], "first-arg");
  EXPECT_STREQ(zgs_argv[2], "--second=2");
  EXPECT_EQ(zgs_argv[3], nullptr);
  EXPECT_EQ(zgs_argv[4], nullptr);
  EXPECT_STREQ(zgs_get_argv("second"), "2");

  // Every argument after the program name now points at the area's end.
  EXPECT_EQ(real_argv[1], real_argv[2]);
  EXPECT_EQ(*real_argv[1], 0);

  // The environment is the engine's copy, so the title may take its old texts.
  const char *v = getenv("ZARVO_ARGV_TEST_ENV");
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v, "env-value");
  EXPECT_TRUE(v < real_argv[0] || v > real_argv[1]);

  std::string title(400, 'T');
  zgs_setproctitle(title.c_str());
  std::string shown = zgs_getproctitle();
  EXPECT_GT(shown.size(), strlen("first-arg --second=2 ") + saved_arg0.size()); // grew into the environment texts
  EXPECT_EQ(shown, title.substr(0, shown.size()));
  EXPECT_EQ(read_cmdline().substr(0, shown.size()), shown);
  EXPECT_STREQ(getenv("ZARVO_ARGV_TEST_ENV"), "env-value");

  zgs_setproctitle("short");
  EXPECT_STREQ(zgs_getproctitle(), "short");
  EXPECT_EQ(read_cmdline().substr(0, 6), std::string("short\0", 6));
}

int main(int argc, char **argv)
{
  // gtest reads its own flags from a copy: the real vector is rewritten below.
  real_argc = argc;
  real_argv = argv;
  saved_arg0 = argv[0];
  zgs_init_argv(argc, argv);
  int one = 1;
  char *gargv[] = {(char *)"startupArgv_tests", nullptr};
  testing::InitGoogleTest(&one, gargv);
  return RUN_ALL_TESTS();
}
