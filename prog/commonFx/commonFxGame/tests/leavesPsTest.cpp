// LeavesPs: its blob, spawning and swings, landing on a traced plane,
// parameters, clones and drawing into the effects renderer on the recording
// fake driver.
#include <commonFx/fxParams.h>
#include <commonFx/leavesPs.h>
#include <commonFx/stdEmitter.h>

#include <3d/drv3d.h>
#include <libFx/effectsInterface.h>
#include <startup/globals.h>
#include <testSupport/leavesPsBlobWriter.h>
#include <testSupport/logRecorder.h>

#include "support/fxTestKit.h"
#include "support/planeTracer.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <functional>
#include <vector>

using namespace testsupport;

namespace
{
// A slot counts as live while its lifeLeft is above 0. Free slots hold -1 after a load, and landed
// leaves still count until their life runs out.
int live(const LeavesPsEffect &fx)
{
  int n = 0;
  for (int i = 0; i < fx.slotCount; i++) n += fx.slots[i].lifeLeft > 0;
  return n;
}

// A swing is start + path[0..2] * c, plus path[3] * c * c in y, with c going from 0 to 1. This is
// that sum at c = 1: a path[1] of -1 and a path[3] of 0.5 end 0.5 below the start.
Point3 path_end(const LeafSlot &s)
{
  return {s.start.x + s.path[0], s.start.y + s.path[1] + s.path[3], s.start.z + s.path[2]};
}

// Two per second for 5 s, the emitter a point at the origin.
LeavesPsBlobDesc ten_leaves()
{
  LeavesPsBlobDesc d;
  d.leafCount = 10, d.life = 5;
  return d;
}

// The hand-written blob: atlas 2 x 2, size 1, life 5, one-unit swings
// dropping 0.5 in 1 s, 4 leaves, seed 7, a constant curve of 2, texture
// reference 0, shader 3, sorted, lighting 1, 2, 3, a point emitter.
const char *const HAND_BLOB = "01000000 03000000  02000000 02000000  0000803f 00000000 00000000"
                              "0000a040 00000000 00000000  0000803f 00000000 0000003f 00000000"
                              "0000803f 00000000 00000000 cdcccc3d  04000000 07000000"
                              "ffffffff 00000000 00000040  00000000 03000000 01000000"
                              "0000803f 00000040 00004040"
                              "02000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000";
} // namespace

// ---- loading -------------------------------------------------------------------

