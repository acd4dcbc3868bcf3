// FlowPs2 and EmitterFlowPs: their blobs and loads, the flow-2 spawning,
// simulation, turbulence and render records, and the emitter flow's slots
// over flow-2 templates read from a written pack.
#include <commonFx/emitterFlowPs.h>
#include <commonFx/flowPs.h>
#include <commonFx/flowPs2.h>
#include <commonFx/fxParams.h>
#include <commonFx/stdEmitter.h>

#include <gameRes/effectGameRes.h>
#include <gameRes/gameResSystem.h>
#include <gameRes/gameResources.h>
#include <libFx/effectsInterface.h>
#include <math/perlinNoise.h>
#include <testSupport/flowPs2BlobWriter.h>
#include <testSupport/flowPsBlobWriter.h>
#include <testSupport/logRecorder.h>
#include <testSupport/resPackWriter.h>
#include <testSupport/tempDir.h>

#include "support/fxTestKit.h"
#include "support/planeTracer.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

using namespace testsupport;

namespace
{
// Counts the flags themselves, so that a test can hold the effect's own aliveCount against the
// pool.
int alive(const FlowPs2Effect &fx)
{
  int n = 0;
  for (int i = 0; i < fx.partCount; i++) n += fx.parts[i].alive;
  return n;
}

// Counts the noise samples and the particles they were taken for.
struct NoiseCounter
{
  // The members are static because the noise hook is a plain function pointer and carries no
  // object.
  static int calls;
  static float value;
  static float sample(float, float, float, float)
  {
    calls++;
    return value;
  }
  // Making a counter clears the count and puts the stub in place of the noise; the destructor puts
  // the default back, so a later test gets real noise. As it restores the default and not the
  // previous hook, counters are not meant to be nested.
  NoiseCounter(float v = 1)
  {
    calls = 0, value = v;
    flow_ps2_noise4 = sample;
  }
  ~NoiseCounter() { flow_ps2_noise4 = perlin_noise_default; }
  static float (*perlin_noise_default)(float, float, float, float);
};
int NoiseCounter::calls = 0;
float NoiseCounter::value = 0;
// Read at program start, before a test can make a counter and replace the hook.
float (*NoiseCounter::perlin_noise_default)(float, float, float, float) = flow_ps2_noise4;

float dot(const Point3 &a, const Point3 &b)
{
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
} // namespace

// --- loading ---------------------------------------------------------------

TEST(FlowPs2Load, AGoodBlobAndItsCurveForms)
{
  // The sizes pin the layout of a curve: turning one cubic into a constant saves 4 bytes (348 to
  // 344), and giving one a second segment adds 28 (348 to 376).
  struct Case
  {
    const char *what;
    size_t size;
    std::function<void(FxBlobWriter &, int)> curve;
  } cases[] = {
      {"single cubics", 348, nullptr},
      {"a constant", 344, [](FxBlobWriter &w, int i) { i == 4 ? w.constant(0.5f) : w.cubic(0, 1, 0, 0); }},
      {"two segments", 376,
       [](FxBlobWriter &w, int i) {
         i == 5 ? w.segmented(2, {0.5f}, {0, 1, 0, 0, 0.5f, 0, 0, 0}) : w.cubic(0, 1, 0, 0);
       }},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    FlowPs2BlobDesc d;
    d.curve = c.curve;
    // Frame counts below 1 are raised to 1 on loading. The rotation speed is written in turns and
    // held in radians, so 0.5 becomes pi, and 60 particles over a life of 3 give a base spawn rate
    // of 20.
    d.framesX = 0, d.framesY = -2, d.rotSpeed = 0.5f, d.particleCount = 60, d.life = 3, d.seed = 99, d.shader = 3;
    const Bytes b = flow_ps2_blob(d);
    EXPECT_EQ(b.size(), c.size);
    FlowPs2Effect fx;
    ASSERT_TRUE(load(fx, b));
    EXPECT_EQ(fx.par.framesX, 1);
    EXPECT_EQ(fx.par.framesY, 1);
    EXPECT_FLOAT_EQ(fx.par.rotSpeed, (float)M_PI);
    EXPECT_EQ(fx.par.seed, 99);
    EXPECT_EQ(fx.par.shader, 3);
    EXPECT_EQ(fx.par.ambientLightPower, 2.f);
    EXPECT_TRUE(fx.par.reserved[0] && !fx.par.reserved[1] && fx.par.reserved[2] && !fx.par.reserved[3]);
    EXPECT_EQ(fx.visSphere.radius, 10.f);
    EXPECT_EQ(fx.partCount, 60);
    EXPECT_EQ(fx.recordCount, 60);
    EXPECT_FLOAT_EQ(fx.baseSpawnRate, 20);
    EXPECT_EQ(fx.parts[59].lifeLeft, -1.f) << "a fresh pool";
    EXPECT_EQ(fx.par.texture, -1);
    ASSERT_NE(fx.emitter, nullptr);
    // The effect is the sole holder of the emitter it makes.
    EXPECT_EQ(fx.emitter->getRefCount(), 1);
  }
}

// Every way a blob can be wrong: one error line, and the effect (fresh or
// loaded) is as it was; no reference is taken.
TEST(FlowPs2Load, BadBlobsFailWithOneErrorAndChangeNothing)
{
  struct Case
  {
    const char *what, *expect;
    Bytes blob;
  };
  // Each blob is the default one with a single thing wrong, so the message found belongs to that
  // fault.
  auto desc = [](auto f)
  {
    FlowPs2BlobDesc d;
    f(d);
    return flow_ps2_blob(d);
  };
  std::vector<Case> cases = {
      {"class version 3", "unsupported version 3 (expected 2)", desc([](FlowPs2BlobDesc &d) { d.classVersion = 3; })},
      {"parameters 12", "unsupported version 12 (expected 13)", desc([](FlowPs2BlobDesc &d) { d.paramsVersion = 12; })},
      {"colour 3", "unsupported version 3 (expected 4)", desc([](FlowPs2BlobDesc &d) { d.colorVersion = 3; })},
      {"size 2", "unsupported version 2 (expected 1)", desc([](FlowPs2BlobDesc &d) { d.sizeVersion = 2; })},
      {"sphere 0", "unsupported version 0 (expected 1)", desc([](FlowPs2BlobDesc &d) { d.sphereVersion = 0; })},
      {"emitter 1", "unsupported version 1 (expected 2)", desc([](FlowPs2BlobDesc &d) { d.emitterVersion = 1; })},
      {"six segments", "segment count",
       desc([](FlowPs2BlobDesc &d)
            { d.curve = [](FxBlobWriter &w, int) {
                // Five split points make six segments. The count alone must be refused, so the
                // coefficients are left empty.
                w.segmented(6, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f}, {});
              }; })},
      {"overflowing count", "particle count too large", desc([](FlowPs2BlobDesc &d) { d.particleCount = 0x7FFFFFF0; })},
  };
  const Bytes good = flow_ps2_blob({});
  // The head is cut at each byte from 0 to 39, inside words as well as between them, and from 40
  // on at each fourth byte. Length 0 is the empty blob; the full length is left out because it
  // would load.
  for (size_t cut = 0; cut < good.size(); cut += cut < 40 ? 1 : 4)
    cases.push_back({"cut short", "", Bytes(good.begin(), good.begin() + cut)});
  for (const Case &c : cases)
  {
    SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(c.blob.size()));
    TexRefCb cb;
    FlowPs2Effect fresh;
    {
      // This recorder has a scope of its own, so that the second load below is counted by a fresh
      // one.
      LogRecorder log({LOGLEVEL_ERR});
      EXPECT_FALSE(load(fresh, c.blob, &cb));
      ASSERT_EQ(log.texts(LOGLEVEL_ERR).size(), 1u);
      // An empty expected text is found at position 0 of any message, so for the cut blobs just
      // the number of errors counts.
      EXPECT_NE(log.texts(LOGLEVEL_ERR)[0].find(c.expect), std::string::npos) << log.texts(LOGLEVEL_ERR)[0];
    }
    EXPECT_EQ(fresh.emitter, nullptr) << "inert";
    EXPECT_EQ(fresh.partCount, 0);
    // An effect that has never loaded has no pool and no emitter, and updating it must still be
    // harmless.
    fresh.update(1);
    EXPECT_EQ(fresh.aliveCount, 0);

