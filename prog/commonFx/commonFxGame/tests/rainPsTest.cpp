// RainPs: its blob, drop lives, spawning from the free stacks, splashes,
// traced ground, parameters, clones and drawing into the effects renderer on
// the recording fake driver.
#include <commonFx/fxParams.h>
#include <commonFx/rainPs.h>
#include <commonFx/stdEmitter.h>

#include <3d/drv3d.h>
#include <libFx/effectsInterface.h>
#include <startup/globals.h>
#include <testSupport/logRecorder.h>
#include <testSupport/rainPsBlobWriter.h>

#include "support/fxTestKit.h"
#include "support/planeTracer.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <functional>
#include <set>
#include <vector>

using namespace testsupport;

namespace
{
// Scans the whole pool for drops with life left instead of working it out from the free stack, so
// a test that checks both notices when the two disagree. A slot with life 0 counts as free.
int live_drops(const RainPsEffect &fx)
{
  int n = 0;
  for (int i = 0; i < fx.dropCount; i++) n += fx.drops[i].life > 0;
  return n;
}
// The phase speed, not the phase, marks a splash as running, so a slot with phase speed 0 counts
// as free whatever its other fields hold.
int live_splashes(const RainPsEffect &fx)
{
  int n = 0;
  for (int i = 0; i < fx.splashCount; i++) n += fx.splashes[i].phaseSpeed != 0;
  return n;
}

// Drops at 5 down with no gravity from 10 up: 2 s each, 50 a second.
RainPsBlobDesc steady()
{
  RainPsBlobDesc d;
  // The rate follows from the pool: 100 drops living 10 / 5 = 2 s each are replaced at 100 / 2 =
  // 50 a second. The counts expected by the tests below are worked out from these numbers, so
  // changing one here shifts them all.
  d.gravity = 0, d.vel[1] = -5, d.fallHeight = 10, d.dropCount = 100, d.splashCount = 20;
  return d;
}
} // namespace

// ---- loading -------------------------------------------------------------------

