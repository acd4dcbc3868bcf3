// The engine's thread base class. A started thread is listed in a process-wide
// list of running threads (under one spin lock) until it is terminated or its
// object is destroyed.
//
// Life cycle: state 0 -> start() -> 1 -> execute() returns -> 2 (ZOMBIE) ->
// terminate() or the destructor -> 0; the object may be started again.
// The object never outlives its thread: every road back to state 0 either
// joins the thread or leaves the join pending for the next start, terminate or
// the destructor, which always join (a bounded wait, then an error line and a
// join without limit). A thread is detached only when its own thread destroys
// the object.
#pragma once

#include <osApiWrappers/event.h>

#include <pthread.h>
#include <stddef.h>

class ZaThread
{
public:
  enum
  {
    NAME_LEN = 15,
    MIN_STACK_SIZE = 0x40000,
    ZOMBIE = 2,
    // How long the destructor waits for a thread that still runs before it
    // says so in the log and joins it anyway.
    DESTROY_WAIT_MS = 3000,
  };

  // The stack size is stored doubled; the thread gets at least 256 KiB.
  explicit ZaThread(const char *name = nullptr, size_t stack_size = 0, int priority = 0);
  virtual ~ZaThread();
  ZaThread(const ZaThread &) = delete;
  ZaThread &operator=(const ZaThread &) = delete;

  virtual void execute() = 0;

  // False when already started or when the thread could not be created.
  bool start();
  // Asks the thread to stop (and wakes it through `event` when given); with
  // `wait` and a negative time-out joins without limit, with a positive one
  // waits that long and then joins, logging an error when it had to wait
  // longer; without `wait` or with 0 returns at once and leaves the join
  // pending. Always ends in state 0 with the object unlisted.
  void terminate(bool wait, int timeout_ms = -1, os_event_t *event = nullptr);

  void applyThreadPriority();
  void applyThreadName();
  // For threads that finish their work outside execute(): the end-of-thread state change.
  void afterThreadExecution();
  void setAffinity(unsigned) {}
  void setThreadIdealProcessor(int) {}

  bool isThreadStarted() const { return __atomic_load_n(&threadState, __ATOMIC_ACQUIRE) > 0; }
  bool isThreadRunning() const { return __atomic_load_n(&threadState, __ATOMIC_ACQUIRE) == 1; }
  bool isThreadTerminating() const { return __atomic_load_n(&terminating, __ATOMIC_ACQUIRE) != 0; }
  const char *getName() const { return name; }
  size_t getStackSize() const { return stackSize; }
  int getThreadState() const { return __atomic_load_n(&threadState, __ATOMIC_ACQUIRE); }

  // Asks every listed thread to stop, waits up to timeout_ms for them (with
  // `wait`), then unlists the rest; their joins are left to their objects.
  static void terminate_all(bool wait, int timeout_ms = 3000);
  static ZaThread *threads_list_head;

protected:
  volatile int threadState;
  size_t stackSize;
  int priority;
  char name[NAME_LEN + 1];
  ZaThread *next;
  pthread_t id;
  volatile int terminating;
  bool joinPending;       // a thread was created and not yet joined; the owner's side only
  volatile int entryDone; // 1 once the thread no longer touches the object
  volatile int startDone; // 1 once start() no longer touches the object; the thread waits for it

private:
  static void *threadEntry(void *arg);
  static void threadFinished(ZaThread *t);
  static bool isListedLocked(const ZaThread *t);
  void joinThread();
  bool waitState1Left(int timeout_ms);
  void finishPendingJoin(int wait_ms);

  friend bool push_thread_to_list(ZaThread *t);
  friend bool remove_thread_from_list(ZaThread *t);
};

bool push_thread_to_list(ZaThread *t);
// False when the thread is not listed.
bool remove_thread_from_list(ZaThread *t);
