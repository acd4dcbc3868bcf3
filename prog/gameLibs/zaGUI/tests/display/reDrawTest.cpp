// The base and text render elements on the fixture's Xvfb with Mesa and the
// real driver: a background box with its border frame, a tiled picture and
// a run of text, drawn through the standard GUI context, and the pixels
// read back where each must land. The font is a test-kit dump whose glyphs
// are 5 x 10 white cells 6 pixels apart, so a text run shows as cells of
// its colour with gaps between them.
#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include "../guiTestEnv.h"

#include <zaGUI/guiRegistry.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>
#include <zaGUI/reText.h>

#include <gui/guiFonts.h>
#include <gui/stdGuiRender.h>

#include <3d/baseTexture.h>
#include <3d/drv3d.h>
#include <3d/drv3dQueries.h>
#include <3d/texMgr.h>
#include <image/texImage32.h>
#include <ioSys/dataBlock.h>
#include <kernel/log.h>
#include <shaders/shaderBinDump.h>
#include <shaders/shaderVdecl.h>
#include <testSupport/ddsxWriter.h>
#include <testSupport/fixtureDisplay.h>
#include <testSupport/fontDumpWriter.h>
#include <testSupport/guiShaderDump.h>
#include <testSupport/logRecorder.h>
#include <testSupport/settingsBlock.h>
#include <testSupport/tempDir.h>

#include <string.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

using namespace zagui;

namespace
{
const unsigned CLEAR = 0x202020;

} // namespace

