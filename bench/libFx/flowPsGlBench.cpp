// The FlowPs frame on llvmpipe: the 10,000 particles of flow_desc() updated
// at 30 Hz and drawn. Ours goes through FlowPsEffect, EffectsInterface and
// the test kit's effects dump on the real driver; the peer is plainFlowLoop
// (plainFlow.h) with one upload and one glDrawElements through the same
// GLSL programs, blend and texture in plain GL. Both end with glFinish, so
// the time includes the rendering; cpuMs is this thread's CPU a frame up to
// the driver's calls returning (before glFinish).
#include "plainFlow.h"

#include <glPeer.h>

#include <commonFx/flowPs.h>

#include <3d/baseTexture.h>
#include <3d/curView.h>
#include <3d/drv3d.h>
#include <3d/texMgr.h>
#include <coreUtil/settings.h>
#include <gameRes/paramScript.h>
#include <image/texImage32.h>
#include <ioSys/dataBlock.h>
#include <libFx/effectsInterface.h>
#include <math/matrix.h>
#include <shaders/shaderBinDump.h>
#include <shaders/shaderVdecl.h>
#include <testSupport/fixtureDisplay.h>
#include <testSupport/fxShaderDump.h>

#include <benchmark/benchmark.h>

#include <string.h>
#include <time.h>

#include <string>
#include <vector>

using namespace drv3d_gl3;
using namespace flowbench;

namespace
{
// The driver's video mode is written out separately as text in Setup's config, so a change of size
// has to be made there too; both benchmarks set their viewport from these values.
enum
{
  W = 1280,
  H = 720,
};
// World to clip space for both: the particles' few units fill the view.
const float PROJ_SCALE = 0.2f;

// Counts CPU time of the calling thread only, so work done by other threads is left out. A reading
// of 2 s and 500,000 ns gives 2000.5.
double thread_cpu_ms()
{
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec * 1e-6;
}

struct TexCb final : BaseParamScriptLoadCB
{
  TEXTUREID id = BAD_TEXTUREID;
  // The id itself travels in the pointer's bits, so the result is a number to cast back and not an
  // address to read. Only reference 0 resolves; another index gives null.
  void *getReference(int index) override { return index == 0 ? (void *)(intptr_t)id : nullptr; }
};

// Brings everything up in order: display, driver, shader dump, effects renderer, texture. The
// constructor returns at the first step that fails, and ok becomes true only after the last one,
// so the benchmarks test ok before they touch the driver.
struct Setup
{
  bool ok = false;
  std::string why = "no GL video (run under scripts/xvfbFixture.sh, see bench.sh)";
  // settings and dump are members because pointers to them are handed out below; the one Setup is
  // static, so they stay valid until the process exits.
  DataBlock settings;
  testsupport::Bytes dump;
  BaseTexture *tex = nullptr;
  TEXTUREID texId = BAD_TEXTUREID;

  Setup()
  {
    if (testsupport::use_fixture_display().empty()) return;
    const char *config = "video{resolution:t=\"1280 x 720\";}";
    settings.loadText(config, (int)strlen(config));
    zgs_set_settings(&settings);
    void *wnd = nullptr;
    bool windowed = true;
    if (!d3d::init_driver() || !d3d::init_video(nullptr, nullptr, windowed, "", 0, wnd, nullptr, nullptr, "bench", nullptr))
      return;
    if (!testsupport::build_fx_shader_dump(dump, {}, &why)) return;
    if (!shaderbindump::shBinDump.loadData(dump.data(), (int)dump.size(), true)) return;
    EffectsInterface::initDynamicBuffers(4096, 1024);
    if (!EffectsInterface::startup())
    {
      why = "effects renderer did not start";
      return;
    }
    // One block for the image header and its 16 pixels of 4 bytes, 64 bytes after the header. All
    // are 0xFF, the same opaque white 4 x 4 texture that the peer uploads.
    std::vector<uint8_t> mem(sizeof(TexImage32) + 4 * 16);
    TexImage32 *img = (TexImage32 *)mem.data();
    img->w = img->h = 4;
    memset(img->getPixels(), 0xFF, 4 * 16);
    tex = d3d::create_tex(img, 0, 0, TEXFMT_A8R8G8B8, 1, "bench_flow");
    if (!tex) return;
    texId = register_managed_tex("bench_flow", tex);
    ok = true;
  }
};

// The first benchmark to call this pays for the start-up, outside its timed loop. A failure is
// kept as well, so the second benchmark skips with the same reason instead of starting the driver
// again.
Setup &setup()
{
  static Setup s;
  return s;
}
} // namespace

static void BM_FlowPsFrameGl_ours(benchmark::State &state)
{
  Setup &s = setup();
  if (!s.ok) return state.SkipWithError(s.why.c_str());
  TMatrix4 proj = TMatrix4::IDENT;
  // Only x and y are scaled: a particle 2.5 units from the centre lands at 0.5 in clip space, and
  // the view ends at 5 units.
  proj.m[0][0] = proj.m[1][1] = PROJ_SCALE;
  d3d::settm(TM_VIEW, TMatrix::IDENT);
  d3d::settm(TM_PROJ, &proj);
  // With identity matrices the camera's right and up are the world's x and y, the same axes
  // plainFlowLoop passes to its frame.
  grs_cur_view.tm = grs_cur_view.itm = TMatrix::IDENT;
  d3d::setview(0, 0, W, H, 0, 1);

  FlowPsEffect fx;
  TexCb cb;
  // Must be set before loadParamsData, which receives cb to resolve the effect's texture.
  cb.id = s.texId;
  const testsupport::Bytes blob = testsupport::flow_ps_blob(flow_desc());
  fx.loadParamsData((const char *)blob.data(), (int)blob.size(), &cb);
  for (int i = 0; i < 90; i++) fx.update(DT);
  double cpu = 0;
  for (auto _ : state)
  {
    const double t0 = thread_cpu_ms();
    d3d::clearview(CLEAR_TARGET, E3DCOLOR{0xFF000000u}, 1, 0);
    EffectsInterface::resetPerFrameDynamicBufferPos();
    fx.update(DT);
    EffectsInterface::startStdRender();
    fx.render(2);
    EffectsInterface::endStdRender();
    // The clock is read before glFinish, so cpu sums only the time spent issuing each frame, while
    // the benchmark's own timer also covers the wait.
    cpu += thread_cpu_ms() - t0;
    glFinish();
  }
  state.counters["cpuMs"] = cpu / (double)state.iterations();
}

