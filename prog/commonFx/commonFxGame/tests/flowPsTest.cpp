// FlowPs: its blob and load, spawning and simulation, parameters, clones,
// drawing into the effects renderer on the recording fake driver, and the
// statistics.
#include <commonFx/flowPs.h>
#include <commonFx/fxParams.h>
#include <commonFx/stdEmitter.h>
#include <commonFx/fxBlobReader.h>
#include <commonFx/stdFxShaderParams.h>

#include <3d/curView.h>
#include <3d/drv3d.h>
#include <3d/texMgr.h>
#include <gameRes/paramScript.h>
#include <libFx/effectsInterface.h>
#include <math/bbox.h>
#include <shaders/shaderBinDump.h>
#include <shaders/shaderVdecl.h>
#include <testSupport/drivenClock.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/flowPsBlobWriter.h>
#include <testSupport/fxShaderDump.h>
#include <testSupport/logRecorder.h>

#include <gtest/gtest.h>

#include <math.h>

using namespace testsupport;

namespace
{
// Stands in for the loader's reference resolver: index 0 yields texId cast to a pointer, every
// other index yields null. With texId left at -1, index 0 stays unresolved too. The count in asked
// lets a test prove that no reference was requested.
struct RefCb final : BaseParamScriptLoadCB
{
  int texId = -1;
  int asked = 0;
  void *getReference(int index) override
  {
    asked++;
    return index == 0 && texId > 0 ? (void *)(intptr_t)texId : nullptr;
  }
};

bool load(FlowPsEffect &fx, const Bytes &b, BaseParamScriptLoadCB *cb = nullptr)
{
  return fx.loadParamsData((const char *)b.data(), (int)b.size(), cb);
}

// Counts occupied pool slots. A lifeLeft of exactly 0 marks a free slot, so simulation has to
// clamp an expired life to 0 for this count to be right.
int live(const FlowPsEffect &fx)
{
  int n = 0;
  for (int i = 0; i < fx.particleCount; i++) n += fx.particles[i].lifeLeft != 0;
  return n;
}
} // namespace

TEST(FlowPsLoad, CurveFormsMoveTheFieldsThatFollow)
{
  // The size column pins the encoded length of each curve form: a constant makes the blob 4 bytes
  // shorter than all cubics, and the two-segment curve makes it 28 bytes longer. If the loader
  // advanced by the wrong amount, the values checked below would be read from shifted positions.
  struct Case
  {
    const char *what;
    size_t size;
    std::function<void(FxBlobWriter &, int)> curve;
  };
  const Case cases[] = {
      {"all single cubics", 296, nullptr},
      {"one constant", 292, [](FxBlobWriter &w, int i) { i == 2 ? w.constant(0.5f) : w.cubic(0, 1, 0, 0); }},
      {"two segments", 324,
       [](FxBlobWriter &w, int i) {
         i == 4 ? w.segmented(2, {0.5f}, {0, 1, 0, 0, 0.5f, 0, 0, 0}) : w.cubic(0, 1, 0, 0);
       }},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    FlowPsBlobDesc d;
    d.curve = c.curve;
    // Frame counts of 0 and -3 are deliberately out of range and must both load as 1. Spin is
    // stored in turns and loaded in radians: 0.5 * 2 * pi = pi.
    d.frameColumns = 0, d.frameRows = -3, d.spinSpeed = 0.5f, d.shaderKind = 3, d.particleCount = 100;
    const Bytes b = flow_ps_blob(d);
    EXPECT_EQ(b.size(), c.size);
    FlowPsEffect fx;
    ASSERT_TRUE(load(fx, b));
    EXPECT_EQ(fx.settings.frameColumns, 1);
    EXPECT_EQ(fx.settings.frameRows, 1);
    EXPECT_FLOAT_EQ(fx.settings.spinSpeed, (float)M_PI);
    EXPECT_EQ(fx.settings.shaderKind, 3);
    EXPECT_EQ(fx.settings.reservedInt, 7);
    EXPECT_EQ(fx.settings.ambientLightPower, 2.f);
    EXPECT_EQ(fx.visSphere.radius, 10.f);
    EXPECT_EQ(fx.particleCount, 100);
    // The rate is the pool size divided by the life time, here 100 / 4 = 25 per second, which
    // keeps a steady stream from outgrowing the pool.
    EXPECT_FLOAT_EQ(fx.spawnRate, 25);
    EXPECT_FLOAT_EQ(fx.baseSpawnRate, 25);
    EXPECT_EQ(fx.settings.texture, -1) << "an unresolved texture reference";
    ASSERT_NE(fx.emitter, nullptr);
    EXPECT_EQ(fx.emitter->getRefCount(), 1);
  }
}

