// Critical sections: recursion depth, timed and try entry across threads,
// null sections and the profiler hook.
#include <osApiWrappers/critSec.h>
#include <testSupport/assertRecorder.h>

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using testsupport::AssertRecorder;

namespace
{
// Runs `fn` on another thread and returns its answer.
template<typename F> bool on_other_thread(F fn)
{
  // The section is recursive, so a try from the owning thread would succeed and prove nothing. The
  // join ends the thread before its reference to r goes away.
  bool r = false;
  std::thread([&] { r = fn(); }).join();
  return r;
}
} // namespace

TEST(CritSec, FullLeaveReturnsTheDepthAndMultiEnterRestoresIt)
{
  WinCritSec cs("test");
  cs.lock();
  cs.lock();
  cs.lock();
  EXPECT_FALSE(on_other_thread([&] { return cs.tryLock(); }));
  EXPECT_EQ(cs.fullUnlock(), 3);
  EXPECT_TRUE(on_other_thread(
      [&]
      {
        bool ok = cs.tryLock();
        // The helper thread must leave the section itself, or the reLock() below would wait for an
        // owner that has ended.
        if (ok) cs.unlock();
        return ok;
      }));
  // Restores a depth of 3, so two leaves bring it to 1 and the third frees the section.
  cs.reLock(3);
  cs.unlock();
  cs.unlock();
  EXPECT_FALSE(on_other_thread([&] { return cs.tryLock(); })) << "depth 1 is still held";
  cs.unlock();
  EXPECT_EQ(cs.fullUnlock(), 0) << "a thread that holds nothing leaves nothing";
}

TEST(CritSec, TimedEnterWaitsForTheDeadline)
{
  WinCritSec cs;
  std::atomic<bool> held{false}, release{false};
  std::thread holder(
      [&]
      {
        cs.lock();
        held = true;
        // The loop ends after about five seconds at the latest, so a failed test does not leave
        // the holder waiting for good.
        for (int i = 0; i < 1000 && !release; i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        cs.unlock();
      });
  while (!held) std::this_thread::yield();
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(cs.timedLock(120));
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  // The limit is 10 ms below the requested 120 ms to tolerate rounding between clocks.
  EXPECT_GE(waited, 110);
  EXPECT_FALSE(cs.tryLock());
  release = true;
  // The holder looks at `release` about every 5 ms, so the 5000 ms are an upper limit and not the
  // expected wait.
  EXPECT_TRUE(cs.timedLock(5000));
  cs.unlock();
  holder.join();
  EXPECT_TRUE(cs.timedLock(0)) << "a free section is taken at once";
  cs.unlock();
}

TEST(CritSec, NullSectionIsReportedAndIgnored)
{
  AssertRecorder rec;
  enter_critical_section(nullptr);
  leave_critical_section(nullptr);
  EXPECT_FALSE(try_enter_critical_section(nullptr));
  EXPECT_FALSE(try_timed_enter_critical_section(nullptr, 1));
  EXPECT_EQ(full_leave_critical_section(nullptr), 0);
  multi_enter_critical_section(nullptr, 2);
  destroy_critical_section(nullptr); // ignored without a report
  // Six calls above report a null section: enter, leave, the two tries, the full leave and the
  // multiple enter.
  ASSERT_EQ(rec.entries().size(), 6u);
  for (auto &e : rec.entries())
  {
    // This is the literal text of the checked expression, so rewording the check in the
    // implementation fails the test.
    EXPECT_EQ(e.cond, "cc && \"critical section is NULL!\"");
    EXPECT_EQ(e.file, "prog/engine2/osApiWrappers/critsec");
  }

  rec.clear();
  WinCritSec cs;
  multi_enter_critical_section(cs.handle(), 0);
  EXPECT_EQ(rec.conds(), std::vector<std::string>{"enter_cnt > 0"});
  // Asked from another thread, since this one could enter again even if the section had been
  // locked by mistake.
  EXPECT_TRUE(on_other_thread(
      [&]
      {
        bool ok = cs.tryLock();
        if (ok) cs.unlock();
        return ok;
      }))
      << "a count of 0 locks nothing";
}

TEST(CritSec, ProfilerHookGetsTheWait)
{
  // Static because the hook is a plain function pointer and its lambda cannot capture locals.
  static std::vector<std::string> names;
  static std::vector<int> kinds;
  names.clear();
  kinds.clear();
  zarvo_profiler_reg_lock_time = [](const char *name, int kind, unsigned)
  {
    names.push_back(name ? name : "");
    kinds.push_back(kind);
  };
  {
    WinCritSec cs;
    WinAutoLock lock(cs, "autolock");
    // This thread already owns the section, so the timed entry only adds a level and does not
    // wait.
    EXPECT_TRUE(cs.timedLock(10, "timed"));
    cs.unlock();
  }
  // Cleared before the checks, so locks taken later no longer write to these lists.
  zarvo_profiler_reg_lock_time = nullptr;
  EXPECT_EQ(names, (std::vector<std::string>{"autolock", "timed"}));
  // Critical sections report kind 0, while the spin locks pass 1 to the same hook.
  EXPECT_EQ(kinds, (std::vector<int>{0, 0}));
}
