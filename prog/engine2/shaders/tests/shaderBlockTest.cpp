// Shader blocks: the layer operations on the block state word, their
// refusals, the block programs (static part recorded once, dynamic part per
// set) and an element's check of the word it was made for.
#include "../scriptSMat.h"
#include "../shMatRegistry.h"
#include "../shStateBlock.h"

#include <shaders/shaderBinDump.h>
#include <shaders/shaderBlock.h>
#include <shaders/shaderDbg.h>
#include <shaders/shaderGlobal.h>
#include <shaders/shaderVdecl.h>
#include <shaders/shaders.h>

#include <testSupport/assertRecorder.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/fatalRecorder.h>
#include <testSupport/logRecorder.h>
#include <testSupport/shaderDumpBuilder.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace shaderbindump;
using testsupport::AssertRecorder;
using testsupport::FatalRecorder;
using Lines = std::vector<std::string>;

namespace
{
// Layers: frame bits 0-1, scene bits 2-3, object bits 4-5. "scene_a" needs
// "frame_a" below it; "frame_a" records a constant from a global and a depth
// write from a register (0) and sets the cull mode per set.
const char *const BLOCKS = R"(
global { name:t="tint"; type:t="color4"; value:p4=1,0.5,0.25,1; }
stcode { name:t="frame"; op:t="BLK_ICODE_LEN 7"; op:t="STATIC_BLOCK 0 0 1 0 0 3"; op:t="GET_GVEC 0 tint";
         op:t="FSH_CONST 3 0"; op:t="IMM_REAL 4 0"; op:t="ZWRITE 4"; op:t="CULL 2"; }
stcode { name:t="skip"; op:t="BLK_ICODE_LEN 1"; op:t="CULL 5"; op:t="ZTEST 0"; }
stcode { name:t="draw"; op:t="CULL 1"; }
stcode { name:t="split"; op:t="BLK_ICODE_LEN 1"; op:t="IMM_VEC 0 7.99993896484375 0 0 0"; }
stcode { name:t="mat_read"; op:t="GET_TEX 4 0"; op:t="TEXTURE 0 4"; }
vprog { name:t="gui"; file:t="guiDefault.vert"; }
fshader { name:t="gui"; file:t="guiDefault.frag"; }
class {
  name:t="needs_frame"
  shref { name:t="main"; vprog:t="gui"; fshader:t="gui"; stcode:t="draw"; stblkcode:t=""; }
  code { varSize:i=16; pass { rpass:t="main"; support:i=1; support:i=17; } channel { usage:t="pos"; type:t="float2"; } }
}
block { name:t="!frame"; layerMask:i=3; layerValue:i=0; }
block { name:t="!obj"; layerMask:i=48; layerValue:i=0; }
block { name:t="!scene"; layerMask:i=12; layerValue:i=0; }
block { name:t="frame_a"; layerMask:i=3; layerValue:i=1; stcode:t="frame"; }
block { name:t="frame_b"; layerMask:i=3; layerValue:i=2; stcode:t="skip"; }
block { name:t="frame_c"; layerMask:i=3; layerValue:i=3; stcode:t="split"; }
block { name:t="obj_a"; layerMask:i=48; layerValue:i=16; }
block { name:t="obj_b"; layerMask:i=48; layerValue:i=32; stcode:t="mat_read"; }
block { name:t="scene_a"; layerMask:i=12; layerValue:i=4; requiredMask:i=3; support:i=1; }
)";

class ShaderBlocks : public ::testing::Test
{
protected:
  void load(const std::string &body)
  {
    testsupport::ShaderDumpBuilder b;
    ASSERT_TRUE(b.build("kind:t=\"dump\"\nmaxRegSize:i=32\n" + body, file)) << b.error();
    ASSERT_TRUE(shBinDump.loadData(file.data(), (int)file.size(), true));
  }
  void SetUp() override
  {
    fake_d3d::reset();
    shaders_internal::cached_state_block = -1;
  }
  void TearDown() override
  {
    ShaderGlobal::setBlock(-1, 0, false);
    shaders_internal::close_shader_block_stateblocks(true);
    shBinDump.clear();
    resetInvalidVariantMarks();
    close_vdecl();
    shaders_internal::close_registries();
    shaders_internal::close_element_state_blocks();
    ShaderGlobal::enableAutoBlockChange(false);
  }
  int id(const char *name) { return ShaderGlobal::getBlockId(name); }
  testsupport::Bytes file;
};
} // namespace

