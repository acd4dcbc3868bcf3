// The standard transitions driven by the scene's effects manager at exact
// millisecond steps: the values each writes per step, how each stop reason
// leaves the object, and the blend buffers and second elements they hold.
#include "reTestEnv.h"

#include <zaGUI/effectsMgr.h>
#include <zaGUI/guiRegistry.h>
#include <zaGUI/object.h>
#include <zaGUI/objScene.h>
#include <zaGUI/propNames.h>
#include <zaGUI/reBase.h>
#include <zaGUI/stdEffects.h>

#include "../effects/effectTime.h"

#include <limits.h>
#include <math.h>
#include <random>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

using namespace zagui;

namespace
{
using Props = std::initializer_list<std::pair<int, const char *>>;

// Fixture for driving one object's effect by hand. Objects are built from property lists,
// registered with the scene's effects manager and advanced in whole milliseconds. Message counts
// run over a whole test, because nothing here clears the log between objects.
class StdEffectsTest : public retest::ReTest
{
protected:
  void SetUp() override
  {
    ReTest::SetUp();
    // Fresh registrations: the effects' own property ids follow this scene's name table.
    shutdown_gui_effects();
    // Must follow the shutdown: ids resolved under an earlier name table would miss the properties
    // that own() looks up by name.
    register_all_std_effects();
    scene->setEffectsMgr(new EffectsMgr);
    scene->setErrorHandler(&log);
  }

  EffectsMgr &mgr() { return *scene->getEffectsMgr(); }

  // An object with an element and the given markup properties, styled.
  Object *obj(Props props, const char *re_type = nullptr)
  {
    Object *o = add(nullptr, "x");
    if (re_type) o->props.setProp(PROPID_RE_TYPE, re_type);
    for (const auto &p : props) o->props.setProp(p.first, p.second);
    // The order matters: the properties, element type included, have to be in place before the
    // style pass, and the element is created from the styled result.
    o->applyCss(true, false);
    o->renderCreate();
    return o;
  }
  // Registers at once, so the effect's first start has already run on return. A test that needs a
  // direction or an element size in place before that start calls obj() and registers by itself.
  Object *started(Props props, const char *re_type = nullptr)
  {
    Object *o = obj(props, re_type);
    EXPECT_TRUE(scene->regEffectObj(o, false));
    return o;
  }
  // Advances the object's effect by ms; whether it still runs.
  bool step(Object *o, int ms)
  {
    // Acts on this object alone with an exact time. The running bit is read after the act, so the
    // step that finishes an effect already returns false.
    mgr().objectAct(o, ms);
    return o->stProps.testBits(ObjStProps::BIT_EFFECT_RUNNING);
  }
  // -777 is the default for a property that is not set, so comparing with it checks that an effect
  // removed its value. No expected value in these tests may equal it.
  static long num(Object *o, int id) { return o->stProps.getProp(id, -777); }
  static long own(Object *o, const char *name) { return o->stProps.getProp(get_prop_name_id(name), -777); }
  static std::string text(Object *o, int id)
  {
    // Compares the object's own value with the styled one. Equal values give a single text and
    // differing ones give both, so 45 against 50 reads "45|50". A plain "45" therefore proves that
    // both sets were written; "-" means neither holds the property.
    const char *b = o->props.getProp(id), *f = o->finalProps.getProp(id);
    std::string s = b ? b : "-";
    // The null test comes first so that the string comparison never receives a null pointer.
    if ((b == nullptr) != (f == nullptr) || (b && s != f)) s += std::string("|") + (f ? f : "-");
    return s;
  }
  int reports(const char *effect)
  {
    int n = 0;
    // Matches the whole message with the effect's name in it, so reports by other effects in the
    // same test are not counted.
    for (const std::string &m : log.list) n += m == std::string("2:effect: '") + effect + "': effect-time <= 0!";
    return n;
  }

