// The launcher's crash hooks: the reporter's configuration, fatal errors
// shown then dumped with the watchdog held off, force_dump returning, and a
// crash counted (or not, once the metrics sender is gone) before exit code 1.
#include "crashHooks.h"

#include <breakpad/binder.h>
#include <kernel/hooks.h>
#include <kernel/log.h>
#include <testSupport/pollUntil.h>
#include <testSupport/tempDir.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

using testsupport::read_file;

namespace
{
// The fake services append here in the order they run, so a test can compare the whole sequence at
// once. SetUp empties it before each test.
std::vector<std::string> calls;

void watchdog(bool on)
{
  calls.push_back(on ? "watchdog on" : "watchdog off");
}
void error_box(const char *caption, const char *text)
{
  calls.push_back(std::string("box ") + caption + ": " + text);
}
bool stat_sent()
{
  calls.push_back("stat");
  return true;
}
// Stands for a sender that is gone: the false answer makes crash_counter_hook write its debug
// line.
bool stat_gone()
{
  return false;
}
const char *version()
{
  return "1.0.2.33";
}

// A folder that can't be opened gives an empty list. The order is whatever readdir yields, so the
// tests rely on the count, or on an element only when there is exactly one.
std::vector<std::string> dumps_in(const std::string &dir)
{
  std::vector<std::string> out;
  if (DIR *d = opendir(dir.c_str()))
  {
    while (dirent *e = readdir(d))
      if (strstr(e->d_name, ".dmp")) out.push_back(dir + "/" + e->d_name);
    closedir(d);
  }
  return out;
}

struct CrashHooks : testing::Test
{
  void SetUp() override
  {
    // This style runs the death test in a freshly executed copy of the test binary, not in a bare
    // fork, so the child goes through SetUp too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    calls.clear();
    crash_hook_services = {watchdog, error_box, stat_sent, version};
    // Must come before enable_breakpad, which takes the dump folder and the log name from the
    // running log system.
    start_classic_debug_system((dir.path + "/launcher.log").c_str());
  }
  void TearDown() override
  {
    // The reporter goes first, because its callback uses both the services and the log that are
    // taken down below.
    shutdown_breakpad();
    zgs_fatal_handler = nullptr;
    crash_hook_services = {};
    close_debug_files();
    start_classic_debug_system(nullptr);
  }
  testsupport::TempDir dir{testsupport::TempDir::WithDeathTestChildren};
};
} // namespace

TEST_F(CrashHooks, EnableDescribesTheProductAndFillsTheConfiguration)
{
  ASSERT_TRUE(enable_breakpad());
  EXPECT_EQ(zgs_fatal_handler, crash_fatal_handler);
  const breakpad::Configuration *c = breakpad::get_configuration();
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(c->dump_dir, get_log_directory());
  EXPECT_STREQ(c->log_file, (dir.path + "/launcher.log").c_str());
  EXPECT_STREQ(c->user_agent, "QM");
  EXPECT_STREQ(c->uploader, "bpreport");
  EXPECT_EQ(std::string(c->url), std::string("https://") + crash_report_host + "/submit");
  EXPECT_EQ(c->silent, 0);
  // Flags of 0, 1, 0 give 0 + 1 * 2 + 0 * 4 = 2.
  EXPECT_EQ(c->flags[0] + c->flags[1] * 2 + c->flags[2] * 4, 2);
  EXPECT_EQ(c->post_dump_cb, crash_counter_hook);
  EXPECT_NE(c->post_dump_unless_silent_cb, nullptr);
  EXPECT_EQ(c->pre_dump_cb, nullptr);
  EXPECT_TRUE(c->files.empty());
  EXPECT_TRUE(c->system_id.empty() && c->stats_host.empty() && c->crash_type.empty());

  // Without a log folder the dumps go to the current one.
  shutdown_breakpad();
  // With no log directory enable_breakpad leaves dump_dir at its default, and a null log name
  // becomes an empty string.
  close_debug_files();
  start_classic_debug_system(nullptr);
  ASSERT_TRUE(enable_breakpad());
  EXPECT_STREQ(breakpad::get_configuration()->dump_dir, ".");
  EXPECT_STREQ(breakpad::get_configuration()->log_file, "");
}

TEST_F(CrashHooks, FatalErrorsAreShownWithTheWatchdogOffThenDumped)
{
  ASSERT_TRUE(enable_breakpad());
  breakpad::get_configuration()->uploader = ""; // no upload in this test
  // Called through the engine's pointer, which covers the installation too. The "stat" entry comes
  // last because the post-dump callback runs inside breakpad::dump; the dump is a requested one,
  // so the callback returns and the test goes on.
  EXPECT_TRUE(zgs_fatal_handler("bad thing", "stack", "a.cpp", 3));
  EXPECT_EQ(calls, (std::vector<std::string>{"watchdog off", "box Fatal error: bad thing", "watchdog on", "stat"}));
  const std::vector<std::string> dumps = dumps_in(get_log_directory());
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_EQ(read_file(dumps[0]).substr(0, 4), "MDMP");

  // force_dump returns to its caller, counted like any dump.
  calls.clear();
  // No box or watchdog entry is expected: force_dump goes straight to breakpad::dump.
  force_dump("b.cpp", 7, "asked for");
  EXPECT_EQ(calls, (std::vector<std::string>{"stat"}));
  EXPECT_EQ(dumps_in(get_log_directory()).size(), 2u);
}

TEST_F(CrashHooks, ReconfigureReplacesTheGivenProductStrings)
{
  ASSERT_TRUE(enable_breakpad());
  reconfigure_breakpad("QuelmarchZaLauncher", "2.0.0.1");
  reconfigure_breakpad(nullptr, nullptr); // keeps both
  reconfigure_breakpad("", "2.0.0.2");
  // The product reaches only the uploader: read it back from a dump's command line.
  const std::string out = dir.file("args.txt");
  // The script writes a temporary file and then renames it, so the poll below can't read a
  // half-written list.
  const std::string up =
      dir.put("up.sh", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + out + ".tmp' && mv '" + out + ".tmp' '" + out + "'\n");
  chmod(up.c_str(), 0755);
  breakpad::get_configuration()->uploader = up.c_str();
  force_dump("c.cpp", 1, "m");
  std::string args;
  // The uploader is a process of its own and may still be running when force_dump returns.
  EXPECT_TRUE(testsupport::poll_until([&] { return !(args = read_file(out)).empty(); }));
  EXPECT_NE(args.find("--Version\n2.0.0.2\n--ProductName\nQuelmarchZaLauncher\n"), std::string::npos) << args;
}

TEST_F(CrashHooks, ACrashIsCountedThenEndsTheProcessWithCode1)
{
  const std::string log = dir.path + "/launcher.log";
  // The block runs in the child, so its changes to the services and the configuration don't reach
  // this process. Only the exit code and the log file do, and the log is complete because the hook
  // flushes it before _exit, which runs no exit handlers.
  EXPECT_EXIT(
      {
        crash_hook_services.sendCrashStat = stat_gone;
        enable_breakpad();
        breakpad::get_configuration()->uploader = "";
        raise(SIGSEGV);
      },
      testing::ExitedWithCode(1), "");
  EXPECT_NE(read_file(log).find("Could not send crash stat to statsd, because stat sender was already shut down"),
            std::string::npos);
}