TEST_F(ShaderBlocks, NoBlockTableDoesNothing)
{
  load("global { name:t=\"tint\"; type:t=\"color4\"; value:p4=1,1,1,1; }");
  EXPECT_EQ(ShaderGlobal::getBlock(0), -1);
  EXPECT_EQ(ShaderGlobal::getBlockId("frame_a"), -1);
  fake_d3d::calls.clear();
  ShaderGlobal::setBlock(3, 0, true);
  EXPECT_TRUE(fake_d3d::calls.empty());
  EXPECT_EQ(ShaderGlobal::getCurBlockStateWord(), 0u);
}

TEST_F(ShaderBlocks, LayersAndTheStateWord)
{
  load(BLOCKS);
  EXPECT_EQ(id("nope"), -1);
  {
    FatalRecorder fatal;
    EXPECT_EQ(ShaderGlobal::getBlockId("scene_a", 0), id("scene_a"));
    EXPECT_EQ(fatal.messages(), (Lines{"block <scene_a> doesn't belong to layer #0, block mask=000C, required=0003"}));
  }
  // The scene block needs the frame block below it.
  EXPECT_FALSE(ShaderGlobal::checkBlockCompatible(id("scene_a"), 1));
  {
    FatalRecorder fatal;
    ShaderGlobal::setBlock(id("scene_a"), 1);
    EXPECT_EQ(fatal.messages(),
              (Lines{"block <scene_a> cannot be set when stateWord=0000\n\ncurrent blocks=(NULL:NULL:NULL)\n"}));
  }
  ShaderGlobal::setBlock(-1, 0);
  ShaderGlobal::setBlock(id("frame_a"), 0);
  // Setting the frame invalidates the layers above: all their bits set.
  EXPECT_EQ(ShaderGlobal::getCurBlockStateWord(), 0x3Du);
  EXPECT_EQ(ShaderGlobal::decodeBlock(0x3D, 1), -3);
  EXPECT_TRUE(ShaderGlobal::checkBlockCompatible(id("scene_a"), 1));
  EXPECT_FALSE(ShaderGlobal::checkBlockCompatible(id("scene_a"), 0));
  ShaderGlobal::setBlock(id("scene_a"), 1);
  ShaderGlobal::setBlock(id("obj_a"), 2);
  EXPECT_EQ(ShaderGlobal::getCurBlockStateWord(), 0x15u);
  EXPECT_EQ(ShaderGlobal::getBlock(0), id("frame_a"));
  EXPECT_EQ(ShaderGlobal::getBlock(2), id("obj_a"));
  EXPECT_EQ(ShaderGlobal::decodeBlock(0x15, 1), id("scene_a"));
  EXPECT_EQ(ShaderGlobal::decodeBlock(0x15, 0), id("frame_a"));

  // Reset of layer 1 takes layer 2 with it and leaves layer 0 alone.
  ShaderGlobal::setBlock(-1, 1);
  EXPECT_EQ(ShaderGlobal::getCurBlockStateWord(), 0x01u);
  EXPECT_EQ(ShaderGlobal::getBlock(1), -1);
  EXPECT_EQ(ShaderGlobal::getBlock(2), -1);
  EXPECT_EQ(ShaderGlobal::getBlock(0), id("frame_a"));

  // A block without requirement fits whatever is below it.
  EXPECT_TRUE(ShaderGlobal::checkBlockCompatible(id("obj_a"), 2));
  ShaderGlobal::setBlock(-1, 0);
  EXPECT_TRUE(ShaderGlobal::checkBlockCompatible(id("obj_a"), 2));
  ShaderGlobal::setBlock(id("obj_a"), 2);
  EXPECT_EQ(ShaderGlobal::getCurBlockStateWord(), 0x10u);

  // A word naming layer 0's null block resets every layer, nothing else.
  ShaderGlobal::setBlock(id("frame_a"), 0);
  ShaderGlobal::changeStateWord(0x15);
  EXPECT_EQ(ShaderGlobal::getBlock(1), id("scene_a"));
  EXPECT_EQ(ShaderGlobal::getBlock(2), id("obj_a"));
  ShaderGlobal::changeStateWord(0x14);
  EXPECT_EQ(ShaderGlobal::getCurBlockStateWord(), 0x00u);
  for (int l = 0; l < 3; l++) EXPECT_EQ(ShaderGlobal::getBlock(l), -1);

  EXPECT_FALSE(ShaderGlobal::enableAutoBlockChange(true));
  EXPECT_TRUE(ShaderGlobal::enableAutoBlockChange(false));
}