  guitest::MessageLog log;
};

// --- fade ---------------------------------------------------------------

// Fading in from 1 to "transparent" 60 over 300 ms, and out from 59 to 0;
// each finishes at the act that would pass its end, leaving the end value.
// The amount at a moment is taken in integers; it must be the floor of the
// exact product plus the base, clamped, for every rate, time and base.
TEST(EffectAmount, MatchesTheExtendedPrecisionFloor)
{
  // The product of a 24-bit float mantissa and an int fits the 64-bit mantissa of an x87 long
  // double, so there the floor is taken of an exact value.
  auto reference = [](float rate, int t, long base)
  { return effect_clamp_int(floorl((long double)rate * t) + (long double)base); };
  // Signed zeros, subnormals, the 2^24 limit of exact float integers, infinities and NaN. The tiny
  // negative rates matter because floor takes -1e-30 x 1 to -1, where truncation would give 0.
  const float rates[] = {0.f,       -0.f,     1.f,       -1.f,   0.2f,    -0.2f,      1.f / 3,    100.f / 300,
                         255.f / 7, 1e-30f,   -1e-30f,   1e-45f, -1e-45f, 16777215.f, 16777216.f, 3e9f,
                         -3e9f,     INFINITY, -INFINITY, NAN,    0.0125f, 359.99997f};
  const int times[] = {0, 1, -1, 2, 3, 7, 299, 300, 301, 1000, 100000000, INT_MAX, INT_MIN, -12345};
  // Bases beyond the int range show that the clamp comes after the sum: rate -1, time 7 and base
  // INT_MAX + 5 must give INT_MAX - 2, not a value clamped beforehand.
  const long bases[] = {0, 1, -1, 90, -90, INT_MAX, INT_MIN, (long)INT_MAX + 5, LONG_MAX, LONG_MIN};
  for (float r : rates)
    for (int t : times)
      for (long b : bases) ASSERT_EQ(effect_amount_at(r, t, b), reference(r, t, b)) << r << " x " << t << " + " << b;
  // The fixed seed makes each run try the same sequence, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int i = 0; i < 200000; i++)
  {
    // Random bit patterns rather than random numbers reach every exponent, along with subnormals,
    // infinities and NaN.
    uint32_t bits = rng();
    float r;
    memcpy(&r, &bits, sizeof(r));
    // The random shift of 0 to 30 bits spreads the magnitudes; without it nearly all times would
    // be huge. The sign survives, and a shift of 30 leaves only -2 to 1.
    const int t = (int)rng() >> (rng() % 31);
    const long b = (long)(int)rng() >> (rng() % 31);
    ASSERT_EQ(effect_amount_at(r, t, b), reference(r, t, b)) << r << " x " << t << " + " << b;
  }
}

// The rate is 60 / 300 = 0.2 per millisecond. Fading in, 1 ms gives 0.2, rounded down to 0, so the
// value dips below its starting 1; 150 ms gives 30 and 300 ms gives 60.
TEST_F(StdEffectsTest, FadeRunsToItsEndAndFinishesPastIt)
{
  struct Case
  {
    int dir;
    std::vector<int> values; // at start, then after 1, 149, 150 and 5 ms more
  } cases[] = {{1, {1, 0, 30, 60, 60}}, {0, {59, 60, 30, 0, 0}}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.dir);
    Object *o = obj({{PROPID_EFFECT, "fade"}, {PROPID_EFFECT_TIME, "300"}, {PROPID_TRANSP, "60"}});
    // Set before registering, because the start value (1 or 59) is chosen during registration.
    o->stProps.setProp(PROPID_EFFECT_DIRECTION, c.dir);
    scene->regEffectObj(o, false);
    std::vector<int> seen{(int)num(o, PROPID_TRANSP_NOW_RE_1)};
    for (int ms : {1, 149, 150})
    {
      // Still running at exactly 300 ms with the end value showing; only the act after that
      // finishes the fade.
      EXPECT_TRUE(step(o, ms));
      seen.push_back((int)num(o, PROPID_TRANSP_NOW_RE_1));
    }
    EXPECT_FALSE(step(o, 5));
    seen.push_back((int)num(o, PROPID_TRANSP_NOW_RE_1));
    EXPECT_EQ(seen, c.values);
    EXPECT_EQ(own(o, "effectFadeDirection"), -777);
  }
  EXPECT_TRUE(log.list.empty());
}

