// Test-support clock whose time moves only when the test moves it.
//
// It puts itself in force for the library (KoClock::set) for as long as it
// lives, so every wait, timer, grace period and time-out that the library
// judges runs on it. Make it before the objects that use it and let it go
// after them: a wait still blocked on it at its end aborts the test.
//
//   kotest::ManualClock clock;
//   KoWatchdog dog(1, false);          // its timer ticks on `clock`
//   dog.start();
//   clock.advance(1000);               // one second passes at once
//   ASSERT_TRUE(clock.settle(1));      // the watchdog has seen it and waits again
//
// advance() moves time in one step and fires each due alarm once (a timer
// whose period passed several times reports one expiry, as the kernel's
// does to a late reader). settle(n) is the test's way to know that the
// threads woken by a step have done their work: it waits, on the real
// clock and bounded, until n threads are blocked in waits or sleeps on this
// clock that have looked at its current time.
#pragma once

#include "koClock.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace kotest
{

class ManualClock final : public KoClock
{
public:
  ManualClock();
  ~ManualClock() override;
  ManualClock(const ManualClock &) = delete;
  ManualClock &operator=(const ManualClock &) = delete;

  int64_t nowNs() override;
  void sleep(unsigned ms) override;

  // Moves time on by ms and fires the alarms that came due.
  void advance(int64_t ms);
  // Waits up to realMs of real time until at least n waits on this clock
  // have seen its current time; false when they did not in time.
  bool settle(unsigned n, int realMs = 5000);
  // Waits currently blocked on this clock.
  unsigned waiting();
  // Moves time on in steps of stepMs, each once `waiters` waits have
  // settled, until done() holds or maxSteps steps were made; returns the
  // milliseconds it moved.
  int64_t runUntil(const std::function<bool()> &done, int stepMs, unsigned waiters = 1, int maxSteps = 500);

  bool drivesTimers() const override { return true; }
  bool arm(uint64_t key, unsigned periodMs, void (*fire)(uint64_t key)) override;
  void disarm(uint64_t key) override;

protected:
  void enter(Wait &w) override;
  void leave(Wait &w) override;
  void block(Wait &w, pthread_cond_t &cond, pthread_mutex_t &mutex) override;

private:
  struct Alarm
  {
    int64_t next;
    int64_t period;
    void (*fire)(uint64_t);
  };

  std::mutex lock;
  std::condition_variable changed;
  int64_t now;
  uint64_t epoch = 1;
  Wait *waits = nullptr;
  std::map<uint64_t, Alarm> alarms;
  KoClock *previous;
  // Sleepers block here.
  pthread_mutex_t sleepMutex;
  pthread_cond_t sleepCond;
};

} // namespace kotest