TEST(LeavesPsLoad, HandWrittenBlobFillsEveryField)
{
  const Bytes b = hex_blob(HAND_BLOB);
  // The text above holds 37 words of four bytes, 148 bytes in all.
  ASSERT_EQ(b.size(), 148u);
  LeavesPsBlobDesc d;
  d.atlasColumns = d.atlasRows = 2, d.size = 1, d.surfaceOffset = 0, d.leafCount = 4, d.seed = 7;
  d.progressCurve = FxBlobWriter().constant(2).data();
  d.shader = 3, d.sorted = true, d.lightingPower = 1, d.sunLightPower = 2, d.ambientLightPower = 3;
  // The other tests build their blobs with the writer, so its layout is checked here against bytes
  // that it did not produce.
  EXPECT_EQ(leaves_ps_blob(d), b) << "the writer writes the same bytes";

  LeavesPsEffect fx;
  ASSERT_TRUE(load(fx, b));
  EXPECT_EQ(fx.par.atlasColumns, 2);
  EXPECT_EQ(fx.par.atlasRows, 2);
  EXPECT_EQ(fx.par.size, 1.f);
  EXPECT_EQ(fx.par.life, 5.f);
  // The blob's fade-in is 0, so 5 - 0 is stored: the lifeLeft at which the fade-in is over, not
  // the length of the fade.
  EXPECT_EQ(fx.par.fadeIn, 5.f) << "kept as life minus the fade-in";
  EXPECT_EQ(fx.par.fall, 0.5f);
  EXPECT_EQ(fx.par.minTimeFactor, 0.1f);
  EXPECT_EQ(fx.par.seed, 7);
  // A constant curve has no segments, and sampling it gives its one value at any argument.
  EXPECT_EQ(fx.par.progress.n, 0);
  EXPECT_EQ(fx.par.progress.sample(0.3f), 2.f);
  EXPECT_EQ(fx.par.shader, 3);
  EXPECT_TRUE(fx.par.sorted);
  // No callback is passed to this load, so the blob's texture reference resolves to -1. The clone
  // test further down passes one and gets its texture id.
  EXPECT_EQ(fx.par.texture, -1);
  EXPECT_EQ(fx.lightingPower, 1.f);
  EXPECT_EQ(fx.sunLightPower, 2.f);
  EXPECT_EQ(fx.ambientLightPower, 3.f);
  ASSERT_NE(fx.emitter, nullptr);
  EXPECT_EQ(fx.emitter->getRefCount(), 1);
  ASSERT_EQ(fx.slotCount, 4);
  for (int i = 0; i < 4; i++) EXPECT_EQ(fx.slots[i].lifeLeft, -1.f);
  // The spawn rate is leaf count over life, 4 / 5 = 0.8 leaves per second, which keeps a pool of
  // that size full but not overfull.
  EXPECT_FLOAT_EQ(fx.spawnRate, 0.8f);

  // Columns and rows below 1 become 1.
  d.atlasColumns = 0, d.atlasRows = -3;
  ASSERT_TRUE(load(fx, leaves_ps_blob(d)));
  EXPECT_EQ(fx.par.atlasColumns, 1);
  EXPECT_EQ(fx.par.atlasRows, 1);
}

TEST(LeavesPsLoad, CurveForms)
{
  struct Case
  {
    const char *what;
    Bytes curve;
    float at, expect;
  } cases[] = {
      {"single cubic", FxBlobWriter().cubic(1, 2, 0, 0).data(), 0.5f, 2},
      {"constant", FxBlobWriter().constant(0.25f).data(), 0.9f, 0.25f},
      {"two segments", FxBlobWriter().segmented(2, {0.5f}, {0, 1, 0, 0, 10, 0, 0, 0}).data(), 0.75f, 10},
  };
  // The single cubic gives 1 + 2 * 0.5 = 2. For the two segments, 0.75 lies past the split at 0.5,
  // so the second one answers with 10 where the first would have given 0.75.
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    LeavesPsBlobDesc d;
    d.progressCurve = c.curve;
    LeavesPsEffect fx;
    ASSERT_TRUE(load(fx, leaves_ps_blob(d)));
    EXPECT_FLOAT_EQ(fx.par.progress.sample(c.at), c.expect);
    LeavesPsEffect *cl = fx.clone();
    EXPECT_FLOAT_EQ(cl->par.progress.sample(c.at), c.expect) << "the clone has its own copy";
    // The caller owns what clone returns. Deleting it while fx is still in use also needs the two
    // to share no memory that both would free.
    delete cl;
  }
}