TEST_F(StdEffectsTest, FadeStopReasonsLeaveTheirEndStates)
{
  // After 100 ms at 0.2 per millisecond the fade has moved by 20. Reason 1 goes back to where the
  // fade began, reason 3 jumps to its end, and reason 2 keeps the value reached: 20 going in, 60 -
  // 20 = 40 going out.
  struct Row
  {
    int dir, reason;
    long after;
  } rows[] = {{1, 1, 0}, {0, 1, 60}, {1, 3, 60}, {0, 3, 0}, {1, 2, 20}, {0, 2, 40}};
  for (const Row &r : rows)
  {
    SCOPED_TRACE(std::to_string(r.dir) + " " + std::to_string(r.reason));
    Object *o = obj({{PROPID_EFFECT, "fade"}, {PROPID_EFFECT_TIME, "300"}, {PROPID_TRANSP, "60"}});
    o->stProps.setProp(PROPID_EFFECT_DIRECTION, r.dir);
    scene->regEffectObj(o, false);
    step(o, 100);
    mgr().resetEffect(o, r.reason);
    EXPECT_EQ(num(o, PROPID_TRANSP_NOW_RE_1), r.after);
    EXPECT_EQ(own(o, "effectFadeDirection"), -777);
  }
}

TEST_F(StdEffectsTest, FadeAndBlendReportATimeThatIsNotPositiveAndFinishAfterOneMillisecond)
{
  for (const char *name : {"fade", "blend"})
  {
    Object *o = started({{PROPID_EFFECT, name}, {PROPID_EFFECT_TIME, "0"}, {PROPID_TRANSP, "80"}});
    // The report comes from the start itself, before any step. The same count at the end of the
    // loop shows that the acts do not repeat it.
    EXPECT_EQ(reports(name), 1) << name;
    // The whole opacity at 1 ms: fade shows it once, blend finishes on reaching it.
    bool fade = name[0] == 'f';
    EXPECT_EQ(step(o, 1), fade) << name;
    if (fade)
    {
      EXPECT_EQ(num(o, PROPID_TRANSP_NOW_RE_1), 80);
      EXPECT_FALSE(step(o, 1));
    }
    EXPECT_EQ(reports(name), 1) << name;
  }
}

// --- blend --------------------------------------------------------------

TEST_F(StdEffectsTest, BlendFadesTheNewLookOverAFrozenCopyOfTheOld)
{
  Object *o = obj({{PROPID_EFFECT, "blend"}, {PROPID_EFFECT_TIME, "200"}});
  IRenderElem *old = o->re;
  // Filled in by hand before the start, since the fresh element takes over the old one's size
  // there.
  old->pos = IPoint2{5, 6};
  old->size = IPoint2{70, 80};
  scene->regEffectObj(o, false);
  ASSERT_EQ(o->re2, old);
  ASSERT_NE(o->re, old);
  EXPECT_TRUE(old->flags & RendElemBase::FLAG_FROZEN);
  EXPECT_EQ(o->re->size.x, 70);
  // The two opacities do not mirror each other. Halfway through, the new look is at 50 while the
  // old one is at 100 underneath, so the background does not show through the mix.
  EXPECT_EQ(num(o, PROPID_TRANSP_NOW_RE_1), 1);
  EXPECT_EQ(num(o, PROPID_TRANSP_NOW_RE_2), 99);
  EXPECT_TRUE(step(o, 100));
  EXPECT_EQ(num(o, PROPID_TRANSP_NOW_RE_1), 50);
  EXPECT_EQ(num(o, PROPID_TRANSP_NOW_RE_2), 100);
  // Finished: the old element stays for the draw that releases it.
  EXPECT_FALSE(step(o, 100));
  EXPECT_EQ(o->re2, old);
  EXPECT_EQ(num(o, PROPID_TRANSP_NOW_RE_2), -777);
}

