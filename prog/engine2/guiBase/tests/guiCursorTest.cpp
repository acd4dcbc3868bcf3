// The software cursor on the standard context of the fake driver: where a
// mode is drawn, how modes are selected and redefined, and the texture and
// name references the cursor holds.
#include <gui/guiCursor.h>

#include "support/guiFixture.h"

#include <3d/baseTexture.h>
#include <3d/drv3d.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/fatalRecorder.h>

#include <gtest/gtest.h>

using namespace StdGuiRender;
using guitest::Frame;
using Mode = IGenGuiCursor::ModeName;

namespace
{
struct Tex
{
  BaseTexture *t;
  TEXTUREID id;
  explicit Tex(const char *name) : t(d3d::create_tex(nullptr, 4, 4, 0, 1, name)), id(register_managed_tex(name, t)) {}
  ~Tex()
  {
    unregister_managed_tex(id);
    t->destroy();
  }
  int refs() const { return get_managed_texture_refcount(id); }
};

// A factory that makes its texture on demand and counts what it does.
struct CountingFactory final : TextureFactory
{
  int created = 0, released = 0;
  bool changeTextureQuality(TEXTUREID, int) override { return true; }
  bool setTextureLoadPriority(TEXTUREID, int) override { return true; }
  BaseTexture *createTexture(TEXTUREID) override
  {
    created++;
    return d3d::create_tex(nullptr, 4, 4, 0, 1, "made");
  }
  void releaseTexture(BaseTexture *tex, TEXTUREID) override
  {
    released++;
    tex->destroy();
  }
};

using Cursor = GuiCursorLite;
struct CursorDeleter
{
  void operator()(Cursor *c) const { delete c; }
};
using CursorPtr = std::unique_ptr<Cursor, CursorDeleter>;
} // namespace

TEST_F(Frame, ACursorModeIsDrawnAroundItsHotSpot)
{
  Tex arrow("cursor/arrow");
  CursorPtr c(create_gui_cursor_lite());
  EXPECT_TRUE(c->setModeCursor(Mode("normal"), 32, 32, 16, 16, arrow.id));
  c->setMode(Mode("normal"));
  ASSERT_TRUE(c->getVisible());
  reset_per_frame_dynamic_buffer_pos();
  start_render();
  set_color(255, 0, 0, 100);
  c->render(Point2{100, 100}, nullptr);
  ASSERT_EQ(ctx().qCacheUsed, 1);
  const GuiVertex *v = (const GuiVertex *)ctx().qCache;
  EXPECT_EQ((std::vector<int>{v[0].px, v[0].py, v[2].px, v[2].py}), (std::vector<int>{84 * 4, 84 * 4, 116 * 4, 116 * 4}))
      << "(84, 84) to (116, 116) in quarter pixels";
  EXPECT_EQ((std::vector<int>{v[0].tc0u, v[0].tc0v, v[2].tc0u, v[2].tc0v}), (std::vector<int>{0, 0, 4096, 4096}));
  EXPECT_EQ(v[0].color.u, 0xFFFFFFFFu) << "opaque white whatever was set before";
  EXPECT_EQ(ctx().params.texId, arrow.id);
  EXPECT_EQ(ctx().params.blendMode, (int)PREMULTIPLIED);
  flush_data();
  end_render();
}

TEST_F(Frame, CursorModesAreSelectedByName)
{
  Tex arrow("cursor/arrow"), wait("cursor/wait");
  CursorPtr c(create_gui_cursor_lite());
  auto draws = [&]
  {
    reset_per_frame_dynamic_buffer_pos();
    start_render();
    c->render(Point2{50, 50}, nullptr);
    const int used = ctx().qCacheUsed;
    flush_data();
    end_render();
    return used;
  };
  EXPECT_FALSE(c->getVisible()) << "no mode yet";
  EXPECT_TRUE(c->setModeCursor(Mode("normal"), 16, 16, 0, 0, arrow.id));
  c->setMode(Mode("busy")); // not defined
  EXPECT_FALSE(c->getVisible());
  EXPECT_EQ(draws(), 0);
  c->setModeCursor(Mode("busy"), 16, 16, 8, 8, wait.id);
  EXPECT_FALSE(c->getVisible()) << "defining the selected name does not select it";
  c->setMode(Mode("busy"));
  EXPECT_FALSE(c->getVisible()) << "the same name again changes nothing";
  c->setMode(Mode("normal"));
  c->setMode(Mode("busy"));
  EXPECT_TRUE(c->getVisible());
  EXPECT_EQ(draws(), 1);
  c->setVisible(false);
  EXPECT_FALSE(c->getVisible());
  EXPECT_EQ(draws(), 1) << "drawing is the caller's choice: render does not look at the flag";
  c->setModeCursor(Mode("busy"), 16, 16, 8, 8, BAD_TEXTUREID);
  EXPECT_EQ(draws(), 0) << "a mode without texture draws nothing";
}

TEST_F(Frame, RedefiningACursorModeReplacesItsTextureAndDestructionReleasesAll)
{
  Tex arrow("cursor/arrow"), hand("cursor/hand");
  GlobalNameMap &names = GuiGlobalNameMap::nameMap;
  {
    CursorPtr c(create_gui_cursor_lite());
    Mode normal("normal");
    const int base = names.getNameRefCount(normal.get());
    c->setModeCursor(normal, 32, 32, 1, 1, arrow.id);
    c->setMode(normal);
    EXPECT_EQ(arrow.refs(), 1);
    c->setModeCursor(normal, 24, 24, 2, 2, "cursor/hand"); // by name: the registered texture
    ASSERT_EQ(c->modes.size(), 1) << "one entry per name";
    EXPECT_EQ(c->modes[0].tex, hand.id);
    EXPECT_EQ(c->modes[0].w, 24);
    EXPECT_EQ(arrow.refs(), 0) << "the first texture's reference is released";
    EXPECT_EQ(hand.refs(), 1);
    EXPECT_TRUE(c->getVisible()) << "redefining the current mode keeps it current";
    EXPECT_EQ(names.getNameRefCount(normal.get()), base + 2) << "the mode and the current selection";
    c.reset();
    EXPECT_EQ(hand.refs(), 0);
    EXPECT_EQ(names.getNameRefCount(normal.get()), base);
  }
}

// The new reference is taken before the old one goes: redefining a mode
// with its own texture must not drop the texture's last reference, which
// would let a factory's texture be freed and made again (or a removed
// record be given up while the cursor still names it).
TEST_F(Frame, RedefiningACursorModeWithItsOwnTextureKeepsTheTexture)
{
  CountingFactory f;
  const TEXTUREID id = add_managed_texture("cursor/made", &f);
  {
    CursorPtr c(create_gui_cursor_lite());
    c->setModeCursor(Mode("normal"), 32, 32, 0, 0, id);
    ASSERT_EQ(f.created, 1);
    c->setModeCursor(Mode("normal"), 48, 48, 0, 0, id);
    EXPECT_EQ(f.created, 1);
    EXPECT_EQ(f.released, 0);
    EXPECT_EQ(get_managed_texture_refcount(id), 1);
  }
  EXPECT_EQ(get_managed_texture_refcount(id), 0);
  unregister_managed_tex(id);
  TextureFactory::onTexFactoryDeleted(&f);
}
