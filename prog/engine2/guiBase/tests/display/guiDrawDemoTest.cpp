// The GUI renderer's demo on the fixture's Xvfb with Mesa and the real
// driver. The test kit's GUI dump is loaded and the standard GUI shader
// draws through the shader system's material of its "gui_default" class
// (whose variants set the blend): boxes, frames, lines and textured
// rectangles with two textures, both blends, a rotated group and nested
// clips into the back buffer, and the pixels read back are the ones drawn.
// The dump's blur class, in a context of its own, draws an atlas at a
// quarter of its size into a texture target, and that target shown on the
// screen holds the kernel's blurred pixels the right way up;
// the software cursor covers the pixels of its mode around its hot spot.
#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include <gui/guiCursor.h>
#include <gui/stdGuiRender.h>

#include <3d/baseTexture.h>
#include <3d/drv3d.h>
#include <3d/drv3dQueries.h>
#include <3d/texMgr.h>
#include <image/texImage32.h>
#include <kernel/log.h>
#include <shaders/shaderBinDump.h>
#include <shaders/shaderGlobal.h>
#include <shaders/shaderVdecl.h>
#include <testSupport/fixtureDisplay.h>
#include <testSupport/logRecorder.h>
#include <testSupport/guiShaderDump.h>
#include <testSupport/screenPixels.h>
#include <testSupport/settingsBlock.h>

#include <dlfcn.h>
#include <link.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

using namespace StdGuiRender;

namespace
{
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
  testsupport::SettingsBlock settings("video{resolution:t=\"320 x 240\";}");
  void *wnd = nullptr;
  bool windowed = true;
  ASSERT_TRUE(d3d::init_driver());
  ASSERT_TRUE(d3d::init_video(nullptr, nullptr, windowed, "", 0, wnd, nullptr, nullptr, "gui draw demo", nullptr))
      << d3d::get_last_error();
  testsupport::pin_loaded_libraries();
  testsupport::LogRecorder log({LOGLEVEL_ERR, LOGLEVEL_WARN});

  testsupport::Bytes dump;
  std::string err;
  ASSERT_TRUE(testsupport::build_gui_shader_dump(dump, &err)) << err;
  ASSERT_TRUE(shaderbindump::shBinDump.loadData(dump.data(), (int)dump.size(), true));

  ASSERT_EQ(gui_material_by_name, gui_material_from_shaders);
  init_render();
  ASSERT_TRUE(get_stdgui_context());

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

    testsupport::ScreenPixels px;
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