TEST_F(StdEffectsTest, BlendRestartedUnderWayKeepsTwoElements)
{
  // Calls the effect's start directly, past the manager, so no stop runs first and the restart
  // meets two live elements.
  IEffect *blend = get_std_effect("blend");
  for (bool swapped : {false, true})
  {
    SCOPED_TRACE(swapped);
    Object *o = started({{PROPID_EFFECT, "blend"}, {PROPID_EFFECT_TIME, "200"}});
    IRenderElem *fresh = o->re, *old = o->re2;
    step(o, 120); // new look at 60, old at 100
    // Makes the old look fainter (40) than the new one (60, from 120 ms at 0.5). The restart then
    // swaps the elements so that the more visible one lies underneath and keeps its 60. Without
    // the swap the old one stays there at 100. In both cases the same two elements are reused and
    // no third appears.
    if (swapped) o->stProps.setProp(PROPID_TRANSP_NOW_RE_2, 40);
    EXPECT_EQ(blend->start(o, false), 0);
    EXPECT_EQ(o->re, swapped ? old : fresh);
    EXPECT_EQ(o->re2, swapped ? fresh : old);
    EXPECT_EQ(num(o, PROPID_TRANSP_NOW_RE_1), 1);
    EXPECT_EQ(num(o, PROPID_TRANSP_NOW_RE_2), swapped ? 60 : 100);
    EXPECT_EQ(own(o, "effectBlendStartVal2"), swapped ? 60 : 100);
  }
}

TEST_F(StdEffectsTest, BlendInterruptedReleasesTheSecondElementAtOnce)
{
  Object *o = started({{PROPID_EFFECT, "blend"}, {PROPID_EFFECT_TIME, "200"}});
  step(o, 50);
  ASSERT_NE(o->re2, nullptr);
  scene->regEffectObj(o, false); // again, without restart: interrupt, then a fresh start
  EXPECT_NE(o->re2, nullptr);
  mgr().resetEffect(o, IEffect::EFFECT_STOP_INTERRUPT);
  // Unlike a finish, which leaves the second element in place, an interrupt clears it within the
  // call, with no draw in between.
  EXPECT_EQ(o->re2, nullptr);
  EXPECT_EQ(num(o, PROPID_TRANSP_NOW_RE_1), -777);
  EXPECT_EQ(own(o, "effectBlendStartVal1"), 0); // start values stay
}

// --- pblend -------------------------------------------------------------

TEST_F(StdEffectsTest, PblendCapturesTwiceBlendsAndReleasesBothBuffers)
{
  // This effect starts twice. The first start captures the old look and asks to be started again;
  // the second, inside the next act, captures the new look. Hence one buffer here and two after
  // the step.
  Object *o = started({{PROPID_EFFECT, "pblend"}, {PROPID_EFFECT_TIME, "300"}, {PROPID_COLOR, "#ff000000"}}, "text");
  EXPECT_TRUE(o->stProps.testBits(ObjStProps::BIT_EFFECT_START_AGAIN));
  EXPECT_EQ(mgr().heldBlendBuffers(), 1);
  // The new look arrives with the next style pass, which the second start sees.
  o->props.setProp(PROPID_COLOR, "#ff0000ff");
  o->stProps.bits |= ObjStProps::BIT_OBJ_CHANGED;
  EXPECT_TRUE(step(o, 16));
  EXPECT_FALSE(o->stProps.testBits(ObjStProps::BIT_EFFECT_FIRST_ACT));
  EXPECT_EQ(mgr().heldBlendBuffers(), 2);
  // Still wholly the old colour: the 16 ms of the act that made the second start do not count
  // towards the blend, which is why 150 + 150 ms ends it exactly.
  EXPECT_EQ(num(o, PROPID_COLOR), 0xff000000);
  EXPECT_TRUE(step(o, 150));
  long mid = num(o, PROPID_COLOR);
  // Halfway from 0x00 to 0xff in the low byte is about 0x7f; the window leaves room for rounding.
  EXPECT_GT(mid & 0xff, 0x70);
  EXPECT_LT(mid & 0xff, 0x90);
  EXPECT_FALSE(step(o, 150));
  // The blended colour was an override in the state properties; once it is removed, the styled
  // colour applies again.
  EXPECT_EQ(num(o, PROPID_COLOR), -777);
  EXPECT_EQ(mgr().heldBlendBuffers(), 0);
}