TEST(RainPsLoad, BlobLayoutAndFields)
{
  RainPsBlobDesc d = steady();
  // Zero rows go into the blob as they are; the loader raises them to 1, which the check on
  // par.atlasRows below relies on.
  d.atlasColumns = 2, d.atlasRows = 0, d.dropColor = 0x80FF4020u, d.splashColor = 0x40102030u, d.seed = 9;
  d.shader = 2, d.lightingPower = 1, d.sunLightPower = 2, d.ambientLightPower = 3, d.splashTime = 0.25f;
  d.lengthCurve = FxBlobWriter().constant(0.5f).data();
  // Two segments meet at 0.5 with four coefficients each: the first is the constant 1, the second
  // the constant 0. Samples at 0.25 and 0.75 then show whether the right segment is picked.
  d.alpha = FxBlobWriter().segmented(2, {0.5f}, {1, 0, 0, 0, 0, 0, 0, 0}).data();
  const Bytes b = rain_ps_blob(d);
  // By hand: versions 1, 2; columns 2, rows 0; drop structure 1 and colour;
  // the constant curve after the length; the drop count after the splash
  // timing; the shader record's version 6 after the seed.
  EXPECT_EQ(get32(b, 0), 1u);
  EXPECT_EQ(get32(b, 4), 2u);
  EXPECT_EQ(get32(b, 8), 2u);
  EXPECT_EQ(get32(b, 12), 0u);
  EXPECT_EQ(get32(b, 20), 0x80FF4020u);
  EXPECT_EQ(get32(b, 32), 0xFFFFFFFFu);
  EXPECT_EQ(get32(b, 36), 0u);
  EXPECT_EQ(get32(b, 40), 0x3F000000u);
  // The counts sit 96 bytes before the end. Working back from the end keeps this offset
  // independent of the curves written ahead of them, whose size depends on their kind and number
  // of segments.
  const size_t counts = b.size() - 32 - 12 - 40 - 12;
  EXPECT_EQ(get32(b, counts), 100u);
  EXPECT_EQ(get32(b, counts + 4), 20u);
  EXPECT_EQ(get32(b, counts + 8), 9u);
  EXPECT_EQ(get32(b, counts + 12), 6u);

  RainPsEffect fx;
  ASSERT_TRUE(load(fx, b));
  EXPECT_EQ(fx.par.atlasColumns, 2);
  EXPECT_EQ(fx.par.atlasRows, 1);
  EXPECT_EQ(fx.par.dropColor.u, 0x80FF4020u);
  EXPECT_EQ(fx.par.splashColor.color.u, 0x40102030u);
  EXPECT_EQ(fx.par.streakLengthCurve.sample(0.7f), 0.5f);
  EXPECT_EQ(fx.par.splashColor.alpha.sample(0.75f), 0.f);
  EXPECT_EQ(fx.par.splashColor.alpha.sample(0.25f), 1.f);
  EXPECT_EQ(fx.par.splashColor.red.sample(0.25f), 0.25f) << "the identity";
  EXPECT_EQ(fx.par.splashTime, 0.25f);
  EXPECT_EQ(fx.par.seed, 9);
  EXPECT_EQ(fx.par.shader.shader, 2);
  EXPECT_EQ(fx.lightingPower, 1.f);
  EXPECT_EQ(fx.sunLightPower, 2.f);
  EXPECT_EQ(fx.ambientLightPower, 3.f);
  ASSERT_NE(fx.emitter, nullptr);
  // The effect holds the one reference to the emitter it made while loading.
  EXPECT_EQ(fx.emitter->getRefCount(), 1);
  EXPECT_EQ(fx.dropCount, 100);
  EXPECT_EQ(fx.splashCount, 20);
  EXPECT_EQ(fx.dropLife, 2.f);
  EXPECT_EQ(fx.spawnRate, 50.f);
  EXPECT_EQ(fx.freeDrops.count, 100);
  // The free list is a stack read from its end, so it is filled in reverse: idx[99] is the top and
  // holds 0. Later tests depend on this when they look for the first spawned drops in slots 0 and
  // 1.
  EXPECT_EQ(fx.freeDrops.idx[99], 0) << "index 0 is taken first";
  EXPECT_EQ(fx.freeSplashes.count, 20);
  // One render particle is kept for each possible drop and splash, 100 + 20. The sort key is set
  // on load, before anything has been drawn.
  for (int i = 0; i < 120; i++) EXPECT_EQ(fx.parts[i].sortKey, 1.f);
}

