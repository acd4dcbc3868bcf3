// Test environment of the DataBlock suites: records error and warning lines,
// fatal errors (declined, so the code goes on) and failed checks through the
// test kit, and restores the process-wide DataBlock switches after each test.
#pragma once

#include <ioSys/dataBlock.h>
#include <osApiWrappers/localConv.h>
#include <testSupport/assertRecorder.h>
#include <testSupport/fatalRecorder.h>
#include <testSupport/logRecorder.h>

#include <gtest/gtest.h>
#include <string>
#include <vector>

struct BlkEnv : ::testing::Test
{
  void SetUp() override
  {
    zd_init_local_conv();
    saved = Switches::take();
  }
  void TearDown() override { saved.put(); }

  // The launcher's switches: nothing fatal, type changes allowed.
  static void launcherSwitches()
  {
    DataBlock::fatalOnMissingVar = DataBlock::fatalOnBadVarType = false;
    DataBlock::fatalOnLoadFailed = DataBlock::fatalOnMissingFile = false;
    DataBlock::allowVarTypeChange = true;
  }

  // Error lines (level 1) or warnings (level 2) written since the last clear.
  std::vector<std::string> errors(int level = LOGLEVEL_ERR) const { return logs.texts(level); }
  std::vector<std::string> fatals() const { return fatalErrors.messages(); }
  // "cond" or "cond | message" per failed check.
  std::vector<std::string> asserts() const { return failedChecks.reports(); }
  void clearRecords() { logs.clear(), fatalErrors.clear(), failedChecks.clear(); }
  bool quiet() const { return logs.empty() && fatalErrors.empty() && failedChecks.empty(); }

  testsupport::LogRecorder logs{{LOGLEVEL_ERR, LOGLEVEL_WARN}};
  testsupport::FatalRecorder fatalErrors;
  testsupport::AssertRecorder failedChecks;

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
};
