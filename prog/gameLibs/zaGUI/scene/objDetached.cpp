// Content built off the GUI thread: markup loaded into an object, and its
// styles and layout applied, by jobs on the scene's "zagui_async" job
// manager, or the same work at once on the caller's thread; and the
// counted blocking of a scene's input.
//
// A job runs while it holds the detached-job lock, which the frame passes
// and the changes of rules and constants take as well, so a job never meets
// the main thread inside the scene. The pool is rebuilt on the main thread
// alone: a job that needs a rebuild hands it over and waits, and the main
// thread serves such requests while it waits for the lock, so neither waits
// on the other for ever. Deleting what a job works on first waits for it,
// with the lock let go.
#include <zaGUI/objScene.h>
#include <zaGUI/mousePointer.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>
#include <zaGUI/renderElem.h>

#include <ioSys/dataBlock.h>
#include <kernel/refTime.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/cpuJobs.h>
#include <osApiWrappers/process.h>
#include <util/delayedActions.h>

#include <new>
#include <stdio.h>

namespace zagui
{
WinCritSec ObjScene::detachedJobCritSec("zagui_detached");

static const int ASYNC_STACK_SIZE = 128 << 10;
// How deep this thread holds the detached-job lock: a wait lets go of
// exactly that much (unlocking a lock not held is an error).
static thread_local int job_lock_depth = 0;

static bool on_job_thread_of(const ObjScene *s)
{
  return s->asyncJobMgr >= 0 && cpujobs::is_in_job() && cpujobs::get_current_job_manager() == s->asyncJobMgr;
}

ObjScene::DetachedJobLock::DetachedJobLock()
{
  WinCritSec &cs = detachedJobCritSec;
  job_lock_depth++;
  if (cpujobs::is_in_job())
  {
    cs.lock();
    return;
  }
  // A running job may be waiting for a pool rebuild that only this thread runs.
  while (!cs.tryLock())
  {
    perform_delayed_actions();
    sleep_msec(1);
  }
}

ObjScene::DetachedJobLock::~DetachedJobLock()
{
  job_lock_depth--;
  detachedJobCritSec.unlock();
}

// A detached job: the scene, the target and the id (0 when run at once).
struct DetachedJob : cpujobs::IJob
{
  ObjScene *scene;
  Object *target;
  int id;
  bool queued = false;

  DetachedJob(ObjScene *s, Object *o, int i) : scene(s), target(o), id(i) {}
  virtual void work() = 0;

