// Test environment of the coreUtil suites: records error lines, fatal errors
// (declined, so the code goes on) and failed checks; gives each test a
// scratch folder and a fresh localisation state.
#pragma once

#include <coreUtil/localization.h>
#include <coreUtil/settings.h>
#include <debug/zarvoLog.h>
#include <debug/zarvoFatal.h>
#include <startup/zarvoHooks.h>
#include <osApiWrappers/zarLocalConv.h>

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

struct CoreEnv : ::testing::Test
{
  static std::vector<std::string> &errors()
  {
    static std::vector<std::string> v;
    return v;
  }
  static std::vector<std::string> &fatals()
  {
    static std::vector<std::string> v;
    return v;
  }
  static std::vector<std::string> &asserts()
  {
    static std::vector<std::string> v;
    return v;
  }
  static void clearRecords() { errors().clear(), fatals().clear(), asserts().clear(); }

  void SetUp() override
  {
    clearRecords();
    zd_init_local_conv();
    const int promoted[] = {1};
    debug_setup_tags_raw(nullptr, 0, nullptr, 0, promoted, 1);
    prevLog = zgs_on_promoted_log_tag, prevFatal = zgs_fatal_handler, prevAssert = zgs_assertion_handler;
    zgs_on_promoted_log_tag = &onLog;
    zgs_fatal_handler = &onFatal;
    zgs_assertion_handler = &onAssert;
    char tmpl[] = "/tmp/coreUtilTestXXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir = tmpl;
  }
  void TearDown() override
  {
    shutdown_localization();
    clear_rta_localization();
    zgs_set_settings(nullptr);
    std::string cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
    zgs_on_promoted_log_tag = prevLog, zgs_fatal_handler = prevFatal, zgs_assertion_handler = prevAssert;
    debug_setup_tags_raw(nullptr, 0, nullptr, 0, nullptr, 0);
  }

  // Writes a file in the scratch folder and returns its path.
  std::string writeFile(const char *name, const std::string &body)
  {
    std::string path = dir + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    EXPECT_TRUE(f);
    if (f)
    {
      fwrite(body.data(), 1, body.size(), f);
      fclose(f);
    }
    return path;
  }

  std::string dir;

private:
  static bool onLog(int level, const char *fmt, const ZarvoSafeArg *args, int count)
  {
    char buf[2048];
    ZarvoSafeArg::print_fmt(buf, sizeof(buf), fmt, args, count);
    if (level == LOGLEVEL_ERR) errors().push_back(buf);
    return false;
  }
  static bool onFatal(const char *msg, const char *, const char *, int)
  {
    fatals().push_back(msg);
    return false;
  }
  static bool onAssert(bool, const char *, int, const char *, const char *cond, const char *fmt, const ZarvoSafeArg *args,
                       int count)
  {
    std::string s = cond ? cond : "";
    if (fmt)
    {
      char buf[1024];
      ZarvoSafeArg::print_fmt(buf, sizeof(buf), fmt, args, count);
      s += " | ";
      s += buf;
    }
    asserts().push_back(s);
    return false;
  }

  decltype(zgs_on_promoted_log_tag) prevLog = nullptr;
  decltype(zgs_fatal_handler) prevFatal = nullptr;
  decltype(zgs_assertion_handler) prevAssert = nullptr;
};
