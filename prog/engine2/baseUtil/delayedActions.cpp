// The main-thread work queue: a main queue and a buffered queue of actions and
// callbacks under one lock; nothing runs under the lock, so an action may queue more.
#include <util/delayedActions.h>

#include <kernel/assertion.h>
#include <kernel/log.h>
#include <generic/zar_tab.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/interlocked.h>
#include <osApiWrappers/critSec.h>
#include <osApiWrappers/process.h>
#include <kernel/refTime.h>

#include <atomic>
#include <new>
#include <utility>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace
{
// Performs a queued action and deletes it.
void run_action(void *a)
{
  DelayedAction *action = (DelayedAction *)a;
  action->perform();
  delete action;
}

// A callback and its argument; an action is queued as run_action with the
// action as the argument, so that a record is two words. A null callback
// marks a record already taken.
struct DelayedRecord
{
  void (*cb)(void *);
  void *arg;

  DelayedAction *action() const { return cb == &run_action ? (DelayedAction *)arg : nullptr; }
};

// The callback word of a record in the performing pass's part of the queue is
// read by that pass without the lock (below), so every access to it there is atomic.
using CbRef = std::atomic_ref<void (*)(void *)>;
void (*load_cb(DelayedRecord &r))(void *)
{
  return CbRef(r.cb).load(std::memory_order_relaxed);
}
void clear_cb(DelayedRecord &r)
{
  CbRef(r.cb).store(nullptr, std::memory_order_relaxed);
}

enum
{
  QUEUE_STEP = 32
};

thread_local char this_thread_mark; // identifies the calling thread

// The queue lock: recursive (a precondition asked under it may queue more),
// a futex word with an owner and a depth, which costs the adders less than the
// engine's recursive mutex. It never spins: with waiters spinning, the lock's
// line moves between cores on every add, where a sleeping waiter lets the
// holder add many times in a row.
class QueueLock
{
public:
  void lock()
  {
    const void *self = &this_thread_mark;
    if (owner.load(std::memory_order_relaxed) == self)
    {
      depth++;
      return;
    }
    if (auto hook = zarvo_profiler_reg_lock_time)
    {
      int64_t t0 = ref_time_ticks();
      acquire();
      hook(nullptr, 0, (unsigned)get_time_usec(t0));
    }
    else
      acquire();
    owner.store(self, std::memory_order_relaxed);
    depth = 1;
  }
  void unlock()
  {
    if (--depth) return;
    owner.store(nullptr, std::memory_order_relaxed);
    if (state.exchange(FREE, std::memory_order_release) == CONTENDED) futex(FUTEX_WAKE_PRIVATE, 1);
  }

private:
  enum
  {
    FREE,
    HELD,
    CONTENDED, // held, and a thread may sleep on it
  };
  void acquire()
  {
    int s = FREE;
    if (state.compare_exchange_strong(s, HELD, std::memory_order_acquire)) [[likely]]
      return;
    while (state.exchange(CONTENDED, std::memory_order_acquire) != FREE) futex(FUTEX_WAIT_PRIVATE, CONTENDED);
  }
  void futex(int op, int val) { syscall(SYS_futex, (int *)&state, op, val, nullptr, nullptr, 0); }

  std::atomic<int> state{FREE};
  std::atomic<const void *> owner{nullptr};
  int depth = 0; // the owner's
};
static_assert(sizeof(std::atomic<int>) == sizeof(int));

struct QueueAutoLock
{
  QueueLock &l;
  explicit QueueAutoLock(QueueLock &l) : l(l) { l.lock(); }
  ~QueueAutoLock() { l.unlock(); }
};

// The main queue is `work` followed by `queue`. Adders append to `queue`; the
// performing pass takes `queue` over into `work` under the lock (swapping the
// two when `work` is used up, so both buffers stay allocated and warm) and then
// walks `work` without the lock: only that pass changes the shape of `work`,
// and nobody but the pass and remove_delayed_action writes a record there, the
// latter only to mark an action record taken, under the lock. So a callback
// record is taken without the lock, and an action record under it, where its
// precondition is asked. Taken records are marked and `work` is compacted when
// the pass ends, so a long queue costs linear time.
struct DelayedActionsContext
{
  Tab<DelayedRecord> work{tmpmem}, queue{tmpmem}, buffered{tmpmem};
  int workTaken = 0;               // records of `work` the pass took; the pass's own count
  int workRemoved = 0;             // records of `work` marked by remove_delayed_action; under the lock
  const void *performer = nullptr; // the thread inside a pass; under the lock
  int performDepth = 0;            // passes nested in that thread (an action may wait for another)
  QueueLock cs;
  int quotaUsec = 4000000;

  int liveCount() const { return work.size() - workTaken - workRemoved + queue.size(); }
  void compactWork()
  {
    if (workTaken + workRemoved == work.size())
      work.clear();
    else if (workTaken + workRemoved)
    {
      int w = 0;
      for (int r = 0; r < work.size(); r++)
        if (work[r].cb) work[w++] = work[r];
      work.resize(w);
    }
    workTaken = workRemoved = 0;
  }

  ~DelayedActionsContext()
  {
    for (DelayedRecord &r : work) delete r.action();
    for (DelayedRecord &r : queue) delete r.action();
    for (DelayedRecord &r : buffered) delete r.action();
  }
};

DelayedActionsContext &ctx()
{
  static DelayedActionsContext c;
  return c;
}

void add_record(bool buffered, DelayedAction *a, void (*cb)(void *), void *arg)
{
  ZAR_ASSERT_RETURN(a || cb);
  DelayedActionsContext &c = ctx();
  QueueAutoLock lock(c.cs);
  Tab<DelayedRecord> &q = buffered ? c.buffered : c.queue;
  // Steps of at least 32 records, growing with the queue so a burst stays linear.
  q.push_back(a ? DelayedRecord{&run_action, a} : DelayedRecord{cb, arg}, q.size() > QUEUE_STEP ? q.size() : QUEUE_STEP);
}

// Performs the wrapped action, then signals the waiter.
class SyncDoWaitAction final : public DelayedAction
{
public:
  SyncDoWaitAction(DelayedAction *a, volatile int *done) : action(a), done(done) {}
  void perform() override
  {
    if (action)
    {
      action->perform();
      delete action;
    }
    interlocked_release_store(*done, 1);
  }

private:
  DelayedAction *action;
  volatile int *done;
};

// The coarse clock is far cheaper to read than the precise one and lags it by
// at most its resolution, so while coarse time plus that resolution stays
// within the quota the precise clock need not be read after an action.
int64_t coarse_usec()
{
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}
int64_t coarse_resolution_usec()
{
  static const int64_t res = []
  {
    timespec ts;
    if (clock_getres(CLOCK_MONOTONIC_COARSE, &ts) != 0) return int64_t(1) << 40;
    return int64_t(ts.tv_sec) * 1000000 + (ts.tv_nsec + 999) / 1000 + 1;
  }();
  return res;
}
bool surely_within_quota(int64_t coarse0, int quota_usec)
{
  return coarse_usec() - coarse0 + coarse_resolution_usec() <= quota_usec;
}

SyncDoWaitAction *make_sync(DelayedAction *a, volatile int *done)
{
  return new (defaultmem->alloc(sizeof(SyncDoWaitAction))) SyncDoWaitAction(a, done);
}
} // namespace

