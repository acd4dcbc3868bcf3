// Image files made into textures by the real driver under the fixture's
// Xvfb: a JPEG through create_texture (decoded into a temporary image, and
// with non-power-of-two metadata straight into the locked texture), and
// through the file texture factory by managed id; the texture holds the
// pixels the loader decodes.
#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include <3d/baseTexture.h>
#include <3d/createTexFactory.h>
#include <3d/drv3d.h>
#include <3d/fileTexFactory.h>
#include <3d/texMgr.h>
#include <image/jpegLoad.h>
#include <memory/memAlloc.h>
#include <testSupport/fixtureDisplay.h>
#include <testSupport/jpegWriter.h>
#include <testSupport/settingsBlock.h>
#include <testSupport/tempDir.h>

#include <dlfcn.h>
#include <link.h>
#include <string.h>

namespace
{
struct JpegTexture : testing::Test
{
  testsupport::SettingsBlock settings{"video{resolution:t=\"640 x 480\";}"};
  void SetUp() override
  {
    ASSERT_FALSE(testsupport::use_fixture_display().empty()) << "no display from the Xvfb fixture (ZARVO_XVFB_STATE)";
    void *main_wnd = nullptr;
    bool windowed = true;
    ASSERT_TRUE(d3d::init_driver() &&
                d3d::init_video(nullptr, nullptr, windowed, "", 0, main_wnd, nullptr, nullptr, "jpeg texture test", nullptr))
        << d3d::get_last_error();
    testsupport::pin_loaded_libraries();
    register_common_game_tex_factories();
    register_common_tool_tex_factories();
  }
  void TearDown() override
  {
    set_default_tex_factory(nullptr);
    if (d3d::is_inited()) d3d::release_driver();
  }

  // Level 0 of the texture equals the image the JPEG loader decodes.
  void expect_pixels(BaseTexture *t, const std::string &file, int w, int h)
  {
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->restype(), RES3D_TEX);
    Texture *tex = (Texture *)t;
    TextureInfo ti;
    ASSERT_TRUE(tex->getinfo(ti, 0));
    EXPECT_EQ(ti.w, w);
    EXPECT_EQ(ti.h, h);
    EXPECT_EQ(tex->level_count(), 1);
    TexImage32 *im = load_jpeg32(file.c_str());
    ASSERT_NE(im, nullptr);
    void *p = nullptr;
    int stride = 0;
    ASSERT_TRUE(tex->lockimg(&p, stride, 0, LOCK_READ));
    int bad = 0;
    for (int y = 0; y < h; y++)
      bad += memcmp((uint8_t *)p + size_t(y) * stride, im->getPixels() + size_t(y) * w, size_t(w) * 4) != 0;
    tex->unlockimg();
    EXPECT_EQ(bad, 0);
    memfree_anywhere(im);
  }
};
} // namespace

TEST_F(JpegTexture, CreateTextureUploadsTheDecodedPixels)
{
  testsupport::TempDir dir;
  const std::string f = dir.file("pic.jpg");
  ASSERT_TRUE(testsupport::write_jpeg(f, testsupport::made_picture(24, 10, {.seed = 3})));
  BaseTexture *t = create_texture(f.c_str(), 0, 0, false);
  expect_pixels(t, f, 24, 10);
  if (t) t->destroy();
  // Non-power-of-two metadata: decoded straight into the locked texture.
  t = create_texture((f + "?P1").c_str(), 0, 0, false);
  expect_pixels(t, f, 24, 10);
  if (t) t->destroy();
}

TEST_F(JpegTexture, FileFactoryMakesTheManagedTexture)
{
  testsupport::TempDir dir;
  const std::string f = dir.file("managed.jpg");
  ASSERT_TRUE(testsupport::write_jpeg(f, testsupport::made_picture(16, 16, {.seed = 8})));
  const TEXTUREID id = add_managed_texture(f.c_str());
  BaseTexture *t = acquire_managed_tex(id);
  expect_pixels(t, f, 16, 16);
  release_managed_tex(id);
  unregister_managed_tex(id);
}
