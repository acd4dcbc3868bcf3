// SVG pictures: output sizes, keys, bad files, the atlas setting, and the
// rasterised pixels against rsvg-convert's, read back from the fake atlas.
#include <3d/picMgr.h>

#include <3d/svgRaster.h>
#include <3d/texMgr.h>
#include <ioSys/dataBlock.h>
#include <osApiWrappers/basePath.h>
#include <startup/globals.h>

#include <testSupport/assertRecorder.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/logRecorder.h>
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

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

using namespace testsupport;
namespace pm = PictureManager;

namespace
{
// 32 x 16: a red left half, a half-transparent blue right half and a green
// circle across the middle, so that scaling, colour order and alpha all show.
const char *const kSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="32" height="16">
<rect x="0" y="0" width="16" height="16" fill="#ff0000"/>
<rect x="16" y="0" width="16" height="16" fill="#0000ff" fill-opacity="0.5"/>
<circle cx="16" cy="8" r="5" fill="#00ff00"/>
</svg>
)";

// Mounts a temporary folder that holds icons/a.svg. No texture factories are registered, because
// the pictures come from an atlas that the manager makes itself under the name "$svgRasterAtlas".
class SvgPictures : public ::testing::Test
{
protected:
  void SetUp() override
  {
    fake_d3d::reset();
    zd_add_base_path(dir.withSlash().c_str());
    dir.put("icons/a.svg", kSvg);
  }
  void TearDown() override
  {
    // Has to take the raster atlas with it: the checks below want neither a live texture nor its
    // record left for the next test.
    pm::release();
    zd_remove_base_path(dir.withSlash().c_str());
    EXPECT_EQ(fake_d3d::live_textures(), 0);
    EXPECT_EQ(get_managed_texture_id("$svgRasterAtlas"), BAD_TEXTUREID);
  }
  // Returns the pixel size chosen for a box. The reference it takes is not given back before
  // TearDown(), so the pictures of several boxes stay alive side by side.
  Point2 pixSize(const char *file, Point2 box, bool keep, int *id = nullptr)
  {
    int picId = -1;
    TEXTUREID t = BAD_TEXTUREID;
    Point2 px{0, 0};
    EXPECT_TRUE(pm::get_svg_picture_ex(file, picId, t, box, keep, nullptr, nullptr, &px)) << box.x << "," << box.y;
    if (id) *id = picId;
    return px;
  }
  TempDir dir;
  AssertRecorder asserts;
};

TEST_F(SvgPictures, OutputSizes)
{
  pm::init(nullptr);
  // With the ratio kept, a zero side follows the other one, so {64, 0} gives 64 x 32; without it,
  // the side comes from the drawing, 64 x 16. Two sides are a limit when the ratio is kept: {100,
  // 10} scales by 10 / 16 to 20 x 10. A negative side can shrink but not enlarge: -64 leaves 32 x
  // 16, -20 gives 20 x 10.
  struct Case
  {
    Point2 box;
    bool keep;
    float w, h;
  } cases[] = {
      {{0, 0}, true, 32, 16},   {{64, 0}, true, 64, 32},   {{-64, 0}, true, 32, 16}, {{-20, 0}, true, 20, 10},
      {{64, 0}, false, 64, 16}, {{0, 40}, true, 80, 40},   {{64, 64}, true, 64, 32}, {{64, 64}, false, 64, 64},
      {{0, -4}, true, 8, 4},    {{100, 10}, true, 20, 10},
  };
  for (const Case &c : cases)
  {
    const Point2 px = pixSize("icons/a.svg", c.box, c.keep);
    EXPECT_EQ(px.x, c.w) << c.box.x << "," << c.box.y << (c.keep ? " K" : " F");
    EXPECT_EQ(px.y, c.h) << c.box.x << "," << c.box.y << (c.keep ? " K" : " F");
  }
}

