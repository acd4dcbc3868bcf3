// KoClock: the time source of everything in the library that judges a
// time-out: timed event waits, timers and the hang watchdog, the request
// pool's grace periods, the HTTP client's total time-out and low-speed rule,
// and the session's limits built on them.
//
// It is the system's monotonic clock unless a test puts one of its own in
// force with set(); a driven clock moves only when the test says so, so a
// wait of minutes ends as soon as the test moves time past it, and a wait
// that must not end yet cannot end early on a loaded machine.
//
// Waiting code never hands a system deadline to a condition variable
// itself. It keeps a KoClock::Wait for the span of one wait and loops
//
//   KoClock::Wait w(clock, deadline);
//   while (!condition && !w.over()) w.block(cond, mutex);
//
// which on the system's clock is one timed condition wait, and on a driven
// clock lets the clock see who waits and for what. Condition variables used
// this way measure on CLOCK_MONOTONIC.
#pragma once

#include <pthread.h>
#include <stdint.h>
#include <time.h>

class KoClock
{
public:
  // A deadline that never comes.
  static constexpr int64_t never = INT64_MAX;

  // The clock in force.
  static KoClock &get();
  // Puts `clock` in force for the whole library (null: the system's again)
  // and returns the clock it replaced, null for the system's. Objects that
  // took a clock when they were made (timers) keep theirs.
  static KoClock *set(KoClock *clock);
  // The system's monotonic clock.
  static KoClock &system();

  virtual ~KoClock() = default;

  // Nanoseconds since an arbitrary origin; never goes back.
  virtual int64_t nowNs() = 0;
  int64_t nowMs() { return nowNs() / 1000000; }
  // The deadline ms milliseconds from now; negative ms: never.
  int64_t deadlineIn(int64_t ms);
  // Suspends the caller for ms milliseconds of this clock's time.
  virtual void sleep(unsigned ms) = 0;

  // One wait on a condition variable that ends at `deadline` (this clock's
  // nanoseconds; `never`: no limit). Lives on the waiting thread's stack for
  // the whole wait, also when the thread is cancelled inside it.
  class Wait
  {
  public:
    Wait(KoClock &clock, int64_t deadline);
    ~Wait();
    Wait(const Wait &) = delete;
    Wait &operator=(const Wait &) = delete;

    // Whether the deadline has passed.
    bool over() const { return deadline != never && clock.nowNs() >= deadline; }
    // With `mutex` held: waits on `cond` until it is signalled or the clock
    // should be read again, whichever comes first. A cancellation point.
    void block(pthread_cond_t &cond, pthread_mutex_t &mutex) { clock.block(*this, cond, mutex); }

    KoClock &clock;
    const int64_t deadline;
    // The instant handed to the condition wait. It lives here, in the frame
    // that unwinds a cancelled wait: a frame between it and the condition
    // wait must hold nothing that the sanitizers guard, since a cancellation
    // unwinds that frame without its epilogue.
    timespec until{};
    // Bookkeeping of a driven clock.
    uint64_t seen = 0;
    Wait *prev = nullptr;
    Wait *next = nullptr;
  };

  // Periodic alarms, for timers on a clock that is not the system's (the
  // system's timers are the kernel's): calls fire(key) every periodMs of
  // this clock's time from now on, until disarm(key); arming a key again
  // restarts its period. fire may run on any thread, also after disarm has
  // returned, so it looks its object up by the key.
  virtual bool drivesTimers() const { return false; }
  virtual bool arm(uint64_t key, unsigned periodMs, void (*fire)(uint64_t key))
  {
    (void)key;
    (void)periodMs;
    (void)fire;
    return false;
  }
  virtual void disarm(uint64_t key) { (void)key; }

protected:
  friend class Wait;
  virtual void enter(Wait &w) { (void)w; }
  virtual void leave(Wait &w) { (void)w; }
  virtual void block(Wait &w, pthread_cond_t &cond, pthread_mutex_t &mutex) = 0;
};
