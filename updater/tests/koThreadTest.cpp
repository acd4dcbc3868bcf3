// Thread life cycles and the request pool, under the sanitizers.
#include "koLogCapture.h"
#include "koSystem.h"
#include "koThread.h"
#include "support/downloaderKit.h"
#include "support/manualClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Strings = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

struct Probe
{
  std::atomic<int> running{0};
  std::atomic<int> postActions{0};
  std::atomic<int> destroyed{0};
};

enum class Body
{
  RETURN,      // returns at once
  COOPERATE,   // returns once stop is requested
  IGNORE_STOP, // never looks at stop; ends only when killed (or after 10 s)
};

void bodyLoop(KoThread &t, Body body, Probe &probe)
{
  ++probe.running;
  if (body == Body::RETURN) return;
  for (int i = 0; i < 2000; ++i)
  {
    if (body == Body::COOPERATE && t.stoped()) return;
    KoSystem::sleep(5);
  }
}

class TestThread : public KoThread
{
public:
  TestThread(const std::string &name, bool autoDelete, Body body, Probe &probe)
      : KoThread(name, autoDelete), body(body), probe(probe)
  {
  }
  ~TestThread() override
  {
    endBeforeDestruction();
    ++probe.destroyed;
  }

protected:
  void action() override { bodyLoop(*this, body, probe); }
  void postAction() override { ++probe.postActions; }

private:
  const Body body;
  Probe &probe;
};

class TestPoolThread : public KoThreadPool::PoolThread
{
public:
  TestPoolThread(const std::string &name, bool autoDelete, Body body, Probe &probe, KoThreadPool *pool)
      : PoolThread(name, autoDelete, pool), body(body), probe(probe)
  {
  }
  ~TestPoolThread() override
  {
    endBeforeDestruction();
    ++probe.destroyed;
  }

protected:
  void action() override { bodyLoop(*this, body, probe); }
  void postAction() override
  {
    ++probe.postActions;
    PoolThread::postAction();
  }

private:
  const Body body;
  Probe &probe;
};

using kotest::eventually;

void startRunning(KoThread *t, Probe &probe)
{
  const int before = probe.running;
  ASSERT_TRUE(t->start());
  ASSERT_TRUE(eventually([&] { return probe.running > before; }));
}

// Lines in this order, others may stand between them.
bool inOrder(const Strings &lines, const Strings &wanted)
{
  size_t at = 0;
  for (const std::string &l : lines)
    if (at < wanted.size() && l == wanted[at]) ++at;
  return at == wanted.size();
}
} // namespace

