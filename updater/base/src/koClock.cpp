// The clock in force and the system's monotonic clock.
#include "koClock.h"
#include "koSystem.h"

#include <atomic>

namespace
{
class SystemClock final : public KoClock
{
public:
  int64_t nowNs() override
  {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  }

  void sleep(unsigned ms) override { KoSystem::sleep(ms); }

protected:
  void block(Wait &w, pthread_cond_t &cond, pthread_mutex_t &mutex) override
  {
    if (w.deadline == never)
    {
      pthread_cond_wait(&cond, &mutex);
      return;
    }
    w.until.tv_sec = time_t(w.deadline / 1000000000);
    w.until.tv_nsec = long(w.deadline % 1000000000);
    pthread_cond_timedwait(&cond, &mutex, &w.until);
  }
};

std::atomic<KoClock *> inForce{nullptr};
} // namespace

KoClock &KoClock::system()
{
  // Never destroyed: threads may still wait on it during exit.
  static SystemClock *clock = new SystemClock;
  return *clock;
}

KoClock &KoClock::get()
{
  KoClock *c = inForce.load(std::memory_order_acquire);
  return c ? *c : system();
}

KoClock *KoClock::set(KoClock *clock)
{
  return inForce.exchange(clock == &system() ? nullptr : clock, std::memory_order_acq_rel);
}

int64_t KoClock::deadlineIn(int64_t ms)
{
  if (ms < 0 || ms > (never - nowNs()) / 1000000) return never;
  return nowNs() + ms * 1000000;
}

KoClock::Wait::Wait(KoClock &clock, int64_t deadline) : clock(clock), deadline(deadline)
{
  clock.enter(*this);
}

KoClock::Wait::~Wait()
{
  clock.leave(*this);
}
