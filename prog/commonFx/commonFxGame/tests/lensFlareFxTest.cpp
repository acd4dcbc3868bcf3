// LensFlareFx: curve arguments and wrapping, its blob, the life cycle,
// clones, the element drawing (cone, distance fade, light axis, black
// elements) and the occlusion test over the fake driver's query commands.
#include <commonFx/fxParams.h>
#include <commonFx/lensFlareFx.h>
#include <commonFx/stdEmitter.h>

#include <3d/curView.h>
#include <3d/drv3d.h>
#include <gameRes/effectGameRes.h>
#include <gameRes/gameResSystem.h>
#include <libFx/effectsInterface.h>
#include <shaders/shaderBinDump.h>
#include <shaders/shaderGlobal.h>
#include <shaders/shaderVdecl.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/flareLightBlobWriter.h>
#include <testSupport/fxShaderDump.h>
#include <testSupport/logRecorder.h>

#include "support/blobFaults.h"
#include "support/flareView.h"
#include "support/fxTestKit.h"

#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

using namespace testsupport;

namespace
{
bool load(LensFlareFxEffect &fx, const Bytes &b, BaseParamScriptLoadCB *cb = nullptr)
{
  return fx.loadParamsData((const char *)b.data(), (int)b.size(), cb);
}

// Sets a pure translation, so the flare's scale stays 1. The emitter's own matrix is not touched.
void place(LensFlareFxEffect &fx, const Point3 &p)
{
  TMatrix tm = TMatrix::IDENT;
  tm.setcol(3, p);
  fx.setParam(FX_PARAM_TM, &tm);
}

LensFlareBlobDesc one_element()
{
  LensFlareBlobDesc d;
  d.elements.resize(1);
  return d;
}

// Visibility is the measured share of the test pattern, from 0 for hidden to 1 for fully visible.
float vis(const LensFlareFxEffect &fx)
{
  return fx.visibility[LensFlareFxEffect::lensFlareQueryIndex];
}

// curLifeTime doubles as a state: -2 is loaded but not started, -1 is finished for good, and a
// positive value is the length of the running life. A negative age is the delay still to wait.
bool alive(const LensFlareFxEffect &fx)
{
  return fx.curLifeTime > 0 && fx.age >= 0;
}
} // namespace

TEST(LensFlareCurves, ArgumentsWrapAsTheirTimeSays)
{
  CubicCurveSampler id;
  // One segment with only its linear coefficient set, which makes the curve f(x) = x, so the
  // expected value shows the wrapped argument itself.
  id.n = 1, id.c[1] = 1;
  CubicCurveSampler two; // 2x up to 0.5, then 10 + x beyond
  {
    const Bytes b = FxBlobWriter().segmented(2, {0.5f}, {0, 2, 0, 0, 10, 1, 0, 0}).data();
    const char *p = (const char *)b.data();
    int len = (int)b.size();
    ASSERT_TRUE(two.load(p, len));
  }
  struct Case
  {
    const char *what;
    const CubicCurveSampler &c;
    // In order: the scale, the smallest and largest offset, and the wrap mode, which is 0 to
    // repeat, 1 to clamp, 2 to accumulate and 3 for unbounded. The offset is subtracted after
    // scaling.
    LensFlareCurveTime t;
    float fraction, random, expect;
  };
  const float inf = INFINITY;
  const Case cases[] = {
      {"repeat at 2.25 samples 0.25", id, {1, 0, 0, 0}, 2.25f, 0, 0.25f},
      {"clamp at -0.5 gives s(0)", id, {1, 0, 0, 1}, -0.5f, 0, 0},
      {"clamp at 1.5 gives s(1)", id, {1, 0, 0, 1}, 1.5f, 0, 1},
      {"accumulate at 1.5 on f(x) = x", id, {1, 0, 0, 2}, 1.5f, 0, 1.5f},
      {"unbounded at 1.5 on f(x) = x", id, {1, 0, 0, 3}, 1.5f, 0, 1.5f},
      {"unbounded goes on with the last segment", two, {1, 0, 0, 3}, 1.5f, 0, 11},
      {"time scale and offset: 0.5 * 2 - 0.25", id, {2, 0.25f, 0.25f, 1}, 0.5f, 0.9f, 0.75f},
      {"offset between min (random 0) and max (random 1)", id, {1, 0, 0.5f, 3}, 1, 1, 0.5f},
      {"an infinite argument reads the curve's start", id, {inf, 0, 0, 3}, 1, 0, 0},
  };
  // A segment's argument counts from its own start, so the two-part curve at 1.5 gives 10 + (1.5 -
  // 0.5) = 11. With offsets from 0 to 0.5, random 1 picks 0.5 and 1 - 0.5 is left.
  for (const Case &c : cases) EXPECT_FLOAT_EQ(LensFlareFxEffect::evalCurve(c.c, c.t, c.fraction, c.random), c.expect) << c.what;
  CubicCurveSampler k;
  k.n = 0, k.c[0] = 3;
  // A curve without segments is its constant, whichever way the argument is wrapped.
  for (int mode = 0; mode < 4; mode++) EXPECT_EQ(LensFlareFxEffect::evalCurve(k, {1, 0, 0, mode}, 7.5f, 0), 3.f);
  LensFlareScalar s;
  s.scale = 4, s.time = {1, 0, 0, 1};
  // The scalar is its scale times the curve's value: 4 * 0.5 = 2.
  EXPECT_FLOAT_EQ(LensFlareFxEffect::evalScalar(s, 0.5f, 0), 2);
}