    FlowPs2Effect fx;
    FlowPs2BlobDesc d;
    d.particleCount = 5;
    ASSERT_TRUE(load(fx, flow_ps2_blob(d)));
    // The address is kept because an equal one afterwards shows that the refused load did not
    // replace the emitter.
    BaseParticleFxEmitter *em = fx.emitter;
    LogRecorder log({LOGLEVEL_ERR});
    EXPECT_FALSE(load(fx, c.blob, &cb));
    EXPECT_EQ(log.texts(LOGLEVEL_ERR).size(), 1u);
    EXPECT_EQ(fx.partCount, 5);
    EXPECT_EQ(fx.emitter, em);
    // The callback served both loads, so 0 covers the fresh effect and the loaded one.
    EXPECT_EQ(cb.asked, 0) << "no reference taken by a refused blob";
  }
}

TEST(FlowPs2Load, AnEqualCountReloadKeepsTheParticlesAndTexturesAreHeldOnce)
{
  fake_d3d::reset();
  CountedTex tex("flow2_tex");
  const int base = tex.refs();
  {
    TexRefCb cb;
    cb.texId = tex.id;
    FlowPs2Effect fx;
    FlowPs2BlobDesc d;
    ASSERT_TRUE(load(fx, flow_ps2_blob(d), &cb));
    EXPECT_EQ(fx.par.texture, tex.id);
    EXPECT_EQ(tex.refs(), base + 1);
    // The default 100 particles over a life of 4 spawn at 25 a second, so one second gives 25.
    fx.update(1);
    ASSERT_EQ(fx.aliveCount, 25);
    // Neither the count nor the life changes here, so the pool and its particles stay while the
    // new half size is taken over.
    d.halfSize = 3;
    ASSERT_TRUE(load(fx, flow_ps2_blob(d), &cb));
    EXPECT_EQ(fx.aliveCount, 25);
    EXPECT_EQ(alive(fx), 25);
    EXPECT_EQ(tex.refs(), base + 1) << "the old reference given back";
    FlowPs2Effect *c = fx.clone();
    EXPECT_EQ(tex.refs(), base + 2);
    EXPECT_EQ(c->aliveCount, 25);
    // The clone copies the live particles but has its own emitter and another seed, so moving or
    // updating one does not steer the other, and their random draws differ.
    EXPECT_NE(c->emitter, fx.emitter);
    EXPECT_NE(c->par.seed, fx.par.seed);
    delete c;
    // The count is still 100, but a different life is enough to rebuild the pool, and the rate
    // becomes 100 / 5 = 20.
    d.life = 5;
    ASSERT_TRUE(load(fx, flow_ps2_blob(d), &cb));
    EXPECT_EQ(fx.aliveCount, 0) << "a new life rebuilds the pool";
    EXPECT_FLOAT_EQ(fx.spawnRate, 20);
  }
  EXPECT_EQ(tex.refs(), base);
}

TEST(EmitterFlowPsLoad, BadBlobsFailWithOneErrorAndTakeNoReference)
{
  struct Case
  {
    const char *what, *expect;
    Bytes blob;
  };
  // As for the flow-2 blobs, one field at a time is set wrong in a default blob. The slot count
  // 0x7FFFFFF0 still fits an int, but the size of that many slots does not.
  auto desc = [](auto f)
  {
    EmitterFlowPsBlobDesc d;
    f(d);
    return emitter_flow_ps_blob(d);
  };
  std::vector<Case> cases = {
      {"class 1", "unsupported version 1 (expected 2)", desc([](EmitterFlowPsBlobDesc &d) { d.classVersion = 1; })},
      {"parameters 2", "unsupported version 2 (expected 3)", desc([](EmitterFlowPsBlobDesc &d) { d.paramsVersion = 2; })},
      {"sphere 2", "unsupported version 2 (expected 1)", desc([](EmitterFlowPsBlobDesc &d) { d.sphereVersion = 2; })},
      {"emitter 3", "unsupported version 3 (expected 2)", desc([](EmitterFlowPsBlobDesc &d) { d.emitterVersion = 3; })},
      {"overflowing slots", "slot count too large", desc([](EmitterFlowPsBlobDesc &d) { d.slotCount = 0x7FFFFFF0; })},
  };
  const Bytes good = emitter_flow_ps_blob({});
  ASSERT_EQ(good.size(), 160u);
  // This blob has 160 bytes and no curves, so each shorter length is tried, the empty one
  // included.
  for (size_t cut = 0; cut < good.size(); cut++) cases.push_back({"cut short", "", Bytes(good.begin(), good.begin() + cut)});
  for (const Case &c : cases)
  {
    SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(c.blob.size()));
    TexRefCb cb;
    EmitterFlowPsEffect fx;
    LogRecorder log({LOGLEVEL_ERR});
    EXPECT_FALSE(load(fx, c.blob, &cb));
    ASSERT_EQ(log.texts(LOGLEVEL_ERR).size(), 1u);
    EXPECT_NE(log.texts(LOGLEVEL_ERR)[0].find(c.expect), std::string::npos) << log.texts(LOGLEVEL_ERR)[0];
    // The template reference is asked for only after the blob has been accepted; asking earlier
    // would leave a reference to give back on each failure.
    EXPECT_EQ(cb.asked, 0);
    EXPECT_EQ(fx.emitter, nullptr);
    EXPECT_EQ(fx.slotCount, 0);
  }
}

