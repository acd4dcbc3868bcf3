// The transition-effect manager driven through the scene: frame times in
// whole milliseconds, the start results, pause, finish and removal in the
// next frame, registration again, unknown effects and copies.
#include "guiTestEnv.h"

#include <zaGUI/effectsMgr.h>
#include <zaGUI/guiRegistry.h>
#include <zaGUI/object.h>
#include <zaGUI/objScene.h>
#include <zaGUI/propNames.h>
#include <zaGUI/stdEffects.h>

#include <string>
#include <vector>

using namespace zagui;

namespace
{
// Records its calls; the results to give are set by the test.
struct RecEffect final : IEffect
{
  // Each call uses up one entry of startResults; with none left it answers 0, which means started.
  // A 1 makes the manager call start again in the next frame.
  int start(Object *, bool again) override
  {
    calls.push_back(again ? "start again" : "start");
    return startResults.empty() ? 0 : take(startResults);
  }
  // Unlike the start results, actResult is not used up: it answers every call until the test
  // changes it.
  int act(Object *, int full, int delta) override
  {
    calls.push_back("act " + std::to_string(full) + " " + std::to_string(delta));
    return actResult;
  }
  // The tests below see reason 3 after a finish, 2 when the object is registered again with false
  // and 1 when with true.
  void stop(Object *, int reason) override { calls.push_back("stop " + std::to_string(reason)); }
  bool init() override { return setEffectId("recorded"); }
  // Writes nothing to either property set, so whatever a copy holds afterwards came from the
  // manager.
  bool saveTo(Object *, ObjStProps &, ObjDynProps &) override { return saveResult; }

  // The list must not be empty; start() checks that first.
  static int take(std::vector<int> &v)
  {
    int r = v.front();
    v.erase(v.begin());
    return r;
  }
  // Empties the log as it returns it, so each check sees only the calls made since the one before.
  std::vector<std::string> takeCalls()
  {
    std::vector<std::string> r;
    r.swap(calls);
    return r;
  }

  std::vector<std::string> calls;
  std::vector<int> startResults;
  int actResult = 0;
  bool saveResult = true;
};

using Calls = std::vector<std::string>;

class EffectsMgrTest : public guitest::GuiTest
{
protected:
  void SetUp() override
  {
    GuiTest::SetUp();
    // Fresh registrations, so the effects' ids and property ids are this scene's.
    shutdown_gui_effects();
    // The standard effects are needed beside rec: the copy test looks up "pblend" and "move" by
    // name.
    register_all_std_effects();
    ASSERT_TRUE(register_gui_effect(&rec));
    scene->setEffectsMgr(new EffectsMgr);
  }
  void TearDown() override
  {
    // The scene goes first, while its effects are still registered. The shutdown then drops rec, a
    // member that dies with this fixture, and the standard set is put back for later tests.
    GuiTest::TearDown();
    shutdown_gui_effects();
    register_all_std_effects();
  }

  // Only sets the properties; nothing starts before regEffectObj(), which also turns the text
  // "300" into the number 300 in stProps.
  Object *withEffect(const char *name)
  {
    Object *o = add(nullptr, "x");
    o->props.setProp(PROPID_EFFECT, name);
    o->props.setProp(PROPID_EFFECT_TIME, "300");
    return o;
  }
  // Gives -1 for a property that is not set, which keeps it apart from a stored 0.
  long prop(Object *o, int id) { return o->stProps.getProp(id, -1); }
  int listed() { return scene->getEffectObjs().size(); }
  // Takes seconds, while the effects count in milliseconds.
  void frame(float dt) { scene->getEffectsMgr()->act(dt, scene); }

