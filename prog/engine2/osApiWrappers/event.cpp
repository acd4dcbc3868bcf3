// Auto-reset events: a mutex, a condition on the monotonic clock and a flag.
//
// Invariant: `signalled` is read and written only under `mutex`; a wait that
// finds it set consumes it, whatever its condition wait returned, so a set
// that lands as the wait times out is never lost.
#include <osApiWrappers/event.h>
#include <kernel/assertion.h>
#include <kernel/fatal.h>

#include <time.h>

extern "C" void os_event_create(os_event_t *e, const char *name)
{
  ZAR_ASSERT_RETURN(e);
  int err = pthread_mutex_init(&e->mutex, nullptr);
  if (err == 0)
  {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    err = pthread_cond_init(&e->cond, &attr);
    pthread_condattr_destroy(&attr);
  }
  if (err != 0) ZAR_FATAL("failed to create os event '%s' with error %d (0x%x)", name ? name : "", err, err);
  e->signalled = 0;
}

extern "C" int os_event_destroy(os_event_t *e)
{
  if (!e) return -1;
  if (pthread_cond_destroy(&e->cond) != 0) return -1;
  if (pthread_mutex_destroy(&e->mutex) != 0) return -2;
  return 0;
}

extern "C" int os_event_set(os_event_t *e)
{
  if (!e) return -1;
  int err = pthread_mutex_lock(&e->mutex);
  if (err != 0) return err;
  if (!e->signalled)
  {
    pthread_cond_signal(&e->cond);
    e->signalled = 1;
  }
  pthread_mutex_unlock(&e->mutex);
  return 0;
}

extern "C" int os_event_wait(os_event_t *e, unsigned timeout_ms)
{
  if (!e) return -1;
  int err = pthread_mutex_lock(&e->mutex);
  if (err != 0) return err;
  if (e->signalled)
  {
    e->signalled = 0;
    pthread_mutex_unlock(&e->mutex);
    return OS_WAIT_OK;
  }

  err = 0;
  if (timeout_ms == OS_WAIT_INFINITE)
  {
    while (!e->signalled && err == 0) err = pthread_cond_wait(&e->cond, &e->mutex);
  }
  else
  {
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    if (timeout_ms != OS_WAIT_NO_WAIT)
    {
      deadline.tv_sec += timeout_ms / 1000;
      deadline.tv_nsec += (long)(timeout_ms % 1000) * 1000000L;
      if (deadline.tv_nsec >= 1000000000L)
      {
        deadline.tv_sec++;
        deadline.tv_nsec -= 1000000000L;
      }
    }
    while (!e->signalled && err == 0) err = pthread_cond_timedwait(&e->cond, &e->mutex, &deadline);
  }

  // The flag decides: a signal that arrived while the wait was timing out still counts.
  int result = e->signalled ? OS_WAIT_OK : err;
  e->signalled = 0;
  pthread_mutex_unlock(&e->mutex);
  return result;
}
