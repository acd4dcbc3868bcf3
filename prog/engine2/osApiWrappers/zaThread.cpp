// ZaThread and the list of running threads.
//
// Invariants:
// - The list (head, tail, every `next`) and the 1 -> 2 state change are
//   touched only under `threads_list_lock`.
// - A thread touches its object only while the object is alive: the owner's
//   side joins every thread it created (joinPending) before the object goes,
//   except when the object is destroyed on its own thread, which the entry
//   learns through `destroyed_on_this_thread` and then leaves the object alone.
#include <osApiWrappers/zaThread.h>
#include <osApiWrappers/spinlock.h>
#include <osApiWrappers/fpExceptions.h>
#include <osApiWrappers/process.h>
#include <kernel/refTime.h>
#include <kernel/assertion.h>
#include <kernel/log.h>

#include <sched.h>
#include <string.h>
#include <sys/prctl.h>

ZaThread *ZaThread::threads_list_head = nullptr;
static ZaThread *threads_list_tail = nullptr;
// Created before main so that static objects may start threads.
__attribute__((init_priority(102))) static ZaSpinlock threads_list_lock;

static thread_local const ZaThread *destroyed_on_this_thread = nullptr;

static const pthread_t NO_THREAD = (pthread_t)-1;

static inline void store_release(volatile int &v, int x)
{
  __atomic_store_n(&v, x, __ATOMIC_RELEASE);
}
static inline int load_acquire(const volatile int &v)
{
  return __atomic_load_n(&v, __ATOMIC_ACQUIRE);
}

bool push_thread_to_list(ZaThread *t)
{
  OSSpinlockScopedLock lock(threads_list_lock);
  t->next = nullptr;
  if (!threads_list_tail)
  {
    ZAR_ASSERT(!ZaThread::threads_list_head);
    ZaThread::threads_list_head = threads_list_tail = t;
  }
  else
  {
    threads_list_tail->next = t;
    threads_list_tail = t;
  }
  return true;
}

bool remove_thread_from_list(ZaThread *t)
{
  OSSpinlockScopedLock lock(threads_list_lock);
  ZaThread *prev = nullptr;
  for (ZaThread *cur = ZaThread::threads_list_head; cur; prev = cur, cur = cur->next)
  {
    if (cur != t) continue;
    (prev ? prev->next : ZaThread::threads_list_head) = cur->next;
    if (threads_list_tail == cur) threads_list_tail = prev;
    cur->next = nullptr;
    return true;
  }
  return false;
}

bool ZaThread::isListedLocked(const ZaThread *t)
{
  for (const ZaThread *cur = threads_list_head; cur; cur = cur->next)
    if (cur == t) return true;
  return false;
}

ZaThread::ZaThread(const char *name_, size_t stack_size, int prio)
    : threadState(0), stackSize(stack_size * 2), priority(prio), next(nullptr), id(NO_THREAD), terminating(0), joinPending(false),
      entryDone(0), startDone(0)
{
  strncpy(name, name_ ? name_ : "ZaThread", NAME_LEN);
  name[NAME_LEN] = 0;
}

ZaThread::~ZaThread()
{
  const bool listed = getThreadState() != 0;
  if (listed) store_release(terminating, 1);
  if (joinPending)
  {
    if (pthread_equal(pthread_self(), id))
    {
      // Destroyed by its own thread: nobody is left to join it.
      destroyed_on_this_thread = this;
      int err = pthread_detach(id);
      if (err != 0) debug("thread_detach(%s) failed with %d", name, err);
      joinPending = false;
    }
    else if (listed)
    {
      if (!waitState1Left(DESTROY_WAIT_MS))
        logerr("thread <%s> still runs %d ms after its object began to be destroyed; waiting for it", name, (int)DESTROY_WAIT_MS);
      joinThread();
    }
    else
      finishPendingJoin(DESTROY_WAIT_MS);
  }
  if (listed)
  {
    ZAR_VERIFY(remove_thread_from_list(this));
    store_release(threadState, 0);
  }
}

bool ZaThread::start()
{
  if (getThreadState() > 0) return false;
  if (joinPending) finishPendingJoin(DESTROY_WAIT_MS); // the previous run was asked to stop without a join

  push_thread_to_list(this);
  store_release(threadState, 1);
  store_release(terminating, 0);
  store_release(entryDone, 0);
  store_release(startDone, 0);

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  size_t ss = stackSize > (size_t)MIN_STACK_SIZE ? stackSize : (size_t)MIN_STACK_SIZE;
  int err = pthread_attr_setstacksize(&attr, ss);
  pthread_t tid = NO_THREAD;
  if (err == 0) err = pthread_create(&tid, &attr, &threadEntry, this);
  pthread_attr_destroy(&attr);
  if (err != 0)
  {
    store_release(threadState, 0);
    remove_thread_from_list(this);
    id = NO_THREAD;
    return false;
  }
  id = tid;
  joinPending = true;
  // The thread may destroy its own object: it waits for this store, after
  // which start() leaves the object alone.
  store_release(startDone, 1);
  return true;
}