TEST_F(StdEffectsTest, PblendBuffersGoBackWhenTheObjectLeavesOrIsDropped)
{
  // Removal while running, with and without the transition bit.
  for (bool transition : {false, true})
  {
    Object *o = started({{transition ? PROPID_TRANSITION : PROPID_EFFECT, "pblend"}, {PROPID_EFFECT_TIME, "300"}}, "text");
    // Needed to reach the second start, so that the removal has two buffers to give back and not
    // one.
    step(o, 16);
    ASSERT_EQ(mgr().heldBlendBuffers(), 2);
    scene->delObject(scene->getRoot(), o, true);
    EXPECT_EQ(mgr().heldBlendBuffers(), 0) << transition;
  }
  // Dropped at the second start: the element gave no second capture.
  Object *o = started({{PROPID_EFFECT, "pblend"}, {PROPID_EFFECT_TIME, "300"}}, "text");
  o->props.setProp(PROPID_RE_TYPE, (const char *)nullptr);
  IRenderElem *plain = new (uimem) IRenderElem;
  // References are counted by hand here: the new element gets its own before the old one loses the
  // object's.
  plain->addRef();
  o->re->delRef();
  o->re = plain;
  plain->type = -2; // kept through the style pass only if it matches, so keep the pass away
  o->stProps.bits &= ~ObjStProps::BIT_OBJ_CHANGED;
  // The whole manager acts, in seconds rather than milliseconds, because the check is whether it
  // still keeps the object registered. The buffer from the first start must go back too, although
  // the blend never ran.
  mgr().act(0.016f, scene);
  EXPECT_FALSE(o->stProps.testBits(ObjStProps::BIT_EFFECT_REGISTERED));
  EXPECT_EQ(mgr().heldBlendBuffers(), 0);
}

TEST_F(StdEffectsTest, PblendSlotsAnswerOnlyTheirOwnObject)
{
  Object *o = started({{PROPID_EFFECT, "pblend"}, {PROPID_EFFECT_TIME, "300"}}, "text");
  step(o, 16);
  ASSERT_EQ(mgr().heldBlendBuffers(), 2);
  // A copy of the property set on another object frees nothing of them.
  Object *copy = obj({}, "text");
  // The copied set carries the original's buffer slots. Stopping the effect on the copy must
  // notice that they belong to another object, or the running blend would lose its buffers.
  o->stProps.copyTo(copy->stProps);
  get_std_effect("pblend")->stop(copy, IEffect::EFFECT_STOP_FINISH);
  EXPECT_EQ(mgr().heldBlendBuffers(), 2);
  // Nor does a restored older set after the buffers went.
  Object *saved = obj({}, "text");
  // Saved while the buffers are still held, so that restoring it after the reset brings back slots
  // that are no longer valid. The stop that follows must release nothing a second time.
  o->stProps.copyTo(saved->stProps);
  mgr().resetEffect(o, IEffect::EFFECT_STOP_RESET);
  EXPECT_EQ(mgr().heldBlendBuffers(), 0);
  saved->stProps.copyTo(o->stProps);
  get_std_effect("pblend")->stop(o, IEffect::EFFECT_STOP_FINISH);
  EXPECT_EQ(mgr().heldBlendBuffers(), 0);
}

TEST_F(StdEffectsTest, PblendWithoutBuffersIsDroppedAndWithoutTimeFinishesAtFirstAct)
{
  // Registration still succeeds for an element that yields no buffer; the object is dropped only
  // at the manager's next act.
  Object *plain = started({{PROPID_EFFECT, "pblend"}, {PROPID_EFFECT_TIME, "300"}}, "Transparent");
  EXPECT_EQ(mgr().heldBlendBuffers(), 0);
  mgr().act(0.016f, scene);
  EXPECT_FALSE(plain->stProps.testBits(ObjStProps::BIT_EFFECT_REGISTERED));

  Object *o = started({{PROPID_EFFECT, "pblend"}, {PROPID_EFFECT_TIME, "0"}}, "text");
  EXPECT_TRUE(step(o, 16)); // the second start
  // The time is not examined at either start, so the report appears only with the first act of the
  // blend proper, which also finishes it.
  EXPECT_EQ(reports("pblend"), 0);
  EXPECT_FALSE(step(o, 16));
  EXPECT_EQ(reports("pblend"), 1);
  EXPECT_EQ(mgr().heldBlendBuffers(), 0);
}

