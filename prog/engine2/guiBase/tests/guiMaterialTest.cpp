// The standard GUI shader over the shader system's own material of a dump
// from the test kit's builder, on the recording fake driver: "gui_default"
// is found by name, the channel check is the material's, and a frame's
// replay runs the element's state code, whose constant and texture reach the
// driver with the values the GUI shader set.
#include <gui/stdGuiRender.h>

#include <3d/texMgr.h>
#include <shaders/shaderBinDump.h>
#include <shaders/shaderBlock.h>
#include <shaders/shaderGlobal.h>
#include <shaders/shaderVdecl.h>
#include <shaders/shaders.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/fatalRecorder.h>
#include <testSupport/guiShaderDump.h>
#include <testSupport/shaderDumpBuilder.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace StdGuiRender;
using Lines = std::vector<std::string>;

namespace
{
// viewportRect to vertex register 0, the "tex" texture to stage 0.
const char *const DUMP = R"(kind:t="dump"
maxRegSize:i=32
global { name:t="mask_tex"; type:t="texture"; }
global { name:t="gui_text_depth"; type:t="color4"; value:p4=1,1,0,0; }
global { name:t="gui_write_to_z"; type:t="int"; value:i=0; }
global { name:t="gui_test_depth"; type:t="int"; value:i=0; }
stcode { name:t="gui"; op:t="GET_VEC 0 16"; op:t="VPR_CONST 0 0"; op:t="GET_TEX 4 0"; op:t="TEXTURE 0 4"; }
vprog { name:t="gui"; file:t="stdGui.vert"; }
fshader { name:t="gui"; file:t="stdGui.frag"; }
class {
  name:t="gui_default"
  var { name:t="tex"; type:t="texture"; value:i=-1; }
  var { name:t="viewportRect"; type:t="color4"; value:p4=0,0,0,0; }
  var { name:t="transparent"; type:t="int"; value:i=0; }
  var { name:t="hasTexture"; type:t="int"; value:i=0; }
  shref { name:t="main"; vprog:t="gui"; fshader:t="gui"; stcode:t="gui"; }
  code {
    varSize:i=48
    pass { rpass:t="main"; }
    stVar { var:t="tex"; ofs:i=0; }
    stVar { var:t="viewportRect"; ofs:i=16; }
    stVar { var:t="transparent"; ofs:i=32; }
    stVar { var:t="hasTexture"; ofs:i=36; }
    channel { usage:t="pos"; type:t="short2"; }
    channel { usage:t="vcol"; type:t="e3dcolor"; }
    channel { usage:t="tc"; ui:i=0; type:t="short2"; }
    channel { usage:t="tc"; ui:i=1; type:t="short2"; }
  }
}
block { name:t="!frame"; layerMask:i=3; layerValue:i=0; }
block { name:t="!obj"; layerMask:i=0x30; layerValue:i=0; }
block { name:t="!scene"; layerMask:i=0xC; layerValue:i=0; }
block { name:t="obj_lit"; layerMask:i=0x30; layerValue:i=0x10; }
)";

struct RealMaterial : testing::Test
{
  testsupport::Bytes dump;
  void SetUp() override
  {
    fake_d3d::reset();
    testsupport::ShaderDumpBuilder b;
    ASSERT_TRUE(b.build(DUMP, dump)) << b.error();
    ASSERT_TRUE(shaderbindump::shBinDump.loadData(dump.data(), (int)dump.size(), true));
    ASSERT_EQ(gui_material_by_name, gui_material_from_shaders) << "the shader system is the default source";
  }
  void TearDown() override
  {
    close_render();
    close_vdecl();
    shaderbindump::shBinDump.clear();
  }
};
} // namespace