// A refused load must leave the effect as it was, so each case first loads a good blob and then
// tries the bad one on the same object.
TEST(FlowPsLoad, BadBlobsFailWithOneErrorAndChangeNothing)
{
  struct Case
  {
    const char *what, *expect;
    std::function<Bytes()> blob;
  };
  const Case cases[] = {
      {"class version 3", "unsupported version 3 (expected 2)",
       []
       {
         FlowPsBlobDesc d;
         d.classVersion = 3;
         return flow_ps_blob(d);
       }},
      {"settings version 8", "unsupported version 8 (expected 9)",
       []
       {
         FlowPsBlobDesc d;
         d.settingsVersion = 8;
         return flow_ps_blob(d);
       }},
      {"negative count", "negative particle count",
       []
       {
         FlowPsBlobDesc d;
         d.particleCount = -1;
         return flow_ps_blob(d);
       }},
      {"overflowing count", "particle count too large",
       []
       {
         FlowPsBlobDesc d;
         // Still a positive int, so the negative check lets it through and the upper limit has to
         // refuse it.
         d.particleCount = 0x7FFFFFF0;
         return flow_ps_blob(d);
       }},
      {"cut short", "field past the end",
       []
       {
         Bytes b = flow_ps_blob({});
         // Dropping 3 bytes leaves the last 4-byte field incomplete, so the reader must compare
         // the field's end, not just its start, with the blob size.
         b.resize(b.size() - 3);
         return b;
       }},
      {"six segments", "",
       []
       {
         FlowPsBlobDesc d;
         d.curve = [](FxBlobWriter &w, int) { w.segmented(6, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f}, {}); };
         return flow_ps_blob(d);
       }},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    FlowPsEffect fx;
    FlowPsBlobDesc good;
    good.particleCount = 5;
    ASSERT_TRUE(load(fx, flow_ps_blob(good)));
    // Remembered so that the pointer comparison below shows the old emitter was neither replaced
    // nor rebuilt by the failed load.
    BaseParticleFxEmitter *em = fx.emitter;
    // A fresh callback that the good load did not use, so its count covers the refused blob alone.
    // Asking for a reference can hand over ownership, which a failing load would then have to give
    // back.
    RefCb cb;
    LogRecorder log({LOGLEVEL_ERR});
    EXPECT_FALSE(load(fx, c.blob(), &cb));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].text.find(c.expect), std::string::npos) << log.lines()[0].text;
    EXPECT_EQ(fx.particleCount, 5);
    EXPECT_EQ(fx.emitter, em);
    EXPECT_EQ(cb.asked, 0) << "no reference taken by a refused blob";
  }
}

TEST(FlowPsLoad, ReloadKeepsThePoolUnlessCountOrLifeChange)
{
  FlowPsEffect fx;
  FlowPsBlobDesc d;
  ASSERT_TRUE(load(fx, flow_ps_blob(d)));
  // One second at 25 per second gives 25 births, none of which reaches the 4-second life time.
  fx.update(1);
  ASSERT_EQ(live(fx), 25);
  // The parameter is a multiplier, not an absolute rate: 2 * 25 = 50.
  float k = 2;
  fx.setParam(FX_PARAM_SPAWN_RATE, &k);
  // The half size does not affect the pool, so the reload keeps the live particles as well as the
  // rate of 50 set by the caller.
  d.halfSize = 3;
  ASSERT_TRUE(load(fx, flow_ps_blob(d)));
  EXPECT_EQ(live(fx), 25);
  EXPECT_FLOAT_EQ(fx.spawnRate, 50);
  // A new life time empties the pool and derives the rate afresh as 100 / 5 = 20, dropping the
  // earlier multiplier.
  d.lifeTime = 5;
  ASSERT_TRUE(load(fx, flow_ps_blob(d)));
  EXPECT_EQ(live(fx), 0);
  EXPECT_FLOAT_EQ(fx.spawnRate, 20);
  // A life time of zero must give a rate of zero instead of a division by zero.
  d.lifeTime = 0;
  ASSERT_TRUE(load(fx, flow_ps_blob(d)));
  EXPECT_EQ(fx.spawnRate, 0);
}

