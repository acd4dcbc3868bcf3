// The recorders: nesting hands reports to the innermost and puts the outer
// back, hooks are restored, worker-thread reports land, messages are whole.
#include <testSupport/assertRecorder.h>
#include <testSupport/fatalRecorder.h>
#include <testSupport/logRecorder.h>

#include <kernel/assertion.h>
#include <kernel/fatal.h>
#include <kernel/log.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using testsupport::AssertRecorder;
using testsupport::FatalRecorder;
using testsupport::LogRecorder;

// Runs an outer and an inner set of the three recorders and sends reports before, during and after
// the inner set's life. The inner recorders must take the reports in between, and the outer ones
// must end up with just those before and after.
TEST(Recorders, NestedRecordersTakeTurnsAndPutTheHooksBack)
{
  const auto assertHook = zgs_assertion_handler;
  const auto fatalHook = zgs_fatal_handler;
  const auto logHook = zgs_on_promoted_log_tag;
  {
    AssertRecorder outerA;
    FatalRecorder outerF;
    LogRecorder outerL({LOGLEVEL_WARN});
    // The negated string literal is false because its pointer is not null, so the check fails, and
    // its source text with the quotes is what conds() returns.
    ZAR_ASSERT(!"outer 1");
    ZAR_FATAL("outer %d", 1);
    logwarn("outer warn 1");
    {
      AssertRecorder innerA;
      FatalRecorder innerF;
      LogRecorder innerL({LOGLEVEL_ERR});
      ZAR_ASSERT(!"inner");
      ZAR_FATAL("inner");
      logerr("inner err");
      logwarn("not promoted while the inner recorder runs");
      EXPECT_EQ(innerA.conds(), std::vector<std::string>{"!\"inner\""});
      EXPECT_EQ(innerF.messages(), std::vector<std::string>{"inner"});
      EXPECT_EQ(innerL.texts(LOGLEVEL_ERR), std::vector<std::string>{"inner err"});
      EXPECT_EQ(innerL.lines().size(), 1u);
    }
    // The outer recorder's levels are promoted again.
    ZAR_ASSERT(!"outer 2");
    ZAR_FATAL("outer %d", 2);
    logwarn("outer warn 2");
    logerr("not promoted for the outer recorder");
    EXPECT_EQ(outerA.conds(), (std::vector<std::string>{"!\"outer 1\"", "!\"outer 2\""}));
    EXPECT_EQ(outerF.messages(), (std::vector<std::string>{"outer 1", "outer 2"}));
    EXPECT_EQ(outerL.texts(LOGLEVEL_WARN), (std::vector<std::string>{"outer warn 1", "outer warn 2"}));
    EXPECT_EQ(outerL.lines().size(), 2u);
  }
  // Checked outside the block, since the outer recorders put the hooks back only when they are
  // destroyed.
  EXPECT_EQ(zgs_assertion_handler, assertHook);
  EXPECT_EQ(zgs_fatal_handler, fatalHook);
  EXPECT_EQ(zgs_on_promoted_log_tag, logHook);
}

TEST(Recorders, ReportsFromWorkerThreadsAreAllKept)
{
  AssertRecorder asserts;
  LogRecorder log({LOGLEVEL_DEBUG});
  // The fatal path's re-entrancy guard is one for the process, so checks
  // failing on several threads at once may be skipped: one thread checks.
  std::thread checker(
      []
      {
        for (int i = 0; i < 100; i++) ZAR_ASSERTF(false, "check %d", i);
      });
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; t++)
    ts.emplace_back(
        [t]
        {
          for (int i = 0; i < 100; i++) debug("thread %d line %d", t, i);
        });
  // Every thread is joined before the recorders are read, so the counts are final and no thread is
  // still reporting when the recorders go away.
  checker.join();
  for (auto &t : ts) t.join();
  EXPECT_EQ(asserts.entries().size(), 100u);
  // One thread makes the checks in order, so the last entry is known. The log lines of the four
  // threads may interleave, so they are counted (4 times 100) and searched, not compared by
  // position.
  EXPECT_EQ(asserts.entries().back().msg, "check 99");
  EXPECT_EQ(log.withFmt("thread %d line %d").size(), 400u);
  EXPECT_TRUE(log.hasText("thread 3 line 99"));
}

TEST(Recorders, EntriesCarryTheLocationAndTheWholeMessage)
{
  AssertRecorder asserts;
  FatalRecorder fatals;
  LogRecorder log({LOGLEVEL_ERR});
  const std::string longText(10000, 'x');
  // The check must stay on the very next line: anything put between the two, even a comment, makes
  // the recorded line differ from this value.
  const int line = __LINE__ + 1;
  ZAR_ASSERTF(1 == 2, "%s|%d", longText.c_str(), 7);
  EXPECT_FALSE(ZAR_VERIFY(false));
  ZAR_FATAL("fatal %s", "declined");
  logerr("%s", longText.c_str());

  auto a = asserts.entries();
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].file, __FILE__);
  EXPECT_EQ(a[0].line, line);
  EXPECT_EQ(a[0].func, "TestBody");
  EXPECT_FALSE(a[0].verify);
  EXPECT_TRUE(a[1].verify);
  EXPECT_EQ(a[0].fmt, "%s|%d");
  EXPECT_EQ(a[0].msg, longText + "|7");
  // A report joins the condition and the message with a bar; a check without a message gives its
  // condition alone, here "false".
  EXPECT_EQ(asserts.reports(), (std::vector<std::string>{"1 == 2 | " + longText + "|7", "false"}));

  auto f = fatals.entries();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].msg, "fatal declined");
  EXPECT_EQ(f[0].file, __FILE__);
  // rfind from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(f[0].stack.rfind("Call stack (", 0), 0u) << f[0].stack;
  EXPECT_EQ(log.texts(LOGLEVEL_ERR).at(0), longText);

  asserts.clear();
  EXPECT_TRUE(asserts.empty());
}
