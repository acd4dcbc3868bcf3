// A GUI frame on llvmpipe: 8,192 textured quads of 6 x 6 pixels in a grid,
// each with the next of 16 textures and blends alternating every 16 quads
// (guiFrame.h). Ours records them through StdGuiRender (the standard GUI shader over the
// shader system's material of the test kit's GUI dump, whose variants set
// the blend) and replays the chunk; the peer is the same frame in
// plain GL: the vertices written on the CPU, one upload, and in painter's
// order a texture, blend and constant change and a glDrawElements whenever
// the state changes. Both end with glFinish, so the time includes the
// rendering; ours' CPU time is the recording and replay, Mesa's work in
// the driver's calls included (the budget of our own is GuiFrameRec's, on
// the recording fake driver).
#include "guiFrame.h"

#include <glPeer.h>
#include <glDrvCmd.h>
#include <glProgram.h>
#include <glStates.h>
#include <glTex.h>
#include <glVb.h>

#include <gui/stdGuiRender.h>

#include <3d/baseTexture.h>
#include <3d/drv3d.h>
#include <3d/texMgr.h>
#include <coreUtil/settings.h>
#include <image/texImage32.h>
#include <ioSys/dataBlock.h>
#include <shaders/shaderBinDump.h>
#include <shaders/shaderGlobal.h>
#include <shaders/shaderVdecl.h>
#include <testSupport/fixtureDisplay.h>
#include <testSupport/bytes.h>
#include <testSupport/guiShaderDump.h>
#include <testSupport/shaderDumpBuilder.h>
#include <testSupport/tempDir.h>

#include <benchmark/benchmark.h>

#include <string.h>

#include <string>
#include <vector>

using namespace drv3d_gl3;
using namespace StdGuiRender;

namespace
{
using namespace guiframe;

struct Frame
{
  bool ok = false;
  std::string why = "no GL video (run under scripts/xvfbFixture.sh, see bench.sh)";
  DataBlock settings;
  testsupport::Bytes dump;
  TEXTUREID ids[TEXTURES] = {};
  BaseTexture *tex[TEXTURES] = {};

  Frame()
  {
    if (testsupport::use_fixture_display().empty()) return;
    const char *config = "video{resolution:t=\"1280 x 720\";}";
    settings.loadText(config, (int)strlen(config));
    zgs_set_settings(&settings);
    void *wnd = nullptr;
    bool windowed = true;
    if (!d3d::init_driver() || !d3d::init_video(nullptr, nullptr, windowed, "", 0, wnd, nullptr, nullptr, "bench", nullptr))
      return;
    if (!testsupport::build_gui_shader_dump(dump, &why)) return;
    if (!shaderbindump::shBinDump.loadData(dump.data(), (int)dump.size(), true)) return;
    init_render();
    if (!get_stdgui_context())
    {
      why = "no standard GUI context";
      return;
    }
    std::vector<uint8_t> mem(sizeof(TexImage32) + 4 * 64);
    TexImage32 *img = (TexImage32 *)mem.data();
    img->w = img->h = 8;
    for (int t = 0; t < TEXTURES; t++)
    {
      for (int i = 0; i < 64; i++) img->getPixels()[i].u = tex_color(t);
      const std::string name = "bench_gui_" + std::to_string(t);
      tex[t] = d3d::create_tex(img, 0, 0, TEXFMT_A8R8G8B8, 1, name.c_str());
      if (!tex[t]) return;
      ids[t] = register_managed_tex(name.c_str(), tex[t]);
    }
    ok = true;
  }
};

Frame &frame()
{
  static Frame f;
  return f;
}
} // namespace

static void BM_GuiFrame_ours(benchmark::State &state)
{
  Frame &f = frame();
  if (!f.ok) return state.SkipWithError(f.why.c_str());
  d3d::setview(0, 0, W, H, 0, 1);
  int draws = 0;
  double recordCpu = 0, replayCpu = 0;
  for (auto _ : state)
  {
    const double t0 = thread_cpu_ms();
    record(f.ids);
    draws = get_stdgui_context()->renderer->elems.size();
    const double t1 = thread_cpu_ms();
    end_render();
    const double t2 = thread_cpu_ms();
    glFinish();
    recordCpu += t1 - t0, replayCpu += t2 - t1;
  }
  state.counters["draws"] = draws;
  // CPU of this thread a frame: recording, and replay up to the driver's calls returning (before glFinish).
  state.counters["recordCpuMs"] = recordCpu / (double)state.iterations();
  state.counters["replayCpuMs"] = replayCpu / (double)state.iterations();
}