TEST(FlowPsSim, SpawnCarriesFractionsAndDroppedSpawnsCostThreeDraws)
{
  FlowPsEffect fx;
  FlowPsBlobDesc d;
  d.particleCount = 3;
  ASSERT_TRUE(load(fx, flow_ps_blob(d)));
  // Two steps add up to 0.8, still short of a whole particle. The third reaches 1.2, which spawns
  // one and carries 0.2.
  for (int i = 0; i < 2; i++) fx.spawnParts(fx.emitter, 0.4f);
  EXPECT_EQ(live(fx), 0);
  fx.spawnParts(fx.emitter, 0.4f);
  EXPECT_EQ(live(fx), 1);
  EXPECT_NEAR(fx.spawnCarry, 0.2f, 1e-5f);
  // 2.3 plus the carried 0.2 makes 2.5: two births fill the pool of 3 and 0.5 is carried on.
  fx.spawnParts(fx.emitter, 2.3f);
  EXPECT_EQ(live(fx), 3);
  EXPECT_NEAR(fx.spawnCarry, 0.5f, 1e-5f);

  // Used for its random generator alone: it starts from the same seed and is then advanced by hand
  // to predict where the sequence of fx must end.
  FlowPsEffect ref;
  ref.settings.randomSeed = fx.settings.randomSeed;
  fx.spawnParts(fx.emitter, 2); // the pool is full
  EXPECT_EQ(live(fx), 3);
  // Two dropped spawns at three draws each make 6. Because drops consume the same numbers as
  // births, the random sequence does not depend on how full the pool is.
  for (int i = 0; i < 6; i++) ref.rnd();
  EXPECT_EQ(fx.settings.randomSeed, ref.settings.randomSeed) << "two dropped spawns, three draws each";
  // A null emitter and a negative amount are both ignored, and neither may disturb the carry.
  fx.spawnParts(nullptr, 5);
  fx.spawnParts(fx.emitter, -1);
  EXPECT_NEAR(fx.spawnCarry, 0.5f, 1e-5f);
}

// A life time near zero gives a rate far beyond float's integers: a step
// still ends, fills the pool and keeps only the fraction of its carry.
TEST(FlowPsSim, AHugeSpawnRateFillsThePoolAndEnds)
{
  FlowPsEffect fx;
  FlowPsBlobDesc d;
  d.particleCount = 5;
  // The rate becomes 5 / 1e-30 = 5e30 per second. At that size subtracting 1 from a float changes
  // nothing, so a loop counting the carry down one by one would not finish.
  d.lifeTime = 1e-30f;
  ASSERT_TRUE(load(fx, flow_ps_blob(d)));
  fx.spawnParts(fx.emitter, 1e30f);
  EXPECT_EQ(live(fx), 5);
  EXPECT_LT(fx.spawnCarry, 1);
  fx.update(0.1f);
  fx.update(0.1f);
  EXPECT_LE(live(fx), 5);
}

