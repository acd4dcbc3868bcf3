// A frame of three particle systems of 10,000 particles each: falling
// leaves, rain drops and a flow with turbulence. Ours: LeavesPsEffect,
// RainPsEffect and FlowPs2Effect updated at 30 Hz and made into render
// records in pass 2, handed to EffectsInterface, its quad batcher and vertex
// ring, over the recording fake driver with recording off. The peer is
// Irrlicht 1.8's particle system scene nodes on its null device: one node
// per system, each with a box emitter holding the same steady count, a
// gravity and a fade-out affector; drawAll advances them and builds their
// camera-facing quads.
#include <commonFx/flowPs2_decl.h>
#include <commonFx/fxParams.h>
#include <commonFx/leavesPs.h>
#include <commonFx/rainPs.h>

#include "fxBenchRenderer.h"

#include <libFx/effectsInterface.h>
#include <testSupport/flowPs2BlobWriter.h>
#include <testSupport/leavesPsBlobWriter.h>
#include <testSupport/rainPsBlobWriter.h>

#include <benchmark/benchmark.h>

#include <irrlicht.h>

namespace
{
const float DT = 1.f / 30;
enum
{
  COUNT = 10000,
  WARM_FRAMES = 180, // six seconds: every system at its steady count
};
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

using namespace irr;

// Notes how many particles its node holds; changes none of them.
struct CountingAffector final : scene::IParticleAffector
{
  u32 count = 0;
  void affect(u32, scene::SParticle *, u32 n) override { count = n; }
  scene::E_PARTICLE_AFFECTOR_TYPE getType() const override { return scene::EPAT_NONE; }
};

// One system: a box emitter at `rate` per second of particles living
// `life_ms`, gravity and fade-out, the counting affector last.
CountingAffector *add_system(scene::ISceneManager *smgr, const core::aabbox3df &box, const core::vector3df &dir, u32 rate,
                             u32 life_ms, int max_angle, const core::vector3df &gravity, f32 size)
{
  scene::IParticleSystemSceneNode *ps = smgr->addParticleSystemSceneNode(false);
  ps->setAutomaticCulling(scene::EAC_OFF);
  scene::IParticleEmitter *em = ps->createBoxEmitter(box, dir, rate, rate, video::SColor(255, 255, 255, 255),
                                                     video::SColor(255, 255, 255, 255), life_ms, life_ms, max_angle,
                                                     core::dimension2df(size, size), core::dimension2df(size, size));
  ps->setEmitter(em);
  em->drop();
  scene::IParticleAffector *g = ps->createGravityAffector(gravity, 1000);
  ps->addAffector(g);
  g->drop();
  scene::IParticleAffector *fade = ps->createFadeOutParticleAffector(video::SColor(0, 0, 0, 0), 1000);
  ps->addAffector(fade);
  fade->drop();
  CountingAffector *c = new CountingAffector;
  ps->addAffector(c);
  c->drop();
  return c;
}

void BM_ParticleFrame_peer(benchmark::State &state)
{
  SIrrlichtCreationParameters p;
  p.DriverType = video::EDT_NULL;
  p.WindowSize = core::dimension2d<u32>(640, 480);
  p.LoggingLevel = ELL_NONE;
  IrrlichtDevice *dev = createDeviceEx(p);
  if (!dev)
  {
    state.SkipWithError("no Irrlicht null device");
    return;
  }
  scene::ISceneManager *smgr = dev->getSceneManager();
  smgr->addCameraSceneNode(nullptr, core::vector3df(0, 0, -20), core::vector3df(0, 0, 0));
  // Directions are per millisecond; gravity is the pull reached after 1000 ms.
  CountingAffector *leaves = add_system(smgr, core::aabbox3df(-5, -5, -5, 5, 5, 5), core::vector3df(0, -0.0005f, 0),
                                        (u32)(COUNT / LEAF_LIFE), (u32)(LEAF_LIFE * 1000), 30,
                                        core::vector3df(0, -0.0005f, 0), 0.2f);
  CountingAffector *drops = add_system(smgr, core::aabbox3df(-10, 0, -10, 10, 0.1f, 10), core::vector3df(0, -0.005f, 0),
                                       (u32)(COUNT / DROP_LIFE), (u32)(DROP_LIFE * 1000), 0, core::vector3df(0, -0.01f, 0),
                                       0.02f);
  CountingAffector *flow = add_system(smgr, core::aabbox3df(-1, -0.1f, -1, 1, 0.1f, 1), core::vector3df(0, 0.002f, 0),
                                      (u32)(COUNT / FLOW_LIFE), (u32)(FLOW_LIFE * 1000), 20,
                                      core::vector3df(0, -0.0005f, 0), 0.2f);
  ITimer *timer = dev->getTimer();
  timer->stop();
  u32 now = 1000;
  timer->setTime(now);
  video::IVideoDriver *driver = dev->getVideoDriver();
  auto frame = [&]
  {
    now += 33;
    timer->setTime(now);
    driver->beginScene(false, false);
    smgr->drawAll();
    driver->endScene();
  };
  for (int i = 0; i < WARM_FRAMES; i++) frame();
  for (auto _ : state) frame();
  state.counters["leaves"] = leaves->count;
  state.counters["drops"] = drops->count;
  state.counters["flow"] = flow->count;
  dev->drop();
}
BENCHMARK(BM_ParticleFrame_peer)->Unit(benchmark::kMicrosecond);
} // namespace
