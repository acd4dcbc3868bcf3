// Periodic timer expiries, and the hang watchdog that ends the process. The
// kernel's timers are tried for real; the watchdog's seconds and the timed
// waits run on a clock the test moves.
#include "koLogCapture.h"
#include "koSystem.h"
#include "koTimer.h"
#include "koWatchdog.h"
#include "support/downloaderKit.h"
#include "support/manualClock.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>

namespace
{
using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point start)
{
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}
} // namespace

TEST(KoTimerTest, CheckReportsAnyNumberOfExpiriesOnce)
{
  KoTimer timer;
  ASSERT_TRUE(timer.start(20));
  KoSystem::sleep(150);
  EXPECT_TRUE(timer.check());
  EXPECT_FALSE(timer.check());
}

TEST(KoTimerTest, WaitConsumesTheExpiryItReports)
{
  KoTimer timer;
  ASSERT_TRUE(timer.start(100));
  const auto start = Clock::now();
  EXPECT_TRUE(timer.wait(3000));
  EXPECT_GE(msSince(start), 80);
  EXPECT_LT(msSince(start), 1500);
  EXPECT_FALSE(timer.check());

  // An expiry that came before the wait is neither lost nor seen twice.
  KoSystem::sleep(250);
  timer.stop();
  EXPECT_TRUE(timer.wait(0));
  EXPECT_FALSE(timer.wait(50));
  EXPECT_FALSE(timer.check());
}

TEST(KoTimerTest, IdleOrDisarmedTimersNeverFire)
{
  KoTimer idle;
  EXPECT_FALSE(idle.reset());
  const auto start = Clock::now();
  EXPECT_FALSE(idle.wait(150));
  EXPECT_GE(msSince(start), 140);
  EXPECT_FALSE(idle.check());

  KoTimer disarmed;
  ASSERT_TRUE(disarmed.start(10));
  ASSERT_TRUE(disarmed.start(0));
  disarmed.check();
  KoSystem::sleep(100);
  EXPECT_FALSE(disarmed.check());

  // reset re-arms with the stored period.
  ASSERT_TRUE(disarmed.start(20));
  disarmed.stop();
  EXPECT_FALSE(disarmed.reset());
  ASSERT_TRUE(disarmed.start(20));
  EXPECT_TRUE(disarmed.reset());
  EXPECT_TRUE(disarmed.wait(2000));
}

TEST(KoTimerTest, OnADrivenClockExpiriesAndTimeOutsFollowItsTime)
{
  kotest::ManualClock clock;
  KoTimer timer;
  ASSERT_TRUE(timer.start(1000));

  std::future<bool> expiry = std::async(std::launch::async, [&] { return timer.wait(5000); });
  ASSERT_TRUE(clock.settle(1));
  clock.advance(999);
  ASSERT_TRUE(clock.settle(1)) << "one millisecond before the period the waiter still waits";
  clock.advance(1);
  EXPECT_TRUE(expiry.get());
  EXPECT_FALSE(timer.check());

  // A wait that no expiry ends runs to its deadline and no further.
  timer.stop();
  std::future<bool> none = std::async(std::launch::async, [&] { return timer.wait(300); });
  ASSERT_TRUE(clock.settle(1));
  clock.advance(299);
  ASSERT_TRUE(clock.settle(1));
  clock.advance(1);
  EXPECT_FALSE(none.get());

  // Periods missed in one step read as one expiry; reset restarts the period.
  ASSERT_TRUE(timer.start(100));
  clock.advance(1000);
  EXPECT_TRUE(timer.check());
  EXPECT_FALSE(timer.check());
  clock.advance(50);
  ASSERT_TRUE(timer.reset());
  clock.advance(50);
  EXPECT_FALSE(timer.check());
  clock.advance(50);
  EXPECT_TRUE(timer.check());
}

TEST(KoTimerTest, ExpiriesRacingDestructionTouchNoFreedTimer)
{
  // Expiry routines may still run after a timer is deleted.
  for (int i = 0; i < 40; ++i)
  {
    KoTimer *timer = new KoTimer;
    ASSERT_TRUE(timer->start(1));
    KoSystem::sleep(2);
    delete timer;
  }
  KoSystem::sleep(50);
}

namespace
{
class TimerWaiter : public KoThread
{
public:
  explicit TimerWaiter(KoTimer &timer) : KoThread("waiter", false), timer(timer) {}
  ~TimerWaiter() override { endBeforeDestruction(); }
  std::atomic<bool> waiting{false};

protected:
  void action() override
  {
    waiting = true;
    timer.wait(-1);
  }

private:
  KoTimer &timer;
};
} // namespace

