// Recorded state blocks of render elements: sharing of equal blocks, the
// applied-block cache, what recording keeps of depth bias and colour mask,
// old-style blocks, refused and dead blocks and the table's limit.
#include "../scriptSMat.h"
#include "../shMatRegistry.h"
#include "../shStateBlock.h"

#include <shaders/shaderBinDump.h>
#include <shaders/shaderDbg.h>
#include <shaders/shaderGlobal.h>
#include <shaders/shaderVdecl.h>
#include <shaders/shaders.h>

#include <3d/driver3dDesc.h>
#include <3d/drv3d.h>
#include <3d/texMgr.h>

#include <testSupport/fakeDrv3d.h>
#include <testSupport/fatalRecorder.h>
#include <testSupport/logRecorder.h>
#include <testSupport/shaderDumpBuilder.h>

#include <gtest/gtest.h>

#include <math.h>
#include <memory>
#include <string>
#include <vector>

using namespace shaderbindump;
using testsupport::FatalRecorder;
using testsupport::LogRecorder;
using Lines = std::vector<std::string>;

namespace
{
// Two classes whose block programs differ in text but record the same
// bytes; a per-draw depth bias; an old-style block; a block that names a
// constant outside its own.
const char *const DUMP = R"(kind:t="dump"
maxRegSize:i=32
stcode { name:t="draw"; op:t="IMM_REAL 0 2"; op:t="ZBIAS 0"; }
stcode { name:t="blk_a"; op:t="STATIC_BLOCK 1 0 1 0 0 2"; op:t="GET_TEX 0 0"; op:t="TEXTURE 0 0"; op:t="GET_VEC 4 16";
         op:t="FSH_CONST 2 4"; op:t="IMM_REAL 8 2"; op:t="ZBIAS 8"; op:t="SLOPEZBIAS 8"; op:t="COLORWRITE 31"; op:t="CULL 1"; }
stcode { name:t="blk_b"; op:t="STATIC_BLOCK 1 0 1 0 0 2"; op:t="IMM_REAL 8 2"; op:t="CULL 1"; op:t="COLORWRITE 15";
         op:t="SLOPEZBIAS 8"; op:t="ZBIAS 8"; op:t="GET_VEC 12 16"; op:t="FSH_CONST 2 12"; op:t="GET_TEX 4 0"; op:t="TEXTURE 0 4"; }
stcode { name:t="old"; op:t="CULL 2"; }
stcode { name:t="wide"; op:t="STATIC_BLOCK 0 0 1 0 0 2"; op:t="IMM_VEC 4 1 1 1 1"; op:t="FSH_CONST 3 4"; }
stcode { name:t="div"; op:t="STATIC_BLOCK 0 0 1 0 0 2"; op:t="IMM_REAL 0 1"; op:t="IMM_REAL 1 -0"; op:t="IMM_REAL 4 0";
         op:t="DIV_REAL 2 0 1"; op:t="DIV_REAL 3 0 4"; op:t="FSH_CONST 2 0"; }
vprog { name:t="gui"; file:t="guiDefault.vert"; }
fshader { name:t="gui"; file:t="guiDefault.frag"; }
class {
  name:t="mat_a"
  var { name:t="tex"; type:t="texture"; value:i=-1; }
  var { name:t="color"; type:t="color4"; value:p4=1,0.5,0.25,1; }
  shref { name:t="main"; vprog:t="gui"; fshader:t="gui"; stcode:t="draw"; stblkcode:t="blk_a"; }
  code { varSize:i=32; pass { rpass:t="main"; } stVar { var:t="tex"; ofs:i=0; } stVar { var:t="color"; ofs:i=16; }
         channel { usage:t="pos"; type:t="float2"; } }
}
class {
  name:t="mat_b"
  var { name:t="tex"; type:t="texture"; value:i=-1; }
  var { name:t="color"; type:t="color4"; value:p4=1,0.5,0.25,1; }
  shref { name:t="main"; vprog:t="gui"; fshader:t="gui"; stcode:t=""; stblkcode:t="blk_b"; }
  code { varSize:i=32; pass { rpass:t="main"; } stVar { var:t="tex"; ofs:i=0; } stVar { var:t="color"; ofs:i=16; }
         channel { usage:t="pos"; type:t="float2"; } }
}
class {
  name:t="mat_div"
  shref { name:t="main"; vprog:t="gui"; fshader:t="gui"; stcode:t=""; stblkcode:t="div"; }
  code { varSize:i=16; pass { rpass:t="main"; } channel { usage:t="pos"; type:t="float2"; } }
}
class {
  name:t="mat_old"
  shref { name:t="main"; vprog:t="gui"; fshader:t="gui"; stcode:t=""; stblkcode:t="old"; }
  code { varSize:i=16; pass { rpass:t="main"; } channel { usage:t="pos"; type:t="float2"; } }
}
class {
  name:t="mat_wide"
  shref { name:t="main"; vprog:t="gui"; fshader:t="gui"; stcode:t=""; stblkcode:t="wide"; }
  code { varSize:i=16; pass { rpass:t="main"; } channel { usage:t="pos"; type:t="float2"; } }
}
)";