TEST_F(ShaderBlocks, StaticPartRecordedOnceDynamicPartPerSet)
{
  load(BLOCKS);
  const int frame = id("frame_a");
  fake_d3d::calls.clear();
  ShaderGlobal::setBlock(frame, 0);
  const Lines first = fake_d3d::calls;
  // The recorded depth write is the register's value (0), not its number.
  EXPECT_EQ(first, (Lines{"set_ps_const(3, 1: 1 0.5 0.25 1)", "setcull(3)", "setdepthbias(0)", "setslopedepthbias(0)",
                          "setzwrite(0)", "setzenable(1)", "setatest(0)", "setablend(0)", "setsepablend(0)", "setstencil(0)",
                          "writemask(0xf)", "setcull(2)"}));
  // Set again (the global changed meanwhile): the recorded value stays.
  ASSERT_TRUE(ShaderGlobal::set_color4(VariableMap::getVariableId("tint"), 0, 0, 0, 0));
  fake_d3d::calls.clear();
  ShaderGlobal::setBlock(frame, 0);
  EXPECT_EQ(fake_d3d::calls, first);
  // Recorded again after invalidation.
  ShaderGlobal::invalidateBlockCache(frame);
  fake_d3d::calls.clear();
  ShaderGlobal::setBlock(frame, 0);
  EXPECT_EQ(fake_d3d::calls_of("set_ps_const"), (Lines{"set_ps_const(3, 1: 0 0 0 0)"}));

  // BLK_ICODE_LEN without STATIC_BLOCK: its words are skipped, no state block.
  fake_d3d::calls.clear();
  ShaderGlobal::setBlock(id("frame_b"), 0);
  EXPECT_EQ(fake_d3d::calls, (Lines{"setzenable(0)"}));

  // A static part ending inside an instruction: the rest would decode the
  // vector's first value (bits 0x40FFFF00) as a read into register 4095.
  testsupport::LogRecorder log({LOGLEVEL_ERR});
  fake_d3d::calls.clear();
  ShaderGlobal::setBlock(id("frame_c"), 0);
  EXPECT_TRUE(fake_d3d::calls.empty());
  EXPECT_EQ(log.texts(LOGLEVEL_ERR), (Lines{"frame_c: block program's static part ends inside an instruction (word 2)"}));

  // A block reads no material: the refused load leaves its register
  // empty, so the texture bound from it is none, not stack bytes.
  FatalRecorder fatals;
  fake_d3d::calls.clear();
  ShaderGlobal::setBlock(id("obj_b"), 2);
  EXPECT_EQ(fatals.messages(), (Lines{"obj_b: exec_stcode: illegal instruction 11 GET_TEX (index=0)"}));
  EXPECT_EQ(fake_d3d::calls, (Lines{"settex(0, null)"}));
}

TEST_F(ShaderBlocks, ElementChecksTheStateWordItWasMadeFor)
{
  load(BLOCKS);
  ShaderMaterial *m = new_shader_material_by_name("needs_frame");
  ASSERT_TRUE(m);
  m->addRef();
  ShaderElement *e = m->make_elem();
  ASSERT_TRUE(e);
  ShaderGlobal::setBlock(-1, 0);
  {
    FatalRecorder fatal;
    e->setStates(0, false);
    ASSERT_EQ(fatal.messages().size(), 1u);
    EXPECT_EQ(fatal.messages()[0], "shader <needs_frame>[S:0/D:0] doesn't support stateWord=0000\n\ncurrent "
                                   "blocks=(NULL:NULL:NULL)\n(skip this for dump shaderInfo (could take a while))\n");
  }
  // With automatic change the first supported word is made current.
  ShaderGlobal::enableAutoBlockChange(true);
  FatalRecorder fatal;
  EXPECT_TRUE(e->setStates(0, false));
  EXPECT_TRUE(fatal.empty());
  EXPECT_EQ(ShaderGlobal::getBlock(0), id("frame_a"));
  EXPECT_EQ(ShaderGlobal::getCurBlockStateWord(), 0x01u);
  m->delRef();
}