TEST_F(RealMaterial, TheStandardShaderDrawsThroughTheDumpsMaterial)
{
  init_render();
  ASSERT_NE(get_stdgui_context(), nullptr);
  ASSERT_NE(default_gui_shader.material, nullptr);
  EXPECT_STREQ(default_gui_shader.material->getShaderClassName(), "gui_default");
  EXPECT_FALSE(default_gui_shader.combinedColTexFontShader) << "the class has no fontTex";
  EXPECT_TRUE(default_gui_shader.material->checkChannels(GuiVertex::channels, 4));
  EXPECT_FALSE(default_gui_shader.material->checkChannels(GuiVertex::channels, 3));

  const int objBlock = ShaderGlobal::getBlockId("obj_lit", 2);
  ASSERT_GE(objBlock, 0);
  ShaderGlobal::setBlock(objBlock, 2);
  BaseTexture *t = d3d::create_tex(nullptr, 4, 4, 0, 1, "gui/pic");
  const TEXTUREID pic = register_managed_tex("gui/pic", t);
  reset_per_frame_dynamic_buffer_pos();
  start_render(200, 100, 1);
  set_texture(pic);
  render_rect_t(0, 0, 10, 10, Point2{0, 0}, Point2{1, 1});
  flush_data();
  fake_d3d::calls.clear();
  end_render();
  // viewportRect of the 200 x 100 target: (0.5 / 200, -0.5 / 100, -1, 1).
  // The element's program, its state code's texture and constant, then the batch.
  Lines seen;
  for (const std::string &c : fake_d3d::calls)
    if (c.rfind("set_program(", 0) == 0 || c.rfind("set_tex(", 0) == 0 || c.rfind("set_vs_const(", 0) == 0 ||
        c.rfind("drawind(", 0) == 0)
      seen.push_back(c.rfind("set_program(", 0) == 0 ? "set_program" : c);
  ASSERT_GE(seen.size(), 4u); // then the caller's object block comes back
  seen.resize(4);
  EXPECT_EQ(seen, (Lines{"set_program", "set_tex(1, 0, gui/pic, 1)", "set_vs_const(0, 1: 0.0025 -0.005 -1 1)",
                         "drawind(4, 0, 999999, 0, 2, 0, 0)"}));
  EXPECT_EQ(ShaderGlobal::getBlock(2), objBlock)
      << "the GUI shader cleared the object block for its draws, the frame gave it back";
  unregister_managed_tex(pic);
  t->destroy();
}

TEST_F(RealMaterial, AMissingClassIsFatal)
{
  shaderbindump::shBinDump.clear();
  testsupport::Bytes other;
  testsupport::ShaderDumpBuilder b;
  std::string text = DUMP;
  text.replace(text.find("\"gui_default\""), 13, "\"gui_other\"");
  ASSERT_TRUE(b.build(text, other)) << b.error();
  ASSERT_TRUE(shaderbindump::shBinDump.loadData(other.data(), (int)other.size(), true));
  testsupport::FatalRecorder fatal;
  init_render();
  EXPECT_EQ(fatal.messages(), (Lines{"StdGuiRender - shader 'gui_default' not found!"}));
  EXPECT_EQ(get_stdgui_context(), nullptr);
}

namespace
{
// The test kit's GUI dump, loaded; the calls of interest of a replay.
struct KitGuiDump : testing::Test
{
  testsupport::Bytes dump;
  void SetUp() override
  {
    fake_d3d::reset();
    std::string err;
    ASSERT_TRUE(testsupport::build_gui_shader_dump(dump, &err)) << err;
    ASSERT_TRUE(shaderbindump::shBinDump.loadData(dump.data(), (int)dump.size(), true));
  }
  void TearDown() override
  {
    close_render();
    close_vdecl();
    shaderbindump::shBinDump.clear();
  }
  static Lines blendsConstsDraws()
  {
    Lines seen;
    for (const std::string &c : fake_d3d::calls)
      if (c.rfind("setablend(", 0) == 0 || c.rfind("set_ps_const(", 0) == 0 || c.rfind("drawind(", 0) == 0 ||
          c.rfind("set_tex(", 0) == 0)
        seen.push_back(c.rfind("drawind(", 0) == 0 ? "draw" : c);
    return seen;
  }
};
} // namespace