TEST(RainPsLoad, BadBlobsFailWithOneErrorAndLeaveTheEffectInert)
{
  struct Case
  {
    std::string what, expect;
    Bytes blob;
  };
  std::vector<Case> cases;
  // Starts from a valid default description and spoils one thing in it, so the refusal can be
  // traced to that one change.
  auto with = [](std::function<void(RainPsBlobDesc &)> f)
  {
    RainPsBlobDesc d;
    f(d);
    return rain_ps_blob(d);
  };
  const std::string bad = "unsupported version 7";
  cases.push_back({"class", bad, with([](auto &d) { d.classVersion = 7; })});
  cases.push_back({"rain", bad, with([](auto &d) { d.rainVersion = 7; })});
  cases.push_back({"drop", bad, with([](auto &d) { d.dropVersion = 7; })});
  cases.push_back({"length", bad, with([](auto &d) { d.lengthVersion = 7; })});
  cases.push_back({"width", bad, with([](auto &d) { d.widthVersion = 7; })});
  cases.push_back({"splash", bad, with([](auto &d) { d.splashVersion = 7; })});
  cases.push_back({"splash colour", bad, with([](auto &d) { d.splashColorVersion = 7; })});
  cases.push_back({"size", bad, with([](auto &d) { d.sizeVersion = 7; })});
  cases.push_back({"shader", bad, with([](auto &d) { d.shaderVersion = 7; })});
  cases.push_back({"emitter", bad, with([](auto &d) { d.emitterVersion = 7; })});
  cases.push_back({"six segments", "",
                   with(
                       [](auto &d)
                       {
                         d.blue = FxBlobWriter().segmented(6, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f}, {}).data();
                         // Six segments of four floats take 6 * 4 * 4 = 96 bytes. With them
                         // present the blob is long enough, and the number of segments is what
                         // gets it refused.
                         d.blue.insert(d.blue.end(), 96, 0);
                       })});
  cases.push_back({"negative drops", "negative drop or splash count", with([](auto &d) { d.dropCount = -1; })});
  cases.push_back({"negative splashes", "negative drop or splash count", with([](auto &d) { d.splashCount = -5; })});
  // Each count is positive and passes the check for negative ones, but their sum is 0x80000000,
  // one more than a signed int can hold.
  cases.push_back({"overflowing counts", "counts too large", with([](auto &d) { d.dropCount = d.splashCount = 0x40000000; })});
  const Bytes whole = rain_ps_blob({});
  // Tries each proper prefix, from no bytes at all to one byte short of the whole, so the reader
  // is made to run out at every possible place.
  for (size_t n = 0; n < whole.size(); n++)
    cases.push_back({"cut to " + std::to_string(n), "", Bytes(whole.begin(), whole.begin() + n)});

  CountedTex tex("rain_tex");
  TexRefCb cb;
  cb.texId = tex.id;
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    RainPsEffect fx;
    // The recorder is made anew for each case, so the count of one error belongs to this load
    // alone.
    LogRecorder log({LOGLEVEL_ERR});
    EXPECT_FALSE(load(fx, c.blob, &cb));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].text.find(c.expect), std::string::npos) << log.lines()[0].text;
    EXPECT_EQ(fx.dropCount, 0);
    EXPECT_EQ(fx.emitter, nullptr);
    EXPECT_EQ(fx.par.shader.texture, -1);
    EXPECT_EQ(tex.refs(), 0) << "a refused blob keeps no texture";
    // An effect that failed to load may still be updated by its owner. With no emitter and empty
    // pools this has to pass quietly.
    fx.update(1);
  }
}

TEST(RainPsLoad, ReloadsKeepWhatIsInFlightUnlessCountsOrLifeChange)
{
  RainPsEffect fx;
  RainPsBlobDesc d = steady();
  ASSERT_TRUE(load(fx, rain_ps_blob(d)));
  fx.update(0.1f);
  ASSERT_EQ(live_drops(fx), 5);
  const std::vector<RainDrop> before(fx.drops, fx.drops + 100);
  // Neither value enters the drop life, which comes from vertical speed, gravity and fall height.
  // The pools are therefore kept byte for byte, and 100 - 5 = 95 drops stay free.
  d.streakLength = 3, d.vel[0] = 1;
  ASSERT_TRUE(load(fx, rain_ps_blob(d)));
  EXPECT_EQ(memcmp(before.data(), fx.drops, sizeof(RainDrop) * 100), 0);
  EXPECT_EQ(fx.freeDrops.count, 95);
  // The life becomes 5 / 5 = 1 s instead of 2. Drops already in flight carry the old life, so the
  // pools start over.
  d.fallHeight = 5; // another drop life
  ASSERT_TRUE(load(fx, rain_ps_blob(d)));
  EXPECT_EQ(live_drops(fx), 0);
  EXPECT_EQ(fx.dropLife, 1.f);
  // Puts drops in flight again, at 100 a second now. Without them the next check for an empty pool
  // would pass even if the reload cleared nothing.
  fx.update(0.1f);
  d.splashCount = 21;
  ASSERT_TRUE(load(fx, rain_ps_blob(d)));
  EXPECT_EQ(live_drops(fx), 0);
  EXPECT_EQ(fx.splashCount, 21);
}

TEST(RainPsLoad, SortedIsSwitchedOffWithAnError)
{
  RainPsEffect fx;
  RainPsBlobDesc d = steady();
  d.sorted = true;
  LogRecorder log({LOGLEVEL_ERR});
  // The flag is not a reason to refuse the blob: the load succeeds, reports one error and clears
  // the flag.
  ASSERT_TRUE(load(fx, rain_ps_blob(d)));
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].text, "sorted particles not implemented");
  EXPECT_FALSE(fx.par.shader.sorted);
}

// ---- drops and splashes --------------------------------------------------------

