// The per-draw state-code interpreter on the recording driver: constant
// staging and runs, transforms, the constant array, division checks,
// render states, textures, built-in functions, and its two relatives.
#include "../scriptSMat.h"
#include "../shMatRegistry.h"
#include "shMatTestDump.h"

#include <shaders/shFunc.h>
#include <shaders/shaderGlobal.h>
#include <shaders/shaderVdecl.h>
#include <shaders/shaders.h>

#include <3d/texMgr.h>
#include <math/mat44f.h>
#include <math/matrix.h>

#include <testSupport/assertRecorder.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/fatalRecorder.h>
#include <testSupport/logRecorder.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace shaderbindump;
using namespace shtest;
using testsupport::FatalRecorder;
using testsupport::LogRecorder;
using Lines = std::vector<std::string>;

namespace
{
enum
{
  GET_GVEC = 0,
  GET_GREAL = 1,
  IMM_REAL1 = 5,
  IMM_SVEC1 = 6,
  IMM_REAL = 7,
  IMM_VEC = 8,
  GET_TEX = 11,
  VPR_CONST = 14,
  FSH_CONST = 15,
  TEXTURE = 16,
  GLOBTM = 17,
  VPR_ARRAY = 18,
  DIV_REAL = 20,
  DIV_VEC = 26,
  ADD_VEC = 27,
  MAKE_VEC = 29,
  WTM = 32,
  SET_GVEC = 33,
  CALL_FUNCTION = 36,
  CULL = 37,
  COLORWRITE = 38,
  ZBIAS = 39,
  ZWRITE_IMM = 41,
  ATESTFUNC = 49,
  STENCIL_ON = 52,
  INVERSE = 53,
  HALF_INV_SIZE = 54,
  SAMPLE_CONSTS = 55,
  NOABLEND = 46,
};

// Runs program 0 of a dump holding it through a "tex_quad" element.
class Interp : public ::testing::Test
{
protected:
  void run(std::vector<int> words, std::vector<std::pair<int, int>> gvm = {})
  {
    if (mat) mat->delRef();
    mat = nullptr;
    dump.reset();
    fake_d3d::reset();
    Shape s = material_shape();
    s.stcode = {words, {}};
    s.classDescs[1].codes[0].gvm = gvm;
    dump = std::make_unique<LoadedDump>(s);
    ASSERT_TRUE(dump->ok);
    ASSERT_TRUE(ShaderGlobal::set_real(VariableMap::getVariableId("level"), 0.1f));
    MaterialData d;
    d.className = str_dup("tex_quad", strmem);
    d.textures[0] = tex;
    mat = (ScriptedShaderMaterial *)new_shader_material(d);
    mat->addRef();
    elem = (ScriptedShaderElement *)mat->make_elem(false, nullptr);
    ASSERT_TRUE(elem);
    fake_d3d::calls.clear();
    again();
  }
  void again() { elem->exec_stcode(GenSlice<int>(shBinDump.stcode[0].data, shBinDump.stcode[0].num)); }
  void TearDown() override
  {
    if (mat) mat->delRef();
    dump.reset();
    close_vdecl();
    shaders_internal::close_registries();
  }
  std::unique_ptr<LoadedDump> dump;
  ScriptedShaderMaterial *mat = nullptr;
  ScriptedShaderElement *elem = nullptr;
  TEXTUREID tex = BAD_TEXTUREID;
};

std::vector<int> imm_vec(int reg, float a, float b, float c, float d)
{
  return {(int)op1(IMM_VEC, reg), fword(a), fword(b), fword(c), fword(d)};
}
std::vector<int> cat(std::initializer_list<std::vector<int>> parts)
{
  std::vector<int> r;
  for (const auto &p : parts) r.insert(r.end(), p.begin(), p.end());
  return r;
}
} // namespace

TEST_F(Interp, ConstantsAreStagedAndSentInRuns)
{
  run(cat({imm_vec(0, 1, 2, 3, 4),
           {(int)op2(VPR_CONST, 3, 0), (int)op2(VPR_CONST, 5, 0), (int)op2(VPR_CONST, 40, 0), (int)op2(VPR_CONST, 4, 0),
            (int)op2(FSH_CONST, 0, 0), (int)op2(VPR_CONST, 9, 0)}}));
  EXPECT_EQ(fake_d3d::calls, (Lines{
                                 "set_vs_const(40, 1: 1 2 3 4)", // above the staged 32: at once
                                 "set_ps_const(0, 1: 1 2 3 4)",  // pixel stage first
                                 "set_vs_const(3, 3: 1 2 3 4 1 2 3 4 1 2 3 4)",
                                 "set_vs_const(9, 1: 1 2 3 4)",
                             }));
}

