// Periodic timer over a POSIX timer with thread notification.
#include "koTimer.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#if defined(__SANITIZE_THREAD__)
#define KO_TIMER_OWN_THREAD 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KO_TIMER_OWN_THREAD 1
#endif
#endif

namespace
{
// The system may still run an expiry routine after timer_delete has
// returned, so the routine is handed a key, not the object, and finds the
// object here; a destroyed timer leaves the registry first. Never destroyed:
// routines of timers may run during exit.
struct Registry
{
  std::mutex lock;
  std::unordered_map<uint64_t, KoTimer *> timers;
  uint64_t nextToken = 1;
};

Registry &registry()
{
  static Registry *r = new Registry;
  return *r;
}

#ifdef KO_TIMER_OWN_THREAD
// ThreadSanitizer does not see the threads the C library starts for
// SIGEV_THREAD notification (they bypass pthread_create), and instrumented
// code run on them crashes. Under it one thread of our own runs the expiries
// of every timer instead, periodic as the POSIX timer is; it ends when no
// timer is armed and the next arming starts it again. Never destroyed, like
// the registry.
class ExpiryThread
{
public:
  static ExpiryThread &get()
  {
    static ExpiryThread *t = new ExpiryThread;
    return *t;
  }
  void arm(uint64_t token, unsigned ms)
  {
    std::lock_guard<std::mutex> g(lock);
    if (ms == 0)
      due.erase(token);
    else
      due[token] = {Clock::now() + std::chrono::milliseconds(ms), std::chrono::milliseconds(ms)};
    if (!due.empty() && !running)
    {
      running = true;
      std::thread([this] { run(); }).detach();
    }
    wake.notify_one();
  }
  void disarm(uint64_t token)
  {
    std::lock_guard<std::mutex> g(lock);
    due.erase(token);
    wake.notify_one();
  }

private:
  using Clock = std::chrono::steady_clock;
  struct Due
  {
    Clock::time_point at;
    std::chrono::milliseconds period;
  };
  void run()
  {
    std::unique_lock<std::mutex> g(lock);
    while (!due.empty())
    {
      auto next = due.begin();
      for (auto it = due.begin(); it != due.end(); ++it)
        if (it->second.at < next->second.at) next = it;
      if (Clock::now() < next->second.at)
      {
        wake.wait_until(g, next->second.at);
        continue;
      }
      next->second.at = Clock::now() + next->second.period;
      sigval value;
      value.sival_ptr = reinterpret_cast<void *>(uintptr_t(next->first));
      g.unlock();
      KoTimer::timerProcLinux(value);
      g.lock();
    }
    running = false;
  }
  std::mutex lock;
  std::condition_variable wake;
  std::map<uint64_t, Due> due;
  bool running = false;
};
#endif

// Unlocks the timer's mutex also when the waiting thread is cancelled (a
// killed watchdog): the cancelled wait has taken the mutex again.
struct MutexGuard
{
  explicit MutexGuard(pthread_mutex_t &m) : m(m) { pthread_mutex_lock(&m); }
  ~MutexGuard() { pthread_mutex_unlock(&m); }
  MutexGuard(const MutexGuard &) = delete;
  MutexGuard &operator=(const MutexGuard &) = delete;
  pthread_mutex_t &m;
};
} // namespace

KoTimer::KoTimer() : clock(KoClock::get())
{
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  // Waits are measured on the monotonic clock, so a step of the wall clock
  // neither stretches nor cuts them.
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&condition, &attr);
  pthread_condattr_destroy(&attr);
  pthread_mutex_init(&mutex, nullptr);
  Registry &r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  token = r.nextToken++;
  r.timers[token] = this;
}

KoTimer::~KoTimer()
{
  stop();
  {
    Registry &r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    r.timers.erase(token);
  }
  pthread_cond_destroy(&condition);
  pthread_mutex_destroy(&mutex);
}

void KoTimer::fireToken(uint64_t key)
{
  sigval value;
  value.sival_ptr = reinterpret_cast<void *>(uintptr_t(key));
  timerProcLinux(value);
}

void KoTimer::timerProcLinux(union sigval value)
{
  if (!value.sival_ptr) return;
  const uint64_t key = uint64_t(uintptr_t(value.sival_ptr));
  Registry &r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  auto it = r.timers.find(key);
  if (it == r.timers.end()) return;
  KoTimer *timer = it->second;
  MutexGuard m(timer->mutex);
  timer->fired = true;
  pthread_cond_signal(&timer->condition);
}

bool KoTimer::start(unsigned ms)
{
  period = ms;
  if (!hasTimer && clock.drivesTimers())
    hasTimer = true;
  else if (!hasTimer)
  {
#ifdef KO_TIMER_OWN_THREAD
    hasTimer = true;
    return arm(period);
#endif
    sigevent ev = {};
    ev.sigev_notify = SIGEV_THREAD;
    ev.sigev_notify_function = &KoTimer::timerProcLinux;
    ev.sigev_value.sival_ptr = reinterpret_cast<void *>(uintptr_t(token));
    if (timer_create(CLOCK_MONOTONIC, &ev, &timerId) != 0) return false;
    hasTimer = true;
  }
  return arm(period);
}

bool KoTimer::arm(unsigned ms)
{
  if (clock.drivesTimers()) return clock.arm(token, ms, &KoTimer::fireToken);
#ifdef KO_TIMER_OWN_THREAD
  ExpiryThread::get().arm(token, ms);
  return true;
#endif
  itimerspec spec = {};
  spec.it_value.tv_sec = time_t(ms / 1000);
  spec.it_value.tv_nsec = long(ms % 1000) * 1000000;
  spec.it_interval = spec.it_value;
  return timer_settime(timerId, 0, &spec, nullptr) == 0;
}

bool KoTimer::check()
{
  MutexGuard m(mutex);
  const bool result = fired;
  fired = false;
  return result;
}

bool KoTimer::wait(int ms)
{
  MutexGuard m(mutex);
  if (!fired && ms != 0)
  {
    KoClock::Wait w(clock, clock.deadlineIn(ms));
    while (!fired && !w.over()) w.block(condition, mutex);
  }
  const bool result = fired;
  fired = false;
  return result;
}

void KoTimer::fire()
{
  MutexGuard m(mutex);
  fired = true;
  pthread_cond_signal(&condition);
}

void KoTimer::stop()
{
  if (!hasTimer) return;
  if (clock.drivesTimers())
    clock.disarm(token);
  else
  {
#ifdef KO_TIMER_OWN_THREAD
    ExpiryThread::get().disarm(token);
#else
    timer_delete(timerId);
#endif
  }
  hasTimer = false;
}

bool KoTimer::reset()
{
  if (!hasTimer) return false;
  return arm(period);
}