// The bytes at their documented offsets, written out by hand.
TEST(EmitterFlowPsLoad, AHandCheckedBlob)
{
  // Words are little-endian: 00000040 is 0x40000000, the float 2, and 0000803f is 1.
  const Bytes hex = hex_blob("02000000 03000000 00000000 00000040" // versions, template ref 0, life 2
                             "00000000 00000000 00000000 00000000" // life variance, velocities, start velocity x
                             "00000000 00000000 00000000 00000000" // start velocity y, z, gravity, damping
                             "00000000 00000000 00000000 00000000" // spread, rotation, its damping, random phase
                             "04000000 01000000 0000803f 00000000" // 4 slots at 64, seed 1, external factor 1
                             "00000000 00000000 0000403f 00000000" // turbulence; reserved 0.75; burst off at 92
                             "0000803f 00000040 00004040 01000000" // reserved 1, 2, 3; the sphere at 108
                             "00008040 0000a040 0000c040 0000e040" // centre (4, 5, 6), radius 7
                             "02000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000"); // emitter at 128
  ASSERT_EQ(hex.size(), 160u);
  // Reader and writer could agree on the same wrong offset, so the writer is first held against
  // bytes that neither of them made.
  EXPECT_EQ(hex, emitter_flow_ps_blob({})) << "the writer puts every field where it belongs";
  EmitterFlowPsEffect fx;
  ASSERT_TRUE(load(fx, hex));
  EXPECT_EQ(fx.par.slotCount, 4);
  EXPECT_EQ(fx.slotCount, 4);
  EXPECT_EQ(fx.par.life, 2.f);
  EXPECT_EQ(fx.par.reserved1, 0.75f);
  EXPECT_EQ(fx.par.reserved2[2], 3.f);
  EXPECT_FALSE(fx.par.burst);
  EXPECT_EQ(fx.visSphere.center.y, 5.f);
  EXPECT_EQ(fx.visSphere.radius, 7.f);
  float sphere[5] = {};
  // The call answers null yet fills the five floats; the last one is the squared radius, 7 x 7 =
  // 49.
  EXPECT_EQ(fx.getParam(FX_PARAM_VIS_SPHERE, sphere), nullptr);
  EXPECT_EQ(sphere[4], 49.f);
  ASSERT_NE(fx.emitter, nullptr);
  EXPECT_EQ(fx.tmpl, nullptr) << "no callback: no template";
}

TEST(FlowPs2Load, AHandCheckedHead)
{
  // Class 2, parameters 13, frames 4 x 2, colour block 4 with colours
  // 0x80FF0000 and 0xFF00FF00, scale 1.5, additive factor 2.
  FlowPs2BlobDesc d;
  d.framesX = 4, d.framesY = 2, d.color1 = 0x80FF0000u, d.color2 = 0xFF00FF00u, d.colorScale = 1.5f, d.additiveAlpha = 2;
  const Bytes b = flow_ps2_blob(d);
  // Colours are stored as little-endian words, so 0x80FF0000 appears as 00 00 ff 80: blue, green,
  // red, alpha. Just these 36 bytes are compared, as the rest of the blob belongs to other blocks.
  const Bytes head = hex_blob("02000000 0d000000 04000000 02000000 04000000 0000ff80 00ff00ff 0000c03f 00000040");
  ASSERT_GE(b.size(), head.size());
  EXPECT_EQ(Bytes(b.begin(), b.begin() + head.size()), head);
  FlowPs2Effect fx;
  ASSERT_TRUE(load(fx, b));
  EXPECT_EQ(fx.par.color.color1.a(), 0x80u);
  EXPECT_EQ(fx.par.color.color1.r(), 0xFFu);
  EXPECT_EQ(fx.par.color.color2.g(), 0xFFu);
  EXPECT_EQ(fx.par.color.scale, 1.5f);
  EXPECT_EQ(fx.par.framesX * fx.par.framesY, 8);
}

// --- flow-2 simulation -----------------------------------------------------

TEST(FlowPs2Sim, SpawnCarriesFractionsUpToTheFreeSlots)
{
  FlowPs2Effect fx;
  FlowPs2BlobDesc d;
  d.particleCount = 4;
  ASSERT_TRUE(load(fx, flow_ps2_blob(d)));
  // Of 2.5 particles, 2 are spawned and 0.5 is carried over. The next call asks for 10.5 with two
  // slots free: it fills them and drops the rest, so that a full pool does not save up a burst for
  // later.
  fx.spawnParts(fx.emitter, 2.5f);
  EXPECT_EQ(fx.aliveCount, 2);
  EXPECT_FLOAT_EQ(fx.spawnAcc, 0.5f);
  fx.spawnParts(fx.emitter, 10);
  EXPECT_EQ(fx.aliveCount, 4);
  EXPECT_EQ(fx.spawnAcc, 0.f) << "capped at the two free slots";
  // A null emitter or a negative count spawns nothing.
  fx.spawnParts(nullptr, 3);
  fx.spawnParts(fx.emitter, -1);
  EXPECT_EQ(fx.aliveCount, 4);
  float k = 0.5f;
  fx.par.externalSpawnFactor = 0.5f;
  fx.parts[1].lifeLeft = -1; // dies in the next update
  // With the rate at 0 the update only removes the dead particle; otherwise it could refill the
  // slot the next calls need.
  fx.spawnRate = 0;
  fx.update(0);
  ASSERT_EQ(fx.aliveCount, 3);
  // The external factor halves what is asked for: 1 x 0.5 carries 0.5, and the second call brings
  // it to a whole particle. spawnParts above takes its count unscaled.
  fx.spawnParticles(fx.emitter, 2 * k);
  EXPECT_FLOAT_EQ(fx.spawnAcc, 0.5f) << "scaled by the external factor";
  fx.spawnParticles(fx.emitter, 1);
  EXPECT_TRUE(fx.parts[1].alive) << "the first free slot";
}

TEST(FlowPs2Sim, MotionAndTheLastUpdateOfALifeAtZero)
{
  FlowPs2Effect fx;
  FlowPs2BlobDesc d;
  d.particleCount = 1, d.life = 1, d.startVel[0] = 4, d.startVel[1] = 2, d.gravity = 10, d.velDamping = 1, d.windInfluence = 2;
  ASSERT_TRUE(load(fx, flow_ps2_blob(d)));
  Point3 wind{1, 0, 0};
  fx.setParam(FX_PARAM_WIND, &wind);
  fx.spawnParts(fx.emitter, 1);
  fx.spawnRate = 0;
  const Point3 p0 = fx.parts[0].pos;
  // Position moves with the velocity from before damping: 4 x 0.5 = 2, plus wind 1 x influence 2 x
  // 0.5 = 1. Damping then halves the velocity, and gravity is taken off afterwards: 2 x 0.5 - 10 x
  // 0.5 = -4. Damping after gravity would give -1.5.
  fx.update(0.5f);
  EXPECT_FLOAT_EQ(fx.parts[0].pos.x, p0.x + 2 + 1) << "velocity times dt plus the wind step";
  EXPECT_FLOAT_EQ(fx.parts[0].vel.x, 2);
  EXPECT_FLOAT_EQ(fx.parts[0].vel.y, 2 * 0.5f - 5);
  fx.update(0.5f);
  EXPECT_EQ(fx.parts[0].lifeLeft, 0.f);
  EXPECT_EQ(fx.aliveCount, 1) << "life left exactly 0 lives on";
  BBox3 box;
  EXPECT_EQ(fx.getParam(FX_PARAM_BBOX, &box), &box);
  EXPECT_FLOAT_EQ(box.lim[0].x, fx.parts[0].pos.x);
  EXPECT_EQ(fx.getParam(FX_PARAM_BBOX, nullptr), nullptr) << "null answers null";
  // Only a life below 0 ends a particle, so it takes this further step to bring it from 0 to -0.1.
  fx.update(0.1f);
  EXPECT_EQ(fx.aliveCount, 0);
  bool done = false;
  EXPECT_EQ(fx.getParam(FX_PARAM_BURST_DONE, &done), &done);
  EXPECT_TRUE(done);
  fx.update(0.1f);
  fx.getParam(FX_PARAM_BBOX, &box);
  EXPECT_EQ(box.lim[0].x, 8.5070587e37f) << "nothing alive: empty";
}

