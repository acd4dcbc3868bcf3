/*
 * Checks how options are found on the command line, how the iterator moves, and how the process
 * title is kept within its memory. The CommandLine helper puts a program name before the given
 * arguments and hands them to zgs_init_argv, after which the tests query the engine's globals. The
 * last two tests call zgs_init_argv themselves, since they need an exact memory area or an empty
 * vector.
 */
#include <startup/globals.h>

#include <kernel/fatal.h>
#include <testSupport/assertRecorder.h>
#include <testSupport/commandLine.h>

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

using testsupport::CommandLine;

namespace
{
// A std::string must not be built from null, so null gets a visible text of its own.
std::string val(const char *v)
{
  return v ? v : "<null>";
}

// Every value of `name` in order, from iterator 1.
std::vector<std::string> all(const char *name, const char *def = "<def>")
{
  std::vector<std::string> r;
  // Each call moves the iterator past its match and null ends the loop. The default must therefore
  // not be null, or an option without a value would end it early.
  int it = 1;
  while (const char *v = zgs_get_argv(name, it, def)) r.push_back(v);
  return r;
}
} // namespace

TEST(CommandLine, OptionSyntaxTable)
{
  struct Case
  {
    std::vector<std::string> args;
    const char *name;
    // Empty when the name never matches. For -addpath -addpath b there is one <def>: the first
    // option finds no value and the iterator skips the second.
    std::vector<std::string> values;
  } cases[] = {
      {{"-nm=v"}, "nm", {"v"}},
      {{"--nm:v"}, "nm", {"v"}},
      {{"/nm=v"}, "nm", {"v"}},
      {{"-nm", "x"}, "nm", {"x"}},
      {{"-nm", "-other"}, "nm", {"<def>"}},
      {{"-nm", "-"}, "nm", {"-"}},
      {{"-nm", "--"}, "nm", {"--"}},
      {{"-nm", "/"}, "nm", {"/"}},
      {{"-nm"}, "nm", {"<def>"}},
      {{"-nm=a:b=c"}, "nm", {"a:b=c"}},
      {{"-nm="}, "nm", {""}},
      {{"/opt:c/d"}, "opt", {"c/d"}},
      {{"/usr/lib/x"}, "usr", {}},
      {{"/a/b:c"}, "a", {}},
      {{"-rootdir2=x"}, "rootdir", {"x"}},
      {{"-Rootdir=x"}, "rootdir", {}},
      {{"-addpath", "a", "-addpath", "b"}, "addpath", {"a", "b"}},
      {{"-addpath", "-addpath", "b"}, "addpath", {"<def>"}},
      {{"--", "nm", "-", "/"}, "nm", {}},
  };
  for (const Case &c : cases)
  {
    CommandLine cl(c.args);
    EXPECT_EQ(all(c.name), c.values) << c.args[0];
  }
}

TEST(CommandLine, IteratorPositions)
{
  // With the program name at 0, -nm is at 1, -other at 2, -x=1 at 3, -nm:2 at 4 and tail at 5, so
  // a finished search stops at 6.
  CommandLine cl({"-nm", "-other", "-x=1", "-nm:2", "tail"});
  int it = 1;
  EXPECT_EQ(val(zgs_get_argv("nm", it, "d")), "d");
  EXPECT_EQ(it, 3); // past -other, which was not taken as the value
  EXPECT_EQ(val(zgs_get_argv("nm", it, "d")), "2");
  EXPECT_EQ(it, 5);
  EXPECT_EQ(zgs_get_argv("nm", it, "d"), nullptr);
  EXPECT_EQ(it, 6);
  it = 99;
  EXPECT_EQ(zgs_get_argv("nm", it), nullptr);
  EXPECT_EQ(it, 99);
  it = 1;
  EXPECT_EQ(val(zgs_get_argv("other", it)), "<null>"); // no value and no default
  EXPECT_EQ(it, 4);
  EXPECT_EQ(val(zgs_get_argv("x")), "1");
}

TEST(CommandLine, EmptyArgumentsAreNullEntries)
{
  CommandLine cl({"-nm", "", "", "-k=v"});
  ASSERT_EQ(zgs_argc, 5);
  EXPECT_EQ(zgs_argv[2], nullptr);
  EXPECT_EQ(zgs_argv[5], nullptr);
  // The null entry after -nm counts as an empty value, so the default is not used.
  EXPECT_EQ(val(zgs_get_argv("nm", "d")), "");
  EXPECT_EQ(val(zgs_get_argv("k")), "v");
}

TEST(CommandLine, ProcTitleIsBoundedByTheArea)
{
  // Thirteen bytes with the terminator. The long title is cut to 11 characters, and the short one
  // must also wipe what the long one left behind.
  char area[] = "program-name";
  char *argv[] = {area, nullptr};
  zgs_init_argv(1, argv);
  ASSERT_EQ(zgs_getproctitle(), area);
  zgs_setproctitle("a title that is longer than the area");
  EXPECT_STREQ(area, "a title tha");
  zgs_setproctitle("ab");
  EXPECT_EQ(memcmp(area, "ab\0\0\0\0\0\0\0\0\0\0", sizeof(area)), 0);
}

TEST(CommandLine, NoArgumentsFailsTheCheck)
{
  testsupport::AssertRecorder checks;
  char *argv[] = {nullptr};
  zgs_init_argv(0, argv);
  EXPECT_EQ(checks.conds(), std::vector<std::string>{"eob"});
  EXPECT_EQ(zgs_argc, 0);
}
