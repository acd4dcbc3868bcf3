// The leaves, rain, flow-2 and FlowPs records written four particles at a time, and
// drawn a run at a time as they are filled, against the one-particle loops
// drawn in one call: the same records bit for bit and the same quads in the
// same draws.
#include <commonFx/flowPs.h>
#include <commonFx/flowPs2.h>
#include <commonFx/fxParams.h>
#include <commonFx/leavesPs.h>
#include <commonFx/rainPs.h>

#include <3d/drv3d.h>
#include <libFx/effectsInterface.h>
#include <testSupport/flowPsBlobWriter.h>
#include <testSupport/flowPs2BlobWriter.h>
#include <testSupport/leavesPsBlobWriter.h>
#include <testSupport/rainPsBlobWriter.h>

#include "support/fxDrawn.h"

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

using namespace testsupport;

namespace
{
// Turned and scaled by 1.5 about z, moved.
TMatrix turned_tm(float scale, const Point3 &at)
{
  TMatrix tm = TMatrix::IDENT;
  tm.setcol(0, 0.8f * scale, 0.6f * scale, 0), tm.setcol(1, -0.6f * scale, 0.8f * scale, 0), tm.setcol(2, 0, 0, scale);
  tm.setcol(3, at);
  return tm;
}

struct Drawn
{
  std::vector<StandardFxParticle> records;
  FxDrawn quads;
};

class ParticleBatch : public FxDrawTest
{
protected:
  void SetUp() override
  {
    FxDrawTest::SetUp();
    TMatrix4 proj = TMatrix4::IDENT;
    proj.m[3][2] = 0.5f; // clip depth z + 0.5
    d3d::settm(TM_PROJ, &proj);
  }
  void TearDown() override
  {
    d3d::settm(TM_PROJ, &TMatrix4::IDENT);
    grs_cur_view.itm = TMatrix::IDENT;
    FxDrawTest::TearDown();
  }
  // Renders with the batched loops on or off: the records, with `stale`
  // written over them first, and what was drawn.
  template<typename Fx> Drawn render(Fx &fx, bool batched, StandardFxParticle *records, int count)
  {
    memset((void *)records, batched ? 0x55 : 0xAA, sizeof(StandardFxParticle) * (size_t)count);
    fake_d3d::calls.clear();
    Fx::batchedRender = batched;
    fx.render(2);
    Fx::batchedRender = true;
    return {std::vector<StandardFxParticle>(records, records + count), drawn()};
  }
  enum
  {
    UNTOUCHED,
    HIDDEN,
    WRITTEN
  };
  // Per record: WRITTEN must match bit for bit, HIDDEN has the zero sort
  // key, UNTOUCHED keeps what the batched render's stale bytes were; the
  // quads and their draws must match.
  static void expect_same(const Drawn &plain, const Drawn &batched, const std::vector<int> &state)
  {
    ASSERT_EQ(plain.records.size(), batched.records.size());
    std::vector<unsigned char> stale(sizeof(StandardFxParticle), 0x55);
    for (size_t i = 0; i < plain.records.size(); i++)
      if (state[i] == WRITTEN)
        ASSERT_EQ(memcmp(&plain.records[i], &batched.records[i], sizeof(StandardFxParticle)), 0) << i;
      else if (state[i] == HIDDEN)
        ASSERT_EQ(batched.records[i].sortKey, 0.f) << i;
      else
        ASSERT_EQ(memcmp(&batched.records[i], stale.data(), stale.size()), 0) << i;
    EXPECT_GT(plain.quads.draws, 1) << "more than one run";
    EXPECT_EQ(plain.quads.draws, batched.quads.draws);
    ASSERT_EQ(plain.quads.quads.size(), batched.quads.quads.size());
    EXPECT_EQ(memcmp(plain.quads.quads.data(), batched.quads.quads.data(),
                     sizeof(EffectsInterface::StdParticleVertex) * plain.quads.quads.size()),
              0);
  }
};
} // namespace