// Each test runs on a fresh recording driver and a freshly loaded DUMP. The block table, the
// applied-block id and the registries are process-wide, so SetUp and TearDown have to bring them
// back to a known state between tests.
class StateBlocks : public ::testing::Test
{
protected:
  void SetUp() override
  {
    fake_d3d::reset();
    testsupport::ShaderDumpBuilder b;
    ASSERT_TRUE(b.build(DUMP, file)) << b.error();
    ASSERT_TRUE(shBinDump.loadData(file.data(), (int)file.size(), true));
    tex = d3d::create_tex(nullptr, 4, 4, 0, 1, "gui");
    texId = register_managed_tex("gui.dds", tex);
    // The applied-block id outlives a test while the table starts again from empty. A leftover id
    // could equal that of a newly recorded block, which would then be taken as current and make
    // none of the calls the tests expect.
    shaders_internal::cached_state_block = -1;
  }
  // Order matters: the materials go first, because their elements still hold block ids and the
  // texture. Only then are the texture, the dump, the registries and finally the block table taken
  // down.
  void TearDown() override
  {
    for (ShaderMaterial *m : mats) m->delRef();
    mats.clear();
    unregister_managed_tex(texId);
    tex->destroy();
    shBinDump.clear();
    resetInvalidVariantMarks();
    close_vdecl();
    shaders_internal::close_registries();
    shaders_internal::close_element_state_blocks();
  }
  // Returns a borrowed element, or null for an unknown class. The fixture's reference is on the
  // material, kept in mats until TearDown, so tests never release the element themselves. Classes
  // without a "tex" variable, such as mat_old, go through the same texture call.
  ScriptedShaderElement *element(const char *cls)
  {
    ShaderMaterial *m = new_shader_material_by_name(cls);
    if (!m) return nullptr;
    m->addRef();
    mats.push_back(m);
    m->set_texture_param(VariableMap::getVariableId("tex"), texId);
    return (ScriptedShaderElement *)m->make_elem();
  }
  // Drops everything up to and including the first set_program call, so a test compares only state
  // and draw calls. For {x, set_program(..), draw(..)} it returns {draw(..)}; with no set_program
  // in the list it returns the list whole.
  static Lines after_program(const Lines &calls)
  {
    for (size_t i = 0; i < calls.size(); i++)
      if (calls[i].rfind("set_program(", 0) == 0) return Lines(calls.begin() + i + 1, calls.end());
    return calls;
  }

  testsupport::Bytes file;
  BaseTexture *tex = nullptr;
  TEXTUREID texId = BAD_TEXTUREID;
  std::vector<ShaderMaterial *> mats;
};
} // namespace

// The two programs use different registers and another order, and one writes mask 31 where the
// other writes 15. Recording keeps four bits, 31 & 15 = 15, so both end as the same bytes and the
// second element must get the first one's id.
TEST_F(StateBlocks, EqualBlocksOfTwoMaterialsShareOneRecord)
{
  ScriptedShaderElement *a = element("mat_a"), *b = element("mat_b");
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->setStates(0, false));
  ASSERT_TRUE(b->setStates(0, false));
  const int id = a->passIdsOf(0)[0].id;
  EXPECT_GE(id, 0);
  EXPECT_LT(id, MAX_STATE_BLOCKS);
  EXPECT_EQ(b->passIdsOf(0)[0].id, id);
  EXPECT_EQ(ShaderStateBlock::blocks[id].refCount, 2);
  // The block holds one texture and one constant of four floats (16 bytes). The sum is counted
  // once although two elements refer to it.
  EXPECT_EQ(ShaderStateBlock::memAllocated, 8 + 16);

  // Resetting gives back this element's reference and marks its pass -2, no longer an index into
  // the table. The slot must survive because the other element still counts on it.
  a->resetStateBlocks();
  EXPECT_EQ(a->passIdsOf(0)[0].id, -2);
  EXPECT_EQ(ShaderStateBlock::blocks[id].refCount, 1);
  fake_d3d::calls.clear();
  // The shared block was the last one applied. Without forgetting that, setStates could succeed on
  // the cached id alone and prove nothing about the record.
  ShaderElement::invalidate_cached_state_block();
  EXPECT_TRUE(b->setStates(0, false)); // still live
  b->resetStateBlocks();
  EXPECT_EQ(ShaderStateBlock::blocks.size(), 0); // the last slot went, and the table shrank
  EXPECT_EQ(ShaderStateBlock::memAllocated, 0);
}