TEST(LensFlareLoad, RecordsElementsAndCone)
{
  LensFlareBlobDesc d = one_element();
  d.elements.resize(3);
  d.elements[1].texX = 512, d.elements[2].size.scale = 3;
  d.viewAngle = 60, d.lifeTime = 4, d.seed = 99, d.lightingPower = 5;
  LensFlareFxEffect fx;
  ASSERT_TRUE(load(fx, lens_flare_blob(d)));
  EXPECT_EQ(fx.params.elementCount, 3);
  EXPECT_EQ(fx.elemCount, 3);
  EXPECT_EQ(fx.params.elements[1].sprite.texX, 512.f);
  EXPECT_EQ(fx.params.elements[2].size.scale, 3.f);
  EXPECT_EQ(fx.params.life.lifeTime, 4.f);
  EXPECT_EQ(fx.params.seed, 99);
  EXPECT_EQ(fx.params.lightingPower, 5.f);
  // The view angle is measured from the axis to the cone's edge, so 60 degrees gives cos 60 = 0.5
  // and the whole cone is 120 degrees wide.
  EXPECT_NEAR(fx.coneCos, 0.5f, 1e-6f);
  // A load does not start the life; the first update with an emitter does.
  EXPECT_EQ(fx.curLifeTime, -2.f);
  ASSERT_NE(fx.emitter, nullptr);
  EXPECT_EQ(fx.emitter->getRefCount(), 1);

  // No elements: no arrays; a view angle of 0 keeps the cone below 1.
  d.elements.clear();
  // The cosine of 0 is 1, which is held down to 0.999. This reload also has to drop the three
  // elements of the load before.
  d.viewAngle = 0;
  ASSERT_TRUE(load(fx, lens_flare_blob(d)));
  EXPECT_EQ(fx.params.elements, nullptr);
  EXPECT_EQ(fx.quads, nullptr);
  EXPECT_EQ(fx.elemCount, 0);
  EXPECT_EQ(fx.coneCos, 0.999f);
  // The count is written apart from the element list, so the blob can claim a number that does not
  // match. Unlike a leaf count, a negative one is accepted here.
  d.elementCount = -3;
  ASSERT_TRUE(load(fx, lens_flare_blob(d))) << "a negative count is no element";
  EXPECT_EQ(fx.elemCount, 0);
}