TEST(ReDraw, BackgroundFramePictureTilesAndTextReadBack)
{
  ASSERT_FALSE(testsupport::use_fixture_display().empty()) << "no display from the Xvfb fixture (ZARVO_XVFB_STATE)";
  testsupport::SettingsBlock settings("video{resolution:t=\"320 x 240\";}");
  void *wnd = nullptr;
  bool windowed = true;
  ASSERT_TRUE(d3d::init_driver());
  ASSERT_TRUE(d3d::init_video(nullptr, nullptr, windowed, "", 0, wnd, nullptr, nullptr, "render elements", nullptr))
      << d3d::get_last_error();
  testsupport::pin_loaded_libraries();
  testsupport::LogRecorder log({LOGLEVEL_ERR});

  testsupport::Bytes dump;
  std::string err;
  ASSERT_TRUE(testsupport::build_gui_shader_dump(dump, &err)) << err;
  ASSERT_TRUE(shaderbindump::shBinDump.loadData(dump.data(), (int)dump.size(), true));
  StdGuiRender::init_render();

  testsupport::TempDir dir;
  testsupport::FontDumpWriter w;
  testsupport::DdsxDesc d;
  d.w = d.h = 4;
  w.textures = {testsupport::write_ddsx(d, testsupport::Bytes(64, 0xFF))};
  w.fonts = {testsupport::cell_font("cells", 6, 5, 10, 2, 0)};
  ASSERT_TRUE(w.saveTo(dir.file("cells.240.bin")) && w.saveTo(dir.file("cells.bin")));
  const std::string fonts = "fontbins{f:t=\"" + dir.file("cells") + "\"}";
  DataBlock fblk;
  ASSERT_TRUE(fblk.loadText(fonts.c_str(), (int)fonts.size()));
  StdGuiRender::init_fonts(fblk);
  ASSERT_EQ(StdGuiRender::fonts().size(), 1u);

  // Two texels, magenta | cyan, point-sampled.
  std::vector<uint8_t> mem(sizeof(TexImage32) + 8);
  TexImage32 *img = (TexImage32 *)mem.data();
  img->w = 2, img->h = 1;
  const uint32_t texels[2] = {0xFFFF00FFu, 0xFF00FFFFu};
  memcpy(img->getPixels(), texels, sizeof(texels));
  BaseTexture *tiles = d3d::create_tex(img, 0, 0, TEXFMT_A8R8G8B8, 1, "re_tiles");
  ASSERT_TRUE(tiles);
  tiles->texfilter(TEXFILTER_POINT);
  const TEXTUREID tiles_id = register_managed_tex("re_tiles", tiles);
  // The test's own reference keeps the record past the elements' release.
  ASSERT_EQ(acquire_managed_tex(tiles_id), tiles);

  init_main_thread_id();
  ObjScene *scene = guitest::host_select_scene(nullptr, 0x100000);
  scene->createEmptyScene();
  std::vector<Object *> objs;
  auto make = [&](const char *type, std::initializer_list<std::pair<int, const char *>> props, IPoint2 at)
  {
    Object *o = scene->createObject(scene->getRoot(), -1, -1);
    scene->addObject(scene->getRoot(), o, -1);
    for (const auto &p : props) o->finalProps.setProp(p.first, p.second);
    o->re = create_gui_rendelem(get_gui_rendelem_type(type));
    o->re->afterCreate(o);
    o->re->updateData(o);
    o->re->updatePos(at, o, 0, 0);
    objs.push_back(o);
    return o;
  };
  Object *box =
      make("root",
           {{PROPID_SIZE, "60,40"}, {PROPID_BG_COLOR, "#FFFF0000"}, {PROPID_BORDER, "yes"}, {PROPID_BORDER_COLOR, "#FF00FF00"}},
           IPoint2{20, 20});
  Object *pic = make(
      "root", {{PROPID_SIZE, "40,10"}, {PROPID_BG_COLOR, "#FFFFFFFF"}, {PROPID_BG_IMG, "re_tiles"}, {PROPID_BG_REPEAT, "repeat"}},
      IPoint2{20, 100});
  Object *text =
      make("text", {{PROPID_TEXT, "HHHH"}, {PROPID_COLOR, "#FF0000FF"}, {PROPID_TEXT_ALIGN, "left"}}, IPoint2{20, 140});
  ASSERT_EQ(((RendElemText *)text->re)->text, std::string("HHHH"));

  d3d::setview(0, 0, 320, 240, 0, 1);
  d3d::clearview(CLEAR_TARGET, E3DCOLOR{0xFF000000 | CLEAR}, 1, 0);
  StdGuiRender::reset_per_frame_dynamic_buffer_pos();
  StdGuiRender::start_render();
  for (Object *o : objs)
    if (o->re->testViewPort()) o->re->render(100);
  StdGuiRender::flush_data();
  StdGuiRender::end_render();

  int sw = 0, sh = 0, stride = 0;
  const unsigned char *shot = d3d::capture_screen(sw, sh, stride);
  ASSERT_NE(shot, nullptr) << d3d::get_last_error();
  ASSERT_EQ(sw, 320);
  // 0xRRGGBB of the BGRA pixel at (x, y) from the top left.
  auto rgb = [&](int x, int y)
  {
    const unsigned char *q = shot + y * stride + x * 4;
    return (unsigned)q[2] << 16 | (unsigned)q[1] << 8 | q[0];
  };
  const IPoint2 b = box->re->pos, p = pic->re->pos, t = text->re->pos + ((RendElemText *)text->re)->textOfs;
  struct Probe
  {
    int x, y;
    unsigned rgb;
    const char *what;
  } probes[] = {
      {b.x + 30, b.y + 20, 0xFF0000, "background"},
      {b.x + 59, b.y + 39, 0xFF0000, "background's last pixel"},
      {b.x - 1, b.y + 20, 0x00FF00, "frame, a pixel outside"},
      {b.x + 30, b.y + 40, 0x00FF00, "frame below"},
      {b.x - 2, b.y + 20, CLEAR, "outside the frame"},
      {p.x, p.y + 5, 0xFF00FF, "first tile, first texel"},
      {p.x + 1, p.y + 5, 0x00FFFF, "first tile, second texel"},
      {p.x + 38, p.y + 5, 0xFF00FF, "last tile"},
      {p.x + 40, p.y + 5, CLEAR, "past the picture"},
      {t.x + 2, t.y - 5, 0x0000FF, "first letter"},
      {t.x + 5, t.y - 5, CLEAR, "gap after it"},
      {t.x + 20, t.y - 5, 0x0000FF, "fourth letter"},
      {t.x + 25, t.y - 5, CLEAR, "after the run"},
  };
  for (const Probe &q : probes) EXPECT_EQ(rgb(q.x, q.y), q.rgb) << q.what << " at (" << q.x << ", " << q.y << ")";
  d3d::release_capture_buffer();
  d3d::update_screen(true);

  EXPECT_EQ(log.texts(LOGLEVEL_ERR), std::vector<std::string>{});
  delete scene;
  StdGuiRender::close_fonts();
  StdGuiRender::close_render();
  EXPECT_EQ(get_managed_texture_refcount(tiles_id), 1) << "the picture element gave its reference back";
  release_managed_tex(tiles_id);
  unregister_managed_tex(tiles_id);
  tiles->destroy();
  shaderbindump::shBinDump.clear();
  close_vdecl();
  d3d::release_driver();
}