TEST(LeavesPsLoad, BadBlobsFailWithOneErrorAndLeaveTheEffectInert)
{
  struct Case
  {
    std::string what, expect;
    Bytes blob;
  };
  std::vector<Case> cases;
  auto with = [](std::function<void(LeavesPsBlobDesc &)> f)
  {
    LeavesPsBlobDesc d;
    f(d);
    return leaves_ps_blob(d);
  };
  cases.push_back({"class version", "unsupported version 2 (expected 1)", with([](auto &d) { d.classVersion = 2; })});
  cases.push_back({"leaves version", "unsupported version 2 (expected 3)", with([](auto &d) { d.leavesVersion = 2; })});
  cases.push_back({"emitter version", "unsupported version 1 (expected 2)", with([](auto &d) { d.emitterVersion = 1; })});
  cases.push_back({"six curve segments", "",
                   with(
                       [](auto &d)
                       {
                         // Six segments need 6 * 4 = 24 coefficients. The loop below adds them as
                         // zero floats of four bytes each, so the blob is long enough and is
                         // refused for its segment count, not for ending early.
                         d.progressCurve = FxBlobWriter().segmented(6, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f}, {}).data();
                         for (int i = 0; i < 24; i++) d.progressCurve.insert(d.progressCurve.end(), 4, 0);
                       })});
  cases.push_back({"negative count", "negative leaf count", with([](auto &d) { d.leafCount = -1; })});
  // The count itself fits an int, but multiplied by the size of a slot it does not, so it has to
  // be refused before the pool is allocated.
  cases.push_back({"count past an int's bytes", "leaf count too large", with([](auto &d) { d.leafCount = 0x7FFFFFFF; })});
  const Bytes whole = leaves_ps_blob({});
  // Each proper prefix of a good blob must fail, from no bytes up to one byte short, so no read in
  // the loader may go without its length check.
  for (size_t n = 0; n < whole.size(); n++)
    cases.push_back({"cut to " + std::to_string(n), "", Bytes(whole.begin(), whole.begin() + n)});

  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    LeavesPsEffect fx;
    LogRecorder log({LOGLEVEL_ERR});
    EXPECT_FALSE(load(fx, c.blob));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].text.find(c.expect), std::string::npos) << log.lines()[0].text;
    EXPECT_EQ(fx.slotCount, 0);
    EXPECT_EQ(fx.emitter, nullptr);
    // An effect that never loaded has no slots and no emitter, and an update of any length must
    // cope with both.
    fx.update(10);
    EXPECT_EQ(fx.slotCount, 0);
  }

  // A refused blob leaves a loaded effect as it was.
  LeavesPsEffect fx;
  ASSERT_TRUE(load(fx, leaves_ps_blob(ten_leaves())));
  // One second at two leaves per second gives the two live leaves that must still be there after
  // the refused load.
  fx.update(1);
  BaseParticleFxEmitter *em = fx.emitter;
  LogRecorder log({LOGLEVEL_ERR});
  EXPECT_FALSE(load(fx, cases[0].blob));
  EXPECT_EQ(fx.emitter, em);
  EXPECT_EQ(live(fx), 2);
}

TEST(LeavesPsLoad, AReloadKeepsTheLeavesUnlessLifeOrCountChange)
{
  LeavesPsEffect fx;
  LeavesPsBlobDesc d = ten_leaves();
  ASSERT_TRUE(load(fx, leaves_ps_blob(d)));
  // The credit is 1.6 * 2 = 3.2: three leaves spawn and 0.2 is carried, so both the pool and a
  // nonzero carry can be compared after the reload.
  fx.update(1.6f);
  ASSERT_EQ(live(fx), 3);
  const std::vector<LeafSlot> before(fx.slots, fx.slots + 10);
  const float carry = fx.spawnCarry;
  // Size and seed do not shape the pool. The leaves in flight keep the values they were spawned
  // with, and the comparison is byte by byte over all ten slots, free ones included.
  d.size = 3, d.seed = 99;
  ASSERT_TRUE(load(fx, leaves_ps_blob(d)));
  EXPECT_EQ(memcmp(before.data(), fx.slots, sizeof(LeafSlot) * 10), 0);
  EXPECT_EQ(fx.spawnCarry, carry);
  d.life = 6;
  ASSERT_TRUE(load(fx, leaves_ps_blob(d)));
  EXPECT_EQ(live(fx), 0) << "another life restarts the pool empty";
  EXPECT_EQ(fx.spawnCarry, 0.f);
  // The new count takes effect at the load. The update before it still runs ten leaves over 6 s,
  // which spawns one, so the empty pool afterwards shows a restart and not a pool that was empty
  // anyway.
  d.leafCount = 11;
  fx.update(1);
  ASSERT_TRUE(load(fx, leaves_ps_blob(d)));
  EXPECT_EQ(fx.slotCount, 11);
  EXPECT_EQ(live(fx), 0);
}