  void finish()
  {
    // The larger id stays: a run at once never turns a finished job back.
    int prev = scene->lastDoneAsyncJob.load(std::memory_order_relaxed);
    while (id > prev && !scene->lastDoneAsyncJob.compare_exchange_weak(prev, id, std::memory_order_release))
      ;
  }
  void doJob() override
  {
    {
      ObjScene::DetachedJobLock lock;
      work();
      finish();
    }
    {
      WinAutoLock l(ObjScene::critSec);
      for (int i = scene->detachedTargets.size() - 1; i >= 0; i--)
        if (scene->detachedTargets[i] == target)
        {
          scene->detachedTargets.erase(i);
          break;
        }
    }
    scene->detachedRunning.fetch_sub(1, std::memory_order_release);
  }
  // Queues the job; a refused job is freed at once.
  static int start(DetachedJob *job)
  {
    ObjScene *s = job->scene;
    if (s->asyncJobMgr < 0)
    {
      if (!cpujobs::is_inited()) cpujobs::init();
      s->asyncJobMgr = cpujobs::create_virtual_job_manager(ASYNC_STACK_SIZE, 0xFFFFFFFFu, "zagui_async", 0);
    }
    {
      WinAutoLock l(ObjScene::critSec);
      s->detachedTargets.push_back(job->target);
    }
    s->detachedRunning.fetch_add(1, std::memory_order_relaxed);
    s->detachedAlive.fetch_add(1, std::memory_order_relaxed);
    job->queued = true;
    int id = job->id;
    if (s->asyncJobMgr >= 0 && cpujobs::add_job(s->asyncJobMgr, job, false, true)) return id;
    {
      WinAutoLock l(ObjScene::critSec);
      for (int i = s->detachedTargets.size() - 1; i >= 0; i--)
        if (s->detachedTargets[i] == job->target)
        {
          s->detachedTargets.erase(i);
          break;
        }
    }
    s->detachedRunning.fetch_sub(1, std::memory_order_relaxed);
    job->releaseJob();
    return -1;
  }
  void releaseJob() override
  {
    ObjScene *s = scene;
    bool counted = queued;
    this->~DetachedJob();
    memfree_anywhere(this);
    if (counted) s->detachedAlive.fetch_sub(1, std::memory_order_release);
  }
};

namespace
{
struct LoadJob final : DetachedJob
{
  DataBlock blk;
  LoadJob(ObjScene *s, Object *o, int i, const DataBlock &b) : DetachedJob(s, o, i) { blk.setFrom(&b); }
  void work() override { target->setContentEx2(blk, nullptr, true, true, false); }
};

struct LayoutJob final : DetachedJob
{
  IPoint2 rootPos, rootSize;
  LayoutJob(ObjScene *s, Object *o, int i) : DetachedJob(s, o, i), rootPos(s->getRootPos()), rootSize(s->getRootSize()) {}
  void work() override
  {
    // Forced: the caller marks the target detached, which the passes would skip.
    int64_t t0 = ref_time_ticks();
    target->applyCss(true, true);
    perf_counters[PERF_CSS_USEC] += get_time_usec(t0);
    perf_counters[PERF_LAYOUT_PASSES]++;
    t0 = ref_time_ticks();
    if (!target->props.getProp(PROPID_POS))
    {
      char buf[32];
      snprintf(buf, sizeof(buf), "%d,%d", rootPos.x, rootPos.y);
      target->props.setProp(PROPID_POS, buf);
      target->finalProps.setProp(PROPID_POS, buf);
    }
    if (!target->props.getProp(PROPID_HEIGHT))
    {
      target->props.setPropInt(PROPID_HEIGHT, rootSize.y);
      target->finalProps.setPropInt(PROPID_HEIGHT, rootSize.y);
    }
    if (!target->props.getProp(PROPID_WIDTH))
    {
      target->props.setPropInt(PROPID_WIDTH, rootSize.x);
      target->finalProps.setPropInt(PROPID_WIDTH, rootSize.x);
    }
    // Unplaced, so that the position pass places it anew.
    if (target->re) target->re->pos = IPoint2{-777, -777};
    target->recalcSize(true);
    target->recalcPos(rootPos, -1, -1, true);
    perf_counters[PERF_LAYOUT_USEC] += get_time_usec(t0);
  }
};

} // namespace

void ObjScene::markObjectDetached(Object *obj, bool detached)
{
  if (!obj || obj->scene != this) return;
  obj->invalidateLayout();
  if (detached)
    obj->stProps.bits |= ObjStProps::BIT_FROZEN;
  else
    obj->stProps.bits &= ~ObjStProps::BIT_FROZEN;
}

int ObjScene::loadSceneDetached(Object *obj, const DataBlock &blk, bool async)
{
  if (!obj || obj->scene != this) return -1;
  if (!async)
  {
    DetachedJobLock lock;
    LoadJob job(this, obj, 0, blk);
    job.work();
    job.finish();
    return -1;
  }
  int id = nextAsyncJob++;
  return DetachedJob::start(new (defaultmem->alloc(sizeof(LoadJob))) LoadJob(this, obj, id, blk));
}

int ObjScene::applyPendingChangesForDetached(Object *obj, bool async)
{
  if (!obj || obj->scene != this) return -1;
  if (!async)
  {
    DetachedJobLock lock;
    LayoutJob job(this, obj, 0);
    job.work();
    job.finish();
    return -1;
  }
  int id = nextAsyncJob++;
  return DetachedJob::start(new (defaultmem->alloc(sizeof(LayoutJob))) LayoutJob(this, obj, id));
}

void ObjScene::blockSceneInput(const char *cursor)
{
  inputBlockCount++;
  if (mousePointer && cursor) mousePointer->setCursor(cursor, false);
}

void ObjScene::unblockSceneInput()
{
  if (inputBlockCount <= 0)
  {
    errorMessage(MSG_WARNING, "unblockSceneInput() without blockSceneInput()");
    return;
  }
  if (--inputBlockCount == 0 && mousePointer) mousePointer->setCursor(nullptr, false);
}

bool ObjScene::hasDetachedJobOn(Object *obj)
{
  WinAutoLock lock(critSec);
  for (Object *t : detachedTargets)
  {
    if (!obj) return true;
    for (Object *p = t; p; p = p->parent)
      if (p == obj) return true;
    for (Object *p = obj->parent; p; p = p->parent)
      if (p == t) return true;
  }
  return false;
}

void ObjScene::waitDetachedJobs(Object *obj)
{
  if (!detachedRunning.load(std::memory_order_acquire) || on_job_thread_of(this)) return;
  if (!hasDetachedJobOn(obj)) return;
  // The job needs the lock to go on (and critSec, which no caller holds here).
  const int depth = job_lock_depth;
  for (int i = 0; i < depth; i++) detachedJobCritSec.unlock();
  while (hasDetachedJobOn(obj))
  {
    perform_delayed_actions();
    sleep_msec(1);
  }
  for (int i = 0; i < depth; i++) detachedJobCritSec.lock();
}

void ObjScene::finishDetachedJobs()
{
  if (asyncJobMgr < 0) return;
  waitDetachedJobs(nullptr);
  while (detachedRunning.load(std::memory_order_acquire))
  {
    perform_delayed_actions();
    sleep_msec(1);
  }
  cpujobs::destroy_virtual_job_manager(asyncJobMgr, true);
  // A finished job reaches the done list right after it ran.
  while (detachedAlive.load(std::memory_order_acquire))
  {
    cpujobs::release_done_jobs();
    sleep_msec(1);
  }
  asyncJobMgr = -1;
}
} // namespace zagui