// --- flash --------------------------------------------------------------

TEST_F(StdEffectsTest, FlashPulsesDownAndUpUntilStopped)
{
  // With 200 ms each half takes 100 ms, one unit per millisecond. The act that passes the end of a
  // half only turns the direction and drops the excess: after the 1 ms turn at 0, the next 50 ms
  // give 50, not 51. The last 30 ms likewise give 100 - 30 = 70.
  struct Case
  {
    const char *time;
    std::vector<int> steps, values;
  } cases[] = {
      {"200", {50, 50, 1, 50, 50, 1, 30}, {50, 0, 0, 50, 100, 100, 70}},
      // Half a millisecond: the whole opacity each millisecond, no report.
      {"1", {1, 1, 1, 1, 1}, {0, 0, 100, 100, 0}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.time);
    Object *o = started({{PROPID_EFFECT, "flash"}, {PROPID_EFFECT_TIME, c.time}});
    std::vector<int> seen;
    for (int ms : c.steps)
    {
      // A flash has no end of its own, so each step must report it as running until the reset
      // below.
      EXPECT_TRUE(step(o, ms));
      seen.push_back((int)num(o, PROPID_TRANSP_NOW_RE_1));
    }
    EXPECT_EQ(seen, c.values);
    mgr().resetEffect(o, IEffect::EFFECT_STOP_INTERRUPT);
    EXPECT_EQ(num(o, PROPID_TRANSP_NOW_RE_1), 100);
    EXPECT_EQ(own(o, "effectFlashDirection"), -777);
  }
  EXPECT_TRUE(log.list.empty());
}

// --- expand -------------------------------------------------------------

TEST_F(StdEffectsTest, ExpandRevealsTheHeightThenFinishes)
{
  Object *o = obj({{PROPID_EFFECT, "expand"}, {PROPID_EFFECT_TIME, "500"}});
  o->re->size = IPoint2{40, 100};
  scene->regEffectObj(o, false);
  // Put in again after the start, so that the heights below are measured against 100 whatever the
  // start left in the element.
  o->re->size = IPoint2{40, 100};
  int w = 0, v = 0;
  ASSERT_TRUE(o->stProps.getProp2x16(PROPID_VZ_SIZE, w, v));
  EXPECT_EQ(w, -1);
  EXPECT_EQ(v, 0);
  std::vector<int> seen;
  // 100 / 500 = 0.2 of height per millisecond, rounded down: 1 ms shows 0, 5 ms shows 1, 250 ms
  // shows 50. At 505 ms the clip is 101, past the full height, yet still running; the following
  // act finishes and removes it.
  for (int ms : {1, 4, 245, 250, 5})
  {
    EXPECT_TRUE(step(o, ms));
    o->stProps.getProp2x16(PROPID_VZ_SIZE, w, v);
    seen.push_back(v);
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 50, 100, 101}));
  EXPECT_EQ(w, -1);
  EXPECT_FALSE(step(o, 5));
  EXPECT_EQ(num(o, PROPID_VZ_SIZE), -777);
}

TEST_F(StdEffectsTest, ExpandInterruptedStaysClipped)
{
  Object *o = obj({{PROPID_EFFECT, "expand"}, {PROPID_EFFECT_TIME, "500"}});
  o->re->size = IPoint2{40, 100};
  scene->regEffectObj(o, false);
  o->re->size = IPoint2{40, 100};
  step(o, 150);
  mgr().resetEffect(o, IEffect::EFFECT_STOP_INTERRUPT);
  int w = 0, v = 0;
  ASSERT_TRUE(o->stProps.getProp2x16(PROPID_VZ_SIZE, w, v));
  // 150 ms at 0.2 is 30. The clip is kept, whereas a finish removes the property.
  EXPECT_EQ(v, 30);
}