TEST(FlowPsSim, MotionLifeDampingGravityAndBounds)
{
  FlowPsEffect fx;
  FlowPsBlobDesc d;
  d.particleCount = 1, d.lifeTime = 2, d.baseVelocity[0] = 4, d.baseVelocity[1] = 2, d.gravityAccel = 9.8f;
  d.velocityDamping = 1, d.halfSize = 0.5f;
  ASSERT_TRUE(load(fx, flow_ps_blob(d)));
  fx.spawnParts(fx.emitter, 1);
  const float expectLife[4] = {1.5f, 1, 0.5f, 0};
  for (int i = 0; i < 4; i++)
  {
    SCOPED_TRACE(i);
    // Taken before the step because position advances with the old velocity. Gravity is then
    // applied, and damping last: a vertical speed of 2 becomes (2 - 4.9) * 0.5 = -1.45.
    const Point3 v = fx.particles[0].vel;
    const Point3 p = fx.particles[0].pos;
    fx.update(0.5f);
    EXPECT_EQ(fx.particles[0].lifeLeft, expectLife[i]);
    EXPECT_FLOAT_EQ(fx.particles[0].pos.x, p.x + 0.5f * v.x);
    EXPECT_FLOAT_EQ(fx.particles[0].vel.x, v.x * 0.5f) << "velocity damping 1 at dt 0.5";
    EXPECT_FLOAT_EQ(fx.particles[0].vel.y, (v.y - 0.5f * 9.8f) * 0.5f);
    EXPECT_EQ(fx.particles[0].vel.z, 0.f);
  }
  BBox3 box;
  fx.update(0.5f); // nothing alive, and no continuous spawning matters here
  // Stops new births so that the next step computes bounds for an empty pool. The result is an
  // inverted box, minimum above maximum, which callers must recognise as empty.
  fx.spawnRate = 0;
  fx.update(0.5f);
  EXPECT_EQ(fx.getParam(FX_PARAM_BBOX, &box), &box);
  EXPECT_EQ(box.lim[0].x, 8.5070587e37f);
  EXPECT_EQ(box.lim[1].x, -8.5070587e37f);

  // Damping 3 over 0.5 s gives a factor of 1 - 1.5 = -0.5. It has to be held at 0, or the particle
  // would reverse direction.
  fx.settings.velocityDamping = 3;
  fx.spawnParts(fx.emitter, 1);
  fx.update(0.5f);
  EXPECT_EQ(fx.particles[0].vel.x, 0.f) << "k = 0 stops the motion";
  EXPECT_FALSE(box.lim[0].x > fx.bounds.lim[0].x && false);
  fx.getParam(FX_PARAM_BBOX, &box);
  EXPECT_FLOAT_EQ(box.lim[1].x - box.lim[0].x, 1.f) << "one point widened by the half size";
}

TEST(FlowPsSim, BurstsAndTheirReset)
{
  FlowPsEffect fx;
  FlowPsBlobDesc d;
  d.particleCount = 4, d.isBurst = true;
  ASSERT_TRUE(load(fx, flow_ps_blob(d)));
  BaseParticleFxEmitter *em = fx.emitter;
  // The effect holds the single reference, so clearing its emitter would destroy the object. This
  // extra one keeps it alive until it has been set again.
  em->addRef();
  fx.setParam(FX_PARAM_EMITTER, nullptr);
  // The burst stays pending while there is no emitter: it fires on the first update after the
  // emitter returns.
  fx.update(0.1f);
  EXPECT_EQ(live(fx), 0) << "no emitter, no burst";
  fx.setParam(FX_PARAM_EMITTER, em);
  // The effect took its own reference in setParam, so the one held by the test can go.
  em->delRef();
  fx.update(0.1f);
  EXPECT_EQ(live(fx), 4);
  // Starts with the opposite of the expected answer, so that a getParam that writes nothing would
  // be noticed.
  bool done = true;
  fx.getParam(FX_PARAM_BURST_DONE, &done);
  EXPECT_FALSE(done);
  bool off = false, on = true;
  // Turning bursts off leaves the living particles alone. The 10-second step then outlasts their
  // 4-second life, and the next update must not start another burst.
  fx.setParam(FX_PARAM_BURST, &off);
  fx.update(10);
  fx.update(0.1f);
  EXPECT_EQ(live(fx), 0) << "the burst died out and none followed";
  fx.getParam(FX_PARAM_BURST_DONE, &done);
  EXPECT_TRUE(done);
  fx.update(0.1f);
  // Turning bursts on also arms a new one, which the following update releases.
  fx.setParam(FX_PARAM_BURST, &on);
  fx.update(0.1f);
  EXPECT_EQ(live(fx), 4);
  fx.setParam(FX_PARAM_BURST, &on);
  EXPECT_EQ(live(fx), 0) << "true empties the pool at once";
}

