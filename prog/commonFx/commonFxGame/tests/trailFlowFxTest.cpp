// TrailFlowFx: its blob (refused ones too), spawn rates, bursts and the
// accumulator, the points' motion, parameters, reloads, drawing as
// camera-facing ribbons read back from the renderer's rings, and clones.
#include "trailFlowFx_decl.h"

#include <commonFx/fxParams.h>
#include <commonFx/stdEmitter.h>

#include <startup/globals.h>
#include <testSupport/logRecorder.h>
#include <testSupport/trailFxBlobWriter.h>

#include "support/fxDrawn.h"

#include <gtest/gtest.h>

#include <math.h>

using namespace testsupport;
using EffectsInterface::StdParticleVertex;

namespace
{

// Counts the slots that hold at least one point. A slot whose particle has died still counts until
// its last point ages out, which is the same test spawnParts uses to find a free slot.
int busy(const TrailFlowFxEffect &fx)
{
  int n = 0;
  for (int i = 0; i < fx.numTrails; i++) n += fx.trails[i].numPoints > 0;
  return n;
}

// Moves the emitter and not the effect: setParam hands the matrix on to the emitter as its own
// FX_PARAM_TM, and does nothing when the effect has no emitter. Column 3 is the translation.
void place_emitter(TrailFlowFxEffect &fx, const Point3 &at)
{
  TMatrix tm = TMatrix::IDENT;
  tm.setcol(3, at);
  fx.setParam(FX_PARAM_EMITTER_TM, &tm);
}
} // namespace

TEST(TrailFlowFxLoad, FieldsRatesAndTheEmitter)
{
  TrailFlowFxBlobDesc d;
  // A slot is taken for the particle's life plus the time its last point lives on, so 6 / (2 + 1)
  // gives the rate of 2 expected below. The 0 texture rows must come back as 1.
  d.numTrails = 6, d.particleLife = 2, d.lifeTime = 1, d.textureRows = 0, d.width = 0.25f, d.gravity = 9.8f;
  d.startVel[1] = 3, d.seed = 77, d.burst = true, d.spawnParticlesRate = 5, d.sunLightPower = 0.5f, d.sphere[3] = 4;
  d.useColorMult = true, d.emitterGeometry = 1, d.emitterRadius = 2;
  TrailFlowFxEffect fx;
  ASSERT_TRUE(load(fx, trail_flow_fx_blob(d)));
  EXPECT_EQ(fx.numTrails, 6);
  EXPECT_EQ(fx.par.textureRows, 1);
  EXPECT_FLOAT_EQ(fx.spawnRate, 2.f) << "six slots over three seconds";
  EXPECT_FLOAT_EQ(fx.maxSpawnRate, 2.f);
  EXPECT_EQ(fx.rndState, 77);
  EXPECT_TRUE(fx.burst);
  EXPECT_TRUE(fx.shaderParams.useColorMult);
  EXPECT_EQ(fx.spawnParticlesRate, 5.f);
  EXPECT_EQ(fx.sunLightPower, 0.5f);
  EXPECT_EQ(fx.visSphere.radius, 4.f);
  ASSERT_NE(fx.emitter, nullptr);
  // A new emitter starts with no references, so the count of 1 is the effect's own.
  EXPECT_EQ(fx.emitter->getRefCount(), 1);
  EXPECT_EQ(fx.trails[0].capacity, 11);

  // No particle life: no spawn rate at all, and the life parameter cannot
  // raise it above that.
  d.particleLife = 0;
  ASSERT_TRUE(load(fx, trail_flow_fx_blob(d)));
  EXPECT_EQ(fx.spawnRate, 0.f);
  // A life of 1 would allow 6 / (1 + 1) = 3 a second, but the rate is limited by maxSpawnRate,
  // which the load just set to 0.
  float life = 1;
  fx.setParam(FX_PARAM_LIFE, &life);
  EXPECT_EQ(fx.spawnRate, 0.f);
}