TEST(LensFlareLoad, BadBlobsFailWithOneErrorAndKeepTheFlare)
{
  auto with = [](auto f)
  {
    LensFlareBlobDesc d = one_element();
    f(d);
    return lens_flare_blob(d);
  };
  std::vector<BlobFault> cases = {
      {"class", "unsupported version 2 (expected 1)", with([](auto &d) { d.classVersion = 2; })},
      {"params", "unsupported version 4 (expected 3)", with([](auto &d) { d.paramsVersion = 4; })},
      {"life", "unsupported version 1 (expected 2)", with([](auto &d) { d.lifeVersion = 1; })},
      {"shader", "unsupported version 5 (expected 6)", with([](auto &d) { d.shaderVersion = 5; })},
      {"element", "unsupported version 1 (expected 2)", with([](auto &d) { d.elements[0].version = 1; })},
      {"curve time", "unsupported version 0 (expected 1)", with([](auto &d) { d.size.time.version = 0; })},
      {"count past the end", "count past the end", with([](auto &d) { d.elementCount = 1000000; })},
      {"two counted, one there", "", with([](auto &d) { d.elementCount = 2; })},
      {"curve of 6 segments", "", with([](auto &d) { d.elements[0].alpha.curve = FxBlobWriter().i32(-1).i32(6).data(); })},
  };
  add_cuts(cases, lens_flare_blob(one_element()), 7);
  // The life of 7 marks the flare that was loaded first. After each refused blob it and the single
  // element must still be there, so a load may not change the flare before the whole blob has been
  // read.
  LensFlareBlobDesc keep = one_element();
  keep.lifeTime = 7;
  expect_refused<LensFlareFxEffect>(
      cases, [&](LensFlareFxEffect &fx) { return load(fx, lens_flare_blob(keep)); },
      [](LensFlareFxEffect &fx, const Bytes &b) { return load(fx, b); },
      [](const LensFlareFxEffect &fx)
      {
        EXPECT_EQ(fx.params.life.lifeTime, 7.f);
        EXPECT_EQ(fx.elemCount, 1);
      });
}

TEST(LensFlareLife, StartDelayRepeatAndClones)
{
  LensFlareBlobDesc d = one_element();
  d.startDelay = 1, d.lifeTime = 2;
  LensFlareFxEffect fx;
  ASSERT_TRUE(load(fx, lens_flare_blob(d)));
  std::vector<bool> seen;
  for (int i = 0; i < 16; i++)
  {
    // The first step only sets the age to -1, the start delay. Four more bring it to 0, where the
    // flare becomes visible, and eight more to 2, where it ends.
    fx.update(0.25f);
    seen.push_back(alive(fx));
  }
  // The first update starts the life without time; a second of delay, two of life.
  const std::vector<bool> expect = {false, false, false, false, true,  true,  true,  true,
                                    true,  true,  true,  true,  false, false, false, false};
  EXPECT_EQ(seen, expect);
  EXPECT_EQ(fx.curLifeTime, -1.f);
  // A finished flare stays at -1 whether the step is zero, ordinary or huge.
  for (float dt : {0.f, 1.f, 100.f}) fx.update(dt);
  EXPECT_EQ(fx.curLifeTime, -1.f) << "without repeat a flare lives once";

  // With repeat, a new life keeps the old one's overshoot.
  d.repeat = true, d.repeatDelay = 0.5f, d.startDelay = 0;
  ASSERT_TRUE(load(fx, lens_flare_blob(d)));
  // Starting a life uses up no time, so a zero step is enough and the next one counts in full.
  fx.update(0);
  fx.update(2.25f);
  // A full round is the life of 2 plus the repeat delay of 0.5. At 2.25 the next life has begun
  // with a quarter second of its delay left, which the last step here uses up.
  EXPECT_FLOAT_EQ(fx.age, 2.25f - 2.5f);
  EXPECT_FALSE(alive(fx));
  fx.update(0.25f);
  EXPECT_TRUE(alive(fx));

  // A clone continues the life with a seed of its own and no queries.
  fx.queries[0] = 5, fx.visibility[0] = 0.5f;
  LensFlareFxEffect *c = fx.clone();
  EXPECT_EQ(c->age, fx.age);
  EXPECT_EQ(c->curLifeTime, fx.curLifeTime);
  // The clone is in the middle of the same life, so it keeps that life's random values. Its new
  // seed matters from the next life on.
  EXPECT_EQ(c->lifeRnd, fx.lifeRnd);
  EXPECT_NE(c->params.seed, fx.params.seed);
  EXPECT_EQ(c->queries[0], 0u);
  EXPECT_EQ(c->visibility[0], 0.f);
  EXPECT_NE(c->emitter, fx.emitter);
  EXPECT_EQ(c->params.elementCount, 1);
  EXPECT_NE(c->params.elements, fx.params.elements);
  // The driver never made query 5, so it is taken back before fx can poll or release it.
  fx.queries[0] = 0;
  // The next lives draw different random values.
  fx.update(2), c->update(2);
  EXPECT_NE(c->lifeRnd, fx.lifeRnd);
  delete c;

  // No emitter: no life starts. A life of no length is never drawn.
  fx.setParam(FX_PARAM_EMITTER, nullptr);
  ASSERT_EQ(fx.getParam(FX_PARAM_EMITTER, nullptr), nullptr);
  // Back to the state before the first life, to show that the update leaves the flare waiting
  // there while it has no emitter.
  fx.curLifeTime = -2;
  fx.update(1);
  EXPECT_EQ(fx.curLifeTime, -2.f);
  // The reload brings an emitter back with the blob, so a life can start again, but with length 0
  // it never counts as alive.
  d.lifeTime = 0;
  ASSERT_TRUE(load(fx, lens_flare_blob(d)));
  fx.update(1);
  EXPECT_FALSE(alive(fx));
  fx.update(1);
  EXPECT_FALSE(alive(fx));
}

