// The scripted scene from its host's side: construction and the owned scene,
// the update policy, lookups without a scene, sounds, and the remover.
#include "support/guiSqTestEnv.h"

#include <sqplus/squirrelError.h>
#include <testSupport/assertRecorder.h>

#include <string>
#include <vector>

using namespace zagui;

namespace
{
// Keeps its own string copies in call order, so a test can compare the names after the caller's
// strings are gone.
struct Sounds final : ScriptedGuiScene::ISoundPlayer
{
  void play(const char *name) override { played.push_back(name); }
  std::vector<std::string> played;
};

struct Messages final : ObjScene::IErrorHandler
{
  void onMessage(const char *, ObjScene::MessageType) override {}
};

// Each test gets a fresh environment from GuiSqTest, whose scripted scene already owns a scene
// with a root. Tests that need one without a scene build their own ScriptedGuiScene.
class ScriptedScene : public guisqtest::GuiSqTest
{
protected:
  // The counter is a running total, so tests compare two readings and never the value itself.
  int layoutPasses() const { return perf_counters[PERF_LAYOUT_PASSES]; }
};

TEST_F(ScriptedScene, StartsIdleAndHandsItsSettingsToEachNewScene)
{
  ScriptedGuiScene s(16384);
  EXPECT_EQ(s.getScene(), nullptr);
  EXPECT_EQ(s.getHandlerGroupCount(), 0);
  EXPECT_EQ(s.getRecalcFrameNo(), -1);
  EXPECT_TRUE(s.getUpdatesEnabled());
  EXPECT_EQ(s.getSoundPropId(EVENT_CLICK), get_prop_name_id("snd_click"));
  EXPECT_EQ(s.getSoundPropId(EVENT_WRAP_RIGHT), get_prop_name_id("snd_wrap_right"));

  Messages msgs;
  s.setErrorHandler(&msgs);
  // There is no scene yet, so the setting can only be stored. The flag check after allocScene
  // shows that it is handed over, just as the error handler is.
  s.setUpdatesEnabled(false, false);
  s.allocScene();
  ObjScene *scene = s.getScene();
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene->owner, &s);
  EXPECT_EQ(scene->getUserEventHandler(), &s);
  EXPECT_EQ(scene->getErrorHandler(), &msgs);
  EXPECT_EQ(scene->getFlags() & ObjScene::FLAG_UPDATES_ENABLED, 0);
  s.allocScene();
  EXPECT_EQ(s.getScene(), scene) << "a second allocation keeps the scene";
  // With a scene present the change must reach it directly. It also drops the pointer to msgs,
  // which is declared after s and so is destroyed before it.
  s.setErrorHandler(nullptr);
  EXPECT_EQ(scene->getErrorHandler(), nullptr);
  s.closeScene();
  EXPECT_EQ(s.getScene(), nullptr);
}

// zagui::shutdown deletes every scene, the scripted scene's too: the
// scripted scene forgets it and its handlers, and deletes nothing twice.
TEST_F(ScriptedScene, ASceneDeletedByShutdownIsNotDeletedAgain)
{
  // The markup quotes with apostrophes because it is placed inside a double-quoted script string.
  // It needs no escapes, so markup.size() is also the length the script sees.
  const std::string markup = "div { id:t='x'; on_click:t='f' }";
  out("sgs().loadSceneFromText(\"" + markup + "\", " + std::to_string(markup.size()) +
      ", { f = function(o) { print(o.id); } });");
  ASSERT_NE(env->scene(), nullptr);
  // One bound handler is needed here, or the count of 0 groups after the shutdown would prove
  // nothing.
  ASSERT_EQ(env->sgs->getHandlerGroup(EVENT_CLICK)->size(), 1);
  zagui::shutdown();
  EXPECT_EQ(ObjScene::getSceneCount(), 0);
  EXPECT_EQ(env->sgs->getScene(), nullptr);
  EXPECT_EQ(env->sgs->getHandlerGroupCount(), 0);
  // It still works: a new scene, and its own close.
  env->sgs->allocScene();
  ASSERT_NE(env->scene(), nullptr);
  env->sgs->closeScene();
  EXPECT_EQ(env->sgs->getScene(), nullptr);
}

