// The built-in shader functions and the shader clock.
#include <shaders/shFunc.h>
#include <shaders/shGlobTime.h>

#include <testSupport/assertRecorder.h>
#include <testSupport/fatalRecorder.h>

#include <gtest/gtest.h>

#include <math.h>
#include <string>
#include <vector>

using namespace functional;
using testsupport::AssertRecorder;
using testsupport::FatalRecorder;

namespace
{
// Runs one function as a caller would: values first, then prepareArgs for the argument types, then
// evaluate. The table below has no function with more than four arguments, so four places are
// enough. The result starts at -9 so that a component left unwritten shows up.
Color4 eval(FunctionId id, std::vector<Color4> values)
{
  std::vector<FuncArgument> args(4);
  for (size_t i = 0; i < values.size(); i++) args[i].value = values[i];
  prepareArgs(id, args.data(), 4);
  Color4 r{-9, -9, -9, -9};
  EXPECT_TRUE(evaluate(id, r, args.data()));
  return r;
}
// A scalar argument travels in the r component.
Color4 real(float v)
{
  return Color4{v, 0, 0, 0};
}

// Sets the global clock for one scope and restores the old time on leaving it, even when an
// assertion ends the test early.
struct Clock
{
  explicit Clock(uint32_t t) : saved(get_shader_global_time()) { set_shader_global_time(t); }
  ~Clock() { set_shader_global_time(saved); }
  uint32_t saved;
};
} // namespace

TEST(ShaderFunctions, NamesAndShapes)
{
  struct Case
  {
    const char *name, *bf;
    int id, ops, type;
    bool dynamic;
  };
  // The ids run from 0 without gaps in this order. The spellings SIN and Wind_Coeff show that the
  // lookup ignores case.
  const Case cases[] = {
      {"time_phase", "BF_TIME_PHASE", 0, 2, 0, true},
      {"SIN", "BF_SIN", 1, 1, 0, false},
      {"cos", "BF_COS", 2, 1, 0, false},
      {"pow", "BF_POW", 3, 2, 0, false},
      {"fsel", "BF_FSEL", 4, 3, 0, false},
      {"sqrt", "BF_SQRT", 5, 1, 0, false},
      {"min", "BF_MIN", 6, 2, 0, false},
      {"max", "BF_MAX", 7, 2, 0, false},
      {"anim_frame", "BF_ANIM_FRAME", 8, 4, 1, false},
      {"Wind_Coeff", "BF_WIND_COEFF", 9, 2, 1, true},
      {"fade_val", "BF_FADE_VAL", 10, 4, 0, true},
      {"vecpow", "BF_VECPOW", 11, 2, 1, false},
      {"srgbread", "BF_SRGBREAD", 12, 1, 1, false},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    FunctionId id = -5;
    ASSERT_TRUE(getFuncId(c.name, id));
    EXPECT_EQ(id, c.id);
    EXPECT_STREQ(getFuncName(id), c.bf);
    EXPECT_EQ(getOpCount(id), c.ops);
    EXPECT_EQ(getValueType(id), c.type);
    EXPECT_EQ(isAlwaysDynamic(id), c.dynamic);
    Tab<FuncArgument> args;
    // The Tab form sizes the list to the function's argument count, unlike the form with an array
    // and a length.
    prepareArgs(id, args);
    ASSERT_EQ((int)args.size(), c.ops);
    EXPECT_EQ(args[0].type, (id == BF_VECPOW || id == BF_SRGBREAD) ? 1 : 0);
    for (int i = 1; i < c.ops; i++) EXPECT_EQ(args[i].type, 0);
  }
  // A failed lookup must leave the caller's id alone.
  FunctionId keep = 7;
  EXPECT_FALSE(getFuncId("tan", keep));
  EXPECT_EQ(keep, 7);

  AssertRecorder asserts;
  EXPECT_STREQ(getFuncName(13), "<?}");
  EXPECT_EQ(getOpCount(-1), 0);
  EXPECT_EQ(getValueType(13), -1);
  FuncArgument a[4];
  EXPECT_EQ(prepareArgs(13, a, 4), -1);
  EXPECT_FALSE(isAlwaysDynamic(13));
  // Five calls above get a bad id and four assertions are recorded, so one of them answers without
  // asserting.
  EXPECT_EQ(asserts.entries().size(), 4u);

  FatalRecorder fatals;
  Color4 r;
  EXPECT_FALSE(evaluate(13, r, a));
  EXPECT_EQ(fatals.messages(), std::vector<std::string>{"evaluate - no code for evaluate: id=13 name='<?}'"});
}

