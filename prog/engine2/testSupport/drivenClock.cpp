// The driven clock: its ticks, the step taken at each read and the recorded
// sleeps are the process's, as the time and sleep sources it installs are.
#include <testSupport/drivenClock.h>

#include <kernel/refTime.h>
#include <osApiWrappers/process.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace testsupport
{
namespace
{
// Replaces the reference time with a tick count held in process-wide atomics, installed by the
// constructor and removed by the destructor. Reads come through read_ticks, which can move the
// count by a set step. Once driveSleeps is called, sleeps come through driven_sleep, which logs
// the request and moves the count instead of waiting. The sleep log has its own mutex because
// sleeps may come from several threads.
std::atomic<int64_t> g_ticks{0}, g_step{0};
std::atomic<int> g_yield_usec{100};
std::atomic<bool> g_live{false};
std::mutex g_sleeps_mutex;
std::vector<int> g_sleeps;

int64_t read_ticks()
{
  const int64_t step = g_step.load();
  // fetch_add gives the count before the addition, so the step is added again: with a count of 100
  // and a step of 5, the read returns 105 and leaves 105.
  return g_ticks.fetch_add(step) + step;
}

void driven_sleep(int ms)
{
  {
    std::lock_guard<std::mutex> g(g_sleeps_mutex);
    g_sleeps.push_back(ms);
  }
  // A sleep of 3 ms moves the count by 300000 ticks. Zero or less counts as a yield and moves it
  // by the yield time, 10000 ticks at the initial 100 us.
  DrivenClock::advanceTicks(ms > 0 ? ms * 100000LL : g_yield_usec.load() * 100LL);
}
} // namespace

DrivenClock::DrivenClock() : DrivenClock(ref_time_ticks()) {}

DrivenClock::DrivenClock(int64_t start_ticks)
{
  if (g_live.exchange(true)) ADD_FAILURE() << "a DrivenClock is already live";
  g_ticks = start_ticks;
  g_step = 0;
  clearSleeps();
  set_ref_time_source(&read_ticks);
}

DrivenClock::~DrivenClock()
{
  set_sleep_source(nullptr);
  set_ref_time_source(nullptr);
  g_live = false;
}

int64_t DrivenClock::ticks()
{
  return g_ticks.load();
}

void DrivenClock::set(int64_t ticks)
{
  g_ticks = ticks;
}

void DrivenClock::advanceTicks(int64_t ticks)
{
  g_ticks += ticks;
}

void DrivenClock::stepEachRead(int64_t ticks)
{
  g_step = ticks;
}

void DrivenClock::driveSleeps(int yield_usec)
{
  g_yield_usec = yield_usec;
  set_sleep_source(&driven_sleep);
}

std::vector<int> DrivenClock::sleeps()
{
  std::lock_guard<std::mutex> g(g_sleeps_mutex);
  return g_sleeps;
}

void DrivenClock::clearSleeps()
{
  std::lock_guard<std::mutex> g(g_sleeps_mutex);
  g_sleeps.clear();
}

int DrivenClock::runUntil(const std::function<bool()> &done, int step_ms, int limit_ms)
{
  int moved = 0;
  // The condition is tested before each step, so one that already holds returns 0. The limit can
  // be overshot by part of a step: steps of 30 with a limit of 100 end at 120.
  while (!done() && moved < limit_ms)
  {
    advanceMs(step_ms);
    moved += step_ms;
    // This pause is real time, which lets other threads react to the new ticks before the
    // condition is tested again.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return moved;
}
} // namespace testsupport
