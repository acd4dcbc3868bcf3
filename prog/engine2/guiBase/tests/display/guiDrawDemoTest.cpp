// The GUI renderer's demo on the fixture's Xvfb with Mesa and the real
// driver. A dump from the test kit's builder holds the standard GUI shader's
// variables and programs; the standard GUI shader, over a small material of
// the demo's own that draws with those programs, draws boxes, frames, lines
// and textured rectangles with two textures, both blends, a rotated group
// and nested clips into the back buffer, and the pixels read back are the
// ones drawn.
#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include <gui/stdGuiRender.h>

#include <3d/baseTexture.h>
#include <3d/drv3d.h>
#include <3d/drv3dQueries.h>
#include <3d/texImage32.h>
#include <3d/texMgr.h>
#include <coreUtil/settings.h>
#include <ioSys/dataBlock.h>
#include <kernel/log.h>
#include <shaders/shaderBinDump.h>
#include <shaders/shaderGlobal.h>
#include <shaders/shaderVdecl.h>
#include <testSupport/fixtureDisplay.h>
#include <testSupport/logRecorder.h>
#include <testSupport/shaderDumpBuilder.h>

#include <dlfcn.h>
#include <link.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

using namespace StdGuiRender;

namespace
{
// Plain shorts reach the shader as integers.
// The GUI dump of the demo: the standard GUI shader's variables in class
// "gui_default" and the globals, its programs from the test kit's GLSL
// ("stdGui"), its code's channels those of GuiVertex.
const char *const GUI_DUMP = R"(kind:t="dump"
maxRegSize:i=32
global { name:t="mask_tex"; type:t="texture"; }
global { name:t="mask_matrix_line_0"; type:t="color4"; value:p4=1,0,0,0; }
global { name:t="mask_matrix_line_1"; type:t="color4"; value:p4=0,1,0,0; }
global { name:t="gui_text_depth"; type:t="color4"; value:p4=1,1,0,0; }
global { name:t="gui_write_to_z"; type:t="int"; value:i=0; }
global { name:t="gui_test_depth"; type:t="int"; value:i=0; }
vprog { name:t="gui"; file:t="stdGui.vert"; }
fshader { name:t="gui"; file:t="stdGui.frag"; }
class {
  name:t="gui_default"
  var { name:t="viewportRect"; type:t="color4"; value:p4=0,0,0,0; }
  var { name:t="tex"; type:t="texture"; value:i=-1; }
  var { name:t="tex2"; type:t="texture"; value:i=-1; }
  var { name:t="transparent"; type:t="int"; value:i=0; }
  var { name:t="hasTexture"; type:t="int"; value:i=0; }
  var { name:t="fontFxType"; type:t="int"; value:i=0; }
  var { name:t="fontFxOfs"; type:t="color4"; value:p4=0,0,0,0; }
  var { name:t="fontFxColor"; type:t="color4"; value:p4=0,0,0,0; }
  var { name:t="fontFxScale"; type:t="real"; value:r=0; }
  var { name:t="fontTex2"; type:t="texture"; value:i=-1; }
  var { name:t="fontTex2ofs"; type:t="color4"; value:p4=0,0,0,0; }
  var { name:t="fontTex2rotCCSmS"; type:t="color4"; value:p4=1,1,0,0; }
  shref { name:t="main"; vprog:t="gui"; fshader:t="gui"; }
  code {
    pass { rpass:t="main"; }
    channel { usage:t="pos"; type:t="short2"; }
    channel { usage:t="vcol"; type:t="e3dcolor"; }
    channel { usage:t="tc"; ui:i=0; type:t="short2"; }
    channel { usage:t="tc"; ui:i=1; type:t="short2"; }
  }
}
block { name:t="!frame"; layerMask:i=3; layerValue:i=0; }
block { name:t="!obj"; layerMask:i=0x30; layerValue:i=0; }
block { name:t="!scene"; layerMask:i=0xC; layerValue:i=0; }
)";

// A material of the demo: the GUI variables it knows become its program's
// constants, its texture and its blend state.
class GlslMaterial final : public IGuiMaterial
{
public:
  int prog = -1, vdecl = -1, refs = 1;
  std::vector<CompiledShaderChannelId> channels;
  int idViewport, idTex, idTransparent, idHasTexture;
  Color4 viewport = {0, 0, 0, 0};
  int transparent = 0, hasTexture = 0;
  TEXTUREID tex = BAD_TEXTUREID;