static void BM_GuiFrame_peer(benchmark::State &state)
{
  Frame &f = frame();
  if (!f.ok) return state.SkipWithError(f.why.c_str());
  auto glDrawElements = (PFNGLDRAWELEMENTSPROC)gl_lookup("glDrawElements"); // not one the driver uses

  // Its own program, buffers, vertex array and textures.
  bench::PeerProgram pp =
      bench::make_peer_program("stdGui.vert", "stdGui.frag", {"attr_POS", "attr_COL0", "attr_TC0", "attr_TC1"});
  if (!pp.prog) return state.SkipWithError("peer program does not link");
  const GLuint prog = pp.prog;
  glUseProgram(prog);
  const GLint uRect = glGetUniformLocation(prog, "viewportRect_VF0"), uParams = glGetUniformLocation(prog, "params_PF0");
  glUniform1i(glGetUniformLocation(prog, "tex_PS0"), 0);

  std::vector<uint32_t> idx(QUADS * 6);
  for (uint32_t q = 0; q < QUADS; q++)
  {
    const uint32_t v = q * 4, quad[6] = {v, v + 1, v + 2, v + 3, v, v + 2};
    memcpy(&idx[q * 6], quad, sizeof(quad));
  }
  GLuint vao = 0, vbo = 0, ibo = 0, gtex[TEXTURES];
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(1, &vbo);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBufferData(GL_ARRAY_BUFFER, QUADS * 4 * sizeof(GuiVertex), nullptr, GL_STREAM_DRAW);
  glGenBuffers(1, &ibo);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, idx.size() * 4, idx.data(), GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribIPointer(0, 2, GL_SHORT, 16, (void *)0);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 16, (void *)4);
  glEnableVertexAttribArray(2);
  glVertexAttribIPointer(2, 2, GL_SHORT, 16, (void *)8);
  glEnableVertexAttribArray(3);
  glVertexAttribIPointer(3, 2, GL_SHORT, 16, (void *)12);
  glGenTextures(TEXTURES, gtex);
  glActiveTexture(GL_TEXTURE0);
  for (int t = 0; t < TEXTURES; t++)
  {
    std::vector<uint32_t> px(64, tex_color(t));
    glBindTexture(GL_TEXTURE_2D, gtex[t]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_BGRA, GL_UNSIGNED_BYTE, px.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, W, H);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  glDisable(GL_SCISSOR_TEST);
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  const float rect[4] = {0.5f / (float)W, -0.5f / (float)H, -1, 1};
  glUniform4fv(uRect, 1, rect);

  std::vector<GuiVertex> verts(QUADS * 4);
  for (auto _ : state)
  {
    for (int q = 0; q < QUADS; q++)
    {
      const int x = (int)quad_x(q) * 4, y = (int)quad_y(q) * 4;
      const E3DCOLOR c = {quad_color(q)};
      GuiVertex *v = &verts[q * 4];
      v[0] = {(int16_t)x, (int16_t)y, c, 0, 0, 0, 1};
      v[1] = {(int16_t)(x + 24), (int16_t)y, c, 4096, 0, 0, 1};
      v[2] = {(int16_t)(x + 24), (int16_t)(y + 24), c, 4096, 4096, 0, 1};
      v[3] = {(int16_t)x, (int16_t)(y + 24), c, 0, 4096, 0, 1};
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, verts.size() * sizeof(GuiVertex), verts.data());
    int runStart = 0, curTex = -1, curBlend = -1;
    auto drawRun = [&](int end)
    {
      if (end > runStart) glDrawElements(GL_TRIANGLES, (end - runStart) * 6, GL_UNSIGNED_INT, (void *)(uintptr_t)(runStart * 24));
      runStart = end;
    };
    for (int q = 0; q < QUADS; q++)
    {
      const int t = q % TEXTURES, b = quad_blend(q);
      if (t == curTex && b == curBlend) continue;
      drawRun(q);
      if (t != curTex) glBindTexture(GL_TEXTURE_2D, gtex[t]);
      if (b != curBlend)
      {
        b ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
        const float params[4] = {1, (float)b, 0, 0};
        glUniform4fv(uParams, 1, params);
      }
      curTex = t, curBlend = b;
    }
    drawRun(QUADS);
    glFinish();
  }
  state.counters["draws"] = QUADS;

  // Give the context back to the driver's records.
  glBindVertexArray(0);
  glDeleteVertexArrays(1, &vao);
  glDeleteBuffers(1, &vbo);
  glDeleteBuffers(1, &ibo);
  glDeleteTextures(TEXTURES, gtex);
  bench::delete_peer_program(pp);
  bench::give_context_back_to_driver();
}

BENCHMARK(BM_GuiFrame_ours)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuiFrame_peer)->UseRealTime()->Unit(benchmark::kMillisecond);
