// Detached content: markup loaded and laid out by jobs of the scene's
// "zagui_async" manager or at once, the job ids and the last finished one,
// the detached bit, a refused job, and frames run while a job interns and
// styles; and the counted input block with its cursor.
#include "reElemsEnv.h"

#include <zaGUI/mousePointer.h>
#include <zaGUI/objScene.h>

#include <3d/texMgr.h>
#include <osApiWrappers/cpuJobs.h>
#include <util/delayedActions.h>

#include <testSupport/assertRecorder.h>
#include <testSupport/logRecorder.h>
#include <testSupport/pollUntil.h>

#include <string>

using namespace zagui;

namespace
{
DataBlock markup(const char *text)
{
  DataBlock blk;
  bool saved = DataBlock::allowSimpleString;
  DataBlock::allowSimpleString = true;
  EXPECT_TRUE(blk.loadText(text, (int)strlen(text)));
  DataBlock::allowSimpleString = saved;
  return blk;
}

const char *const ITEMS = "item { id:t=\"A\"; text:t=\"first\" }\nitem { id:t=\"B\" }\n";

class Detached : public guitest::GuiTest
{
protected:
  void SetUp() override
  {
    GuiTest::SetUp();
    scene->setErrorHandler(&msgs);
  }
  void TearDown() override
  {
    scene->setErrorHandler(nullptr);
    GuiTest::TearDown(); // the scene waits for its jobs and ends its manager
    // Other suites start the job managers afresh.
    if (cpujobs::is_inited()) cpujobs::term(false, 5000);
  }
  // A detached box in the tree, as a script prepares one.
  Object *box()
  {
    Object *o = add(nullptr, "box");
    o->props.setProp(PROPID_TAG, "box");
    scene->markObjectDetached(o, true);
    return o;
  }
  // Serves the jobs' pool rebuilds until job `id` is done.
  bool done(int id)
  {
    return testsupport::poll_until(
        [&]
        {
          perform_delayed_actions();
          return scene->getLastDoneAsyncJob() >= id;
        });
  }
  guitest::MessageLog msgs;
};
} // namespace

TEST_F(Detached, JobsTakeIdsFromOneOnOneManager)
{
  Object *o = box();
  DataBlock blk = markup(ITEMS);
  EXPECT_EQ(scene->asyncJobMgr, -1);
  int first = scene->loadSceneDetached(o, blk, true);
  EXPECT_EQ(first, 1);
  int mgr = scene->asyncJobMgr;
  EXPECT_GE(mgr, 0);
  EXPECT_EQ(scene->applyPendingChangesForDetached(o, true), 2);
  EXPECT_EQ(scene->asyncJobMgr, mgr);
  ASSERT_TRUE(done(2));
  ASSERT_EQ(o->child.size(), 2);
  EXPECT_STREQ(o->child[0]->props.getProp(PROPID_ID), "A");
  EXPECT_STREQ(o->child[0]->finalProps.getProp(PROPID_TEXT), "first");
  // Laid out over the root rectangle of the settings (10, 20, 1280 x 720).
  ASSERT_TRUE(o->re);
  EXPECT_EQ(o->re->pos, (IPoint2{10, 20}));
  EXPECT_EQ(o->re->size, (IPoint2{1280, 720}));
  EXPECT_TRUE(o->stProps.testBits(ObjStProps::BIT_FROZEN));
  cpujobs::release_done_jobs();

  // A run at once loads before it returns and keeps the last finished id.
  Object *other = box();
  EXPECT_EQ(scene->loadSceneDetached(other, blk, false), -1);
  EXPECT_EQ(other->child.size(), 2);
  EXPECT_EQ(scene->applyPendingChangesForDetached(other, false), -1);
  EXPECT_EQ(other->re->size, (IPoint2{1280, 720}));
  EXPECT_EQ(scene->getLastDoneAsyncJob(), 2);
  EXPECT_EQ(scene->loadSceneDetached(other, blk, true), 3);
  ASSERT_TRUE(done(3));
}

TEST_F(Detached, SynchronousRunBeforeAnyJob)
{
  Object *o = box();
  EXPECT_EQ(scene->loadSceneDetached(o, markup(ITEMS), false), -1);
  EXPECT_EQ(o->child.size(), 2);
  EXPECT_EQ(scene->getLastDoneAsyncJob(), 0);
  EXPECT_EQ(scene->asyncJobMgr, -1); // no manager for work done at once
}

TEST_F(Detached, ObjectsOfAnotherSceneAreIgnored)
{
  ObjScene *other = new ObjScene(nullptr, 4096);
  other->createEmptyScene();
  Object *foreign = other->createObject(other->getRoot(), -1, -1);
  other->addObject(other->getRoot(), foreign, -1);
  scene->markObjectDetached(foreign, true);
  EXPECT_FALSE(foreign->stProps.testBits(ObjStProps::BIT_FROZEN));
  scene->markObjectDetached(nullptr, true);
  EXPECT_EQ(scene->loadSceneDetached(foreign, markup(ITEMS), true), -1);
  EXPECT_EQ(foreign->child.size(), 0);
  other->markObjectDetached(foreign, true);
  EXPECT_TRUE(foreign->stProps.testBits(ObjStProps::BIT_FROZEN));
  other->markObjectDetached(foreign, false);
  EXPECT_FALSE(foreign->stProps.testBits(ObjStProps::BIT_FROZEN));
  delete other;
}