TEST_F(Interp, GlobalMatrixStagedUpTo28)
{
  fake_d3d::reset();
  TMatrix4 w = TMatrix4::IDENT;
  w.m[3][0] = 5; // translation x
  d3d::settm(TM_WORLD, mat44f::from(w));
  run({(int)op1(GLOBTM, 28), (int)op1(GLOBTM, 29)});
  const Lines vs = fake_d3d::calls_of("set_vs_const");
  ASSERT_EQ(vs.size(), 2u);
  // Constant first+i holds column i: the translation ends the first one.
  EXPECT_EQ(vs[0], "set_vs_const(29, 4: 1 0 0 5 0 1 0 0 0 0 1 0 0 0 0 1)");
  EXPECT_EQ(vs[1], "set_vs_const(28, 4: 1 0 0 5 0 1 0 0 0 0 1 0 0 0 0 1)");
  EXPECT_EQ(fake_d3d::calls_of("getglobtm").size(), 2u);
  d3d::settm(TM_WORLD, mat44f::from(TMatrix4::IDENT));
}

TEST_F(Interp, ConstantArrayCountComputedOnceAndSentOncePerDraw)
{
  Driver3dDesc &desc = fake_d3d::driver_desc();
  const int limit = desc.maxVsConsts;
  desc.maxVsConsts = 256;
  run({(int)op2(VPR_ARRAY, 10, 0), (int)op2(VPR_ARRAY, 10, 0)});
  EXPECT_EQ((uint32_t)shBinDump.stcode[0][0], op2(VPR_ARRAY, 10, 246));
  EXPECT_TRUE(fake_d3d::calls.empty()); // no array yet

  Color4 arr[3] = {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}};
  GenSlice<const Color4> view(arr, 3);
  mat->setVPRArray(&view);
  EXPECT_EQ(mat->getCurVPRArraySize(), 3);
  fake_d3d::calls.clear();
  again(); // bit 16 is set from the first run: nothing
  EXPECT_TRUE(fake_d3d::calls.empty());
  ShaderElement::invalidate_cached_state_block();
  fake_d3d::calls.clear();
  elem->render(0, 3, -1, 1); // clears the bit: the first VPR_ARRAY sends, the second not
  EXPECT_EQ(fake_d3d::calls_of("set_vs_const"), (Lines{"set_vs_const(10, 3: 1 1 1 1 2 2 2 2 3 3 3 3)"}));

  // A start beyond the driver's limit is fatal and sends nothing.
  desc.maxVsConsts = 8;
  FatalRecorder fatals;
  run({(int)op2(VPR_ARRAY, 10, 0)});
  EXPECT_EQ(fatals.messages(), (Lines{"shader 'tex_quad' arrayStartIndex is 10, but hardware support only 8 VPR constants"}));
  EXPECT_EQ((uint32_t)shBinDump.stcode[0][0], op2(VPR_ARRAY, 10, 0));
  desc.maxVsConsts = limit;
}

TEST_F(Interp, DivisionByPositiveZeroOnly)
{
  FatalRecorder fatals;
  LogRecorder log({LOGLEVEL_DEBUG});
  // 1 / -0.0 is an infinity, not an error.
  run({(int)op1(IMM_REAL, 0), fword(1), (int)op1(IMM_REAL, 1), fword(-0.f), (int)op3(DIV_REAL, 2, 0, 1),
       (int)op2(FSH_CONST, 0, 0)});
  EXPECT_TRUE(fatals.empty());
  run({(int)op1(IMM_REAL, 0), fword(1), (int)op1(IMM_REAL, 1), fword(0.f), (int)op3(DIV_REAL, 2, 0, 1)});
  EXPECT_EQ(fatals.messages(), (Lines{"divide by zero [real] while exec shader code. stopped at operand #4"}));
  EXPECT_TRUE(log.hasText("shclass: tex_quad"));
  fatals.clear();
  // In a vector every zero counts, -0.0 too; the quotient divides those components by 1.
  run(cat({imm_vec(0, 2, 4, 6, 8), imm_vec(4, 2, -0.f, 3, 0), {(int)op3(DIV_VEC, 8, 0, 4), (int)op2(FSH_CONST, 1, 8)}}));
  EXPECT_EQ(fatals.messages(), (Lines{"divide by zero [color4[1]] while exec shader code. stopped at operand #10",
                                      "divide by zero [color4[3]] while exec shader code. stopped at operand #10"}));
  EXPECT_EQ(fake_d3d::calls_of("set_ps_const"), (Lines{"set_ps_const(1, 1: 1 4 2 8)"}));
}

