// Log file names and the removal of old logs.
#include "logSystem.h"

#include <kernel/log.h>
#include <startup/globals.h>
#include <testSupport/tempDir.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdlib.h>
#include <time.h>

TEST(LogSystem, FileNameHasDateTimeAndProcessId)
{
  setenv("TZ", "UTC", 1);
  tzset();
  struct tm t = {};
  t.tm_year = 2026 - 1900, t.tm_mon = 2, t.tm_mday = 3, t.tm_hour = 9, t.tm_min = 5, t.tm_sec = 7;
  const time_t when = timegm(&t);
  EXPECT_EQ(launcher_log_file_name(when, 4242, "log"), "2026_03_03_09_05_07_4242.log");
  EXPECT_TRUE(launcher_is_log_file_name("2026_03_03_09_05_07_4242.log", "log"));
  for (const char *other : {"notes.txt", "2026_03_03_09_05_07_4242.txt", "2026_03_03_09_05_07_.log", "2026_3_03_09_05_07_1.log",
                            "2026_03_03_09_05_07_42.log.bak", "x2026_03_03_09_05_07_42.log"})
    EXPECT_FALSE(launcher_is_log_file_name(other, "log")) << other;
}

TEST(LogSystem, OnlyOwnLogsOlderThanThirtyDaysAreRemoved)
{
  testsupport::TempDir dir;
  const time_t now = time(nullptr);
  // Status-change times are the kernel's: a clock 29 or 31 days ahead makes
  // the files as old as a real month would.
  const std::string oldLog = dir.put("2026_01_01_00_00_00_1.log", "x");
  const std::string current = dir.put("2026_02_01_00_00_00_2.log", "x");
  const std::string stranger = dir.put("keep-me.txt", "x");
  const std::string nested = dir.put("sub/2026_01_01_00_00_00_3.log", "x");

  launcher_remove_old_logs(dir.path, "log", now + 29 * 86400, current);
  EXPECT_TRUE(std::filesystem::exists(oldLog));

  launcher_remove_old_logs(dir.path, "log", now + 31 * 86400, current);
  EXPECT_FALSE(std::filesystem::exists(oldLog));
  EXPECT_TRUE(std::filesystem::exists(current)) << "the new log is never removed";
  EXPECT_TRUE(std::filesystem::exists(stranger)) << "only files named like logs are removed";
  EXPECT_TRUE(std::filesystem::exists(nested)) << "subfolders are not examined";
}

TEST(LogSystem, LogDirOfTheCommandLineIsMadeAndUsed)
{
  testsupport::TempDir dir;
  const std::string logDir = dir.file("made/by/option");
  char *args[] = {(char *)"launcher", (char *)"-log_dir", (char *)logDir.c_str(), nullptr};
  char **savedArgv = zgs_argv;
  const int savedArgc = zgs_argc;
  zgs_argv = args, zgs_argc = 3;
  const char *path = launcher_init_log_system(".torvex_launcher_logs", "log");
  zgs_argv = savedArgv, zgs_argc = savedArgc;
  ASSERT_NE(path, nullptr);
  const std::filesystem::path p(path);
  EXPECT_EQ(p.parent_path().string(), logDir);
  EXPECT_TRUE(launcher_is_log_file_name(p.filename().string(), "log"));
  start_classic_debug_system(nullptr, true, false, 0, false); // leave the test's folder alone
}
