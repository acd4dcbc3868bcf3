// Auto-reset events: pending signals, time-outs, one wait per signal, and a
// signal that lands as a wait times out.
#include <osApiWrappers/event.h>
#include <osApiWrappers/process.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
struct Event : testing::Test
{
  os_event_t e;
  void SetUp() override { os_event_create(&e, "test"); }
  void TearDown() override { EXPECT_EQ(os_event_destroy(&e), 0); }
};
using Clock = std::chrono::steady_clock;
} // namespace

TEST_F(Event, NoWaitOnlyTakesAPendingSignal)
{
  auto t0 = Clock::now();
  EXPECT_EQ(os_event_wait(&e, OS_WAIT_NO_WAIT), OS_WAIT_TIMEOUTED);
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(500));
  ASSERT_EQ(os_event_set(&e), 0);
  EXPECT_EQ(os_event_wait(&e, OS_WAIT_NO_WAIT), OS_WAIT_OK);
  EXPECT_EQ(e.signalled, 0);
  EXPECT_EQ(os_event_wait(&e, OS_WAIT_NO_WAIT), OS_WAIT_TIMEOUTED);
}

TEST_F(Event, SeveralSetsReleaseOneWait)
{
  os_event_set(&e);
  os_event_set(&e);
  EXPECT_EQ(os_event_wait(&e, 10), OS_WAIT_OK);
  auto t0 = Clock::now();
  EXPECT_EQ(os_event_wait(&e, 10), OS_WAIT_TIMEOUTED);
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(10));
}

TEST_F(Event, InfiniteWaitEndsWithASetFromAnotherThread)
{
  std::atomic<int> result{-100};
  std::thread waiter([&] { result = os_event_wait(&e, OS_WAIT_INFINITE); });
  sleep_msec(20);
  EXPECT_EQ(result, -100);
  os_event_set(&e);
  waiter.join();
  EXPECT_EQ(result, OS_WAIT_OK);
}

TEST_F(Event, EachSignalReleasesExactlyOneWaiter)
{
  std::atomic<int> ok{0}, timedOut{0};
  auto wait = [&]
  {
    int r = os_event_wait(&e, 300);
    (r == OS_WAIT_OK ? ok : timedOut)++;
  };
  std::thread a(wait), b(wait);
  sleep_msec(30);
  os_event_set(&e);
  a.join();
  b.join();
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(timedOut, 1);
}

// The waiter's timed wait expires while this thread holds the event's mutex;
// the signal is then raised under that mutex exactly as os_event_set does,
// before the waiter gets the mutex back. The wait must report the signal
// (and consume it) instead of a time-out.
TEST_F(Event, SetLandingAsTheWaitTimesOutIsNotLost)
{
  std::atomic<bool> waiting{false};
  std::atomic<int> result{-100};
  std::thread waiter(
      [&]
      {
        waiting = true;
        result = os_event_wait(&e, 50);
      });
  while (!waiting) sleep_msec(1);
  sleep_msec(10); // the waiter is inside its timed wait, the mutex free
  pthread_mutex_lock(&e.mutex);
  sleep_msec(150); // past the deadline: the waiter now waits for the mutex
  e.signalled = 1;
  pthread_cond_signal(&e.cond);
  pthread_mutex_unlock(&e.mutex);
  waiter.join();
  EXPECT_EQ(result, OS_WAIT_OK);
  EXPECT_EQ(e.signalled, 0);
}

// The same race left to the scheduler: every set is seen by exactly one of
// the timed wait and a later poll.
TEST_F(Event, NoSignalIsLostAroundShortTimeOuts)
{
  int lost = 0, doubled = 0;
  for (int i = 0; i < 300; i++)
  {
    std::thread setter(
        [&, i]
        {
          if (i % 3) sleep_msec(1);
          os_event_set(&e);
        });
    bool waited = os_event_wait(&e, 1) == OS_WAIT_OK;
    setter.join();
    bool polled = os_event_wait(&e, OS_WAIT_NO_WAIT) == OS_WAIT_OK;
    lost += !waited && !polled;
    doubled += waited && polled;
  }
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(doubled, 0);
}

TEST(EventNull, NullEventIsRefused)
{
  EXPECT_EQ(os_event_set(nullptr), -1);
  EXPECT_EQ(os_event_wait(nullptr, 10), -1);
  EXPECT_EQ(os_event_destroy(nullptr), -1);
}