class LensFlareDraw : public FxRendererTest
{
protected:
  void SetUp() override
  {
    FxRendererTest::SetUp();
    flare_test_view();
    // The test buffer is static and shared by all flares, so each test starts without one. A test
    // that wants queries creates it itself.
    LensFlareFxEffect::destroyVisTest();
  }
  void TearDown() override
  {
    LensFlareFxEffect::destroyVisTest();
    // This switch is global. Resetting it here covers a test that stops at a fatal assertion while
    // it is on.
    zgs_all_shader_vars_optionals = false;
    FxRendererTest::TearDown();
  }
  // The renderer again over a dump made with `o`.
  void redump(const FxShaderDumpOptions &o)
  {
    EffectsInterface::shutdown();
    shaderbindump::shBinDump.clear();
    std::string err;
    ASSERT_TRUE(build_fx_shader_dump(dump, o, &err)) << err;
    ASSERT_TRUE(shaderbindump::shBinDump.loadData(dump.data(), (int)dump.size(), true));
    ASSERT_TRUE(EffectsInterface::startup());
  }
  // An alive flare with one element at `p`.
  void ready(LensFlareFxEffect &fx, const Point3 &p, LensFlareBlobDesc d = one_element())
  {
    ASSERT_TRUE(load(fx, lens_flare_blob(d)));
    place(fx, p);
    // A step of zero starts the life. Without it curLifeTime would still be -2 and render would
    // have nothing to draw.
    fx.update(0);
    ASSERT_TRUE(alive(fx));
  }
};

TEST_F(LensFlareDraw, ConeAndDistanceDecideTheElements)
{
  struct Case
  {
    const char *what;
    float fadeStart, maxDist;
    Point3 at;
    bool drawn;
    unsigned byte; // the element's red
  };
  // Half a degree outside the cone. At depth 10 this puts the flare about 17.7 units to the side.
  const float edge = tanf(60.5f * 3.14159265f / 180);
  const Case cases[] = {
      {"on the axis: angle argument 1", 0, 0, {0, 0, 10}, true, 255},
      {"just outside the 60 degree cone", 0, 0, {edge * 10, 0, 10}, false, 0},
      {"behind the camera", 0, 0, {0, 0, -10}, false, 0},
      {"fadeStartDist 0: any distance", 0, 0, {0, 0, 1e5f}, true, 255},
      {"halfway through the distance fade", 10, 20, {0, 0, 15}, true, 128},
      {"before the fade", 10, 20, {0, 0, 5}, true, 255},
      {"beyond maxDist", 10, 20, {0, 0, 25}, false, 0},
      {"equal fade distances: no fade", 10, 10, {0, 0, 10}, true, 255},
  };
  // Between the two fade distances the brightness falls in a straight line: at 15 between 10 and
  // 20 it is (20 - 15) / 10 = 0.5, byte 128. Equal distances would divide by zero, so they mean no
  // fade.
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    LensFlareBlobDesc d = one_element();
    d.fadeStartDist = c.fadeStart, d.maxDist = c.maxDist;
    LensFlareFxEffect fx;
    ASSERT_NO_FATAL_FAILURE(ready(fx, c.at, d));
    fake_d3d::calls.clear();
    fx.render(2);
    EXPECT_EQ(vis(fx), c.drawn ? 1.f : 0.f) << "no test buffer: fully visible";
    EXPECT_EQ(!fake_d3d::calls_of("draw").empty(), c.drawn);
    if (c.drawn)
    {
      EXPECT_EQ(fx.quads[0].color.r(), c.byte);
      EXPECT_EQ(fx.quads[0].sortKey, 1.f);
    }
  }
}