  RecEffect rec;
};

TEST_F(EffectsMgrTest, FrameTimesAreWholeMillisecondsAndShortFramesAreNotActed)
{
  Object *o = withEffect("recorded");
  EXPECT_TRUE(scene->regEffectObj(o, false));
  EXPECT_EQ(rec.takeCalls(), Calls{"start"});
  EXPECT_EQ(prop(o, PROPID_EFFECT_TIME), 300);

  // 0.9 ms is cut to 0, so no act follows. Fractions are dropped, not carried over: the three
  // frames last 34.3 ms together, but the effect counts 16 + 16 = 32.
  frame(0.0009f);
  EXPECT_EQ(prop(o, PROPID_EFFECT_FULL_TIME), 0);
  EXPECT_TRUE(rec.takeCalls().empty());
  frame(0.0167f);
  frame(0.0167f);
  EXPECT_EQ(rec.takeCalls(), (Calls{"act 16 16", "act 32 16"}));
  EXPECT_EQ(prop(o, PROPID_EFFECT_ACT_TIME), 0);
}

TEST_F(EffectsMgrTest, StartAgainRepeatsWithTimesRunningUntilItStarts)
{
  // The first 1 answers the registration, the second the first frame, and the 0 the second frame.
  // That start sets the full time back to 0 and is not followed by an act in the same frame, so
  // the third frame acts with 5 and 5.
  rec.startResults = {1, 1, 0};
  Object *o = withEffect("recorded");
  EXPECT_TRUE(scene->regEffectObj(o, false));
  frame(0.010f);
  EXPECT_EQ(prop(o, PROPID_EFFECT_FULL_TIME), 10);
  EXPECT_TRUE(o->stProps.testBits(ObjStProps::BIT_EFFECT_START_AGAIN));
  frame(0.010f);
  EXPECT_EQ(rec.takeCalls(), (Calls{"start", "start again", "start again"}));
  EXPECT_EQ(prop(o, PROPID_EFFECT_FULL_TIME), 0);
  EXPECT_FALSE(o->stProps.testBits(ObjStProps::BIT_EFFECT_FIRST_ACT | ObjStProps::BIT_EFFECT_START_AGAIN));
  frame(0.005f);
  EXPECT_EQ(rec.takeCalls(), Calls{"act 5 5"});
}

TEST_F(EffectsMgrTest, PausedKeepsTimesAndPlace)
{
  Object *a = withEffect("recorded"), *b = withEffect("recorded");
  scene->regEffectObj(a, false);
  scene->regEffectObj(b, false);
  frame(0.004f);
  scene->pauseEffect(a, true);
  // Only b moves on, from 4 to 24, while a stays at 4 and keeps its place at the front of the
  // list.
  frame(0.020f);
  EXPECT_EQ(prop(a, PROPID_EFFECT_FULL_TIME), 4);
  EXPECT_EQ(prop(b, PROPID_EFFECT_FULL_TIME), 24);
  ASSERT_EQ(listed(), 2);
  EXPECT_EQ(scene->getEffectObjs()[0], a);
  scene->pauseEffect(a, false);
  rec.takeCalls();
  frame(0.001f);
  // The first call is b's (24 + 1) and the second a's (4 + 1): the manager walks the list from the
  // end, so the object registered last acts first.
  EXPECT_EQ(rec.takeCalls(), (Calls{"act 25 1", "act 5 1"}));
}

TEST_F(EffectsMgrTest, FinishedEffectStopsAtOnceAndLeavesNextFrame)
{
  Object *o = withEffect("recorded");
  scene->regEffectObj(o, false);
  rec.actResult = IEffect::EFFECT_STOP_FINISH;
  // The stop comes in the same frame as the act that finished, but the object stays listed. The
  // next frame only takes it off the list, calls no effect method and returns false.
  EXPECT_TRUE(scene->getEffectsMgr()->act(0.002f, scene));
  EXPECT_EQ(rec.takeCalls(), (Calls{"start", "act 2 2", "stop 3"}));
  EXPECT_FALSE(o->stProps.testBits(ObjStProps::BIT_EFFECT_RUNNING));
  EXPECT_EQ(listed(), 1);
  EXPECT_FALSE(scene->getEffectsMgr()->act(0.002f, scene));
  EXPECT_EQ(listed(), 0);
  EXPECT_FALSE(o->stProps.testBits(ObjStProps::BIT_EFFECT_REGISTERED));
  EXPECT_TRUE(rec.takeCalls().empty());
}

TEST_F(EffectsMgrTest, RegisteringAgainInterruptsOrResetsInPlace)
{
  // With another object listed ahead, o sits at index 1, so a removal and fresh insertion at the
  // front would show.
  Object *first = withEffect("recorded"), *o = withEffect("recorded");
  scene->regEffectObj(first, false);
  scene->regEffectObj(o, false);
  frame(0.050f);
  rec.takeCalls();
  // Registering a running object stops it and starts it from 0 in the same call, without a second
  // list entry.
  EXPECT_TRUE(scene->regEffectObj(o, false));
  EXPECT_EQ(rec.takeCalls(), (Calls{"stop 2", "start"}));
  EXPECT_EQ(prop(o, PROPID_EFFECT_FULL_TIME), 0);
  EXPECT_TRUE(scene->regEffectObj(o, true));
  EXPECT_EQ(rec.takeCalls(), (Calls{"stop 1", "start"}));
  ASSERT_EQ(listed(), 2);
  EXPECT_EQ(scene->getEffectObjs()[1], o);
}

TEST_F(EffectsMgrTest, ObjectsThatCannotRunLeaveWithoutStop)
{
  struct Case
  {
    const char *name;
    int startResult;
    uint32_t bits, userBits;
  } cases[] = {
    {"no-such-effect", 0, 0, 0},                    // id -1
    {"recorded", IEffect::EFFECT_START_DROP, 0, 0}, // start declines
    {"recorded", 0, ObjStProps::BIT_HIDDEN, 0},
    {"recorded", 0, 0, ObjStProps::UBIT_EFFECTS_OFF},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    // Two equal answers, so that a second start in the frame below gets the same result as the one
    // at registration. The assignment also clears what an earlier case left unused.
    rec.startResults = {c.startResult, c.startResult};
    Object *o = withEffect(c.name);
    // The hidden case goes through the display property rather than the bit itself; c.bits only
    // selects it.
    o->props.setProp(PROPID_DISPLAY, c.bits ? "hide" : nullptr);
    o->stProps.user_bits |= c.userBits;
    scene->regEffectObj(o, false);
    frame(0.016f);
    EXPECT_FALSE(o->stProps.testBits(ObjStProps::BIT_EFFECT_REGISTERED));
    // Start and act calls are allowed here; only a stop would be wrong.
    for (const std::string &call : rec.takeCalls()) EXPECT_EQ(call.find("stop"), std::string::npos) << call;
  }
}

TEST_F(EffectsMgrTest, RegistrationDuringTheManagersStylePassIsTurnedIntoARestyle)
{
  // The one-shot "effect-start" registers from the style pass; inside the
  // manager's own pass that is refused and the request stays for later.
  Object *o = withEffect("recorded");
  o->props.setProp(PROPID_START_EFFECT, "yes");
  // One list entry and a single start show that the style pass did not register the object a
  // second time; that would have added "stop 2" and another "start". The changed bit asks for a
  // later style pass.
  EXPECT_TRUE(scene->regEffectObj(o, false));
  EXPECT_EQ(listed(), 1);
  EXPECT_STREQ(o->props.getProp(PROPID_START_EFFECT), "yes");
  EXPECT_TRUE(o->stProps.testBits(ObjStProps::BIT_OBJ_CHANGED));
  EXPECT_EQ(rec.takeCalls(), Calls{"start"});
  // An ordinary style pass takes the request: registered again in place.
  o->applyCss(true, false);
  // Taking the request removes the property, so later style passes do not start the effect over.
  EXPECT_EQ(o->props.getProp(PROPID_START_EFFECT), nullptr);
  EXPECT_EQ(listed(), 1);
  EXPECT_EQ(rec.takeCalls(), (Calls{"stop 2", "start"}));
}

TEST_F(EffectsMgrTest, CopyTakesTheRunningStateUnlessTheEffectDeclines)
{
  Object *src = withEffect("recorded");
  scene->regEffectObj(src, false);
  frame(0.020f);
  src->stProps.setProp(PROPID_EFFECT_DIRECTION, -9999);
  src->props.setProp(PROPID_START_EFFECT, "yes");
  Object *dst = add();
  // A value is set beforehand so that the check can tell a removal from a property that was never
  // there.
  dst->stProps.setProp(PROPID_EFFECT_DIRECTION, 1);
  EffectsMgr &mgr = *scene->getEffectsMgr();
  ASSERT_TRUE(mgr.saveTo(src, dst->stProps, dst->props));
  // stProps holds the effect as its registered id, while props holds it by name.
  EXPECT_EQ(prop(dst, PROPID_EFFECT), rec.id);
  EXPECT_EQ(prop(dst, PROPID_EFFECT_FULL_TIME), 20);
  EXPECT_EQ(prop(dst, PROPID_EFFECT_TIME), 300);
  EXPECT_EQ(prop(dst, PROPID_EFFECT_DIRECTION), -1); // unset marker: removed
  EXPECT_STREQ(dst->props.getProp(PROPID_START_EFFECT), "yes");
  EXPECT_TRUE(dst->stProps.testBits(ObjStProps::BIT_EFFECT_RUNNING));
  EXPECT_TRUE(dst->stProps.testBits(ObjStProps::BIT_EFFECT_REGISTERED));

  rec.saveResult = false;
  EXPECT_FALSE(mgr.saveTo(src, dst->stProps, dst->props));
  for (const char *declines : {"pblend", "move"})
  {
    Object *o = add();
    // The id is set directly, without registering the object: saveTo() goes by this property to
    // find the effect to ask.
    o->stProps.setProp(PROPID_EFFECT, get_gui_effect_id(declines));
    EXPECT_FALSE(mgr.saveTo(o, dst->stProps, dst->props)) << declines;
  }
  // An object with no effect has nothing to copy, and the result is false as well.
  Object *none = add();
  EXPECT_FALSE(mgr.saveTo(none, dst->stProps, dst->props));
}
} // namespace