TEST(RainPsSim, DropLife)
{
  EXPECT_FLOAT_EQ(RainPsEffect::drop_life(-5, 0, 10), 2) << "no gravity: height over speed";
  EXPECT_FLOAT_EQ(RainPsEffect::drop_life(5, 0, 10), 2);
  EXPECT_FLOAT_EQ(RainPsEffect::drop_life(0, 10, 5), 1);
  // Gravity is positive downwards here. The drop ends at sqrt(5 * 5 + 2 * 10 * 10) = 15, so it
  // takes (15 - 5) / 10 = 1 s.
  EXPECT_FLOAT_EQ(RainPsEffect::drop_life(-5, 10, 10), (-5 + 15) / 10.f);
  EXPECT_EQ(RainPsEffect::drop_life(0, 0, 10), 0.f);
  // Gravity pulling up stops this drop before it has fallen 10: 1 - 2 * 10 * 10 is negative and
  // has no root. The life falls back to 10 / 1 = 10 s.
  EXPECT_FLOAT_EQ(RainPsEffect::drop_life(-1, -10, 10), 10.f) << "no real root: height over speed";

  // No gravity and no vertical speed: no drop ever.
  RainPsEffect fx;
  RainPsBlobDesc d = steady();
  d.vel[1] = 0;
  ASSERT_TRUE(load(fx, rain_ps_blob(d)));
  // A drop life of 0 gives a rate of 0 instead of a division by zero, so no credit builds up
  // however long the effect runs.
  EXPECT_EQ(fx.spawnRate, 0.f);
  for (int i = 0; i < 10; i++) fx.update(1);
  EXPECT_EQ(live_drops(fx), 0);
}

TEST(RainPsSim, SpawnsTheFloorOfTheCreditUpToTheFreeDrops)
{
  RainPsEffect fx;
  RainPsBlobDesc d = steady();
  // The spread is set on x and z alone, which is why the vertical speed can be compared exactly
  // with -5 below.
  d.velVar[0] = 1, d.velVar[2] = 1;
  ASSERT_TRUE(load(fx, rain_ps_blob(d)));
  fx.update(0.05f); // 2.5
  EXPECT_EQ(live_drops(fx), 2);
  EXPECT_FLOAT_EQ(fx.spawnCarry, 0.5f);
  EXPECT_GT(fx.drops[0].life, 0.f);
  EXPECT_GT(fx.drops[1].life, 0.f);
  EXPECT_EQ(fx.drops[0].halfAcc, (Point3{0, 0, 0}));
  EXPECT_LE(fabsf(fx.drops[0].vel.x), 1.f);
  EXPECT_EQ(fx.drops[0].vel.y, -5.f);
  EXPECT_EQ(fx.drops[0].normal, (Point3{0, 1, 0}));
  fx.update(0.01f);
  EXPECT_EQ(live_drops(fx), 3) << "the carried half completes one";

  float mult = 0;
  fx.setParam(FX_PARAM_SPAWN_RATE, &mult);
  fx.update(0.5f);
  EXPECT_EQ(live_drops(fx), 3);
  mult = -1; // a negative rate never spawns, however long
  fx.setParam(FX_PARAM_SPAWN_RATE, &mult);
  // Together with the earlier updates these 1.5 s bring the youngest of the three drops to 2.01 s,
  // past its 2 s life, so the pool is empty before the next part.
  for (int i = 0; i < 3; i++) fx.update(0.5f);
  EXPECT_EQ(live_drops(fx), 0);
  mult = 100;
  fx.setParam(FX_PARAM_SPAWN_RATE, &mult);
  // The credit for one such update is 50 * 100 * 0.5 = 2500 drops, far more than the 100 slots.
  // The second update leaves the drops at 1 s of age, so none has ended when they are counted.
  fx.update(0.5f);
  fx.update(0.5f);
  EXPECT_EQ(live_drops(fx), 100) << "no more than the free drops";
  EXPECT_EQ(fx.freeDrops.count, 0);

  // Without an emitter the credit does not grow.
  RainPsEffect none;
  ASSERT_TRUE(load(none, rain_ps_blob(steady())));
  none.setParam(FX_PARAM_EMITTER, nullptr);
  none.update(0.05f);
  EXPECT_EQ(none.spawnCarry, 0.f);
  EXPECT_EQ(live_drops(none), 0);
}

