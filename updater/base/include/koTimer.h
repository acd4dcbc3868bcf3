// KoTimer: a periodic timer whose expiries can be polled or waited for.
//
// Expiries are not counted: any number of them since the last check() or
// wait() reads as one. Both consume what they report, so an expiry is seen
// exactly once, also when it came before the call.
//
// A timer keeps the library clock that was in force when it was made
// (KoClock): on the system's clock it is a POSIX timer, on a driven clock
// its expiries are the clock's alarms, and its waits are judged by that
// clock either way.
#pragma once

#include "koClock.h"

#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <time.h>

class KoTimer
{
public:
  KoTimer();
  ~KoTimer();
  KoTimer(const KoTimer &) = delete;
  KoTimer &operator=(const KoTimer &) = delete;

  // Arms the timer with a period of ms milliseconds (the first expiry one
  // period from now); 0 disarms it. False when the timer cannot be made.
  bool start(unsigned ms);
  // Whether an expiry came since the last check() or wait(); clears it.
  bool check();
  // Waits up to ms milliseconds (negative: without limit) for an expiry and
  // consumes it; true at once for one that is already pending.
  bool wait(int ms);
  // Counts as an expiry now: wakes a waiter, or the next wait returns at once.
  void fire();
  // Deletes the timer; start() makes a new one.
  void stop();
  // Re-arms the timer with its period from now; false without a timer.
  bool reset();

  // The expiry routine, on a notification thread of the system.
  static void timerProcLinux(union sigval value);

private:
  bool arm(unsigned ms);
  static void fireToken(uint64_t key);

  KoClock &clock;
  unsigned period = 0;
  bool fired = false;
  pthread_cond_t condition;
  pthread_mutex_t mutex;
  timer_t timerId{};
  bool hasTimer = false;
  // Key of this object in the registry that expiry routines look it up in.
  uint64_t token = 0;
};
