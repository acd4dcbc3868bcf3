// LightFx: its blob, the light's cycle over its period, one-shot lights,
// the clamping of curves that go negative, its parameters and clones.
#include <commonFx/fxParams.h>
#include <commonFx/lightFx.h>

#include <math/matrix.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/flareLightBlobWriter.h>
#include <testSupport/logRecorder.h>

#include "support/blobFaults.h"

#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

using namespace testsupport;

namespace
{
bool load(LightEffect &fx, const Bytes &b)
{
  return fx.loadParamsData((const char *)b.data(), (int)b.size(), nullptr);
}

struct Light
{
  float r, g, b, radius;
};
// Copies the four floats out of the memory getParam points to, so a Light already taken keeps its
// values when the effect is updated again.
Light read(LightEffect &fx)
{
  const float *v = (const float *)fx.getParam(FX_PARAM_LIGHT_COLOR_RADIUS, nullptr);
  return {v[0], v[1], v[2], v[3]};
}
} // namespace

TEST(LightFx, ColourAndRadiusFollowTheCurvesOverThePeriod)
{
  LightFxBlobDesc d;
  // The colour's bytes are alpha, red, green and blue from the top. Red 0x80 is 128, so the
  // identity curve at t = 0.25 gives 32; a scale of 255 counts as 1, and the radius is 3 * (1 +
  // 0.25) = 3.75.
  d.period = 2, d.color = 0xFF804020u, d.scale = 255, d.radius = 3;
  d.rFunc = curve_identity();
  d.radiusFunc = FxBlobWriter().cubic(1, 1, 0, 0).data(); // 1 + t
  LightEffect fx;
  ASSERT_TRUE(load(fx, light_fx_blob(d)));
  fx.update(0.5f); // t = 0.25
  Light l = read(fx);
  EXPECT_FLOAT_EQ(l.r, 0.25f * 0x80);
  EXPECT_FLOAT_EQ(l.g, 0x40);
  EXPECT_FLOAT_EQ(l.b, 0x20);
  EXPECT_FLOAT_EQ(l.radius, 3 * 1.25f);
  fx.update(1.0f); // t = 0.75
  EXPECT_FLOAT_EQ(read(fx).r, 0.75f * 0x80);
  // The time would reach 1.5 + 0.75 = 2.25. The 0.25 beyond the period is dropped, not carried
  // over, so the time is exactly 0, where the red curve gives 0 and the radius curve 1.
  fx.update(0.75f); // past the period: a repeating light starts over at 0
  EXPECT_EQ(fx.time, 0.f);
  EXPECT_FLOAT_EQ(read(fx).r, 0);
  EXPECT_FLOAT_EQ(read(fx).radius, 3);

  // Half the alpha and a scale of 51 (a fifth) take the colour down alike.
  d.color = 0x80FF0000u, d.scale = 51, d.rFunc = {};
  // Red comes to 255 * (128 / 255) * (51 / 255) = 25.6, which needs the emptied red curve to count
  // as a constant 1.
  ASSERT_TRUE(load(fx, light_fx_blob(d)));
  fx.time = 0;
  fx.update(0.5f);
  EXPECT_NEAR(read(fx).r, 128 / 255.f * 255 * 0.2f, 1e-4f);
}

TEST(LightFx, OneShotGoesDarkAfterItsPeriodUntilItsColourIsSet)
{
  LightFxBlobDesc d;
  d.period = 1, d.oneShot = true;
  LightEffect fx;
  ASSERT_TRUE(load(fx, light_fx_blob(d)));
  fx.update(0.6f);
  EXPECT_GT(read(fx).r, 0.f);
  // 0.6 + 0.6 = 1.2 passes the period of 1. A one-shot light does not wrap to 0 as a repeating one
  // does: its colour and radius go to 0 and its time is held beyond the period.
  fx.update(0.6f);
  Light l = read(fx);
  EXPECT_EQ(l.r, 0.f);
  EXPECT_EQ(l.radius, 0.f);
  EXPECT_EQ(fx.time, 2.f) << "parked at period + 1";
  // Added up, these steps would take the time to 52; a spent light has to ignore them.
  for (int i = 0; i < 10; i++) fx.update(5);
  EXPECT_EQ(read(fx).g, 0.f);
  EXPECT_EQ(fx.time, 2.f);

  // Setting the colour rearms a spent light: the time returns to 0, and the radius can be read
  // back before the next update.
  float set[4] = {0.5f, 0.5f, 0.5f, 2};
  fx.setParam(FX_PARAM_LIGHT_COLOR_RADIUS, set);
  EXPECT_EQ(fx.time, 0.f);
  EXPECT_EQ(read(fx).radius, 2.f);
  // The red of 0.5 set above does not last: the update works red out anew and gives 255.
  fx.update(0.1f);
  EXPECT_FLOAT_EQ(read(fx).r, 255) << "lit again";
}