TEST(FlowPs2Sim, BurstRearmKillsAllAndSpawnsTheWholePoolOnce)
{
  FlowPs2Effect fx;
  FlowPs2BlobDesc d;
  d.particleCount = 6, d.burst = true, d.life = 10;
  ASSERT_TRUE(load(fx, flow_ps2_blob(d)));
  BaseParticleFxEmitter *em = fx.emitter;
  // The test holds a reference of its own because setting a null emitter makes the effect let go
  // of the one it had. It is given back once the effect has the emitter again.
  em->addRef();
  fx.setParam(FX_PARAM_EMITTER, nullptr);
  fx.update(0.1f);
  EXPECT_EQ(fx.aliveCount, 0) << "no emitter, no burst";
  // The burst that found no emitter is still pending, so it fires in the first update after the
  // emitter returns.
  fx.setParam(FX_PARAM_EMITTER, em);
  em->delRef();
  fx.update(0.1f);
  EXPECT_EQ(fx.aliveCount, 6);
  EXPECT_EQ(alive(fx), 6);
  fx.parts[2].lifeLeft = -0.05f;
  fx.update(0.1f);
  EXPECT_EQ(fx.aliveCount, 5) << "nothing more until re-armed";
  // Without an output pointer the query still answers with the address of the flag.
  EXPECT_EQ(*(bool *)fx.getParam(FX_PARAM_BURST, nullptr), true);
  bool on = true;
  fx.setParam(FX_PARAM_BURST, &on);
  EXPECT_EQ(fx.aliveCount, 0);
  EXPECT_EQ(alive(fx), 0) << "re-arming kills every particle on the spot";
  fx.update(0.1f);
  EXPECT_EQ(fx.aliveCount, 6);
  bool off = false;
  // Switching on clears the six particles, and switching off again before an update withdraws the
  // burst, so the update finds nothing to spawn.
  fx.setParam(FX_PARAM_BURST, &off);
  fx.setParam(FX_PARAM_BURST, &on);
  fx.setParam(FX_PARAM_BURST, &off);
  fx.update(0.1f);
  EXPECT_EQ(fx.aliveCount, 0) << "disarmed";
}

TEST(FlowPs2Params, RatesLifeCapAndPoolRebuild)
{
  FlowPs2Effect fx;
  FlowPs2BlobDesc d; // 100 particles, life 4: rate 25
  ASSERT_TRUE(load(fx, flow_ps2_blob(d)));
  float f = 0, out = -1;
  fx.setParam(FX_PARAM_SPAWN_RATE, &f);
  EXPECT_EQ(fx.getParam(FX_PARAM_SPAWN_RATE, &out), &out);
  EXPECT_EQ(out, 0.f);
  fx.update(1);
  EXPECT_EQ(fx.aliveCount, 0) << "factor 0 stops the flow";
  // The rate is worked out anew from count and life, 100 / 8 = 12.5, whatever the factor 0 set
  // above made of it.
  float life = 8;
  fx.setParam(FX_PARAM_LIFE, &life);
  EXPECT_FLOAT_EQ(fx.spawnRate, 12.5f);
  // 100 / 1 would be 100 a second, so the base rate of 25 limits it. A life of 0 gives a rate of 0
  // instead of a division by zero.
  life = 1;
  fx.setParam(FX_PARAM_LIFE, &life);
  EXPECT_FLOAT_EQ(fx.spawnRate, 25) << "capped at the base rate";
  life = 0;
  fx.setParam(FX_PARAM_LIFE, &life);
  EXPECT_EQ(fx.spawnRate, 0.f);
  life = 4;
  fx.setParam(FX_PARAM_LIFE, &life);

  f = 1;
  fx.setParam(FX_PARAM_SPAWN_RATE, &f);
  fx.update(1);
  ASSERT_GT(fx.aliveCount, 0);
  // A new count replaces the pool and drops its particles but does not touch the rates: 30 / 4
  // would be 7.5, while 25 stays.
  int n = 30;
  fx.setParam(FX_PARAM_NUM_PARTS, &n);
  EXPECT_EQ(fx.partCount, 30);
  EXPECT_EQ(fx.aliveCount, 0);
  EXPECT_EQ(alive(fx), 0);
  EXPECT_FLOAT_EQ(fx.spawnRate, 25) << "rates unchanged";
  EXPECT_FLOAT_EQ(fx.baseSpawnRate, 25);
  // Storage for this many particles overflows the size, so the call must report it and leave the
  // pool of 30 in place.
  n = 0x7FFFFFF0;
  LogRecorder log({LOGLEVEL_ERR});
  fx.setParam(FX_PARAM_NUM_PARTS, &n);
  EXPECT_EQ(log.texts(LOGLEVEL_ERR).size(), 1u);
  EXPECT_EQ(fx.partCount, 30) << "a count that does not fit is refused";
}

