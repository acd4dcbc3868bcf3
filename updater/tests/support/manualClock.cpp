// Test-support clock moved by the test; see manualClock.h.
//
// Waiters on this clock look at it again every real millisecond, so a step
// of time reaches them without the clock having to know their condition
// variables. A wait counts as settled once it has looked at the clock after
// the last step, that step's alarms included: the epoch moves on only after
// the alarms have fired.
#include "manualClock.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace kotest
{

namespace
{
constexpr int64_t msNs = 1000000;

struct HeldMutex
{
  pthread_mutex_t *m;
  ~HeldMutex() { pthread_mutex_unlock(m); }
};
} // namespace

ManualClock::ManualClock() : now(int64_t(3600) * 1000 * msNs)
{
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&sleepCond, &attr);
  pthread_condattr_destroy(&attr);
  pthread_mutex_init(&sleepMutex, nullptr);
  previous = KoClock::set(this);
}

ManualClock::~ManualClock()
{
  KoClock::set(previous);
  if (unsigned left = waiting())
  {
    fprintf(stderr, "ManualClock: %u waits still blocked on a clock that goes away\n", left);
    abort();
  }
  pthread_cond_destroy(&sleepCond);
  pthread_mutex_destroy(&sleepMutex);
}

int64_t ManualClock::nowNs()
{
  std::lock_guard<std::mutex> g(lock);
  return now;
}

void ManualClock::sleep(unsigned ms)
{
  pthread_mutex_lock(&sleepMutex);
  HeldMutex held{&sleepMutex};
  Wait w(*this, deadlineIn(ms));
  while (!w.over()) w.block(sleepCond, sleepMutex);
}

void ManualClock::advance(int64_t ms)
{
  std::vector<std::pair<uint64_t, void (*)(uint64_t)>> due;
  {
    std::lock_guard<std::mutex> g(lock);
    now += ms * msNs;
    for (auto &a : alarms)
    {
      Alarm &alarm = a.second;
      if (alarm.next > now) continue;
      due.emplace_back(a.first, alarm.fire);
      alarm.next += alarm.period * ((now - alarm.next) / alarm.period + 1);
    }
  }
  for (auto &d : due) d.second(d.first);
  {
    std::lock_guard<std::mutex> g(lock);
    ++epoch;
  }
  changed.notify_all();
}

bool ManualClock::settle(unsigned n, int realMs)
{
  std::unique_lock<std::mutex> g(lock);
  return changed.wait_for(g, std::chrono::milliseconds(realMs),
                          [&]
                          {
                            unsigned count = 0;
                            for (Wait *w = waits; w; w = w->next) count += w->seen == epoch;
                            return count >= n;
                          });
}

int64_t ManualClock::runUntil(const std::function<bool()> &done, int stepMs, unsigned waiters, int maxSteps)
{
  const int64_t start = nowNs();
  for (int i = 0; i < maxSteps && !done(); ++i)
    if (settle(waiters, 100)) advance(stepMs);
  return (nowNs() - start) / msNs;
}

unsigned ManualClock::waiting()
{
  std::lock_guard<std::mutex> g(lock);
  unsigned count = 0;
  for (Wait *w = waits; w; w = w->next) ++count;
  return count;
}

bool ManualClock::arm(uint64_t key, unsigned periodMs, void (*fire)(uint64_t))
{
  std::lock_guard<std::mutex> g(lock);
  if (periodMs == 0)
    alarms.erase(key);
  else
    alarms[key] = Alarm{now + int64_t(periodMs) * msNs, int64_t(periodMs) * msNs, fire};
  return true;
}

void ManualClock::disarm(uint64_t key)
{
  std::lock_guard<std::mutex> g(lock);
  alarms.erase(key);
}

void ManualClock::enter(Wait &w)
{
  std::lock_guard<std::mutex> g(lock);
  w.next = waits;
  if (waits) waits->prev = &w;
  waits = &w;
}

void ManualClock::leave(Wait &w)
{
  std::lock_guard<std::mutex> g(lock);
  if (w.prev)
    w.prev->next = w.next;
  else
    waits = w.next;
  if (w.next) w.next->prev = w.prev;
}

// Cancellation unwinds this frame without its epilogue: nothing here may be
// a guarded stack object (no lock guard, no local whose address is taken).
void ManualClock::block(Wait &w, pthread_cond_t &cond, pthread_mutex_t &mutex)
{
  bool settled = false;
  lock.lock();
  // A deadline that the last step passed is not a wait that has settled: its
  // owner returns to read the time.
  const bool pending = w.deadline == never || w.deadline > now;
  if (pending && w.seen != epoch)
  {
    w.seen = epoch;
    settled = true;
  }
  lock.unlock();
  if (settled) changed.notify_all();
  if (!pending) return;
  clock_gettime(CLOCK_MONOTONIC, &w.until);
  w.until.tv_nsec += msNs;
  if (w.until.tv_nsec >= 1000 * msNs)
  {
    w.until.tv_sec += 1;
    w.until.tv_nsec -= 1000 * msNs;
  }
  pthread_cond_timedwait(&cond, &mutex, &w.until);
}

} // namespace kotest
