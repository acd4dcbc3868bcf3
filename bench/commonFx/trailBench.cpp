// A frame of 100 trails of 60 points and 50 lightning arcs. Ours: a TrailFx
// effect fed one point a trail and a LightningFx effect refilled into its
// free slots, updated at 30 Hz and drawn in pass 2 through EffectsInterface
// (the quad batcher and the triangle batcher over the vertex and index
// rings) into the recording fake driver with recording off. The peer is
// plainTrailsFrame (plainTrails.h), the same frame written by hand into
// memory.
#include "fxBenchRenderer.h"
#include "plainTrails.h"

#include "lightningFx_decl.h"
#include "trailFx_decl.h"

#include <testSupport/trailFxBlobWriter.h>

namespace
{
using namespace trailbench;

void BM_TrailFrame_ours(benchmark::State &state)
{
  if (!fxbench::start_renderer(state)) return;
  grs_cur_view.pos = {0, 0, -10};
  {
    TrailFxEffect trails;
    LightningFxEffect arcs;
    testsupport::TrailFxBlobDesc td;
    td.numTrails = TRAILS, td.maxPoints = MAX_POINTS, td.lifeTime = LIFE;
    td.curves[0][0] = td.curves[1][0] = td.curves[2][0] = td.curves[3][0] = 0;
    td.curves[0][1] = td.curves[1][1] = td.curves[2][1] = td.curves[3][1] = 1;
    testsupport::LightningFxBlobDesc ld;
    ld.numArcs = ARCS, ld.maxSegments = SEGMENTS, ld.segmentLength = ARC_SEG_LEN, ld.width = ARC_WIDTH,
    ld.widthVar = 0.2f * ARC_WIDTH;
    ld.displacement = ARC_JAG, ld.lifeTime = ARC_LIFE, ld.lifeTimeVar = 0.1f;
    const testsupport::Bytes tb = testsupport::trail_fx_blob(td), lb = testsupport::lightning_fx_blob(ld);
    if (!trails.loadParamsData((const char *)tb.data(), (int)tb.size(), nullptr) ||
        !arcs.loadParamsData((const char *)lb.data(), (int)lb.size(), nullptr))
    {
      state.SkipWithError("blobs refused");
      return;
    }
    for (int i = 0; i < TRAILS; i++) trails.getNewTrailId({1, 1, 1, 1}, 0);
    float time = 0;
    auto frame = [&]
    {
      time += DT;
      for (int i = 0; i < TRAILS; i++) trails.addTrailPoint(i, trail_input(i, time), {0, 0.1f, 0}, {0, 0.05f, 0});
      for (int i = 0; i < ARCS; i++)
        if (!arcs.arcs[i].numPoints) arcs.spawnArcLine(arc_start(i), {0, 1, 0}, arc_end(i), 1, {1, 1, 1, 1}, 0);
      trails.update(DT);
      arcs.update(DT);
      trails.render(2);
      arcs.render(2);
      EffectsInterface::resetPerFrameDynamicBufferPos();
      int quads = 0;
      for (int i = 0; i < TRAILS; i++) quads += trails.trails[i].numPoints > 1 ? trails.trails[i].numPoints - 1 : 0;
      for (int i = 0; i < ARCS; i++) quads += arcs.arcs[i].numPoints > 1 ? arcs.arcs[i].numPoints - 1 : 0;
      return quads;
    };
    for (int i = 0; i < 90; i++) frame(); // three seconds: every ring full
    int64_t drawn = 0;
    for (auto _ : state) drawn += frame();
    int points = 0;
    for (int i = 0; i < TRAILS; i++) points += trails.trails[i].numPoints;
    state.counters["points"] = points;
    state.counters["quads"] = benchmark::Counter((double)drawn, benchmark::Counter::kAvgIterations);
  }
  fxbench::stop_renderer();
}
BENCHMARK(BM_TrailFrame_ours)->Unit(benchmark::kMicrosecond);

void BM_TrailFrame_peer(benchmark::State &state)
{
  PlainTrails f;
  benchmark::DoNotOptimize(&f);
  for (int i = 0; i < 90; i++) plainTrailsFrame(f);
  int64_t drawn = 0;
  for (auto _ : state)
  {
    drawn += plainTrailsFrame(f);
    benchmark::ClobberMemory();
  }
  int points = 0;
  for (const PlainTrail &t : f.trails) points += t.n;
  state.counters["points"] = points;
  state.counters["quads"] = benchmark::Counter((double)drawn, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TrailFrame_peer)->Unit(benchmark::kMicrosecond);
} // namespace
