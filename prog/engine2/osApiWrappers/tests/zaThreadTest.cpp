// ZaThread: its life cycle, names, stacks and priorities, stopping with and
// without time-outs, and destruction while the thread still runs.
#include <osApiWrappers/zaThread.h>
#include <osApiWrappers/process.h>
#include <testSupport/drivenClock.h>
#include <testSupport/logRecorder.h>
#include <testSupport/pollUntil.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string.h>

using testsupport::DrivenClock;
using testsupport::LogRecorder;
using testsupport::poll_until;

namespace
{
// Runs until asked to stop, then for `lingerMs` or while `hold` is set;
// records what the thread saw of itself.
struct Worker : ZaThread
{
  std::atomic<bool> started{false}, finished{false}, hold{false};
  std::atomic<int> lingerMs{0};
  int runs = 0;
  size_t stackSeen = 0;
  char kernelName[32] = {};
  int touched = 0;

  explicit Worker(const char *name = nullptr, size_t stack = 0, int prio = 0) : ZaThread(name, stack, prio) {}
  void execute() override
  {
    runs++;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0)
    {
      pthread_attr_getstacksize(&attr, &stackSeen);
      pthread_attr_destroy(&attr);
    }
    pthread_getname_np(pthread_self(), kernelName, sizeof(kernelName));
    started = true;
    while (!isThreadTerminating()) sleep_msec(1);
    if (int ms = lingerMs) sleep_msec(ms);
    for (int i = 0; i < 10000 && hold; i++) sleep_msec(1);
    touched++; // a write into the object after the stop request
    finished = true;
  }
  void waitStarted()
  {
    ASSERT_TRUE(poll_until([&] { return started.load(); }));
  }
  bool listed() const
  {
    for (const ZaThread *t = threads_list_head; t; t = static_cast<const Worker *>(t)->next)
      if (t == this) return true;
    return false;
  }
  const ZaThread *nextInList() const { return next; }
};

struct Quick : ZaThread
{
  std::atomic<int> runs{0};
  Quick() : ZaThread("quick") {}
  void execute() override { runs++; }
  void waitZombie()
  {
    EXPECT_TRUE(poll_until([&] { return getThreadState() == ZOMBIE; }));
  }
};
// For threads that outlive the start of their object's destruction: the
// derived part is gone by the time the base destructor waits, so after the
// stop request the thread touches only the ZaThread part and a probe that
// outlives the object. The thread goes on only once the destruction has
// begun.
struct Probe
{
  std::atomic<bool> started{false}, finished{false}, destroying{false};
  std::atomic<int> nameLenAfterStop{-1};
  void waitStarted()
  {
    ASSERT_TRUE(poll_until([&] { return started.load(); }));
  }
};

struct Lingerer : ZaThread
{
  Probe *p;
  Lingerer(const char *name, Probe *p) : ZaThread(name), p(p) {}
  ~Lingerer() override { p->destroying = true; }
  void execute() override
  {
    Probe *probe = p;
    ZaThread *self = this;
    probe->started = true;
    while (!self->isThreadTerminating()) sleep_msec(1);
    for (int i = 0; i < 10000 && !probe->destroying; i++) sleep_msec(1);
    // Reads the object after the stop request: freed memory here would be an ASan report.
    probe->nameLenAfterStop = (int)strlen(self->getName());
    probe->finished = true;
  }
};
} // namespace

TEST(ZaThread, ConstructionDefaults)
{
  Worker plain;
  EXPECT_STREQ(plain.getName(), "ZaThread");
  EXPECT_EQ(plain.getThreadState(), 0);
  EXPECT_FALSE(plain.isThreadTerminating());

  Worker longName("a-very-long-thread-name-indeed");
  EXPECT_STREQ(longName.getName(), "a-very-long-thr");
  EXPECT_EQ(strlen(longName.getName()), 15u);
}