TEST(FlowPs2Sim, TurbulenceTreatsOneFiftiethOfThePoolPerUpdate)
{
  FlowPs2Effect fx;
  FlowPs2BlobDesc d;
  d.particleCount = 120, d.burst = true, d.life = 100, d.turbStrength = 2, d.turbScale = 1, d.turbTimeSpeed = 1;
  ASSERT_TRUE(load(fx, flow_ps2_blob(d)));
  // An update of zero length fires the burst without ageing or moving a particle.
  fx.update(0);
  ASSERT_EQ(fx.aliveCount, 120);
  fx.turbSlice = 0; // the burst's update took slice 0
  // The counters are shared by all effects, so they are cleared after the burst's update; the
  // totals below then cover exactly the 50 updates that follow.
  reset_flowps2_info();
  NoiseCounter noise(1);
  fx.update(0.1f);
  EXPECT_EQ(NoiseCounter::calls, 12) << "slice 0: slots 0 and 1, six samples each";
  for (int i = 0; i < 120; i++)
  {
    // With the noise fixed at 1, the full sample and the half-weight one add up to 1.5. Times
    // strength 2 and dt 0.1 this is 0.3, and the factor 50 makes up for a particle being treated
    // once in 50 updates: 15.
    const float expect = i < 2 ? 1.5f * 2 * 0.1f * 50 : 0.f;
    ASSERT_FLOAT_EQ(fx.parts[i].vel.y, expect) << i;
  }
  // These 48 updates pass slices 1 to 48. Their dt is 0, so the particles are counted as treated
  // but gain no speed, which is why slot 116 is still at rest below.
  for (int k = 1; k < 49; k++) fx.update(0);
  NoiseCounter::calls = 0;
  fx.update(0.1f);
  // Slice bounds are count x slice / 50, rounded down: 120 x 49 / 50 = 117, up to 120. The last
  // slice thus has three slots where the first had two, and no slot is left out.
  EXPECT_EQ(NoiseCounter::calls, 18) << "slice 49: slots 117 to 119";
  EXPECT_NE(fx.parts[117].vel.y, 0.f);
  EXPECT_EQ(fx.parts[116].vel.y, 0.f);
  EXPECT_EQ(fx.turbSlice, 0);
  int rc, so, dr, vi, sp, ts;
  int64_t r1, r2;
  get_flowps2_info(rc, so, dr, vi, sp, ts, r1, r2);
  EXPECT_EQ(ts, 120) << "every particle once in 50 updates";
  EXPECT_EQ(vi, 50 * 120);
  EXPECT_EQ(r1 + r2, 0);

  FlowPs2Effect plain;
  d.turbStrength = 0;
  ASSERT_TRUE(load(plain, flow_ps2_blob(d)));
  NoiseCounter::calls = 0;
  plain.update(0.1f);
  // The stub is still in place here, so a count of 0 means the noise was not asked at all.
  EXPECT_EQ(NoiseCounter::calls, 0) << "strength 0: no turbulence";
}

TEST(FlowPs2Sim, TurbulenceSamplesTheNoiseAtItsPointsAndTimes)
{
  // The real noise at the particle's point: a rebuilt sum matches.
  FlowPs2Effect fx;
  FlowPs2BlobDesc d;
  // With 50 particles a slice holds exactly one, so slice 0 treats slot 0 alone.
  d.particleCount = 50, d.burst = true, d.life = 100, d.turbStrength = 1, d.turbScale = 0.37f, d.turbTimeSpeed = 2;
  d.emitterRadius = 1.3f;
  ASSERT_TRUE(load(fx, flow_ps2_blob(d)));
  TMatrix tm = TMatrix::IDENT;
  tm.setcol(3, 1.25f, 0.5f, -2.1f);
  fx.setParam(FX_PARAM_TM, &tm);
  fx.update(0);
  // The burst's update has moved the slice and may have moved the clock; both go back to 0 so that
  // the next update treats slot 0 at a known time.
  fx.turbSlice = 0, fx.noiseTime = 0;
  // The noise is sampled at the particle's position plus the effect's translation, times the
  // turbulence scale. It is worked out before the update, which may change the position.
  const Point3 p = (fx.parts[0].pos + tm.getcol(3)) * 0.37f;
  fx.update(0.25f);
  // The noise clock runs at the turbulence time speed: 0.25 x 2 = 0.5.
  const float t = 0.5f;
  auto n4 = perlin_noise::noise4;
  // The second sample has half the weight and doubles x and the time, but not y and z. The z part
  // reads the same point 20 time units later, so that the axes don't move together.
  const float x = n4(p.x, p.y, p.z, t) + 0.5f * n4(2 * p.x, p.y, p.z, 2 * t);
  const float z = n4(p.x, p.y, p.z, t + 20) + 0.5f * n4(2 * p.x, p.y, p.z, 2 * (t + 20));
  EXPECT_FLOAT_EQ(fx.parts[0].vel.x, x * 0.25f * 50);
  EXPECT_FLOAT_EQ(fx.parts[0].vel.z, z * 0.25f * 50);
  EXPECT_NE(x, 0.f);
}

// --- flow-2 render records -------------------------------------------------

namespace
{
class FlowPs2Draw : public FxRendererTest
{
protected:
  // `n` live particles, all at age `age` of their 4 seconds.
  void live(FlowPs2Effect &fx, FlowPs2BlobDesc d, int n, float age)
  {
    // The burst fills the whole pool in one update of length 0. Angle and phase are then cleared
    // because random values there would change the axes and the frames the tests compare.
    d.particleCount = n, d.life = 4, d.burst = true;
    ASSERT_TRUE(load(fx, flow_ps2_blob(d)));
    fx.update(0);
    for (int i = 0; i < n; i++) fx.parts[i].lifeLeft = 4 - age, fx.parts[i].angle = 0, fx.parts[i].phase = 0;
  }
};
} // namespace

TEST_F(FlowPs2Draw, ColourBytesFromCurvesScaleAndTheAdditiveAlpha)
{
  // The curves run linearly from 0 to 1 over the life, so age 2 of 4 gives 0.5 and 0.5 x 256 =
  // 128. The second row sits at 1 - 1/256, which gives 255. Scale 4 lifts the colour to 2.0, cut
  // to 255, without touching alpha. With an additive factor of 2, shader 2 takes alpha to 128 x 2
  // / 4 = 64, while shader 3 keeps 128.
  struct Case
  {
    float age;
    int shader;
    float additive, scale;
    unsigned rgb, a;
  } cases[] = {
      {2, 0, 1, 1, 0x808080, 128},             // 0.5 packs as 128
      {4 - 4.f / 256, 0, 1, 1, 0xFFFFFF, 255}, // just under 1
      {2, 0, 1, 4, 0xFFFFFF, 128},             // 2.0 and above: 255; alpha unscaled
      {0, 0, 1, 1, 0x000000, 0},
      {2, 2, 2, 1, 0x808080, 64}, // additive shaders: alpha x factor / 4
      {2, 3, 2, 1, 0x808080, 128},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.age);
    FlowPs2Effect fx;
    FlowPs2BlobDesc d;
    d.shader = c.shader, d.additiveAlpha = c.additive, d.colorScale = c.scale;
    live(fx, d, 1, c.age);
    fx.render(2);
    EXPECT_EQ(fx.records[0].color.u & 0xFFFFFF, c.rgb);
    EXPECT_EQ(fx.records[0].color.a(), c.a);
    EXPECT_FLOAT_EQ(fx.records[0].w, c.age / 4) << "the parameter curve";
  }
}

