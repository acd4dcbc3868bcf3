// The engine's reference clock, driven by the test. While the object lives,
// ref_time_ticks (and so get_time_msec, get_time_usec and every time-out the
// engine judges with them) reads this clock, which moves only when the test
// moves it, or, when asked, at each read or in place of each sleep_msec. Any
// thread may read it. One clock lives at a time; reading and moving it are
// static, so that a hook that cannot hold the object (a fake driver's
// callback, a script native) moves it too. Its end gives the system's clock
// and real sleeps back.
#pragma once

#include <functional>
#include <stdint.h>
#include <vector>

namespace testsupport
{
class DrivenClock
{
public:
  // Starts at the real clock's reading, so that times taken before stay in the past.
  DrivenClock();
  explicit DrivenClock(int64_t start_ticks);
  ~DrivenClock();
  DrivenClock(const DrivenClock &) = delete;
  DrivenClock &operator=(const DrivenClock &) = delete;

  // Reference ticks (10 ns), without the step of stepEachRead.
  static int64_t ticks();
  static void set(int64_t ticks);
  static void advanceTicks(int64_t ticks);
  static void advanceUsec(int64_t usec) { advanceTicks(usec * 100); }
  static void advanceMs(int64_t ms) { advanceTicks(ms * 100000); }

  // Each read by the engine first moves the clock on by `ticks`, so that a
  // wait judged on the clock ends after a bounded number of looks.
  static void stepEachRead(int64_t ticks);

  // sleep_msec moves the clock on instead of sleeping: by the milliseconds
  // asked, or by `yield_usec` for a yield (0). The lengths asked are kept.
  static void driveSleeps(int yield_usec = 100);
  static std::vector<int> sleeps();
  static void clearSleeps();

  // Moves the clock on by `step_ms` at a time, with a real millisecond
  // between steps for other threads to run, until done() holds or `limit_ms`
  // have been moved; the milliseconds moved.
  static int runUntil(const std::function<bool()> &done, int step_ms, int limit_ms = 600000);
};
} // namespace testsupport