// Works on the context that Setup's driver created but sets GL state directly, behind the driver's
// back. That is why it ends by handing the context back.
static void BM_FlowPsFrameGl_peer(benchmark::State &state)
{
  Setup &s = setup();
  if (!s.ok) return state.SkipWithError(s.why.c_str());
  auto glDrawElements = (PFNGLDRAWELEMENTSPROC)gl_lookup("glDrawElements"); // not one the driver uses

  // The attributes are listed in the order of the indices 0, 1 and 2 that the vertex layout below
  // uses.
  bench::PeerProgram pp = bench::make_peer_program("fxParticle.vert", "fxParticle.frag", {"attr_POS", "attr_COL0", "attr_TC0"});
  if (!pp.prog) return state.SkipWithError("peer program does not link");
  const GLuint prog = pp.prog;
  // glUniform calls write to the program in use, so this has to come before them.
  glUseProgram(prog);
  const float m[16] = {PROJ_SCALE, 0, 0, 0, 0, PROJ_SCALE, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  glUniformMatrix4fv(glGetUniformLocation(prog, "globtm_VF0"), 1, GL_FALSE, m);
  glUniform1i(glGetUniformLocation(prog, "tex_PS0"), 0);

  std::vector<uint32_t> idx(PARTICLES * 6);
  for (uint32_t q = 0; q < PARTICLES; q++)
  {
    // Two triangles sharing the diagonal from the first to the third corner, since plainFlowLoop
    // writes the corners around the quad's edge. Quad 1 gives 4, 5, 6, 4, 6, 7.
    const uint32_t v = q * 4, quad[6] = {v, v + 1, v + 2, v, v + 2, v + 3};
    memcpy(&idx[q * 6], quad, sizeof(quad));
  }
  GLuint vao = 0, vbo = 0, ibo = 0, gtex = 0;
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(1, &vbo);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  // Room for a full pool, 40,000 vertices of 28 bytes, allocated once; each frame then overwrites
  // the front of it.
  glBufferData(GL_ARRAY_BUFFER, PARTICLES * 4 * sizeof(PlainVertex), nullptr, GL_STREAM_DRAW);
  glGenBuffers(1, &ibo);
  // The vertex array object records this binding, so it must already be bound here.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, idx.size() * 4, idx.data(), GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(PlainVertex), (void *)0);
  glEnableVertexAttribArray(1);
  // The colour is packed as 0xAARRGGBB, which lies in little-endian memory as B, G, R, A; GL_BGRA
  // puts the channels back in order. It follows the 12 bytes of position.
  glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(PlainVertex), (void *)12);
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, sizeof(PlainVertex), (void *)16);
  glGenTextures(1, &gtex);
  glActiveTexture(GL_TEXTURE0);
  std::vector<uint32_t> white(16, 0xFFFFFFFFu);
  glBindTexture(GL_TEXTURE_2D, gtex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_BGRA, GL_UNSIGNED_BYTE, white.data());
  // The default minifying filter wants mipmaps, and with level 0 alone the texture would be
  // incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, W, H);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  glDisable(GL_SCISSOR_TEST);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glClearColor(0, 0, 0, 1);

  PlainFlow f;
  benchmark::DoNotOptimize(&f);
  // Each step adds 5,000 / 30, about 167 particles, so the pool fills in some 60 steps and 90
  // bring it to a steady state.
  for (int i = 0; i < 90; i++) plainFlowLoop(f);
  double cpu = 0;
  for (auto _ : state)
  {
    const double t0 = thread_cpu_ms();
    glClear(GL_COLOR_BUFFER_BIT);
    const int n = plainFlowLoop(f);
    // Live quads are packed at the front of verts, so n * 4 vertices cover them all and dead
    // particles cost no upload.
    glBufferSubData(GL_ARRAY_BUFFER, 0, (size_t)n * 4 * sizeof(PlainVertex), f.verts.data());
    glDrawElements(GL_TRIANGLES, n * 6, GL_UNSIGNED_INT, nullptr);
    cpu += thread_cpu_ms() - t0;
    glFinish();
  }
  state.counters["cpuMs"] = cpu / (double)state.iterations();

  // Give the context back to the driver's records.
  glBindVertexArray(0);
  glDeleteVertexArrays(1, &vao);
  glDeleteBuffers(1, &vbo);
  glDeleteBuffers(1, &ibo);
  glDeleteTextures(1, &gtex);
  bench::delete_peer_program(pp);
  bench::give_context_back_to_driver();
}

// Wall time is reported because glFinish waits for rendering that may run on other threads, which
// this thread's CPU time would miss.
BENCHMARK(BM_FlowPsFrameGl_ours)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlowPsFrameGl_peer)->UseRealTime()->Unit(benchmark::kMillisecond);
