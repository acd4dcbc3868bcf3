// Auto-reset events with millisecond time-outs: a successful wait consumes the
// signal, and several sets before one wait release that one wait.
#pragma once

#include <errno.h>
#include <pthread.h>

struct _os_event_t
{
  pthread_mutex_t mutex;
  pthread_cond_t cond; // on the monotonic clock
  int signalled;       // 0 or 1, under the mutex
};
typedef _os_event_t os_event_t;

enum
{
  OS_WAIT_OK = 0,
  OS_WAIT_TIMEOUTED = ETIMEDOUT,
};

// Special time-outs of os_event_wait.
enum : unsigned
{
  OS_WAIT_INFINITE = 0,          // wait until signalled
  OS_WAIT_NO_WAIT = 0xFFFFFFFFu, // only take a pending signal
};

extern "C"
{
  // A failure to create the mutex or the condition is fatal.
  void os_event_create(os_event_t *e, const char *name = nullptr);
  // 0; -1 for a null event or a failed condition, -2 for a failed mutex.
  int os_event_destroy(os_event_t *e);
  // 0, -1 for a null event, or the mutex's error.
  int os_event_set(os_event_t *e);
  // OS_WAIT_OK when signalled (the signal is consumed), OS_WAIT_TIMEOUTED when
  // the time-out passed, -1 for a null event, or another mutex or condition error.
  int os_event_wait(os_event_t *e, unsigned timeout_ms);
}
