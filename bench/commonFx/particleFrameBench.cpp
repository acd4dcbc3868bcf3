// A frame of three particle systems of 10,000 particles each: falling
// leaves, rain drops and a flow with turbulence. Ours: LeavesPsEffect,
// RainPsEffect and FlowPs2Effect updated at 30 Hz and made into render
// records in pass 2, handed to EffectsInterface, its quad batcher and vertex
// ring, over the recording fake driver with recording off. The peer is
// Irrlicht 1.8's particle system scene nodes on its null device: one node
// per system, each with a box emitter holding the same steady count, a
// gravity and a fade-out affector; drawAll advances them and builds their
// camera-facing quads (irrParticles.cpp).
#include <commonFx/flowPs2.h>
#include <commonFx/fxParams.h>
#include <commonFx/leavesPs.h>
#include <commonFx/rainPs.h>

#include "fxBenchRenderer.h"

#include <libFx/effectsInterface.h>
#include <testSupport/flowPs2BlobWriter.h>
#include <testSupport/leavesPsBlobWriter.h>
#include <testSupport/rainPsBlobWriter.h>

#include <benchmark/benchmark.h>

#include "irrParticles.h"

namespace
{
const float DT = 1.f / 30;
const int COUNT = 10000;
const int WARM_FRAMES = 180; // six seconds: every system at its steady count
// Lives: leaves 5 s, drops 1 s (10 units down from 5 units/s under 10 units/s^2), flow 2 s.
const float LEAF_LIFE = 5, DROP_LIFE = 1, FLOW_LIFE = 2;

template<typename Fx> bool load(Fx &fx, const testsupport::Bytes &b)
{
  return fx.loadParamsData((const char *)b.data(), (int)b.size(), nullptr);
}

testsupport::Bytes leaves_blob()
{
  testsupport::LeavesPsBlobDesc d;
  d.leafCount = COUNT, d.life = LEAF_LIFE, d.size = 0.1f, d.sizeVar = 0.02f, d.fadeIn = 0.5f, d.fadeOut = 1;
  d.swingDist = 1, d.swingDistVar = 0.3f, d.fall = 0.5f, d.fallVar = 0.2f, d.swingTime = 1, d.swingTimeVar = 0.3f;
  d.emitterRadius = 5, d.emitterVolume = true, d.atlasColumns = 2, d.atlasRows = 2;
  return testsupport::leaves_ps_blob(d);
}

testsupport::Bytes rain_blob()
{
  testsupport::RainPsBlobDesc d;
  d.dropCount = COUNT, d.splashCount = 1, d.gravity = 10, d.vel[1] = -5, d.fallHeight = 10;
  d.emitterRadius = 10;
  return testsupport::rain_ps_blob(d);
}

testsupport::Bytes flow_blob()
{
  testsupport::FlowPs2BlobDesc d;
  d.particleCount = COUNT, d.life = FLOW_LIFE, d.lifeVar = 0, d.halfSize = 0.1f, d.randomVel = 0.5f, d.startVel[1] = 2;
  d.gravity = 0.5f, d.velDamping = 0.1f, d.angleSpread = 1, d.rotSpeed = 0.2f;
  d.turbScale = 0.3f, d.turbTimeSpeed = 0.5f, d.turbStrength = 0.5f;
  d.curve = [](testsupport::FxBlobWriter &w, int i) { i == 3 ? w.cubic(1, -1, 0, 0) : w.constant(1); }; // alpha fades out
  d.emitterWidth = 2, d.emitterHeight = 0.2f, d.emitterDepth = 2, d.emitterGeometry = 2;
  return testsupport::flow_ps2_blob(d);
}

void BM_ParticleFrame_ours(benchmark::State &state)
{
  if (!fxbench::start_renderer(state, 16384)) return;
  grs_cur_view.itm.setcol(3, 0, 0, -20);
  {
    LeavesPsEffect leaves;
    RainPsEffect rain;
    FlowPs2Effect flow;
    if (!load(leaves, leaves_blob()) || !load(rain, rain_blob()) || !load(flow, flow_blob()))
    {
      state.SkipWithError("blobs refused");
      fxbench::stop_renderer();
      return;
    }
    auto frame = [&]
    {
      leaves.update(DT);
      rain.update(DT);
      flow.update(DT);
      EffectsInterface::startStdRender();
      leaves.render(2);
      rain.render(2);
      flow.render(2);
      EffectsInterface::endStdRender();
      return EffectsInterface::resetPerFrameDynamicBufferPos();
    };
    for (int i = 0; i < WARM_FRAMES; i++) frame();
    int64_t quads = 0;
    for (auto _ : state) quads += frame();
    int leafCount = 0;
    for (int i = 0; i < leaves.slotCount; i++) leafCount += leaves.slots[i].lifeLeft > 0;
    state.counters["leaves"] = leafCount;
    state.counters["drops"] = rain.dropCount - rain.freeDrops.count;
    state.counters["flow"] = flow.aliveCount;
    state.counters["quads"] = benchmark::Counter((double)quads, benchmark::Counter::kAvgIterations);
  }
  fxbench::stop_renderer();
}
BENCHMARK(BM_ParticleFrame_ours)->Unit(benchmark::kMicrosecond);

void BM_ParticleFrame_peer(benchmark::State &state)
{
  irrpeer::Systems sys;
  irrpeer::SystemDesc desc[3] = {
      // Directions are per millisecond; gravity is the pull reached after 1000 ms.
      {{-5, -5, -5, 5, 5, 5},
       {0, -0.0005f, 0},
       (unsigned)(COUNT / LEAF_LIFE),
       (unsigned)(LEAF_LIFE * 1000),
       30,
       {0, -0.0005f, 0},
       0.2f},
      {{-10, 0, -10, 10, 0.1f, 10},
       {0, -0.005f, 0},
       (unsigned)(COUNT / DROP_LIFE),
       (unsigned)(DROP_LIFE * 1000),
       0,
       {0, -0.01f, 0},
       0.02f},
      {{-1, -0.1f, -1, 1, 0.1f, 1},
       {0, 0.002f, 0},
       (unsigned)(COUNT / FLOW_LIFE),
       (unsigned)(FLOW_LIFE * 1000),
       20,
       {0, -0.0005f, 0},
       0.2f},
  };
  if (!sys.start(desc, 3))
  {
    state.SkipWithError("no Irrlicht null device");
    return;
  }
  for (int i = 0; i < WARM_FRAMES; i++) sys.frame(33);
  for (auto _ : state) sys.frame(33);
  state.counters["leaves"] = sys.count(0);
  state.counters["drops"] = sys.count(1);
  state.counters["flow"] = sys.count(2);
}
BENCHMARK(BM_ParticleFrame_peer)->Unit(benchmark::kMicrosecond);
} // namespace