// ---- spawning and swings -----------------------------------------------------

TEST(LeavesPsSim, CreditLifeAndEmitter)
{
  // Life 0: no rate, nothing ever spawns.
  LeavesPsEffect dead;
  LeavesPsBlobDesc d = ten_leaves();
  // Count over life would divide by zero here, so the rate has to be set to 0 instead.
  d.life = 0;
  ASSERT_TRUE(load(dead, leaves_ps_blob(d)));
  EXPECT_EQ(dead.spawnRate, 0.f);
  for (int i = 0; i < 20; i++) dead.update(1);
  EXPECT_EQ(live(dead), 0);
  // A negative life gives a negative rate: the credit only falls.
  d.life = -5;
  ASSERT_TRUE(load(dead, leaves_ps_blob(d)));
  EXPECT_LT(dead.spawnRate, 0.f);
  for (int i = 0; i < 20; i++) dead.update(1);
  EXPECT_EQ(live(dead), 0);
  EXPECT_LT(dead.spawnCarry, 0.f);

  // Without an emitter the credit is spent and draws nothing.
  LeavesPsEffect fx;
  ASSERT_TRUE(load(fx, leaves_ps_blob(ten_leaves())));
  fx.setParam(FX_PARAM_EMITTER, nullptr);
  const int seed = fx.par.seed;
  // The credit is 2.25 * 2 = 4.5. Four whole leaves are paid for although nothing can place them,
  // and 0.5 stays, so a later emitter does not release a burst of saved-up leaves.
  fx.update(2.25f);
  EXPECT_EQ(live(fx), 0);
  EXPECT_FLOAT_EQ(fx.spawnCarry, 0.5f);
  // An unchanged seed shows that no random numbers were drawn for the leaves that could not spawn.
  EXPECT_EQ(fx.par.seed, seed);
  StdParticleEmitter *e = new StdParticleEmitter;
  fx.setParam(FX_PARAM_EMITTER, e);
  // The effect holds the one reference to the new emitter, so the test must not delete it.
  EXPECT_EQ(e->getRefCount(), 1);
  fx.update(0.25f);
  EXPECT_EQ(live(fx), 1) << "the carried half and this quarter's half make one";

  // Credit beyond the pool: every slot fills, nothing more.
  fx.spawnCarry = 50;
  // One leaf is alive, so nine of the fifty can spawn. The rest of the credit is dropped,
  // otherwise slots would refill the moment they came free.
  fx.update(0.001f);
  EXPECT_EQ(live(fx), 10);
  EXPECT_LT(fx.spawnCarry, 1.f);
  // The credit becomes 2e30, where taking 1 away no longer changes a float, so a loop paying leaf
  // by leaf would not end. Leaves spawned by this update are aged by it too and are all past their
  // life.
  fx.update(1e30f); // no endless loop over the credit
  EXPECT_EQ(live(fx), 0);
}