TEST(ShaderFunctions, Values)
{
  // Zero counts as not negative and selects the second argument; anything below zero selects the
  // third.
  EXPECT_EQ(eval(BF_FSEL, {real(0), real(1), real(2)}).r, 1);
  EXPECT_EQ(eval(BF_FSEL, {real(-0.001f), real(1), real(2)}).r, 2);
  EXPECT_FLOAT_EQ(eval(BF_SIN, {real(1)}).r, sinf(1));
  EXPECT_FLOAT_EQ(eval(BF_COS, {real(1)}).r, cosf(1));
  EXPECT_EQ(eval(BF_POW, {real(2), real(10)}).r, 1024);
  EXPECT_EQ(eval(BF_SQRT, {real(2.25f)}).r, 1.5f);
  EXPECT_EQ(eval(BF_MIN, {real(3), real(-1)}).r, -1);
  EXPECT_EQ(eval(BF_MAX, {real(3), real(-1)}).r, 3);

  // Phase 1 stays on the last of the 16 frames and does not wrap to frame 0. Frame 15 on a 4 by 4
  // sheet is column 3, row 3, so both coordinates are 3/4.
  Color4 af = eval(BF_ANIM_FRAME, {real(1), real(4), real(4), real(16)});
  EXPECT_EQ(af.r, 0.75f);
  EXPECT_EQ(af.g, 0.75f);
  EXPECT_EQ(af.b, 0);
  EXPECT_EQ(af.a, 0);
  af = eval(BF_ANIM_FRAME, {real(0.5f), real(3), real(2.9f), real(9)}); // frame 4; m truncated to 2
  EXPECT_FLOAT_EQ(af.r, 1.f / 3);
  EXPECT_EQ(af.g, 1.f);

  // The power applies to alpha too: 0.5 squared is 0.25.
  Color4 v = eval(BF_VECPOW, {Color4{2, 3, 4, 0.5f}, real(2)});
  EXPECT_EQ(v.r, 4);
  EXPECT_EQ(v.g, 9);
  EXPECT_EQ(v.b, 16);
  EXPECT_EQ(v.a, 0.25f);
  // The 2.2 power applies to the colour only, and alpha stays 0.3.
  Color4 s = eval(BF_SRGBREAD, {Color4{0.5f, 1, 0, 0.3f}});
  EXPECT_FLOAT_EQ(s.r, powf(0.5f, 2.2f));
  EXPECT_EQ(s.g, 1);
  EXPECT_EQ(s.a, 0.3f);

  // Bad arguments are reported as fatal, but evaluate still returns true, which eval checks.
  FatalRecorder fatals;
  EXPECT_EQ(eval(BF_ANIM_FRAME, {real(1), real(0), real(4), real(16)}).r, 0);
  EXPECT_TRUE(std::isnan(eval(BF_SQRT, {real(-4)}).r));
  // Reals past the integer range (a dump's immediates) are held to +-2^30, NaN taken as 0.
  EXPECT_EQ(eval(BF_ANIM_FRAME, {real(1), real(-1), real(2), real(nanf(""))}).r, 0);
  // The count -3e37 is held to -2^30 = -1073741824, and the call passes without a message, so
  // three messages are expected for four calls.
  const Color4 big = eval(BF_ANIM_FRAME, {real(1), real(-1), real(1), real(-3e37f)});
  EXPECT_EQ(big.r, 0);
  EXPECT_EQ(big.g, -1073741824.f);
  EXPECT_EQ(fatals.messages(), (std::vector<std::string>{"invalid arguments in shader function 'anim_frame(1.0000, 0, 4, 16)'",
                                                         "invalid arguments in shader function 'sqrt(-4.0000)'",
                                                         "invalid arguments in shader function 'anim_frame(1.0000, -1, 2, 0)'"}));
}

