// The compound's cost of its own: a CompoundPs of eight 1,000-particle
// FlowPs children (each placed at its own offset, one spinning) updated at
// 30 Hz and drawn in pass 2, against the same eight FlowPs effects updated
// and drawn alone. Both draw through EffectsInterface into the recording
// fake driver with recording off; the budget is 1.05.
#include <commonFx/compoundPs.h>
#include <commonFx/flowPs.h>
#include <commonFx/fxParams.h>

#include "fxBenchRenderer.h"

#include <libFx/effectsInterface.h>
#include <testSupport/compoundPsBlobWriter.h>
#include <testSupport/flowPsBlobWriter.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
const float DT = 1.f / 30;
enum
{
  CHILDREN = 8,
};

// A stream of 1,000 particles living 2 s, every slot full after the warm-up.
FlowPsEffect *stream()
{
  testsupport::FlowPsBlobDesc d;
  d.curve = [](testsupport::FxBlobWriter &w, int) { w.constant(1); };
  d.particleCount = 1000;
  d.lifeTime = 2;
  d.halfSize = 0.1f;
  d.baseVelocity[0] = 1;
  d.spreadSpeed = 0.5f;
  d.emitterRadius = 0.5f;
  const testsupport::Bytes b = testsupport::flow_ps_blob(d);
  auto *fx = new FlowPsEffect;
  if (!fx->loadParamsData((const char *)b.data(), (int)b.size(), nullptr))
  {
    delete fx;
    return nullptr;
  }
  return fx;
}

Point3 offset_of(int n)
{
  return {float(n % 4) * 2 - 3, float(n / 4) * 2 - 1, 0};
}

void BM_CompoundFlow_ours(benchmark::State &state)
{
  if (!fxbench::start_renderer(state, 16384)) return;
  {
    // The slots' placements come from the blob; the children are set in
    // directly, as the load would clone them from their resources.
    testsupport::CompoundPsBlobDesc d;
    for (int n = 0; n < CHILDREN; n++)
      for (int i = 0; i < 3; i++) d.slots[n].offset[i] = offset_of(n)[i];
    d.slots[0].rotSpeed[2] = 0.25f;
    const testsupport::Bytes b = testsupport::compound_ps_blob(d);
    CompoundPsEffect fx;
    if (!fx.loadParamsData((const char *)b.data(), (int)b.size(), nullptr))
    {
      state.SkipWithError("the compound blob did not load");
      return;
    }
    for (int n = 0; n < CHILDREN; n++)
    {
      fx.subFx[n] = stream();
      fx.localTm[n] = fx.curTm[n] = CompoundPsEffect::makeLocalTm(offset_of(n), {1, 1, 1}, {0, 0, 0});
      fx.rotating[n] = n == 0;
    }
    fx.anyRotating = true;
    TMatrix tm = TMatrix::IDENT;
    fx.setParam(FX_PARAM_EMITTER_TM, &tm);
    for (int i = 0; i < 90; i++) fx.update(DT);
    for (auto _ : state)
    {
      fx.update(DT);
      EffectsInterface::startStdRender();
      fx.render(2);
      EffectsInterface::endStdRender();
      EffectsInterface::resetPerFrameDynamicBufferPos();
    }
  }
  fxbench::stop_renderer();
}
BENCHMARK(BM_CompoundFlow_ours)->Unit(benchmark::kMicrosecond);

void BM_CompoundFlow_peer(benchmark::State &state)
{
  if (!fxbench::start_renderer(state, 16384)) return;
  {
    std::vector<std::unique_ptr<FlowPsEffect>> fxs;
    for (int n = 0; n < CHILDREN; n++)
    {
      fxs.emplace_back(stream());
      TMatrix tm = TMatrix::IDENT;
      tm.setcol(3, offset_of(n));
      fxs.back()->setParam(FX_PARAM_EMITTER_TM, &tm);
    }
    for (int i = 0; i < 90; i++)
      for (auto &fx : fxs) fx->update(DT);
    for (auto _ : state)
    {
      for (auto &fx : fxs) fx->update(DT);
      EffectsInterface::startStdRender();
      for (auto &fx : fxs) fx->render(2);
      EffectsInterface::endStdRender();
      EffectsInterface::resetPerFrameDynamicBufferPos();
    }
  }
  fxbench::stop_renderer();
}
BENCHMARK(BM_CompoundFlow_peer)->Unit(benchmark::kMicrosecond);
} // namespace