TEST_F(StateBlocks, RecordedStatesAndTheApplyOrder)
{
  ScriptedShaderElement *a = element("mat_a");
  ASSERT_TRUE(a);
  fake_d3d::calls.clear();
  // The first draw both records and applies the block. The calls come in a fixed order, not that
  // of the program: blk_a binds its texture before its constant and sets cull last, yet the
  // constant is sent first and cull precedes the bias. States the program never names go out with
  // default values. The per-draw program runs after the block, so its bias is the one in force at
  // the draw.
  a->render(0, 4, -1, 2);
  // Recorded: bias register 2.0 gives -0.002, its slope the negated value,
  // mask 0x1F only its low four bits. The per-draw ZBIAS of the same
  // register sets +0.002.
  EXPECT_EQ(after_program(fake_d3d::calls), (Lines{
                                                "set_ps_const(2, 1: 1 0.5 0.25 1)",
                                                "settex(0, gui)",
                                                "setcull(1)",
                                                "setdepthbias(-0.002)",
                                                "setslopedepthbias(-2)",
                                                "setzwrite(1)",
                                                "setzenable(1)",
                                                "setatest(0)",
                                                "setablend(0)",
                                                "setsepablend(0)",
                                                "setstencil(0)",
                                                "writemask(0xf)",
                                                "setdepthbias(0.002)",
                                                "draw(4, 0, 2, 0)",
                                            }));
  // A second draw of the same pass: the block is current already.
  fake_d3d::calls.clear();
  a->render(0, 4, -1, 2);
  EXPECT_EQ(after_program(fake_d3d::calls), (Lines{"setdepthbias(0.002)", "draw(4, 0, 2, 0)"}));
  // Forced again after the cache is forgotten.
  ShaderElement::invalidate_cached_state_block();
  fake_d3d::calls.clear();
  a->render(0, 4, -1, 2);
  // In this pass writemask comes only from the block, so counting it counts applications of the
  // block.
  EXPECT_EQ(fake_d3d::calls_of("writemask").size(), 1u);
  // A driver that does not blend alpha apart is not told about it.
  Driver3dDesc &desc = fake_d3d::driver_desc();
  const auto caps = desc.capsB;
  desc.capsB &= ~0x400;
  ShaderElement::invalidate_cached_state_block();
  fake_d3d::calls.clear();
  a->render(0, 4, -1, 2);
  // The descriptor is shared with other tests, so the caps are put back before anything is
  // checked.
  desc.capsB = caps;
  EXPECT_TRUE(fake_d3d::calls_of("setsepablend").empty());
  // One setablend shows that the block was applied and only the separate-alpha call was left out.
  EXPECT_EQ(fake_d3d::calls_of("setablend").size(), 1u);
}

TEST_F(StateBlocks, RecordingDividesByZeroAsPerDraw)
{
  // Only +0.0 is a zero divisor: 1 / -0.0 records an infinity, 1 / +0.0
  // is the fatal error and keeps the dividend.
  ScriptedShaderElement *e = element("mat_div");
  ASSERT_TRUE(e);
  FatalRecorder fatals;
  ASSERT_TRUE(e->setStates(0, false));
  // The operand number is a word index from zero: the block header takes words 0 and 1, three
  // IMM_REAL take two each (2 to 7), and the divisions sit at 8 and 9. So the second division is
  // the one reported, and recording still succeeds.
  EXPECT_EQ(fatals.messages(), (Lines{"divide by zero [real] while exec shader code. stopped at operand #9"}));
  const ShaderStateBlock &b = ShaderStateBlock::blocks[e->passIdsOf(0)[0].id];
  // psConsts is a flat float array starting at the block's first constant, number 2. It was filled
  // from registers 0 to 3, so elements 2 and 3 are the two quotients.
  EXPECT_EQ(b.psConsts[2], -INFINITY);
  EXPECT_EQ(b.psConsts[3], 1.f);
}

TEST_F(StateBlocks, ElementSwitchesActWhenABlockIsApplied)
{
  ScriptedShaderElement *a = element("mat_a");
  ASSERT_TRUE(a);
  // These bits make the block leave cull, depth bias and slope bias alone. The write masks below
  // act differently: the calls are still made, with depth write forced to 0 and the recorded
  // colour mask cut to 0xF & 0x3 = 0x3.
  ShaderElement::override_flags = 2 | 4 | 8;
  ShaderElement::stcode_depth_wmask = 0;
  ShaderElement::stcode_color_wmask = 0x3;
  fake_d3d::calls.clear();
  a->setStates(0, false);
  // The switches are static, so they return to their defaults before the checks and cannot leak
  // into later tests.
  ShaderElement::override_flags = 0;
  ShaderElement::stcode_depth_wmask = 1;
  ShaderElement::stcode_color_wmask = 0xFFFF;
  const Lines calls = fake_d3d::calls;
  EXPECT_TRUE(fake_d3d::calls_of("setcull").empty());
  EXPECT_TRUE(fake_d3d::calls_of("setdepthbias").empty());
  EXPECT_TRUE(fake_d3d::calls_of("setslopedepthbias").empty());
  EXPECT_EQ(fake_d3d::calls_of("setzwrite"), (Lines{"setzwrite(0)"}));
  EXPECT_EQ(fake_d3d::calls_of("writemask"), (Lines{"writemask(0x3)"}));
}