// Blending is the dump's: "transparent" picks a dynamic variant whose state
// block sets the blend, so opaque, translucent and premultiplied-already
// batches reach the driver with their own blend and shader parameters.
TEST_F(KitGuiDump, TransparentSelectsTheBlendThroughTheDumpsVariants)
{
  init_render();
  ASSERT_NE(get_stdgui_context(), nullptr);
  EXPECT_FALSE(default_gui_shader.combinedColTexFontShader);
  for (const char *v : {"viewportRect", "tex", "tex2", "transparent", "hasTexture", "fontFxType", "fontFxOfs", "fontFxColor",
                        "fontFxScale", "fontTex2", "fontTex2ofs", "fontTex2rotCCSmS"})
    EXPECT_TRUE(default_gui_shader.material->hasVariable(VariableMap::getVariableId(v))) << v;
  reset_per_frame_dynamic_buffer_pos();
  start_render(200, 100, 1);
  set_color(255, 0, 0);
  render_box(0, 0, 10, 10);
  set_color(255, 255, 255, 128);
  render_box(20, 0, 30, 10);
  set_color(255, 255, 255);
  set_alpha_blend(2);
  render_box(40, 0, 50, 10);
  set_alpha_blend(0);
  render_box(45, 0, 55, 10); // over the last one: a layer of its own
  flush_data();
  fake_d3d::calls.clear();
  end_render();
  EXPECT_EQ(blendsConstsDraws(), (Lines{"setablend(0)", "set_tex(1, 0, null, 1)", "set_ps_const(0, 1: 0 0 0 0)", "draw",
                                        "setablend(2, 6)", "set_tex(1, 0, null, 1)", "set_ps_const(0, 1: 0 1 0 0)", "draw",
                                        "set_tex(1, 0, null, 1)", "set_ps_const(0, 1: 0 2 0 0)", "draw", "setablend(0)",
                                        "set_tex(1, 0, null, 1)", "set_ps_const(0, 1: 0 0 0 0)", "draw"}));
}

// The blur class draws the atlas into its target through the GUI shader of
// a context of its own, as the inscriptions do, without blending.
TEST_F(KitGuiDump, TheBlurClassDrawsATextureUnblended)
{
  init_render();
  StdGuiShader blur;
  ASSERT_TRUE(blur.init("gui_blur_gui", false));
  EXPECT_TRUE(blur.material->checkChannels(GuiVertex::channels, 4));
  BaseTexture *t = d3d::create_tex(nullptr, 64, 32, 0x12000000, 1, "atlas");
  const TEXTUREID atlas = register_managed_tex("atlas", t);
  {
    GuiContext ctx;
    ASSERT_TRUE(ctx.createBuffer(0, &blur, 64, 0, "blur.buf"));
    ctx.setTarget(16, 8, 1);
    ctx.resetFrame();
    ctx.beginChunkImm();
    ctx.set_textures(atlas, BAD_TEXTUREID, false, true);
    ctx.render_rect_t(1, 1, 5, 3, Point2{4 / 64.f, 4 / 32.f}, Point2{20 / 64.f, 12 / 32.f});
    fake_d3d::calls.clear();
    ctx.endChunkImm();
    // viewportRect of the 16 x 8 target: (0.5 / 16, -0.5 / 8, -1, 1).
    Lines seen;
    for (const std::string &c : fake_d3d::calls)
      if (c.rfind("setablend(", 0) == 0 || c.rfind("set_tex(", 0) == 0 || c.rfind("set_vs_const(", 0) == 0 ||
          c.rfind("drawind(", 0) == 0)
        seen.push_back(c);
    EXPECT_EQ(seen, (Lines{"setablend(0)", "set_tex(1, 0, atlas, 1)", "set_vs_const(0, 1: 0.03125 -0.0625 -1 1)",
                           "drawind(4, 0, 999999, 0, 2, 0, 0)"}));
    ctx.close();
  }
  blur.close();
  unregister_managed_tex(atlas);
  t->destroy();
}
