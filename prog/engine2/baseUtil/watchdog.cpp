// The freeze watchdog thread. The kick time and the trigger threshold are
// written by other threads with plain 32-bit stores and read once per check:
// a kick racing a check only moves the decision to the next check, so nothing
// is locked.
#include <util/watchdog.h>

#include <kernel/assertion.h>
#include <kernel/fatal.h>
#include <kernel/log.h>
#include <kernel/refTime.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/cpuJobs.h>
#include <osApiWrappers/event.h>
#include <osApiWrappers/process.h>
#include <osApiWrappers/stackHlp.h>
#include <osApiWrappers/zaThread.h>

#include <new>
#include <string.h>

// Runs a thread that wakes at a fixed period and compares the time since the last kick with two
// limits: past the reporting one it logs a call stack, and at the trigger it raises a fatal error.
// Other threads reach it through the watchdog_thread pointer, which watchdog_init publishes before
// starting the thread and watchdog_shutdown clears after stopping it. Kicks and option changes
// only store into its fields, and the next check picks them up. Just after a system sleep, an
// overdue kick is forgiven.
int zgs_last_suspend_at = 0, zgs_last_resume_at = 0;

namespace
{
constexpr const char *kSource = "prog/engine2/baseUtil/watchdog";

int load(const volatile int &v)
{
  return __atomic_load_n(&v, __ATOMIC_RELAXED);
}
void store(volatile int &v, int x)
{
  __atomic_store_n(&v, x, __ATOMIC_RELAXED);
}

class WatchDogThread final : public ZaThread
{
public:
  explicit WatchDogThread(const WatchdogConfig &c) : ZaThread("WatchDogThread", 0x20000, 0)
  {
    os_event_create(&wake);
    busyTest = c.busy_test;
    flags = c.flags;
    // A zero in the configuration selects the default, so a zero threshold, which suspends
    // checking, can only be set later through watchdog_set_option.
    triggerMs = c.triggering_threshold_ms ? c.triggering_threshold_ms : 20000;
    reportMs = c.logging_threshold_ms ? c.logging_threshold_ms : 5000;
    periodMs = c.sleep_time_ms ? c.sleep_time_ms : 500;
    lastKick = get_time_msec();
  }
  ~WatchDogThread() override { os_event_destroy(&wake); }

  void execute() override;
  // Passes the event that execute waits on between checks.
  void stop() { terminate(true, -1, &wake); }

