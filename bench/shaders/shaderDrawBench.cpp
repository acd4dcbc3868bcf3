// GUI-like draws through render elements on the real driver under Xvfb
// (llvmpipe): 2000 quads of 4x4 pixels a frame from two elements of one
// class, each with a texture of its own, alternating draw by draw. Ours
// draws through ShaderElement::render (program, shared state block, per-draw
// code sending the viewport constant and binding the texture, drawind); the
// peer makes the same calls in plain GL (glUseProgram, glUniform4fv,
// glBindTexture, glDrawElements) on the same programs, textures and vertex
// array. Both end with glFinish, so the time includes the rendering.
#include <glDrvCmd.h>
#include <glProgram.h>
#include <glStates.h>
#include <glTex.h>
#include <glVb.h>

#include <shaders/shaderBinDump.h>
#include <shaders/shaderGlobal.h>
#include <shaders/shaders.h>

#include <3d/baseTexture.h>
#include <3d/d3dResource.h>
#include <3d/drv3d.h>
#include <3d/texMgr.h>
#include <coreUtil/settings.h>
#include <ioSys/dataBlock.h>
#include <memory/memAlloc.h>

#include <testSupport/fixtureDisplay.h>
#include <testSupport/guiShaderDump.h>
#include <testSupport/shaderDumpBuilder.h>

#include <benchmark/benchmark.h>

#include <string.h>
#include <vector>

// The element class is the shader library's own (zarvo_shaders_internal).
#include <scriptSMat.h>

using namespace drv3d_gl3;

namespace
{
enum
{
  QUADS = 2000,
  PER_ROW = 100,
};

struct Vertex
{
  float x, y;
  unsigned color;
  float u, v;
};

struct Draws
{
  bool ok = false;
  DataBlock settings;
  testsupport::Bytes dump;
  BaseTexture *tex[2] = {};
  ShaderMaterial *mat[2] = {};
  ScriptedShaderElement *elem[2] = {};
  Vbuffer *vb = nullptr;
  Ibuffer *ib = nullptr;

  Draws()
  {
    const char *video = "video{resolution:t=\"800 x 600\";}";
    settings.loadText(video, (int)strlen(video));
    zgs_set_settings(&settings);
    if (testsupport::use_fixture_display().empty()) return;
    void *wnd = nullptr;
    bool windowed = true;
    if (!d3d::init_driver() || !d3d::init_video(nullptr, nullptr, windowed, "", 0, wnd, nullptr, nullptr, "bench", nullptr))
      return;
    testsupport::ShaderDumpBuilder b;
    if (!b.build(testsupport::textured_quad_dump_description(), dump) ||
        !shaderbindump::shBinDump.loadData(dump.data(), (int)dump.size(), true))
      return;
    std::vector<Vertex> v(QUADS * 4);
    std::vector<uint16_t> idx(QUADS * 6);
    for (int q = 0; q < QUADS; q++)
    {
      const float x = float(q % PER_ROW) * 8, y = float(q / PER_ROW) * 8;
      v[q * 4 + 0] = {x, y, 0xFFFFFFFFu, 0, 0}, v[q * 4 + 1] = {x + 4, y, 0xFFFFFFFFu, 1, 0};
      v[q * 4 + 2] = {x + 4, y + 4, 0xFFFFFFFFu, 1, 1}, v[q * 4 + 3] = {x, y + 4, 0xFFFFFFFFu, 0, 1};
      const uint16_t b0 = (uint16_t)(q * 4);
      const uint16_t quad[6] = {b0, (uint16_t)(b0 + 1), (uint16_t)(b0 + 2), b0, (uint16_t)(b0 + 2), (uint16_t)(b0 + 3)};
      for (int i = 0; i < 6; i++) idx[q * 6 + i] = quad[i];
    }
    vb = d3d::create_vb((int)(v.size() * sizeof(Vertex)), 0, "quads");
    ib = d3d::create_ib((int)(idx.size() * 2), 0);
    if (!vb || !ib || !vb->updateData(0, (unsigned)(v.size() * sizeof(Vertex)), v.data(), 0) ||
        !ib->updateData(0, (unsigned)(idx.size() * 2), idx.data(), 0))
      return;
    for (int i = 0; i < 2; i++)
    {
      tex[i] = d3d::create_tex(nullptr, 8, 8, TEXCF_RTARGET, 1, i ? "gui1" : "gui0");
      if (!tex[i]) return;
      MaterialData d;
      d.className = str_dup("gui_default", strmem);
      d.textures[0] = register_managed_tex(i ? "gui1" : "gui0", tex[i]);
      mat[i] = new_shader_material(d);
      if (!mat[i]) return;
      mat[i]->addRef();
      elem[i] = static_cast<ScriptedShaderElement *>(mat[i]->make_elem());
      if (!elem[i]) return;
    }
    ok = true;
  }
  // The vertex set-up both sides draw with, and each element's program made.
  bool bind()
  {
    bool r = d3d::setvdecl(elem[0]->getEffectiveVDecl()) && d3d::setvsrc_ex(0, vb, 0, sizeof(Vertex)) && d3d::setind(ib);
    for (ScriptedShaderElement *e : elem) r &= e->setStates(0, true);
    return r;
  }
};

Draws &draws()
{
  static Draws d;
  return d;
}
} // namespace

