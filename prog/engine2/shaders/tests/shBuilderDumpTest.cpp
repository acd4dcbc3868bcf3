// A dump from the test kit's builder: a GUI-like class made a material by
// name, its element's per-draw code on the recording driver, its class
// description, and a stored properties record of the kit's writer.
#include "../scriptSMat.h"
#include "../shMatRegistry.h"

#include <shaders/shaderBinDump.h>
#include <shaders/shaderDbg.h>
#include <shaders/shaderGlobal.h>
#include <shaders/shaderVdecl.h>
#include <shaders/shaders.h>

#include <3d/texMgr.h>

#include <testSupport/fakeDrv3d.h>
#include <testSupport/logRecorder.h>
#include <testSupport/materialProps.h>
#include <testSupport/shaderDumpBuilder.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace shaderbindump;
using testsupport::LogRecorder;
using Lines = std::vector<std::string>;

namespace
{
// Registers count single components, so a vector takes four: viewportRect fills 4 to 7, the
// immediate vector 8 to 11, tint 12 to 15, and the texture starts at 16, all within maxRegSize 32.
// Vertex constants 4 and 5 follow directly on the four vectors of GLOBTM 0, which lets the draw
// send six vectors in one call. GET_TEX 16 0 reads offset 0 of the element's variables, so it has
// to agree with the stVar entry of tex.
const char *const DUMP = R"(kind:t="dump"
maxRegSize:i=32
global { name:t="viewportRect"; type:t="color4"; value:p4=0.5,0.25,-1,1; }
global { name:t="tint"; type:t="color4"; value:p4=1,0.5,0.25,1; }
stcode { name:t="gui"; op:t="GLOBTM 0"; op:t="GET_GVEC 4 viewportRect"; op:t="VPR_CONST 4 4"; op:t="IMM_VEC 8 1 2 3 4";
         op:t="VPR_CONST 5 8"; op:t="GET_GVEC 12 tint"; op:t="FSH_CONST 0 12"; op:t="GET_TEX 16 0"; op:t="TEXTURE 0 16"; }
stcode { name:t="blk"; op:t="CULL 1"; op:t="ZTEST 0"; }
vprog { name:t="gui"; file:t="guiDefault.vert"; }
fshader { name:t="gui"; file:t="guiDefault.frag"; }
class {
  name:t="gui_default"
  var { name:t="tex"; type:t="texture"; value:i=-1; }
  var { name:t="scale"; type:t="real"; value:r=2; }
  shref { name:t="main"; vprog:t="gui"; fshader:t="gui"; stcode:t="gui"; stblkcode:t="blk"; }
  init { var:t="tex"; op:t="TEXTURE 0"; }
  code {
    varSize:i=32
    pass { rpass:t="main"; }
    stVar { var:t="tex"; ofs:i=0; }
    stVar { var:t="scale"; ofs:i=16; }
    channel { usage:t="pos"; type:t="float2"; }
    channel { usage:t="vcol"; type:t="e3dcolor"; }
    channel { usage:t="tc"; type:t="float2"; }
  }
}
)";

// The dump is loaded into the global shBinDump, so SetUp loads it afresh for each test and
// TearDown empties the shared tables again. The image bytes are a member and stay allocated for
// the whole test.
class BuilderDump : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The program handle 3 in the expected calls relies on a driver that starts numbering anew.
    fake_d3d::reset();
    testsupport::ShaderDumpBuilder b;
    ASSERT_TRUE(b.build(DUMP, file)) << b.error();
    ASSERT_TRUE(shBinDump.loadData(file.data(), (int)file.size(), true));
  }
  void TearDown() override
  {
    shBinDump.clear();
    // The variant marks, declarations and registries are shared state as well; left behind, they
    // could carry this dump's ids into the next test.
    resetInvalidVariantMarks();
    close_vdecl();
    shaders_internal::close_registries();
  }
  testsupport::Bytes file;
};
} // namespace

TEST_F(BuilderDump, ElementMakesTheOrderedDriverCalls)
{
  BaseTexture *t = d3d::create_tex(nullptr, 4, 4, 0, 1, "gui");
  const TEXTUREID tid = register_managed_tex("gui.dds", t);
  ShaderMaterial *m = new_shader_material_by_name("gui_default");
  ASSERT_TRUE(m);
  m->addRef();
  m->set_texture(0, tid);
  // The static initialisation ran at creation: texture slot 0 was -1 then.
  TEXTUREID var_tex = 0;
  ASSERT_TRUE(m->getTextureVariable(VariableMap::getVariableId("tex"), var_tex));
  EXPECT_EQ(var_tex, BAD_TEXTUREID);
  // This writes the variable itself, which set_texture did not do after creation; the draw below
  // binds gui only because of this step.
  ASSERT_TRUE(m->set_texture_param(VariableMap::getVariableId("tex"), tid));
  ShaderElement *e = m->make_elem();
  ASSERT_TRUE(e);
  // The entries hold type, usage and usage index: 0x10000 is float2 and 0x40000 e3dcolor, while
  // usages 0, 2 and 3 are pos, vcol and tc.
  const CompiledShaderChannelId ch[] = {{0x10000, 0, 0}, {0x40000, 2, 0}, {0x10000, 3, 0}};
  EXPECT_TRUE(m->checkChannels(ch, 3));
  fake_d3d::calls.clear();
  ASSERT_TRUE(e->setStates());
  // The first draw makes two shaders with a driver command after each, then the declaration and
  // the linked program, which are the six calls skipped.
  const Lines calls(fake_d3d::calls.begin() + 6, fake_d3d::calls.end()); // after the programs and their declaration
  // The block program runs before the draw code. Textures are set when their op is met, but
  // constants are gathered and sent at the end, one run per stage: set_tex precedes tint although
  // FSH_CONST stands earlier in the code. Of the six vertex vectors, 0 to 3 are the identity
  // matrix, 4 is viewportRect and 5 the immediate 1 2 3 4.
  EXPECT_EQ(calls, (Lines{
                       "set_program(3)",
                       "setcull(1)",
                       "setzenable(0)",
                       "getglobtm()",
                       "set_tex(1, 0, gui, 1)",
                       "set_ps_const(0, 1: 1 0.5 0.25 1)",
                       "set_vs_const(0, 6: 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 0.5 0.25 -1 1 1 2 3 4)",
                   }));
  // The material goes first, so nothing of it still names the texture when the id and the texture
  // are removed.
  m->delRef();
  unregister_managed_tex(tid);
  t->destroy();
}