// Each row: the updates flag before, whether the scene is changed, the call,
// and what follows: update passes run and the changed flag afterwards.
TEST_F(ScriptedScene, UpdatePolicy)
{
  enum Call
  {
    ENABLE_APPLY,
    ENABLE_ONLY,
    DISABLE_APPLY,
    APPLY,
    APPLY_FORCED
  };
  // The trace counts rows from 0. Row 0 enables updates on a changed scene: one pass runs and the
  // flag clears. Row 2 enables without applying, so the change stays pending. Row 6 forces a pass
  // on an unchanged scene. Row 7 forces while updates are off: no pass runs, but the scene is left
  // marked changed.
  struct Row
  {
    bool enabledBefore, changed;
    Call call;
    int passes;
    bool changedAfter, enabledAfter;
  } rows[] = {
      {false, true, ENABLE_APPLY, 1, false, true}, {false, false, ENABLE_APPLY, 0, false, true},
      {false, true, ENABLE_ONLY, 0, true, true},   {true, true, DISABLE_APPLY, 0, true, false},
      {true, false, APPLY, 0, false, true},        {true, true, APPLY, 1, false, true},
      {true, false, APPLY_FORCED, 1, false, true}, {false, false, APPLY_FORCED, 0, true, false},
      {false, true, APPLY, 0, true, false},
  };
  ScriptedGuiScene *s = env->sgs;
  ObjScene *scene = env->scene();
  for (const Row &r : rows)
  {
    SCOPED_TRACE(testing::Message() << "row " << (&r - rows));
    // Applying is off here so that the set-up itself asks for no pass. The changed flag is then
    // cleared and set anew, which removes what the previous row left behind.
    s->setUpdatesEnabled(r.enabledBefore, false);
    scene->clearChanged();
    if (r.changed) scene->markChanged();
    // Read after the set-up, so that only passes caused by the row's own call are counted.
    int before = layoutPasses();
    switch (r.call)
    {
      case ENABLE_APPLY:
        s->setUpdatesEnabled(true, true);
        break;
      case ENABLE_ONLY:
        s->setUpdatesEnabled(true, false);
        break;
      case DISABLE_APPLY:
        s->setUpdatesEnabled(false, true);
        break;
      case APPLY:
        s->applyPendingChanges(false);
        break;
      case APPLY_FORCED:
        s->applyPendingChanges(true);
        break;
    }
    EXPECT_EQ(layoutPasses() - before, r.passes);
    EXPECT_EQ(scene->isChanged(), r.changedAfter);
    EXPECT_EQ((scene->getFlags() & ObjScene::FLAG_UPDATES_ENABLED) != 0, r.enabledAfter);
    EXPECT_EQ(s->getUpdatesEnabled(), r.enabledAfter);
  }
}

TEST_F(ScriptedScene, WithoutASceneEverythingIsNeutral)
{
  testsupport::AssertRecorder asserts;
  ScriptedGuiScene s(16384);
  // Looking up without a scene trips one check, whose condition text is "scene", and still returns
  // null. The recorder collects that failure so the test can read it.
  EXPECT_EQ(s.getObjectById("x"), nullptr);
  EXPECT_EQ(asserts.conds(), std::vector<std::string>{"scene"});
  s.applyPendingChanges(true);
  s.setUpdatesEnabled(true, true);
  s.act(0.f);
  s.closeScene();
  EXPECT_EQ(s.getScene(), nullptr);
}

TEST_F(ScriptedScene, LookupsByIdIgnoreCaseAndMissingIdsThrow)
{
  Object *a = env->add(nullptr, "Alpha");
  Object *b = env->add(a, "beta");
  // An empty and a null id both mean the root, so neither throws as an unknown id does.
  EXPECT_EQ(env->sgs->getObjectById(""), env->root());
  EXPECT_EQ(env->sgs->getObjectById(nullptr), env->root());
  EXPECT_EQ(env->sgs->getObjectById("ALPHA"), a);
  EXPECT_EQ(env->sgs->getObjectById("Beta"), b);
  try
  {
    // A lookup that returns goes on to FAIL, so the test passes only through the catch below, with
    // the id quoted in the message.
    env->sgs->getObjectById("gamma");
    FAIL() << "no throw";
  }
  catch (const SquirrelError &e)
  {
    EXPECT_STREQ(e.desc(), "Object with id = 'gamma' not found");
  }
}

TEST_F(ScriptedScene, SoundsNeedAPlayerAndAName)
{
  env->sgs->playSound("click.wav"); // no player: nothing
  Sounds snd;
  env->sgs->setSoundPlayer(&snd);
  env->sgs->playSound("");
  env->sgs->playSound(nullptr);
  env->sgs->playSound("click.wav");
  // One entry for three calls: the empty and the null name never reach the player.
  EXPECT_EQ(snd.played, std::vector<std::string>{"click.wav"});
  // snd ends with this test body, while the scripted scene lives until TearDown, so its pointer
  // must be taken back first.
  env->sgs->setSoundPlayer(nullptr);
}