// A turned, scaled and moved effect under a moved camera, cubic length and
// width curves, splashes after the drops, and drops made to stand still,
// fly about level or go up.
TEST_F(ParticleBatch, RainStreaksAndSplashes)
{
  RainPsEffect fx;
  RainPsBlobDesc d;
  d.gravity = 3, d.fallHeight = 10, d.vel[0] = 0.5f, d.velVar[0] = 2, d.velVar[1] = 3, d.velVar[2] = 1.5f;
  d.dropCount = 1203, d.splashCount = 40, d.splashTime = 0.5f, d.atlasColumns = 2, d.atlasRows = 3;
  d.emitterRadius = 4, d.streakLength = 0.7f, d.streakWidth = 0.05f;
  d.lengthCurve = FxBlobWriter().cubic(1, -0.5f, 0.25f, 0.1f).data();
  d.widthCurve = FxBlobWriter().cubic(0.5f, 1, -1, 0.3f).data();
  ASSERT_TRUE(load(fx, rain_ps_blob(d)));
  TMatrix tm = turned_tm(1.5f, {1, -2, 7});
  fx.setParam(FX_PARAM_TM, &tm);
  grs_cur_view.itm.setcol(3, 3, 4, -12);
  for (int i = 0; i < 40; i++) fx.update(0.05f);
  std::vector<int> live;
  for (int i = 0; i < fx.dropCount; i++)
    if (fx.drops[i].life > 0) live.push_back(i);
  ASSERT_GT(live.size(), 1000u) << "more than one run of quads";
  fx.drops[live[0]].vel = {0, 0, 0}, fx.drops[live[0]].halfAcc = {0, 0, 0}, fx.drops[live[0]].age = 0;
  fx.drops[live[1]].vel = {2, -1, 0}, fx.drops[live[1]].halfAcc = {0, 0, 0};
  fx.drops[live[2]].vel = {0.3f, 9, 0};

  const int n = fx.dropCount + fx.splashCount;
  const Drawn plain = render(fx, false, fx.parts, n);
  const int k = fx.drawnCount;
  ASSERT_GT(k, (int)live.size()) << "splashes drawn too";
  const Drawn batched = render(fx, true, fx.parts, n);
  EXPECT_EQ(fx.drawnCount, k);
  ASSERT_EQ(plain.quads.quads.size(), 4u * k);
  std::vector<int> state(n, UNTOUCHED);
  for (int i = 0; i < k; i++) state[i] = WRITTEN;
  expect_same(plain, batched, state);
}

// Free slots among live ones, both fades, a 3 x 2 atlas, a cubic progress
// curve, a swing of no time, a leaf whose rotations blend to nothing and
// landed leaves (their flag shares a word with the frame);
// unsorted (drawn as filled) and sorted by clip depth on both sides.
TEST_F(ParticleBatch, LeavesUnsortedAndSorted)
{
  for (const bool sorted : {false, true})
  {
    SCOPED_TRACE(sorted);
    LeavesPsEffect fx;
    LeavesPsBlobDesc d;
    d.leafCount = 2557, d.life = 3, d.fadeIn = 0.7f, d.fadeOut = 0.9f, d.sizeVar = 0.05f, d.atlasColumns = 3;
    d.atlasRows = 2, d.swingDistVar = 0.4f, d.fallVar = 0.2f, d.swingTimeVar = 0.3f, d.swingDeviation = 0.5f;
    d.sorted = sorted, d.emitterRadius = 4, d.emitterVolume = true;
    d.progressCurve = FxBlobWriter().cubic(0, 1.5f, -0.75f, 0.25f).data();
    ASSERT_TRUE(load(fx, leaves_ps_blob(d)));
    TMatrix tm = turned_tm(1.5f, {1, -2, 0.5f});
    fx.setParam(FX_PARAM_TM, &tm);
    for (int i = 0; i < 50; i++) fx.update(0.07f);
    std::vector<int> state(fx.slotCount, HIDDEN), alive;
    for (int i = 0; i < fx.slotCount; i++)
      if (fx.slots[i].lifeLeft > 0) state[i] = WRITTEN, alive.push_back(i);
    ASSERT_GT(alive.size(), 1000u);
    ASSERT_LT(alive.size(), 2557u) << "free slots among the live ones";
    fx.slots[alive[0]].swingTime = 0;
    LeafSlot &z = fx.slots[alive[1]];
    for (int j = 0; j < 4; j++) z.q0[j] = z.q1[j] = 0;
    for (int j = 2; j < 8; j++) fx.slots[alive[j]].landed = 1, fx.slots[alive[j]].frame = (int16_t)(j % 6);

    const Drawn plain = render(fx, false, fx.parts, fx.slotCount);
    if (sorted)
    {
      int hidden = 0;
      for (int i : alive) hidden += plain.records[i].sortKey == 0;
      EXPECT_GT(hidden, 0);
      EXPECT_LT(hidden, (int)alive.size());
      for (int i = 0; i < fx.slotCount; i++) fx.drawOrder[i] = i; // the order the plain render started from
    }
    expect_same(plain, render(fx, true, fx.parts, fx.slotCount), state);
  }
}