TEST(ZaThread, StartRunsAndTerminateJoins)
{
  Worker w("worker-thread-name-too-long");
  ASSERT_TRUE(w.start());
  w.waitStarted();
  EXPECT_EQ(w.getThreadState(), 1);
  EXPECT_TRUE(w.listed());
  EXPECT_FALSE(w.start()) << "a running thread cannot be started twice";
  EXPECT_STREQ(w.kernelName, "worker-thread-n");

  w.terminate(true, -1);
  EXPECT_TRUE(w.finished);
  EXPECT_EQ(w.getThreadState(), 0);
  EXPECT_FALSE(w.listed());
  EXPECT_EQ(w.runs, 1);

  // The object can be started again.
  w.started = false;
  ASSERT_TRUE(w.start());
  w.waitStarted();
  w.terminate(true, 1000);
  EXPECT_EQ(w.runs, 2);
  EXPECT_EQ(w.getThreadState(), 0);
}

TEST(ZaThread, StackSizesAreDoubledWithAFloor)
{
  struct Case
  {
    size_t requested, expected;
  };
  for (Case c : {Case{0, 0x40000}, Case{64 << 10, 256 << 10}, Case{1 << 20, 2 << 20}})
  {
    Worker w("stack", c.requested);
    EXPECT_EQ(w.getStackSize(), c.requested * 2);
    ASSERT_TRUE(w.start());
    w.waitStarted();
    w.terminate(true, -1);
    EXPECT_EQ(w.stackSeen, c.expected) << c.requested;
  }
}

TEST(ZaThread, FailedCreationLeavesTheObjectUnlisted)
{
  Worker w("huge", size_t(1) << 46); // doubled: more than the address space
  EXPECT_FALSE(w.start());
  EXPECT_EQ(w.getThreadState(), 0);
  EXPECT_FALSE(w.listed());
  EXPECT_EQ(w.runs, 0);
}

TEST(ZaThread, RefusedPriorityIsLoggedAndTheThreadRuns)
{
  // Normal scheduling has a single priority level, so any change is refused.
  LogRecorder log({LOGLEVEL_ERR});
  Worker w("prio", 0, 5);
  ASSERT_TRUE(w.start());
  w.waitStarted();
  w.terminate(true, -1);
  EXPECT_TRUE(w.finished);
  EXPECT_TRUE(log.hasText("failed to set thread sched params (0:5) <prio>"));
}

TEST(ZaThread, ListKeepsOrderAcrossUnlinks)
{
  Worker a("a"), b("b"), c("c");
  for (Worker *w : {&a, &b, &c})
  {
    ASSERT_TRUE(w->start());
    w->waitStarted();
  }
  EXPECT_EQ(a.nextInList(), &b);
  EXPECT_EQ(b.nextInList(), &c);
  b.terminate(true, -1); // from the middle
  EXPECT_EQ(a.nextInList(), &c);
  c.terminate(true, -1); // the tail
  Worker d("d");
  ASSERT_TRUE(d.start()); // appended after the new tail
  d.waitStarted();
  EXPECT_EQ(a.nextInList(), &d);
  a.terminate(true, -1);
  d.terminate(true, -1);
  EXPECT_FALSE(remove_thread_from_list(&a));
}

