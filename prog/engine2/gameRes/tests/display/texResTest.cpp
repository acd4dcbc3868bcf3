// A DDSx texture record loaded through the GL driver on the fixture's Xvfb
// with Mesa: the texture holds the record's pixels, and the record behind it
// in the pack is read whole whatever the driver took of the image.
#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include "../../gameResPriv.h"

#include <3d/baseTexture.h>
#include <3d/drv3d.h>
#include <3d/texMgr.h>
#include <gameRes/gameResSystem.h>
#include <gameRes/textureGameRes.h>
#include <testSupport/ddsxWriter.h>
#include <testSupport/fixtureDisplay.h>
#include <testSupport/fxBlobWriter.h>
#include <testSupport/resPackWriter.h>
#include <testSupport/settingsBlock.h>
#include <testSupport/tempDir.h>

#include <stdio.h>
#include <string.h>

using namespace testsupport;

namespace
{
constexpr unsigned TEX = 0xFA2D34B4u;
constexpr int W = 8, H = 8;

// Named textures get the default factory, as the file texture factory is in
// the program; this one makes nothing.
struct NoTexFactory final : TextureFactory
{
  bool changeTextureQuality(TEXTUREID, int) override { return false; }
  bool setTextureLoadPriority(TEXTUREID, int) override { return false; }
  BaseTexture *createTexture(TEXTUREID) override { return nullptr; }
  void releaseTexture(BaseTexture *, TEXTUREID) override {}
};

struct TexResGl : testing::Test
{
  NoTexFactory noTex;
  TextureFactory *prevTexFactory = nullptr;
  SettingsBlock settings{"video{resolution:t=\"800 x 600\";}\n"};
  TempDir dir;
  void SetUp() override
  {
    ASSERT_FALSE(use_fixture_display().empty()) << "no display from the Xvfb fixture (ZARVO_XVFB_STATE)";
    void *main_wnd = nullptr;
    bool windowed = true;
    ASSERT_TRUE(d3d::init_driver() &&
                d3d::init_video(nullptr, nullptr, windowed, "", 0, main_wnd, nullptr, nullptr, "texRes test", nullptr))
        << d3d::get_last_error();
    pin_loaded_libraries();
    prevTexFactory = get_default_tex_factory();
    set_default_tex_factory(&noTex);
    register_texture_gameres_factory();
  }
  void TearDown() override
  {
    reset_game_resources();
    if (GameResourceFactory *f = find_gameres_factory(TEX)) remove_factory(f);
    set_default_tex_factory(prevTexFactory);
    if (d3d::is_inited()) d3d::release_driver();
  }
};

uint32_t pixel(int x, int y)
{
  return 0xFF000000u | (uint32_t)(x * 30) << 16 | (uint32_t)(y * 30) << 8 | (uint32_t)(x ^ y);
}

TEST_F(TexResGl, DdsxRecordBecomesAGlTextureAndTheNextRecordStillLoads)
{
  DdsxDesc d;
  d.w = W;
  d.h = H;
  Bytes px(W * H * 4);
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++)
    {
      const uint32_t c = pixel(x, y);
      memcpy(px.data() + (y * W + x) * 4, &c, 4);
    }
  // Trailing bytes the driver has no use for: the next record must not
  // depend on how far it read.
  Bytes img = write_ddsx(d, px);
  img.insert(img.end(), 20, 0xEE);

  GrpPackWriter w;
  w.addRes("img", TEX, string_of(tex_record_ddsx(img)));
  w.addRes("named", TEX, string_of(tex_record_named("some_named_tex")));
  const std::string grp = dir.put("p.grp", w.file());
  gameresprivate::scanGameResPack(grp.c_str());

  GameResource *r = get_game_resource_ex(gameres_handle("img"), TEX);
  const TEXTUREID id = gameres_ptr_tex_id(r);
  ASSERT_GT(id, 0);
  char name[32];
  snprintf(name, sizeof(name), "dtx:%d", get_real_game_res_id(gameresprivate::resNameMap.getNameId("img")));
  EXPECT_EQ(get_managed_texture_id(name), id);

  BaseTexture *t = acquire_managed_tex(id);
  ASSERT_NE(t, nullptr);
  Texture *tx = static_cast<Texture *>(t);
  TextureInfo ti;
  ASSERT_TRUE(tx->getinfo(ti, 0));
  EXPECT_EQ(ti.w, W);
  EXPECT_EQ(ti.h, H);
  void *p = nullptr;
  int stride = 0;
  ASSERT_TRUE(tx->lockimg(&p, stride, 0, LOCK_READ));
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) EXPECT_EQ(((const uint32_t *)((const char *)p + y * stride))[x], pixel(x, y)) << x << "," << y;
  ASSERT_TRUE(tx->unlockimg());
  release_managed_tex(id);

  GameResource *n = get_game_resource_ex(gameres_handle("named"), TEX);
  const TEXTUREID nid = gameres_ptr_tex_id(n);
  ASSERT_GT(nid, 0);
  EXPECT_EQ(get_managed_texture_id("some_named_tex"), nid);

  release_game_resource(n);
  release_game_resource(r);
  free_unused_game_resources();
  EXPECT_EQ(get_managed_texture_id(name), BAD_TEXTUREID);
}
} // namespace