// --- sector -------------------------------------------------------------

TEST_F(StdEffectsTest, SectorSweepsAndEachStopLeavesItsAngles)
{
  // The second pair of angles is an amount to add, not a target: 0 + 90 = 90 and 20 + 30 = 50,
  // with 45 and 35 halfway. Reason 0 stands for running to the natural end. Reason 1 restores the
  // starting angles, while 2 and 3 both leave the final ones.
  struct Row
  {
    int reason;
    const char *after1, *after2;
  } rows[] = {{0, "90", "50"}, {1, "0", "20"}, {2, "90", "50"}, {3, "90", "50"}};
  for (const Row &r : rows)
  {
    SCOPED_TRACE(r.reason);
    Object *o = started({{PROPID_EFFECT, "sector"},
                         {PROPID_EFFECT_TIME, "300"},
                         {PROPID_ANGLE_1, "0"},
                         {PROPID_ANGLE_2, "20"},
                         {PROPID_E_ANGLE_1, "90"},
                         {PROPID_E_ANGLE_2, "30"}},
                        "sector");
    EXPECT_TRUE(step(o, 150));
    EXPECT_EQ(text(o, PROPID_ANGLE_1), "45");
    EXPECT_EQ(text(o, PROPID_ANGLE_2), "35");
    if (r.reason)
      mgr().resetEffect(o, r.reason);
    else
    {
      EXPECT_TRUE(step(o, 150));
      EXPECT_EQ(text(o, PROPID_ANGLE_1), "90");
      EXPECT_FALSE(step(o, 1));
    }
    EXPECT_EQ(text(o, PROPID_ANGLE_1), r.after1);
    EXPECT_EQ(text(o, PROPID_ANGLE_2), r.after2);
    // The amounts are used up by each kind of stop, so a later start does not add them again.
    EXPECT_EQ(num(o, PROPID_E_ANGLE_1), -777);
    EXPECT_EQ(own(o, "effectSectorStartAng1"), -777);
  }
}

// --- move ---------------------------------------------------------------

TEST_F(StdEffectsTest, MovePinsTheObjectAndShiftsOnlyTheGivenAxis)
{
  Object *o = started({{PROPID_EFFECT, "move"},
                       {PROPID_EFFECT_TIME, "500"},
                       {PROPID_POSITION, "absolute"},
                       {PROPID_LEFT, "30"},
                       {PROPID_TOP, "40"},
                       {PROPID_E_MOVE_X, "50"}});
  o->re->size = IPoint2{20, 10};
  EXPECT_TRUE(o->stProps.testBits(ObjStProps::BIT_EFFECT_START_AGAIN));
  // The first start writes no position; it is pinned at the second start, from where the object
  // then stands.
  EXPECT_EQ(text(o, PROPID_POS), "-");
  o->re->size = IPoint2{20, 10};
  EXPECT_TRUE(step(o, 16)); // the second start, after layout
  o->re->size = IPoint2{20, 10};
  EXPECT_EQ(text(o, PROPID_POS), "30,40");
  EXPECT_EQ(num(o, PROPID_E_MOVE_Y), -777);
  // 50 / 500 = 0.1 per millisecond, counted from the second start: 30 + 25 = 55 and later 30 + 50
  // = 80. The top stays at 40 because no vertical amount was given.
  EXPECT_TRUE(step(o, 250));
  EXPECT_EQ(text(o, PROPID_POS), "55,40");
  // The size is pinned together with the position, although no size change was asked for.
  EXPECT_EQ(text(o, PROPID_SIZE), "20,10");
  EXPECT_TRUE(step(o, 250));
  EXPECT_EQ(text(o, PROPID_POS), "80,40");
  EXPECT_FALSE(step(o, 1));
  EXPECT_EQ(text(o, PROPID_POS), "80,40");
  EXPECT_EQ(num(o, PROPID_E_MOVE_X), -777);
}