TEST(ZaThread, StopTimeOutIsOutlivedThenJoined)
{
  LogRecorder log({LOGLEVEL_ERR});
  DrivenClock clock;
  Worker w("slow");
  w.hold = true;
  ASSERT_TRUE(w.start());
  w.waitStarted();
  std::future<void> stopped = std::async(std::launch::async, [&] { w.terminate(true, 20000); });
  const int took = clock.runUntil([&] { return log.hasText("thread <slow> did not stop within 20000 ms; waiting for it"); }, 500);
  EXPECT_GE(took, 20000);
  ASSERT_LT(took, 600000);
  // The thread ran past the time-out: it is waited for, not cut loose.
  EXPECT_NE(stopped.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
  w.hold = false;
  stopped.get();
  EXPECT_TRUE(w.finished);
  EXPECT_EQ(w.getThreadState(), 0);
  EXPECT_FALSE(w.listed());
}

TEST(ZaThread, TerminateWithoutWaitReturnsAtOnceAndTheJoinFollows)
{
  Probe probe;
  auto w = std::make_unique<Lingerer>("nowait", &probe);
  ASSERT_TRUE(w->start());
  probe.waitStarted();
  auto t0 = std::chrono::steady_clock::now();
  w->terminate(true, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
  EXPECT_EQ(w->getThreadState(), 0);
  EXPECT_EQ(remove_thread_from_list(w.get()), false);
  EXPECT_FALSE(probe.finished);
  // Destroying the object while its thread still reads it: the destructor
  // joins, so the read lands in live memory.
  w.reset();
  EXPECT_TRUE(probe.finished);
  EXPECT_EQ(probe.nameLenAfterStop, 6);
}

TEST(ZaThread, DestroyingARunningThreadJoinsIt)
{
  Probe probe;
  auto w = std::make_unique<Lingerer>("running", &probe);
  ASSERT_TRUE(w->start());
  probe.waitStarted();
  ZaThread *raw = w.get();
  w.reset(); // asks it to stop, waits, joins, unlinks
  EXPECT_TRUE(probe.finished);
  EXPECT_EQ(probe.nameLenAfterStop, 7);
  EXPECT_FALSE(remove_thread_from_list(raw));
}

TEST(ZaThread, DestroyingAFinishedThread)
{
  auto q = std::make_unique<Quick>();
  ASSERT_TRUE(q->start());
  q->waitZombie();
  EXPECT_EQ(q->getThreadState(), ZaThread::ZOMBIE);
  EXPECT_EQ(q->runs, 1);
  ZaThread *raw = q.get();
  q.reset();
  EXPECT_FALSE(remove_thread_from_list(raw)) << "the destructor unlinks";
}

TEST(ZaThread, RestartAfterANonWaitingStopJoinsTheOldRun)
{
  Worker w("again");
  w.lingerMs = 50;
  ASSERT_TRUE(w.start());
  w.waitStarted();
  w.terminate(false);
  EXPECT_FALSE(w.finished);
  w.lingerMs = 0;
  w.started = false;
  ASSERT_TRUE(w.start()); // waits for the first run before the second begins
  EXPECT_TRUE(w.finished) << "the first run ended before start() returned";
  w.waitStarted();
  EXPECT_EQ(w.runs, 2);
  w.terminate(true, -1);
}

TEST(ZaThread, TerminateSignalsTheWakeUpEvent)
{
  struct Sleeper : ZaThread
  {
    os_event_t ev;
    std::atomic<int> result{-100};
    Sleeper() : ZaThread("sleeper") { os_event_create(&ev, "sleeper"); }
    ~Sleeper() override { os_event_destroy(&ev); }
    void execute() override { result = os_event_wait(&ev, 10000); }
  } s;
  ASSERT_TRUE(s.start());
  sleep_msec(10);
  auto t0 = std::chrono::steady_clock::now();
  s.terminate(true, 5000, &s.ev);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  EXPECT_EQ(s.result, OS_WAIT_OK);
}

TEST(ZaThread, TerminateAllStopsAndUnlistsEveryThread)
{
  Probe slow; // outlives the wait below
  DrivenClock clock;
  Worker a("all-a");
  auto b = std::make_unique<Lingerer>("all-b", &slow);
  ASSERT_TRUE(a.start());
  a.waitStarted();
  ASSERT_TRUE(b->start());
  slow.waitStarted();
  std::future<void> all = std::async(std::launch::async, [] { ZaThread::terminate_all(true); });
  ASSERT_TRUE(poll_until([&] { return a.finished.load(); }));
  // Waits its 3000 ms for the slow one.
  const int took = clock.runUntil([&] { return all.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 100);
  EXPECT_GE(took, 3000);
  all.get();
  EXPECT_TRUE(a.finished);
  EXPECT_FALSE(slow.finished);
  EXPECT_EQ(a.getThreadState(), 0);
  EXPECT_EQ(b->getThreadState(), 0);
  EXPECT_FALSE(a.listed());
  EXPECT_EQ(ZaThread::threads_list_head, nullptr);
  // The slow thread is still joined by its object's destructor.
  b.reset();
  EXPECT_TRUE(slow.finished);
}

TEST(ZaThread, ObjectDestroyedByItsOwnThread)
{
  static std::atomic<bool> done;
  done = false;
  struct SelfDeleting : ZaThread
  {
    SelfDeleting() : ZaThread("selfdel") {}
    void execute() override
    {
      delete this;
      done = true;
    }
  };
  auto *s = new SelfDeleting;
  ASSERT_TRUE(s->start());
  EXPECT_TRUE(poll_until([] { return done.load(); }));
  sleep_msec(20); // let the thread leave its entry; ASan reports any touch of the freed object
}
