// Manual-reset event over a POSIX condition variable on the monotonic clock.
#include "koEvent.h"
#include "koClock.h"

#include <stdint.h>

KoEvent::KoEvent()
{
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&cond, &attr);
  pthread_condattr_destroy(&attr);
  pthread_mutex_init(&mutex, nullptr);
}

KoEvent::~KoEvent()
{
  pthread_cond_destroy(&cond);
  pthread_mutex_destroy(&mutex);
}

bool KoEvent::check() const
{
  pthread_mutex_lock(&mutex);
  bool result = flag;
  pthread_mutex_unlock(&mutex);
  return result;
}

namespace
{
// A thread cancelled inside the condition wait unwinds with the mutex held
// again; the guard releases it so the event stays usable.
struct HeldMutex
{
  pthread_mutex_t *m;
  ~HeldMutex() { pthread_mutex_unlock(m); }
};
} // namespace

bool KoEvent::wait(int ms) const
{
  pthread_mutex_lock(&mutex);
  HeldMutex held{&mutex};
  if (flag || ms == 0) return flag;
  KoClock &clock = KoClock::get();
  // The deadline is absolute, so looping after an early wake-up does not
  // stretch the wait.
  KoClock::Wait w(clock, clock.deadlineIn(ms));
  while (!flag && !w.over()) w.block(cond, mutex);
  return flag;
}

void KoEvent::set()
{
  pthread_mutex_lock(&mutex);
  flag = true;
  pthread_cond_broadcast(&cond);
  pthread_mutex_unlock(&mutex);
}

void KoEvent::reset()
{
  pthread_mutex_lock(&mutex);
  flag = false;
  pthread_mutex_unlock(&mutex);
}

int KoEvent::waitMultiple(const KoEvent **events, int count, int timeoutSeconds)
{
  if (!events || count <= 0) return -1;
  KoClock &clock = KoClock::get();
  const int64_t deadline = clock.deadlineIn(timeoutSeconds < 0 ? -1 : int64_t(timeoutSeconds) * 1000);
  for (;;)
  {
    for (int i = 0; i < count; ++i)
      if (events[i] && events[i]->check()) return i;
    if (deadline != KoClock::never && clock.nowNs() >= deadline) return -1;
    clock.sleep(50);
  }
}