TEST(KoThreadTest, LifeCycles)
{
  struct Case
  {
    const char *what;
    bool autoDelete;
    Body body;
    // Drives the thread; sets t to null once the object is gone.
    std::function<void(TestThread *&t, Probe &p)> drive;
    int postActions;
    bool gone; // the object has been deleted by the drive
    bool started, done;
    Strings log, notLog;
  };
  const Case cases[] = {
      {"a body that returns at once",
       false,
       Body::RETURN,
       [](TestThread *&t, Probe &)
       {
         EXPECT_TRUE(t->start());
         EXPECT_TRUE(t->wait(5000));
       },
       1,
       false,
       true,
       true,
       {"Creating thread \"t\"...", "Thread \"t\" started (auto delete is 0)", "Thread \"t\" done"},
       {}},
      {"start twice while running",
       false,
       Body::COOPERATE,
       [](TestThread *&t, Probe &p)
       {
         startRunning(t, p);
         EXPECT_TRUE(t->active());
         EXPECT_FALSE(t->start());
         t->stop();
         EXPECT_TRUE(t->wait(5000));
       },
       1,
       false,
       true,
       true,
       {"Couldn't start \"t\" thread because thread is still active", "Stop thread \"t\"", "Thread \"t\" done"},
       {}},
      {"wait before start",
       false,
       Body::RETURN,
       [](TestThread *&t, Probe &)
       {
         const auto start = Clock::now();
         EXPECT_FALSE(t->wait(10000));
         EXPECT_FALSE(t->wait(-1));
         EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
       },
       0,
       false,
       false,
       false,
       {},
       {"Creating thread \"t\"..."}},
      {"a done thread starts again and keeps its stop request",
       false,
       Body::COOPERATE,
       [](TestThread *&t, Probe &)
       {
         EXPECT_TRUE(t->start());
         t->stop();
         EXPECT_TRUE(t->wait(5000));
         EXPECT_TRUE(t->start());
         EXPECT_TRUE(t->wait(5000));
       },
       2,
       false,
       true,
       true,
       {},
       {"Couldn't start \"t\" thread because thread is still active"}},
      {"an auto-delete thread deletes itself at its end",
       true,
       Body::RETURN,
       [](TestThread *&t, Probe &p)
       {
         EXPECT_TRUE(t->start());
         t = nullptr;
         EXPECT_TRUE(eventually([&] { return p.destroyed == 1; }));
       },
       1,
       true,
       false,
       false,
       {"Thread \"t\" started (auto delete is 1)", "Thread \"t\" done", "Thread \"t\" has been automatically deleted"},
       {}},
      {"shutdown of an auto-delete thread that ends in time hands it to the caller",
       true,
       Body::COOPERATE,
       [](TestThread *&t, Probe &p)
       {
         startRunning(t, p);
         t->shutdown(5000);
         EXPECT_EQ(p.destroyed, 0);
       },
       1,
       false,
       true,
       true,
       {"Stop thread \"t\"", "Thread \"t\" done"},
       {"Thread \"t\" has been automatically deleted", "Kill thread \"t\""}},
      {"shutdown of an auto-delete thread that ignores stop kills and deletes it",
       true,
       Body::IGNORE_STOP,
       [](TestThread *&t, Probe &p)
       {
         startRunning(t, p);
         t->shutdown(100);
         t = nullptr;
         EXPECT_EQ(p.destroyed, 1);
       },
       1,
       true,
       false,
       false,
       {"Stop thread \"t\"", "Kill thread \"t\"", "Thread \"t\" has been automatically deleted in shutdown"},
       {"Thread \"t\" done"}},
      {"shutdown of an owned thread that ignores stop kills it and leaves it to its owner",
       false,
       Body::IGNORE_STOP,
       [](TestThread *&t, Probe &p)
       {
         startRunning(t, p);
         t->shutdown(100);
         EXPECT_FALSE(t->active());
       },
       1,
       false,
       false,
       false,
       {"Stop thread \"t\"", "Kill thread \"t\""},
       {"Thread \"t\" done"}},
      {"shutdown of a thread never started does nothing",
       true,
       Body::RETURN,
       [](TestThread *&t, Probe &) { t->shutdown(100); },
       0,
       false,
       false,
       false,
       {},
       {"Stop thread \"t\""}},
      {"kill of a running owned thread",
       false,
       Body::IGNORE_STOP,
       [](TestThread *&t, Probe &p)
       {
         startRunning(t, p);
         t->kill();
         EXPECT_FALSE(t->wait(0));
       },
       1,
       false,
       false,
       false,
       {"Kill thread \"t\""},
       {"Thread \"t\" done"}},
      {"kill of a running auto-delete thread deletes it",
       true,
       Body::IGNORE_STOP,
       [](TestThread *&t, Probe &p)
       {
         startRunning(t, p);
         t->kill();
         t = nullptr;
         EXPECT_EQ(p.destroyed, 1);
       },
       1,
       true,
       false,
       false,
       {"Kill thread \"t\"", "Thread \"t\" has been automatically deleted after kill"},
       {}},
      {"kill of a done thread does not run postAction again",
       false,
       Body::RETURN,
       [](TestThread *&t, Probe &)
       {
         EXPECT_TRUE(t->start());
         EXPECT_TRUE(t->wait(5000));
         t->kill();
       },
       1,
       false,
       false,
       true,
       {"Thread \"t\" done", "Kill thread \"t\""},
       {}},
      {"destroying an active thread kills it first",
       false,
       Body::IGNORE_STOP,
       [](TestThread *&t, Probe &p)
       {
         startRunning(t, p);
         delete t;
         t = nullptr;
       },
       0,
       true,
       false,
       false,
       {"Warning: Active thread \"t\" has been killed", "Kill thread \"t\""},
       {}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    Probe probe;
    KoLogCapture log;
    TestThread *t = new TestThread("t", c.autoDelete, c.body, probe);
    c.drive(t, probe);
    EXPECT_EQ(probe.postActions, c.postActions);
    EXPECT_EQ(probe.destroyed, c.gone ? 1 : 0);
    EXPECT_EQ(t == nullptr, c.gone);
    if (t)
    {
      EXPECT_EQ(t->started(), c.started);
      EXPECT_EQ(t->done(), c.done);
      EXPECT_FALSE(t->active());
      delete t;
    }
    const Strings lines = log.lines();
    EXPECT_TRUE(inOrder(lines, c.log)) << ::testing::PrintToString(lines);
    for (const std::string &l : c.notLog) EXPECT_FALSE(log.has(l)) << l;
  }
}

// A shared thread object ends with its last holder: the run keeps it alive
// after its owner let go, and a kill hands the run's reference back.
TEST(KoThreadTest, SharedObjectsEndWithTheirLastHolder)
{
  {
    Probe probe;
    auto t = std::make_shared<TestThread>("shared", false, Body::COOPERATE, probe);
    ASSERT_TRUE(t->startShared(t));
    ASSERT_TRUE(eventually([&] { return probe.running == 1; }));
    // Started twice: refused, and the run keeps its own reference.
    EXPECT_FALSE(t->startShared(t));
    std::weak_ptr<TestThread> watch = t;
    t->stop();
    t.reset();
    // The owner is gone; the run ends the object on its own thread.
    ASSERT_TRUE(eventually([&] { return probe.destroyed == 1; }));
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(probe.postActions, 1);
    KoThread::joinEnding(true);
  }
  {
    Probe probe;
    auto t = std::make_shared<TestThread>("shared-owned", false, Body::RETURN, probe);
    ASSERT_TRUE(t->startShared(t));
    ASSERT_TRUE(t->wait(5000));
    // The run has let go: the owner's reference is the last one.
    ASSERT_TRUE(eventually([&] { return t.use_count() == 1; }));
    EXPECT_EQ(probe.destroyed, 0);
    t.reset();
    EXPECT_EQ(probe.destroyed, 1);
  }
  {
    // A shutdown returns once the run has let go, so the caller's reference
    // ends the object on the caller's thread.
    Probe probe;
    auto t = std::make_shared<TestThread>("shared-shutdown", false, Body::COOPERATE, probe);
    ASSERT_TRUE(t->startShared(t));
    ASSERT_TRUE(eventually([&] { return probe.running == 1; }));
    t->shutdown(5000);
    EXPECT_EQ(t.use_count(), 1);
    EXPECT_EQ(probe.postActions, 1);
    t.reset();
    EXPECT_EQ(probe.destroyed, 1);
    // Also when the run had ended before.
    auto u = std::make_shared<TestThread>("shared-ended", false, Body::RETURN, probe);
    ASSERT_TRUE(u->startShared(u));
    ASSERT_TRUE(u->wait(5000));
    u->shutdown(5000);
    EXPECT_EQ(u.use_count(), 1);
  }
  {
    Probe probe;
    auto t = std::make_shared<TestThread>("shared-killed", false, Body::IGNORE_STOP, probe);
    ASSERT_TRUE(t->startShared(t));
    ASSERT_TRUE(eventually([&] { return probe.running == 1; }));
    t->kill();
    EXPECT_EQ(probe.postActions, 1);
    EXPECT_EQ(t.use_count(), 1);
    t.reset();
    EXPECT_EQ(probe.destroyed, 1);
  }
  {
    // Other owners' objects are refused.
    Probe probe;
    auto a = std::make_shared<TestThread>("a", false, Body::RETURN, probe);
    auto b = std::make_shared<TestThread>("b", false, Body::RETURN, probe);
    EXPECT_FALSE(a->startShared(b));
    EXPECT_FALSE(a->startShared(nullptr));
    EXPECT_FALSE(a->started());
  }
}

TEST(KoThreadTest, StaticRoutines)
{
  Probe probe;
  TestThread t("inline", false, Body::RETURN, probe);
  // The null argument only ends the thread it runs on.
  pthread_t th;
  ASSERT_EQ(pthread_create(&th, nullptr, &KoThread::threadProc, nullptr), 0);
  pthread_join(th, nullptr);
  KoThread::threadProcImpl(&t);
  EXPECT_EQ(probe.running, 1);
  EXPECT_EQ(probe.postActions, 1);
  EXPECT_FALSE(t.started());
}

TEST(KoThreadPoolTest, Membership)
{
  Probe probe;
  KoLogCapture log;
  KoThreadPool pool;
  TestPoolThread *a = new TestPoolThread("a", false, Body::RETURN, probe, &pool);
  TestPoolThread b("b", false, Body::RETURN, probe, &pool);
  EXPECT_FALSE(pool.addThread(nullptr));
  EXPECT_TRUE(pool.addThread(a));
  EXPECT_FALSE(pool.addThread(a));
  EXPECT_TRUE(log.has("Attempt to add already known pool thread \"a\""));
  EXPECT_FALSE(pool.delThread(&b));
  EXPECT_TRUE(log.has("Attempt to delete unknown pool thread \"b\""));
  EXPECT_FALSE(pool.delThread(nullptr));
  EXPECT_TRUE(pool.activeThread(a));
  EXPECT_FALSE(pool.activeThread(&b));
  EXPECT_EQ(pool.getThreadsCount(), 1u);

  // A run that ends leaves the pool through postAction.
  pool.startAll();
  EXPECT_TRUE(a->wait(5000));
  EXPECT_FALSE(pool.activeThread(a));
  EXPECT_EQ(pool.getThreadsCount(), 0u);
  delete a;
}

TEST(KoThreadPoolTest, AutoDeleteMembersLeaveAndDeleteThemselves)
{
  Probe probe;
  KoThreadPool pool;
  for (int i = 0; i < 4; ++i)
    ASSERT_TRUE(pool.addThread(new TestPoolThread("r" + std::to_string(i), true, Body::RETURN, probe, &pool)));
  pool.startAll();
  EXPECT_TRUE(eventually([&] { return probe.destroyed == 4; }));
  EXPECT_EQ(pool.getThreadsCount(), 0u);
  EXPECT_EQ(probe.postActions, 4);
}

TEST(KoThreadPoolTest, ClearStopsCooperativeMembersAndReleasesThem)
{
  Probe probe;
  KoLogCapture log;
  KoThreadPool pool;
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(pool.addThread(new TestPoolThread("c" + std::to_string(i), true, Body::COOPERATE, probe, &pool)));
  pool.startAll();
  ASSERT_TRUE(eventually([&] { return probe.running == 3; }));
  const auto start = Clock::now();
  pool.clear();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(pool.getThreadsCount(), 0u);
  // Handed over by shutdown, the ended members are released by the pool.
  EXPECT_EQ(probe.destroyed, 3);
  EXPECT_EQ(probe.postActions, 3);
  EXPECT_FALSE(log.hasPart("Kill thread"));
}

TEST(KoThreadPoolTest, ClearKillsMembersThatIgnoreStop)
{
  Probe probe;
  KoLogCapture log;
  KoThreadPool pool;
  TestPoolThread *owned = new TestPoolThread("owned", false, Body::IGNORE_STOP, probe, &pool);
  ASSERT_TRUE(pool.addThread(owned));
  ASSERT_TRUE(pool.addThread(new TestPoolThread("auto", true, Body::IGNORE_STOP, probe, &pool)));
  pool.startAll();
  ASSERT_TRUE(eventually([&] { return probe.running == 2; }));
  // Each gets its second of grace in turn, then the kill.
  kotest::ManualClock clock;
  std::future<void> cleared = std::async(std::launch::async, [&] { pool.clear(); });
  const int64_t took =
      clock.runUntil([&] { return cleared.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 100);
  EXPECT_GE(took, 2000);
  EXPECT_LE(took, 2100);
  cleared.get();
  EXPECT_EQ(pool.getThreadsCount(), 0u);
  EXPECT_EQ(probe.postActions, 2);
  EXPECT_EQ(probe.destroyed, 1);
  EXPECT_TRUE(log.has("Thread \"auto\" has been automatically deleted in shutdown"));
  EXPECT_TRUE(log.has("Kill thread \"owned\""));
  EXPECT_FALSE(owned->started());
  delete owned;
}

TEST(KoThreadPoolTest, ClearTerminatesMembersNeverStarted)
{
  Probe probe;
  KoLogCapture log;
  KoThreadPool pool;
  ASSERT_TRUE(pool.addThread(new TestPoolThread("idle", true, Body::RETURN, probe, &pool)));
  kotest::ManualClock clock;
  std::future<void> cleared = std::async(std::launch::async, [&] { pool.clear(); });
  const int64_t took =
      clock.runUntil([&] { return cleared.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 100);
  cleared.get();
  // shutdown leaves it alone; only the kill after two seconds removes it.
  EXPECT_GE(took, 2000);
  EXPECT_LE(took, 2200);
  EXPECT_EQ(pool.getThreadsCount(), 0u);
  EXPECT_EQ(probe.postActions, 1);
  EXPECT_EQ(probe.destroyed, 1);
  EXPECT_FALSE(log.has("Stop thread \"idle\""));
  EXPECT_TRUE(log.has("Thread \"idle\" has been automatically deleted after kill"));
}

namespace
{
// A member whose release, after it has left the pool, takes until the test
// lets it go: its thread is still ending while the set is already empty.
class SlowToRelease : public TestPoolThread
{
public:
  SlowToRelease(Probe &probe, KoThreadPool *pool, std::atomic<bool> &letGo)
      : TestPoolThread("slow release", true, Body::RETURN, probe, pool), letGo(letGo)
  {
  }
  ~SlowToRelease() override
  {
    for (int i = 0; i < 5000 && !letGo; ++i) KoSystem::sleep(1);
  }

private:
  std::atomic<bool> &letGo;
};
} // namespace

TEST(KoThreadPoolTest, ClearReturnsOnlyOnceSelfReleasedMembersHaveEnded)
{
  Probe probe;
  KoThreadPool pool;
  std::atomic<bool> letGo{false};
  ASSERT_TRUE(pool.addThread(new SlowToRelease(probe, &pool, letGo)));
  pool.startAll();
  ASSERT_TRUE(eventually([&] { return pool.getThreadsCount() == 0; }));
  std::future<void> cleared = std::async(std::launch::async, [&] { pool.clear(); });
  EXPECT_NE(cleared.wait_for(std::chrono::milliseconds(100)), std::future_status::ready) << "the member's thread still ends";
  letGo = true;
  ASSERT_EQ(cleared.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(probe.destroyed, 1);
}

TEST(KoThreadPoolTest, TerminateAllKillsRunningMembers)
{
  Probe probe;
  KoThreadPool pool;
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(pool.addThread(new TestPoolThread("k" + std::to_string(i), true, Body::IGNORE_STOP, probe, &pool)));
  pool.startAll();
  ASSERT_TRUE(eventually([&] { return probe.running == 3; }));
  pool.terminateAll();
  EXPECT_EQ(pool.getThreadsCount(), 0u);
  EXPECT_EQ(probe.destroyed, 3);
  EXPECT_EQ(probe.postActions, 3);
}