TEST(LeavesPsSim, SwingsReverseAndDrop)
{
  LeavesPsEffect fx;
  LeavesPsBlobDesc d = ten_leaves();
  d.swingDist = 2, d.fall = 0.5f, d.swingTime = 1, d.size = 0.3f, d.atlasColumns = 3, d.atlasRows = 2;
  ASSERT_TRUE(load(fx, leaves_ps_blob(d)));
  TMatrix etm = TMatrix::IDENT;
  etm.setcol(3, 1, 2, 3);
  fx.setParam(FX_PARAM_EMITTER_TM, &etm);
  fx.update(0.5f); // one leaf, aged by the same update
  ASSERT_EQ(live(fx), 1);
  // This has to be a copy: the next update writes the following swing into the same slot.
  const LeafSlot a = fx.slots[0];
  expect_near(a.start, {1, 2, 3}, 1e-6f);
  EXPECT_EQ(a.size, 0.3f);
  EXPECT_GE(a.frame, 0);
  // Three columns by two rows make six atlas cells, numbered 0 to 5.
  EXPECT_LT(a.frame, 6);
  EXPECT_NEAR(sqrtf(a.path[0] * a.path[0] + a.path[2] * a.path[2]), 2, 1e-5f);
  // The drop is -2 * fall * c + fall * c * c. With fall 0.5 that is -0.375 half way and -0.5 at
  // the end, where the slope reaches 0, so a leaf sinks fast at first and levels out.
  EXPECT_EQ(a.path[1], -1.f);
  EXPECT_EQ(a.path[3], 0.5f);
  EXPECT_EQ(a.time, 0.5f);
  EXPECT_EQ(a.lifeLeft, 4.5f);
  EXPECT_FALSE(a.landed);

  // At the swing's end the next starts from its end point heading back the
  // other way (deviation 0), rotated on from the old end rotation.
  fx.update(0.5f);
  EXPECT_EQ(live(fx), 2);
  const LeafSlot b = fx.slots[0];
  expect_near(b.start, path_end(a), 1e-5f);
  EXPECT_NEAR(b.start.y, 1.5f, 1e-6f);
  EXPECT_NEAR(b.path[0], -a.path[0], 1e-5f);
  EXPECT_NEAR(b.path[2], -a.path[2], 1e-5f);
  EXPECT_EQ(b.time, 0.f);
  EXPECT_EQ(memcmp(b.q0, a.q1, sizeof(a.q1)), 0);

  // With deviation the new direction turns off the reversal, still unit.
  d.swingDeviation = 1;
  LeavesPsEffect dev;
  ASSERT_TRUE(load(dev, leaves_ps_blob(d)));
  dev.update(0.5f);
  const LeafSlot c = dev.slots[0];
  dev.update(0.5f);
  const LeafSlot e = dev.slots[0];
  EXPECT_NEAR(sqrtf(e.path[0] * e.path[0] + e.path[2] * e.path[2]), 2, 1e-5f);
  // A negative dot product means the new heading lies more than a quarter turn from the old one,
  // whatever the random deviation was.
  EXPECT_LT(e.path[0] * c.path[0] + e.path[2] * c.path[2], 0.f) << "still heading back";
}

TEST(LeavesPsSim, ALeafLandsOnTheTracedPlaneAndStays)
{
  LeavesPsEffect fx;
  LeavesPsBlobDesc d = ten_leaves();
  d.swingDist = 1, d.fall = 1, d.swingTime = 1, d.surfaceOffset = 0.05f, d.minTimeFactor = 0.1f;
  ASSERT_TRUE(load(fx, leaves_ps_blob(d)));
  PlaneTracer ground(-0.5f);
  fx.setParam(FX_PARAM_RAY_TRACER, &ground);
  EXPECT_EQ(fx.getParam(FX_PARAM_RAY_TRACER, nullptr), &ground);
  TMatrix tm = TMatrix::IDENT;
  tm.setcol(3, 0, 10, 0); // world ground at -0.5 is local -10.5: the first swing misses
  fx.setParam(FX_PARAM_TM, &tm);
  fx.update(0.5f);
  // One new swing costs one trace. The ray starts at the world position, so the leaf's local
  // origin has to go through the effect's matrix first.
  EXPECT_EQ(ground.calls, 1);
  EXPECT_FALSE(fx.slots[0].landed);
  expect_near(ground.lastFrom, {0, 10, 0}, 1e-6f);

  tm.setcol(3, 0, 0, 0);
  fx.setParam(FX_PARAM_TM, &tm);
  fx.update(0.5f); // slot 0 starts its second swing from y = -1 (missed: below); slot 1 spawns at 0
  const LeafSlot &s = fx.slots[1];
  ASSERT_TRUE(s.landed);
  // Slot 1 would fall from 0 to -1 and meets the ground at -0.5, half way. The 0.05 offset then
  // raises the end point to -0.45.
  EXPECT_NEAR(path_end(s).y, -0.45f, 1e-5f) << "half way down, lifted by the offset";
  // The swing time is cut by the same half as the path, from 1 s to 0.5 s, so a landing leaf does
  // not slow down.
  EXPECT_NEAR(s.swingTime, 0.5f, 1e-6f);
  // The end rotation stands the leaf's Z on the plane's normal.
  const float *q = s.q1;
  // This is the unit Z axis turned by the quaternion q, stored as x, y, z, w: the third column of
  // its rotation matrix.
  const Point3 z{2 * (q[0] * q[2] + q[3] * q[1]), 2 * (q[1] * q[2] - q[3] * q[0]), 1 - 2 * (q[0] * q[0] + q[1] * q[1])};
  expect_near(z, {0, 1, 0}, 1e-5f);
  const Point3 end = path_end(s);
  // Three more seconds put the leaf's age at 3.5 of its 5 s, so it is long past its swing but
  // still alive.
  for (int i = 0; i < 10; i++) fx.update(0.3f);
  EXPECT_TRUE(fx.slots[1].lifeLeft > 0);
  expect_near(fx.slots[1].start, s.start, 0);
  expect_near(path_end(fx.slots[1]), end, 0);
  EXPECT_EQ(fx.slots[1].time, fx.slots[1].swingTime) << "a landed leaf rests at its end point";
}