void *ZaThread::threadEntry(void *arg)
{
  ZaThread *t = (ZaThread *)arg;
  while (!load_acquire(t->startDone)) sched_yield();
  t->applyThreadPriority();
  t->applyThreadName();
  enable_float_exceptions(is_float_exceptions_enabled());
  t->execute();
  threadFinished(t);
  return nullptr;
}

void ZaThread::threadFinished(ZaThread *t)
{
  debug_set_thread_name(nullptr);
  if (destroyed_on_this_thread == t)
  {
    destroyed_on_this_thread = nullptr;
    return;
  }
  {
    OSSpinlockScopedLock lock(threads_list_lock);
    if (isListedLocked(t))
    {
      int expected = 1;
      __atomic_compare_exchange_n(&t->threadState, &expected, (int)ZOMBIE, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
    }
  }
  store_release(t->entryDone, 1); // the last touch of the object
}

void ZaThread::afterThreadExecution()
{
  debug_set_thread_name(nullptr);
  OSSpinlockScopedLock lock(threads_list_lock);
  if (isListedLocked(this))
  {
    int expected = 1;
    __atomic_compare_exchange_n(&threadState, &expected, (int)ZOMBIE, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
  }
}

void ZaThread::applyThreadPriority()
{
  if (!priority) return;
  int policy;
  sched_param sp;
  if (pthread_getschedparam(pthread_self(), &policy, &sp) != 0)
  {
    logerr("failed to set thread sched params <%s>", name);
    return;
  }
  sp.sched_priority += priority;
  if (pthread_setschedparam(pthread_self(), policy, &sp) != 0)
    logerr("failed to set thread sched params (%d:%d) <%s>", policy, sp.sched_priority, name);
}

void ZaThread::applyThreadName()
{
  debug_set_thread_name(name);
  prctl(PR_SET_NAME, name, 0, 0, 0);
}

bool ZaThread::waitState1Left(int timeout_ms)
{
  int t0 = get_time_msec();
  while (load_acquire(threadState) == 1 && get_time_msec() - t0 < timeout_ms) sleep_msec(0);
  return load_acquire(threadState) != 1;
}

void ZaThread::joinThread()
{
  int err = pthread_join(id, nullptr);
  if (err != 0)
  {
    debug("thread_join(%s) failed with %d", name, err);
    if (err == EDEADLK) return; // joining itself: the join stays with the owner
  }
  joinPending = false;
  id = NO_THREAD;
}

// A thread that was unlisted without a join: wait a bounded time for it to
// leave the object, then join it in any case.
void ZaThread::finishPendingJoin(int wait_ms)
{
  int t0 = get_time_msec();
  while (!load_acquire(entryDone) && get_time_msec() - t0 < wait_ms) sleep_msec(1);
  if (!load_acquire(entryDone)) logerr("thread <%s> still runs %d ms after it was asked to stop; waiting for it", name, wait_ms);
  joinThread();
}

void ZaThread::terminate(bool wait, int timeout_ms, os_event_t *event)
{
  if (getThreadState() == 0)
  {
    if (wait && timeout_ms != 0 && joinPending) finishPendingJoin(timeout_ms < 0 ? (int)DESTROY_WAIT_MS : timeout_ms);
    return;
  }
  store_release(terminating, 1);
  if (event) os_event_set(event);

  bool unlimited = false;
  if (wait && timeout_ms > 0)
  {
    if (!waitState1Left(timeout_ms)) logerr("thread <%s> did not stop within %d ms; waiting for it", name, timeout_ms);
    joinThread();
  }
  else if (wait && timeout_ms < 0)
  {
    joinThread();
    unlimited = !joinPending;
  }
  // Otherwise the join stays pending for the next start, terminate or the destructor.

  ZAR_VERIFY(remove_thread_from_list(this));
  if (unlimited) ZAR_ASSERT(threadState == ZOMBIE);
  store_release(threadState, 0);
}

void ZaThread::terminate_all(bool wait, int timeout_ms)
{
  if (wait)
  {
    {
      OSSpinlockScopedLock lock(threads_list_lock);
      for (ZaThread *t = threads_list_head; t; t = t->next) store_release(t->terminating, 1);
    }
    int t0 = get_time_msec();
    for (;;)
    {
      bool running = false;
      {
        OSSpinlockScopedLock lock(threads_list_lock);
        for (ZaThread *t = threads_list_head; t && !running; t = t->next) running = load_acquire(t->threadState) == 1;
      }
      if (!running || get_time_msec() - t0 >= timeout_ms) break;
      sleep_msec(10);
    }
  }
  // The objects may be destroyed by their owners at any moment after this, so
  // the joins are left to them rather than done here.
  OSSpinlockScopedLock lock(threads_list_lock);
  while (ZaThread *t = threads_list_head)
  {
    store_release(t->terminating, 1);
    threads_list_head = t->next;
    t->next = nullptr;
    store_release(t->threadState, 0);
  }
  threads_list_tail = nullptr;
}