TEST_F(LensFlareDraw, ElementsLieOnTheLightAxisAndBlackOnesKeepTheirSlot)
{
  LensFlareBlobDesc d = one_element();
  d.elements.resize(4);
  // The flare at 5, 2.5, 10 projects to 0.5, 0.25 on the screen. An axis position of 1 is that
  // point, 0 the screen's centre and -1 the point mirrored through it.
  d.elements[0].axisPos.scale = 1;
  d.elements[1].axisPos.scale = 0;
  d.elements[2].axisPos.scale = -1;
  // Alpha is left out of that sum. The element keeps its quad with a sort key of 0, so the indices
  // of quads and elements stay the same.
  d.elements[3].color = 0xFF000100u; // its bytes add up to 1: not drawn
  d.elements[0].texX = 256, d.elements[0].texW = 512;
  LensFlareFxEffect fx;
  ASSERT_NO_FATAL_FAILURE(ready(fx, {5, 2.5f, 10}, d));
  fx.render(2);
  EXPECT_NEAR(fx.quads[0].pos.x, 0.5f, 1e-6f);
  EXPECT_NEAR(fx.quads[0].pos.y, 0.25f, 1e-6f);
  EXPECT_EQ(fx.quads[0].pos.z, 1.f);
  EXPECT_EQ(fx.quads[1].pos.x, 0.f);
  EXPECT_NEAR(fx.quads[2].pos.x, -0.5f, 1e-6f);
  EXPECT_NEAR(fx.quads[2].pos.y, -0.25f, 1e-6f);
  // Texture positions are in units of 1 / 1024: 256 becomes 0.25 and a width of 512 becomes 0.5.
  EXPECT_EQ(fx.quads[0].u, 0.25f);
  EXPECT_EQ(fx.quads[0].dUx, 0.5f);
  EXPECT_NEAR(fx.quads[0].xAxis.x, 0.5f, 1e-6f) << "size 1 x 0.5, rotation 0";
  EXPECT_NEAR(fx.quads[0].yAxis.y, -0.5f, 1e-6f);
  for (int i = 0; i < 3; i++) EXPECT_EQ(fx.quads[i].sortKey, 1.f) << i;
  EXPECT_EQ(fx.quads[3].sortKey, 0.f);
  EXPECT_EQ(fx.elemCount, 4);

  // Passes 8 and 9 draw with what was measured; 9 into the caller's batch.
  fake_d3d::calls.clear();
  EffectsInterface::startStdRender();
  // Pass 9 adds the quads to a batch that is already open, so nothing reaches the driver until
  // endStdRender.
  fx.render(9);
  EXPECT_TRUE(fake_d3d::calls_of("draw").empty());
  EffectsInterface::endStdRender();
  EXPECT_FALSE(fake_d3d::calls_of("draw").empty());
  // Pass 8 does not measure, so the value written here by hand is the one it draws with.
  fx.visibility[0] = 0.05f;
  fake_d3d::calls.clear();
  fx.render(8);
  EXPECT_TRUE(fake_d3d::calls_of("draw").empty()) << "at the threshold nothing is drawn";
  for (unsigned pass : {0u, 1u, 3u, 4u, 6u}) fx.render(pass);
  EXPECT_TRUE(fake_d3d::calls_of("draw").empty());
}