// ---- parameters and clones ---------------------------------------------------

TEST(LeavesPsParams, Ids)
{
  LeavesPsEffect fx;
  ASSERT_TRUE(load(fx, leaves_ps_blob(ten_leaves())));
  TMatrix tm = TMatrix::IDENT * 2.f, back;
  tm.setcol(3, 1, 2, 3);
  fx.setParam(FX_PARAM_TM, &tm);
  // The scale is taken from the matrix axes; the translation in column 3 has no part in it.
  EXPECT_EQ(fx.tmScale, 2.f);
  // Matrices are copied into the caller's buffer and the return is null. The colour below is
  // different: it returns the buffer it was given.
  EXPECT_EQ(fx.getParam(FX_PARAM_TM, &back), nullptr);
  EXPECT_EQ(back, tm);
  TMatrix etm = TMatrix::IDENT;
  etm.setcol(3, 5, 0, 0);
  // The emitter matrix is kept by the emitter, not by the effect, so without an emitter it can be
  // neither stored nor read, as the end of this test shows.
  fx.setParam(FX_PARAM_EMITTER_TM, &etm);
  EXPECT_EQ(fx.getParam(FX_PARAM_EMITTER_TM, &back), nullptr);
  EXPECT_EQ(back.getcol(3), (Point3{5, 0, 0}));
  Color3 cm{0.5f, 2, 0}, out{9, 9, 9};
  fx.setParam(FX_PARAM_COLOR_MULT, &cm);
  EXPECT_EQ(fx.getParam(FX_PARAM_COLOR_MULT, &out), &out);
  EXPECT_EQ(out.g, 2.f);
  EXPECT_EQ(fx.getParam(FX_PARAM_COLOR_MULT, nullptr), nullptr);
  int seed = 1234;
  fx.setParam(FX_PARAM_SEED, &seed);
  EXPECT_EQ(fx.par.seed, 1234);
  EXPECT_EQ(fx.getParam(FX_PARAM_SEED, &seed), nullptr);
  EXPECT_EQ(fx.getParam(FX_PARAM_BBOX, nullptr), nullptr);
  int n = 3;
  // The pool's size comes from the blob alone.
  fx.setParam(FX_PARAM_NUM_PARTS, &n);
  EXPECT_EQ(fx.slotCount, 10) << "ids the class does not know are ignored";
  fx.setParam(FX_PARAM_EMITTER, nullptr);
  EXPECT_EQ(fx.getParam(FX_PARAM_EMITTER, nullptr), nullptr);
  EXPECT_EQ(fx.getParam(FX_PARAM_EMITTER_TM, &back), nullptr);
  fx.setParam(FX_PARAM_EMITTER_TM, &etm); // nothing to forward to
}

using LeavesDraw = FxRendererTest;