TEST(RainPsSim, FortyThousandDrops)
{
  RainPsEffect fx;
  RainPsBlobDesc d = steady();
  d.dropCount = 40000, d.splashCount = 40000, d.vel[1] = -10; // 1 s each: 40000 a second
  ASSERT_TRUE(load(fx, rain_ps_blob(d)));
  fx.update(0.9f);
  EXPECT_EQ(live_drops(fx), 36000);
  // New drops are taken from the free stack before old ones end. The credit is 8000, but 4000
  // slots are free at that moment; the 36000 released by this update have to wait for the next.
  fx.update(0.2f); // 4000 new ones fill the pool; the first 36000 end: as many splashes
  EXPECT_EQ(live_drops(fx), 4000);
  EXPECT_EQ(live_splashes(fx), 36000);
  // A set drops repeated values, so an equal size proves that no slot was put back on the stack
  // twice. A doubled index would later hand one slot to two drops.
  std::set<int> free(fx.freeDrops.idx, fx.freeDrops.idx + fx.freeDrops.count);
  EXPECT_EQ((int)free.size(), fx.freeDrops.count);
  EXPECT_EQ(*free.rbegin() >= 32768, true) << "indices past 16 bits";
  for (int i : free) EXPECT_EQ(fx.drops[i].life, 0.f);
}

TEST(RainPsSim, SplashesWhereDropsEnd)
{
  RainPsEffect fx;
  RainPsBlobDesc d = steady();
  d.splashCount = 1, d.splashOffset = 0.5f, d.splashSize = 2, d.splashTime = 0.5f, d.dropCount = 4;
  ASSERT_TRUE(load(fx, rain_ps_blob(d))); // 2 a second
  TMatrix tm = TMatrix::IDENT * 2.f;
  tm.setcol(3, 1, 0, 0);
  fx.setParam(FX_PARAM_TM, &tm);
  fx.update(1); // two drops at once, both aged 1 s
  ASSERT_EQ(live_drops(fx), 2);
  // Adds 1.98 to the credit: one drop spawns and 0.98 is carried. The first two are now 1.99 s
  // old, just short of their 2 s.
  fx.update(0.99f);
  ASSERT_EQ(live_drops(fx), 3);
  EXPECT_EQ(live_splashes(fx), 0);
  fx.update(0.02f); // the first two end together: one splash, the pool is busy for the other
  EXPECT_EQ(live_splashes(fx), 1);
  EXPECT_EQ(fx.freeSplashes.count, 0);
  const RainSplash &s = fx.splashes[0];
  // The fall of 10 is scaled by the placement to 20, while the splash offset of 0.5 is added
  // unscaled along world up.
  expect_near(s.pos, Point3{1, -20, 0} + Point3{0, 0.5f, 0}, 1e-4f);
  EXPECT_EQ(s.phaseSpeed, 2.f);
  // The phase speed is 1 / 0.5 = 2, and the new splash is aged by the full 0.02 s, not by the part
  // left after the drop ended: 0.02 * 2 = 0.04.
  EXPECT_NEAR(s.phase, 0.04f, 1e-6f) << "aged by the update that made it";
  EXPECT_NEAR(s.side.length(), 4.f, 1e-5f) << "size times the placement's scale";
  EXPECT_NEAR(s.side * s.up, 0.f, 1e-4f);
  EXPECT_NEAR(s.side.y, 0.f, 1e-5f) << "lying flat on the ground";
  EXPECT_NEAR(s.up.y, 0.f, 1e-5f);
  EXPECT_EQ(live_drops(fx), 2) << "both ended, a fourth spawned";
  fx.update(0.3f);
  EXPECT_EQ(live_splashes(fx), 1);
  // The phase goes from 0.64 to 1.24. Past 1 the splash is over and its slot returns to the free
  // stack.
  fx.update(0.3f);
  EXPECT_EQ(live_splashes(fx), 0);
  EXPECT_EQ(fx.freeSplashes.count, 1);
}

