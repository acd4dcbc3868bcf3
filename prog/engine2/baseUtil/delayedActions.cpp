// The main-thread work queue: a main queue and a buffered queue of actions and
// callbacks under one lock; nothing runs under the lock, so an action may queue more.
#include <util/delayedAction.h>

#include <debug/zarvoAssert.h>
#include <debug/zarvoLog.h>
#include <generic/zar_tab.h>
#include <memory/zarMemBase.h>
#include <osApiWrappers/zarAtomic.h>
#include <osApiWrappers/zarCritSec.h>
#include <osApiWrappers/zarProcess.h>
#include <osApiWrappers/zarTime.h>

#include <new>

namespace
{
struct DelayedRecord
{
  DelayedAction *action;
  void (*cb)(void *);
  void *arg;
};

enum
{
  QUEUE_STEP = 32
};

struct DelayedActionsContext
{
  Tab<DelayedRecord> queue{tmpmem}, buffered{tmpmem};
  WinCritSec cs;
  int quotaUsec = 4000000;

  ~DelayedActionsContext()
  {
    for (DelayedRecord &r : queue) delete r.action;
    for (DelayedRecord &r : buffered) delete r.action;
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
  WinAutoLock lock(c.cs);
  (buffered ? c.buffered : c.queue).push_back(DelayedRecord{a, cb, arg}, QUEUE_STEP);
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
  WinAutoLock lock(c.cs);
  for (int i = 0; i < c.queue.size(); i++)
    if (c.queue[i].action == a)
    {
      c.queue.erase(i);
      return;
    }
}

void set_delayed_action_max_quota(int usec)
{
  ctx().quotaUsec = usec;
}

void perform_delayed_actions()
{
  DelayedActionsContext &c = ctx();
  int64_t t0 = ref_time_ticks();
  int performed = 1;
  int pos = 0;
  for (;;)
  {
    DelayedRecord rec;
    {
      WinAutoLock lock(c.cs);
      int i = pos;
      // A record that may not run yet keeps its place and is not asked again this pass.
      while (i < c.queue.size() && c.queue[i].action && !c.queue[i].action->precondition()) i++;
      if (i >= c.queue.size()) break;
      rec = c.queue[i];
      c.queue.erase(i);
      pos = i;
    }
    if (rec.action)
    {
      rec.action->perform();
      delete rec.action;
    }
    else
      rec.cb(rec.arg);

    int usec = get_time_usec(t0);
    if (usec > c.quotaUsec)
    {
      int left, leftBuffered;
      {
        WinAutoLock lock(c.cs);
        left = c.queue.size();
        leftBuffered = c.buffered.size();
      }
      logwarn("stop perform_delayed_actions() after %d actions performed for %d usec; quota is %d usec; actions left in list: "
              "%d normal and %d buffered",
              performed, usec, c.quotaUsec, left, leftBuffered);
      if (!is_debugger_present()) break;
    }
    performed++;
  }
  WinAutoLock lock(c.cs);
  if (c.buffered.size())
  {
    c.queue.append(c.buffered.size(), c.buffered.data(), QUEUE_STEP);
    c.buffered.clear();
  }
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