TEST_F(StdEffectsTest, MoveStopReasons)
{
  // The first step only makes the second start, so 24 ms count. Reason 2 keeps what was reached:
  // 30 + 12 = 42, 40 + 4.8 rounded down = 44, 20 + 1.44 rounded down = 21, and it keeps the
  // amounts too. Reason 1 restores the start; reason 3 lands on the full sums 80, 60 and 26.
  struct Row
  {
    int reason;
    const char *pos, *size;
    bool ratesKept;
  } rows[] = {{1, "30,40", "20,10", false}, {2, "42,44", "21,10", true}, {3, "80,60", "26,10", false}};
  for (const Row &r : rows)
  {
    SCOPED_TRACE(r.reason);
    Object *o = started({{PROPID_EFFECT, "move"},
                         {PROPID_EFFECT_TIME, "100"},
                         {PROPID_POSITION, "absolute"},
                         {PROPID_LEFT, "30"},
                         {PROPID_TOP, "40"},
                         {PROPID_E_MOVE_X, "50"},
                         {PROPID_E_MOVE_Y, "20"},
                         {PROPID_E_SIZE_X, "6"}});
    o->re->size = IPoint2{20, 10};
    step(o, 16);
    step(o, 24);
    mgr().resetEffect(o, r.reason);
    EXPECT_EQ(text(o, PROPID_POS), r.pos);
    EXPECT_EQ(text(o, PROPID_SIZE), r.size);
    EXPECT_EQ(num(o, PROPID_E_MOVE_X) != -777, r.ratesKept);
  }
}

TEST_F(StdEffectsTest, ATimeThatIsNotPositiveIsReportedOncePerRate)
{
  Object *o = started(
      {{PROPID_EFFECT, "move"}, {PROPID_E_MOVE_X, "5"}, {PROPID_E_MOVE_Y, "6"}, {PROPID_E_SIZE_X, "7"}, {PROPID_E_SIZE_Y, "8"}});
  // Brings the move to its second start; by then each of the four amounts has reported once.
  step(o, 16);
  EXPECT_EQ(reports("move"), 4);
  started({{PROPID_EFFECT, "sector"}, {PROPID_EFFECT_TIME, "-5"}, {PROPID_E_ANGLE_1, "90"}}, "sector");
  // Two reports although only one angle amount is given: a rate is worked out for both angles.
  EXPECT_EQ(reports("sector"), 2);
  started({{PROPID_EFFECT, "expand"}});
  EXPECT_EQ(reports("expand"), 1);
}
} // namespace

namespace
{
TEST_F(StdEffectsTest, AmountsPastTheIntRangeAreHeldAtItsEdges)
{
  Object *o = started({{PROPID_EFFECT, "move"},
                       {PROPID_EFFECT_TIME, "10"},
                       {PROPID_POSITION, "absolute"},
                       {PROPID_LEFT, "30"},
                       {PROPID_E_MOVE_X, "2147483647"},
                       {PROPID_E_MOVE_Y, "-2147483647"}});
  step(o, 16);
  EXPECT_TRUE(step(o, 10));
  // 30 + 2147483647 is held at INT_MAX. Downwards, the rate -214748364.7 becomes -214748368 as a
  // float, so ten milliseconds overshoot the given amount and are held at INT_MIN.
  EXPECT_EQ(text(o, PROPID_POS), "2147483647,-2147483648");
  mgr().resetEffect(o, IEffect::EFFECT_STOP_FINISH);
  // A finish adds the given amount itself instead of rate times time, so the vertical end is exact
  // again.
  EXPECT_EQ(text(o, PROPID_POS), "2147483647,-2147483647");

  Object *s = started(
      {{PROPID_EFFECT, "sector"}, {PROPID_EFFECT_TIME, "1"}, {PROPID_ANGLE_1, "-2000000000"}, {PROPID_E_ANGLE_1, "-2000000000"}},
      "sector");
  EXPECT_TRUE(step(s, 1));
  // -2000000000 twice is -4000000000, below the int range, so the angle stops at INT_MIN instead
  // of wrapping round to a positive value.
  EXPECT_EQ(text(s, PROPID_ANGLE_1), "-2147483648");
}
} // namespace