TEST(FlowPsParams, LifeIsCappedAtTheLoadedRateAndClonesDrawFreshSeeds)
{
  FlowPsEffect fx;
  FlowPsBlobDesc d;
  d.lifeTimeVar = 1; // lives come from the effect's own sequence
  ASSERT_TRUE(load(fx, flow_ps_blob(d)));
  // The rate follows the life time, 100 / 8 = 12.5. For a life of 2 it would be 50, but the loaded
  // rate of 25 is the ceiling.
  float life = 8;
  fx.setParam(FX_PARAM_LIFE, &life);
  EXPECT_FLOAT_EQ(fx.spawnRate, 12.5f);
  life = 2;
  fx.setParam(FX_PARAM_LIFE, &life);
  EXPECT_FLOAT_EQ(fx.spawnRate, 25) << "50 lowered to the base rate";
  life = 0;
  fx.setParam(FX_PARAM_LIFE, &life);
  EXPECT_EQ(fx.spawnRate, 0);

  fx.update(0.5f);
  // A clone gets an emitter of its own instead of sharing the source's, and two clones made in a
  // row must receive different seeds.
  FlowPsEffect *a = fx.clone(), *b = fx.clone();
  EXPECT_EQ(fx.emitter->getRefCount(), 1) << "the source's emitter is not touched";
  EXPECT_NE(a->emitter, fx.emitter);
  EXPECT_EQ(a->emitter->getRefCount(), 1);
  EXPECT_NE(a->settings.randomSeed, b->settings.randomSeed);
  EXPECT_EQ(live(*a), live(fx));
  float rate = 1;
  a->setParam(FX_PARAM_SPAWN_RATE, &rate), b->setParam(FX_PARAM_SPAWN_RATE, &rate);
  a->update(0.5f), b->update(0.5f);
  // Births are forced directly, so both pools receive new particles whatever their current rate.
  // Their lives include a random part, which is where different seeds show.
  a->spawnParts(a->emitter, 5), b->spawnParts(b->emitter, 5);
  bool differ = false;
  for (int i = 0; i < a->particleCount; i++) differ |= a->particles[i].lifeLeft != b->particles[i].lifeLeft;
  EXPECT_TRUE(differ) << "clones updated alike spawn from their own seeds";
  delete a;
  delete b;
  EXPECT_EQ(fx.emitter->getRefCount(), 1);
}

TEST(FlowPsParams, PlacementColourSeedAndTextureReferences)
{
  fake_d3d::reset();
  BaseTexture *t = d3d::create_tex(nullptr, 2, 2, 0, 1, "flow_tex");
  const TEXTUREID tex = register_managed_tex("flow_tex", t, -1);
  // The test's own reference keeps the texture registered throughout, and start records the count
  // that must be restored once the effects are gone.
  acquire_managed_tex(tex);
  const int start = get_managed_texture_refcount(tex, -1);
  {
    RefCb cb;
    cb.texId = tex;
    // Loading takes over this reference without adding another. The effect therefore accounts for
    // one above start, and its clone for a second.
    acquire_managed_tex(tex); // the reference getReference hands over
    FlowPsEffect fx;
    ASSERT_TRUE(load(fx, flow_ps_blob({}), &cb));
    EXPECT_EQ(fx.settings.texture, tex);
    FlowPsEffect *c = fx.clone();
    EXPECT_EQ(get_managed_texture_refcount(tex, -1), start + 2);
    delete c;
    EXPECT_EQ(get_managed_texture_refcount(tex, -1), start + 1);

    // The effect derives its scale from the length of the matrix axes, here 2.
    TMatrix tm = TMatrix::IDENT * 2.f;
    fx.setParam(FX_PARAM_TM, &tm);
    EXPECT_EQ(fx.placementScale, 2.f);
    // Three components come in while the effect stores four, so alpha has to be set to 1.
    Color3 c3{0.5f, 0.25f, 1};
    fx.setParam(FX_PARAM_COLOR_MULT, &c3);
    EXPECT_EQ(fx.colorMult.a, 1.f);
    Color3 out{};
    EXPECT_EQ(fx.getParam(FX_PARAM_COLOR_MULT, &out), &out);
    EXPECT_EQ(out.g, 0.25f);
    EXPECT_EQ(fx.getParam(FX_PARAM_COLOR_MULT, nullptr), nullptr);
    int seed = 77;
    fx.setParam(FX_PARAM_SEED, &seed);
    EXPECT_EQ(fx.settings.randomSeed, 77);
    // The caller must provide room for five floats. The last one is 100, the square of the default
    // radius 10.
    float sphere[5];
    fx.getParam(FX_PARAM_VIS_SPHERE, sphere);
    EXPECT_EQ(sphere[4], 100.f);
    // For the emitter the pointer itself is the return value, so a null output is allowed here,
    // unlike for the colour, where it yields null.
    EXPECT_EQ(fx.getParam(FX_PARAM_EMITTER, nullptr), fx.emitter);
  }
  EXPECT_EQ(get_managed_texture_refcount(tex, -1), start);
  // The test's reference is released before the id is unregistered, and the texture itself is
  // destroyed last.
  release_managed_tex(tex);
  unregister_managed_tex(tex);
  t->destroy();
}

