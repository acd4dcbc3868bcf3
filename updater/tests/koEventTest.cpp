// Manual-reset events, the recursive lock and the system helpers.
#include "koCriticalSection.h"
#include "koEvent.h"
#include "koSystem.h"
#include "support/manualClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <pthread.h>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

long msSince(Clock::time_point start)
{
  return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}
} // namespace

TEST(KoEventTest, ManualResetStaysSetUntilReset)
{
  KoEvent ev;
  EXPECT_FALSE(ev.check());
  Clock::time_point start = Clock::now();
  EXPECT_FALSE(ev.wait(0));
  EXPECT_LT(msSince(start), 50);

  // A set() with no waiter is not lost, and every later wait sees it.
  ev.set();
  EXPECT_TRUE(ev.check());
  EXPECT_TRUE(ev.wait(0));
  EXPECT_TRUE(ev.wait(1000));
  EXPECT_TRUE(ev.wait(-1));

  ev.reset();
  EXPECT_FALSE(ev.check());
  EXPECT_FALSE(ev.wait(0));
}

TEST(KoEventTest, TimedWaitRunsToItsDeadline)
{
  KoEvent ev;
  Clock::time_point start = Clock::now();
  EXPECT_FALSE(ev.wait(150));
  long took = msSince(start);
  EXPECT_GE(took, 150);
  EXPECT_LT(took, 5000);

  // On a driven clock: not a millisecond early, and not held past it.
  kotest::ManualClock clock;
  std::future<bool> timed = std::async(std::launch::async, [&] { return ev.wait(60000); });
  ASSERT_TRUE(clock.settle(1));
  clock.advance(59999);
  ASSERT_TRUE(clock.settle(1));
  clock.advance(1);
  EXPECT_FALSE(timed.get());
  // A set still ends a timed wait on that clock at once.
  std::future<bool> woken = std::async(std::launch::async, [&] { return ev.wait(60000); });
  ASSERT_TRUE(clock.settle(1));
  ev.set();
  EXPECT_TRUE(woken.get());
}

TEST(KoEventTest, SetFromAnotherThreadWakesEveryWaiter)
{
  KoEvent ev;
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i)
    waiters.emplace_back(
        [&, i]
        {
          if (ev.wait(i % 2 ? -1 : 20000)) ++woken;
        });
  KoSystem::sleep(50);
  Clock::time_point start = Clock::now();
  ev.set();
  for (std::thread &t : waiters) t.join();
  EXPECT_EQ(woken, 4);
  EXPECT_LT(msSince(start), 5000);
}

TEST(KoEventTest, WakeUpIsNotLostInARace)
{
  // The setter races the waiter's entry into wait(); whichever comes first,
  // the wait must end well before its limit.
  for (int round = 0; round < 200; ++round)
  {
    KoEvent ev;
    std::thread setter([&] { ev.set(); });
    Clock::time_point start = Clock::now();
    EXPECT_TRUE(ev.wait(10000));
    EXPECT_LT(msSince(start), 5000);
    setter.join();
  }
}

TEST(KoEventTest, CancelledWaiterLeavesTheEventUsable)
{
  KoEvent ev;
  pthread_t waiter;
  ASSERT_EQ(pthread_create(
                &waiter, nullptr,
                [](void *arg) -> void *
                {
                  static_cast<KoEvent *>(arg)->wait(-1);
                  return nullptr;
                },
                &ev),
            0);
  KoSystem::sleep(100);
  ASSERT_EQ(pthread_cancel(waiter), 0);
  ASSERT_EQ(pthread_join(waiter, nullptr), 0);

  // A mutex left locked by the cancelled wait would block set() for good.
  auto setter = std::async(std::launch::async, [&] { ev.set(); });
  ASSERT_EQ(setter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(ev.wait(0));
}

TEST(KoEventTest, WaitMultiple)
{
  KoEvent a, b, c;
  const KoEvent *events[] = {&a, &b, &c};

  EXPECT_EQ(KoEvent::waitMultiple(nullptr, 2, 5), -1);
  EXPECT_EQ(KoEvent::waitMultiple(events, 0, 5), -1);

  Clock::time_point start = Clock::now();
  EXPECT_EQ(KoEvent::waitMultiple(events, 2, 0), -1);
  EXPECT_LT(msSince(start), 1000);

  // Lower indexes win when several are set.
  b.set();
  c.set();
  EXPECT_EQ(KoEvent::waitMultiple(events, 3, -1), 1);
  b.reset();
  EXPECT_EQ(KoEvent::waitMultiple(events, 3, 0), 2);
  c.reset();

  // A time-out counts whole seconds of the library clock, polled every 50 ms.
  {
    kotest::ManualClock clock;
    std::future<int> timed = std::async(std::launch::async, [&] { return KoEvent::waitMultiple(events, 3, 1); });
    for (int poll = 1; poll < 20; ++poll)
    {
      ASSERT_TRUE(clock.settle(1));
      clock.advance(50);
    }
    ASSERT_TRUE(clock.settle(1)) << "still polling at 950 ms";
    clock.advance(50);
    EXPECT_EQ(timed.get(), -1);
  }

  // An event set while polling is noticed.
  std::thread setter(
      [&]
      {
        KoSystem::sleep(100);
        c.set();
      });
  start = Clock::now();
  EXPECT_EQ(KoEvent::waitMultiple(events, 3, 30), 2);
  EXPECT_LT(msSince(start), 5000);
  setter.join();
}

TEST(KoCriticalSectionTest, RecursiveAndExclusive)
{
  const KoCriticalSection cs;
  cs.lock();
  cs.lock(); // the owner may lock again
  std::atomic<bool> entered{false};
  std::thread other(
      [&]
      {
        std::lock_guard<const KoCriticalSection> g(cs);
        entered = true;
      });
  KoSystem::sleep(50);
  cs.unlock();
  KoSystem::sleep(50);
  EXPECT_FALSE(entered); // still held one level
  cs.unlock();
  other.join();
  EXPECT_TRUE(entered);

  // Counting under the lock from several threads loses no increment.
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back(
        [&]
        {
          for (int i = 0; i < 10000; ++i)
          {
            std::lock_guard<const KoCriticalSection> g(cs);
            ++counter;
          }
        });
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(counter, 40000);
}

TEST(KoSystemTest, SleepAndSystemId)
{
  Clock::time_point start = Clock::now();
  KoSystem::sleep(0);
  EXPECT_LT(msSince(start), 1000);
  start = Clock::now();
  KoSystem::sleep(60);
  EXPECT_GE(msSince(start), 60);
  EXPECT_EQ(KoSystem::getSystemId(), "unknown_");
}
