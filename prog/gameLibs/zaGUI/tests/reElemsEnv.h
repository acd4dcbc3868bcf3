// Set-up of the tests that draw or load pictures (the elements, the
// cursor of a blocked scene): plain managed textures of chosen sizes as
// DDSx files, objects whose element is made by the standard factory, and
// the GUI renderer's quads as a call log, one line a quad:
// "x0,y0 x1,y1 x2,y2 x3,y3 uv u0,v0 u2,v2 #colour" (corners in pixels in
// drawing order, texture corners of the first and third).
#pragma once

#include "reTestEnv.h"

#include <zaGUI/guiRegistry.h>
#include <zaGUI/objScene.h>

#include <3d/createTexFactory.h>
#include <3d/picMgr.h>
#include <3d/texMgr.h>
#include <osApiWrappers/basePath.h>

#include <testSupport/ddsxWriter.h>

#include <stdio.h>

namespace retest
{
class ElemTest : public ReTest
{
protected:
  void SetUp() override
  {
    ReTest::SetUp();
    register_common_game_tex_factories();
    DataBlock::fatalOnMissingFile = DataBlock::fatalOnLoadFailed = false;
    zd_add_base_path(dir.withSlash().c_str());
    PictureManager::init(nullptr);
  }
  void TearDown() override
  {
    // Elements hold pictures: they go first, then the scene with its
    // cursors, then the pictures and textures.
    if (scene->getRoot()) drop_elems(scene->getRoot());
    ReTest::TearDown();
    PictureManager::discard_unused_picture();
    PictureManager::release();
    zd_remove_base_path(dir.withSlash().c_str());
    for (const std::string &n : textures)
      if (TEXTUREID id = get_managed_texture_id(n.c_str()); id != BAD_TEXTUREID) unregister_managed_tex(id);
    set_default_tex_factory(nullptr);
    DataBlock::fatalOnMissingFile = wasFatalMissing, DataBlock::fatalOnLoadFailed = wasFatalFailed;
  }
  static void drop_elems(zagui::Object *o)
  {
    if (o->re) o->re->delRef();
    o->re = nullptr;
    for (zagui::Object *c : o->child) drop_elems(c);
  }
  // A w x h texture file; its name for `*-image` properties.
  const char *texture(const char *name, int w, int h)
  {
    testsupport::DdsxDesc d;
    d.w = uint16_t(w), d.h = uint16_t(h);
    dir.put(name, testsupport::write_ddsx(d, testsupport::Bytes(size_t(w) * h * 4, 0x7f)));
    textures.push_back(name);
    return name;
  }
  // An object with the element of `re_type` from the standard factory,
  // styled and sized, placed at (10, 20).
  template<typename T = zagui::IRenderElem> T *elem(zagui::Object *o, const char *re_type)
  {
    zagui::IRenderElem *re = zagui::create_gui_rendelem(zagui::get_gui_rendelem_type(re_type));
    EXPECT_TRUE(re) << re_type;
    if (!re) return nullptr;
    if (o->re) o->re->delRef();
    o->re = re;
    re->afterCreate(o);
    relayout(o);
    return static_cast<T *>(re);
  }
  static void relayout(zagui::Object *o, IPoint2 at = IPoint2{10, 20})
  {
    o->re->update(o);
    o->re->updateData(o);
    o->re->pos = IPoint2{-777, -777};
    o->re->updatePos(at, o, 0, 0);
  }
  // What one layer, or the whole element, draws.
  static std::string drawLog(zagui::IRenderElem *re, int alpha, void (zagui::IRenderElem::*layer)(int) = nullptr)
  {
    flush();
    if (layer)
      (re->*layer)(alpha);
    else
      re->render(alpha);
    return quadLog();
  }
  static std::string quadLog()
  {
    std::string out;
    char buf[256];
    for (int i = 0; i < ctx().qCacheUsed; i++)
    {
      const GuiVertex *v = (const GuiVertex *)ctx().qCache + i * 4;
      auto f = [](int16_t p) { return p / 4.f; };
      auto t = [](int16_t p) { return p / 4096.f; };
      snprintf(buf, sizeof(buf), "%g,%g %g,%g %g,%g %g,%g uv %g,%g %g,%g #%08X\n", f(v[0].px), f(v[0].py), f(v[1].px), f(v[1].py),
               f(v[2].px), f(v[2].py), f(v[3].px), f(v[3].py), t(v[0].tc0u), t(v[0].tc0v), t(v[2].tc0u), t(v[2].tc0v),
               v[0].color.u);
      out += buf;
    }
    return out;
  }
  std::vector<std::string> textures;
  const bool wasFatalMissing = DataBlock::fatalOnMissingFile, wasFatalFailed = DataBlock::fatalOnLoadFailed;
};
} // namespace retest