// Both plane modes: dead slots among the live ones, a turned, scaled and
// moved effect under a turned camera, cubic and constant curves, the
// multiplier at render, an additive shader and a 3 x 2 atlas animated over
// the life; unsorted (drawn as filled) and sorted.
TEST_F(ParticleBatch, FlowPs2PlanesAndSorting)
{
  TMatrix view = TMatrix::IDENT;
  view.setcol(0, 0.8f, 0, -0.6f), view.setcol(2, 0.6f, 0, 0.8f), view.setcol(3, 1, 2, -9);
  grs_cur_view.itm = view;
  for (const bool sorted : {false, true})
    for (const unsigned char twoPlane : {0, 1})
    {
      SCOPED_TRACE(testing::Message() << "sorted " << sorted << ", two planes " << (int)twoPlane);
      FlowPs2Effect fx;
      FlowPs2BlobDesc d;
      d.particleCount = 2411, d.life = 2, d.lifeVar = 0.8f, d.randomVel = 1.5f, d.startVel[1] = 1, d.gravity = 0.3f;
      d.angleSpread = 1, d.rotSpeed = 0.4f, d.randomPhase = 0.7f, d.animSpeed = 2.5f, d.framesX = 3, d.framesY = 2;
      d.color1 = 0xC0FF8040u, d.color2 = 0x40204080u, d.colorScale = 1.3f, d.additiveAlpha = 3, d.shader = 2;
      d.sorted = sorted, d.useColorMult = true, d.colorMultMode = 0, d.halfSize = 0.3f;
      d.emitterWidth = 6, d.emitterHeight = 1, d.emitterDepth = 6, d.emitterGeometry = 2;
      d.curve = [](FxBlobWriter &w, int i)
      {
        if (i == 2)
          w.constant(0.75f);
        else
          w.cubic(0.2f * i, 1.1f - 0.1f * i, -0.4f, 0.05f * i);
      };
      ASSERT_TRUE(load(fx, flow_ps2_blob(d)));
      TMatrix tm = turned_tm(1.2f, {0.5f, -1, 0.25f});
      fx.setParam(FX_PARAM_TM, &tm);
      const Color4 cm{0.9f, 0.5f, 1.2f, 0.8f};
      fx.setParam(FX_PARAM_COLOR4_MULT, (void *)&cm);
      unsigned char tp = twoPlane;
      fx.setParam(FX_PARAM_CLOU, &tp);
      for (int i = 0; i < 45; i++) fx.update(0.05f);
      ASSERT_GT(fx.aliveCount, 1000);
      ASSERT_LT(fx.aliveCount, 2411) << "free slots among the live ones";
      int last = -1;
      for (int i = 0; i < fx.partCount; i++)
        if (fx.parts[i].alive) last = i;
      fx.parts[last].alive = false, fx.aliveCount--; // the walk stops before the pool's end
      // The walk visits slots up to the last alive one: the rest stay as they were.
      std::vector<int> state(fx.partCount, UNTOUCHED);
      for (int i = 0; i < last; i++) state[i] = fx.parts[i].alive ? WRITTEN : HIDDEN;
      while (state[last - 1] == HIDDEN) state[--last] = UNTOUCHED;

      const Drawn plain = render(fx, false, fx.records, fx.recordCount);
      if (sorted)
      {
        int hidden = 0;
        for (int i = 0; i < fx.partCount; i++) hidden += state[i] == WRITTEN && plain.records[i].sortKey == 0;
        EXPECT_GT(hidden, 0);
      }
      expect_same(plain, render(fx, true, fx.records, fx.recordCount), state);
    }
}