TEST_F(BuilderDump, ClassDescription)
{
  LogRecorder log({LOGLEVEL_DEBUG});
  dumpShaderInfo(*shBinDump.findShaderClass("gui_default"));
  std::string all;
  for (const std::string &s : log.texts(LOGLEVEL_DEBUG)) all += s;
  // The stride of 20 is 8 + 4 + 8 bytes for float2, e3dcolor and float2. With no variant
  // intervals, each table has the single entry 0 -> 0. In the shref, s0 and s1 are the positions
  // of gui and blk among the dump's stcode blocks.
  EXPECT_EQ(all, "--- shader[0] gui_default dump:\n"
                 " local vars(2):  0: tex[1]= tex(-1)\n"
                 "  1: scale[0]= real(2.000)\n"
                 "\n static init(1):\n"
                 "  tex <- texture[0]\n"
                 "\n static variant table[EQUAL, 1->1]:\n"
                 "\n  Table:\n"
                 "       0 ->     0:   \n"
                 "  code[0]: passes=1 initCode=0, channels=3, varSize=32, lmOfs=-1, codeFlags=0x00000000 vertexStride=20\n"
                 "   stvarmap(2):\n"
                 "    [0] tex  -> 0\n"
                 "    [1] scale  -> 16\n"
                 "\n  vertex channels(3):\n"
                 "   0: float2: pos0 [0] 0/0\n"
                 "   1: e3dcolor: vcol0 [0] 2/0\n"
                 "   2: float2: tc0 [0] 3/0\n"
                 "\n   dynamic variant table[EQUAL, 1->1]:\n"
                 "\n    Table:\n"
                 "         0 ->     0:   dvc=0 gvm=0  shref[0]=(v0,p0,s0,s1)\n"
                 "--- end of dump ---\n");
}

TEST_F(BuilderDump, StoredPropertiesOfTheKitsWriter)
{
  testsupport::MaterialPropsDesc d;
  d.className = "gui_default";
  // The record stores an index into the id list given to patchData, so 1 picks 41 out of {40, 41}.
  // The variable tex is stored as 0 and gets 41 from slot 0 while patching.
  d.textures[0] = 1;
  d.vars = {{3, {0}, 0}, {1, {7}, 0}};
  testsupport::Bytes block = testsupport::write_material_props(d);
  const int ids[] = {40, 41};
  ShaderMaterialProperties *p = (ShaderMaterialProperties *)block.data();
  ASSERT_TRUE(p->patchData(block.data(), GenSlice<const int>(ids, 2), (int64_t)block.size()));
  EXPECT_STREQ(p->sclass->name.p, "gui_default");
  EXPECT_EQ(p->textures[0], 41);
  EXPECT_EQ(p->stvar[0].texId, 41); // the static initialisation
  EXPECT_EQ(p->stvar[1].r, 7.f);

  d.varsPastEnd = true;
  // Assigning block may replace the buffer p points into, so p must not be used from here on.
  block = testsupport::write_material_props(d);
  EXPECT_FALSE(((ShaderMaterialProperties *)block.data())->patchData(block.data(), {}, (int64_t)block.size()));
}

TEST_F(BuilderDump, PassWithoutBlockProgramDraws)
{
  const char *const dump = R"(kind:t="dump"
maxRegSize:i=8
global { name:t="tint"; type:t="color4"; value:p4=1,1,1,1; }
stcode { name:t="p"; op:t="GET_GVEC 0 tint"; op:t="FSH_CONST 1 0"; }
vprog { name:t="v"; file:t="guiDefault.vert"; }
fshader { name:t="f"; file:t="guiDefault.frag"; }
class {
  name:t="plain"
  shref { name:t="main"; vprog:t="v"; fshader:t="f"; stcode:t="p"; }
  code { pass { rpass:t="main"; } channel { usage:t="pos"; type:t="float2"; } }
}
)";
  testsupport::ShaderDumpBuilder b;
  testsupport::Bytes f;
  ASSERT_TRUE(b.build(dump, f)) << b.error();
  // SetUp has already loaded the fixture's dump, which has to go before another takes its place.
  shBinDump.clear();
  ASSERT_TRUE(shBinDump.loadData(f.data(), (int)f.size(), true));
  ShaderMaterial *m = new_shader_material_by_name_optional("plain");
  ASSERT_TRUE(m);
  m->addRef();
  ShaderElement *e = m->make_elem();
  fake_d3d::calls.clear();
  ASSERT_TRUE(e->setStates());
  EXPECT_EQ(fake_d3d::calls.back(), "set_ps_const(1, 1: 1 1 1 1)");
  // A start index of -1 asks for a draw without indices, hence draw and not drawind.
  e->render(0, 0, -1, 2);
  EXPECT_EQ(fake_d3d::calls.back(), "draw(4, 0, 2, 0)");
  m->delRef();
}