  // The program of the class's first code and its declaration from the code's channels, as a material makes them.
  GlslMaterial()
  {
    idViewport = VariableMap::getVariableId("viewportRect");
    idTex = VariableMap::getVariableId("tex");
    idTransparent = VariableMap::getVariableId("transparent");
    idHasTexture = VariableMap::getVariableId("hasTexture");
    const shaderbindump::ShaderClass *cls = shaderbindump::shBinDump.findShaderClass("gui_default");
    if (!cls || !cls->code.size()) return;
    const shaderbindump::ShaderCode &code = cls->code[0];
    for (const shaderbindump::ShaderChannelId &c : code.channel) channels.push_back({c.t, c.vbu, c.vbui});
    vdecl = dynrender::addShaderVdecl(channels.data(), (int)channels.size(), -1);
    const shaderbindump::ShaderCode::ShRef &ref = *code.passes[0].rpass[0].p;
    prog = d3d::create_program((const uint32_t *)shaderbindump::shBinDump.vprogs[ref.vprId].data,
                               (const uint32_t *)shaderbindump::shBinDump.fshaders[ref.fshId].data, vdecl);
  }
  ~GlslMaterial()
  {
    d3d::delete_program(prog); // the declaration belongs to the shader system's cache
  }
  void addRef() override { refs++; }
  void delRef() override
  {
    if (!--refs) delete this;
  }
  bool hasVariable(int id) override
  {
    return id != -1 && (id == idViewport || id == idTex || id == idTransparent || id == idHasTexture);
  }
  void set_int_param(int id, int v) override
  {
    if (id == idTransparent) transparent = v;
    if (id == idHasTexture) hasTexture = v;
  }
  void set_real_param(int, float) override {}
  void set_color4_param(int id, const Color4 &c) override
  {
    if (id == idViewport) viewport = c;
  }
  void set_texture_param(int id, TEXTUREID t) override
  {
    if (id == idTex) tex = t;
  }
  bool checkChannels(const CompiledShaderChannelId *ch, int count) override
  {
    return count == (int)channels.size() && memcmp(ch, channels.data(), sizeof(*ch) * count) == 0;
  }
  const char *getShaderClassName() override { return "gui_default"; }
  void setStates() override
  {
    d3d::set_program(prog);
    d3d::setvdecl(vdecl);
    d3d::set_vs_const(0, &viewport, 1);
    const float params[4] = {(float)hasTexture, transparent ? 1.f : 0.f, 0, 0};
    d3d::set_ps_const(0, params, 1);
    BaseTexture *t = tex != BAD_TEXTUREID ? acquire_managed_tex(tex) : nullptr;
    d3d::settex(0, t);
    if (t) release_managed_tex(tex);
    d3d::setablend(transparent != 0);
    if (transparent) d3d::setablend(BLEND_ONE, BLEND_INVSRCALPHA);
    d3d::setzenable(false);
    d3d::setzwrite(false);
    d3d::setcull(CULL_NONE);
  }
};

IGuiMaterial *demo_material(const char *cls)
{
  return strcmp(cls, "gui_default") == 0 ? new GlslMaterial : nullptr;
}

// A texture of w x 1 texels, point-sampled.
BaseTexture *make_tex(const std::vector<uint32_t> &bgra, const char *name)
{
  std::vector<uint8_t> mem(sizeof(TexImage32) + 4 * bgra.size());
  TexImage32 *img = (TexImage32 *)mem.data();
  img->w = (int16_t)bgra.size(), img->h = 1;
  memcpy(img->getPixels(), bgra.data(), 4 * bgra.size());
  BaseTexture *t = d3d::create_tex(img, 0, 0, TEXFMT_A8R8G8B8, 1, name);
  if (t) t->texfilter(TEXFILTER_POINT);
  return t;
}

struct Pixels
{
  int w = 0, h = 0, stride = 0;
  const unsigned char *p = nullptr;
  // 0xRRGGBB at (x, y) from the top left.
  unsigned at(int x, int y) const
  {
    const unsigned char *q = p + y * stride + x * 4;
    return (unsigned)q[2] << 16 | (unsigned)q[1] << 8 | q[0];
  }
};

bool near(unsigned a, unsigned b, int tol = 2)
{
  for (int s = 0; s < 24; s += 8)
    if (abs((int)((a >> s) & 0xFF) - (int)((b >> s) & 0xFF)) > tol) return false;
  return true;
}
} // namespace