// Free records among live ones, a turned, scaled and moved effect under a
// turned camera, brightness, the colour multiplier and the additive quarter
// alpha, and atlas frames below 0 and a cycle or more over (start phase
// -1.7, 2.5 cycles) in an atlas of the frame table and one beyond it;
// unsorted (drawn as filled, live ones packed to the front) and sorted.
TEST_F(ParticleBatch, FlowPsFramesColoursAndSorting)
{
  TMatrix view = TMatrix::IDENT;
  view.setcol(0, 0.8f, 0, -0.6f), view.setcol(2, 0.6f, 0, 0.8f), view.setcol(3, 1, 2, -9);
  grs_cur_view.itm = view;
  for (const bool sorted : {false, true})
    for (const int columns : {4, 24})
    {
      SCOPED_TRACE(testing::Message() << "sorted " << sorted << ", columns " << columns);
      FlowPsEffect fx;
      FlowPsBlobDesc d;
      d.particleCount = 2311, d.lifeTime = 2, d.lifeTimeVar = 0.8f, d.frameColumns = columns, d.frameRows = columns / 2;
      d.animCycles = 2.5f, d.phaseSpread = 1, d.spreadSpeed = 1.5f, d.emitSpeed = 0.5f, d.baseVelocity[1] = 2;
      d.gravityAccel = 1, d.startAngleSpread = 1, d.spinSpeed = 0.25f, d.halfSize = 0.2f, d.emitterRadius = 3;
      d.baseColor = 0xC0FF8040u, d.brightness = 1.3f, d.alphaBrightness = 3, d.shaderKind = 1, d.applyColorMult = true;
      d.depthSorted = sorted;
      d.curve = [](FxBlobWriter &w, int i) { w.cubic(0.2f * i, 1.1f - 0.1f * i, -0.4f, 0.05f * i); };
      ASSERT_TRUE(load(fx, flow_ps_blob(d)));
      TMatrix tm = turned_tm(1.5f, {0.5f, -1, 0.25f});
      fx.setParam(FX_PARAM_TM, &tm);
      const Color4 cm{0.9f, 0.5f, 1.2f, 0.8f};
      fx.setParam(FX_PARAM_COLOR4_MULT, (void *)&cm);
      float phase = -1.7f;
      fx.setParam(FX_PARAM_START_PHASE, &phase);
      for (int i = 0; i < 45; i++) fx.update(0.05f);
      std::vector<int> state(fx.particleCount, UNTOUCHED);
      int live = 0;
      for (int i = 0; i < fx.particleCount; i++)
        if (fx.particles[i].lifeLeft != 0) live++;
      ASSERT_GT(live, 1000);
      ASSERT_LT(live, fx.particleCount) << "free records among the live ones";
      for (int i = 0; i < fx.particleCount; i++)
        state[i] = sorted ? (fx.particles[i].lifeLeft != 0 ? WRITTEN : HIDDEN) : (i < live ? WRITTEN : UNTOUCHED);

      // Neither side writes the third texture coordinate: the records to be
      // written hold one value there over the stale bytes, and must keep it.
      auto drawn_with_w_untouched = [&](bool batched)
      {
        memset((void *)fx.quads, batched ? 0x55 : 0xAA, sizeof(StandardFxParticle) * (size_t)fx.particleCount);
        for (int i = 0; i < fx.particleCount; i++)
          if (state[i] == WRITTEN) fx.quads[i].w = 0.375f;
        fake_d3d::calls.clear();
        FlowPsEffect::batchedRender = batched;
        fx.render(2);
        FlowPsEffect::batchedRender = true;
        Drawn r{std::vector<StandardFxParticle>(fx.quads, fx.quads + fx.particleCount), drawn()};
        for (int i = 0; i < fx.particleCount; i++)
          if (state[i] == WRITTEN)
          {
            EXPECT_EQ(r.records[i].w, 0.375f) << i;
          }
        return r;
      };
      const Drawn plain = drawn_with_w_untouched(false);
      if (sorted)
        for (int i = 0; i < fx.particleCount; i++) fx.drawOrder[i] = i; // the order the plain render started from
      expect_same(plain, drawn_with_w_untouched(true), state);
    }
}
