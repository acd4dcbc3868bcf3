// Test helpers of the script machine: a recorder on the engine's assertion
// hook and a fixture that opens a machine and checks, after closing it, that
// the machine's memory counters are back where they started.
#pragma once

#include <gtest/gtest.h>

#include <kernel/log.h>
#include <kernel/hooks.h>

#include <sqMem.h>
#include <sqState.h>
#include <sqString.h>
#include <sqVm.h>

#include <string>
#include <vector>

// Records every failed check (function and condition) and lets the code go on.
class SqAssertRecorder
{
public:
  struct Entry
  {
    std::string func, cond;
  };
  SqAssertRecorder()
  {
    saved = zgs_assertion_handler;
    current = this;
    zgs_assertion_handler = &record;
  }
  ~SqAssertRecorder()
  {
    zgs_assertion_handler = saved;
    current = nullptr;
  }
  SqAssertRecorder(const SqAssertRecorder &) = delete;
  SqAssertRecorder &operator=(const SqAssertRecorder &) = delete;

  std::vector<Entry> entries;

private:
  static bool record(bool, const char *, int, const char *func, const char *cond, const char *, const ZarvoSafeArg *, int)
  {
    current->entries.push_back({func ? func : "", cond ? cond : ""});
    return false;
  }
  static inline SqAssertRecorder *current = nullptr;
  bool (*saved)(bool, const char *, int, const char *, const char *, const char *, const ZarvoSafeArg *, int) = nullptr;
};

// Records the formats of error-level log lines, through the log's promoted levels.
class SqErrorLogRecorder
{
public:
  SqErrorLogRecorder()
  {
    saved = zgs_on_promoted_log_tag;
    current = this;
    zgs_on_promoted_log_tag = &record;
    const int promoted[] = {LOGLEVEL_ERR};
    debug_setup_tags_raw(nullptr, 0, nullptr, 0, promoted, 1);
  }
  ~SqErrorLogRecorder()
  {
    debug_setup_tags_raw(nullptr, 0, nullptr, 0, nullptr, 0);
    zgs_on_promoted_log_tag = saved;
    current = nullptr;
  }
  SqErrorLogRecorder(const SqErrorLogRecorder &) = delete;
  SqErrorLogRecorder &operator=(const SqErrorLogRecorder &) = delete;

  std::vector<std::string> formats;

private:
  static bool record(int, const char *fmt, const ZarvoSafeArg *, int)
  {
    current->formats.push_back(fmt ? fmt : "");
    return false;
  }
  static inline SqErrorLogRecorder *current = nullptr;
  bool (*saved)(int, const char *, const ZarvoSafeArg *, int) = nullptr;
};

class SqTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    baseUsed = sqmem_used;
    basePtrs = sqmem_cur_ptrs;
    v = sq_open(64);
    ss = v->sharedState;
  }
  void TearDown() override
  {
    sq_close(v);
    EXPECT_EQ(sqmem_used, baseUsed) << "bytes left after closing the machine";
    EXPECT_EQ(sqmem_cur_ptrs, basePtrs) << "blocks left after closing the machine";
  }
  SQObjectPtr str(const char *s, SQInteger len = -1) { return SQObjectPtr(SQString::Create(ss, s, len)); }

  HSQUIRRELVM v = nullptr;
  SQSharedState *ss = nullptr;
  uint32_t baseUsed = 0, basePtrs = 0;
};
