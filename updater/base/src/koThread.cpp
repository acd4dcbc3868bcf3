// Threads with cooperative stop and last-resort kill, and the request pool.
#include "koThread.h"
#include "koClock.h"
#include "koDebug.h"

#include <stdlib.h>
#include <time.h>

#include <vector>

namespace
{
// How long a kill waits for a cancelled thread to reach a cancellation point.
// One that does not is left running and its object is never released.
constexpr int KILL_JOIN_MS = 5000;

// Threads that delete their own objects hand their handles over here at
// their end instead of detaching: pool clearing joins them, so that nothing
// (libcurl's global clean-up, the end of the process) runs under a thread
// that is still ending. Starts reap the ones that have ended meanwhile.
struct Ending
{
  std::mutex lock;
  std::vector<pthread_t> threads;
};

void joinEndingAtExit();

Ending &ending()
{
  // Never destroyed: threads may still end during exit.
  static Ending *e = []
  {
    atexit(&joinEndingAtExit);
    return new Ending;
  }();
  return *e;
}

// At the end of the process the threads still listed have ended or are
// ending: they are joined, so that none is left behind unjoined. The wait is
// bounded, since one that deletes its own object may still be running the
// object's destructor.
void joinEndingAtExit()
{
  std::vector<pthread_t> taken;
  {
    Ending &e = ending();
    std::lock_guard<std::mutex> g(e.lock);
    for (auto it = e.threads.begin(); it != e.threads.end();)
    {
      if (pthread_equal(*it, pthread_self()))
      {
        ++it;
        continue;
      }
      taken.push_back(*it);
      it = e.threads.erase(it);
    }
  }
  timespec deadline;
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += 2;
  for (pthread_t t : taken) pthread_timedjoin_np(t, nullptr, &deadline);
}

// Opens cancellation for its scope. Being an object, it also gives a kill's
// unwinding a frame to clean up in, where the address sanitizer clears the
// stack of the frames the kill cut short.
struct CancelWindow
{
  CancelWindow() { pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr); }
  ~CancelWindow() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr); }
  CancelWindow(const CancelWindow &) = delete;
  CancelWindow &operator=(const CancelWindow &) = delete;
};

void joinEnded(pthread_t thread)
{
  // The object's own thread may release it (a body that deletes its
  // owner-managed object, the last holder of a shared one); it cannot wait
  // for itself, so its handle goes where self-deleting threads leave theirs.
  if (pthread_equal(thread, pthread_self()))
  {
    Ending &e = ending();
    std::lock_guard<std::mutex> g(e.lock);
    e.threads.push_back(thread);
  }
  else
    pthread_join(thread, nullptr);
}
} // namespace

KoThread::KoThread(const std::string &name, bool autoDelete) : autoDelete(autoDelete), name(name) {}

KoThread::~KoThread()
{
  endBeforeDestruction();
}

void KoThread::endBeforeDestruction()
{
  pthread_t thread;
  bool ended;
  {
    std::lock_guard<std::mutex> g(state);
    if (!hasHandle) return;
    thread = handle;
    ended = finishing;
    hasHandle = false;
  }
  if (ended)
  {
    joinEnded(thread);
    return;
  }
  KoDebug::push("Warning: Active thread \"%s\" has been killed", name.c_str());
  autoDelete = false;
  KoDebug::push("Kill thread \"%s\"", name.c_str());
  cancelAndJoin(thread);
}

void KoThread::joinEnding(bool wait)
{
  KoThreadNoCancel noCancel;
  std::vector<pthread_t> taken;
  {
    Ending &e = ending();
    std::lock_guard<std::mutex> g(e.lock);
    for (auto it = e.threads.begin(); it != e.threads.end();)
    {
      if (pthread_equal(*it, pthread_self()) || (!wait && pthread_tryjoin_np(*it, nullptr) != 0))
      {
        ++it;
        continue;
      }
      if (wait) taken.push_back(*it);
      it = e.threads.erase(it);
    }
  }
  for (pthread_t t : taken) pthread_join(t, nullptr);
}

bool KoThread::start()
{
  return startWith(nullptr);
}

bool KoThread::startShared(std::shared_ptr<KoThread> self)
{
  if (!self || self.get() != this || autoDelete) return false;
  return startWith(std::move(self));
}

bool KoThread::startWith(std::shared_ptr<KoThread> hold)
{
  joinEnding(false);
  // Released after the lock: it may be the last reference.
  std::shared_ptr<KoThread> unused = std::move(hold);
  std::lock_guard<std::mutex> g(state);
  if (hasHandle && !finishing)
  {
    KoDebug::out("Couldn't start \"%s\" thread because thread is still active", name.c_str());
    return false;
  }
  if (hasHandle)
  {
    // The previous run has passed its last use of the object; reap it.
    hasHandle = false;
    joinEnded(handle);
  }
  doneEvent.reset();
  finishing = false;
  KoDebug::out("Creating thread \"%s\"...", name.c_str());
  sharedRun = unused != nullptr;
  keepAlive = std::move(unused);
  pthread_t thread;
  if (pthread_create(&thread, nullptr, &KoThread::threadProc, this) != 0)
  {
    KoDebug::out("Couldn't create thread \"%s\"", name.c_str());
    unused = std::move(keepAlive);
    return false;
  }
  // The new thread takes `state` before its end, so it cannot release the
  // object before the handle is stored.
  handle = thread;
  hasHandle = true;
  return true;
}

