// Manual-reset event over a POSIX condition variable on the monotonic clock.
#include "koEvent.h"
#include "koSystem.h"

#include <time.h>
#include <stdint.h>

namespace
{
int64_t monotonicNs()
{
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
} // namespace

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
  if (ms < 0)
  {
    while (!flag) pthread_cond_wait(&cond, &mutex);
  }
  else if (!flag && ms > 0)
  {
    const int64_t deadline = monotonicNs() + int64_t(ms) * 1000000;
    timespec ts;
    ts.tv_sec = time_t(deadline / 1000000000);
    ts.tv_nsec = long(deadline % 1000000000);
    // The deadline is absolute, so looping after an early wake-up does not
    // stretch the wait.
    while (!flag && monotonicNs() < deadline) pthread_cond_timedwait(&cond, &mutex, &ts);
  }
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
  const int64_t limitNs = timeoutSeconds < 0 ? INT64_MAX : int64_t(timeoutSeconds) * 1000000000;
  const int64_t start = monotonicNs();
  for (;;)
  {
    for (int i = 0; i < count; ++i)
      if (events[i] && events[i]->check()) return i;
    if (monotonicNs() - start >= limitNs) return -1;
    KoSystem::sleep(50);
  }
}