TEST_F(FlowPs2Draw, ColourMultiplierAtSpawnOrAtRender)
{
  // Mode 1 multiplies the colour into the particle when it is spawned, mode 0 leaves the particle
  // at 1 and multiplies when drawing. Both must arrive at the same bytes: a mode that multiplied
  // in both places would square the factors.
  for (int mode : {1, 0})
  {
    SCOPED_TRACE(mode);
    FlowPs2Effect fx;
    FlowPs2BlobDesc d;
    d.useColorMult = true, d.colorMultMode = mode, d.particleCount = 1, d.life = 4, d.burst = true;
    d.curve = [](FxBlobWriter &w, int) { w.constant(1); };
    ASSERT_TRUE(load(fx, flow_ps2_blob(d)));
    Color4 m{0.5f, 0.25f, 1, 0.5f};
    // Set before the update, because in mode 1 the spawn reads the multiplier.
    fx.setParam(FX_PARAM_COLOR4_MULT, &m);
    fx.update(0);
    EXPECT_FLOAT_EQ(fx.parts[0].g, mode == 1 ? 0.25f : 1.f);
    fx.render(2);
    EXPECT_EQ(fx.records[0].color.u, E3DCOLOR::make(128, 64, 255, 128).u);
  }
}

TEST_F(FlowPs2Draw, TwoPlaneAlphaLookingDownAndLevel)
{
  // Even and odd slots form two sets of planes, and the view direction decides which one shows:
  // the odd set when looking down, the even set when looking level. At these two extremes the
  // other set fades to alpha 0.
  struct Case
  {
    const char *what;
    Point3 forward;
    unsigned evenAlpha, oddAlpha;
  } cases[] = {
      {"looking straight down", {0, -1, 0}, 0, 255},
      {"looking level", {0, 0, 1}, 255, 0},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    FlowPs2Effect fx;
    FlowPs2BlobDesc d;
    d.curve = [](FxBlobWriter &w, int) { w.constant(1); };
    live(fx, d, 6, 1);
    unsigned char on = 1;
    fx.setParam(FX_PARAM_CLOU, &on);
    grs_cur_view.itm = TMatrix::IDENT;
    // Column 2 of the inverse view matrix is the direction the camera looks in.
    grs_cur_view.itm.setcol(2, c.forward);
    fx.render(2);
    for (int i = 0; i < 6; i++) EXPECT_EQ(fx.records[i].color.a(), i % 2 ? c.oddAlpha : c.evenAlpha) << i;
    // Takes a record of the set that shows in this view, slot 0 or slot 1.
    const StandardFxParticle &q = fx.records[c.evenAlpha ? 0 : 1];
    EXPECT_FLOAT_EQ(q.xAxis.length(), 1) << "the visible set keeps the full size";
    EXPECT_NEAR(dot(q.xAxis, c.forward), 0, 1e-6f);
    EXPECT_NEAR(dot(q.yAxis, c.forward), 0, 1e-6f) << "the plane faces the camera";
  }
}

TEST_F(FlowPs2Draw, StagesSortingFramesAndTheRendererCalls)
{
  {
    FlowPs2Effect fx;
    FlowPs2BlobDesc d;
    d.lateStage = true;
    live(fx, d, 3, 1);
    fake_d3d::calls.clear();
    fx.render(2);
    EXPECT_TRUE(fake_d3d::calls_of("draw").empty()) << "late stage: stage 2 draws nothing";
    fx.render(6);
    EXPECT_EQ(fake_d3d::calls_of("draw").size(), 1u);
  }
  {
    FlowPs2Effect fx;
    FlowPs2BlobDesc d;
    d.sorted = true;
    live(fx, d, 10, 1);
    // Flags and aliveCount are changed together, as the effect keeps both.
    fx.parts[3].alive = false, fx.parts[9].alive = false, fx.aliveCount = 8;
    TMatrix4 proj = TMatrix4::IDENT;
    // Shifts clip z by 0.5, so a live particle at z 0 gets the sort key 0.5 and can be told from a
    // dead slot, whose key is 0. Dead slots keep their place in the order, which is why orderCount
    // stays 10.
    proj.m[3][2] = 0.5f;
    d3d::settm(TM_PROJ, &proj);
    fake_d3d::calls.clear();
    fx.render(2);
    // The projection is global driver state and is put back for the blocks that follow.
    d3d::settm(TM_PROJ, &TMatrix4::IDENT);
    EXPECT_EQ(fx.orderCount, 10);
    EXPECT_EQ(fx.records[3].sortKey, 0.f);
    EXPECT_FLOAT_EQ(fx.records[4].sortKey, 0.5f);
    EXPECT_EQ(fake_d3d::calls_of("draw").size(), 1u);
  }
  {
    FlowPs2Effect fx;
    FlowPs2BlobDesc d;
    // Eight frames in two rows of four. Age 0.5 x 8 is frame 4, the first of the second row: u 0,
    // v 0.5. A phase of -0.25 wraps to 0.75, and 0.75 x 8 is frame 6, the third of that row: u
    // 0.5.
    d.framesX = 4, d.framesY = 2, d.animSpeed = 1;
    live(fx, d, 1, 2);
    fx.render(2);
    EXPECT_EQ(fx.records[0].u, 0.f) << "age 0.5: frame 4";
    EXPECT_EQ(fx.records[0].v, 0.5f);
    EXPECT_EQ(fx.records[0].dUx, 0.25f);
    EXPECT_EQ(fx.records[0].dVy, 0.5f);
    fx.parts[0].lifeLeft = 4, fx.parts[0].phase = -0.25f;
    fx.render(2);
    EXPECT_EQ(fx.records[0].u, 0.5f) << "age 0, phase -0.25: frame 6";
    EXPECT_EQ(fx.records[0].v, 0.5f);
  }
  reset_flowps2_info();
  {
    FlowPs2Effect fx;
    FlowPs2BlobDesc d;
    live(fx, d, 5, 1);
    fx.parts[4].alive = false, fx.aliveCount = 4;
    fx.render(2);
    // Pass 1 draws nothing and must not count: rc stays 1, so covers all five slots, and dr just
    // the four alive.
    fx.render(1);
    int rc, so, dr, vi, sp, ts;
    int64_t r1, r2;
    get_flowps2_info(rc, so, dr, vi, sp, ts, r1, r2);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(so, 5);
    EXPECT_EQ(dr, 4);
  }
}

TEST_F(FlowPs2Draw, VelocityStretchAlongTheMotionAcrossTheView)
{
  FlowPs2Effect fx;
  FlowPs2BlobDesc d;
  d.velocityStretch = 0.1f, d.startVel[0] = 30;
  live(fx, d, 1, 2);
  // The camera looks along z from 10 units back, so the motion along x lies fully across the view.
  grs_cur_view.itm.setcol(3, 0, 0, -10);
  fx.render(2);
  // At half its life the particle has half size 0.5. Speed 30 x stretch 0.1 = 3, and 0.5 x (1 + 3)
  // = 2 along the motion.
  EXPECT_NEAR(fx.records[0].xAxis.x, 0.5f * 4, 1e-4f) << "x grows by |v| = 3 along the motion";
  EXPECT_NEAR(fx.records[0].yAxis.y, -0.5f, 1e-5f) << "width kept";
}

// --- emitter flow ----------------------------------------------------------

