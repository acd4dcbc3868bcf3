// Named recursive critical sections over pthread mutexes.
#include <osApiWrappers/critSec.h>
#include <kernel/refTime.h>
#include <kernel/assertion.h>
#include <kernel/fatal.h>

#include <errno.h>
#include <pthread.h>
#include <string.h>
#include <time.h>

// The mutex is built in place inside the caller's storage and reached by a cast in mtx(), so both
// size and alignment must fit.
static_assert(sizeof(pthread_mutex_t) <= sizeof(CritSecStorage), "CritSecStorage too small for a pthread mutex");
static_assert(alignof(pthread_mutex_t) <= alignof(CritSecStorage));

static const char *const CRITSEC_SRC = "prog/engine2/osApiWrappers/critsec";

void (*zarvo_profiler_reg_lock_time)(const char *name, int kind, unsigned wait_usec) = nullptr;

// A null section is reported and the call does nothing: there is no lock to act on.
static bool check_cs(void *cs, int line, const char *func)
{
  if (cs) return true;
  // The handler's result decides whether to stop. If execution goes on, the false below makes the
  // caller return early.
  if (zar_assertion_failed(false, CRITSEC_SRC, line, func, "cc && \"critical section is NULL!\"", nullptr, nullptr, 0))
    zar_assertion_stop();
  return false;
}

static inline pthread_mutex_t *mtx(void *cs)
{
  return (pthread_mutex_t *)cs;
}

void create_critical_section(void *cs, const char *)
{
  if (!check_cs(cs, __LINE__, __func__)) return;
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  // Lets a thread enter again while inside, once per matching leave. full_leave_critical_section()
  // also depends on this type for its unlock error.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  int err = pthread_mutex_init(mtx(cs), &attr);
  pthread_mutexattr_destroy(&attr);
  if (err != 0) _core_fatal_at(CRITSEC_SRC, __LINE__, false, "pthread_mutex_create failed: 0x%08X", err);
}

void destroy_critical_section(void *cs)
{
  // Null is silently accepted here, unlike in the other functions.
  if (!cs) return;
  int err = pthread_mutex_destroy(mtx(cs));
  if (err != 0) _core_fatal_at(CRITSEC_SRC, __LINE__, false, "pthread_mutex_destroy failed: 0x%08X\n", err);
  memset(cs, 0, sizeof(pthread_mutex_t));
}

void enter_critical_section(void *cs, const char *name)
{
  if (!check_cs(cs, __LINE__, __func__)) return;
  // The hook is copied once, so the test and the call use the same pointer even if the global
  // changes while waiting. It is called with the section already held.
  if (auto hook = zarvo_profiler_reg_lock_time)
  {
    int64_t t0 = ref_time_ticks();
    pthread_mutex_lock(mtx(cs));
    hook(name, 0, (unsigned)get_time_usec(t0));
  }
  else
    pthread_mutex_lock(mtx(cs));
}

void leave_critical_section(void *cs)
{
  if (!check_cs(cs, __LINE__, __func__)) return;
  pthread_mutex_unlock(mtx(cs));
}

bool try_enter_critical_section(void *cs)
{
  if (!check_cs(cs, __LINE__, __func__)) return false;
  // Succeeds at once for a thread that is already inside, and that entry needs its own leave.
  return pthread_mutex_trylock(mtx(cs)) == 0;
}

bool try_timed_enter_critical_section(void *cs, int timeout_ms, const char *name)
{
  if (!check_cs(cs, __LINE__, __func__)) return false;
  timespec deadline;
  // pthread_mutex_timedlock() takes an absolute time on this clock, not a duration. With a
  // time-out of 0 or less the deadline is now, and a free section is still entered.
  clock_gettime(CLOCK_REALTIME, &deadline);
  if (timeout_ms > 0)
  {
    deadline.tv_sec += timeout_ms / 1000;
    deadline.tv_nsec += (long)(timeout_ms % 1000) * 1000000L;
    // tv_nsec must stay below one second. With 700000000 ns on the clock, 1500 ms adds 1 s and
    // 500000000 ns; the sum of 1200000000 becomes one more second and 200000000 ns.
    if (deadline.tv_nsec >= 1000000000L)
    {
      deadline.tv_sec++;
      deadline.tv_nsec -= 1000000000L;
    }
  }
  auto hook = zarvo_profiler_reg_lock_time;
  int64_t t0 = hook ? ref_time_ticks() : 0;
  bool ok = pthread_mutex_timedlock(mtx(cs), &deadline) == 0;
  // The wait is reported after a time-out too, not only when the section was entered.
  if (hook) hook(name, 0, (unsigned)get_time_usec(t0));
  return ok;
}

int full_leave_critical_section(void *cs)
{
  if (!check_cs(cs, __LINE__, __func__)) return 0;
  // A recursive mutex refuses an unlock by a thread that does not hold it, so
  // unlocking until that happens counts the caller's depth.
  int n = 0;
  while (pthread_mutex_unlock(mtx(cs)) == 0) n++;
  // The depth to hand to multi_enter_critical_section() later. It is 0 if the caller was not
  // inside, a count which that function rejects.
  return n;
}

void multi_enter_critical_section(void *cs, int count)
{
  if (!check_cs(cs, __LINE__, __func__)) return;
  if (count <= 0)
  {
    if (zar_assertion_failed(false, CRITSEC_SRC, __LINE__, __func__, "enter_cnt > 0", nullptr, nullptr, 0)) zar_assertion_stop();
    return;
  }
  // Only the first round can wait; the others just raise the depth of a section this thread
  // already holds.
  for (int i = 0; i < count; i++) enter_critical_section(cs);
}

WinCritSec::~WinCritSec()
{
  destroy_critical_section(&critSec);
}
