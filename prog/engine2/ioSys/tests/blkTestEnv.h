// Test environment of the DataBlock suites: records error and warning lines,
// fatal errors (declined, so the code goes on) and failed checks, and restores
// the process-wide DataBlock switches after each test.
#pragma once

#include <ioSys/dataBlock.h>
#include <debug/zarvoLog.h>
#include <debug/zarvoFatal.h>
#include <startup/zarvoHooks.h>
#include <osApiWrappers/zarLocalConv.h>

#include <gtest/gtest.h>
#include <string>
#include <vector>

struct BlkEnv : ::testing::Test
{
  struct Line
  {
    int level;
    std::string fmt, text;
  };
  static std::vector<Line> &lines()
  {
    static std::vector<Line> v;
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

  void SetUp() override
  {
    lines().clear(), fatals().clear(), asserts().clear();
    zd_init_local_conv();
    const int promoted[] = {1, 2};
    debug_setup_tags_raw(nullptr, 0, nullptr, 0, promoted, 2);
    prevLog = zgs_on_promoted_log_tag, prevFatal = zgs_fatal_handler, prevAssert = zgs_assertion_handler;
    zgs_on_promoted_log_tag = &onLog;
    zgs_fatal_handler = &onFatal;
    zgs_assertion_handler = &onAssert;
    saved = Switches::take();
  }
  void TearDown() override
  {
    saved.put();
    zgs_on_promoted_log_tag = prevLog, zgs_fatal_handler = prevFatal, zgs_assertion_handler = prevAssert;
    debug_setup_tags_raw(nullptr, 0, nullptr, 0, nullptr, 0);
  }

  // The launcher's switches: nothing fatal, type changes allowed.
  static void launcherSwitches()
  {
    DataBlock::fatalOnMissingVar = DataBlock::fatalOnBadVarType = false;
    DataBlock::fatalOnLoadFailed = DataBlock::fatalOnMissingFile = false;
    DataBlock::allowVarTypeChange = true;
  }

  // Error lines (level 1) and warnings (level 2) written since the last clear.
  static std::vector<std::string> errors(int level = 1)
  {
    std::vector<std::string> r;
    for (auto &l : lines())
      if (l.level == level) r.push_back(l.text);
    return r;
  }
  static void clearRecords() { lines().clear(), fatals().clear(), asserts().clear(); }
  static bool quiet() { return lines().empty() && fatals().empty() && asserts().empty(); }

private:
  struct Switches
  {
    bool v[12];
    unsigned exp;
    static bool *const *ptrs()
    {
      static bool *const p[12] = {
          &DataBlock::fatalOnMissingVar,     &DataBlock::fatalOnBadVarType,    &DataBlock::fatalOnLoadFailed,
          &DataBlock::fatalOnMissingFile,    &DataBlock::logMissingParameters, &DataBlock::strongTypeChecking,
          &DataBlock::allowVarTypeChange,    &DataBlock::singleBlockChecking,  &DataBlock::parseCommentsAsParams,
          &DataBlock::parseIncludesAsParams, &DataBlock::allowMultiLineStr,    &DataBlock::allowSimpleString};
      return p;
    }
    static Switches take()
    {
      Switches s;
      for (int i = 0; i < 12; i++) s.v[i] = *ptrs()[i];
      s.exp = DataBlock::defaultHashBucketSizeExp;
      return s;
    }
    void put() const
    {
      for (int i = 0; i < 12; i++) *ptrs()[i] = v[i];
      DataBlock::defaultHashBucketSizeExp = exp;
    }
  } saved{};

  static bool onLog(int level, const char *fmt, const ZarvoSafeArg *args, int count)
  {
    char buf[2048];
    ZarvoSafeArg::print_fmt(buf, sizeof(buf), fmt, args, count);
    lines().push_back({level, fmt, buf});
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
