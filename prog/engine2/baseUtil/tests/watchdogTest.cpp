// The freeze watchdog on a driven clock. The thread's period is real (50 ms),
// but every time it judges comes from the test's clock, and the host's busy
// test, asked at every check, tells the test that checks have happened.
#include <util/watchdog.h>

#include <kernel/refTime.h>
#include <testSupport/assertRecorder.h>
#include <testSupport/drivenClock.h>
#include <testSupport/fatalRecorder.h>
#include <testSupport/logRecorder.h>
#include <testSupport/pollUntil.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

using testsupport::poll_until;

namespace
{
std::atomic<int> checks{0};
std::atomic<bool> busy{true};
bool busy_test()
{
  checks++;
  return busy.load();
}

struct Watchdog : ::testing::Test
{
  // Far enough from start-up that no check takes it for a wake-up from sleep.
  testsupport::DrivenClock clock{ref_time_ticks() + 100000LL * 60000};

  Watchdog()
  {
    checks = 0;
    busy = true;
  }
  ~Watchdog() override { watchdog_shutdown(); }
  // Waits for `n` more checks.
  static bool checksPass(int n)
  {
    int target = checks + n;
    return poll_until([&] { return checks >= target; });
  }
  // Starts with the busy test holding the watch until the thread is checking.
  void start(int trigger, int report)
  {
    WatchdogConfig cfg = {&busy_test, WATCHDOG_IGNORE_DEBUGGER, trigger, report, 50};
    watchdog_init(&cfg);
    ASSERT_TRUE(checksPass(1));
    busy = false;
    watchdog_kick();
  }

  testsupport::FatalRecorder fatals;
  testsupport::LogRecorder log{{LOGLEVEL_DEBUG}};
};
} // namespace

TEST_F(Watchdog, StallsAreLoggedAndAFreezeIsFatal)
{
  start(0, 0); // defaults: 20000 and 5000 ms
  clock.advanceMs(6000);
  ASSERT_TRUE(poll_until([&] { return log.hasText("WatchDogThread: no kick in 6000 ms"); }));
  EXPECT_TRUE(fatals.empty());

  watchdog_kick();
  clock.advanceMs(21000);
  ASSERT_TRUE(poll_until([&] { return !fatals.empty(); }));
  EXPECT_EQ(fatals.messages(), std::vector<std::string>{"Freeze detected"});
  EXPECT_TRUE(log.hasText("WatchDogThread - freeze detected, timeout 21000 >= 20000 msec, quant = 50 msec"));

  // The thread goes on after a declined fatal error, from a fresh kick.
  log.clear();
  ASSERT_TRUE(checksPass(3));
  EXPECT_EQ(fatals.messages().size(), 1u);
  EXPECT_FALSE(log.hasText("WatchDogThread: no kick in 21000 ms"));
}

TEST_F(Watchdog, AReportThresholdAboveTheTriggerLogsNoStall)
{
  start(1000, 30000);
  clock.advanceMs(999);
  ASSERT_TRUE(checksPass(3));
  EXPECT_TRUE(fatals.empty());
  clock.advanceMs(1);
  ASSERT_TRUE(poll_until([&] { return !fatals.empty(); }));
  EXPECT_TRUE(log.withFmt("WatchDogThread: no kick in %d ms").empty());
  EXPECT_TRUE(log.hasText("WatchDogThread - freeze detected, timeout 1000 >= 1000 msec, quant = 50 msec"));
}

TEST_F(Watchdog, OptionsAndSuspensions)
{
  EXPECT_EQ(watchdog_set_option(WATCHDOG_OPTION_TRIG_THRESHOLD, 100, 0), -1) << "no watchdog";
  watchdog_kick(); // nothing runs: nothing happens
  start(0, 0);

  EXPECT_EQ(watchdog_set_option(WATCHDOG_OPTION_TRIG_THRESHOLD, -5, 0), 20000);
  EXPECT_TRUE(log.hasText("set watchdog threshold -5 ms"));
  EXPECT_EQ(watchdog_set_option(WATCHDOG_OPTION_TRIG_THRESHOLD, 7000, 0), 20000) << "-5 stored the default";
  EXPECT_EQ(watchdog_set_option(1, 5, 0), -1);

  // Threshold 0, set quietly, suspends the watch however long the stall.
  log.clear();
  EXPECT_EQ(watchdog_set_option(WATCHDOG_OPTION_TRIG_THRESHOLD, 0, 1), 7000);
  clock.advanceMs(60000);
  ASSERT_TRUE(checksPass(3));
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(fatals.empty());

  // Setting it again counts as a kick.
  EXPECT_EQ(watchdog_set_option(WATCHDOG_OPTION_TRIG_THRESHOLD, 7000, 1), 0);
  ASSERT_TRUE(checksPass(3));
  EXPECT_TRUE(fatals.empty());
  clock.advanceMs(7000);
  ASSERT_TRUE(poll_until([&] { return !fatals.empty(); }));

  // A busy host suspends it too.
  busy = true;
  fatals.clear();
  clock.advanceMs(60000);
  ASSERT_TRUE(checksPass(3));
  EXPECT_TRUE(fatals.empty());

  testsupport::AssertRecorder asserts;
  watchdog_init(nullptr);
  EXPECT_EQ(asserts.conds(), std::vector<std::string>{"!watchdog_thread"});
  watchdog_shutdown();
  EXPECT_EQ(watchdog_set_option(WATCHDOG_OPTION_TRIG_THRESHOLD, 1, 1), -1);
  watchdog_shutdown(); // none left: nothing to do
}