TEST_F(LensFlareDraw, QueriesArePolledThreeFramesThenReadOnceWaiting)
{
  // These flares are not made through the factory, so the shared pattern buffer has to be created
  // by hand before the test can run.
  ASSERT_TRUE(LensFlareFxEffect::createVisTestVBuf());
  ASSERT_NE(LensFlareFxEffect::visTestVBuf, nullptr);
  LensFlareFxEffect fx;
  ASSERT_NO_FATAL_FAILURE(ready(fx, {0, 0, 50}));
  // -1 means that the result is not ready yet; the other values are counted samples.
  fake_d3d::visibility_answers = {-1, -1, -1, 14, 7, 20, 1, 0};
  std::vector<float> seen;
  fake_d3d::calls.clear();
  for (int frame = 0; frame < 4; frame++)
  {
    fx.render(7);
    seen.push_back(vis(fx));
  }
  std::vector<std::string> queryCalls;
  // The command number starts at index 15, right behind the bracket. The look at index 16 keeps
  // out longer numbers that merely begin with 3, 4 or 5.
  for (const std::string &s : fake_d3d::calls_of("driver_command("))
    if (s[15] >= '3' && s[15] <= '5' && (s[16] == ')' || s[16] == ',')) queryCalls.push_back(s);
  // One 3 and one 4, then a 5 in each of the four frames. The last of these waits, so a result is
  // never more than three frames late.
  EXPECT_EQ(queryCalls, (std::vector<std::string>{"driver_command(3)", "driver_command(4, 1)", "driver_command(5, 1)",
                                                  "driver_command(5, 1)", "driver_command(5, 1)", "driver_command(5, 1, wait)"}));
  // No new pattern is drawn while a result is pending, and the visibility keeps its old value
  // until the answer arrives.
  EXPECT_EQ(fake_d3d::calls_of("draw(1, 0, 14"), std::vector<std::string>{"draw(1, 0, 14, 0)"}) << "14 points, once";
  EXPECT_EQ(seen, (std::vector<float>{0, 0, 0, 1}));
  EXPECT_EQ(fx.pendingFrames, 0);

  // Each result comes in with the next test: 7 samples are half, more than
  // 14 (multisampling) are capped, one sample passes getResult.
  fx.render(7);
  EXPECT_EQ(vis(fx), 0.5f);
  fx.render(7);
  EXPECT_EQ(vis(fx), 1.f);
  fx.render(7);
  EXPECT_NEAR(vis(fx), 1 / 14.f, 1e-7f);
  // getResult is a yes or no on any sample at all, so one of fourteen is enough.
  EXPECT_TRUE(fx.getResult(0));
  fx.render(7);
  EXPECT_EQ(vis(fx), 0.f);
  EXPECT_FALSE(fx.getResult(0));
  EXPECT_EQ(fake_d3d::live_queries, 1) << "the id is reused";

  // The pattern 0.125 units nearer the camera at 50 units away, 0.25 at 200.
  Color4 row = ShaderGlobal::get_color4_fast(VariableMap::getVariableId("box_matrix_line2"));
  EXPECT_NEAR(row.a, 49.875f * 0.001f + 0.1f, 1e-5f) << "the pattern's depth through the projection";
  place(fx, {0, 0, 200});
  fx.render(7);
  fx.render(7);
  // The pattern is pulled 0.25 towards the camera here, so its clip w is 200 - 0.25 = 199.75.
  row = ShaderGlobal::get_color4_fast(VariableMap::getVariableId("box_matrix_line3"));
  EXPECT_NEAR(row.a, 199.75f, 1e-3f) << "clip w of the pattern's centre";

  // A device reset gives the query back; the next test makes a new one.
  fx.onDeviceReset();
  // The id must go back to 0 here, because a query of the old device cannot be polled on the new
  // one.
  EXPECT_EQ(fx.queries[0], 0u);
  EXPECT_EQ(fake_d3d::live_queries, 0);
  fx.render(7);
  EXPECT_NE(fx.queries[0], 0u);
  LensFlareFxEffect *c = fx.clone();
  EXPECT_EQ(c->queries[0], 0u);
  delete c;
  // Deleting the clone releases nothing, since it had no query of its own, and fx keeps the one it
  // has.
  EXPECT_EQ(fake_d3d::live_queries, 1);
}

