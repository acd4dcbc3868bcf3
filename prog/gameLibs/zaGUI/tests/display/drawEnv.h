// Set-up of the render-element tests on the fixture's Xvfb with Mesa and
// the real driver: a 320 x 240 window, the GUI shaders, the GUI renderer
// and a scene; a frame of elements drawn through the standard GUI context
// and read back, and managed textures of chosen texels.
#pragma once

#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include "../guiTestEnv.h"

#include <zaGUI/guiRegistry.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>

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
#include <testSupport/fixtureDisplay.h>
#include <testSupport/ddsxWriter.h>
#include <testSupport/fontDumpWriter.h>
#include <testSupport/guiShaderDump.h>
#include <testSupport/settingsBlock.h>
#include <testSupport/tempDir.h>

#include <string.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace drawtest
{
const unsigned CLEAR = 0x202020;

// The window, its GUI renderer and an empty scene; every step's failure is
// a test failure, and ok() says whether drawing can go on.
struct Display
{
  zagui::ObjScene *scene = nullptr;
  std::vector<zagui::Object *> objs;
  std::vector<std::pair<TEXTUREID, BaseTexture *>> textures;
  bool started = false;

  bool start()
  {
    EXPECT_FALSE(testsupport::use_fixture_display().empty()) << "no display from the Xvfb fixture (ZARVO_XVFB_STATE)";
    testsupport::SettingsBlock settings("video{resolution:t=\"320 x 240\";}");
    void *wnd = nullptr;
    bool windowed = true;
    if (!d3d::init_driver()) return false;
    if (!d3d::init_video(nullptr, nullptr, windowed, "", 0, wnd, nullptr, nullptr, "render elements", nullptr))
    {
      ADD_FAILURE() << d3d::get_last_error();
      return false;
    }
    testsupport::pin_loaded_libraries();
    std::string err;
    if (!testsupport::build_gui_shader_dump(dump, &err) ||
        !shaderbindump::shBinDump.loadData(dump.data(), (int)dump.size(), true))
    {
      ADD_FAILURE() << err;
      return false;
    }
    StdGuiRender::init_render();
    init_main_thread_id();
    scene = guitest::host_select_scene(nullptr, 0x100000);
    scene->createEmptyScene();
    return started = true;
  }
  // The objects first, then the textures they held, then the renderer and driver.
  void stop()
  {
    delete scene;
    scene = nullptr;
    StdGuiRender::close_fonts();
    StdGuiRender::close_render();
    for (auto &t : textures)
    {
      EXPECT_EQ(get_managed_texture_refcount(t.first), 1) << "the elements gave their references back";
      release_managed_tex(t.first);
      unregister_managed_tex(t.first);
      t.second->destroy();
    }
    shaderbindump::shBinDump.clear();
    close_vdecl();
    d3d::release_driver();
  }

  // A point-sampled managed texture of w x h texels, texel(x, y) as 0xAARRGGBB.
  template<typename F> void texture(const char *name, int w, int h, F texel)
  {
    std::vector<uint8_t> mem(sizeof(TexImage32) + size_t(w) * h * 4);
    TexImage32 *img = (TexImage32 *)mem.data();
    img->w = w, img->h = h;
    uint32_t *px = (uint32_t *)img->getPixels();
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) px[y * w + x] = texel(x, y);
    BaseTexture *t = d3d::create_tex(img, 0, 0, TEXFMT_A8R8G8B8, 1, name);
    ASSERT_TRUE(t);
    t->texfilter(TEXFILTER_POINT);
    TEXTUREID id = register_managed_tex(name, t);
    // The test's own reference keeps the record past the elements' release.
    ASSERT_EQ(acquire_managed_tex(id), t);
    textures.emplace_back(id, t);
  }

  // An object of the root with the element of `type`, styled, sized and placed.
  zagui::Object *make(const char *type, std::initializer_list<std::pair<int, const char *>> props, IPoint2 at)
  {
    zagui::Object *o = scene->createObject(scene->getRoot(), -1, -1);
    scene->addObject(scene->getRoot(), o, -1);
    for (const auto &p : props) o->finalProps.setProp(p.first, p.second);
    o->re = zagui::create_gui_rendelem(zagui::get_gui_rendelem_type(type));
    EXPECT_TRUE(o->re) << type;
    if (o->re)
    {
      o->re->afterCreate(o);
      o->re->updateData(o);
      o->re->updatePos(at, o, 0, 0);
      objs.push_back(o);
    }
    return o;
  }

  // Draws every object made, in order, then what `after` draws, and reads
  // the frame back into rgb.
  bool drawAndCapture(const std::function<void()> &after = nullptr)
  {
    d3d::setview(0, 0, 320, 240, 0, 1);
    d3d::clearview(CLEAR_TARGET, E3DCOLOR{0xFF000000 | CLEAR}, 1, 0);
    StdGuiRender::reset_per_frame_dynamic_buffer_pos();
    StdGuiRender::start_render();
    for (zagui::Object *o : objs)
      if (o->re->testViewPort()) o->re->render(100);
    if (after) after();
    StdGuiRender::flush_data();
    StdGuiRender::end_render();
    return capture();
  }
  // Reads the frame drawn back into rgb and presents it.
  bool capture()
  {
    int sw = 0, sh = 0, stride = 0;
    const unsigned char *shot = d3d::capture_screen(sw, sh, stride);
    if (!shot || sw != 320)
    {
      ADD_FAILURE() << d3d::get_last_error();
      return false;
    }
    pixels.assign(size_t(sw) * sh, 0);
    for (int y = 0; y < sh; y++)
      for (int x = 0; x < sw; x++)
      {
        const unsigned char *q = shot + y * stride + x * 4;
        pixels[y * sw + x] = (unsigned)q[2] << 16 | (unsigned)q[1] << 8 | q[0];
      }
    height = sh;
    d3d::release_capture_buffer();
    d3d::update_screen(true);
    return true;
  }
  // 0xRRGGBB of the pixel at (x, y) from the top left.
  unsigned rgb(int x, int y) const { return x >= 0 && x < 320 && y >= 0 && y < height ? pixels[y * 320 + x] : ~0u; }

  std::vector<unsigned> pixels;
  int height = 0;
  testsupport::Bytes dump; // the shader dump reads from it while loaded
};

// The test kit's font whose glyphs are 5 x 10 white cells 6 pixels apart,
// written into dir and loaded as the renderer's only font.
inline void load_cell_font(testsupport::TempDir &dir)
{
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
}

struct Probe
{
  int x, y;
  unsigned rgb;
  const char *what;
};
} // namespace drawtest
