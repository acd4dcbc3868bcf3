// Under the launcher's handler every failed check is a fatal error.
#include "appHooks.h"

#include <kernel/assertion.h>
#include <kernel/fatal.h>
#include <kernel/log.h>
#include <testSupport/fatalRecorder.h>
#include <testSupport/tempDir.h>

#include <gtest/gtest.h>
#include <regex>
#include <stdio.h>
#include <string>

using testsupport::read_file;

namespace
{
struct AppHooks : testing::Test
{
  void SetUp() override
  {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    start_classic_debug_system(path.c_str());
  }
  void TearDown() override
  {
    close_debug_files();
    start_classic_debug_system(nullptr);
  }
  // The death-test child logs into the parent's folder.
  testsupport::TempDir dir{testsupport::TempDir::WithDeathTestChildren};
  std::string path = dir.file(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + ".txt");
};
} // namespace

TEST_F(AppHooks, FailedAssertionIsFatal)
{
  int x = 1;
  EXPECT_EXIT(
      {
        zgs_assertion_handler = app::assertion_handler;
        zgs_shutdown = [] { fputs("shutdown;", stderr); };
        ZAR_ASSERTF(x == 2, "x is %d", x);
        exit(0);
      },
      testing::ExitedWithCode(1), "shutdown;shutdown;");
  std::string t = read_file(path);
  const std::string file = "launcher/client/zarlauncher/src/tests/appHooksTest\\.cpp";
  std::regex re("(.|\n)*FATAL ERROR:\n" + file + ",([0-9]+):\n    assert failed in " + file +
                ":([0-9]+),TestBody\\(\\) :\n\"x == 2\"\n\nx is 1\n\nCall stack \\((.|\n)*Exit with code 1\n(.|\n)*");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(t, m, re)) << t;
  EXPECT_EQ(m[2].str(), m[3].str());
}

TEST_F(AppHooks, VerifyWithoutMessageAndPercentInTheCondition)
{
  int a = 3;
  EXPECT_EXIT(
      {
        zgs_assertion_handler = app::assertion_handler;
        ZAR_VERIFY(a % 2 == 0);
        exit(0);
      },
      testing::ExitedWithCode(1), "");
  std::string t = read_file(path);
  EXPECT_NE(t.find(",TestBody() :\n\"a % 2 == 0\"\n\nCall stack ("), std::string::npos) << t;
  EXPECT_NE(t.find("    verify failed in launcher/"), std::string::npos) << t;

  EXPECT_EXIT(
      {
        zgs_assertion_handler = app::assertion_handler;
        ZAR_ASSERTF(a % 2 == 0, "a=%d", a);
        exit(0);
      },
      testing::ExitedWithCode(1), "");
  t = read_file(path);
  EXPECT_NE(t.find("\"a % 2 == 0\"\n\na=3\n"), std::string::npos) << t;
}

TEST_F(AppHooks, DecliningFatalHandlerLetsTheCodeGoOn)
{
  zgs_assertion_handler = app::assertion_handler;
  bool went_on = false;
  {
    testsupport::FatalRecorder fatals;
    ZAR_ASSERT(went_on);
    went_on = true;
    auto msgs = fatals.messages();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_NE(msgs[0].find("\"went_on\""), std::string::npos) << msgs[0];
  }
  zgs_assertion_handler = nullptr;
  EXPECT_TRUE(went_on);
  flush_debug_file();
  EXPECT_NE(read_file(path).find("\"went_on\"\n"), std::string::npos);
}