namespace
{
// Reference 0: the resource named by `name`; a texture for "#tex".
struct NamedRefCb final : BaseParamScriptLoadCB
{
  std::string name;
  int asked = 0;
  void *getReference(int index) override
  {
    asked++;
    // The request is counted before this test, so asked also includes requests that are answered
    // with null.
    if (index != 0 || name.empty()) return nullptr;
    return get_game_resource_ex(gameres_handle(name.c_str()), EFFECT_GAMERES_CLASSID);
  }
};

// Gives each test a pack with three templates: a slow trail, a quick one whose particles are soon
// gone, and a FlowPs effect, which has the same resource class but is not the flow-2 type that
// slots need. The pack's folder is a member, so it lasts until the test and its teardown are over.
class EmitterFlow : public FxRendererTest
{
protected:
  TempDir dir;
  NamedRefCb cb;
  void SetUp() override
  {
    FxRendererTest::SetUp();
    set_gameres_sys_ver(2);
    register_effect_gameres_factory();
    ASSERT_TRUE(register_flow_ps_2_fx_factory());
    ASSERT_TRUE(register_flow_ps_fx_factory());
    FlowPs2BlobDesc t; // 60 particles over 2 s: rate 30
    t.particleCount = 60, t.life = 2, t.textureRef = -1;
    FlowPs2BlobDesc q = t;
    q.particleCount = 200, q.life = 0.5f; // rate 400: quick trails
    GrpPackWriter w;
    w.addRes("fx/trail", EFFECT_GAMERES_CLASSID, string_of(fx_record("FlowPs2", flow_ps2_blob(t))));
    w.addRes("fx/quick", EFFECT_GAMERES_CLASSID, string_of(fx_record("FlowPs2", flow_ps2_blob(q))));
    w.addRes("fx/old", EFFECT_GAMERES_CLASSID, string_of(fx_record("FlowPs", flow_ps_blob({}))));
    dir.put("eflow.grp", w.file());
    scan_for_game_resources(dir.withSlash().c_str(), false);
    cb.name = "fx/trail";
  }
  void TearDown() override
  {
    // Resources are freed while the factory that made them is still registered, and the base
    // fixture comes down last.
    free_unused_game_resources();
    reset_game_resources();
    remove_factory(find_gameres_factory(EFFECT_GAMERES_CLASSID));
    FxRendererTest::TearDown();
  }
  bool loadFx(EmitterFlowPsEffect &fx, const EmitterFlowPsBlobDesc &d) { return load(fx, emitter_flow_ps_blob(d), &cb); }
  // Counts slots whose own life still runs. A slot that has ended is not counted even while its
  // sub-effect's last particles are drawn.
  int moving(const EmitterFlowPsEffect &fx)
  {
    int n = 0;
    for (int i = 0; i < fx.slotCount; i++) n += fx.slots[i].lifeLeft > 0;
    return n;
  }
};
} // namespace

TEST_F(EmitterFlow, RatesAndTheTemplatePool)
{
  EmitterFlowPsEffect fx;
  EmitterFlowPsBlobDesc d;
  d.slotCount = 4, d.life = 2, d.rotSpeed = 0.25f;
  ASSERT_TRUE(loadFx(fx, d));
  // Four slots over a life of 2 give 2 a second. The factor 0.5 halves that, and a life of 1 would
  // ask for 4 but is held at the base rate.
  EXPECT_FLOAT_EQ(fx.baseSpawnRate, 2);
  EXPECT_FLOAT_EQ(fx.par.rotSpeed, (float)M_PI / 2);
  float f = 0.5f;
  fx.setParam(FX_PARAM_SPAWN_RATE, &f);
  EXPECT_FLOAT_EQ(fx.spawnRate, 1);
  float life = 1;
  fx.setParam(FX_PARAM_LIFE, &life);
  EXPECT_FLOAT_EQ(fx.spawnRate, 2) << "4 asked for, the base rate kept";
  ASSERT_NE(fx.tmpl, nullptr);
  // The template's pool is resized to what one slot can spawn in its life, 30 x 2 = 60 here and 30
  // x 2.5 = 75 for the longer life below.
  EXPECT_EQ(fx.tmpl->partCount, 60) << "rate 30 over a slot life of 2";
  ASSERT_NE(fx.tmplEmitter, nullptr);
  EXPECT_EQ(fx.tmplEmitter, fx.tmpl->emitter);
  for (int i = 0; i < 4; i++)
  {
    ASSERT_NE(fx.slots[i].subFx, nullptr);
    // Slots get sub-effects of their own, so the template is not drawn or aged by any of them.
    EXPECT_NE(fx.slots[i].subFx, fx.tmpl);
    EXPECT_EQ(fx.slots[i].emitter, fx.slots[i].subFx->emitter);
    EXPECT_EQ(fx.slots[i].emitter->getRefCount(), 2) << "held by the slot and its sub-effect";
  }

  // Puts the life back to the blob's value, as a reload keeps the slots only if count and life
  // both match.
  life = 2;
  fx.setParam(FX_PARAM_LIFE, &life);
  fx.spawn(fx.emitter, 1);
  ASSERT_EQ(moving(fx), 1);
  const float left = fx.slots[0].lifeLeft;
  d.gravity = 3; // same count and life: the slots stay
  ASSERT_TRUE(loadFx(fx, d));
  EXPECT_EQ(fx.slots[0].lifeLeft, left);
  EXPECT_EQ(fx.par.gravity, 3.f);

  EmitterFlowPsEffect fx75;
  d.life = 2.5f;
  ASSERT_TRUE(loadFx(fx75, d));
  EXPECT_EQ(fx75.tmpl->partCount, 75) << "rate 30 over 2.5 s";
}

TEST_F(EmitterFlow, ATemplateOfAnotherClassOrNoneLeavesTheSlotsEmpty)
{
  // A FlowPs template is refused with one error, while having no template is allowed and stays
  // silent. The load succeeds in both cases.
  for (const char *name : {"fx/old", ""})
  {
    SCOPED_TRACE(name);
    cb.name = name;
    EmitterFlowPsEffect fx;
    LogRecorder log({LOGLEVEL_ERR});
    ASSERT_TRUE(loadFx(fx, {}));
    EXPECT_EQ(log.texts(LOGLEVEL_ERR).size(), *name ? 1u : 0u);
    EXPECT_EQ(fx.tmpl, nullptr);
    for (int i = 0; i < fx.slotCount; i++) EXPECT_EQ(fx.slots[i].subFx, nullptr);
    // Three seconds at the default rate of 2 a second would have spawned six times, so 0 is not a
    // matter of waiting too briefly.
    for (int k = 0; k < 30; k++) fx.update(0.1f);
    EXPECT_EQ(moving(fx), 0) << "never spawns";
    fake_d3d::calls.clear();
    fx.render(2);
    EXPECT_TRUE(fake_d3d::calls_of("draw").empty());
  }
}

