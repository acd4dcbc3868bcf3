// A frame of 10,000 insects and 2,000 drops with 500 splashes. Ours:
// InsectsPsEffect and BloodPsEffect (its pool refilled by one spawn request
// a frame, traced against a floor) updated at 30 Hz and drawn in pass 2
// through EffectsInterface, its quad batcher and vertex ring, into the
// recording fake driver with recording off. The peer is plainInsectsLoop
// (plainInsects.h), the same frame written by hand.
#include "plainInsects.h"

#include <commonFx/bloodPs.h>
#include <commonFx/effectRayTracer.h>
#include <commonFx/fxParams.h>
#include <commonFx/insectsPs.h>

#include <3d/curView.h>
#include <libFx/effectsInterface.h>
#include <shaders/shaderBinDump.h>
#include <shaders/shaderVdecl.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/fxShaderDump.h>

#include <benchmark/benchmark.h>

namespace
{
using namespace insectsbench;

// An endless floor at y = 0 for the drops to fall on.
struct Floor final : IEffectRayTracer
{
  using IEffectRayTracer::traceRay;
  // `dist` comes in as the longest reach and goes out as the distance to the hit. From y = 3 with
  // dir.y = -0.5 the floor is 6 away: a reach of 10 becomes 6, while a reach of 5 is a miss and
  // leaves `dist` and `normal` as they were. Level and upward rays miss, and `normal` may be null.
  bool traceRay(const Point3 &from, const Point3 &dir, float &dist, Point3 *normal) override
  {
    if (!(dir.y < 0) || -from.y / dir.y > dist) return false;
    dist = -from.y / dir.y;
    if (normal) *normal = {0, 1, 0};
    return true;
  }
};

template<typename Fx> bool load(Fx &fx, const testsupport::Bytes &b)
{
  return fx.loadParamsData((const char *)b.data(), (int)b.size(), nullptr);
}

// Walks every slot of the chosen pool, since free ones can lie between live ones; a slot counts
// while its life is above zero.
int live_of(const BloodDropSim &fx, bool splashes)
{
  int n = 0;
  for (int64_t i = 0; i < (splashes ? fx.splashSlots : fx.dropSlots); i++)
    n += (splashes ? fx.splashes[i].life : fx.drops[i].life) > 0;
  return n;
}

void BM_InsectsFrame_ours(benchmark::State &state)
{
  fake_d3d::reset();
  fake_d3d::recording = false;
  close_vdecl();
  // Declared at function level so that the bytes outlast the effects and are still there when
  // shBinDump is cleared at the end.
  testsupport::Bytes dump;
  std::string err;
  if (!testsupport::build_fx_shader_dump(dump, {}, &err) ||
      !shaderbindump::shBinDump.loadData(dump.data(), (int)dump.size(), true))
  {
    state.SkipWithError(("effects dump: " + err).c_str());
    return;
  }
  EffectsInterface::initDynamicBuffers(16384, 1024);
  if (!EffectsInterface::startup())
  {
    state.SkipWithError("effects renderer did not start");
    return;
  }
  grs_cur_view = {};
  grs_cur_view.tm = grs_cur_view.itm = TMatrix::IDENT;
  // Column 3 of the inverse view matrix is the eye's position, here 10 units back along z.
  grs_cur_view.itm.setcol(3, 0, 0, -10);

  {
    // The inner scope destroys both effects before the renderer they draw through is shut down.
    InsectsPsEffect insects;
    BloodPsEffect drops;
    Floor floor;
    if (!load(insects, testsupport::insects_ps_blob(insects_desc())) || !load(drops, testsupport::blood_ps_blob(drops_desc())))
    {
      state.SkipWithError("blobs refused");
      return;
    }
    // The effect is given the address of `floor`, so the tracer has to live for as long as frames
    // are run.
    drops.setParam(FX_PARAM_RAY_TRACER, &floor);
    Point3 pos{0, 3, 0}, dir{0, 1, 0};
    drops.setParam(FX_PARAM_SPAWN_POS, &pos);
    drops.setParam(FX_PARAM_SPAWN_DIR, &dir);
    float refill = DROPS;
    // One complete frame, used for the warm-up and the timing alike. The spawn request comes
    // before the updates, so drops that died earlier can be replaced in the same frame.
    auto frame = [&]
    {
      drops.setParam(FX_PARAM_SPAWN, &refill);
      insects.update(DT);
      drops.update(DT);
      EffectsInterface::startStdRender();
      insects.render(2);
      drops.render(2);
      EffectsInterface::endStdRender();
      return EffectsInterface::resetPerFrameDynamicBufferPos();
    };
    for (int i = 0; i < 90; i++) frame(); // three seconds: both pools full
    int64_t drawn = 0;
    for (auto _ : state) drawn += frame();
    // The live counts are a snapshot after the last frame, whereas `quads` is the total divided by
    // the iterations: 1,250,000 quads over 100 iterations would show as 12,500.
    state.counters["drops"] = live_of(drops, false);
    state.counters["splashes"] = live_of(drops, true);
    state.counters["quads"] = benchmark::Counter((double)drawn, benchmark::Counter::kAvgIterations);
  }
  EffectsInterface::shutdown();
  shaderbindump::shBinDump.clear();
  close_vdecl();
}
BENCHMARK(BM_InsectsFrame_ours)->Unit(benchmark::kMicrosecond);

void BM_InsectsFrame_peer(benchmark::State &state)
{
  PlainInsects f;
  benchmark::DoNotOptimize(&f);
  // The same 90 untimed frames as on the other side, so both are measured with their pools already
  // filled.
  for (int i = 0; i < 90; i++) plainInsectsLoop(f);
  int64_t drawn = 0;
  for (auto _ : state) drawn += plainInsectsLoop(f);
  int drops = 0, splashes = 0;
  for (auto &d : f.drops) drops += d.life > 0;
  for (auto &s : f.splashes) splashes += s.life > 0;
  state.counters["drops"] = drops;
  state.counters["splashes"] = splashes;
  state.counters["quads"] = benchmark::Counter((double)drawn, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_InsectsFrame_peer)->Unit(benchmark::kMicrosecond);
} // namespace