TEST_F(LeavesDraw, CloneHasItsOwnSeedEmitterAndTextureReference)
{
  CountedTex tex("leaves_tex");
  TexRefCb cb;
  cb.texId = tex.id;
  LeavesPsEffect fx;
  ASSERT_TRUE(load(fx, leaves_ps_blob(ten_leaves()), &cb));
  EXPECT_EQ(fx.par.texture, (int)tex.id);
  // Counted after the load, so fx's own reference is included and the clone must add exactly one.
  const int refs = tex.refs();
  fx.update(1.2f);
  const int g = g_rnd_seed;
  LeavesPsEffect *c = fx.clone();
  int expect = g;
  // One step of the global random generator, done unsigned because the product overflows and must
  // wrap. The clone's seed is bits 16 to 30 of the new state, so cloning must draw exactly once.
  expect = (int)((uint32_t)expect * 1103515245u + 12345u);
  EXPECT_EQ(g_rnd_seed, expect);
  EXPECT_EQ(c->par.seed, (int)(((uint32_t)expect >> 16) & 0x7FFF));
  EXPECT_NE(c->emitter, fx.emitter);
  ASSERT_NE(c->emitter, nullptr);
  EXPECT_EQ(c->emitter->getRefCount(), 1);
  EXPECT_EQ(tex.refs(), refs + 1);
  ASSERT_EQ(c->slotCount, 10);
  EXPECT_NE(c->slots, fx.slots);
  EXPECT_EQ(memcmp(c->slots, fx.slots, sizeof(LeafSlot) * 10), 0);
  EXPECT_EQ(c->spawnCarry, fx.spawnCarry);
  EXPECT_EQ(c->par.texture, (int)tex.id);
  c->update(0.5f);
  delete c;
  EXPECT_EQ(tex.refs(), refs);
}

