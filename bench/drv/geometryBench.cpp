// Geometry on llvmpipe, against what a caller without the driver's caches
// would write:
// - vertexSetup: the vertex set-up of 10,000 indexed draws of a frame, over
//   eight buffer pairs in turn, on the vertex-array hit path (setvsrc_ex,
//   setind, update_vbuf_vdecl) against glBindBuffer for both buffers and
//   glVertexAttribPointer for both attributes per draw;
// - dynamicUpload: 64 KiB of dynamic vertices a frame in 16 batches of 4 KiB,
//   by lock (a discard for the first, no-overwrite for the rest) against
//   glBufferSubData into a GL_DYNAMIC_DRAW buffer.
// Nothing is drawn: only the set-up and the uploads are timed.
#include <glDrvCmd.h>
#include <glProgram.h>
#include <glVb.h>

#include "driverVideo.h"

#include <3d/d3dResource.h>

#include <benchmark/benchmark.h>

#include <string.h>
#include <vector>

namespace
{
enum
{
  PAIRS = 8,
  DRAWS = 10000,
  STRIDE = 16,
  BATCH = 4096,
  BATCHES = 16,
};

struct Geometry
{
  bool ok = false;
  int vd = -1;
  Vbuffer *vb[PAIRS] = {};
  Ibuffer *ib[PAIRS] = {};
  Vbuffer *dyn = nullptr;
  GLuint peerDyn = 0;
  Geometry()
  {
    if (!driver_video_started()) return;
    const int dp = d3d::get_debug_program();
    vd = d3d::get_program_vdecl(dp);
    for (int i = 0; i < PAIRS; i++)
    {
      vb[i] = d3d::create_vb(1024 * STRIDE, 0, "bench");
      ib[i] = d3d::create_ib(3 * 1024 * 2, 0);
    }
    dyn = d3d::create_vb(BATCH * BATCHES, SBCF_DYNAMIC, "bench dynamic");
    drv3d_gl3::glGenBuffers(1, &peerDyn);
    drv3d_gl3::glBindBuffer(GL_ARRAY_BUFFER, peerDyn);
    drv3d_gl3::glBufferData(GL_ARRAY_BUFFER, BATCH * BATCHES, nullptr, GL_DYNAMIC_DRAW);
    drv3d_gl3::glBindBuffer(GL_ARRAY_BUFFER, 0);
    drv3d_gl3::GlArrayVBO::binded_vbo[0] = 0;
    ok = d3d::set_program(dp);
  }
};

Geometry &geometry()
{
  static Geometry g;
  return g;
}

std::vector<unsigned char> vertices()
{
  std::vector<unsigned char> v(BATCH * BATCHES);
  for (size_t i = 0; i < v.size(); i++) v[i] = (unsigned char)(i * 7);
  return v;
}
} // namespace

static void BM_vertexSetup_ours(benchmark::State &state)
{
  Geometry &g = geometry();
  if (!g.ok) return state.SkipWithError("no GL video (run under scripts/xvfbFixture.sh, see bench.sh)");
  for (auto _ : state)
    for (int d = 0; d < DRAWS; d++)
    {
      const int i = d % PAIRS;
      d3d::setvsrc_ex(0, g.vb[i], 0, STRIDE);
      d3d::setind(g.ib[i]);
      benchmark::DoNotOptimize(drv3d_gl3::update_vbuf_vdecl(true));
    }
  state.SetItemsProcessed(state.iterations() * DRAWS);
}

static void BM_vertexSetup_peer(benchmark::State &state)
{
  Geometry &g = geometry();
  if (!g.ok) return state.SkipWithError("no GL video (run under scripts/xvfbFixture.sh, see bench.sh)");
  using namespace drv3d_gl3;
  GLuint vao = 0;
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(3);
  for (auto _ : state)
    for (int d = 0; d < DRAWS; d++)
    {
      const int i = d % PAIRS;
      glBindBuffer(GL_ARRAY_BUFFER, static_cast<MyVbuffer *>(g.vb[i])->vbo.id);
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<MyIbuffer *>(g.ib[i])->vbo.id);
      glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, STRIDE, nullptr);
      glVertexAttribPointer(3, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, STRIDE, (const void *)12);
    }
  glBindVertexArray(0);
  glDeleteVertexArrays(1, &vao);
  // The driver's caches must not believe in bindings the peer changed.
  GlArrayVBO::binded_vbo[0] = 0;
  VAOState::binded_vao[0] = 0;
  state.SetItemsProcessed(state.iterations() * DRAWS);
}

static void BM_dynamicUpload_ours(benchmark::State &state)
{
  Geometry &g = geometry();
  if (!g.ok) return state.SkipWithError("no GL video (run under scripts/xvfbFixture.sh, see bench.sh)");
  const std::vector<unsigned char> src = vertices();
  for (auto _ : state)
    for (int b = 0; b < BATCHES; b++)
    {
      void *p = nullptr;
      g.dyn->lock(b * BATCH, BATCH, &p, VBLOCK_WRITEONLY | (b ? VBLOCK_NOOVERWRITE : VBLOCK_DISCARD));
      memcpy(p, src.data() + b * BATCH, BATCH);
      g.dyn->unlock();
    }
  state.SetBytesProcessed(state.iterations() * BATCH * BATCHES);
}

static void BM_dynamicUpload_peer(benchmark::State &state)
{
  Geometry &g = geometry();
  if (!g.ok) return state.SkipWithError("no GL video (run under scripts/xvfbFixture.sh, see bench.sh)");
  const std::vector<unsigned char> src = vertices();
  using namespace drv3d_gl3;
  glBindBuffer(GL_ARRAY_BUFFER, g.peerDyn);
  for (auto _ : state)
    for (int b = 0; b < BATCHES; b++) glBufferSubData(GL_ARRAY_BUFFER, b * BATCH, BATCH, src.data() + b * BATCH);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  GlArrayVBO::binded_vbo[0] = 0;
  state.SetBytesProcessed(state.iterations() * BATCH * BATCHES);
}

BENCHMARK(BM_vertexSetup_ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_vertexSetup_peer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_dynamicUpload_ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_dynamicUpload_peer)->Unit(benchmark::kMicrosecond);