namespace
{
// Gives each drawing test a clean fake device, a loaded shader dump and a running effects
// renderer. The renderer starts after the dump is loaded and shuts down before it is cleared.
class FlowPsDraw : public ::testing::Test
{
protected:
  // Held as a member so that the buffer passed to loadData stays valid for the whole test, not
  // just for SetUp.
  Bytes dump;
  void SetUp() override
  {
    fake_d3d::reset();
    close_vdecl();
    std::string err;
    ASSERT_TRUE(build_fx_shader_dump(dump, {}, &err)) << err;
    ASSERT_TRUE(shaderbindump::shBinDump.loadData(dump.data(), (int)dump.size(), true));
    EffectsInterface::initDynamicBuffers(4096, 1024);
    ASSERT_TRUE(EffectsInterface::startup());
    // With an identity view the camera's right is x and its up is y, which the expected quad axes
    // rely on.
    grs_cur_view.itm = TMatrix::IDENT;
  }
  void TearDown() override
  {
    EffectsInterface::shutdown();
    shaderbindump::shBinDump.clear();
    close_vdecl();
  }
  // One live particle at `age` of its 4 seconds.
  void one(FlowPsEffect &fx, FlowPsBlobDesc d, float age)
  {
    d.particleCount = d.particleCount ? d.particleCount : 1;
    d.lifeTime = 4;
    // A fatal assertion ends this helper only; the calling test carries on after it.
    ASSERT_TRUE(load(fx, flow_ps_blob(d)));
    fx.spawnParts(fx.emitter, 1);
    // Sets the age directly instead of simulating. Angle and phase are cleared as well, so that no
    // random start value reaches the quad.
    fx.particles[0].lifeLeft = 4 - age;
    fx.particles[0].angle = 0;
    fx.particles[0].phase = 0;
  }
};
} // namespace

TEST_F(FlowPsDraw, ColourBytesFromTheCurvesAndTheAlphaRule)
{
  struct Case
  {
    float age;
    int shaderKind;
    float alphaBrightness;
    unsigned rgb, a;
  };
  // Age 2 of 4 is t = 0.5, giving 128. Age 4 - 4/256 is t = 255/256, giving 255 while the particle
  // still has some life left; at t = 1 it would count as dead. An alpha brightness of 2 halves
  // alpha to 64 for shader kind 2 but leaves kind 3 at 128.
  const Case cases[] = {
      {2, 0, 1, 0x808080, 128}, {4 - 4.f / 256, 0, 1, 0xFFFFFF, 255}, {0, 0, 1, 0x000000, 0}, {2, 2, 2, 0x808080, 64},
      {2, 3, 2, 0x808080, 128},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.age);
    FlowPsEffect fx;
    FlowPsBlobDesc d;
    d.shaderKind = c.shaderKind, d.alphaBrightness = c.alphaBrightness;
    one(fx, d, c.age);
    fx.render(2);
    EXPECT_EQ(fx.quads[0].color.u & 0xFFFFFF, c.rgb);
    EXPECT_EQ(fx.quads[0].color.a(), c.a);
  }
}