TEST(RainPsSim, ATracedGroundShortensTheFallAndAimsTheDrop)
{
  RainPsEffect fx;
  RainPsBlobDesc d = steady();
  // A splash time this long keeps all the splashes running until they are counted at the end.
  d.splashOffset = 0.25f, d.splashTime = 10;
  ASSERT_TRUE(load(fx, rain_ps_blob(d)));
  StdParticleEmitter *e = new StdParticleEmitter;
  TMatrix etm = TMatrix::IDENT;
  etm.setcol(3, 0.5f, 0, 0);
  e->setTm(&etm);
  fx.setParam(FX_PARAM_EMITTER, e);
  PlaneTracer ground(-3);
  fx.setParam(FX_PARAM_RAY_TRACER, &ground);
  EXPECT_EQ(fx.getParam(FX_PARAM_RAY_TRACER, nullptr), &ground);
  fx.update(0.02f);
  ASSERT_EQ(live_drops(fx), 1);
  // The ray is cast as the drop spawns, so one new drop means one call. The hit at 3 down replaces
  // the fall height of 10 and sets the life of this drop alone.
  EXPECT_EQ(ground.calls, 1);
  expect_near(ground.lastDir, {0, -1, 0}, 1e-6f);
  const RainDrop &r = fx.drops[0];
  EXPECT_FLOAT_EQ(r.life, 0.6f) << "3 down at 5";
  expect_near(r.vel, {0, -5, 0}, 1e-4f);
  expect_near(r.start + r.vel * r.life, {0.5f, -3, 0}, 1e-4f);
  fx.update(0.6f); // it ends; so do the 30 spawned and aged by this update, up to the 20 splashes
  ASSERT_EQ(live_splashes(fx), 20);
  expect_near(fx.splashes[0].pos, {0.5f, -2.75f, 0}, 1e-4f);
}

// ---- parameters and clones ---------------------------------------------------

TEST(RainPsParams, Ids)
{
  RainPsEffect fx;
  ASSERT_TRUE(load(fx, rain_ps_blob(steady())));
  TMatrix tm = TMatrix::IDENT * 3.f, back;
  fx.setParam(FX_PARAM_TM, &tm);
  EXPECT_EQ(fx.tmScale, 3.f);
  // Values are copied into the caller's buffer and the return is null. The emitter and the ray
  // tracer are handed back as the returned pointer instead.
  EXPECT_EQ(fx.getParam(FX_PARAM_TM, &back), nullptr);
  EXPECT_EQ(back, tm);
  TMatrix etm = TMatrix::IDENT;
  etm.setcol(3, 0, 4, 0);
  fx.setParam(FX_PARAM_EMITTER_TM, &etm);
  fx.getParam(FX_PARAM_EMITTER_TM, &back);
  EXPECT_EQ(back.getcol(3), (Point3{0, 4, 0}));
  int seed = 77;
  fx.setParam(FX_PARAM_SEED, &seed);
  EXPECT_EQ(fx.par.seed, 77);
  float m = 0.5f;
  fx.setParam(FX_PARAM_SPAWN_RATE, &m);
  EXPECT_EQ(fx.spawnRateMult, 0.5f);
  EXPECT_EQ(fx.getParam(FX_PARAM_SPAWN_RATE, &m), nullptr);
  EXPECT_EQ(fx.getParam(FX_PARAM_BBOX, nullptr), nullptr);
  EXPECT_EQ(fx.getParam(FX_PARAM_EMITTER, nullptr), fx.emitter);
}

using RainDraw = FxRendererTest;