TEST_F(LeavesDraw, QuadsFromThePathWithFadesAndAtlasCells)
{
  LeavesPsEffect fx;
  LeavesPsBlobDesc d = ten_leaves();
  d.atlasColumns = 2, d.atlasRows = 2, d.fadeIn = 1, d.fadeOut = 1, d.size = 0.5f;
  ASSERT_TRUE(load(fx, leaves_ps_blob(d)));
  TMatrix tm = TMatrix::IDENT * 2.f;
  tm.setcol(3, 10, 0, 0);
  fx.setParam(FX_PARAM_TM, &tm);
  Color3 cm{1, 0.5f, 0};
  fx.setParam(FX_PARAM_COLOR_MULT, &cm);
  // Three steps of half a second spawn one leaf each, so the slots hold leaves aged 1.5, 1 and 0.5
  // s.
  fx.update(0.5f);
  fx.update(0.5f);
  fx.update(0.5f);
  ASSERT_EQ(live(fx), 3);
  fake_d3d::calls.clear();
  fx.render(0);
  fx.render(1);
  EXPECT_TRUE(fake_d3d::calls_of("draw").empty());
  fx.render(2);
  EXPECT_EQ(fake_d3d::calls_of("draw").size(), 1u);
  for (int i = 0; i < 10; i++)
  {
    SCOPED_TRACE(i);
    const LeafSlot &s = fx.slots[i];
    const StandardFxParticle &q = fx.parts[i];
    if (i >= 3)
    {
      EXPECT_EQ(q.sortKey, 0.f) << "a free slot is not drawn";
      continue;
    }
    EXPECT_EQ(q.sortKey, 1.f);
    // The fraction of the current swing, not of the life. The leaf aged 1.5 s is half way through
    // its second swing, so c is 0.5.
    const float c = s.time / s.swingTime;
    const Point3 local{s.start.x + s.path[0] * c, s.start.y + s.path[1] * c + s.path[3] * c * c, s.start.z + s.path[2] * c};
    expect_near(q.pos, local * 2 + Point3{10, 0, 0}, 1e-5f);
    EXPECT_NEAR(q.xAxis.length(), 1.f, 1e-5f) << "size times the placement's scale";
    EXPECT_NEAR(q.yAxis.length(), 1.f, 1e-5f);
    EXPECT_NEAR(q.xAxis * q.yAxis, 0.f, 1e-5f);
    // The multiplier 1, 0.5, 0 becomes the bytes FF, 80, 00, with 127.5 rounded up. The mask
    // leaves out alpha, which carries the fades and is checked below.
    EXPECT_EQ(q.color.u & 0xFFFFFF, 0xFF8000u);
    // Cells are numbered along the rows: frame 3 of the 2 x 2 atlas is column 1, row 1, at 0.5,
    // 0.5.
    EXPECT_EQ(q.u, (s.frame % 2) * 0.5f);
    EXPECT_EQ(q.v, (s.frame / 2) * 0.5f);
    EXPECT_EQ(q.dUx, 0.5f);
    EXPECT_EQ(q.dVy, 0.5f);
    EXPECT_EQ(q.dVx, 0.f);
    EXPECT_EQ(q.w, 0.f);
  }
  // Ages 1.5, 1 and 0.5 s: past the fade-in, at its end, half way in.
  EXPECT_EQ(fx.parts[0].color.u >> 24, 255u);
  EXPECT_EQ(fx.parts[1].color.u >> 24, 255u);
  EXPECT_EQ(fx.parts[2].color.u >> 24, 128u);
  // Fading out over the last second: 0.5 s left is half.
  fx.update(3.0f);
  fx.render(2);
  EXPECT_NEAR(fx.slots[0].lifeLeft, 0.5f, 1e-5f);
  EXPECT_EQ(fx.parts[0].color.u >> 24, 128u);

  // Fades of 0 draw at full alpha from birth to death.
  LeavesPsEffect flat;
  d.fadeIn = d.fadeOut = 0;
  ASSERT_TRUE(load(flat, leaves_ps_blob(d)));
  flat.update(0.5f);
  flat.render(2);
  EXPECT_EQ(flat.parts[0].color.u >> 24, 255u);
  // The leaf is now 4.99 s old, just short of its end. A fade length of 0 must not be divided by.
  flat.update(4.49f);
  flat.render(2);
  EXPECT_EQ(flat.parts[0].color.u >> 24, 255u);
}

TEST_F(LeavesDraw, SortedByClipDepthHidesWhatIsBehind)
{
  TMatrix4 proj = TMatrix4::IDENT;
  // With row vectors this entry adds 0.5 to the clip depth: z = 3 gives a key of 3.5, while z = -3
  // gives -2.5 and the leaf is hidden with key 0.
  proj.m[3][2] = 0.5f;
  d3d::settm(TM_PROJ, &proj);
  LeavesPsBlobDesc d = ten_leaves();
  // With no swing and no fall the leaves stay at the effect's origin, so their depth depends on
  // its matrix alone.
  d.sorted = true, d.fall = 0, d.swingDist = 0;
  for (float z : {3.f, -3.f})
  {
    SCOPED_TRACE(z);
    LeavesPsEffect fx;
    ASSERT_TRUE(load(fx, leaves_ps_blob(d)));
    TMatrix tm = TMatrix::IDENT;
    tm.setcol(3, 0, 0, z);
    fx.setParam(FX_PARAM_TM, &tm);
    fx.update(1);
    fake_d3d::calls.clear();
    fx.render(2);
    // The order covers all ten slots, the free and the hidden ones too; it is the key of 0 that
    // keeps those from being drawn.
    EXPECT_EQ(fx.drawOrderCount, 10);
    for (int i = 0; i < 2; i++) EXPECT_NEAR(fx.parts[i].sortKey, z > 0 ? z + 0.5f : 0.f, 1e-5f);
    EXPECT_EQ(fake_d3d::calls_of("draw").size(), z > 0 ? 1u : 0u);
  }
  // The projection is driver state that outlives this test, so it is put back.
  d3d::settm(TM_PROJ, &TMatrix4::IDENT);
}