TEST_F(Interp, IllegalInstructionAndGoOn)
{
  FatalRecorder fatals;
  run(cat({imm_vec(0, 1, 1, 1, 1), {(int)op2(SET_GVEC, 0, 3), (int)op2(FSH_CONST, 0, 0)}}));
  EXPECT_EQ(fatals.messages(), (Lines{"exec_stcode: illegal instruction 33 SET_GVEC (index=5)"}));
  EXPECT_EQ(fake_d3d::calls_of("set_ps_const").size(), 1u);
}

TEST_F(Interp, RegistersAndImmediates)
{
  // IMM_REAL1 of 1.0 into cell 1, IMM_SVEC1, MAKE_VEC from cells 6 and 7, INVERSE, a built-in function.
  run({(int)(IMM_REAL1 | 1 << 8 | 0x3F80u << 16), (int)(IMM_SVEC1 | 4 << 8 | 0x4000u << 16), (int)op1(IMM_REAL, 8), fword(3),
       (int)op3(MAKE_VEC, 12, 1, 8), 6 | 7 << 16, (int)op2(INVERSE, 12, 4), (int)op2(FSH_CONST, 0, 12),
       (int)op3(CALL_FUNCTION, functional::BF_MAX, 16, 2), 1, 8, (int)op2(FSH_CONST, 1, 16)});
  // Cells 6 and 7 are the last two of the SVEC1 at 4.
  const Lines ps = fake_d3d::calls_of("set_ps_const");
  ASSERT_EQ(ps.size(), 1u);
  EXPECT_EQ(ps[0].rfind("set_ps_const(0, 2: -1 -3 -2 -2 3 ", 0), 0u) << ps[0];
}

TEST_F(Interp, RenderStatesFollowTheSwitches)
{
  run({(int)op1(CULL, 2), (int)op1(COLORWRITE, 0x1F), (int)op1(ZWRITE_IMM, 1), (int)op1(ATESTFUNC, 0xFFFF),
       (int)op3(STENCIL_ON, 3, 7, 1), 2 | 4 << 16, (int)op1(NOABLEND, 0)});
  EXPECT_EQ(fake_d3d::calls, (Lines{"setcull(2)", "writemask(0x1f)", "setzwrite(1)", "setstencil(3, 7)", "setstoper(1, 2, 4)",
                                    "setsepablend(0)"}));
  ShaderElement::override_flags = 3; // leave stencil and cull alone
  ShaderElement::stcode_color_wmask = 0x7;
  ShaderElement::stcode_depth_wmask = 0;
  fake_d3d::calls.clear();
  again();
  EXPECT_EQ(fake_d3d::calls, (Lines{"writemask(0x7)", "setzwrite(0)", "setsepablend(0)"}));
  ShaderElement::override_flags = 0;
  ShaderElement::stcode_color_wmask = 0xFFFF;
  ShaderElement::stcode_depth_wmask = 1;
}