TEST_F(LensFlareDraw, WhilePendingTheFlareDrawsWithItsLastVisibility)
{
  ASSERT_TRUE(LensFlareFxEffect::createVisTestVBuf());
  LensFlareFxEffect fx;
  ASSERT_NO_FATAL_FAILURE(ready(fx, {0, 0, 10}));
  fake_d3d::calls.clear();
  fx.render(2);
  EXPECT_EQ(fx.quads[0].sortKey, 0.f) << "a new flare reads as invisible until its result";
  // The occlusion pattern is itself a draw call, so a plain search for draw would find it. These
  // prefixes look for the flare's quads alone.
  EXPECT_TRUE(fake_d3d::calls_of("draw(4").empty() && fake_d3d::calls_of("drawind").empty());
  fake_d3d::visibility_answers = {14};
  // An answer that is ready at once counts in the same pass, so the quads are drawn with the new
  // visibility and not a frame later.
  fx.render(2);
  EXPECT_EQ(fx.quads[0].sortKey, 1.f);
  EXPECT_EQ(fx.quads[0].color.r(), 255u);

  // A flare that fails its tests reads as invisible.
  fx.update(100);
  fx.render(7);
  EXPECT_EQ(vis(fx), 0.f);
}

TEST_F(LensFlareDraw, MissingTestResourcesLogOnceAndLeaveFlaresVisible)
{
  struct Case
  {
    const char *what;
    std::vector<std::string> omit;
    bool optional;
    const char *error;
  };
  const Case cases[] = {
      {"no occlusion_box class", {"occlusion_box"}, false, "Shader 'occlusion_box' not found in bin dump"},
      {"no box_matrix_line2", {"box_matrix_line2"}, false, "Shader variable 'box_matrix_line2' not found."},
      {"optional variables: the test still runs", {"box_matrix_line2"}, true, nullptr},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    FxShaderDumpOptions o;
    o.omit = c.omit;
    ASSERT_NO_FATAL_FAILURE(redump(o));
    zgs_all_shader_vars_optionals = c.optional;
    // Recording starts after the dump is rebuilt, so the lines seen are those of making the
    // factory and the flares.
    LogRecorder log({LOGLEVEL_ERR});
    ParamScriptFactory *f = nullptr;
    register_effect_gameres_factory();
    ASSERT_TRUE(register_lens_flare_fx_factory());
    f = get_effect_scripts_pool()->getFactoryByName("LensFlareFx");
    ASSERT_NE(f, nullptr);
    LensFlareFxEffect *a = (LensFlareFxEffect *)f->createObject();
    LensFlareFxEffect *b = (LensFlareFxEffect *)f->createObject();
    if (c.error)
    {
      EXPECT_EQ(log.texts(LOGLEVEL_ERR), std::vector<std::string>{c.error}) << "once for both flares";
      EXPECT_EQ(LensFlareFxEffect::visTestVBuf, nullptr);
    }
    else
    {
      EXPECT_TRUE(log.lines().empty());
      EXPECT_NE(LensFlareFxEffect::visTestVBuf, nullptr);
    }
    ASSERT_NO_FATAL_FAILURE(ready(*a, {0, 0, 10}));
    fake_d3d::calls.clear();
    a->render(7);
    // Without the buffer no query is made and the flare counts as fully visible. With it the first
    // result is still pending, which reads as 0.
    EXPECT_EQ(vis(*a), c.error ? 1.f : 0.f);
    EXPECT_EQ(fake_d3d::calls_of("driver_command(3)").empty(), c.error != nullptr);
    // Both flares go before the factory does, and destroying the factory then frees the shared
    // buffer, so the next case starts without one.
    delete a;
    delete b;
    f->destroyFactory();
    EXPECT_EQ(LensFlareFxEffect::visTestVBuf, nullptr);
    zgs_all_shader_vars_optionals = false;
  }
  remove_factory(find_gameres_factory(0x88B7A117u));
}

