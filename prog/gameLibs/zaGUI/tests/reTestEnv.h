// Set-up of the render-element tests: a scene, the standard GUI context on
// the recording fake driver with a frame started, and one loaded font whose
// characters 32..126 are 5 pixels wide ("e" with an acute accent 7), ascent
// 10, descent 2, line spacing 12, without glyph textures.
#pragma once

#include "guiTestEnv.h"

#include <zaGUI/object.h>
#include <zaGUI/propNames.h>

#include <gui/guiFonts.h>
#include <gui/guiShader.h>
#include <gui/guiVertex.h>
#include <gui/stdGuiRender.h>
#include <ioSys/dataBlock.h>

#include <testSupport/fakeDrv3d.h>
#include <testSupport/fontDumpWriter.h>
#include <testSupport/nullGuiMaterial.h>
#include <testSupport/tempDir.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace retest
{
inline testsupport::FontDumpFont test_font(const char *name)
{
  testsupport::FontDumpFont f = testsupport::cell_font(name, 5, 5, 10, 2);
  // U+00E9, two bytes in UTF-8, 7 wide.
  testsupport::FontDumpGlyph g = f.glyphs.back();
  g.dx = g.x1 = 7;
  f.ranges[0].tab.resize(0xE9 - 32 + 1, 0xFFFF);
  f.glyphIdx8[0xE9] = f.ranges[0].tab[0xE9 - 32] = (uint16_t)f.glyphs.size();
  f.glyphs.push_back(g);
  return f;
}

// A quad of the context's cache: corners in pixels, texture corners, colour.
struct Quad
{
  float l, t, r, b, u0, v0, u1, v1;
  uint32_t color;
};

class ReTest : public guitest::GuiTest
{
protected:
  testsupport::TempDir dir;

  void SetUp() override
  {
    GuiTest::SetUp();
    fake_d3d::reset();
    StdGuiRender::gui_material_by_name = testsupport::NullGuiMaterial::make;
    StdGuiRender::init_render();
    StdGuiRender::enable_font_utf8_mode(true);
    testsupport::FontDumpWriter w;
    w.fonts = {test_font("main"), test_font("second")};
    ASSERT_TRUE(w.saveTo(dir.file("f.720.bin")));
    const std::string text = "fontbins{f:t=\"" + dir.file("f") + "\"}";
    DataBlock blk;
    ASSERT_TRUE(blk.loadText(text.c_str(), (int)text.size()));
    StdGuiRender::init_fonts(blk);
    ASSERT_EQ(StdGuiRender::fonts().size(), 2u);
    StdGuiRender::start_render();
  }
  void TearDown() override
  {
    if (StdGuiRender::is_render_started()) StdGuiRender::end_render();
    StdGuiRender::close_fonts();
    StdGuiRender::enable_font_utf8_mode(false);
    StdGuiRender::close_render();
    StdGuiRender::gui_material_by_name = StdGuiRender::gui_material_from_shaders;
    GuiTest::TearDown();
  }
  static StdGuiRender::GuiContext &ctx() { return *StdGuiRender::get_stdgui_context(); }
  // Empties the quad cache, so that quads() holds only what follows.
  static void flush() { ctx().qCacheFlush(true); }
  static std::vector<Quad> quads()
  {
    std::vector<Quad> q;
    for (int i = 0; i < ctx().qCacheUsed; i++)
    {
      const GuiVertex *v = (const GuiVertex *)ctx().qCache + i * 4;
      q.push_back({v[0].px / 4.f, v[0].py / 4.f, v[2].px / 4.f, v[2].py / 4.f, v[0].tc0u / 4096.f, v[0].tc0v / 4096.f,
                   v[2].tc0u / 4096.f, v[2].tc0v / 4096.f, v[0].color.u});
    }
    return q;
  }
  // An object with the given final string properties.
  zagui::Object *node(std::initializer_list<std::pair<int, const char *>> props)
  {
    zagui::Object *o = add();
    for (const auto &p : props) o->finalProps.setProp(p.first, p.second);
    return o;
  }
};
} // namespace retest
