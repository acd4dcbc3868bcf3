// SVG pictures with the real driver on the fixture's Xvfb with Mesa: the
// picture is drawn on a staging page, copied into the atlas texture by the
// driver, and the atlas read back holds rsvg-convert's pixels, with the
// transparent border around them.
#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include <3d/baseTexture.h>
#include <3d/drv3d.h>
#include <3d/picMgr.h>
#include <3d/texMgr.h>
#include <ioSys/dataBlock.h>
#include <osApiWrappers/basePath.h>
#include <testSupport/fixtureDisplay.h>
#include <testSupport/settingsBlock.h>
#include <testSupport/tempDir.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#include <dlfcn.h>
#include <link.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

using namespace testsupport;
namespace pm = PictureManager;

namespace
{
// The two rectangles cover the whole picture, one opaque and one half transparent, so no pixel of
// it has zero alpha. A zero alpha read just outside the picture can therefore only come from the
// border.
const char *const kSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="32" height="16">
<rect x="0" y="0" width="16" height="16" fill="#ff0000"/>
<rect x="16" y="0" width="16" height="16" fill="#0000ff" fill-opacity="0.5"/>
<circle cx="16" cy="8" r="5" fill="#00ff00"/>
</svg>
)";

struct SvgAtlasGl : testing::Test
{
  testsupport::SettingsBlock settings{"video{resolution:t=\"640 x 480\";}\n"};
  TempDir dir;
  // A failed ASSERT here skips the test body, but gtest still runs TearDown, which is why TearDown
  // asks whether the driver is up before releasing it.
  void SetUp() override
  {
    ASSERT_FALSE(use_fixture_display().empty()) << "no display from the Xvfb fixture (ZARVO_XVFB_STATE)";
    void *main_wnd = nullptr;
    bool windowed = true;
    ASSERT_TRUE(d3d::init_driver() &&
                d3d::init_video(nullptr, nullptr, windowed, "", 0, main_wnd, nullptr, nullptr, "svg atlas test", nullptr))
        << d3d::get_last_error();
    testsupport::pin_loaded_libraries();
    zd_add_base_path(dir.withSlash().c_str());
    dir.put("icons/a.svg", kSvg);
  }
  void TearDown() override
  {
    // The picture manager goes first, while the driver that holds its textures is still running.
    pm::release();
    zd_remove_base_path(dir.withSlash().c_str());
    if (d3d::is_inited()) d3d::release_driver();
  }
};

TEST_F(SvgAtlasGl, TheAtlasReadBackHoldsTheRasterisedPicture)
{
  DataBlock s;
  // The texture coordinates below are scaled by 256 and 128, so those literals must change
  // together with this size.
  s.setIPoint2("svgAtlasSz", IPoint2{256, 128});
  s.setIPoint2("svgAtlasUpdTexSz", IPoint2{128, 128});
  pm::init(&s);
  pm::PicDesc d;
  pm::get_picture("icons/a.svg:64:32:F", d);
  ASSERT_GE(d.picId, 0);
  BaseTexture *atlas = acquire_managed_tex(d.texId);
  ASSERT_NE(atlas, nullptr);
  // Adding 0.5 rounds to the nearest texel: a product of 0.9999 would otherwise be cut to 0
  // instead of 1.
  const int x0 = int(d.uv0.x * 256 + 0.5f), y0 = int(d.uv0.y * 128 + 0.5f);
  EXPECT_EQ(int(d.uv1.x * 256 + 0.5f) - x0, 64);
  EXPECT_EQ(int(d.uv1.y * 128 + 0.5f) - y0, 32);

  const std::string png = dir.file("a.png");
  // The reference is drawn at the size asked of the atlas, from the same file, here by its full
  // path because the tool knows nothing of the base path.
  ASSERT_EQ(system(("rsvg-convert -w 64 -h 32 -o '" + png + "' '" + dir.file("icons/a.svg") + "'").c_str()), 0);
  const std::string bytes = read_file(png);
  int rw = 0, rh = 0, comp = 0;
  // The last argument forces four channels whatever the PNG stores, which the indexing by 4 below
  // relies on.
  unsigned char *ref = stbi_load_from_memory((const unsigned char *)bytes.data(), int(bytes.size()), &rw, &rh, &comp, 4);
  ASSERT_NE(ref, nullptr);
  ASSERT_EQ(rw, 64);

  void *data = nullptr;
  int stride = 0;
  Texture *t = static_cast<Texture *>(atlas);
  ASSERT_TRUE(t->lockimg(&data, stride, 0, LOCK_READ)) << d3d::get_last_error();
  const uint8_t *px = (const uint8_t *)data;
  int worst = 0;
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 64; x++)
    {
      // Atlas bytes run blue, green, red, alpha and the reference red, green, blue, alpha, hence 2
      // - c below. The stride is in bytes and may exceed the row's pixels.
      const uint8_t *bgra = px + size_t(y0 + y) * stride + size_t(x0 + x) * 4;
      const unsigned char *rgba = ref + (size_t(y) * 64 + x) * 4;
      worst = std::max(worst, abs(bgra[3] - rgba[3]));
      // Colour under zero alpha is invisible, so only alpha is compared there.
      if (rgba[3])
        for (int c = 0; c < 3; c++) worst = std::max(worst, abs(bgra[2 - c] - rgba[c]));
    }
  // Going from -1 to 64 takes in the corners: 66 texels in the row above and 66 in the row below.
  for (int x = -1; x <= 64; x++)
  {
    EXPECT_EQ(px[size_t(y0 - 1) * stride + size_t(x0 + x) * 4 + 3], 0) << x;
    EXPECT_EQ(px[size_t(y0 + 32) * stride + size_t(x0 + x) * 4 + 3], 0) << x;
  }
  t->unlockimg();
  stbi_image_free(ref);
  release_managed_tex(d.texId);
  EXPECT_LE(worst, 1);
  pm::free_picture(d.picId);
}
} // namespace
