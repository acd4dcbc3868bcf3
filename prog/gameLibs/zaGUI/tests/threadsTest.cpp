// A scene's loading job interns texts and adds property names beside the
// main thread; pool rebuilds that the job needs run on the main thread.
#include "guiTestEnv.h"

#include <testSupport/assertRecorder.h>
#include <testSupport/logRecorder.h>

#include <osApiWrappers/cpuJobs.h>
#include <osApiWrappers/interlocked.h>
#include <util/delayedActions.h>

#include <string>

using namespace zagui;

namespace
{
// The job's texts "job text 0" to "job text 399" hold 4690 characters in all, more than twice the
// 2048 from poolSize(), so the loop cannot finish in the starting pool.
const int COUNT = 400;

struct LoadJob final : cpujobs::IJob
{
  Object *target = nullptr;
  // Written with release and read with acquire, so a main thread that sees 1 also sees every
  // property the job wrote before it.
  volatile int done = 0;
  void doJob() override
  {
    for (int i = 0; i < COUNT; i++)
    {
      std::string t = "job text " + std::to_string(i);
      target->props.setProp(2000 + i, t.c_str());
      add_prop_name_id(("job-name-" + std::to_string(i)).c_str());
    }
    // Has to stay the last step of the job, because the main thread stops serving rebuilds as soon
    // as it reads 1.
    interlocked_release_store(done, 1);
  }
};
} // namespace

class Threads : public guitest::GuiTest
{
protected:
  int poolSize() const override { return 2048; }
};

TEST_F(Threads, JobInternsAndAddsNamesBesideTheMainThread)
{
  testsupport::AssertRecorder asserts;
  testsupport::LogRecorder log({zar_log_tag("ZGUI")});
  if (!cpujobs::is_inited()) cpujobs::init();
  int mgr = cpujobs::create_virtual_job_manager(256 << 10, 0, "zagui_async");
  ASSERT_GE(mgr, 0);

  LoadJob job;
  // Created before the job is queued, so the job fills in an existing object and never changes the
  // tree.
  job.target = scene->createPooledObject(); // loaded detached, kept by the scene
  Object *mine = add(nullptr, "main");
  ASSERT_TRUE(cpujobs::add_job(mgr, &job, false, false));
  int i = 0;
  while (!interlocked_acquire_load(job.done))
  {
    if (i < COUNT)
    {
      mine->props.setProp(2000 + i, ("main text " + std::to_string(i)).c_str());
      add_prop_name_id(("main-name-" + std::to_string(i)).c_str());
      i++;
    }
    // Runs on every turn, even after the main thread has written its 400 texts: a job still
    // waiting for a rebuild would otherwise never set done.
    perform_delayed_actions(); // where the job's rebuilds run
  }
  // The job lives on this stack frame, so the manager must be gone before the function returns.
  cpujobs::destroy_virtual_job_manager(mgr, true);
  // The job may finish first and leave i below COUNT; the rest is written here so that the checks
  // below hold for every k.
  for (; i < COUNT; i++)
  {
    mine->props.setProp(2000 + i, ("main text " + std::to_string(i)).c_str());
    add_prop_name_id(("main-name-" + std::to_string(i)).c_str());
  }

  EXPECT_TRUE(asserts.empty()); // no rebuild ran off the main thread
  EXPECT_GE(log.withFmt("%p.regatherStrTable done: used=%d, size=%d").size(), 2u);
  for (int k = 0; k < COUNT; k++)
  {
    EXPECT_EQ(std::string(job.target->props.getProp(2000 + k)), "job text " + std::to_string(k));
    EXPECT_EQ(std::string(mine->props.getProp(2000 + k)), "main text " + std::to_string(k));
  }
  // Every name has its own id.
  std::vector<bool> seen(PROPID_FIRST_RUNTIME + 4 * COUNT + 64);
  for (const char *prefix : {"job-name-", "main-name-"})
    for (int k = 0; k < COUNT; k++)
    {
      int id = get_prop_name_id((prefix + std::to_string(k)).c_str());
      ASSERT_GE(id, PROPID_FIRST_RUNTIME);
      // Guards the index into seen, which has room for 1664 runtime ids while this test adds 800.
      ASSERT_LT(id, (int)seen.size());
      EXPECT_FALSE(seen[id]);
      seen[id] = true;
    }
}

TEST_F(Threads, JobMeetingAFullPoolHandsTheRebuildToTheMainThread)
{
  testsupport::AssertRecorder asserts;
  testsupport::LogRecorder log({zar_log_tag("ZGUI")});
  if (!cpujobs::is_inited()) cpujobs::init();
  int mgr = cpujobs::create_virtual_job_manager(256 << 10, 0, "zagui_async");
  ASSERT_GE(mgr, 0);
  LoadJob job;
  job.target = scene->createPooledObject();
  ASSERT_TRUE(cpujobs::add_job(mgr, &job, false, false));
  // The main thread only serves the delayed-action queue: every rebuild is the job's.
  while (!interlocked_acquire_load(job.done)) perform_delayed_actions();
  // Comes before the checks, so nothing else touches the target while its properties are compared.
  cpujobs::destroy_virtual_job_manager(mgr, true);
  EXPECT_TRUE(asserts.empty());
  EXPECT_GE(log.withFmt("%p.regatherStrTable done: used=%d, size=%d").size(), 1u);
  for (int k = 0; k < COUNT; k++) EXPECT_EQ(std::string(job.target->props.getProp(2000 + k)), "job text " + std::to_string(k));
}