void DelayedAction::operator delete(void *p)
{
  memfree_anywhere(p);
}

void add_delayed_action(DelayedAction *a)
{
  if (a) add_record(false, a, nullptr, nullptr);
}
void add_delayed_action_buffered(DelayedAction *a)
{
  if (a) add_record(true, a, nullptr, nullptr);
}
void add_delayed_callback(void (*cb)(void *), void *arg)
{
  if (cb) add_record(false, nullptr, cb, arg);
}
void add_delayed_callback_buffered(void (*cb)(void *), void *arg)
{
  if (cb) add_record(true, nullptr, cb, arg);
}

void remove_delayed_action(DelayedAction *a)
{
  DelayedActionsContext &c = ctx();
  QueueAutoLock lock(c.cs);
  if (!a) return;
  for (DelayedRecord &r : c.work)
    if (load_cb(r) == &run_action && r.arg == a)
    {
      // Marked like a taken record: positions stay put during a pass.
      clear_cb(r);
      c.workRemoved++;
      return;
    }
  for (int i = 0; i < c.queue.size(); i++)
    if (c.queue[i].action() == a)
    {
      c.queue.erase(i);
      return;
    }
}

void set_delayed_action_max_quota(int usec)
{
  ctx().quotaUsec = usec;
}

namespace
{
// Takes the adders' records over into `work`; false when there are none.
bool take_queue_over(DelayedActionsContext &c, int &pos)
{
  QueueAutoLock lock(c.cs);
  if (!c.queue.size()) return false;
  c.compactWork();
  if (!c.work.size())
  {
    std::swap(c.work, c.queue);
    pos = 0;
  }
  else
  {
    pos = c.work.size(); // everything before it was passed over this pass
    c.work.append(c.queue.size(), c.queue.data(), c.work.size() + c.queue.size());
    c.queue.clear();
  }
  return true;
}
} // namespace