TEST_F(ScriptedScene, DelayedDeletionGoesThroughTheRemover)
{
  Object *a = env->add(nullptr, "a");
  Object *b = env->add(a, "b");
  env->add(nullptr, "c");
  ObjScene *scene = env->scene();
  // The child is queued before its parent, so one act has to cope with both an object and its
  // ancestor in the queue.
  scene->delObjectDelayed(b);
  scene->delObjectDelayed(a);
  // Cleared after queueing, so that the changed flag checked at the end must come from the
  // deletion in act.
  scene->clearChanged();
  // Child 0 is "a". It is still valid because its deletion is only queued, and the script keeps a
  // handle to it across the act.
  EXPECT_EQ(out("gone <- root().getChild(0); print(gone.isValid());"), "true\n");
  env->sgs->act(0.f);
  // The handle outlives its object and reports it as invalid. Setting it to null lets the script's
  // reference go.
  EXPECT_EQ(out("print(gone.isValid()); gone = null;"), "false\n");
  ASSERT_EQ(env->root()->childrenCount(), 1);
  EXPECT_STREQ(env->root()->child[0]->props.getProp(PROPID_ID), "c");
  EXPECT_TRUE(scene->isChanged());
}

TEST_F(ScriptedScene, ARecalcOnTheNextFrameAsksForThatFrame)
{
  const uint32_t before = zagui::draw_change_count();
  EXPECT_EQ(out("s <- sgs(); s.recalcOnNextFrame(root()); print(\"asked\");"), "asked\n");
  EXPECT_NE(zagui::draw_change_count(), before) << "an idle host would never draw the frame it waits for";
}

TEST_F(ScriptedScene, DestroyingWithQueuedActionsReleasesThem)
{
  // Queued and running actions hold script references; ASan reports what is
  // not released.
  EXPECT_EQ(out("s <- sgs();"
                "s.performSuspended(this, function() {});"
                "s.performDelayed(this, function() { s.performDelayed(this, function() {}); s.destroy(); });"
                "s.performDelayed(this, function() { print(\"never\"); });"
                "s.recalcOnNextFrame(root());"
                "act(); print(\"after\");"),
            "after\n");
  // The destroy method clears this pointer, so the environment's destructor does not delete the
  // scene a second time.
  EXPECT_EQ(env->sgs, nullptr);
  // The script's instance stays in the root table after the scene is gone, and using it must raise
  // a script error.
  EXPECT_EQ(err("s.clearDelayed();"), "attempt to use deleted gui scene!");
}
} // namespace

namespace
{
// Shared by all elements of the type, so the test resets it before it counts.
int remark_calls = 0;

// Marks its scene changed whenever the layout places it.
struct RemarkingElem : IRenderElem
{
  bool updatePos(const IPoint2 &origin, Object *obj, int extra_x, int extra_y) override
  {
    remark_calls++;
    // Marking during layout means that each pass ends with the scene changed again, the case that
    // could otherwise repeat without end.
    obj->scene->markChanged();
    return IRenderElem::updatePos(origin, obj, extra_x, extra_y);
  }
};

struct RemarkingFactory final : IRenderElemFactory
{
  // The id is known only after this call. Until then typeId is -1.
  void init() override { typeId = addReNameId("remarking"); }
  // Elements come with the object's reference.
  IRenderElem *createElem(int type_id) override
  {
    if (type_id != typeId) return nullptr;
    IRenderElem *e = new (uimem) RemarkingElem;
    e->addRef();
    return e;
  }
  int typeId = -1;
};

TEST_F(ScriptedScene, AnUpdateStepThatStaysChangedRunsOnceMore)
{
  // Registered by address and not removed by this test, so it must outlive the test body, hence
  // static.
  static RemarkingFactory factory;
  add_rendelem_creator_factory(&factory);
  Object *o = env->add(nullptr, "restless");
  o->props.setProp(PROPID_RE_TYPE, "remarking");
  o->finalProps.setProp(PROPID_RE_TYPE, "remarking");
  remark_calls = 0;
  for (bool enabled : {true, false})
  {
    SCOPED_TRACE(enabled);
    env->sgs->setUpdatesEnabled(enabled, false);
    int before = perf_counters[PERF_LAYOUT_PASSES];
    env->sgs->applyPendingChanges(true);
    // When enabled, the first pass leaves the scene changed, one more runs, and then it stops
    // although the flag is still set: 2 passes. When disabled even a forced call runs 0.
    EXPECT_EQ(perf_counters[PERF_LAYOUT_PASSES] - before, enabled ? 2 : 0);
    EXPECT_TRUE(env->scene()->isChanged()) << "left changed after the last pass";
  }
  EXPECT_GT(remark_calls, 0) << "the element was laid out";
}
} // namespace
