// Spin locks, recursive critical sections and the interlocked helpers under
// several threads.
#include <osApiWrappers/spinlock.h>
#include <osApiWrappers/critSec.h>
#include <osApiWrappers/interlocked.h>
#include <osApiWrappers/process.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int THREADS = 4, ROUNDS = 20000;

// Gives each thread its own copy of body and its index. All threads are joined before the return,
// so a body may capture the caller's locals by reference.
template<typename F> void run_threads(F body)
{
  std::vector<std::thread> ts;
  for (int i = 0; i < THREADS; i++) ts.emplace_back(body, i);
  for (auto &t : ts) t.join();
}
} // namespace

TEST(Spinlock, GuardsAPlainCounterAcrossThreads)
{
  ZaSpinlock lock;
  long counter = 0; // not atomic: only the lock keeps the increments whole
  run_threads(
      [&](int)
      {
        for (int i = 0; i < ROUNDS; i++)
        {
          OSSpinlockScopedLock g(lock);
          long v = counter;
          // Giving up the processor between the read and the write, once in 256 rounds, widens the
          // gap. If the lock failed to exclude, another thread's increments would be lost and the
          // total would fall below 80000.
          if ((i & 255) == 0) cpu_yield();
          counter = v + 1;
        }
      });
  EXPECT_EQ(counter, long(THREADS) * ROUNDS);
}

TEST(Spinlock, TryLockFailsWhileHeldElsewhere)
{
  os_spinlock_t s;
  os_spinlock_init(&s);
  os_spinlock_lock(&s);
  // Starts as true, so that a false can only come from the failed attempt.
  bool other = true;
  std::thread([&] { other = os_spinlock_trylock(&s); }).join();
  EXPECT_FALSE(other);
  os_spinlock_unlock(&s);
  std::thread(
      [&]
      {
        other = os_spinlock_trylock(&s);
        // The thread that took the lock also releases it, so that it is free when it is destroyed
        // below.
        if (other) os_spinlock_unlock(&s);
      })
      .join();
  EXPECT_TRUE(other);
  os_spinlock_destroy(&s);
}

// The lock is free both times, so a report comes even without a real wait. The second lock runs
// after the hook is removed and must not be counted.
TEST(Spinlock, ProfilerSeesNamedWaits)
{
  static std::string name;
  static int kind = -1, calls = 0;
  calls = 0;
  zarvo_profiler_reg_lock_time = [](const char *n, int k, unsigned)
  {
    // The hook also serves other kinds of waiting, so everything except kind 1, the one spin locks
    // report, is ignored.
    if (k != 1) return;
    calls++;
    name = n ? n : "";
    kind = k;
  };
  ZaSpinlock s;
  s.lock("fnameMap");
  s.unlock();
  zarvo_profiler_reg_lock_time = nullptr;
  s.lock("unseen");
  s.unlock();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(name, "fnameMap");
}

TEST(CritSecThreads, RecursiveEntriesExcludeOtherThreads)
{
  WinCritSec cs("test");
  long counter = 0;
  run_threads(
      [&](int)
      {
        for (int i = 0; i < ROUNDS / 4; i++)
        {
          // If the section were not recursive, the second entry would block the thread on itself
          // and the test would hang.
          WinAutoLock outer(cs);
          WinAutoLock inner(cs); // the same thread again
          counter++;
        }
      });
  EXPECT_EQ(counter, long(THREADS) * (ROUNDS / 4));

  // Held twice here: another thread gets in only after both leaves.
  cs.lock();
  cs.lock();
  // The attempt has to come from another thread, because the owner would be let in again. A
  // successful entry is undone at once, so the check leaves the section as it found it.
  auto tryOther = [&]
  {
    bool got = false;
    std::thread(
        [&]
        {
          got = cs.tryLock();
          if (got) cs.unlock();
        })
        .join();
    return got;
  };
  EXPECT_FALSE(tryOther());
  cs.unlock();
  EXPECT_FALSE(tryOther());
  cs.unlock();
  EXPECT_TRUE(tryOther());
}

TEST(CritSecThreads, FullLeaveLetsAnotherThreadInAndReLockRestores)
{
  WinCritSec cs;
  for (int i = 0; i < 3; i++) cs.lock();
  // Gives up all levels at once and returns how many there were, which reLock needs to restore
  // them.
  int depth = cs.fullUnlock();
  EXPECT_EQ(depth, 3);
  std::atomic<bool> entered{false};
  std::thread other(
      [&]
      {
        WinAutoLock g(cs);
        entered = true;
      });
  // Joined while the section is free. If fullUnlock had left a level behind, the other thread
  // would never get in and this would wait forever.
  other.join();
  EXPECT_TRUE(entered);
  cs.reLock(depth);
  for (int i = 0; i < 3; i++) cs.unlock();
  EXPECT_TRUE(cs.tryLock());
  cs.unlock();
}

TEST(Interlocked, ResultsAndOrdering)
{
  volatile int v = 5;
  // Increment, decrement and add return the new value, here 6, 5 and -2. The exchange functions
  // return the old one.
  EXPECT_EQ(interlocked_increment(v), 6);
  EXPECT_EQ(interlocked_decrement(v), 5);
  EXPECT_EQ(interlocked_add(v, -7), -2);
  // The new value comes before the expected one: 10 would be stored only if v were 3. The caller
  // learns of success by comparing the result with the expected value.
  EXPECT_EQ(interlocked_compare_exchange(v, 10, 3), -2); // no match: unchanged
  EXPECT_EQ(v, -2);
  EXPECT_EQ(interlocked_compare_exchange(v, 10, -2), -2);
  EXPECT_EQ(v, 10);
  interlocked_release_store(v, 42);
  EXPECT_EQ(interlocked_acquire_load(v), 42);

  int a = 1, b = 2;
  int *volatile p = &a;
  EXPECT_EQ(interlocked_compare_exchange_ptr(p, &b, (int *)nullptr), &a);
  EXPECT_EQ(p, &a);
  EXPECT_EQ(interlocked_compare_exchange_ptr(p, &b, &a), &a);
  EXPECT_EQ(p, &b);
  EXPECT_EQ(interlocked_exchange_ptr(p, &a), &b);
  EXPECT_EQ(p, &a);

  volatile int shared = 0;
  run_threads(
      [&](int)
      {
        for (int i = 0; i < ROUNDS; i++) interlocked_increment(shared);
      });
  // A single lost update would leave less than 80000.
  EXPECT_EQ(shared, THREADS * ROUNDS);
}
