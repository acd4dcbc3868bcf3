/*
 * Checks the job managers, whose worker threads run queued jobs while finished ones wait for
 * release_done_jobs() on the calling thread. Most cases hold a worker inside a gated job, inspect
 * or change the queue behind it, then open the gate and compare run order and release counts. Jobs
 * are locals of the tests, so the managers must be done with them before the test body returns,
 * which is earlier than the shutdown in the fixture.
 */
#include <osApiWrappers/cpuJobs.h>

#include <osApiWrappers/process.h>
#include <testSupport/pollUntil.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

using testsupport::poll_until;

namespace
{
std::mutex log_mutex;
// Names in the order the jobs finished. Workers append under log_mutex, so tests read it through
// ran_copy().
std::vector<std::string> ran;

// Test and worker touch a job at the same time, so its counters and flags are atomic. A job
// without a gate runs straight through.
struct Job : cpujobs::IJob
{
  std::string nm;
  unsigned tag;
  std::atomic<bool> *gate;
  std::atomic<int> released{0}, runs{0};
  std::atomic<bool> started{false};
  // -2 means not run yet, distinct from the -1 that is reported outside a job.
  std::atomic<int> mgr{-2};
  Job(const char *n, unsigned t = 0, std::atomic<bool> *g = nullptr) : nm(n), tag(t), gate(g) {}
  void doJob() override
  {
    // Stored before `started`, so a test that has seen the flag can rely on the manager id.
    mgr = cpujobs::get_current_job_manager();
    started = true;
    // The limit of 5000 sleeps, at least five seconds, keeps a gate that stays shut from blocking
    // the worker forever.
    for (int i = 0; gate && !gate->load() && i < 5000; i++) sleep_msec(1);
    {
      std::lock_guard<std::mutex> l(log_mutex);
      ran.push_back(nm);
    }
    // Last: a test that waits for the count may let the job go out of scope.
    runs++;
  }
  // Only counts, since the jobs live on the stack and must not be deleted.
  void releaseJob() override { released++; }
  unsigned getJobTag() override { return tag; }
};

std::vector<std::string> ran_copy()
{
  std::lock_guard<std::mutex> l(log_mutex);
  return ran;
}

struct CpuJobs : testing::Test
{
  void SetUp() override
  {
    // Needs no lock because the managers have not been started yet.
    ran.clear();
    cpujobs::init(2);
    ASSERT_TRUE(cpujobs::start_job_manager(0, 64 << 10, "test"));
  }
  void TearDown() override
  {
    cpujobs::term(true, 5000);
    EXPECT_FALSE(cpujobs::is_inited());
  }
};
} // namespace

TEST(CpuJobsNoInit, ImmediateIdRunsOnTheCaller)
{
  ASSERT_FALSE(cpujobs::is_inited());
  Job j("now");
  EXPECT_TRUE(cpujobs::add_job(cpujobs::COREID_IMMEDIATE, &j, false, false));
  EXPECT_EQ(j.runs, 1);
  EXPECT_EQ(j.released, 1); // released whatever need_release says
  EXPECT_FALSE(cpujobs::is_in_job());
  cpujobs::release_done_jobs();
  cpujobs::term(false, 10);
}

TEST_F(CpuJobs, OrderPrependAndRelease)
{
  std::atomic<bool> gate{false};
  Job a("a", 0, &gate), b("b"), c("c"), p("p");
  ASSERT_TRUE(cpujobs::add_job(0, &a));
  ASSERT_TRUE(cpujobs::add_job(0, &b));
  ASSERT_TRUE(cpujobs::add_job(0, &c));
  // Once a is running it is fixed as the head; before that the prepended job could still get in
  // front of it.
  ASSERT_TRUE(poll_until([&] { return a.started.load(); }));
  EXPECT_TRUE(cpujobs::is_job_manager_busy(0));
  // c has not begun, so "running" here includes jobs that still wait in the queue.
  EXPECT_TRUE(cpujobs::is_job_running(0, &c));
  // Prepending puts p before the waiting jobs but behind the running one, which gives a, p, b, c.
  ASSERT_TRUE(cpujobs::add_job(0, &p, true));
  gate = true;
  ASSERT_TRUE(poll_until([&] { return cpujobs::is_job_done(0, &c); }));
  EXPECT_EQ(ran_copy(), (std::vector<std::string>{"a", "p", "b", "c"}));
  EXPECT_EQ(a.mgr, 0);
  EXPECT_EQ(cpujobs::get_current_job_manager(), -1);
  EXPECT_EQ(a.released, 0); // never on the worker
  cpujobs::release_done_jobs();
  EXPECT_EQ(a.released + b.released + c.released + p.released, 4);
  // Releasing makes the manager forget the job, so it no longer counts as done.
  EXPECT_FALSE(cpujobs::is_job_done(0, &c));
}