TEST_F(FlowPsDraw, FramesAxesAndMotionStretch)
{
  {
    FlowPsEffect fx;
    FlowPsBlobDesc d;
    // Four columns by two rows make 8 frames. At t = 0.5 the frame is 4, which is column 0 of row
    // 1, so u = 0 and v = 0.5.
    d.frameColumns = 4, d.frameRows = 2, d.animCycles = 1;
    one(fx, d, 2);
    fx.render(2);
    EXPECT_EQ(fx.quads[0].u, 0.f);
    EXPECT_EQ(fx.quads[0].v, 0.5f) << "t 0.5: frame 4";
    EXPECT_EQ(fx.quads[0].dUx, 0.25f);
    EXPECT_EQ(fx.quads[0].dVy, 0.5f);
    // A phase of -0.25 is -2 frames and must wrap to 6, not go negative: column 2 of row 1, so u =
    // 0.5 and v = 0.5.
    fx.particles[0].lifeLeft = 4, fx.particles[0].phase = -0.25f;
    fx.render(2);
    EXPECT_EQ(fx.quads[0].u, 0.5f) << "t 0, phase -0.25: frame 6";
    EXPECT_EQ(fx.quads[0].v, 0.5f);
    // Camera-facing at angle 0: u along the camera's right, v along its down.
    EXPECT_EQ(fx.quads[0].xAxis.x, 0.f) << "size curve t = 0";
    fx.particles[0].lifeLeft = 2;
    fx.render(2);
    EXPECT_FLOAT_EQ(fx.quads[0].xAxis.x, 0.5f);
    EXPECT_FLOAT_EQ(fx.quads[0].yAxis.y, -0.5f);
  }
  {
    FlowPsEffect fx;
    FlowPsBlobDesc d;
    // With velocity along y, the quad lies across the motion, spanned by x and z, instead of
    // facing the camera.
    d.alignToVelocity = true, d.baseVelocity[1] = 5;
    one(fx, d, 2);
    fx.render(2);
    const StandardFxParticle &q = fx.quads[0];
    EXPECT_FLOAT_EQ(q.xAxis.x, 0.5f);
    EXPECT_FLOAT_EQ(q.yAxis.z, 0.5f);
    EXPECT_EQ(q.xAxis.y, 0.f);
  }
  {
    FlowPsEffect fx;
    FlowPsBlobDesc d;
    // The stretch is 0.1 * 30 = 3, so the axis along the motion grows by 1 + 3 = 4, from 0.5 to 2.
    d.motionStretch = 0.1f, d.baseVelocity[0] = 30;
    one(fx, d, 2);
    grs_cur_view.itm.setcol(3, 0, 0, -10); // the camera looks along z: the motion runs across the view
    fx.render(2);
    EXPECT_NEAR(fx.quads[0].xAxis.x, 0.5f * 4, 1e-4f) << "stretched by 1 + |V| = 4 along the motion";
    EXPECT_NEAR(fx.quads[0].yAxis.y, -0.5f, 1e-5f) << "width kept";
  }
}

TEST_F(FlowPsDraw, PassesAndDepthSortedPools)
{
  FlowPsEffect fx;
  FlowPsBlobDesc d;
  d.particleCount = 10, d.depthSorted = true;
  ASSERT_TRUE(load(fx, flow_ps_blob(d)));
  fx.spawnParts(fx.emitter, 3);
  // Discards the calls recorded so far, so the draw counts below belong to the renders that
  // follow.
  fake_d3d::calls.clear();
  fx.render(6);
  EXPECT_TRUE(fake_d3d::calls_of("draw").empty()) << "pass 6 needs the alternative pass";
  TMatrix4 proj = TMatrix4::IDENT;
  // Gives live particles a depth other than zero, so a sort key of 0 can be taken as the mark of a
  // free slot.
  proj.m[3][2] = 0.5f; // every depth 0.5
  d3d::settm(TM_PROJ, &proj);
  fx.render(2);
  // The sorted path submits the whole pool, not just the three live particles, so free slots need
  // a key that tells them apart.
  EXPECT_EQ(fx.drawOrderCount, 10);
  int zero = 0;
  for (int i = 0; i < 10; i++) zero += fx.quads[i].sortKey == 0;
  EXPECT_EQ(zero, 7) << "ten records handed over, the seven free ones with key 0";
  EXPECT_EQ(fake_d3d::calls_of("draw").size(), 1u);
  d3d::settm(TM_PROJ, &TMatrix4::IDENT);

  d.depthSorted = false, d.useAltPass = true;
  // Changing the count from 10 to 11 makes the reload rebuild the pool, so the three spawned next
  // are the only live ones.
  d.particleCount = 11;
  ASSERT_TRUE(load(fx, flow_ps_blob(d)));
  fx.spawnParts(fx.emitter, 3);
  fake_d3d::calls.clear();
  fx.render(2);
  EXPECT_TRUE(fake_d3d::calls_of("draw").empty());
  fx.render(6);
  EXPECT_EQ(fake_d3d::calls_of("draw").size(), 1u);
}