TEST(LightFx, DegenerateValuesGiveNoNegativeAndNoNaN)
{
  struct Case
  {
    const char *what;
    LightFxBlobDesc d;
    // One expectation serves all three updates of a case, so a case must give the same light at
    // each of those times.
    Light expect;
  };
  std::vector<Case> cases;
  LightFxBlobDesc neg;
  // Green and blue keep their default curves, so their 255 shows that a negative red is clamped by
  // itself and does not darken the rest.
  neg.rFunc = curve_const(-1), neg.radiusFunc = curve_const(-2), neg.color = 0xFFFFFFFFu;
  cases.push_back({"negative curves give 0", neg, {0, 255, 255, 0}});
  LightFxBlobDesc alpha0;
  alpha0.color = 0x00FFFFFFu, alpha0.radius = 4;
  cases.push_back({"alpha 0: a black light whose radius still follows", alpha0, {0, 0, 0, 4}});
  LightFxBlobDesc scale0;
  scale0.scale = 0, scale0.radius = 4;
  cases.push_back({"scale 0 alike", scale0, {0, 0, 0, 4}});
  LightFxBlobDesc period0;
  // The time cannot be divided by a period of 0, so t has to stay 0 through all updates: red is 0
  // and green is 0.5 + 0 of 255, or 127.5.
  period0.period = 0, period0.rFunc = curve_identity(), period0.gFunc = FxBlobWriter().cubic(0.5f, 1, 0, 0).data();
  cases.push_back({"period 0: the curves at t = 0", period0, {0, 0.5f * 255, 255, 1}});
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    LightEffect fx;
    ASSERT_TRUE(load(fx, light_fx_blob(c.d)));
    for (int i = 0; i < 3; i++)
    {
      fx.update(0.25f);
      const Light l = read(fx);
      // A NaN compares unequal to everything, so these comparisons fail on one without a separate
      // check.
      EXPECT_FLOAT_EQ(l.r, c.expect.r);
      EXPECT_FLOAT_EQ(l.g, c.expect.g);
      EXPECT_FLOAT_EQ(l.b, c.expect.b);
      EXPECT_FLOAT_EQ(l.radius, c.expect.radius);
    }
  }
}