void perform_delayed_actions()
{
  DelayedActionsContext &c = ctx();
  {
    QueueAutoLock lock(c.cs);
    // The walk over `work` without the lock needs one performing thread.
    if (c.performer && c.performer != &this_thread_mark) return;
    c.performer = &this_thread_mark;
    c.performDepth++;
  }
  int64_t t0 = ref_time_ticks();
  int64_t coarse0 = coarse_usec();
  int performed = 1;
  int pos = 0;
  for (;;)
  {
    if (pos >= c.work.size())
    {
      if (!take_queue_over(c, pos)) break;
      continue;
    }
    DelayedRecord &r = c.work[pos++];
    void (*cb)(void *) = load_cb(r);
    if (!cb) continue;
    void *arg = r.arg;
    if (cb != &run_action)
    {
      clear_cb(r);
      c.workTaken++;
    }
    else
    {
      // A record that may not run yet keeps its place and is not asked again this pass.
      QueueAutoLock lock(c.cs);
      if (load_cb(r) != &run_action || !((DelayedAction *)arg)->precondition()) continue;
      clear_cb(r);
      c.workTaken++;
    }
    cb(arg); // an action through run_action

    if (surely_within_quota(coarse0, c.quotaUsec))
    {
      performed++;
      continue;
    }
    int usec = get_time_usec(t0);
    if (usec > c.quotaUsec)
    {
      int left, leftBuffered;
      {
        QueueAutoLock lock(c.cs);
        left = c.liveCount();
        leftBuffered = c.buffered.size();
      }
      logwarn("stop perform_delayed_actions() after %d actions performed for %d usec; quota is %d usec; actions left in list: "
              "%d normal and %d buffered",
              performed, usec, c.quotaUsec, left, leftBuffered);
      if (!is_debugger_present()) break;
    }
    performed++;
  }
  QueueAutoLock lock(c.cs);
  c.compactWork();
  if (c.buffered.size())
  {
    c.queue.append(c.buffered.size(), c.buffered.data(), c.queue.size() + c.buffered.size());
    c.buffered.clear();
  }
  if (!--c.performDepth) c.performer = nullptr;
}

void execute_delayed_action_on_main_thread(DelayedAction *a, bool keep_order, int sleep_ms)
{
  volatile int done = 0;
  if (is_main_thread())
  {
    if (!keep_order)
    {
      if (a)
      {
        a->perform();
        delete a;
      }
      return;
    }
    add_delayed_action(make_sync(a, &done));
    while (!interlocked_acquire_load(done)) perform_delayed_actions();
    return;
  }

  int64_t t0 = ref_time_ticks();
  add_delayed_action(make_sync(a, &done));
  while (!interlocked_acquire_load(done)) sleep_msec(sleep_ms);
  if (zarvo_profiler_reg_lock_time) zarvo_profiler_reg_lock_time("sync_delayed", 5, (unsigned)get_time_usec(t0));
}
