// KoThread: a named POSIX thread whose body is the derived class's action(),
// with a stop request, a completion signal, optional self-deletion and a
// last-resort kill. KoThreadPool: the set of pool threads that carry the
// asynchronous HTTP requests, so that they can be found, stopped and killed.
//
// Life cycle: created (not started) -> running (active) -> stop requested
// (the body polls stoped() and returns) -> done (doneEvent set; may be
// started again; stopEvent keeps its state). kill() returns a running
// thread to the not-started state without setting doneEvent.
//
// Stopping is cooperative: stop() and shutdown() set stopEvent and a body is
// expected to return soon after. Only when a body has not ended in time is it
// cancelled, and then only while it runs action(): cancellation is deferred
// (it takes effect at the next cancellation point), never reaches
// postAction() or the thread's own bookkeeping, and the thread is always
// joined before its object is released. Code in a body that must not be cut
// short (a held lock, a libcurl call) runs under KoThreadNoCancel.
//
// Ownership: an auto-delete thread deletes itself when its routine ends or
// when it is killed. A thread object held by shared pointers is started with
// startShared(): its run holds one reference until it has passed its last
// use of the object (after a kill, the killer lets it go), so the object ends
// with its last holder, on whichever thread that is. shutdown() takes that duty away: an auto-delete thread
// that ends within the shutdown time-out stays alive and belongs to the
// caller; one that has to be killed is deleted by shutdown(). Calls on an
// auto-delete thread from outside are only valid while it cannot have ended
// yet (KoThreadPool keeps that true for its members).
#pragma once

#include "koCriticalSection.h"
#include "koEvent.h"

#include <pthread.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>

// Holds off cancellation of the calling thread for its scope.
class KoThreadNoCancel
{
public:
  KoThreadNoCancel() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previous); }
  ~KoThreadNoCancel() { pthread_setcancelstate(previous, nullptr); }
  KoThreadNoCancel(const KoThreadNoCancel &) = delete;
  KoThreadNoCancel &operator=(const KoThreadNoCancel &) = delete;

private:
  int previous = PTHREAD_CANCEL_ENABLE;
};

class KoThread
{
public:
  KoThread(const std::string &name, bool autoDelete);
  virtual ~KoThread();
  KoThread(const KoThread &) = delete;
  KoThread &operator=(const KoThread &) = delete;

  // False (and a log line) while the thread is still active.
  bool start();
  // start() for an object owned by shared pointers; `self` must hold this
  // object, which must not be auto-delete.
  bool startShared(std::shared_ptr<KoThread> self);
  // Sets stopEvent; does not wait.
  void stop();
  bool stoped() const { return stopEvent.check(); }
  bool started() const { return hasHandle; }
  bool active() const { return hasHandle && !doneEvent.check(); }
  bool done() const { return doneEvent.check(); }
  // Waits for doneEvent at most ms milliseconds (negative: without limit);
  // false at once for a thread that was never started.
  bool wait(int ms) const;
  // Cancels the thread and waits for it to end, runs postAction() unless the
  // body's own run already did, and deletes an auto-delete thread.
  void kill();
  // Stops the thread, waits up to ms for it, and kills it when it has not
  // ended by then. A shared object's run has let go of it when this returns,
  // so its caller must hold a reference of its own.
  void shutdown(int ms);

  const std::string &getName() const { return name; }

  // The POSIX thread routine; a null argument only ends the thread.
  static void *threadProc(void *arg);
  // Runs the body and postAction() of the given object on the calling thread.
  static void threadProcImpl(KoThread *thread);
  // Joins the threads of auto-delete objects that released themselves
  // (wait: every one of them; otherwise only those that have ended).
  static void joinEnding(bool wait);

protected:
  virtual void action() = 0;
  virtual void postAction() {}

  // For destructors of derived classes whose members the body uses: kills a
  // thread that is still running before those members are destroyed.
  void endBeforeDestruction();

  KoEvent stopEvent;
  KoEvent doneEvent;
  std::atomic<bool> autoDelete;
  const std::string name;

private:
  friend class KoThreadPool;
  enum class Outcome
  {
    NOT_RUNNING, // no thread, or it had already ended: nothing was done
    ENDED,       // ended within the time-out; the caller owns the object
    KILLED,      // killed; the object stays with its owner
    DELETED      // killed and deleted
  };

  bool startWith(std::shared_ptr<KoThread> hold);
  // After a kill that joined the thread: drops the killed run's reference to
  // a shared object; the caller must not touch the object afterwards.
  void releaseKilledRun();
  // Joins an ended shared run, once it has let go of the object.
  void reapSharedRun();
  // Takes the auto-delete duty away from the thread routine and returns it;
  // false once the routine has made its own decision.
  bool claimAutoDelete();
  Outcome shutdownClaimed(int ms, bool deleteAfterKill);
  void killClaimed(bool deleteAfter);
  // Cancels and joins the thread of a kill; false when it did not end in
  // time, so the object must not be released.
  bool cancelAndJoin(pthread_t thread);

  // Guards handle, finishing and the routine's final read of autoDelete
  // against shutdown(), kill() and the pool clearing that flag.
  mutable std::mutex state;
  pthread_t handle{};
  std::atomic<bool> hasHandle{false};
  bool finishing = false; // the routine has passed postAction() and decided
  // The run's reference to a shared object (startShared), taken over by the
  // routine at its end or by a kill.
  std::shared_ptr<KoThread> keepAlive;
  bool sharedRun = false; // the current run was started by startShared
};

class KoThreadPool
{
public:
  // A thread of the pool; it leaves the pool when its run ends or it is
  // killed. Its creator adds it with addThread() before starting it.
  class PoolThread : public KoThread
  {
  public:
    PoolThread(const std::string &name, bool autoDelete, KoThreadPool *pool) : KoThread(name, autoDelete), pool(pool) {}

  protected:
    void postAction() override;
    KoThreadPool *const pool;
  };

  KoThreadPool() = default;
  ~KoThreadPool();
  KoThreadPool(const KoThreadPool &) = delete;
  KoThreadPool &operator=(const KoThreadPool &) = delete;

  bool addThread(PoolThread *thread);
  bool delThread(PoolThread *thread);
  // Whether the pointer is a member; pointers are only compared.
  bool activeThread(const PoolThread *thread) const;
  unsigned getThreadsCount() const;
  void startAll();
  // Kills every member and empties the set.
  void terminateAll();
  // Shuts every started member down, one second each.
  void stopAll();
  // stopAll(), then waits in 100 ms steps until the pool is empty, killing
  // what is left once more than two seconds have passed, and returns once
  // the threads of members that released themselves have ended too.
  void clear();

private:
  std::set<PoolThread *> threads;
  KoCriticalSection lock;
};
