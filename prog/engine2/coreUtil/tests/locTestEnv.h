// Test environment of the coreUtil suites: records error lines, fatal errors
// (declined, so the code goes on) and failed checks through the test kit;
// gives each test a scratch folder and a fresh localisation state.
#pragma once

#include <coreUtil/localization.h>
#include <coreUtil/settings.h>
#include <osApiWrappers/localConv.h>
#include <testSupport/assertRecorder.h>
#include <testSupport/fatalRecorder.h>
#include <testSupport/logRecorder.h>
#include <testSupport/tempDir.h>

#include <gtest/gtest.h>
#include <string>
#include <vector>

struct CoreEnv : ::testing::Test
{
  void SetUp() override { zd_init_local_conv(); }
  void TearDown() override
  {
    shutdown_localization();
    clear_rta_localization();
    zgs_set_settings(nullptr);
  }

  std::vector<std::string> errors() const { return logs.texts(LOGLEVEL_ERR); }
  std::vector<std::string> fatals() const { return fatalErrors.messages(); }
  // "cond" or "cond | message" per failed check.
  std::vector<std::string> asserts() const { return failedChecks.reports(); }
  void clearRecords() { logs.clear(), fatalErrors.clear(), failedChecks.clear(); }

  testsupport::LogRecorder logs{{LOGLEVEL_ERR}};
  testsupport::FatalRecorder fatalErrors;
  testsupport::AssertRecorder failedChecks;
  testsupport::TempDir tmp;
  const std::string &dir = tmp.path;
};