TEST_F(RainDraw, CloneHasItsOwnSeedEmitterPoolsAndTextureReference)
{
  CountedTex tex("rain_tex");
  TexRefCb cb;
  cb.texId = tex.id;
  RainPsEffect fx;
  ASSERT_TRUE(load(fx, rain_ps_blob(steady()), &cb));
  EXPECT_EQ(tex.refs(), 1);
  fx.update(0.3f);
  // Read before cloning, because making the clone's seed advances the global generator. The
  // expected seed is its next draw: one step in unsigned arithmetic, so that it may wrap, then 15
  // bits taken from bit 16 up.
  const int g = g_rnd_seed;
  RainPsEffect *c = fx.clone();
  EXPECT_EQ(c->par.seed, (int)((((uint32_t)g * 1103515245u + 12345u) >> 16) & 0x7FFF));
  EXPECT_NE(c->emitter, fx.emitter);
  EXPECT_EQ(c->emitter->getRefCount(), 1);
  EXPECT_EQ(tex.refs(), 2);
  EXPECT_EQ(memcmp(c->drops, fx.drops, sizeof(RainDrop) * 100), 0);
  EXPECT_NE(c->freeDrops.idx, fx.freeDrops.idx);
  EXPECT_EQ(c->freeDrops.count, fx.freeDrops.count);
  EXPECT_EQ(memcmp(c->freeDrops.idx, fx.freeDrops.idx, sizeof(int) * 100), 0);
  // Moves the clone on by itself. The template spawned 0.3 * 50 = 15 drops, and its 85 free slots
  // must stay as they are.
  c->update(1);
  EXPECT_EQ(fx.freeDrops.count, 85) << "the template's stacks are its own";
  delete c;
  EXPECT_EQ(tex.refs(), 1);
}

TEST_F(RainDraw, StreaksAlongTheVelocityClippedAtTheGround)
{
  RainPsEffect fx;
  RainPsBlobDesc d = steady();
  d.streakLength = 0.5f, d.streakWidth = 0.1f, d.dropColor = 0x80FF8000u;
  d.lengthCurve = d.widthCurve = FxBlobWriter().constant(1).data();
  ASSERT_TRUE(load(fx, rain_ps_blob(d)));
  EffectsInterface::setColorScale(0.5f);
  grs_cur_view.itm.setcol(3, 0, 0, -10); // the camera looks along +z
  fx.update(0.02f);
  fx.update(1.86f);
  fx.update(0.02f); // the first drop is 0.1 s (0.5) above its end; the last one just spawned
  fake_d3d::calls.clear();
  fx.render(0);
  EXPECT_TRUE(fake_d3d::calls_of("draw").empty());
  fx.render(2);
  EXPECT_EQ(fake_d3d::calls_of("draw").size(), 1u);
  // The colour scale is shared by all effects, so it is put back to 1 as soon as the drawing is
  // done.
  EffectsInterface::setColorScale(1);
  EXPECT_EQ(fx.drawnCount, live_drops(fx));
  const StandardFxParticle &q = fx.parts[0];
  const RainDrop &r = fx.drops[0];
  const Point3 P = r.start + r.vel * r.age;
  EXPECT_NEAR(P.y, -9.5f, 1e-4f);
  // Full length 1 would pass the end at -10: cut to 0.5.
  expect_near(q.yAxis, {0, -0.25f, 0}, 1e-4f);
  expect_near(q.pos, P + Point3{0, -0.25f, 0}, 1e-4f);
  expect_near(q.xAxis, {0.1f, 0, 0}, 1e-5f); // square to the view and the fall
  EXPECT_EQ(q.color.u, 0x80804000u) << "colour scaled, alpha kept";
  EXPECT_EQ(q.dUx, 1.f);
  EXPECT_EQ(q.dVy, 1.f);
  EXPECT_EQ(q.u, 0.f);
  EXPECT_EQ(q.w, 0.f);
  // A younger drop draws at full length.
  const StandardFxParticle &q2 = fx.parts[fx.drawnCount - 1];
  EXPECT_NEAR(q2.yAxis.length(), 0.5f, 1e-4f);
}

TEST_F(RainDraw, AHorizontalDropIsNotClipped)
{
  RainPsEffect fx;
  RainPsBlobDesc d = steady();
  d.streakLength = 0.5f, d.streakWidth = 0.1f;
  d.lengthCurve = FxBlobWriter().constant(1).data();
  ASSERT_TRUE(load(fx, rain_ps_blob(d)));
  TMatrix tm = TMatrix::IDENT; // local down is world +x
  tm.setcol(0, 0, 1, 0);
  tm.setcol(1, -1, 0, 0);
  fx.setParam(FX_PARAM_TM, &tm);
  fx.update(0.02f);
  // At 1.97 s the drop has 0.15 left to travel, far less than the full streak length of 1. A cut
  // would show, yet the axis stays at 0.5.
  fx.update(1.95f);
  fx.render(2);
  const StandardFxParticle &q = fx.parts[0];
  expect_near(q.yAxis, {0.5f, 0, 0}, 1e-4f);
}

