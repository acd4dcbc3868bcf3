// A FlowPs frame of 10,000 live particles. Ours: FlowPsEffect::update at
// 30 Hz and render in pass 2 through EffectsInterface, its quad batcher and
// vertex ring, into the recording fake driver with recording off. The peer
// is plainFlowLoop (plainFlow.h), the same frame written by hand. cpuMs is
// ours' CPU a frame on this thread: the effects' own work, which their 4 ms
// budget is about (on llvmpipe, FlowPsFrameGl, Mesa's adds to it).
#include "plainFlow.h"

#include <commonFx/flowPs.h>

#include <3d/curView.h>
#include <libFx/effectsInterface.h>
#include <shaders/shaderBinDump.h>
#include <shaders/shaderVdecl.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/flowPsBlobWriter.h>
#include <testSupport/fxShaderDump.h>

#include <benchmark/benchmark.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <time.h>

#include <vector>

namespace
{
using namespace flowbench;

double thread_cpu_ms()
{
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec * 1e-6;
}

int live_of(const FlowPsEffect &fx)
{
  int n = 0;
  for (int i = 0; i < fx.particleCount; i++) n += fx.particles[i].lifeLeft != 0;
  return n;
}

void BM_FlowPsFrame_ours(benchmark::State &state)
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
  grs_cur_view = {};
  grs_cur_view.tm = grs_cur_view.itm = TMatrix::IDENT;

  {
    FlowPsEffect fx;
    const testsupport::Bytes blob = testsupport::flow_ps_blob(flow_desc());
    fx.loadParamsData((const char *)blob.data(), (int)blob.size(), nullptr);
    for (int i = 0; i < 90; i++) fx.update(DT); // three seconds: the pool is full
    int64_t drawn = 0;
    const double t0 = thread_cpu_ms();
    for (auto _ : state)
    {
      fx.update(DT);
      EffectsInterface::startStdRender();
      fx.render(2);
      EffectsInterface::endStdRender();
      drawn += EffectsInterface::resetPerFrameDynamicBufferPos();
    }
    state.counters["cpuMs"] = (thread_cpu_ms() - t0) / (double)state.iterations();
    state.counters["live"] = live_of(fx);
    state.counters["quads"] = benchmark::Counter((double)drawn, benchmark::Counter::kAvgIterations);
  }
  EffectsInterface::shutdown();
  shaderbindump::shBinDump.clear();
  close_vdecl();
}
BENCHMARK(BM_FlowPsFrame_ours)->Unit(benchmark::kMicrosecond);

void BM_FlowPsFrame_peer(benchmark::State &state)
{
  PlainFlow f;
  benchmark::DoNotOptimize(&f);
  for (int i = 0; i < 90; i++) plainFlowLoop(f);
  int64_t drawn = 0;
  for (auto _ : state) drawn += plainFlowLoop(f);
  int live = 0;
  for (auto &p : f.parts) live += p.life != 0;
  state.counters["live"] = live;
  state.counters["quads"] = benchmark::Counter((double)drawn, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FlowPsFrame_peer)->Unit(benchmark::kMicrosecond);
} // namespace