// The text after the file name holds width, height and mode, and is part of the key. Leaving the
// mode out means the same as K, while f makes a second picture in the same atlas.
TEST_F(SvgPictures, OneKeyOnePictureAndTheModeIsPartOfTheKey)
{
  pm::init(nullptr);
  pm::PicDesc k1, k2, f;
  pm::get_picture("icons/a.svg:64:32:K", k1);
  pm::get_picture("icons/a.svg:64:32", k2); // the end of the text keeps the ratio
  pm::get_picture("icons/a.svg:64:32:f", f);
  ASSERT_GE(k1.picId, 0);
  EXPECT_EQ(k2.picId, k1.picId);
  EXPECT_EQ(k2.texId, k1.texId);
  EXPECT_NE(f.picId, k1.picId);
  EXPECT_EQ(f.texId, k1.texId);                      // one shared atlas texture
  EXPECT_EQ(pm::get_picture_ref_count(k1.picId), 4); // cache, addRef, two callers
  EXPECT_STREQ(get_managed_texture_name(k1.texId), "$svgRasterAtlas");

  // Freed by its caller once, a picture survives the discard.
  pm::free_picture(f.picId);
  // The picture had three references: the cache's, the added one and its caller's. One free leaves
  // two, so it is still more than the cache that holds it.
  pm::discard_unused_picture();
  EXPECT_EQ(pm::get_picture_ref_count(f.picId), 2);

  LogRecorder log({LOGLEVEL_ERR});
  pm::PicDesc bad;
  // An unknown mode letter is logged and then treated as keeping the ratio, so the answer is the
  // picture of k1 and not a failure.
  pm::get_picture("icons/a.svg:64:32:Q", bad);
  EXPECT_EQ(bad.picId, k1.picId);
  EXPECT_TRUE(log.hasText("unrecognized Q in icons/a.svg:64:32:Q"));
}

TEST_F(SvgPictures, BadFilesAnswerFalse)
{
  dir.put("icons/empty.svg", "");
  dir.put("icons/text.svg", "this is not a drawing");
  pm::init(nullptr);
  LogRecorder log({LOGLEVEL_ERR});
  // Files that exist but hold no drawing share one message; a missing file has its own further
  // down.
  for (const char *f : {"icons/empty.svg", "icons/text.svg"})
  {
    int id = 7;
    TEXTUREID t = BAD_TEXTUREID;
    EXPECT_FALSE(pm::get_svg_picture_ex(f, id, t, Point2{0, 0}, true));
    EXPECT_EQ(id, -1);
    EXPECT_TRUE(log.hasText(std::string("Could not open SVG image for <") + f + ">.")) << f;
  }
  int id = 7;
  TEXTUREID t = BAD_TEXTUREID;
  EXPECT_FALSE(pm::get_svg_picture_ex("icons/none.svg", id, t, Point2{0, 0}, true));
  EXPECT_TRUE(log.hasText("no such file icons/none.svg"));

  // A declared size no texture can hold, at its own size or scaled up, is refused.
  dir.put("icons/huge.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1e12\" height=\"2\"/>");
  EXPECT_FALSE(pm::get_svg_picture_ex("icons/huge.svg", id, t, Point2{0, 0}, true));
  EXPECT_TRUE(log.hasText("SVG picture <icons/huge.svg:0:0:K> of 1e+12x2 is too large"));
  // The drawing itself is fine here. A height of 1e9 with the ratio kept asks for a width of about
  // 2e9.
  EXPECT_FALSE(pm::get_svg_picture_ex("icons/a.svg", id, t, Point2{0, 1e9f}, true));
  EXPECT_EQ(id, -1);
  EXPECT_EQ(fake_d3d::live_textures(), 0); // nothing made for a file that failed
}

TEST_F(SvgPictures, ZeroAtlasWidthMakesNoAtlas)
{
  DataBlock s;
  s.setIPoint2("svgAtlasSz", IPoint2{0, 1024});
  pm::init(&s);
  LogRecorder log({LOGLEVEL_ERR});
  // Asked twice to show that a failed atlas is not taken as made: the second call fails and logs
  // again.
  for (int i = 0; i < 2; i++)
  {
    int id = 7;
    TEXTUREID t = BAD_TEXTUREID;
    EXPECT_FALSE(pm::get_svg_picture_ex("icons/a.svg", id, t, Point2{0, 0}, true));
  }
  EXPECT_EQ(log.withFmt("can't init svgRasterAtlas of <%dx%d>").size(), 2u);
  EXPECT_TRUE(log.hasText("can't init svgRasterAtlas of <0x1024>"));
}