TEST_F(LensFlareDraw, ARefusedBufferOrQueryLeavesTheFlareVisible)
{
  LogRecorder log({LOGLEVEL_ERR});
  fake_d3d::fail_next("create_vb");
  EXPECT_FALSE(LensFlareFxEffect::createVisTestVBuf());
  // The pointer has to stay null after the failure, since that is what lets the next call try
  // again.
  EXPECT_EQ(LensFlareFxEffect::visTestVBuf, nullptr);
  ASSERT_EQ(log.lines().size(), 1u);
  // rfind with position 0 is a test for the start of the text; what the driver adds behind it is
  // not compared.
  EXPECT_EQ(log.lines()[0].text.rfind("Driver3d error:", 0), 0u) << log.lines()[0].text;
  EXPECT_TRUE(LensFlareFxEffect::createVisTestVBuf()) << "the next flare tries again";

  // The points: two rings of seven, one point in each seventh of the circle.
  void *p = nullptr;
  ASSERT_TRUE(LensFlareFxEffect::visTestVBuf->lock(0, 0, &p, VBLOCK_READONLY));
  // The points are packed as x, y, z, so point i starts at float 3 * i.
  const float *pt = (const float *)p;
  for (int i = 0; i < 14; i++)
  {
    const float r = sqrtf(pt[3 * i] * pt[3 * i] + pt[3 * i + 1] * pt[3 * i + 1]);
    float a = atan2f(pt[3 * i + 1], pt[3 * i]);
    // atan2f returns -pi to pi. The shift makes it 0 to 2 pi, so dividing by a seventh of the
    // circle numbers the sectors 0 to 6.
    if (a < 0) a += 2 * 3.14159265f;
    // Points i and i + 7 share a sector, the first inside radius 0.5 and the second outside it.
    EXPECT_EQ((int)(a / (2 * 3.14159265f / 7)), i % 7) << i;
    EXPECT_EQ(r < 0.5f, i < 7) << i;
    EXPECT_LE(r, 1.f);
    EXPECT_EQ(pt[3 * i + 2], 0.f);
  }
  LensFlareFxEffect::visTestVBuf->unlock();

  fake_d3d::visibility_refused = true;
  LensFlareFxEffect fx;
  ASSERT_NO_FATAL_FAILURE(ready(fx, {0, 0, 10}));
  fx.render(7);
  EXPECT_EQ(vis(fx), 1.f) << "a query the driver cannot make counts as fully visible";
  EXPECT_EQ(fx.queries[0], 0u);
}

TEST(LensFlareParams, SetAndGet)
{
  // This test has no fixture to reset the fake driver, so it does so itself.
  fake_d3d::reset();
  LensFlareFxEffect fx;
  ASSERT_TRUE(load(fx, lens_flare_blob(one_element())));
  TMatrix tm = TMatrix::IDENT;
  tm.setcol(0, 3, 0, 4);
  fx.setParam(FX_PARAM_TM, &tm);
  // The scale is the length of the matrix's first column: 3, 0, 4 gives 5.
  EXPECT_EQ(fx.tmScale, 5.f);
  TMatrix out = TMatrix::ZERO;
  EXPECT_EQ(fx.getParam(FX_PARAM_TM, &out), nullptr);
  EXPECT_EQ(out.getcol(0).x, 3.f);
  Color3 cm{0.5f, 0.25f, 1};
  fx.setParam(FX_PARAM_COLOR_MULT, &cm);
  Color3 back{};
  EXPECT_EQ(fx.getParam(FX_PARAM_COLOR_MULT, &back), &back);
  EXPECT_EQ(back.g, 0.25f);
  int seed = 1234;
  fx.setParam(FX_PARAM_SEED, &seed);
  EXPECT_EQ(fx.params.seed, 1234);
  TMatrix etm = TMatrix::IDENT;
  etm.setcol(3, 1, 2, 3);
  fx.setParam(FX_PARAM_EMITTER_TM, &etm);
  TMatrix eback = TMatrix::ZERO;
  fx.getParam(FX_PARAM_EMITTER_TM, &eback);
  EXPECT_EQ(eback.getcol(3).y, 2.f);
  EXPECT_EQ(fx.getParam(FX_PARAM_BBOX, nullptr), nullptr);
  EXPECT_EQ(fx.getParam(FX_PARAM_VIS_SPHERE, nullptr), nullptr);
  int tex = 0;
  // The texture id comes back twice, as the returned pointer's value and in the caller's int. With
  // no texture both are -1.
  EXPECT_EQ(fx.getParam(FX_PARAM_TEXTURE, &tex), (void *)(intptr_t)-1);
  EXPECT_EQ(tex, -1);
  StdParticleEmitter *e = new StdParticleEmitter;
  fx.setParam(FX_PARAM_EMITTER, e);
  EXPECT_EQ(fx.getParam(FX_PARAM_EMITTER, nullptr), e);
  // The flare took the only reference, and reading the emitter back did not add one, so the test
  // neither deletes nor releases it.
  EXPECT_EQ(e->getRefCount(), 1);
}