void *KoThread::threadProc(void *arg)
{
  if (!arg) pthread_exit(nullptr);
  KoThread *self = static_cast<KoThread *>(arg);
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
  pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, nullptr);
  KoDebug::push("Thread \"%s\" started (auto delete is %d)", self->name.c_str(), self->autoDelete ? 1 : 0);

  // A kill may cut the body short, and only the body.
  {
    CancelWindow open;
    self->action();
  }

  self->postAction();
  KoDebug::push("Thread \"%s\" done", self->name.c_str());
  bool deleteSelf;
  // Let go only after the last touch below; it may end the object.
  std::shared_ptr<KoThread> hold;
  {
    std::lock_guard<std::mutex> g(self->state);
    deleteSelf = self->autoDelete;
    self->finishing = true;
    hold = std::move(self->keepAlive);
    if (deleteSelf)
    {
      // The object goes with this thread; the join is left to the pool.
      self->hasHandle = false;
      Ending &e = ending();
      std::lock_guard<std::mutex> h(e.lock);
      e.threads.push_back(pthread_self());
    }
  }
  // For an owned object this is the last touch: its owner may release it as
  // soon as the event is seen.
  self->doneEvent.set();
  if (!deleteSelf)
  {
    hold.reset();
    return nullptr;
  }
  KoDebug::push("Thread \"%s\" has been automatically deleted", self->name.c_str());
  delete self;
  return nullptr;
}

void KoThread::threadProcImpl(KoThread *thread)
{
  thread->action();
  thread->postAction();
}

void KoThread::stop()
{
  KoDebug::push("Stop thread \"%s\"", name.c_str());
  stopEvent.set();
}

bool KoThread::wait(int ms) const
{
  if (!hasHandle) return false;
  return doneEvent.wait(ms);
}

bool KoThread::claimAutoDelete()
{
  std::lock_guard<std::mutex> g(state);
  if (finishing) return false;
  return autoDelete.exchange(false);
}

bool KoThread::cancelAndJoin(pthread_t thread)
{
  if (pthread_equal(thread, pthread_self()))
  {
    // A body killing itself ends at its next cancellation point.
    pthread_detach(thread);
    pthread_cancel(thread);
    return false;
  }
  pthread_cancel(thread);
  timespec deadline;
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += KILL_JOIN_MS / 1000;
  if (pthread_timedjoin_np(thread, nullptr, &deadline) == 0) return true;
  KoDebug::push("Warning: killed thread \"%s\" did not end", name.c_str());
  pthread_detach(thread);
  return false;
}

void KoThread::releaseKilledRun()
{
  std::shared_ptr<KoThread> hold;
  {
    std::lock_guard<std::mutex> g(state);
    hold = std::move(keepAlive);
  }
  // The last touch of the object: this may end it.
}

void KoThread::kill()
{
  killClaimed(claimAutoDelete());
}

void KoThread::killClaimed(bool deleteAfter)
{
  KoThreadNoCancel noCancel;
  KoDebug::push("Kill thread \"%s\"", name.c_str());
  pthread_t thread;
  bool had;
  {
    std::lock_guard<std::mutex> g(state);
    had = hasHandle;
    thread = handle;
    hasHandle = false;
  }
  bool ended = true;
  if (had) ended = cancelAndJoin(thread);
  if (!ended) return;
  bool ranPostAction;
  {
    std::lock_guard<std::mutex> g(state);
    ranPostAction = finishing;
  }
  if (!ranPostAction) postAction();
  if (deleteAfter)
  {
    KoDebug::push("Thread \"%s\" has been automatically deleted after kill", name.c_str());
    delete this;
    return;
  }
  releaseKilledRun();
}

void KoThread::shutdown(int ms)
{
  bool remembered = false;
  bool finished;
  {
    std::lock_guard<std::mutex> g(state);
    if (!hasHandle) return;
    finished = finishing;
    if (!finished) remembered = autoDelete.exchange(false);
  }
  // A killed auto-delete object is gone by now.
  if (!finished && shutdownClaimed(ms, remembered) == Outcome::DELETED) return;
  reapSharedRun();
}

void KoThread::reapSharedRun()
{
  pthread_t thread;
  {
    std::lock_guard<std::mutex> g(state);
    if (!hasHandle || !finishing || !sharedRun) return;
    thread = handle;
    hasHandle = false;
  }
  // The run lets go of the object just before it ends.
  joinEnded(thread);
}