TEST_F(CpuJobs, ResetAndTagRemovalSpareTheHead)
{
  std::atomic<bool> gate{false};
  Job head("head", 7, &gate), x("x", 7), y("y", 1), z("z", 7), w("w");
  for (Job *j : {&head, &x, &y, &z}) ASSERT_TRUE(cpujobs::add_job(0, j));
  ASSERT_TRUE(poll_until([&] { return head.started.load(); }));
  // Tag 7 also matches the running head, which stays. x and z become done without having run, and
  // y with tag 1 keeps its place.
  cpujobs::remove_jobs_by_tag(0, 7, false);
  EXPECT_TRUE(cpujobs::is_job_done(0, &x));
  EXPECT_TRUE(cpujobs::is_job_done(0, &z));
  EXPECT_TRUE(cpujobs::is_job_running(0, &head));
  EXPECT_TRUE(cpujobs::is_job_running(0, &y));
  // z was the last entry, so w must now be linked behind y; hung on the removed z it would be
  // lost.
  ASSERT_TRUE(cpujobs::add_job(0, &w)); // the tail was kept right
  cpujobs::reset_job_queue(0, true);
  // Covers both the two jobs taken out by tag and the two that were still queued.
  EXPECT_EQ(x.released + y.released + z.released + w.released, 4);
  gate = true;
  ASSERT_TRUE(poll_until([&] { return !cpujobs::is_job_manager_busy(0); }));
  EXPECT_EQ(ran_copy(), (std::vector<std::string>{"head"}));
  cpujobs::release_done_jobs();
}

TEST_F(CpuJobs, RequeueWithoutReleaseWaitsForTheEarlierRun)
{
  std::atomic<bool> gate{false};
  Job j("j", 0, &gate);
  ASSERT_TRUE(cpujobs::add_job(0, &j, false, false));
  ASSERT_TRUE(poll_until([&] { return j.started.load(); }));
  // The second add_job() blocks until the earlier run ends, so another thread has to open the
  // gate.
  std::thread opener(
      [&]
      {
        sleep_msec(30);
        gate = true;
      });
  ASSERT_TRUE(cpujobs::add_job(0, &j, false, false));
  // At least 1, not exactly 1, because the second run may already be over when add_job() returns.
  EXPECT_GE(j.runs.load(), 1);
  opener.join();
  ASSERT_TRUE(poll_until([&] { return j.runs.load() == 2; }));
  // The count rises inside doJob(), while the worker still has the job in hand. Waiting for an
  // idle manager keeps j alive until then.
  ASSERT_TRUE(poll_until([&] { return !cpujobs::is_job_manager_busy(0); }));
  EXPECT_EQ(j.released, 0);
}

TEST_F(CpuJobs, StopStatesAndVirtualManagers)
{
  std::atomic<bool> gate{false};
  Job a("a", 0, &gate), b("b");
  ASSERT_TRUE(cpujobs::add_job(0, &a));
  ASSERT_TRUE(cpujobs::add_job(0, &b));
  ASSERT_TRUE(cpujobs::stop_job_manager(0, true));
  EXPECT_TRUE(cpujobs::is_exit_requested(0));
  Job late("late");
  EXPECT_FALSE(cpujobs::add_job(0, &late));
  gate = true;
  ASSERT_TRUE(poll_until([&] { return b.runs.load() == 1; })); // state 2 finishes the queue
  // The polling itself releases the jobs, because workers leave that to this thread.
  ASSERT_TRUE(poll_until(
      [&]
      {
        cpujobs::release_done_jobs();
        return a.released.load() == 1 && b.released.load() == 1;
      }));
  EXPECT_FALSE(cpujobs::stop_job_manager(0, true));
  EXPECT_TRUE(cpujobs::start_job_manager(0, 64 << 10)); // the slot was freed

  std::vector<int> ids;
  for (int i = 0; i < cpujobs::MAX_JOB_MGR_COUNT; i++)
  {
    int id = cpujobs::create_virtual_job_manager(64 << 10);
    if (id < 0) break;
    ids.push_back(id);
  }
  // Virtual managers use the slots after those of the cores, so the first id equals the core count
  // and creation fails once the table is full.
  EXPECT_EQ((int)ids.size(), cpujobs::MAX_JOB_MGR_COUNT - cpujobs::get_core_count());
  EXPECT_EQ(ids.front(), cpujobs::get_core_count());
  Job v("v");
  ASSERT_TRUE(cpujobs::add_job(ids.back(), &v));
  ASSERT_TRUE(poll_until([&] { return cpujobs::is_job_done(ids.back(), &v); }));
  cpujobs::destroy_virtual_job_manager(ids.front(), false);
  // The manager goes away some time after the destroy call. The table is otherwise full, so
  // creation keeps failing until this one slot returns.
  ASSERT_TRUE(poll_until(
      [&]
      {
        cpujobs::release_done_jobs();
        return cpujobs::create_virtual_job_manager(0) == ids.front();
      }));
  cpujobs::release_done_jobs();
  EXPECT_EQ(v.released, 1);
}