TEST_F(Detached, RefusedJobIsFreedAtOnce)
{
  if (!cpujobs::is_inited()) cpujobs::init();
  // A slot without a running manager refuses every job.
  scene->asyncJobMgr = cpujobs::MAX_JOB_MGR_COUNT - 1;
  Object *o = box();
  EXPECT_EQ(scene->loadSceneDetached(o, markup(ITEMS), true), -1);
  EXPECT_EQ(scene->applyPendingChangesForDetached(o, true), -1);
  EXPECT_EQ(scene->getLastDoneAsyncJob(), 0);
  EXPECT_EQ(o->child.size(), 0);
  scene->asyncJobMgr = -1; // not ours to destroy
  // Nothing waits for a refused job: deleting its target goes at once.
  EXPECT_TRUE(scene->delObject(scene->getRoot(), o, true));
}

TEST_F(Detached, DeletingTheTargetWaitsForItsJob)
{
  Object *o = box();
  std::string text;
  for (int i = 0; i < 300; i++) text += "item { text:t=\"line " + std::to_string(i) + "\" }\n";
  ASSERT_EQ(scene->loadSceneDetached(o, markup(text.c_str()), true), 1);
  EXPECT_TRUE(scene->delObject(scene->getRoot(), o, true));
  EXPECT_GE(scene->getLastDoneAsyncJob(), 1);
}

namespace
{
class SmallPool : public Detached
{
protected:
  int poolSize() const override { return 2048; }
};
} // namespace

// Built under ThreadSanitizer too: the job interns into a pool that must be
// rebuilt on the main thread and styles its content while frames run.
TEST_F(SmallPool, FramesRunWhileAJobInternsAndStyles)
{
  testsupport::AssertRecorder asserts;
  testsupport::LogRecorder log({zar_log_tag("ZGUI")});
  ASSERT_TRUE(scene->loadCssText("item { width:10; height:4; }", nullptr));
  scene->cssLoaded();
  Object *o = box();
  Object *mine = add(nullptr, "mine");
  std::string text;
  for (int i = 0; i < 200; i++) text += "item { text:t=\"job text " + std::to_string(i) + "\" }\n";
  DataBlock blk = markup(text.c_str());
  int load = scene->loadSceneDetached(o, blk, true);
  int layout = scene->applyPendingChangesForDetached(o, true);
  ASSERT_EQ(layout, 2);
  int frame = 0;
  ASSERT_TRUE(testsupport::poll_until(
      [&]
      {
        mine->props.setProp(PROPID_TEXT, ("main text " + std::to_string(frame++)).c_str());
        mine->markChanged();
        scene->act(0.01f);
        scene->beforeRender();
        perform_delayed_actions();
        return scene->getLastDoneAsyncJob() >= layout;
      }));
  EXPECT_EQ(load, 1);
  EXPECT_TRUE(asserts.empty()) << ::testing::PrintToString(asserts.reports());
  EXPECT_GE(log.withFmt("%p.regatherStrTable done: used=%d, size=%d").size(), 1u);
  ASSERT_EQ(o->child.size(), 200);
  for (int i = 0; i < 200; i++)
  {
    Object *c = o->child[i];
    EXPECT_EQ(std::string(c->finalProps.getProp(PROPID_TEXT)), "job text " + std::to_string(i));
    EXPECT_STREQ(c->finalProps.getProp(PROPID_WIDTH), "10");
    ASSERT_TRUE(c->re);
    EXPECT_EQ(c->re->size, (IPoint2{10, 4}));
  }
  EXPECT_EQ(std::string(mine->props.getProp(PROPID_TEXT)), "main text " + std::to_string(frame - 1));
}

// --- input blocking ---------------------------------------------------------------------------------

namespace
{
class Blocking : public retest::ElemTest
{
protected:
  void SetUp() override
  {
    ElemTest::SetUp();
    for (const char *n : NAMES) texture(n, 8, 8);
    DataBlock blk = markup("normal{ path:t=\"ui/normal.ddsx\" }\nwait{ path:t=\"ui/wait.ddsx\" }\n");
    ASSERT_EQ(scene->loadCursorData(&blk), 2);
    scene->setErrorHandler(&msgs);
  }
  void TearDown() override
  {
    scene->setErrorHandler(nullptr);
    ElemTest::TearDown();
  }
  int current() const { return scene->mousePointer->getCurrent(); }
  int named(const char *n) const { return scene->mousePointer->findName(n); }
  static constexpr const char *NAMES[] = {"ui/normal.ddsx", "ui/wait.ddsx"};
  guitest::MessageLog msgs;
};
} // namespace

TEST_F(Blocking, BlocksCountAndTheLastUnblockRestoresTheCursor)
{
  scene->blockSceneInput("wait");
  scene->blockSceneInput(nullptr);
  EXPECT_EQ(current(), named("wait"));
  scene->unblockSceneInput();
  EXPECT_TRUE(scene->isInputBlocked());
  EXPECT_EQ(current(), named("wait"));
  scene->unblockSceneInput();
  EXPECT_FALSE(scene->isInputBlocked());
  EXPECT_EQ(current(), named("normal"));

  // An unpaired unblock is reported and stays at zero: the next block holds.
  scene->unblockSceneInput();
  EXPECT_TRUE(msgs.has("1:unblockSceneInput() without blockSceneInput()"));
  scene->blockSceneInput("wait");
  EXPECT_TRUE(scene->isInputBlocked());
  scene->unblockSceneInput();
  EXPECT_FALSE(scene->isInputBlocked());
}
