// The property-animation behaviours on a markup scene: easing curves and the
// Bezier solver, the phase advance and blend step, and each behaviour's
// writes frame by frame.
#include "stdBhvEnv.h"

#include "bhvNativeAnim.h"

#include <zaGUI/controlUtils.h>

#include <startup/globals.h>
#include <testSupport/assertRecorder.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

namespace
{
using namespace zagui;

// Tests the animation behaviours from the inside out: first the easing curves, the Bezier solver
// and the blend step as plain functions, then whole behaviours on a scene loaded from markup. A
// scene test loads its boxes, sets a phase from 0 to 1 through the fixture, runs frames of a given
// length and reads the texts that the behaviour wrote to the final properties. Durations in markup
// are in milliseconds, while frame lengths are in seconds. Most scenes set blend-time=0, so that a
// value lands on its curve at once and can be compared exactly.
TEST(AnimCurves, SamplePointsNamesAndSolver)
{
  struct Row
  {
    const char *name;
    // t may lie outside 0 to 1: linear answers 0.3 for -0.3, and square answers 1 for 2. Inside,
    // squareInv at 0.5 is 1 - 0.5 * 0.5 = 0.75.
    float t, want;
  } rows[] = {
      {"linear", -0.3f, 0.3f},
      {"square", 2.f, 1.f},
      {"squareInv", 0.5f, 0.75f},
      {"delayedSquareInv", 0.25f, 0.75f},
      {"delayedSquareInv", 0.6f, 1.f},
      {"squareSym", 0.75f, 0.875f},
      {"cube", 0.5f, 0.125f},
      {"cubeInv", 0.5f, 0.875f},
      {"elastic", 0.5f, 1.5f},
      {"elasticSmall", 0.5f, 1.05f},
      {"delayed_square", 0.75f, 0.25f},
      {"projector", 0.00625f, 0.5f},
      {"doubleCos", 0.25f, 0.f},
      {"doubleBlink", 0.25f, 1.f},
      {"blink", 0.05f, 0.5f},
      {"blink", 0.55f, 0.5f},
      {"blink", 1.f, 0.f},
      {"sin", 0.5f, 1.f},
      {"delayed", 0.125f, 0.5f},
      {"delayedInv", 0.5f, 0.f},
      {"delayedInv", 0.875f, 0.5f},
      {"blinkSin", 0.75f, 0.27777778f},
      {"blinkCos", 0.05f, 0.375f},
      {"rouletteCubicBezier", 1.f, 1.f},
      {"rouletteCubicBezierBackFunc", 0.f, 0.f},
      {"rouletteCubicBezierBackFunc", 1.f, 1.f},
  };
  for (const Row &r : rows)
    EXPECT_NEAR(easingfunction::func_value(easingfunction::func_index_by_name(r.name), r.t), r.want, 2e-5f)
        << r.name << " at " << r.t;

  // An empty, null, wrongly cased or unknown name falls back to index 0, linear, so a typing error
  // in markup still animates.
  EXPECT_EQ(easingfunction::func_index_by_name(""), 0);
  EXPECT_EQ(easingfunction::func_index_by_name(nullptr), 0);
  EXPECT_EQ(easingfunction::func_index_by_name("Linear"), 0) << "letter case matters";
  EXPECT_EQ(easingfunction::func_index_by_name("bogus"), 0) << "unknown names are linear";
  EXPECT_EQ(easingfunction::func_index_by_name("cube"), 5);
  EXPECT_EQ(easingfunction::func_index_by_name("rouletteCubicBezierBackFunc"), 20);
  // The name table ends with a null entry, here at 21, right after the last curve at 20.
  EXPECT_EQ(easingfunction::func_names[21], nullptr);
  EXPECT_FLOAT_EQ(easingfunction::func_value(21, 0.4f), 0.4f) << "an index past the table is linear";
  EXPECT_FLOAT_EQ(easingfunction::func_value(-1, 0.4f), 0.4f);

  // Curve 19 is the Bezier curve with control points (0.16, 0) and (0, 1), the same numbers from
  // which the coefficients below are built.
  EXPECT_FLOAT_EQ(cubicbeziersolver::solve(0.5f, 0.16f, 0, 0, 1), easingfunction::func_value(19, 0.5f));
  // The solver inverts x: the y it answers lies on the curve at the t it found.
  const float cx = 3 * 0.16f, bx = 3 * (0 - 0.16f) - cx, ax = 1 - cx - bx;
  // solveCurveX finds t for an x, and sampleCurveX turns that t back into x. The tolerance is ten
  // times the solver's own 1e-6.
  for (float x : {0.1f, 0.5f, 0.9f})
    EXPECT_NEAR(cubicbeziersolver::sampleCurveX(cubicbeziersolver::solveCurveX(x, 1e-6f, ax, bx, cx), ax, bx, cx), x, 1e-5f);
  // With all coefficients 0 the slope is 0 and Newton has nothing to divide by. An x outside the
  // range then gives the nearer end: 0 for -0.5, and 1 for 1.5.
  EXPECT_EQ(cubicbeziersolver::solveCurveX(-0.5f, 1e-6f, 0, 0, 0), 0.f) << "a flat curve leaves Newton for the bisection";
  EXPECT_EQ(cubicbeziersolver::solveCurveX(1.5f, 1e-6f, 0, 0, 0), 1.f);
}

// The step covers the share r = 4 * dt / blend of the remaining way: 4 * 0.0125 / 0.1 = 0.5 takes
// 0 to 50 on the way to 100. From r = 1 on it lands on the target. A step shorter than one unit is
// raised to one, so slow frames still make progress, and a rest of less than one unit is closed at
// once.
TEST(AnimCurves, BlendStep)
{
  struct Row
  {
    float c, v, dt, blend, want;
  } rows[] = {
      {0, 100, 0.0125f, 0.1f, 50},                                         // r = 0.5
      {0, 100, 0.03f, 0.1f, 100},                                          // r = 1.2: straight to the target
      {99.5f, 100, 0.0125f, 0.1f, 100}, {10, 10.8f, 0.0125f, 0.1f, 10.8f}, // within a unit
      {0, 100, 0.0001f, 0.1f, 1},                                          // at least one unit a frame
      {0, -100, 0, 0.1f, -1}, // no time: one unit, towards the target       {0, 100, 0.0125f, 0, 100}, // blending off
  };
  for (const Row &r : rows)
    EXPECT_FLOAT_EQ(anim_blend_step(r.c, r.v, r.dt, r.blend), r.want) << r.c << " -> " << r.v << " dt " << r.dt;
}

// Fixture for the scene tests. A phase lives as a number in stProps and is mirrored as text in the
// final properties, so phase() and prop() can rightly disagree about the same timer name.
class Anim : public bhvtest::BhvTest
{
protected:
  void SetUp() override
  {
    BhvTest::SetUp();
    // Registered again, the behaviours resolve their property names afresh.
    IBehaviour *const mine[] = {
        &basicSizeBhv_obj,        &basicPosBhv_obj,         &basicRotationBhv_obj, &basicTransparencyBhv_obj,
        &syncTransparencyBhv_obj, &massTransparencyBhv_obj, &basicFontSizeBhv_obj, &basicFontSizeTextAreaBhv_obj,
        &multiLayerImageBhv_obj,  &shakePosBhv_obj,         &shakeRotationBhv_obj};
    // All are taken out before the first one goes back in. The array has the same order as the
    // name list in RegisteredInOrderWithTimerMasks, which expects rising ids; keep the two in
    // step.
    for (IBehaviour *b : mine) unregister_gui_behaviour(b);
    for (IBehaviour *b : mine) ASSERT_TRUE(register_gui_behaviour(b));
  }
  static int pid(const char *name) { return get_prop_name_id(name); }
  std::string prop(const char *id, const char *name)
  {
    Object *o = byId(id);
    const char *t = o ? o->finalProps.getProp(pid(name)) : nullptr;
    return t ? t : "<none>";
  }
  void setPhase(const char *id, const char *timer, float v)
  {
    uint32_t bits;
    // stProps holds the phase as the raw bits of a float, not as a converted integer: 0.5 is
    // stored as 0x3F000000. A plain cast to long would store 0.
    memcpy(&bits, &v, 4);
    byId(id)->stProps.setProp(pid(timer), (long)bits);
  }
  // The default of -9 lies outside the phase range, so a timer that was never set shows up in a
  // comparison. The object must exist.
  float phase(const char *id, const char *timer) { return byId(id)->stProps.getPropFloat(pid(timer), -9); }
  // Writes both the object's own set and the final set, so the change counts in the next frame
  // whichever set is read. A null text stands for removing the property.
  void setText(const char *id, const char *name, const char *text)
  {
    byId(id)->props.setProp(pid(name), text);
    byId(id)->finalProps.setProp(pid(name), text);
  }
};

TEST_F(Anim, PhaseAdvanceWrapsClampsAndHolds)
{
  load("box { id=a; size=\"20,20\" }");
  Object *o = byId("a");
  struct Row
  {
    float p, time, dt;
    bool cycled;
    float want;
  } rows[] = {
      {0.5f, 1, 0.6f, false, 1},    {0.5f, 1, 0.6f, true, 0.1f}, {0.2f, -1, 0.5f, false, 0},
      {0.2f, -1, 0.5f, true, 0.7f}, {0.3f, 0, 5, false, 0.3f},   {0.25f, 2, 0.5f, false, 0.5f},
  };
  for (const Row &r : rows)
  {
    // Each row starts from fresh props, so nothing carries over from the row before.
    AnimProps a{};
    a.timer = r.p, a.time = r.time, a.cycled = r.cycled;
    EXPECT_NEAR(basicSizeBhv_obj.updateTimer(o, r.dt, a), r.want, 1e-6f) << r.p << " + " << r.dt << "/" << r.time;
  }
  EXPECT_TRUE(host.take().empty()) << "nothing removes itself without selfRemoveOnFinish";
}

TEST_F(Anim, SelfRemovalPastAnEndOnly)
{
  load("box { id=a; size=\"20,20\" }\nbox { id=b; size=\"20,20\" }");
  // Empties the event record of what loading produced; the checks below compare the whole record.
  host.take();
  AnimProps a{};
  a.time = 1, a.selfRemove = 1, a.timer = 0.5f;
  EXPECT_EQ(basicSizeBhv_obj.updateTimer(byId("a"), 0.5f, a), 1.f);
  EXPECT_TRUE(host.take().empty()) << "a phase that stops exactly at 1 stays";
  // The sign of selfRemove picks the edge: positive waits for the phase to pass 1, negative for it
  // to pass 0. This forward run passes 1 with 0.5 + 0.6, so nothing happens.
  a.selfRemove = -1;
  EXPECT_EQ(basicSizeBhv_obj.updateTimer(byId("a"), 0.6f, a), 1.f);
  EXPECT_TRUE(host.take().empty()) << "a negative setting waits for the start edge";
  a.selfRemove = 1;
  EXPECT_EQ(basicSizeBhv_obj.updateTimer(byId("a"), 0.6f, a), 1.f);
  EXPECT_EQ(host.take(), std::vector<std::string>{std::to_string(EVENT_END_EDIT) + " a"});
  // Backwards, 0.2 - 0.5 = -0.3 passes the start edge, which the negative setting waits for.
  a.selfRemove = -1, a.time = -1, a.timer = 0.2f;
  basicSizeBhv_obj.updateTimer(byId("b"), 0.5f, a);
  EXPECT_EQ(host.take(), std::vector<std::string>{std::to_string(EVENT_END_EDIT) + " b"});
  // The announcement comes at once, but the objects go only when a frame runs.
  frame();
  EXPECT_EQ(byId("a"), nullptr);
  EXPECT_EQ(byId("b"), nullptr);
}

TEST_F(Anim, ReadersConvertByPrefixAndScaleKeywords)
{
  load("panel { id=p; position=absolute; pos=\"0,0\"; size=\"300,200\";\n"
       "  box { id=a; size=\"40,20\"; n1=\"250px\"; n2=\"1.5e\"; n3=\"abc\"; n4=\"\"; b1=\"True\"; b2=\"yes\";\n"
       "        b3=\"0\"; s1=\"PARENT\"; s2=\"selfsize\"; s3=\"50\"; s4=\"sh\"; s5=\"screen\" } }");
  Object *o = byId("a");
  EXPECT_EQ(getIntObjProp(o, pid("n1"), 7), 250);
  EXPECT_FLOAT_EQ(getFloatObjProp(o, pid("n2"), 7), 1.5f);
  EXPECT_EQ(getIntObjProp(o, pid("n3"), 7), 0) << "no numeric prefix reads 0";
  EXPECT_EQ(getIntObjProp(o, pid("n4"), 7), 7) << "an empty text takes the default";
  EXPECT_EQ(getIntObjProp(o, pid("absent"), 7), 7);
  EXPECT_STREQ(getObjProp(o, pid("absent"), "d"), "d");
  // A text that is not recognised as a boolean yields the caller's default, so the same "True"
  // reads true here and false on the next line.
  EXPECT_TRUE(getBoolObjProp(o, pid("b1"), true));
  EXPECT_FALSE(getBoolObjProp(o, pid("b1"), false)) << "True with a capital is no boolean";
  EXPECT_TRUE(getBoolObjProp(o, pid("b2"), false));
  EXPECT_FALSE(getBoolObjProp(o, pid("b3"), true));
  auto eq = [](Point2 p, float x, float y) { return fabsf(p.x - x) < 1e-4f && fabsf(p.y - y) < 1e-4f; };
  // A keyword gives a size divided by 100, as the factor for percentages: the parent's 300 by 200
  // becomes (3, 2).
  EXPECT_TRUE(eq(getScaleK(o, pid("s1")), 3, 2));
  // The object is 40 wide and 20 high, yet the factor is (0.2, 0.4). Callers depend on this
  // swapped order.
  EXPECT_TRUE(eq(getScaleK(o, pid("s2")), 0.2f, 0.4f)) << "height first";
  // A plain number is no keyword and scales by 1, just like an absent property.
  EXPECT_TRUE(eq(getScaleK(o, pid("s3")), 1, 1));
  // "sh" takes the screen height of 720 for both axes, whereas "screen" uses 1280 for x and 720
  // for y.
  EXPECT_TRUE(eq(getScaleK(o, pid("s4")), 7.2f, 7.2f));
  EXPECT_TRUE(eq(getScaleK(o, pid("s5")), 12.8f, 7.2f));
  EXPECT_TRUE(eq(getScaleK(o, pid("absent")), 1, 1));
}

// The readers take plain integers without the C library; every other text
// must still read exactly as strtol and strtod read it.
TEST_F(Anim, ReadersMatchTheCLibraryConversions)
{
  load("box { id=a; size=\"40,20\" }");
  Object *o = byId("a");
  const int id = add_prop_name_id("readerText");
  // The texts sit around the limits of a short cut for plain integers: signs, leading zeros,
  // blanks, exponents, hexadecimal, and numbers too long for an int. 16777217 is 2^24 + 1, the
  // first whole number a float cannot hold, so the rounding must agree as well.
  const char *texts[] = {"0",
                         "7",
                         "-7",
                         "+7",
                         "-0",
                         "+0",
                         "007",
                         "250px",
                         "20,30",
                         "2.5",
                         "-2.5",
                         "1e3",
                         "1E3",
                         "0x1F",
                         "0X1f",
                         "5p",
                         " 12",
                         "\t-3",
                         "-",
                         "+",
                         "--4",
                         "+-4",
                         "abc",
                         ".5",
                         "-.5",
                         "inf",
                         "-nan",
                         "123456789012345",
                         "1234567890123456",
                         "99999999999999999999",
                         "-2147483649",
                         "4294967296",
                         "16777217",
                         "12 34",
                         "3;4"};
  for (const char *t : texts)
  {
    o->finalProps.setProp(id, t);
    // The expected value is computed here and not written down, because strtol's result for
    // numbers beyond 32 bits depends on the width of long.
    EXPECT_EQ(getIntObjProp(o, id, 99), (int)strtol(t, nullptr, 10)) << t;
    const float want = (float)strtod(t, nullptr), got = getFloatObjProp(o, id, 99);
    // Comparing the bytes tells -0 from 0, which == would not. NaN differs from itself, so two
    // NaNs are accepted whatever their bits.
    EXPECT_TRUE(memcmp(&want, &got, sizeof(float)) == 0 || (want != want && got != got)) << t << ": " << got << " vs " << want;
  }
}

TEST_F(Anim, SizeRunsAlongItsCurveAndMirrorsThePhaseAtTheEnds)
{
  load("box { id=a; behaviour=basicSize; size=\"50,20\"; width-base=100; width-end=200; size-time=1000;\n"
       "      blend-time=0; }");
  // Loading may already have moved the phase, so each run begins by putting it where the sums
  // below need it.
  setPhase("a", "_size-timer", 0);
  frame(0.5f);
  // 100 + 0.5 * (200 - 100) = 150, since size-time=1000 makes half a second half the run.
  EXPECT_EQ(prop("a", "width"), "150");
  EXPECT_EQ(prop("a", "height"), "<none>") << "an axis without a base is left alone";
  // The text copy of the phase is refreshed when the phase leaves or reaches an end, not in every
  // frame. Anyone who reads the text in the middle of a run gets an old value.
  EXPECT_EQ(prop("a", "_size-timer"), "0.500000") << "leaving the start edge";
  frame(0.25f);
  EXPECT_EQ(prop("a", "width"), "175");
  EXPECT_EQ(prop("a", "_size-timer"), "0.500000") << "no text while inside";
  // 0.75 + 0.5 passes the end and is held at 1, which is mirrored as the plain text "1" without
  // decimals.
  frame(0.5f);
  EXPECT_EQ(prop("a", "width"), "200");
  EXPECT_EQ(prop("a", "_size-timer"), "1");
  EXPECT_FLOAT_EQ(phase("a", "_size-timer"), 1);

  // A sixtieth of a second from the start, then the run to its end.
  setPhase("a", "_size-timer", 0);
  frame(1 / 60.f);
  EXPECT_EQ(prop("a", "_size-timer"), "0.016667");
  frame(1.f);
  EXPECT_EQ(prop("a", "_size-timer"), "1");
}

TEST_F(Anim, BackwardRunsUseTheForwardCurveWithoutABackCurve)
{
  load("box { id=a; behaviour=basicSize; size=\"50,20\"; width-base=0; width-end=1000; size-time=-1000;\n"
       "      size-func=cube; blend-time=0; }");
  setPhase("a", "_size-timer", 1);
  frame(0.5f);
  // The phase falls from 1 to 0.5, and the forward curve is read at that point: 1000 * 0.5^3 =
  // 125.
  EXPECT_EQ(prop("a", "width"), "125") << "0.5 cubed";
}

// The phase in markup is a text, which attaching converts into the number that the timer advances.
// From 0.5, a quarter of a second leads to 0.75 and so to a width of 175.
TEST_F(Anim, MarkupPhaseStartsTheRunWhereItSays)
{
  load("box { id=a; behaviour=basicSize; size=\"50,20\"; width-base=100; width-end=200; size-time=1000;\n"
       "      blend-time=0; _size-timer=\"0.5\" }");
  EXPECT_FLOAT_EQ(phase("a", "_size-timer"), 0.5f) << "attach reads the text";
  frame(0.25f);
  EXPECT_EQ(prop("a", "width"), "175");
}

TEST_F(Anim, BlinkRestartsAFinishedRunAndClearsAtItsEnd)
{
  load("box { id=a; behaviour=basicSize; size=\"50,20\"; width-base=100; width-end=200; size-time=1000;\n"
       "      blend-time=0; }");
  setPhase("a", "_size-timer", 1);
  // "yes" asks for a new run. The behaviour changes it to "now" while the run lasts, so one
  // request starts one run.
  setText("a", "_blink", "yes");
  frame(0.25f);
  EXPECT_EQ(prop("a", "_blink"), "now");
  // The finished phase goes back to 0 and advances within the same frame, hence 0.25 and not 0.
  EXPECT_FLOAT_EQ(phase("a", "_size-timer"), 0.25f);
  frame(0.5f);
  EXPECT_EQ(prop("a", "_blink"), "now");
  frame(0.5f);
  EXPECT_EQ(prop("a", "_blink"), "");
  EXPECT_FLOAT_EQ(phase("a", "_size-timer"), 1);

  setText("a", "_blink", "triggered");
  frame(0.1f);
  EXPECT_EQ(prop("a", "_blink"), "trigger") << "at most seven characters are kept";

  // Backwards, the run restarts at its end and runs to 0.
  setText("a", "size-time", "-1000");
  setText("a", "_blink", "yes");
  frame(0.25f);
  // The restart puts the phase at 1, the start of a backward run, and the same frame takes off
  // 0.25.
  EXPECT_FLOAT_EQ(phase("a", "_size-timer"), 0.75f);
  // 0.75 - 1 is held at 0, where the width equals width-base.
  frame(1);
  EXPECT_EQ(prop("a", "_blink"), "");
  EXPECT_EQ(prop("a", "width"), "100");
}

TEST_F(Anim, PositionFromTheFarEdgeBecomesALeftOffset)
{
  load("panel { id=p; position=absolute; pos=\"0,0\"; size=\"300,200\";\n"
       "  box { id=a; behaviour=basicPos; position=absolute; size=\"100,20\"; right-base=10; right-end=40;\n"
       "        pos-time=1000; blend-time=0; }\n"
       "  box { id=b; behaviour=basicPos; position=absolute; size=\"100,20\"; left-end=50; pos-time=1000;\n"
       "        blend-time=0; } }");
  setPhase("a", "_pos-timer", 0);
  setPhase("b", "_pos-timer", 0);
  // A frame of length 0 applies the phase without advancing it, which shows the start position.
  frame(0);
  // The parent's width less the box and its right offset: 300 - 100 - 10 = 190. At the end it is
  // 300 - 100 - 40 = 160.
  EXPECT_EQ(prop("a", "left"), "190");
  EXPECT_EQ(prop("a", "top"), "0") << "no vertical offsets: top held at 0";
  // b has no left-base, and the missing base counts as 0 because left-end is given.
  EXPECT_EQ(prop("b", "left"), "0");
  frame(1);
  EXPECT_EQ(prop("a", "left"), "160");
  EXPECT_EQ(prop("b", "left"), "50");
}

// A held offset is written again wherever a set lost it, whichever set.
TEST_F(Anim, HeldOffsetRestoresAFinalSetThatLostIt)
{
  load("panel { id=p; position=absolute; pos=\"0,0\"; size=\"300,200\";\n"
       "  box { id=b; behaviour=basicPos; position=absolute; size=\"100,20\"; left-end=50; pos-time=1000;\n"
       "        blend-time=0; } }");
  // At phase 1 the offset no longer changes, so any write below comes from noticing the loss and
  // not from the animation.
  setPhase("b", "_pos-timer", 1);
  frame(0.1f);
  Object *b = byId("b");
  ASSERT_EQ(prop("b", "left"), "50");
  frame(0.1f);
  EXPECT_EQ(prop("b", "left"), "50");
  // Spoils the final set alone; further down the object's own set is spoiled alone. Comparing with
  // just one of the two sets would miss one of these cases.
  b->finalProps.setProp(pid("left"), "7");
  frame(0.1f);
  EXPECT_EQ(prop("b", "left"), "50");
  EXPECT_STREQ(b->props.getProp(pid("left")), "50");
  // This compares pointers, not characters: both sets must refer to the same stored text.
  EXPECT_EQ(b->props.getProp(pid("left")), b->finalProps.getProp(pid("left"))) << "one pooled text in both sets";
  b->props.setProp(pid("left"), "8");
  frame(0.1f);
  EXPECT_STREQ(b->props.getProp(pid("left")), "50");
  EXPECT_EQ(prop("b", "left"), "50");
}

TEST_F(Anim, RotationAndColourFactorFollowTheirPhase)
{
  load("box { id=r; behaviour=basicRotation; size=\"20,20\"; rot-base=0; rot-end=90; rot-time=1000; blend-time=0; }\n"
       "box { id=t; behaviour=basicTransparency; size=\"20,20\"; transp-base=0; transp-end=200; transp-time=1000;\n"
       "      blend-time=0; }\n"
       "box { id=d; behaviour=basicTransparency; size=\"20,20\" }");
  setPhase("r", "_rot-timer", 0);
  setPhase("t", "_transp-timer", 0);
  frame(0.5f);
  EXPECT_EQ(prop("r", "rotation"), "45");
  EXPECT_EQ(prop("t", "color-factor"), "100");
  EXPECT_EQ(prop("d", "color-factor"), "255") << "no properties: held at 255";
  // Rotation is rewritten and marked every frame, even at its end value.
  frame(1);
  // Clears the mark by hand, so that finding it set again proves that the next frame made it,
  // although the angle stays at 90.
  byId("r")->stProps.bits &= ~ObjStProps::BIT_OBJ_CHANGED;
  frame(0.1f);
  EXPECT_EQ(prop("r", "rotation"), "90");
  EXPECT_TRUE(byId("r")->stProps.testBits(ObjStProps::BIT_OBJ_CHANGED));
}

TEST_F(Anim, FontHeightStepsOneUnitOnAttachThenBlends)
{
  load("box { id=a; behaviour=basicFontSize; size=\"20,20\"; font-ht-base=12; font-ht-end=24; }\n"
       "box { id=b; behaviour=basicFontSize; size=\"20,20\"; font-ht-base=12; font-ht-end=24; blend-time=0; }");
  // The attach step (dt 0) moved a's height one unit from -1; the first frame then blends on.
  EXPECT_EQ(prop("b", "font-ht"), "12") << "without blending the base is applied on attach";
  EXPECT_NE(prop("a", "font-ht"), "<none>");
  // Ten frames make 0.3 s, enough for the default blending to close the gap to b.
  for (int i = 0; i < 10; i++) frame(0.03f);
  EXPECT_EQ(prop("a", "font-ht"), prop("b", "font-ht")) << "the blend catches up";
}

// Answers the value text and records what is set, as a text area would.
struct ValueStub final : guitest::BhvStub
{
  // The mask must name the command event for the stub to be given commands.
  ValueStub() : BhvStub(BHV_EV_CMD) {}
  bool onCmd(Object *, int cmd, int type, void *data) override
  {
    if (type != CMDTYPE_STR) return false;
    // data has two meanings: for a get it is the address of a pointer to fill, for a set it is the
    // text itself.
    if (cmd == BHVCMD_GET_VALUE) *(const char **)data = "hello";
    if (cmd == BHVCMD_SET_VALUE) sets.push_back((const char *)data);
    return true;
  }
  std::vector<std::string> sets;
};

TEST_F(Anim, TextAreaFontHeightSetsTheTextAgain)
{
  load("box { id=a; size=\"20,20\" }");
  ValueStub stub;
  guitest::attach(byId("a"), &stub);
  // Asks the object for its value and sets the same text again after the height has changed. The
  // stub records that as one "hello".
  basicFontSizeTextAreaBhv_obj.setFontHt(byId("a"), 14);
  EXPECT_EQ(prop("a", "font-ht"), "14");
  EXPECT_EQ(stub.sets, std::vector<std::string>{"hello"});
  basicFontSizeBhv_obj.setFontHt(byId("a"), 15);
  EXPECT_EQ(stub.sets.size(), 1u) << "the plain font height leaves the text";
  byId("a")->bhv.clear(); // the stub goes with this frame
  // The common mask sums up the attached behaviours, so it is worked out again once the list is
  // empty.
  byId("a")->updateBhvCommonMask();
}

TEST_F(Anim, SyncTransparencySharesOnePhaseAndHoldsWithoutDuration)
{
  load("box { id=a; behaviour=syncTransparency; size=\"20,20\"; transp-base=0; transp-end=250; transp-time=1000;\n"
       "      blend-time=0; }\n"
       "box { id=b; behaviour=syncTransparency; size=\"20,20\"; transp-base=0; transp-end=250; transp-time=1000;\n"
       "      blend-time=0; }");
  // b as if attached long after a: its own phase is no part of the advance.
  setPhase("b", "_transp-timer", 0.77f);
  // If each object advanced the shared phase by itself, two objects would move it by 0.2 in a
  // frame of 0.1 s.
  for (int i = 0; i < 6; i++)
  {
    frame(0.1f);
    EXPECT_EQ(prop("a", "color-factor"), prop("b", "color-factor")) << "frame " << i;
  }
  // One running clock: 0.02 s of loading, then six tenths.
  EXPECT_NEAR(phase("a", "_transp-timer"), 0.62f, 1e-4f);
  // 0.62 * 250 = 155.
  EXPECT_EQ(prop("a", "color-factor"), "155");

  // Only a loses its duration. It must hold its phase even though b still has 1000 ms and takes
  // part in the same frame.
  setText("a", "transp-time", "0");
  frame(0.3f);
  EXPECT_NEAR(phase("a", "_transp-timer"), 0.62f, 1e-4f) << "no duration holds the phase";
  EXPECT_EQ(prop("a", "color-factor"), "155");
}

TEST_F(Anim, MassTransparencyClampsAndWritesTheSubtreeOnce)
{
  load("panel { id=g; behaviour=massTransparency; size=\"100,100\"; transp-base=0; transp-end=300; transp-time=1000;\n"
       "        blend-time=0;\n"
       "  box { id=c; size=\"20,20\"; color-factor=9; box { id=cc; size=\"10,10\" } } }");
  setPhase("g", "_transp-timer", 0);
  // The end value of 300 is cut to 255. It replaces c's own factor of 9 and reaches cc, a
  // grandchild, too.
  frame(1);
  EXPECT_EQ(prop("g", "color-factor"), "255");
  EXPECT_EQ(prop("g", "_last_transp"), "255");
  EXPECT_EQ(prop("c", "color-factor"), "255");
  EXPECT_EQ(prop("cc", "color-factor"), "255");
  // A foreign value in the subtree shows whether the group writes again: it survives as long as
  // _last_transp equals the group's value.
  setText("c", "color-factor", "7");
  frame(0.1f);
  EXPECT_EQ(prop("c", "color-factor"), "7") << "an unchanged group value is not written again";
  setText("g", "_last_transp", nullptr);
  frame(0.1f);
  EXPECT_EQ(prop("c", "color-factor"), "255") << "without a record the subtree is rewritten";
}

TEST_F(Anim, ParallaxShiftsAndTurnsLayersByTheCursor)
{
  // The root is 1280 wide: the centre is at 640.
  load("panel { id=m; behaviour=multiLayerImage; position=absolute; pos=\"0,0\"; size=\"200,100\"; blend-time=0;\n"
       "  box { id=l; position=absolute; size=\"20,20\"; layerSensitivity=10; }\n"
       "  box { id=r; size=\"20,20\"; rotation-sensitivity=2; rotation=30; } }");
  // Moves the cursor to x in root coordinates and runs one frame, since the layers follow only
  // when the behaviour is updated.
  auto cursor = [&](int x)
  {
    scene->renderCursor(IPoint2{10 + x, 20}); // the root's origin is at 10, 20
    frame(0.02f);
  };
  cursor(1280);
  // The shift is the distance from the centre in hundredths times the sensitivity: (1280 - 640) /
  // 100 * 10 = 64.
  EXPECT_EQ(prop("l", "left"), "64");
  // 30 + 6.4 * 2 = 42.8. The turn is added to the rotation recorded first, not to the last one
  // written, or the angle would drift from frame to frame.
  EXPECT_EQ(prop("r", "rotation"), "42.80");
  cursor(640);
  EXPECT_EQ(prop("l", "left"), "0");
  EXPECT_EQ(prop("r", "rotation"), "30.00") << "turned from the first recorded rotation";
  cursor(0);
  EXPECT_EQ(prop("l", "left"), "-64");
  cursor(-40);
  EXPECT_EQ(prop("l", "left"), "-64") << "a cursor left of the screen counts as 0";

  // Smoothed: the shift approaches the cursor over a few frames.
  setText("m", "blend-time", nullptr);
  cursor(1280);
  EXPECT_NE(prop("l", "left"), "64");
  // Each smoothing step moves the layers: a frame to draw.
  const uint32_t drawChanges = zagui::draw_change_count();
  cursor(1280);
  EXPECT_NE(zagui::draw_change_count(), drawChanges);
  for (int i = 0; i < 10; i++) cursor(1280);
  EXPECT_EQ(prop("l", "left"), "64");
}

TEST_F(Anim, CountPropRandomisesOnlyInside)
{
  load("box { id=a; size=\"20,20\" }\nbox { id=d; size=\"20,20\"; deviation=100; }");
  const int seed = g_rnd_seed;
  // At phase 0 the result is base times scale, 10 * 2 = 20, and at phase 1 it is end times scale,
  // 20 * 2 = 40.
  EXPECT_FLOAT_EQ(shakePosBhv_obj.countProp(10, 20, 0, 0, 2, byId("a")), 20);
  EXPECT_FLOAT_EQ(shakeRotationBhv_obj.countProp(10, 20, 0, 1, 2, byId("a")), 40);
  EXPECT_EQ(g_rnd_seed, seed) << "the ends keep the seed";
  // A random number is drawn inside the run even when there is no deviation to apply, so the seed
  // moves on.
  EXPECT_FLOAT_EQ(shakePosBhv_obj.countProp(10, 20, 0, 0.5f, 2, byId("a")), 20) << "no deviation: base times scale";
  EXPECT_NE(g_rnd_seed, seed);
  // Repeats the generator's next step from the current seed. No other draw may come between this
  // line and the call that is checked.
  const uint32_t next = (uint32_t)g_rnd_seed * 0x41C64E6Du + 0x3039u;
  // Fifteen random bits become an even number from -32768 to 32766. The factor 3.0517577e-07 is 1
  // / (32768 * 100), so a deviation of 100 is read as percent and moves the base of 10 by at most
  // 10 either way. That gives the limits 0 and 20 below.
  const int r = (int)((next >> 16) & 0x7FFF) * 2 - 0x8000;
  EXPECT_FLOAT_EQ(shakeRotationBhv_obj.countProp(10, 20, 0, 0.5f, 1, byId("d")), 10 + r * 100 * 10 * 3.0517577e-07f);
  for (int i = 0; i < 50; i++)
  {
    const float v = shakePosBhv_obj.countProp(10, 20, 0, 0.3f, 1, byId("d"));
    EXPECT_TRUE(v >= 0 && v <= 20) << v;
  }
}

TEST_F(Anim, ObjectsWithoutElementOrParentSkipTheFrame)
{
  load("box { id=a; size=\"20,20\" }");
  Object *bare = scene->createObject(scene->getRoot(), -1, -1);
  // Added by hand with no frame run afterwards, so the object is in the tree but has no render
  // element yet.
  scene->addObject(scene->getRoot(), bare, -1);
  ASSERT_EQ(bare->re, nullptr) << "elements come with the next style pass";
  testsupport::AssertRecorder asserts;
  AnimProps a{};
  // The props hold real values, so a behaviour that failed to skip the object would leave a
  // property behind.
  a.sizeBase = Point2{10, 10}, a.transpBase = 5, a.transpEnd = 5, a.timer = 1, a.time = 1;
  basicSizeBhv_obj.updateProps(bare, 0.1f, a);
  basicPosBhv_obj.updateProps(bare, 0.1f, a);
  basicTransparencyBhv_obj.updateProps(bare, 0.1f, a);
  basicPosBhv_obj.updateProps(scene->getRoot(), 0.1f, a); // an element but no parent
  EXPECT_TRUE(asserts.empty());
  EXPECT_EQ(bare->finalProps.getProp(PROPID_WIDTH), nullptr);
  EXPECT_EQ(bare->finalProps.getProp(PROPID_LEFT), nullptr);
  EXPECT_EQ(bare->finalProps.getProp(PROPID_COLOR_FACTOR), nullptr);
  EXPECT_EQ(scene->getRoot()->finalProps.getProp(PROPID_LEFT), nullptr);
}

TEST_F(Anim, RegisteredInOrderWithTimerMasks)
{
  const char *names[] = {"basicSize",        "basicPos",         "basicRotation", "basicTransparency",
                         "syncTransparency", "massTransparency", "basicFontSize", "basicFontSizeTextArea",
                         "multiLayerImage",  "shakePos",         "shakeRotation"};
  int prev = -1;
  for (const char *n : names)
  {
    IBehaviour *b = get_std_behaviour(n);
    ASSERT_NE(b, nullptr) << n;
    // An exact comparison: an extra event bit would have the behaviour called for events it does
    // not handle.
    EXPECT_EQ(b->events, (uint32_t)BHV_EV_TIMER) << n;
    EXPECT_GT(b->id, prev) << n;
    prev = b->id;
  }
}
} // namespace

namespace
{
TEST_F(Anim, AttachAndDetachAreAnnounced)
{
  load("box { id=a; behaviour=basicRotation; size=\"20,20\"; }");
  const std::vector<std::string> seen = host.take();
  // Searches the record instead of comparing all of it, because loading may announce other events
  // as well.
  EXPECT_NE(std::find(seen.begin(), seen.end(), std::to_string(EVENT_ACTIVATE) + " a"), seen.end());
  // Deletion is only queued here; the detach, and with it the announcement, comes with the frame.
  scene->delObjectDelayed(byId("a"));
  frame();
  const std::vector<std::string> gone = host.take();
  EXPECT_NE(std::find(gone.begin(), gone.end(), std::to_string(EVENT_DEACTIVATE) + " a"), gone.end());
}
} // namespace
