// The driven clock and the bounded wait: the engine's clock moves only as the
// test says (also at each read or in place of sleeps), other threads read the
// same clock, its end gives the system's clock back, and a bounded wait stays
// real time while the engine's clock and sleeps are driven.
#include <testSupport/drivenClock.h>
#include <testSupport/pollUntil.h>

#include <kernel/refTime.h>
#include <osApiWrappers/process.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <time.h>

using testsupport::DrivenClock;
using testsupport::poll_until;

namespace
{
int64_t system_ticks()
{
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 100000000 + ts.tv_nsec / 10;
}

int real_ms_since(std::chrono::steady_clock::time_point t0)
{
  return (int)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
}
} // namespace

TEST(DrivenClock, MovesOnlyAsDrivenAndGivesTheSystemClockBack)
{
  {
    DrivenClock clock(5000000);
    EXPECT_EQ(ref_time_ticks(), 5000000);
    sleep_msec(2); // a real sleep moves nothing
    EXPECT_EQ(ref_time_ticks(), 5000000);
    const int t0 = get_time_msec();
    clock.advanceMs(3);
    clock.advanceUsec(250);
    EXPECT_EQ(get_time_msec() - t0, 3);
    EXPECT_EQ(ref_time_ticks(), 5000000 + 325000);
    int64_t seen = 0;
    std::thread([&] { seen = ref_time_ticks(); }).join();
    EXPECT_EQ(seen, 5000000 + 325000);

    clock.stepEachRead(1000);
    EXPECT_EQ(ref_time_ticks(), 5326000);
    EXPECT_EQ(ref_time_ticks(), 5327000);
    EXPECT_EQ(clock.ticks(), 5327000) << "a look of the test's own takes no step";
  }
  const int64_t sys = system_ticks();
  EXPECT_LE(std::abs(ref_time_ticks() - sys), 100000000) << "within a second of the system's clock";
}

TEST(DrivenClock, DrivenSleepsMoveTheClockAndAreKept)
{
  const auto t0 = std::chrono::steady_clock::now();
  {
    DrivenClock clock(0);
    clock.driveSleeps(40);
    sleep_msec(1000);
    sleep_msec(0);
    sleep_msec(7);
    EXPECT_EQ(clock.ticks(), 100700000 + 4000);
    EXPECT_EQ(clock.sleeps(), (std::vector<int>{1000, 0, 7}));
    clock.clearSleeps();
    EXPECT_TRUE(clock.sleeps().empty());
  }
  EXPECT_LT(real_ms_since(t0), 900) << "no real second slept";
  const auto t1 = std::chrono::steady_clock::now();
  sleep_msec(20);
  EXPECT_GE(real_ms_since(t1), 20) << "real sleeps are back";
}

TEST(DrivenClock, RunUntilStepsForAWaiterOnAnotherThreadAndStopsAtItsLimit)
{
  DrivenClock clock;
  // A waiter that judges a 500 ms time-out on the engine's clock.
  std::atomic<bool> timedOut{false};
  std::thread waiter(
      [&]
      {
        const int start = get_time_msec();
        while (get_time_msec() - start < 500) std::this_thread::yield();
        timedOut = true;
      });
  const int moved = clock.runUntil([&] { return timedOut.load(); }, 50);
  waiter.join();
  EXPECT_GE(moved, 500);
  EXPECT_EQ(moved % 50, 0);
  EXPECT_EQ(clock.runUntil([] { return false; }, 30, 100), 120) << "stops at the first step reaching the limit";
  EXPECT_EQ(clock.runUntil([] { return true; }, 30), 0);
}

TEST(PollUntil, WaitsRealTimeForAnotherThreadEvenWhileTheEngineClockIsDriven)
{
  DrivenClock clock;
  clock.driveSleeps();
  std::atomic<bool> flag{false};
  std::thread setter(
      [&]
      {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        flag = true;
      });
  EXPECT_TRUE(poll_until([&] { return flag.load(); }));
  setter.join();
  EXPECT_TRUE(clock.sleeps().empty()) << "the wait's pauses are no engine sleeps";

  // A condition that never holds: false after the bound, with a last look past it.
  const auto t0 = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point lastLook;
  EXPECT_FALSE(poll_until(
      [&]
      {
        lastLook = std::chrono::steady_clock::now();
        return false;
      },
      60));
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(lastLook - t0).count(), 60);
  EXPECT_LT(real_ms_since(t0), 5000);
}

TEST(PollUntil, AConditionThatHoldsEndsTheWaitAtTheFirstLook)
{
  int calls = 0;
  EXPECT_TRUE(poll_until(
      [&]
      {
        calls++;
        return true;
      },
      0));
  EXPECT_EQ(calls, 1);
}