TEST(GuiDrawDemo, BoxesFramesLinesPicturesRotationAndClipsReadBack)
{
  ASSERT_FALSE(testsupport::use_fixture_display().empty()) << "no display from the Xvfb fixture (ZARVO_XVFB_STATE)";
  const char *config = "video{resolution:t=\"320 x 240\";}";
  DataBlock blk;
  ASSERT_TRUE(blk.loadText(config, (int)strlen(config)));
  zgs_set_settings(&blk);
  void *wnd = nullptr;
  bool windowed = true;
  ASSERT_TRUE(d3d::init_driver());
  ASSERT_TRUE(d3d::init_video(nullptr, nullptr, windowed, "", 0, wnd, nullptr, nullptr, "gui draw demo", nullptr))
      << d3d::get_last_error();
  testsupport::pin_loaded_libraries();
  testsupport::LogRecorder log({LOGLEVEL_ERR, LOGLEVEL_WARN});

  testsupport::ShaderDumpBuilder builder;
  testsupport::Bytes dump;
  ASSERT_TRUE(builder.build(GUI_DUMP, dump)) << builder.error();
  ASSERT_TRUE(shaderbindump::shBinDump.loadData(dump.data(), (int)dump.size(), true));

  gui_material_by_name = demo_material;
  init_render();
  ASSERT_TRUE(get_stdgui_context());
  GlslMaterial *mat = (GlslMaterial *)default_gui_shader.material;
  ASSERT_GE(mat->prog, 0) << d3d::get_last_error();

  BaseTexture *ta = make_tex({0xFF0000FFu}, "demo_blue");                  // blue
  BaseTexture *tb = make_tex({0xFFFF00FFu, 0xFF00FFFFu}, "demo_two_tone"); // magenta | cyan
  ASSERT_TRUE(ta && tb);
  const TEXTUREID ida = register_managed_tex("demo_blue", ta), idb = register_managed_tex("demo_two_tone", tb);

  for (int frame = 0; frame < 2; frame++) // the second frame rewinds and discards the buffers
  {
    SCOPED_TRACE(frame);
    d3d::setview(0, 0, 320, 240, 0, 1);
    d3d::clearview(CLEAR_TARGET, E3DCOLOR{0xFF202020}, 1, 0);
    reset_per_frame_dynamic_buffer_pos();
    start_render();
    set_color(255, 0, 0);
    render_box(10, 10, 60, 40);
    set_color(255, 255, 255, 128); // half white over the red's right part
    render_box(40, 10, 60, 40);
    set_color(0, 255, 0);
    render_frame(70, 10, 130, 60, 3);
    draw_line(140, 20, 200, 20, 2);
    set_color(255, 255, 255);
    set_texture(ida);
    render_rect_t(10, 70, 40, 100, Point2{0, 0}, Point2{1, 1});
    set_texture(idb);
    render_rect_t(50, 70, 90, 100, Point2{0, 0}, Point2{1, 1});
    // A rotated group: a 40 x 10 bar turned a quarter about its centre (220, 25).
    GuiVertex::setRotViewTm(220, 25, (float)M_PI / 2, 0, false);
    set_color(255, 255, 0);
    render_box(200, 20, 240, 30);
    GuiVertex::resetViewTm();
    // Nested clips: the inner one cut to the outer.
    set_viewport(GuiViewPort{150, 150, 200, 200, false, false});
    set_viewport(GuiViewPort{170, 170, 250, 250, false, false});
    set_color(0, 255, 255);
    render_box(140, 140, 260, 235);
    restore_viewport();
    set_color(255, 0, 255);
    render_box(150, 210, 160, 220); // outside the outer clip: not drawn
    restore_viewport();
    flush_data();
    end_render();

    Pixels px;
    px.p = d3d::capture_screen(px.w, px.h, px.stride);
    ASSERT_NE(px.p, nullptr) << d3d::get_last_error();
    ASSERT_EQ(px.w, 320);
    EXPECT_EQ(px.at(20, 20), 0xFF0000u) << "opaque box";
    EXPECT_TRUE(near(px.at(50, 20), 0xFF8080u)) << std::hex << px.at(50, 20) << " premultiplied half white over red";
    EXPECT_EQ(px.at(71, 30), 0x00FF00u) << "frame's left side";
    EXPECT_EQ(px.at(100, 35), 0x202020u) << "inside the frame";
    EXPECT_EQ(px.at(170, 20), 0x00FF00u) << "line";
    EXPECT_EQ(px.at(170, 23), 0x202020u) << "beside the line";
    EXPECT_EQ(px.at(25, 85), 0x0000FFu) << "first texture";
    EXPECT_EQ(px.at(60, 85), 0xFF00FFu) << "second texture, left texel";
    EXPECT_EQ(px.at(80, 85), 0x00FFFFu) << "second texture, right texel";
    EXPECT_EQ(px.at(220, 40), 0xFFFF00u) << "rotated bar, lower end";
    EXPECT_EQ(px.at(235, 25), 0x202020u) << "where the bar was before turning";
    EXPECT_EQ(px.at(185, 185), 0x00FFFFu) << "inside both clips";
    EXPECT_EQ(px.at(160, 160), 0x202020u) << "inside the outer clip only";
    EXPECT_EQ(px.at(210, 210), 0x202020u) << "inside the inner clip only";
    EXPECT_EQ(px.at(155, 215), 0x202020u) << "outside the outer clip";
    d3d::release_capture_buffer();
    d3d::update_screen(true);
  }

  EXPECT_EQ(log.texts(LOGLEVEL_ERR), std::vector<std::string>{});
  EXPECT_EQ(log.texts(LOGLEVEL_WARN), std::vector<std::string>{});
  close_render();
  gui_material_by_name = gui_material_from_shaders;
  unregister_managed_tex(ida);
  unregister_managed_tex(idb);
  ta->destroy();
  tb->destroy();
  shaderbindump::shBinDump.clear();
  close_vdecl();
  d3d::release_driver();
  zgs_set_settings(nullptr);
}