KoThread::Outcome KoThread::shutdownClaimed(int ms, bool deleteAfterKill)
{
  KoThreadNoCancel noCancel;
  KoDebug::push("Stop thread \"%s\"", name.c_str());
  stopEvent.set();
  if (!hasHandle) return Outcome::NOT_RUNNING;
  doneEvent.wait(ms);

  pthread_t thread;
  {
    std::lock_guard<std::mutex> g(state);
    if (!hasHandle) return Outcome::NOT_RUNNING;
    if (finishing) return Outcome::ENDED;
    thread = handle;
    hasHandle = false;
  }
  KoDebug::push("Kill thread \"%s\"", name.c_str());
  if (!cancelAndJoin(thread)) return Outcome::KILLED;
  bool ranPostAction;
  {
    std::lock_guard<std::mutex> g(state);
    ranPostAction = finishing;
  }
  if (!ranPostAction) postAction();
  if (!deleteAfterKill)
  {
    releaseKilledRun();
    return Outcome::KILLED;
  }
  KoDebug::push("Thread \"%s\" has been automatically deleted in shutdown", name.c_str());
  delete this;
  return Outcome::DELETED;
}

void KoThreadPool::PoolThread::postAction()
{
  if (pool) pool->delThread(this);
}

KoThreadPool::~KoThreadPool()
{
  clear();
}

bool KoThreadPool::addThread(PoolThread *thread)
{
  if (!thread) return false;
  KoThreadNoCancel noCancel;
  std::lock_guard<const KoCriticalSection> g(lock);
  if (!threads.insert(thread).second)
  {
    KoDebug::out("Attempt to add already known pool thread \"%s\"", thread->getName().c_str());
    return false;
  }
  return true;
}

bool KoThreadPool::delThread(PoolThread *thread)
{
  if (!thread) return false;
  KoThreadNoCancel noCancel;
  std::lock_guard<const KoCriticalSection> g(lock);
  if (threads.erase(thread) == 0)
  {
    KoDebug::out("Attempt to delete unknown pool thread \"%s\"", thread->getName().c_str());
    return false;
  }
  return true;
}

bool KoThreadPool::activeThread(const PoolThread *thread) const
{
  KoThreadNoCancel noCancel;
  std::lock_guard<const KoCriticalSection> g(lock);
  return threads.count(const_cast<PoolThread *>(thread)) != 0;
}

unsigned KoThreadPool::getThreadsCount() const
{
  KoThreadNoCancel noCancel;
  std::lock_guard<const KoCriticalSection> g(lock);
  return unsigned(threads.size());
}

void KoThreadPool::startAll()
{
  KoThreadNoCancel noCancel;
  std::lock_guard<const KoCriticalSection> g(lock);
  for (PoolThread *t : threads) t->start();
}

// The walks below never hold the lock while a thread is stopped, killed or
// deleted: a member leaves the set from its own postAction() at any moment.
// Each entry is looked up again, and its auto-delete duty taken over, under
// the lock; a member is still before its postAction() then, so it cannot
// delete itself behind the walk's back.
void KoThreadPool::terminateAll()
{
  KoThreadNoCancel noCancel;
  std::vector<PoolThread *> snapshot;
  {
    std::lock_guard<const KoCriticalSection> g(lock);
    snapshot.assign(threads.begin(), threads.end());
  }
  for (PoolThread *t : snapshot)
  {
    bool deleteAfter;
    {
      std::lock_guard<const KoCriticalSection> g(lock);
      if (!threads.count(t)) continue;
      deleteAfter = t->claimAutoDelete();
    }
    t->killClaimed(deleteAfter);
  }
  std::lock_guard<const KoCriticalSection> g(lock);
  threads.clear();
}

void KoThreadPool::stopAll()
{
  KoThreadNoCancel noCancel;
  std::vector<PoolThread *> snapshot;
  {
    std::lock_guard<const KoCriticalSection> g(lock);
    snapshot.assign(threads.begin(), threads.end());
  }
  for (PoolThread *t : snapshot)
  {
    bool autoDeleted;
    {
      std::lock_guard<const KoCriticalSection> g(lock);
      // A thread that was never started is left for terminateAll().
      if (!threads.count(t) || !t->started()) continue;
      autoDeleted = t->claimAutoDelete();
    }
    // An auto-delete member that ended in time was handed to us by
    // shutdown: release it as it would have released itself.
    if (t->shutdownClaimed(1000, autoDeleted) == KoThread::Outcome::ENDED && autoDeleted) delete t;
  }
}

void KoThreadPool::clear()
{
  stopAll();
  KoClock &clock = KoClock::get();
  const int64_t start = clock.nowMs();
  if (getThreadsCount() != 0)
  {
    do {
      clock.sleep(100);
      if (clock.nowMs() - start > 2000) terminateAll();
    } while (getThreadsCount() != 0);
  }
  // Members that released themselves have left the set but may still be
  // ending; the pool is clear once they have.
  KoThread::joinEnding(true);
}