TEST_F(SvgPictures, TooBigForThePagesWarns)
{
  DataBlock s;
  s.setIPoint2("svgAtlasUpdTexSz", IPoint2{40, 40});
  pm::init(&s);
  LogRecorder log({LOGLEVEL_WARN});
  int id = 7;
  TEXTUREID t = BAD_TEXTUREID;
  // The box gives 64 x 32, and one pixel of border on each side makes 66 x 34, which does not fit
  // into 40 x 40.
  EXPECT_FALSE(pm::get_svg_picture_ex("icons/a.svg", id, t, Point2{64, 0}, true));
  EXPECT_TRUE(log.hasText("get_svg_picture_ex() failed to allocate temp storage for 66x34 (max rect is 40x40, "
                          "svg=<icons/a.svg:64:0:K>)"));
  EXPECT_EQ(id, -1);
}

// A drawing never pulls in another file: an image it names by path or URL
// stays out of the raster.
TEST_F(SvgPictures, NoExternalFileIsRead)
{
  const std::string red = dir.file("icons/red.png");
  dir.put("icons/red.svg",
          R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><rect width="8" height="8" fill="red"/></svg>)");
  // Makes a real PNG where both links below point, so that a parser that followed one would have
  // something to draw. It needs the rsvg-convert program; without it the test stops here.
  ASSERT_EQ(system(("rsvg-convert -o '" + red + "' '" + dir.file("icons/red.svg") + "'").c_str()), 0);
  dir.put("icons/img.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"8\" "
                           "height=\"16\"><image x=\"0\" y=\"0\" width=\"8\" height=\"8\" xlink:href=\"red.png\"/>"
                           "<image x=\"0\" y=\"8\" width=\"8\" height=\"8\" href=\"file://" +
                               red + "\"/></svg>");
  // nsvgParse() changes the text it reads, so it gets a writable copy. The zeroes after the copy
  // end the string, which means that the drawing has to stay shorter than 4096 bytes.
  std::vector<char> text(4096, 0);
  const std::string svg = read_file(dir.file("icons/img.svg"));
  memcpy(text.data(), svg.data(), svg.size());
  NSVGimage *img = nsvgParse(text.data(), "px", 96);
  ASSERT_NE(img, nullptr);
  NSVGrasterizer *r = nsvgCreateRasterizer();
  // The filler is not zero, so the check also relies on the rasteriser clearing the buffer:
  // untouched pixels would count as opaque.
  std::vector<unsigned char> px(8 * 16 * 4, 0xAA);
  nsvgRasterize(r, img, 0, 0, 1, 1, px.data(), 8, 16, 8 * 4);
  int opaque = 0;
  for (size_t i = 3; i < px.size(); i += 4) opaque += px[i] != 0;
  EXPECT_EQ(opaque, 0);
  nsvgDeleteRasterizer(r);
  nsvgDelete(img);
}

// The atlas holds one picture, and that picture is still referenced. A second one must fail rather
// than take its place, however old the frame number makes the first item look.
TEST_F(SvgPictures, AnItemStaysWhileItsPictureLives)
{
  const unsigned wasFrame = zarvo_frame_no;
  DataBlock s;
  s.setIPoint2("svgAtlasSz", IPoint2{36, 20}); // room for one 32 x 16 picture with its margin
  pm::init(&s);
  zarvo_frame_no = 10;
  pm::PicDesc a;
  pm::get_picture("icons/a.svg", a);
  ASSERT_GE(a.picId, 0);
  zarvo_frame_no = 20; // its item is long unused, but the picture is still shown
  int id = 7;
  TEXTUREID t = BAD_TEXTUREID;
  // Same pixel size as the first picture but another key, so it cannot share the item and needs
  // room of its own.
  EXPECT_FALSE(pm::get_svg_picture_ex("icons/a.svg", id, t, Point2{32, 16}, false));
  EXPECT_EQ(id, -1);
  Point2 uv0, uv1;
  EXPECT_EQ(pm::get_picture_data(a.picId, uv0, uv1), a.texId);
  EXPECT_EQ(uv0.x, a.uv0.x);
  // Asked again, the first picture is still there.
  pm::PicDesc again;
  pm::get_picture("icons/a.svg", again);
  EXPECT_EQ(again.picId, a.picId);
  zarvo_frame_no = wasFrame;
}