TEST_F(Interp, TexturesAreTakenOnceAndMeasured)
{
  fake_d3d::reset();
  BaseTexture *t = d3d::create_tex(nullptr, 8, 4, 0, 1, "texA");
  tex = register_managed_tex("a.dds", t);
  run({(int)op2(GET_TEX, 4, OFS_DIFFUSE), (int)op2(TEXTURE, 3, 4), (int)op2(HALF_INV_SIZE, 8, 4), (int)op2(FSH_CONST, 0, 8),
       (int)op2(GET_TEX, 12, OFS_SECOND), (int)op2(HALF_INV_SIZE, 16, 12), (int)op2(SAMPLE_CONSTS, 20, 12),
       (int)op2(FSH_CONST, 1, 32), (int)op2(GET_TEX, 36, OFS_SCALE), (int)op2(TEXTURE, 5, 36)});
  // A texture read where the element holds no texture slot (a real here) binds nothing.
  EXPECT_EQ(fake_d3d::calls_of("set_tex"), (Lines{"set_tex(1, 3, texA, 1)", "set_tex(1, 5, null, 1)"}));
  // 0.5 / size; and without a texture SAMPLE_CONSTS measures 1 x 1.
  EXPECT_EQ(fake_d3d::calls_of("set_ps_const"), (Lines{"set_ps_const(0, 2: 0.0625 0.125 0 0 1 1 255 -128)"}));
  EXPECT_EQ(get_managed_texture_refcount(tex), 1);
  again();
  EXPECT_EQ(get_managed_texture_refcount(tex), 1);
  mat->delRef();
  mat = nullptr;
  EXPECT_EQ(get_managed_texture_refcount(tex), 0);
  unregister_managed_tex(tex);
  t->destroy();
}

TEST_F(Interp, VariableCollectionAndTexturesOnly)
{
  run({});
  const int level = VariableMap::getVariableId("level") >> 16;
  const std::vector<int> dyn = {(int)op2(GET_GREAL, level, 0), (int)op2(10 /* GET_REAL */, OFS_SCALE, 0),
                                (int)op2(VPR_ARRAY, 510, 0)};
  Tab<uint8_t> out(tmpmem);
  Color4 arr[1] = {{5, 6, 7, 8}};
  GenSlice<const Color4> view(arr, 1);
  mat->setVPRArray(&view);
  elem->exec_dynvarcode(GenSlice<const int>(dyn.data(), (int64_t)dyn.size()), out);
  // 4 + 4, then the count 1, one vector and room for the second of 512 - 510.
  ASSERT_EQ(out.size(), 4 + 4 + 4 + 16 + 16);
  float f[2];
  memcpy(f, out.data(), 8);
  EXPECT_EQ(f[0], 0.1f);
  EXPECT_EQ(f[1], 2.f);
  int cnt;
  memcpy(&cnt, out.data() + 8, 4);
  EXPECT_EQ(cnt, 1);

  fake_d3d::calls.clear();
  const std::vector<int> lm = {(int)op2(GET_TEX, 4, OFS_DIFFUSE), (int)op2(TEXTURE, 2, 4), (int)op1(CULL, 1),
                               (int)op2(SET_GVEC, 0, 0)};
  FatalRecorder fatals;
  elem->exec_stcode_lmtex(GenSlice<const int>(lm.data(), (int64_t)lm.size()), true);
  EXPECT_EQ(fake_d3d::calls, (Lines{"settex(2, null)"}));
  EXPECT_EQ(fatals.messages(), (Lines{"exec_stcode_lmtex: illegal instruction 33 SET_GVEC (index=3)"}));
}

TEST_F(Interp, SnapshotStandsForTheGlobals)
{
  // Globals 3 (tint) and 1 (level), found at the snapshot offsets the pass lists.
  run({(int)op2(GET_GVEC, 0, 3), (int)op2(FSH_CONST, 0, 0), (int)op2(GET_GREAL, 4, 1), (int)op3(MAKE_VEC, 8, 4, 4), 4 | 4 << 16,
       (int)op2(FSH_CONST, 1, 8)},
      {{3, 0}, {1, 16}});
  unsigned key;
  ASSERT_EQ(elem->selectDynamicVariant(key), 0);
  uint8_t snapshot[20];
  const float tint[4] = {9, 8, 7, 6}, level = 0.25f;
  memcpy(snapshot, tint, 16);
  memcpy(snapshot + 16, &level, 4);
  fake_d3d::calls.clear();
  elem->exec_stcode(GenSlice<int>(shBinDump.stcode[0].data, shBinDump.stcode[0].num), snapshot);
  EXPECT_EQ(fake_d3d::calls, (Lines{"set_ps_const(0, 2: 9 8 7 6 0.25 0.25 0.25 0.25)"}));
}