static void BM_ShaderDraw_ours(benchmark::State &state)
{
  Draws &f = draws();
  if (!f.ok) return state.SkipWithError("no GL video (run under scripts/xvfbFixture.sh, see bench.sh)");
  if (!f.bind()) return state.SkipWithError(d3d::get_last_error());
  for (auto _ : state)
  {
    d3d::setview(0, 0, 800, 600, 0, 1);
    for (int q = 0; q < QUADS; q++) f.elem[q & 1]->render(0, QUADS * 4, q * 6, 2);
    glFinish();
  }
}

static void BM_ShaderDraw_peer(benchmark::State &state)
{
  Draws &f = draws();
  if (!f.ok) return state.SkipWithError("no GL video (run under scripts/xvfbFixture.sh, see bench.sh)");
  // The driver binds the vertex array, the states and both programs once.
  if (!f.bind()) return state.SkipWithError(d3d::get_last_error());
  f.elem[0]->render(0, QUADS * 4, 0, 2);
  auto glDrawElements = (PFNGLDRAWELEMENTSPROC)gl_lookup("glDrawElements"); // not one the driver uses
  GLuint prog[2], texName[2];
  GLint loc[2];
  for (int i = 0; i < 2; i++)
  {
    prog[i] = program[f.elem[i]->passIdsOf(0)[0].pr].glProgram;
    loc[i] = glGetUniformLocation(prog[i], "viewportRect_VF0");
    texName[i] = get_base_tex(f.tex[i])->desc.glTex;
  }
  const float viewport[4] = {0.0025f, -0.003333333f, -1, 1};
  glActiveTexture(GL_TEXTURE0);
  for (auto _ : state)
  {
    glViewport(0, 0, 800, 600);
    for (int q = 0; q < QUADS; q++)
    {
      const int e = q & 1;
      glUseProgram(prog[e]);
      glUniform4fv(loc[e], 1, viewport);
      glBindTexture(GL_TEXTURE_2D, texName[e]);
      glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, (void *)(uintptr_t)(q * 12));
    }
    glFinish();
  }
  // Give the context back to the driver's records.
  glUseProgram(0);
  Program::binded_program[0] = 0;
  texUnits[0].reset();
  texUnits[0].dirtyMask = ~0u;
  ShaderElement::invalidate_cached_state_block();
}

BENCHMARK(BM_ShaderDraw_ours)->UseRealTime();
BENCHMARK(BM_ShaderDraw_peer)->UseRealTime();