TEST(TrailFlowFxLoad, BadBlobsLogOneErrorAndChangeNothing)
{
  struct Case
  {
    const char *what;
    // Changes the descriptor before it is written out.
    void (*edit)(TrailFlowFxBlobDesc &);
    // Bytes taken off the end of the finished blob. The emitter is the last thing read, with the
    // sphere before it, so the larger cut reaches back into the sphere.
    size_t cut;
  } cases[] = {
      {"class version", [](TrailFlowFxBlobDesc &d) { d.classVersion = 1; }, 0},
      {"parameter version", [](TrailFlowFxBlobDesc &d) { d.paramsVersion = 3; }, 0},
      {"colour version", [](TrailFlowFxBlobDesc &d) { d.colorVersion = 1; }, 0},
      {"width version", [](TrailFlowFxBlobDesc &d) { d.widthVersion = 2; }, 0},
      {"shader version", [](TrailFlowFxBlobDesc &d) { d.shaderVersion = 7; }, 0},
      {"negative trail count", [](TrailFlowFxBlobDesc &d) { d.numTrails = -3; }, 0},
      {"rings too large", [](TrailFlowFxBlobDesc &d) { d.maxPoints = 1 << 21; }, 0},
      {"cut in the emitter", [](TrailFlowFxBlobDesc &) {}, 8},
      {"cut in the sphere", [](TrailFlowFxBlobDesc &) {}, 40},
  };
  CountedTex tex("flow/bad");
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    TrailFlowFxBlobDesc d;
    // Differs from the four trails of the default blob, so the count checked below tells whose
    // table is in place.
    d.numTrails = 2;
    c.edit(d);
    Bytes b = trail_flow_fx_blob(d);
    b.resize(b.size() - c.cut);
    TrailFlowFxEffect fx;
    // A good load first, so that there is state the bad blob could spoil.
    ASSERT_TRUE(load(fx, trail_flow_fx_blob({})));
    BaseParticleFxEmitter *e = fx.emitter;
    // Would supply a texture if the loader got as far as resolving one. An unchanged reference
    // count shows that it did not.
    TexRefCb cb;
    cb.texId = tex.id;
    const int refs = tex.refs();
    // Made after the good load, so only lines from the bad one are counted.
    LogRecorder log({LOGLEVEL_ERR});
    EXPECT_FALSE(load(fx, b, &cb));
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(fx.numTrails, 4);
    EXPECT_EQ(fx.emitter, e);
    EXPECT_EQ(tex.refs(), refs);
  }
}

TEST(TrailFlowFxSpawn, BurstsFillEverySlotOnceEvenWithoutAParticleLife)
{
  TrailFlowFxBlobDesc d;
  // A particle life of 0 gives a spawn rate of 0, so whatever appears here comes from the burst,
  // which does not use the rate.
  d.numTrails = 5, d.burst = true, d.particleLife = 0, d.particleLifeVar = 0;
  TrailFlowFxEffect fx;
  ASSERT_TRUE(load(fx, trail_flow_fx_blob(d)));
  fx.update(0.1f);
  EXPECT_EQ(busy(fx), 5);
  bool done = true;
  // FX_PARAM_BURST_DONE tells whether all slots are empty. It does not report the burstDone flag,
  // which is already true at this point.
  EXPECT_EQ(fx.getParam(FX_PARAM_BURST_DONE, &done), &done);
  EXPECT_FALSE(done);
  fx.update(2);
  EXPECT_EQ(busy(fx), 0) << "lives of 0: the points age out and nothing follows";
  EXPECT_EQ(fx.getParam(FX_PARAM_BURST_DONE, &done), &done);
  EXPECT_TRUE(done);
  bool again = true;
  fx.setParam(FX_PARAM_BURST, &again); // re-arms
  fx.update(0.1f);
  EXPECT_EQ(busy(fx), 5);
  // This id returns a pointer to the member itself and so needs no buffer.
  EXPECT_EQ(*(bool *)fx.getParam(FX_PARAM_BURST, nullptr), true);

  // Without an emitter nothing spawns.
  fx.setParam(FX_PARAM_EMITTER, nullptr);
  fx.setParam(FX_PARAM_BURST, &again);
  fx.update(2);
  fx.update(0.1f);
  EXPECT_EQ(busy(fx), 0);
}