TEST_F(RainDraw, SplashFramesAndCurveColours)
{
  RainPsEffect fx;
  RainPsBlobDesc d = steady();
  d.atlasColumns = d.atlasRows = 2, d.splashTime = 1, d.splashColor = 0xFF808080u, d.dropCount = 1, d.splashCount = 1;
  d.vel[1] = -20; // life 0.5: one drop a half second
  d.alpha = FxBlobWriter().constant(2).data();
  d.red = FxBlobWriter().constant(-1).data();
  d.green = d.blue = FxBlobWriter().constant(1).data();
  d.sizeCurve = FxBlobWriter().constant(0.5f).data();
  ASSERT_TRUE(load(fx, rain_ps_blob(d)));
  fx.update(0.25f);
  fx.update(0.25f); // the drop spawns
  fx.update(0.25f); // and ends: its splash starts, a quarter through
  ASSERT_EQ(live_splashes(fx), 1);
  const struct
  {
    float dt, u, v;
  } steps[] = {{0, 0.5f, 0}, {0.2f, 0, 0.5f}, {0.3f, 0.5f, 0.5f}, {0.2f, 0.5f, 0.5f}};
  // The phase is 0.25, 0.45, 0.75 and 0.95 in turn and shows cells 1, 2, 3 and 3, counted along
  // the row and then down. Phase times four is not simply truncated, as 1.8 shows cell 2, and the
  // last cell is held to the end.
  for (const auto &s : steps)
  {
    SCOPED_TRACE(s.dt);
    fx.update(s.dt);
    fx.render(2);
    ASSERT_EQ(live_splashes(fx), 1);
    // Splashes are written after the drops, so the last drawn particle is the splash whether or
    // not a drop is in flight.
    const StandardFxParticle &q = fx.parts[fx.drawnCount - 1];
    EXPECT_EQ(q.u, s.u);
    EXPECT_EQ(q.v, s.v);
    EXPECT_EQ(q.dUx, 0.5f);
    EXPECT_EQ(q.dVy, 0.5f);
    EXPECT_EQ(q.color.u, 0xFF008080u) << "red clamped to 0, alpha past 1 is 255";
    EXPECT_NEAR(q.xAxis.length(), 0.05f, 1e-6f);
  }
  // The drop, when drawn, takes the first cell.
  fx.render(2);
  // A drop spawned in the 0.3 s step is about 0.5 s old here, right at the end of its life, so the
  // check does not insist on there being one.
  if (live_drops(fx))
  {
    EXPECT_EQ(fx.parts[0].u, 0.f);
    EXPECT_EQ(fx.parts[0].dUx, 0.5f);
  }
}

TEST_F(RainDraw, AHugeAtlasPicksItsLastFrameWithoutOverflow)
{
  RainPsEffect fx;
  RainPsBlobDesc d = steady();
  // The number of cells is about 2^45, beyond a 32-bit int, and 33554434 has no exact float. Both
  // the frame number and the division into column and row must cope with that.
  d.atlasColumns = 33554434, d.atlasRows = 1048576, d.splashTime = 1, d.dropCount = 1, d.splashCount = 1;
  d.vel[1] = -20;
  ASSERT_TRUE(load(fx, rain_ps_blob(d)));
  fx.update(0.25f);
  fx.update(0.25f);
  fx.update(0.25f);
  fx.update(0.7f); // phase 0.95
  ASSERT_EQ(live_splashes(fx), 1);
  fx.render(2);
  const StandardFxParticle &q = fx.parts[fx.drawnCount - 1];
  EXPECT_GE(q.u, 0.f);
  EXPECT_LT(q.u, 1.f);
  EXPECT_GE(q.v, 0.f);
  EXPECT_LT(q.v, 1.f);
  EXPECT_GT(q.v, 0.9f) << "near the end of the atlas";
}