TEST(KoTimerTest, AWaiterKilledInsideWaitLeavesTheTimerUsable)
{
  KoTimer timer;
  TimerWaiter waiter(timer);
  ASSERT_TRUE(waiter.start());
  while (!waiter.waiting) KoSystem::sleep(1);
  KoSystem::sleep(20);
  waiter.kill();
  EXPECT_FALSE(waiter.started());
  // A lock left held by the cancelled wait would block here for good.
  ASSERT_TRUE(timer.start(20));
  EXPECT_TRUE(timer.wait(2000));
}

namespace
{
void stderrSink(const char *text)
{
  fputs(text, stderr);
}

void watchdogCallback()
{
  fputs("callback ran\n", stderr);
}

using kotest::eventually;

void runUnpingedWatchdog()
{
  KoDebug::setExternalDebug(&stderrSink);
  kotest::ManualClock *clock = new kotest::ManualClock;
  KoWatchdog *dog = new KoWatchdog(1, false);
  dog->callback = &watchdogCallback;
  dog->start();
  // Two unpinged seconds are one more than the limit allows; the third step
  // is never needed.
  for (unsigned second = 1; second <= 3; ++second)
  {
    if (!clock->settle(1)) break;
    clock->advance(1000);
    if (second < 2 && !eventually([&] { return dog->counter == second; })) break;
  }
  // Bounded: the watchdog is expected to end the process long before.
  KoSystem::sleep(5000);
  fputs("watchdog did not fire\n", stderr);
  exit(0);
}
} // namespace

TEST(KoWatchdogDeathTest, EndsAnUnpingedProcessWithCode100)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(runUnpingedWatchdog(), ::testing::ExitedWithCode(100),
              "Watchdog hasn't been pinged for 2 seconds\n+Process terminated\n+callback ran");
}

TEST(KoWatchdogTest, CountsDrivenSecondsOnlyWhileEnabledAndNeverFiresWhenPinged)
{
  KoLogCapture log;
  kotest::ManualClock clock;
  KoWatchdog pinged(1, false);
  KoWatchdog disabled(1, false);
  KoWatchdog counting(30, false);
  disabled.enabled = false;
  ASSERT_TRUE(pinged.start());
  ASSERT_TRUE(disabled.start());
  ASSERT_TRUE(counting.start());
  for (unsigned second = 1; second <= 25; ++second)
  {
    ASSERT_TRUE(clock.settle(3));
    clock.advance(1000);
    // Once all three wait again, each has counted this second or not.
    ASSERT_TRUE(clock.settle(3));
    EXPECT_EQ(pinged.counter.exchange(0), 1u);
    EXPECT_EQ(disabled.counter, 0u);
    EXPECT_EQ(counting.counter, second);
  }
  // A firing watchdog would have ended this process by now.
  for (KoWatchdog *dog : {&pinged, &disabled, &counting}) dog->stop();
  clock.advance(1000);
  for (KoWatchdog *dog : {&pinged, &disabled, &counting}) EXPECT_TRUE(eventually([&] { return dog->done(); }));
  EXPECT_FALSE(log.hasPart("pinged for"));
  EXPECT_TRUE(log.has("Thread \"Watchdog thread\" started (auto delete is 0)"));
}

// A stop request wakes the thread: it ends without waiting for a tick (on
// this clock none ever comes).
TEST(KoWatchdogTest, StopEndsTheThreadWithoutATick)
{
  kotest::ManualClock clock;
  KoWatchdog dog(30, false);
  dog.enabled = false;
  ASSERT_TRUE(dog.start());
  ASSERT_TRUE(clock.settle(1));
  dog.stop();
  EXPECT_TRUE(eventually([&] { return dog.done(); }));
  EXPECT_EQ(dog.counter, 0u);
}

TEST(KoWatchdogTest, DestroyingARunningWatchdogEndsItsThreadFirst)
{
  KoLogCapture log;
  kotest::ManualClock clock;
  {
    KoWatchdog dog(30, false);
    ASSERT_TRUE(dog.start());
    ASSERT_TRUE(clock.settle(1));
  }
  EXPECT_EQ(clock.waiting(), 0u);
  // The thread was cut short in its timer wait before the timer went.
  EXPECT_TRUE(log.has("Warning: Active thread \"Watchdog thread\" has been killed"));
  EXPECT_TRUE(log.has("Kill thread \"Watchdog thread\""));
}
