// An animated-planes frame of 2,000 planes. Ours: AnimPlanesFxEffect::update
// at 30 Hz and render in pass 2 through EffectsInterface, its quad batcher
// and vertex ring, into the recording fake driver with recording off. The
// peer is plainPlanesLoop (plainPlanes.h), the same frame written by hand.
#include "plainPlanes.h"

#include <commonFx/animPlanesFx.h>

#include <3d/curView.h>
#include <libFx/effectsInterface.h>
#include <shaders/shaderBinDump.h>
#include <shaders/shaderVdecl.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/fxShaderDump.h>

#include <benchmark/benchmark.h>

namespace
{
using namespace planesbench;

// Counts the planes that have a life and have started: a negative age marks one still waiting.
// Each true test adds 1 to n. The peer applies the same test to its own planes, so the two
// "visible" counters can be compared.
int visible_of(const AnimPlanesFxEffect &fx)
{
  int n = 0;
  for (int i = 0; i < fx.planeCount; i++) n += fx.planes[i].life > 0 && fx.planes[i].age >= 0;
  return n;
}

void BM_PlanesFrame_ours(benchmark::State &state)
{
  fake_d3d::reset();
  fake_d3d::recording = false;
  close_vdecl();
  testsupport::Bytes dump;
  std::string err;
  if (!testsupport::build_fx_shader_dump(dump, {}, &err) ||
      !shaderbindump::shBinDump.loadData(dump.data(), (int)dump.size(), true))
  {
    state.SkipWithError(("effects dump: " + err).c_str());
    return;
  }
  EffectsInterface::initDynamicBuffers(4096, 1024);
  if (!EffectsInterface::startup())
  {
    state.SkipWithError("effects renderer did not start");
    return;
  }
  // The view is a global, so it is cleared here instead of keeping what an earlier user left in
  // it. An identity matrix is its own inverse, so tm and itm agree.
  grs_cur_view = {};
  grs_cur_view.tm = grs_cur_view.itm = TMatrix::IDENT;

  {
    // This block ends the effect's lifetime before the renderer below it is shut down.
    AnimPlanesFxEffect fx;
    const testsupport::Bytes blob = testsupport::anim_planes_blob(planes_desc());
    if (!fx.loadParamsData((const char *)blob.data(), (int)blob.size(), nullptr))
    {
      state.SkipWithError("the blob did not load");
      return;
    }
    for (int i = 0; i < 90; i++) fx.update(DT); // three seconds: every plane has started
    int64_t drawn = 0;
    for (auto _ : state)
    {
      fx.update(DT);
      EffectsInterface::startStdRender();
      fx.render(2);
      EffectsInterface::endStdRender();
      // The value returned for the frame is added up as its quads, and kAvgIterations later
      // divides the sum by the number of frames.
      drawn += EffectsInterface::resetPerFrameDynamicBufferPos();
    }
    // A snapshot of the state after the last frame, not an average like "quads".
    state.counters["visible"] = visible_of(fx);
    state.counters["quads"] = benchmark::Counter((double)drawn, benchmark::Counter::kAvgIterations);
  }
  EffectsInterface::shutdown();
  shaderbindump::shBinDump.clear();
  close_vdecl();
}
BENCHMARK(BM_PlanesFrame_ours)->Unit(benchmark::kMicrosecond);

void BM_PlanesFrame_peer(benchmark::State &state)
{
  PlainPlanes f;
  // Lets the address escape, so the compiler must treat the planes' memory as observed and cannot
  // discard the writes to it.
  benchmark::DoNotOptimize(&f);
  // The same 90 steps of warm-up as ours, so both sides are timed from the same point of the
  // animation.
  for (int i = 0; i < 90; i++) plainPlanesLoop(f);
  int64_t drawn = 0;
  for (auto _ : state) drawn += plainPlanesLoop(f);
  int visible = 0;
  for (const PlainPlane &p : f.planes) visible += p.life > 0 && p.age >= 0;
  state.counters["visible"] = visible;
  state.counters["quads"] = benchmark::Counter((double)drawn, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PlanesFrame_peer)->Unit(benchmark::kMicrosecond);
} // namespace