// Renders the drawing with the external program into a PNG beside it and decodes that to four
// bytes per pixel, red first. The result is empty on failure. If the program fails, out_w and
// out_h are not written, so a caller that starts them at 0 notices it by the size.
std::vector<unsigned char> rsvg_convert(const std::string &svg, int w, int h, int &out_w, int &out_h)
{
  const std::string png = svg + ".png";
  const std::string cmd = "rsvg-convert -w " + std::to_string(w) + " -h " + std::to_string(h) + " -o '" + png + "' '" + svg + "'";
  if (system(cmd.c_str()) != 0) return {};
  const std::string bytes = read_file(png);
  int comp = 0;
  unsigned char *p = stbi_load_from_memory((const unsigned char *)bytes.data(), int(bytes.size()), &out_w, &out_h, &comp, 4);
  if (!p) return {};
  std::vector<unsigned char> rgba(p, p + size_t(out_w) * out_h * 4);
  stbi_image_free(p);
  return rgba;
}

TEST_F(SvgPictures, PixelsMatchRsvgConvert)
{
  pm::init(nullptr);
  pm::PicDesc d;
  pm::get_picture("icons/a.svg:64:32:F", d);
  ASSERT_GE(d.picId, 0);
  // The texture object is needed just to copy its pixels, so the reference goes back at once; the
  // picture keeps the atlas alive for the state() calls below.
  BaseTexture *atlas = acquire_managed_tex(d.texId);
  ASSERT_NE(atlas, nullptr);
  const std::vector<uint8_t> atlasPix = fake_d3d::level_data(atlas, 0);
  release_managed_tex(d.texId);
  const int aw = fake_d3d::state(atlas)->w, ah = fake_d3d::state(atlas)->h;
  // Turns the uv corner back into a whole pixel. Adding 0.5 rounds, where plain truncation could
  // land one pixel short.
  const int x0 = int(d.uv0.x * aw + 0.5f), y0 = int(d.uv0.y * ah + 0.5f);
  EXPECT_EQ(int(d.uv1.x * aw + 0.5f) - x0, 64);
  EXPECT_EQ(int(d.uv1.y * ah + 0.5f) - y0, 32);

  int rw = 0, rh = 0;
  const std::vector<unsigned char> ref = rsvg_convert(dir.file("icons/a.svg"), 64, 32, rw, rh);
  ASSERT_EQ(rw, 64);
  ASSERT_EQ(rh, 32);
  int worst = 0;
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 64; x++)
    {
      // The atlas stores blue first and the reference red first, so channels 0 and 2 are compared
      // crosswise.
      const uint8_t *bgra = &atlasPix[(size_t(y0 + y) * aw + x0 + x) * 4];
      const unsigned char *rgba = &ref[(size_t(y) * 64 + x) * 4];
      const int diff[4] = {abs(bgra[2] - rgba[0]), abs(bgra[1] - rgba[1]), abs(bgra[0] - rgba[2]), abs(bgra[3] - rgba[3])};
      for (int c = 0; c < 4; c++)
        if (rgba[3] != 0 || c == 3) worst = std::max(worst, diff[c]); // colour under zero alpha is free
    }
  EXPECT_LE(worst, 1);
  // The transparent border around the item.
  for (int x = -1; x <= 64; x++) EXPECT_EQ(atlasPix[(size_t(y0 - 1) * aw + x0 + x) * 4 + 3], 0) << x;
  // Half-transparent blue keeps its colour: the alpha was divided out.
  const uint8_t *blue = &atlasPix[(size_t(y0 + 2) * aw + x0 + 60) * 4];
  // The sample at 60, 2 lies in the right half, outside the circle. Had the colour stayed
  // multiplied by its alpha, blue would be about 128 here instead of 255.
  EXPECT_GE(blue[0], 254);
  EXPECT_NEAR(blue[3], 128, 1);
}
} // namespace