TEST_F(EmitterFlow, ASlotIsReusedOnlyOnceItsSubEffectIsIdle)
{
  cb.name = "fx/quick"; // particles of half a second
  EmitterFlowPsEffect fx;
  EmitterFlowPsBlobDesc d;
  d.slotCount = 1, d.life = 1, d.startVel[1] = 1;
  ASSERT_TRUE(loadFx(fx, d));
  float zero = 0;
  // Stops the flow's own spawning, so slot 0 is started only by the explicit calls.
  fx.setParam(FX_PARAM_SPAWN_RATE, &zero);
  fx.spawn(fx.emitter, 1);
  ASSERT_EQ(moving(fx), 1);
  FlowPs2Effect *sub = fx.slots[0].subFx;
  // Nine steps end at 0.9 of the slot's life of 1; the longer step after them takes it past the
  // end.
  for (int k = 0; k < 9; k++) fx.update(0.1f);
  EXPECT_EQ(moving(fx), 1);
  EXPECT_TRUE(isFlowPs2Active(sub));
  fx.update(0.2f);
  EXPECT_EQ(moving(fx), 0);
  EXPECT_EQ(fx.slots[0].emitter, nullptr) << "its emitter dropped at the end of its life";
  EXPECT_EQ(sub->emitter, nullptr);
  ASSERT_TRUE(isFlowPs2Active(sub));
  // Starts as true, so the false read below must have come from the effect: fading particles count
  // as not done.
  bool done = true;
  fx.getParam(FX_PARAM_BURST_DONE, &done);
  EXPECT_FALSE(done);
  fake_d3d::calls.clear();
  fx.render(2);
  EXPECT_EQ(fake_d3d::calls_of("draw").size(), 1u) << "the fading trail still draws";
  int steps = 0;
  // Particles of half a second are gone after about six steps of 0.1; the limit of 20 keeps a
  // trail that fails to end from looping for ever. Each round also tries to spawn, which must be
  // turned down.
  while (isFlowPs2Active(fx.slots[0].subFx) && steps < 20)
  {
    fx.spawn(fx.emitter, 1);
    EXPECT_EQ(fx.slots[0].subFx, sub) << "not reused while its particles live";
    EXPECT_EQ(moving(fx), 0);
    fx.update(0.1f);
    steps++;
  }
  EXPECT_LT(steps, 20);
  fx.spawn(fx.emitter, 1);
  EXPECT_EQ(moving(fx), 1) << "reused once idle";
  ASSERT_NE(fx.slots[0].emitter, nullptr);
  EXPECT_EQ(fx.slots[0].subFx->emitter, fx.slots[0].emitter) << "a fresh sub-effect with the slot's new emitter";
}

TEST_F(EmitterFlow, SlotFramesAndTheirEmitters)
{
  EmitterFlowPsEffect fx;
  EmitterFlowPsBlobDesc d;
  d.slotCount = 2, d.life = 10, d.burst = true;
  ASSERT_TRUE(loadFx(fx, d));
  TMatrix tm = TMatrix::IDENT;
  tm.setcol(3, 5, 0, 0);
  fx.setParam(FX_PARAM_TM, &tm);
  // The burst fills both slots in an update without time, so the velocities can be set by hand
  // before the first real step.
  fx.update(0);
  ASSERT_EQ(moving(fx), 2);
  // Gravity, damping and turbulence are 0 in the default blob, so these velocities reach the
  // frames unchanged. The second slot's rotation is cleared too, as it would turn its frame about
  // the direction of motion.
  fx.slots[0].vel = {3, 0, 0}; // exactly along x
  fx.slots[1].vel = {0, 0, 2}, fx.slots[1].angle = 0, fx.slots[1].rotSpeed = 0;
  fx.update(0.5f);
  TMatrix e0, e1;
  fx.slots[0].emitter->getParam(FX_PARAM_TM, &e0);
  fx.slots[1].emitter->getParam(FX_PARAM_TM, &e1);
  const Point3 zero{0, 0, 0}, ex{1, 0, 0}, ez{0, 0, 1};
  EXPECT_EQ(e0.getcol(0), zero) << "zero rows along x";
  EXPECT_EQ(e0.getcol(1), zero);
  // Column 2 of an emitter's frame is the normalised velocity: (3, 0, 0) becomes (1, 0, 0), and
  // (0, 0, 2) becomes (0, 0, 1).
  EXPECT_EQ(e0.getcol(2), ex);
  EXPECT_EQ(e0.getcol(3), fx.slots[0].pos + tm.getcol(3)) << "the slot through the effect's transform";
  EXPECT_EQ(e1.getcol(2), ez);
  EXPECT_FLOAT_EQ(e1.getcol(1).y, 1);
  EXPECT_FLOAT_EQ(e1.getcol(0).x, -1);
  // A zero velocity has no direction to normalise, so the slot keeps the frame it had.
  fx.slots[1].vel = {0, 0, 0};
  fx.update(0.5f);
  fx.slots[1].emitter->getParam(FX_PARAM_TM, &e1);
  EXPECT_EQ(e1.getcol(2), ez) << "no velocity: the stored frame";
}

TEST_F(EmitterFlow, AThousandFramesWithClonesAndReloads)
{
  EmitterFlowPsEffect fx;
  EmitterFlowPsBlobDesc d;
  d.slotCount = 6, d.life = 1.5f, d.lifeVar = 0.5f, d.randomVel = 2, d.gravity = 1, d.velDamping = 0.2f;
  d.rotSpeed = 0.5f, d.turbStrength = 1, d.turbScale = 0.3f, d.turbTimeSpeed = 1, d.emitterRadius = 1;
  ASSERT_TRUE(loadFx(fx, d));
  EmitterFlowPsEffect *copy = nullptr;
  int drawnFrames = 0;
  // A thousand steps are 33 seconds, many times the slot life of about 1.5, so slots are ended and
  // reused over and over. The clone at step 300, the reload at 600 and the burst at 700 fall in
  // the middle of that, with trails in every state.
  for (int k = 0; k < 1000; k++)
  {
    fx.update(1.f / 30);
    fake_d3d::calls.clear();
    fx.render(2);
    drawnFrames += !fake_d3d::calls_of("draw").empty();
    if (k == 300) copy = fx.clone();
    if (copy)
    {
      copy->update(1.f / 30);
      copy->render(2);
    }
    if (k == 600)
    {
      ASSERT_TRUE(loadFx(fx, d));
    }
    if (k == 700)
    {
      bool on = true;
      fx.setParam(FX_PARAM_BURST, &on);
    }
  }
  // Leaves room for the frames in which nothing is alive, at the start and around the burst.
  EXPECT_GT(drawnFrames, 900);
  EXPECT_EQ(copy->slotCount, 6);
  delete copy;
  BaseParticleFxEmitter *own = fx.emitter;
  // After the clone's deletion and the reload the effect must again be the sole holder; a higher
  // count would mean that a slot or the clone had kept a reference.
  EXPECT_EQ(own->getRefCount(), 1);
}