TEST_F(Interp, DumpOffsetsAndArraysStayInBounds)
{
  // Material offsets anywhere in their 12-bit field read inside the element's data.
  run({(int)op2(9 /* GET_VEC */, 0, 4080), (int)op2(FSH_CONST, 0, 0)});
  EXPECT_EQ(fake_d3d::calls, (Lines{"set_ps_const(0, 1: 0 0 0 0)"}));

  // An array count from the dump beyond the driver's constants is cut at the limit.
  Driver3dDesc &desc = fake_d3d::driver_desc();
  const int limit = desc.maxVsConsts;
  desc.maxVsConsts = 40;
  run({(int)op2(VPR_ARRAY, 36, 20)});
  std::vector<Color4> arr(10, Color4{1, 1, 1, 1});
  GenSlice<const Color4> view(arr.data(), 10);
  mat->setVPRArray(&view);
  fake_d3d::calls.clear();
  ShaderElement::invalidate_cached_state_block();
  elem->render(0, 3, -1, 1);
  EXPECT_EQ(fake_d3d::calls_of("set_vs_const(36, 4:").size(), 1u);
  desc.maxVsConsts = limit;
}

// A program of the dump is taken apart on its first run; the same words
// elsewhere go through the decoder word by word. Both must make the same
// calls, on the first run and on later ones (registers written by merged
// pairs included).
TEST_F(Interp, TakenApartProgramsCallAsTheDecoder)
{
  const int tint = 3; // the writer's colour global
  const std::vector<std::vector<int>> programs = {
      // global into a register sent as a constant, then that register read again;
      // a constant reading another register; a trailing load with no consumer
      {(int)op2(GET_GVEC, 4, tint), (int)op2(VPR_CONST, 2, 4), (int)op3(ADD_VEC, 8, 4, 4), (int)op2(FSH_CONST, 1, 8),
       (int)op2(GET_GVEC, 12, tint), (int)op2(VPR_CONST, 40, 12), (int)op2(GET_GVEC, 16, tint), (int)op2(FSH_CONST, 0, 4),
       (int)op2(GET_GVEC, 20, tint), (int)op2(FSH_CONST, 2, 20), (int)op2(GET_GVEC, 24, tint)},
      // immediates sent at once, to the pixel stage, and past a constant of another register
      cat({imm_vec(0, 1, 2, 3, 4),
           {(int)op2(VPR_CONST, 0, 0)},
           imm_vec(4, 5, 6, 7, 8),
           {(int)op2(FSH_CONST, 3, 4)},
           imm_vec(8, 9, 10, 11, 12),
           {(int)op2(VPR_CONST, 1, 0), (int)op2(VPR_CONST, 31, 8), (int)op2(VPR_CONST, 33, 8)}}),
      // textures bound from their own register and from another; the matrix staged and sent
      {(int)op2(GET_TEX, 4, OFS_DIFFUSE), (int)op2(TEXTURE, 3, 4), (int)op2(GET_TEX, 8, OFS_SECOND), (int)op2(TEXTURE, 5, 4),
       (int)op2(TEXTURE, 6, 8), (int)op1(GLOBTM, 28), (int)op1(GLOBTM, 29), (int)op1(GLOBTM, 0)},
      // transforms keep the whole program to the decoder
      {(int)op1(GLOBTM, 0), (int)op2(WTM, 4, 3), (int)op2(VPR_CONST, 4, 4), (int)op2(GET_GVEC, 8, tint),
       (int)op2(VPR_CONST, 5, 8), (int)op1(CULL, 1), (int)op2(WTM, 12, 0), (int)op2(FSH_CONST, 0, 12)},
  };
  fake_d3d::reset();
  BaseTexture *t = d3d::create_tex(nullptr, 8, 4, 0, 1, "texA");
  tex = register_managed_tex("a.dds", t);
  TMatrix4 w = TMatrix4::IDENT;
  w.m[3][0] = 5;
  for (size_t k = 0; k < programs.size(); k++)
  {
    SCOPED_TRACE(k);
    run(programs[k]);
    d3d::settm(TM_WORLD, mat44f::from(w));
    fake_d3d::calls.clear();
    again();
    const Lines first = fake_d3d::calls;
    EXPECT_FALSE(first.empty());
    fake_d3d::calls.clear();
    again();
    EXPECT_EQ(fake_d3d::calls, first);
    std::vector<int> copy = programs[k];
    fake_d3d::calls.clear();
    elem->exec_stcode(GenSlice<int>(copy.data(), (int)copy.size()));
    EXPECT_EQ(fake_d3d::calls, first);
  }
  mat->delRef();
  mat = nullptr;
  unregister_managed_tex(tex);
  t->destroy();
}