  // The blur pass into a texture target, as the inscriptions' blurred copy:
  // a 32 x 32 atlas white in its top left quarter, drawn at a quarter of its
  // size at (4, 4) of a 16 x 16 target, which is then shown as a picture at
  // (100, 100). Each blurred texel takes its 4 x 4 block with a ring of half
  // weight (1 2 2 2 2 1 per axis, out of 10): along each axis blocks 0-2 are
  // white, block 3 has 9/10, block 4 1/10, the rest nothing, and a texel is
  // the product of its two axes. The quarter being the top one shows that
  // the copy is upright.
  {
    std::vector<uint32_t> texels(32 * 32);
    for (int i = 0; i < 32 * 32; i++) texels[i] = i % 32 < 16 && i / 32 < 16 ? 0xFFFFFFFFu : 0xFF000000u;
    std::vector<uint8_t> mem(sizeof(TexImage32) + 4 * texels.size());
    TexImage32 *img = (TexImage32 *)mem.data();
    img->w = img->h = 32;
    memcpy(img->getPixels(), texels.data(), 4 * texels.size());
    BaseTexture *at = d3d::create_tex(img, 0, 0, TEXFMT_A8R8G8B8, 1, "demo_atlas");
    BaseTexture *bt = d3d::create_tex(nullptr, 16, 16, TEXCF_RTARGET | TEXFMT_A8R8G8B8, 1, "demo_blurred");
    ASSERT_TRUE(at && bt);
    bt->texfilter(TEXFILTER_POINT);
    const TEXTUREID atlas = register_managed_tex("demo_atlas", at), blurred = register_managed_tex("demo_blurred", bt);
    StdGuiShader blur;
    ASSERT_TRUE(blur.init("gui_blur_gui", false));
    {
      GuiContext ctx;
      ASSERT_TRUE(ctx.createBuffer(0, &blur, 16, 0, "demo.blur"));
      ASSERT_TRUE(d3d::set_render_target(0, static_cast<Texture *>(bt), 0));
      d3d::clearview(CLEAR_TARGET, E3DCOLOR{0xFF000000}, 1, 0);
      ctx.setTarget(16, 16, 1);
      ctx.resetFrame();
      ctx.beginChunkImm();
      ctx.set_textures(atlas, BAD_TEXTUREID, false, true);
      ctx.render_rect_t(4, 4, 12, 12, Point2{0, 0}, Point2{1, 1});
      ctx.endChunkImm();
      ctx.close();
      ASSERT_TRUE(d3d::set_render_target());
    }
    blur.close();
    d3d::setview(0, 0, 320, 240, 0, 1);
    d3d::clearview(CLEAR_TARGET, E3DCOLOR{0xFF202020}, 1, 0);
    reset_per_frame_dynamic_buffer_pos();
    start_render();
    set_color(255, 255, 255);
    set_texture(blurred);
    set_alpha_blend(NO_BLEND); // the texels as they are, alpha and all
    render_rect_t(100, 100, 116, 116, Point2{0, 0}, Point2{1, 1});
    flush_data();
    end_render();
    testsupport::ScreenPixels px;
    px.p = d3d::capture_screen(px.w, px.h, px.stride);
    ASSERT_NE(px.p, nullptr) << d3d::get_last_error();
    const float axis[] = {1, 1, 1, 0.9f, 0.1f, 0, 0, 0};
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++)
      {
        const unsigned v = (unsigned)lroundf(axis[x] * axis[y] * 255);
        EXPECT_TRUE(near(px.at(104 + x, 104 + y), v * 0x010101u))
            << std::hex << px.at(104 + x, 104 + y) << " at block (" << std::dec << x << ", " << y << ")";
      }
    for (const int at_ : {100, 103, 112, 115})
    {
      EXPECT_EQ(px.at(at_, 106), 0u) << "outside the blurred rectangle, column " << at_ - 100;
      EXPECT_EQ(px.at(106, at_), 0u) << "outside the blurred rectangle, row " << at_ - 100;
    }
    d3d::release_capture_buffer();
    d3d::update_screen(true);
    unregister_managed_tex(blurred);
    unregister_managed_tex(atlas);
    bt->destroy();
    at->destroy();
  }

  // The software cursor: a mode of 32 x 32 with its hot spot at (16, 16),
  // drawn at (100, 100), covers the pixels from (84, 84) up to (116, 116).
  {
    BaseTexture *ct = make_tex({0xFF00FF00u}, "demo_cursor");
    ASSERT_TRUE(ct);
    const TEXTUREID cid = register_managed_tex("demo_cursor", ct);
    GuiCursorLite *cursor = create_gui_cursor_lite();
    cursor->setModeCursor(IGenGuiCursor::ModeName("normal"), 32, 32, 16, 16, cid);
    cursor->setMode(IGenGuiCursor::ModeName("normal"));
    d3d::setview(0, 0, 320, 240, 0, 1);
    d3d::clearview(CLEAR_TARGET, E3DCOLOR{0xFF202020}, 1, 0);
    reset_per_frame_dynamic_buffer_pos();
    start_render();
    cursor->render(Point2{100, 100}, nullptr);
    flush_data();
    end_render();
    testsupport::ScreenPixels px;
    px.p = d3d::capture_screen(px.w, px.h, px.stride);
    ASSERT_NE(px.p, nullptr) << d3d::get_last_error();
    const struct
    {
      int x, y;
      unsigned rgb;
    } probes[] = {{84, 84, 0x00FF00},   {115, 115, 0x00FF00}, {100, 100, 0x00FF00}, {83, 100, 0x202020},
                  {116, 100, 0x202020}, {100, 83, 0x202020},  {100, 116, 0x202020}};
    for (const auto &p : probes) EXPECT_EQ(px.at(p.x, p.y), p.rgb) << "cursor at (" << p.x << ", " << p.y << ")";
    d3d::release_capture_buffer();
    delete cursor;
    EXPECT_EQ(get_managed_texture_refcount(cid), 0);
    unregister_managed_tex(cid);
    ct->destroy();
  }

  EXPECT_EQ(log.texts(LOGLEVEL_ERR), std::vector<std::string>{});
  EXPECT_EQ(log.texts(LOGLEVEL_WARN), std::vector<std::string>{});
  close_render();
  unregister_managed_tex(ida);
  unregister_managed_tex(idb);
  ta->destroy();
  tb->destroy();
  shaderbindump::shBinDump.clear();
  close_vdecl();
  d3d::release_driver();
}
