// The per-draw state code of a GUI element: the global matrix, two vertex
// constants (a global colour and an immediate), one pixel constant and one
// texture, run by our interpreter through a material's element, against a
// hand-written function that reads the same globals and makes the same
// driver calls. The fake driver does not record, so both measure the code
// above the driver.
#include <shaders/shOpcode.h>
#include <shaders/shaderBinDump.h>
#include <shaders/shaderGlobal.h>
#include <shaders/shaders.h>

#include <3d/drv3d.h>
#include <3d/texMgr.h>
#include <math/matrix.h>
#include <memory/memAlloc.h>

#include <testSupport/fakeDrv3d.h>
#include <testSupport/shaderDumpSample.h>

#include <benchmark/benchmark.h>

#include <string.h>
#include <vector>

// The element class is the shader library's own (zarvo_shaders_internal).
#include <scriptSMat.h>

namespace
{
using namespace shaderopcode;

struct Setup
{
  std::vector<uint8_t> image;
  ScriptedShaderMaterial *mat = nullptr;
  ScriptedShaderElement *elem = nullptr;
  int tintVar = -1, levelVar = -1;
  BaseTexture *tex = nullptr;

  Setup()
  {
    using namespace testsupport::shdump;
    Shape s;
    s.maxRegSize = 32;
    const uint32_t imm = makeOp1(SHCOD_IMM_VEC, 8);
    s.stcode = {{(int)makeOp1(SHCOD_GLOBTM, 0), (int)makeOp2(SHCOD_GET_GVEC, 4, 3), (int)makeOp2(SHCOD_VPR_CONST, 4, 4), (int)imm,
                 0x3F800000, 0x3F000000, 0, 0x3F800000, (int)makeOp2(SHCOD_VPR_CONST, 5, 8), (int)makeOp2(SHCOD_GET_GVEC, 12, 3),
                 (int)makeOp2(SHCOD_FSH_CONST, 0, 12), (int)makeOp2(SHCOD_GET_TEX, 16, 0), (int)makeOp2(SHCOD_TEXTURE, 0, 16)},
                {}};
    ClassDesc c;
    c.name = "gui_like";
    c.vars = {{"tex", 3, {-1}}};
    c.staticInit = {0, 16};
    CodeDesc code;
    code.stVarMap = {0u << 16 | 0};
    code.passes = {{{0, 0, 0, 1}}};
    c.codes = {code};
    s.classDescs = {c};
    image = build(s);
    if (!shaderbindump::shBinDump.loadData(image.data(), (int)image.size(), true)) return;
    tintVar = VariableMap::getVariableId("tint");
    tex = d3d::create_tex(nullptr, 4, 4, 0, 1, "gui");
    MaterialData d;
    d.className = str_dup("gui_like", strmem);
    d.textures[0] = register_managed_tex("gui.dds", tex);
    mat = (ScriptedShaderMaterial *)new_shader_material(d);
    mat->addRef();
    elem = (ScriptedShaderElement *)mat->make_elem(true, nullptr);
  }
};
Setup &setup()
{
  static Setup s;
  return s;
}

void BM_Stcode_ours(benchmark::State &state)
{
  Setup &s = setup();
  if (!s.elem) return state.SkipWithError("no element");
  fake_d3d::recording = false;
  const shaderbindump::PatchableSlice<int> &prog = shaderbindump::shBinDump.stcode[0];
  for (auto _ : state) s.elem->exec_stcode(GenSlice<int>(prog.data, prog.num));
  fake_d3d::recording = true;
}
BENCHMARK(BM_Stcode_ours);

// What a programmer would write for this one shader: the same reads, the same calls.
void hand_written(int tint_var, BaseTexture *tex)
{
  alignas(16) float vs[6][4];
  TMatrix4 m;
  d3d::getglobtm(m);
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) vs[r][c] = m.m[c][r];
  const Color4 tint = ShaderGlobal::get_color4_fast(tint_var);
  memcpy(vs[4], &tint, 16);
  const float imm[4] = {1, 0.5f, 0, 1};
  memcpy(vs[5], imm, 16);
  d3d::set_tex(1, 0, tex, true);
  d3d::set_ps_const(0, &tint, 1);
  d3d::set_vs_const(0, vs, 6);
}

void BM_Stcode_peerHandWritten(benchmark::State &state)
{
  Setup &s = setup();
  if (!s.elem) return state.SkipWithError("no element");
  fake_d3d::recording = false;
  for (auto _ : state) hand_written(s.tintVar, s.tex);
  fake_d3d::recording = true;
}
BENCHMARK(BM_Stcode_peerHandWritten);
} // namespace