TEST(LightFx, ParametersPlaceAndReadTheLight)
{
  // Drops the calls recorded so far, so that the check after the render loop counts none from
  // before this test.
  fake_d3d::reset();
  LightEffect fx;
  TMatrix tm = TMatrix::IDENT;
  tm.setcol(0, 2, 0, 0);
  tm.setcol(3, 1, 2, 3);
  fx.setParam(FX_PARAM_TM, &tm);
  const Point3 *pos = (const Point3 *)fx.getParam(FX_PARAM_LIGHT_POS, nullptr);
  ASSERT_NE(pos, nullptr);
  EXPECT_EQ(pos->z, 3.f);
  tm.setcol(3, 4, 5, 6);
  fx.setParam(FX_PARAM_EMITTER_TM, &tm);
  EXPECT_EQ(fx.pos.x, 4.f);
  fx.setEmitterTm(&tm);
  // Either transform id answers the identity at the translation it was given.
  for (unsigned id : {FX_PARAM_TM, FX_PARAM_EMITTER_TM})
  {
    TMatrix given = TMatrix::IDENT;
    // The stretched y axis must not come back: the matrix read is built from the position alone.
    given.setcol(1, 0, 3, 0);
    // The x differs between the ids, so the second round cannot pass on the position left by the
    // first. The emitter id runs last and leaves (4, 5, 6), which the checks on `out` and on the
    // clone rely on.
    given.setcol(3, id == FX_PARAM_TM ? 7.f : 4.f, 5, 6);
    fx.setParam(id, &given);
    TMatrix expect = TMatrix::IDENT;
    expect.setcol(3, given.getcol(3));
    const TMatrix *got = (const TMatrix *)fx.getParam(id, nullptr);
    ASSERT_NE(got, nullptr) << std::hex << id;
    for (int c = 0; c < 4; c++)
    {
      EXPECT_EQ(got->getcol(c).x, expect.getcol(c).x) << c;
      EXPECT_EQ(got->getcol(c).y, expect.getcol(c).y) << c;
      EXPECT_EQ(got->getcol(c).z, expect.getcol(c).z) << c;
    }
  }
  TMatrix out = TMatrix::ZERO;
  EXPECT_NE(fx.getParam(FX_PARAM_TM, &out), nullptr);
  EXPECT_EQ(out.getcol(0).x, 1.f) << "a caller's matrix gets the same";
  EXPECT_EQ(out.getcol(3).y, 5.f);
  EXPECT_NE(fx.getParam(FX_PARAM_LIGHT_CACH, nullptr), nullptr);
  EXPECT_EQ(fx.getParam(FX_PARAM_BBOX, nullptr), nullptr);
  EXPECT_EQ(fx.getParam(FX_PARAM_COLOR_MULT, &out), nullptr);
  // A null value must leave the position as it is: the clone below is still expected at x = 4.
  fx.setParam(FX_PARAM_TM, nullptr);
  fx.setParam(FX_PARAM_LIGHT_COLOR_RADIUS, nullptr);
  for (unsigned pass = 0; pass < 10; pass++) fx.render(pass);
  EXPECT_TRUE(fake_d3d::calls.empty()) << "a light draws nothing";

  // A clone goes on from the same time with its own curve tables.
  LightFxBlobDesc d;
  d.period = 4;
  d.rFunc = FxBlobWriter().segmented(2, {0.5f}, {0, 1, 0, 0, 1, 0, 0, 0}).data();
  ASSERT_TRUE(load(fx, light_fx_blob(d)));
  fx.update(1);
  LightEffect *c = fx.clone();
  EXPECT_EQ(c->time, 1.f);
  EXPECT_EQ(c->pos.x, 4.f);
  ASSERT_NE(c->par.color.rFunc.segments, nullptr);
  // The clone is deleted on its own while the original lives on, so the two must not share one
  // table.
  EXPECT_NE(c->par.color.rFunc.segments, fx.par.color.rFunc.segments);
  fx.update(1);
  c->update(1);
  EXPECT_EQ(read(*c).r, read(fx).r);
  delete c;
}

TEST(LightFx, BadBlobsFailWithOneErrorAndKeepTheLight)
{
  // Starts from the default blob and changes what `f` edits, so that each case holds a single
  // fault and its message can be matched exactly.
  auto with = [](auto f)
  {
    LightFxBlobDesc d;
    f(d);
    return light_fx_blob(d);
  };
  std::vector<BlobFault> cases = {
      {"class", "unsupported version 2 (expected 1)", with([](LightFxBlobDesc &d) { d.classVersion = 2; })},
      {"light", "unsupported version 1 (expected 2)", with([](LightFxBlobDesc &d) { d.lightVersion = 1; })},
      {"colour", "unsupported version 0 (expected 1)", with([](LightFxBlobDesc &d) { d.colorVersion = 0; })},
      {"radius", "unsupported version 3 (expected 1)", with([](LightFxBlobDesc &d) { d.radiusVersion = 3; })},
      {"sphere", "unsupported version 2 (expected 1)", with([](LightFxBlobDesc &d) { d.sphereVersion = 2; })},
  };
  add_cuts(cases, light_fx_blob({}), 3);
  // The period of 7 marks the light loaded before a bad blob; a refused load that had already
  // written its fields would show another value.
  LightFxBlobDesc keep;
  keep.period = 7;
  expect_refused<LightEffect>(
      cases, [&](LightEffect &fx) { return load(fx, light_fx_blob(keep)); }, load,
      [](const LightEffect &fx) { EXPECT_EQ(fx.par.period, 7.f); });
}