TEST(TrailFlowFxSpawn, TheAccumulatorStopsAtOneWhileEverySlotIsBusy)
{
  TrailFlowFxBlobDesc d;
  d.numTrails = 3, d.particleLife = 10, d.lifeTime = 1;
  TrailFlowFxEffect fx;
  ASSERT_TRUE(load(fx, trail_flow_fx_blob(d)));
  // 2.5 makes two particles and carries 0.5 over.
  fx.spawnParts(fx.emitter, 2.5f);
  EXPECT_EQ(busy(fx), 2);
  EXPECT_FLOAT_EQ(fx.spawnAcc, 0.5f);
  // The sum is 100.5. One particle takes the last slot, and the remaining 99.5 is cut to 1 so that
  // no backlog builds up.
  fx.spawnParts(fx.emitter, 100);
  EXPECT_EQ(busy(fx), 3);
  EXPECT_EQ(fx.spawnAcc, 1.f);
  // Without an emitter the call returns before it adds the amount.
  fx.spawnParts(nullptr, 5);
  EXPECT_EQ(fx.spawnAcc, 1.f);
  // A slot frees: exactly one particle takes it.
  fx.trails[1].clear();
  fx.trails[1].lifeLeft = 0;
  // 1 + 0.25 pays for one particle and leaves 0.25.
  fx.spawnParts(fx.emitter, 0.25f);
  EXPECT_EQ(busy(fx), 3);
  EXPECT_FLOAT_EQ(fx.spawnAcc, 0.25f);
  // spawnParticles goes through its own rate.
  fx.trails[1].clear();
  fx.spawnAcc = 0;
  fx.spawnParticlesRate = 4;
  // 0.25 s at 4 a second is exactly the one particle needed for the free slot.
  fx.spawnParticles(fx.emitter, 0.25f);
  EXPECT_EQ(busy(fx), 3);
}

TEST(TrailFlowFxMotion, GravityFrictionAndTheBox)
{
  TrailFlowFxBlobDesc d;
  d.numTrails = 1, d.burst = true, d.particleLife = 0, d.startVel[0] = 2, d.startVel[1] = 1, d.gravity = 10, d.friction = 0.5f;
  d.lifeTime = 10;
  TrailFlowFxEffect fx;
  ASSERT_TRUE(load(fx, trail_flow_fx_blob(d)));
  place_emitter(fx, {1, 2, 3});
  // A step of 0 fires the burst but moves nothing, so the point still has its starting place and
  // velocity.
  fx.update(0);
  const StdTrailPath &t = fx.trails[0];
  ASSERT_EQ(t.numPoints, 1);
  expect_near(t.point(0).vel, {2, 1, 0});
  // The position moves by the old velocity first: 1 + 2 x 0.1 = 1.2 and 2 + 1 x 0.1 = 2.1. Then
  // friction keeps 1 - 0.1 x 0.5 = 0.95 of the velocity, and gravity takes 10 x 0.1 = 1 off y.
  fx.update(0.1f);
  expect_near(t.point(0).pos, {1.2f, 2.1f, 3});
  expect_near(t.point(0).vel, {2 * 0.95f, 1 * 0.95f - 1, 0});
  BBox3 box;
  EXPECT_EQ(fx.getParam(FX_PARAM_BBOX, &box), &box);
  expect_near(box.lim[0], {1.2f, 2.1f, 3});
  EXPECT_EQ(fx.getParam(FX_PARAM_BBOX, nullptr), nullptr);
  // friction x dt above 1 stops all but gravity.
  fx.update(3);
  expect_near(t.point(0).vel, {0, -30, 0});

  // An empty table reports the empty box.
  TrailFlowFxEffect empty;
  empty.update(0.1f);
  ASSERT_EQ(empty.getParam(FX_PARAM_BBOX, &box), &box);
  // An empty box has its minimum far above its maximum, so the first point added sets both. The
  // tolerance is about one float step at this size.
  EXPECT_NEAR(box.lim[0].x, 8.5070587e37f, 1e31f);
  EXPECT_NEAR(box.lim[1].y, -8.5070587e37f, 1e31f);
}