  bool (*busyTest)() = nullptr;
  uint32_t flags = 0;
  volatile int triggerMs = 0;
  int reportMs = 0;
  int periodMs = 0;
  volatile int lastKick = 0;
  intptr_t dumpThreadId = -1;
  os_event_t wake;

private:
  bool watchSuspended(int trigger, int now, int last) const
  {
    // The host's busy test is asked at every check, whatever else holds.
    const bool busy = busyTest && busyTest();
    // last can exceed now because execute reads the clock first: with now = 1000, a kick landing
    // before the second read may give last = 1001. A true result makes the caller restart the
    // count from now.
    return busy || (flags & WATCHDOG_DISABLE) || trigger == 0 || g_debug_is_in_fatal ||
           (!(flags & WATCHDOG_IGNORE_DEBUGGER) && is_debugger_present()) || last > now;
  }
  void freeze(int now, int elapsed, int trigger);
};

WatchDogThread *watchdog_thread = nullptr;

void WatchDogThread::freeze(int now, int elapsed, int trigger)
{
  // Restarts the count first, so that if the fatal call returns, the same freeze is not reported
  // again at the next check.
  store(lastKick, now);
  debug("WatchDogThread - freeze detected, timeout %d >= %d msec, quant = %d msec", elapsed, trigger, periodMs);
  debug_flush(false);
  sleep_msec(100);
  _core_fatal_at(kSource, __LINE__, true, "Freeze detected");
}

void WatchDogThread::execute()
{
  // Time between construction and the thread's first run must not count as a missing kick.
  store(lastKick, get_time_msec());
  for (;;)
  {
    int ret = os_event_wait(&wake, (unsigned)periodMs);
    if (ret != OS_WAIT_OK && ret != OS_WAIT_TIMEOUTED)
      if (zar_assertion_failed_args(false, kSource, __LINE__, __func__, "ret == OS_WAIT_OK || ret == OS_WAIT_TIMEOUTED", "%d",
                                    ret))
        zar_assertion_stop();
    // Checked right after the wait, so a stop request ends the thread without one more check.
    if (isThreadTerminating()) return;

    const int trigger = load(triggerMs);
    const int now = get_time_msec();
    const int last = load(lastKick);
    if (watchSuspended(trigger, now, last))
    {
      store(lastKick, now);
      continue;
    }
    const int elapsed = now - last;
    // With the defaults, 6000 ms without a kick logs a stack and 20000 ms is a freeze. As lastKick
    // is not touched by the log branch, the report repeats at each check until a kick comes.
    if (elapsed > reportMs)
    {
      if (zgs_last_suspend_at > zgs_last_resume_at || now - zgs_last_resume_at < 5000)
      {
        debug("WatchDogThread: system just resumed from sleep");
        store(lastKick, now);
      }
      else if (elapsed < trigger)
      {
        debug("WatchDogThread: no kick in %d ms", elapsed);
        dump_thread_callstack(dumpThreadId);
      }
      else
      {
        dump_all_thread_callstacks();
        freeze(now, elapsed, trigger);
      }
    }
    else if (elapsed >= trigger)
      freeze(now, elapsed, trigger);
  }
}
} // namespace

// A second call while a watchdog exists is reported and ignored. A null cfg leaves the zeroed
// configuration, which means all defaults.
void watchdog_init(const WatchdogConfig *cfg)
{
  if (watchdog_thread)
  {
    if (zar_assertion_failed_args(false, kSource, __LINE__, __func__, "!watchdog_thread", nullptr)) zar_assertion_stop();
    return;
  }
  WatchdogConfig c;
  memset(&c, 0, sizeof(c));
  if (cfg) c = *cfg;
  void *mem = defaultmem->alloc(sizeof(WatchDogThread));
  WatchDogThread *t = new (mem) WatchDogThread(c);
  // The release store pairs with the acquire loads elsewhere: a thread that sees the pointer also
  // sees the constructed object.
  __atomic_store_n(&watchdog_thread, t, __ATOMIC_RELEASE);
  t->start();
  int cores = cpujobs::get_core_count();
  if (cores > 2) t->setAffinity((1u << (cores - 1)) - 1);
}

void watchdog_shutdown()
{
  WatchDogThread *t = __atomic_load_n(&watchdog_thread, __ATOMIC_ACQUIRE);
  if (!t) return;
  // The thread has to end before its object is destroyed, since execute keeps using the fields and
  // the event.
  t->stop();
  __atomic_store_n(&watchdog_thread, (WatchDogThread *)nullptr, __ATOMIC_RELEASE);
  t->~WatchDogThread();
  memfree_anywhere(t);
}

void watchdog_kick()
{
  if (WatchDogThread *t = __atomic_load_n(&watchdog_thread, __ATOMIC_ACQUIRE)) store(t->lastKick, get_time_msec());
}

// Returns the previous threshold, or -1 without a watchdog or for another option. A negative value
// restores 20000, and zero suspends the checks.
int64_t watchdog_set_option(int option, int64_t value, int64_t quiet)
{
  WatchDogThread *t = __atomic_load_n(&watchdog_thread, __ATOMIC_ACQUIRE);
  if (!t || option != WATCHDOG_OPTION_TRIG_THRESHOLD) return -1;
  int64_t prev = load(t->triggerMs);
  if (!quiet) debug("set watchdog threshold %lld ms", (long long)value);
  store(t->triggerMs, value < 0 ? 20000 : (int)value);
  // Time already passed is not held against the new threshold.
  store(t->lastKick, get_time_msec());
  return prev;
}