TEST(ShaderFunctions, TimeBasedOnTheClock)
{
  {
    Clock c(1700);
    // (1700 + 500) mod 1000 leaves 200, which is 0.2 of the period.
    EXPECT_FLOAT_EQ(get_shader_global_time_phase(1000, 500), 0.2f);
    // Seconds in, ticks of 1/10000 s inside: period 0.1 s, offset 0.05 s.
    EXPECT_FLOAT_EQ(eval(BF_TIME_PHASE, {real(0.1f), real(0.05f)}).r, 0.2f);
  }
  {
    Clock c(10000);
    // A zero period divides nothing: the result is the time in seconds, 10000 ticks being 1.0.
    EXPECT_EQ(get_shader_global_time_phase(0, 0), 1.0f);
    EXPECT_EQ(eval(BF_TIME_PHASE, {real(0), real(0)}).r, 1.0f);
  }
  {
    Clock c(0);
    // The clock is unsigned, so one tick back from 0 wraps to the largest value.
    advance_shader_global_time(-1);
    EXPECT_EQ(get_shader_global_time(), 0xFFFFFFFFu);
  }
  // fade_val: 1 at the ends of the period, the minimum at its middle.
  {
    // At clock 0 the offset argument alone sets the place in the period.
    Clock c(0);
    EXPECT_EQ(eval(BF_FADE_VAL, {real(1), real(0), real(0.25f), real(0)}).r, 1);
    EXPECT_EQ(eval(BF_FADE_VAL, {real(1), real(0.5f), real(0.25f), real(0)}).r, 0.25f);
    // A quarter of the way the value is 0.75 and not 0.5, so the fall to the minimum is not
    // linear.
    EXPECT_FLOAT_EQ(eval(BF_FADE_VAL, {real(1), real(0.25f), real(0), real(0)}).r, 0.75f);
  }
  // wind_coeff: at the end of segment 1 x is 1 and y 1.5; just past it y falls.
  {
    // The cycle is 9.38 units long with segments of 1, 0.66 and 0.8 first, so the second one ends
    // at 1.66 / 9.38 = 0.17697.
    const float b1 = (1 + 0.66f) / 9.38f;
    Clock c(0);
    const int off = (int)floorf(b1 * 10000 + 0.5f);
    Color4 at = eval(BF_WIND_COEFF, {real(1), real(off / 10000.f)});
    const float t = off / 10000.f;
    // Rounded to whole ticks the offset is 1770, or 0.1770, just past the boundary. The second
    // formula applies and x starts again near 0.
    EXPECT_NEAR(at.r, t <= b1 ? (t - 1 / 9.38f) / (0.66f / 9.38f) : (t - b1) / (0.8f / 9.38f), 1e-4);
    Color4 end = eval(BF_WIND_COEFF, {real(1), real(0.1769f)}); // just below b1 = 0.17697
    EXPECT_NEAR(end.g, 1.5f, 0.01f);
    Color4 past = eval(BF_WIND_COEFF, {real(1), real(0.1771f)});
    EXPECT_LT(past.g, 1.5f);
    EXPECT_GT(past.g, 1.45f);
    Color4 first = eval(BF_WIND_COEFF, {real(1), real(0.05f)});
    // Within the first segment x rises from 0 to 1, so 0.05 of the cycle gives 0.469.
    EXPECT_NEAR(first.r, 0.05f * 9.38f, 1e-4);
    EXPECT_EQ(first.g, 1);
    EXPECT_EQ(first.b, 0);
  }
}