TEST(TrailFlowFxParams, ColoursRatesSeedsAndTheEmitter)
{
  TrailFlowFxBlobDesc d;
  // 4 slots over 1 + 1 seconds load a rate of 2, the ceiling for the changes below.
  d.numTrails = 4, d.particleLife = 1, d.lifeTime = 1, d.sphere[0] = 1, d.sphere[3] = 3;
  TrailFlowFxEffect fx;
  ASSERT_TRUE(load(fx, trail_flow_fx_blob(d)));
  const Color3 c3{0.5f, 0.25f, 2};
  fx.setParam(FX_PARAM_COLOR_MULT, (void *)&c3);
  // The three-component id resets the multiplier's alpha to 1.
  EXPECT_EQ(fx.colorMult.a, 1.f);
  Color3 back{};
  EXPECT_EQ(fx.getParam(FX_PARAM_COLOR_MULT, &back), &back);
  EXPECT_EQ(back.b, 2.f);
  const Color4 c4{1, 2, 3, 0.5f};
  fx.setParam(FX_PARAM_COLOR4_MULT, (void *)&c4);
  EXPECT_EQ(fx.colorMult.a, 0.5f);
  // 4 / (0.5 + 1) is about 2.67 and is cut to 2; the life of 3 further down gives 4 / 4 = 1.
  float life = 0.5f;
  fx.setParam(FX_PARAM_LIFE, &life);
  EXPECT_FLOAT_EQ(fx.spawnRate, 2.f) << "limited to the loaded rate";
  life = 3;
  fx.setParam(FX_PARAM_LIFE, &life);
  EXPECT_FLOAT_EQ(fx.spawnRate, 1.f);
  float f = 0.5f;
  // The factor applies to the loaded maximum: 0.5 x 2 = 1. Applied to the current rate of 1 it
  // would give 0.5.
  fx.setParam(FX_PARAM_SPAWN_RATE, &f);
  EXPECT_FLOAT_EQ(fx.spawnRate, 1.f);
  int seed = 1234;
  fx.setParam(FX_PARAM_SEED, &seed);
  EXPECT_EQ(fx.rndState, 1234);
  // The caller must supply room for five floats: centre, radius and squared radius.
  float sphere[5];
  fx.getParam(FX_PARAM_VIS_SPHERE, sphere);
  EXPECT_EQ(sphere[0], 1.f);
  EXPECT_EQ(sphere[4], 9.f);

  TMatrix tm = TMatrix::IDENT * 3.f, back_tm;
  fx.setParam(FX_PARAM_TM, &tm);
  EXPECT_FLOAT_EQ(fx.tmScale, 3.f);
  // Fills the buffer although it returns null, so the return value is no sign of success for this
  // id.
  fx.getParam(FX_PARAM_TM, &back_tm);
  EXPECT_EQ(back_tm.getcol(0).x, 3.f);
  place_emitter(fx, {5, 0, 0});
  TMatrix etm;
  fx.getParam(FX_PARAM_EMITTER_TM, &etm);
  EXPECT_EQ(etm.getcol(3).x, 5.f);
  StdParticleEmitter *e = new StdParticleEmitter;
  // The test holds a reference of its own, so the emitter outlives its detachment and the count
  // can still be read.
  e->addRef();
  fx.setParam(FX_PARAM_EMITTER, e);
  EXPECT_EQ(e->getRefCount(), 2);
  EXPECT_EQ(fx.getParam(FX_PARAM_EMITTER, nullptr), e);
  fx.setParam(FX_PARAM_EMITTER, nullptr);
  EXPECT_EQ(e->getRefCount(), 1);
  e->delRef();
  EXPECT_EQ(fx.getParam(0x12345678u, &f), nullptr);
}

TEST(TrailFlowFxLoad, AReloadOfTheSameSizesKeepsLiveTrails)
{
  TrailFlowFxBlobDesc d;
  d.numTrails = 3, d.burst = true, d.particleLife = 5;
  TrailFlowFxEffect fx;
  ASSERT_TRUE(load(fx, trail_flow_fx_blob(d)));
  fx.update(0.1f);
  ASSERT_EQ(busy(fx), 3);
  d.width = 2, d.gravity = 1; // nothing that sizes the table
  ASSERT_TRUE(load(fx, trail_flow_fx_blob(d)));
  EXPECT_EQ(busy(fx), 3);
  EXPECT_FALSE(fx.burstDone) << "a reload re-arms the burst";
  // The life time sizes the rings, so this load rebuilds the table and the live trails are lost.
  d.lifeTime = 2;
  ASSERT_TRUE(load(fx, trail_flow_fx_blob(d)));
  EXPECT_EQ(busy(fx), 0);
}

using TrailFlowFxDraw = FxDrawTest;