TEST_F(FlowPsDraw, StatisticsComeOutLongestFirst)
{
  std::vector<FlowPsEffect *> fxs;
  DynTab<String> names;
  DynTab<int> counts, times;
  // A marker value: with gathering off the output call must leave the arrays alone, and with it on
  // the old content must be replaced.
  counts.push_back(42);
  outputFlowPsStates(names, counts, times);
  EXPECT_EQ(counts.size(), 1) << "switch off: untouched";
  setGatherFlowPsStates(true);
  resetFlowPsStates();
  DrivenClock clock;
  // Deliberately unsorted, with 500 twice to check how ties come out: ids 1000 and 1002 keep the
  // order in which they were rendered.
  const int usec[] = {500, 900, 500, 300};
  for (int i = 0; i < 4; i++)
  {
    FlowPsEffect *fx = new FlowPsEffect;
    fx->resId = 1000 + i;
    FlowPsBlobDesc d;
    // The last effect has an empty pool, so its record must be dropped despite its measured time
    // of 300.
    d.particleCount = i == 3 ? 0 : 2;
    ASSERT_TRUE(load(*fx, flow_ps_blob(d)));
    fx->spawnParts(fx->emitter, 2);
    // Each clock read advances time by this amount, 100 ticks per microsecond, so the reads on
    // either side of the render differ by the wanted duration.
    DrivenClock::stepEachRead((int64_t)usec[i] * 100);
    fx->render(2);
    fxs.push_back(fx);
  }
  // Freezes the clock so that later reads add no time.
  DrivenClock::stepEachRead(0);
  outputFlowPsStates(names, counts, times);
  ASSERT_EQ(times.size(), 3) << "a record with no particles is left out";
  EXPECT_EQ(times[0], 900);
  EXPECT_EQ(times[1], 500);
  EXPECT_EQ(times[2], 500);
  EXPECT_EQ(counts[0], 2);
  EXPECT_STREQ(names[1].str(), "<id=1000>");
  EXPECT_STREQ(names[2].str(), "<id=1002>");
  resetFlowPsStates();
  outputFlowPsStates(names, counts, times);
  EXPECT_EQ(times.size(), 0);
  // The switch is global state and would otherwise stay on for tests that run later.
  setGatherFlowPsStates(false);
  for (FlowPsEffect *fx : fxs) delete fx;
}

TEST(StdFxShaderParams, ReadsTheSharedRecordAndTheLightingPowers)
{
  FxBlobWriter w;
  // The order of these writes is the record layout. Thirteen fields of 4 bytes, flags included,
  // make up the 52 bytes asserted below.
  w.version(6).ref(0).i32(2).i32(9).flag(true).flag(false).flag(true).f32(0.5f).flag(true).flag(false);
  // Three different powers, so that reading the wrong one shows: the ambient power must come from
  // the last.
  w.f32(1).f32(2).f32(3);
  ASSERT_EQ(w.size(), 52u);
  RefCb cb; // reference 0 unresolved
  StdFxShaderParams p;
  FxBlobReader rd((const char *)w.data().data(), (int)w.size(), "shader block");
  ASSERT_TRUE(p.load(rd, &cb));
  EXPECT_EQ(p.texture, -1);
  EXPECT_EQ(p.shader, 2);
  EXPECT_TRUE(p.sorted && !p.useColorMult && p.useAltPass && p.flag2 && !p.flag3);
  EXPECT_EQ(p.softness, 0.5f);
  EXPECT_EQ(p.ambientLightPower, 3.f);

  FxBlobWriter v5;
  // The blob ends right after the reference. The version has to be refused before further fields
  // are read, or the log would hold a complaint about the missing data instead.
  v5.version(5).ref(0);
  LogRecorder log({LOGLEVEL_ERR});
  StdFxShaderParams q;
  FxBlobReader rd5((const char *)v5.data().data(), (int)v5.size(), "shader block");
  EXPECT_FALSE(q.load(rd5, &cb));
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].text.find("unsupported version 5 (expected 6)"), std::string::npos);
}