TEST_F(StateBlocks, OldStyleBlockRunsOnEveryApplication)
{
  ScriptedShaderElement *e = element("mat_old");
  ASSERT_TRUE(e);
  ASSERT_TRUE(e->setStates(0, false));
  // A program without a STATIC_BLOCK header is not recorded in the table. Its id lies at or above
  // OLDSTYLE_SB_FLAG, which tells it from a table index, and applying it means running the program
  // again.
  EXPECT_GE(e->passIdsOf(0)[0].id, OLDSTYLE_SB_FLAG);
  EXPECT_EQ(fake_d3d::calls_of("setcull"), (Lines{"setcull(2)"}));
  ShaderElement::invalidate_cached_state_block();
  fake_d3d::calls.clear();
  ASSERT_TRUE(e->setStates(0, false));
  EXPECT_EQ(fake_d3d::calls_of("setcull"), (Lines{"setcull(2)"}));
}

// The header of "wide" declares one pixel constant starting at 2, so the block owns constant 2
// alone and writing constant 3 is out of range. The whole block is refused: no draw, no constant
// sent and no slot taken.
TEST_F(StateBlocks, BlockNamingAConstantOutsideItselfIsRefused)
{
  ScriptedShaderElement *e = element("mat_wide");
  ASSERT_TRUE(e);
  LogRecorder log({LOGLEVEL_ERR});
  fake_d3d::calls.clear();
  EXPECT_FALSE(e->setStates(0, false));
  e->render(0, 4, -1, 2);
  EXPECT_TRUE(fake_d3d::calls_of("draw").empty());
  EXPECT_TRUE(fake_d3d::calls_of("set_ps_const").empty());
  ASSERT_FALSE(log.texts(LOGLEVEL_ERR).empty());
  // Program 4 is the position in the dump, counted from zero: draw, blk_a, blk_b, old, wide.
  EXPECT_EQ(log.texts(LOGLEVEL_ERR)[0], "shader 'mat_wide': block program 4 names a constant or texture outside its block");
  EXPECT_EQ(ShaderStateBlock::blocks.size(), 0);
}

TEST_F(StateBlocks, DeadBlockAndFullTable)
{
  ScriptedShaderElement *a = element("mat_a");
  ASSERT_TRUE(a && a->setStates(0, false));
  const int id = a->passIdsOf(0)[0].id;
  ShaderStateBlock::blocks[id].refCount = 0; // broken behind the table's back
  FatalRecorder fatal;
  // The block is still the current one; unless that is forgotten, setStates would have no reason
  // to look at the record and its count.
  ShaderElement::invalidate_cached_state_block();
  EXPECT_FALSE(a->setStates(0, false));
  EXPECT_EQ(fatal.messages(), (Lines{"trying to apply deleted/broken state block, refCount = 0"}));
  // The count is put back so that the element's own release in TearDown finds the reference it
  // holds.
  ShaderStateBlock::blocks[id].refCount = 1;
  fatal.clear();

  // Fill the table with distinct blocks; one more is refused, never given
  // an id that would read as old-style.
  for (int i = ShaderStateBlock::blocks.size(); i < MAX_STATE_BLOCKS; i++)
  {
    ShaderStateBlock sb;
    sb.setDefaults();
    // After setDefaults the blocks differ in cull alone. A distinct value for each index keeps the
    // search for equal blocks from sharing a slot, so every add returns the next index.
    sb.cull = 100 + i;
    ASSERT_EQ(shaders_internal::add_state_block(sb, true), i);
  }
  ShaderStateBlock sb;
  sb.setDefaults();
  // 99 lies below all the fill values, which start at 101, and differs from mat_a's 1, so no equal
  // block exists and a new slot would be needed.
  sb.cull = 99;
  EXPECT_EQ(shaders_internal::add_state_block(sb, true), -1);
  EXPECT_EQ(fatal.messages(), (Lines{"state block maximum limit reached 2048"}));
  EXPECT_EQ(ShaderStateBlock::blocks.size(), MAX_STATE_BLOCKS);
  // An equal one is still shared.
  sb.cull = 100 + 5;
  // Cull 105 is what slot 5 was given. Equal blocks must be looked for before the limit is tested,
  // or a full table would refuse even this one.
  EXPECT_EQ(shaders_internal::add_state_block(sb, true), 5);
}
