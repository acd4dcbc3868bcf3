// A baked-effect frame of 500 objects with 64 keys on each track. Ours:
// BakedScriptedEffect::update at 30 Hz and render in pass 2 through
// EffectsInterface's triangle batcher and vertex ring, into the recording
// fake driver with recording off. The peer is plainBakedLoop (plainBaked.h),
// the same frame with the textbook slerp. Both start over every LOOP seconds.
#include "fxBenchRenderer.h"
#include "plainBaked.h"

#include <commonFx/bakedScriptedFx.h>

#include <libFx/effectsInterface.h>

#include <benchmark/benchmark.h>

namespace
{
using namespace bakedbench;

void BM_BakedFrame_ours(benchmark::State &state)
{
  if (!fxbench::start_renderer(state)) return;
  {
    BakedScriptedEffect fx;
    const testsupport::Bytes blob = testsupport::baked_fx_blob(baked_desc());
    if (!fx.loadParamsData((const char *)blob.data(), (int)blob.size(), nullptr))
    {
      state.SkipWithError("the blob did not load");
      return;
    }
    for (auto _ : state)
    {
      fx.update(DT);
      if (fx.time >= LOOP)
      {
        fx.time = 0;
        for (BakedScriptedEffect::FxObject &o : fx.objects)
          for (int &c : o.cursors) c = 0;
      }
      EffectsInterface::startStdRender();
      fx.render(2);
      EffectsInterface::endStdRender();
      EffectsInterface::resetPerFrameDynamicBufferPos();
    }
    BakedScriptedEffect::Frame f;
    int placed = 0;
    for (const BakedScriptedEffect::FxObject &o : fx.objects) placed += fx.placeObject(o, f);
    state.counters["quads"] = placed;
  }
  fxbench::stop_renderer();
}
BENCHMARK(BM_BakedFrame_ours)->Unit(benchmark::kMicrosecond);

void BM_BakedFrame_peer(benchmark::State &state)
{
  PlainBaked e;
  benchmark::DoNotOptimize(&e);
  int64_t drawn = 0;
  for (auto _ : state)
  {
    drawn += plainBakedLoop(e);
    benchmark::DoNotOptimize(e.out.data());
    benchmark::DoNotOptimize(e.outIdx.data());
  }
  state.counters["quads"] = benchmark::Counter((double)drawn, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BakedFrame_peer)->Unit(benchmark::kMicrosecond);
} // namespace
