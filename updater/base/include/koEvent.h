// KoEvent: the updater library's manual-reset event.
//
// Once set it stays set, and every waiter sees it, until reset() clears it.
// Waits are measured on the library clock (KoClock: the monotonic clock
// unless a test drives its own) and loop on the flag, so neither a spurious
// wake-up nor a step of the wall clock ends a wait early.
#pragma once

#include <pthread.h>

class KoEvent
{
public:
  KoEvent();
  ~KoEvent();
  KoEvent(const KoEvent &) = delete;
  KoEvent &operator=(const KoEvent &) = delete;

  // The flag, without waiting.
  bool check() const;
  // Waits up to ms milliseconds (negative: without limit) for the event;
  // returns the flag at the end of the wait. wait(0) does not block.
  bool wait(int ms) const;
  // Sets the flag and wakes every waiter.
  void set();
  // Clears the flag.
  void reset();

  // Polls the events every 50 ms until one is set and returns the index of
  // the first one found set (lower indexes win), or -1 once timeoutSeconds
  // whole seconds have passed (negative: no limit; 0: exactly one pass).
  static int waitMultiple(const KoEvent **events, int count, int timeoutSeconds);

private:
  mutable pthread_cond_t cond;
  mutable pthread_mutex_t mutex;
  bool flag = false;
};