TEST_F(TrailFlowFxDraw, CameraFacingRibbonsWithWidthAndColourMultiplier)
{
  TrailFlowFxBlobDesc d;
  d.numTrails = 1, d.burst = true, d.particleLife = 10, d.lifeTime = 1, d.maxPoints = 11, d.width = 0.5f;
  d.color = 0xFF808080u, d.useColorMult = true, d.startVel[0] = 0;
  TrailFlowFxEffect fx;
  ASSERT_TRUE(load(fx, trail_flow_fx_blob(d)));
  // The camera lies off the ribbon's line. The width direction is the cross product of that line
  // and the view ray, which would vanish if they were parallel.
  grs_cur_view.pos = {0, 0, -10};
  place_emitter(fx, {0, 0, 0});
  fx.update(0);
  place_emitter(fx, {2, 0, 0});
  fx.update(0.2f); // a new key point two units along x
  const Color4 mult{0.5f, 1, 1, 0.5f};
  fx.setParam(FX_PARAM_COLOR4_MULT, (void *)&mult);
  // Any stage but 2 returns before it touches the renderer.
  fx.render(1);
  EXPECT_EQ(drawn().draws, 0);
  fx.render(2);
  const FxDrawn g = drawn();
  ASSERT_GE(g.quads.size(), 4u);
  // Along x seen from -z: the half-width lies along y.
  const StdParticleVertex &prevB = g.quads[0], &prevA = g.quads[1];
  // A half-width of 0.5 on each side puts the edges 1 apart.
  EXPECT_NEAR(fabsf(prevB.pos.y - prevA.pos.y), 1.f, 1e-5f);
  EXPECT_NEAR(prevB.pos.x, prevA.pos.x, 1e-5f);
  EXPECT_EQ(prevB.pos.z, 0.f);
  // Red is 128 x 0.5 = 64, green and blue stay at 128, and alpha is 255 x 0.5, rounded to 128.
  EXPECT_EQ(prevB.color.u, E3DCOLOR::make(64, 128, 128, 128).u);
  // The view is global, so it goes back to the origin for the tests that follow.
  grs_cur_view.pos = {0, 0, 0};
}

TEST_F(TrailFlowFxDraw, PointsOnOneSpotMakeAZeroWidthPiece)
{
  TrailFlowFxBlobDesc d;
  d.numTrails = 1, d.burst = true, d.particleLife = 10, d.lifeTime = 1, d.maxPoints = 11, d.width = 1;
  d.curve = [](FxBlobWriter &w, int i)
  {
    // Curves 0 to 3 are the colour channels, 4 is the width.
    if (i == 4)
      w.constant(NAN); // no NaN reaches a width
    else
      w.constant(1);
  };
  TrailFlowFxEffect fx;
  ASSERT_TRUE(load(fx, trail_flow_fx_blob(d)));
  fx.update(0);
  fx.update(0.3f);
  fx.render(2);
  const FxDrawn g = drawn();
  ASSERT_FALSE(g.quads.empty());
  for (const StdParticleVertex &v : g.quads)
  {
    // With no distance between the points there is no direction to widen along, so both edges fall
    // on the point itself.
    EXPECT_EQ(v.pos.x, 0.f);
    EXPECT_EQ(v.pos.y, 0.f);
    EXPECT_FALSE(isnan(v.u));
  }
}

TEST(TrailFlowFxClone, SameTrailsOwnEmitterRingsAndANewSeed)
{
  TrailFlowFxBlobDesc d;
  d.numTrails = 2, d.burst = true, d.particleLife = 5;
  TrailFlowFxEffect fx;
  ASSERT_TRUE(load(fx, trail_flow_fx_blob(d)));
  fx.update(0.1f);
  TrailFlowFxEffect *c = fx.clone();
  EXPECT_NE(c->emitter, fx.emitter);
  // The clone holds the sole reference to its copy of the emitter, so moving one effect's emitter
  // leaves the other's alone.
  EXPECT_EQ(c->emitter->getRefCount(), 1);
  EXPECT_EQ(c->trails[0].numPoints, fx.trails[0].numPoints);
  // The rings must be separate memory, because each effect moves and frees its own points.
  EXPECT_NE(c->trails[0].points, fx.trails[0].points);
  EXPECT_EQ(c->trails[0].lifeLeft, fx.trails[0].lifeLeft) << "the clone continues the particles' lives";
  // Each effect draws from its own seed, so the two part ways from here on.
  EXPECT_NE(c->rndState, fx.rndState);
  // The flag is copied, so a clone does not repeat a burst that has already fired.
  EXPECT_TRUE(c->burstDone);
  delete c;
}
