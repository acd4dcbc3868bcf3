// A GUI-like frame on llvmpipe: 5000 quads of 4x4 pixels from one vertex and
// one index buffer, with three textures (changing every 10 quads) and two
// render-target switches (back buffer, a 256x256 target, the back buffer
// again). Ours draws through d3d (settex, set_render_target, drawind), the
// peer the same frame in plain GL (glBindFramebuffer and glViewport at the
// switches, glBindTexture, glDrawElements); both end with glFinish, so the
// wall time includes the rendering.
#include <glDrvCmd.h>
#include <glProgram.h>
#include <glRt.h>
#include <glStates.h>
#include <glTex.h>
#include <glVb.h>

#include "driverVideo.h"

#include <3d/baseTexture.h>
#include <3d/d3dResource.h>
#include <3d/drv3d.h>

#include <benchmark/benchmark.h>

#include <vector>

using namespace drv3d_gl3;

namespace
{
enum
{
  QUADS = 5000,
  PER_ROW = 100,
};

struct Vertex
{
  float x, y, z;
  unsigned color;
};

const float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

struct Frame
{
  bool ok = false;
  int dp = -1;
  Vbuffer *vb = nullptr;
  Ibuffer *ib = nullptr;
  BaseTexture *tex[3] = {};
  BaseTexture *rt = nullptr;
  GLuint peerFbo = 0, peerVao = 0;

  Frame()
  {
    if (!driver_video_started()) return;
    dp = d3d::get_debug_program();
    std::vector<Vertex> v(QUADS * 4);
    std::vector<uint16_t> idx(QUADS * 6);
    for (int q = 0; q < QUADS; q++)
    {
      // 4x4 pixels on an 800x600 screen, in rows of a hundred.
      float x = -1 + (q % PER_ROW) * 8 / 400.f, y = 1 - (q / PER_ROW) * 8 / 300.f, w = 4 / 400.f, h = 4 / 300.f;
      unsigned c = 0xFF000000u | (unsigned)q * 2654435761u >> 8;
      v[q * 4 + 0] = {x, y - h, 0, c}, v[q * 4 + 1] = {x, y, 0, c}, v[q * 4 + 2] = {x + w, y - h, 0, c};
      v[q * 4 + 3] = {x + w, y, 0, c};
      const uint16_t b = (uint16_t)(q * 4);
      const uint16_t quad[6] = {b, (uint16_t)(b + 1), (uint16_t)(b + 2), (uint16_t)(b + 2), (uint16_t)(b + 1), (uint16_t)(b + 3)};
      for (int i = 0; i < 6; i++) idx[q * 6 + i] = quad[i];
    }
    vb = d3d::create_vb((int)(v.size() * sizeof(Vertex)), 0, "quads");
    ib = d3d::create_ib((int)(idx.size() * 2), 0);
    if (!vb || !ib || !vb->updateData(0, (unsigned)(v.size() * sizeof(Vertex)), v.data(), 0) ||
        !ib->updateData(0, (unsigned)(idx.size() * 2), idx.data(), 0))
      return;
    for (BaseTexture *&t : tex) t = d3d::create_tex(nullptr, 64, 64, TEXCF_RTARGET, 1, "gui");
    rt = d3d::create_tex(nullptr, 256, 256, TEXCF_RTARGET, 1, "target");
    ok = dp >= 0 && tex[0] && tex[1] && tex[2] && rt;
  }
};

Frame &frame()
{
  static Frame f;
  return f;
}

// Which quads go where: the first and last third on the back buffer, the middle into the target.
int third(int q)
{
  return q * 3 / QUADS;
}
} // namespace

static void BM_guiFrame5000_ours(benchmark::State &state)
{
  Frame &f = frame();
  if (!f.ok) return state.SkipWithError("no GL video (run under scripts/xvfbFixture.sh, see bench.sh)");
  d3d::set_program(f.dp);
  d3d::set_vs_const(0, IDENTITY, 4);
  d3d::setcull(CULL_NONE);
  d3d::setzenable(false);
  d3d::setablend(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
  d3d::setvsrc_ex(0, f.vb, 0, sizeof(Vertex));
  d3d::setind(f.ib);
  for (auto _ : state)
  {
    bool ok = true;
    d3d::set_render_target();
    for (int q = 0; q < QUADS; q++)
    {
      if (q && third(q) != third(q - 1))
        third(q) == 1 ? d3d::set_render_target(0, static_cast<Texture *>(f.rt), 0, true) : d3d::set_render_target();
      d3d::settex(0, f.tex[(q / 10) % 3]);
      ok &= d3d::drawind(PRIM_TRILIST, q * 4, 4, q * 6, 2, 0);
    }
    glFinish();
    if (!ok) return state.SkipWithError(d3d::get_last_error());
  }
  d3d::setind(nullptr);
  d3d::setvsrc_ex(0, nullptr, 0, 0);
  d3d::setablend(false);
}

static void BM_guiFrame5000_peer(benchmark::State &state)
{
  Frame &f = frame();
  if (!f.ok) return state.SkipWithError("no GL video (run under scripts/xvfbFixture.sh, see bench.sh)");
  // The same GL objects: the program, the buffers and a framebuffer of the target.
  auto glDrawElements = (PFNGLDRAWELEMENTSPROC)gl_lookup("glDrawElements"); // not one the driver uses
  const GLuint prog = program[f.dp].glProgram;
  glUseProgram(prog);
  glUniformMatrix4fv(glGetUniformLocation(prog, "mat_0_VF0"), 1, GL_FALSE, IDENTITY);
  GLuint vao = 0, fbo = 0;
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glBindBuffer(GL_ARRAY_BUFFER, static_cast<MyVbuffer *>(f.vb)->vbo.id);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<MyIbuffer *>(f.ib)->vbo.id);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
  glEnableVertexAttribArray(3); // where the driver binds the colour attribute
  glVertexAttribPointer(3, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), (void *)12);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, get_base_tex(f.rt)->desc.glTex, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glActiveTexture(GL_TEXTURE0);
  for (auto _ : state)
  {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, 800, 600);
    for (int q = 0; q < QUADS; q++)
    {
      if (q && third(q) != third(q - 1))
      {
        glBindFramebuffer(GL_FRAMEBUFFER, third(q) == 1 ? fbo : 0);
        third(q) == 1 ? glViewport(0, 0, 256, 256) : glViewport(0, 0, 800, 600);
      }
      if (q % 10 == 0) glBindTexture(GL_TEXTURE_2D, get_base_tex(f.tex[(q / 10) % 3])->desc.glTex);
      glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, (void *)(uintptr_t)(q * 12));
    }
    glFinish();
  }
  // Give the context back to the driver's records.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  glBindVertexArray(0);
  glDeleteVertexArrays(1, &vao);
  glUseProgram(0);
  Program::binded_program[0] = 0;
  VAOState::binded_vao[0] = 0;
  GlArrayVBO::binded_vbo[0] = 0;
  g_frameState.applied[0].setDefaults();
  texUnits[0].reset();
  texUnits[0].dirtyMask = ~0u;
}

BENCHMARK(BM_guiFrame5000_ours)->UseRealTime();
BENCHMARK(BM_guiFrame5000_peer)->UseRealTime();
