// DDSx textures on the fixture's Xvfb with Mesa: a generated set loads at
// each texture quality with the levels and pixels it should have, DXT1 data
// (plain and zlib-packed) reads back block for block, a chain generated on
// the processor reaches GL whole, and the start-up's stub textures show
// their colour.
#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include <genmip.h>
#include <glTex.h>
#include <texUtils.h>

#include <3d/baseTexture.h>
#include <3d/ddsxTex.h>
#include <3d/drv3d.h>
#include <image/dxtDecompress.h>
#include <ioSys/memIo.h>
#include <testSupport/ddsxWriter.h>
#include <testSupport/fixtureDisplay.h>
#include <testSupport/settingsBlock.h>

#include <dlfcn.h>
#include <link.h>
#include <string.h>
#include <vector>

using namespace drv3d_gl3;
using namespace testsupport;

namespace
{
// GoogleTest builds a fresh fixture for each test, so the driver starts and stops around each one.
// The settings are a member, so they exist before SetUp starts the driver and outlast its release
// in TearDown.
struct DdsxGl : testing::Test
{
  testsupport::SettingsBlock settings{"video{resolution:t=\"800 x 600\";}\nopenGL{max_genmip_tex_sz:i=256;}\n"
                                      "texStreaming{defStubTexColor:c=16,32,48,255;}\n"};
  void SetUp() override
  {
    ASSERT_FALSE(testsupport::use_fixture_display().empty()) << "no display from the Xvfb fixture (ZARVO_XVFB_STATE)";
    void *main_wnd = nullptr;
    bool windowed = true;
    ASSERT_TRUE(d3d::init_driver() &&
                d3d::init_video(nullptr, nullptr, windowed, "", 0, main_wnd, nullptr, nullptr, "ddsx test", nullptr))
        << d3d::get_last_error();
    testsupport::pin_loaded_libraries();
  }
  void TearDown() override
  {
    // TearDown runs even after a failed assertion in SetUp, when the driver may not be up.
    if (d3d::is_inited()) d3d::release_driver();
  }

  // Reads a level as one uint32_t per texel: BGRA bytes on a little-endian processor make
  // 0xAARRGGBB, the layout level_colour uses. The buffer holds a single slice sized from the
  // descriptor, and glGetTexImage is given no buffer size, so the descriptor must match the
  // storage in GL.
  static std::vector<uint32_t> pixels(const TexDesc &d, int level)
  {
    const int w = std::max(1, d.wd >> level), h = std::max(1, d.ht >> level);
    std::vector<uint32_t> px((size_t)w * h);
    glBindTexture(d.target, d.glTex);
    glGetTexImage(d.target, level, GL_BGRA, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(d.target, 0);
    return px;
  }
  // Returns the stored blocks undecoded. The size must cover the whole compressed level, as GL
  // writes it without a bound.
  static Bytes blocks(const TexDesc &d, int level, size_t size)
  {
    Bytes b(size);
    glBindTexture(GL_TEXTURE_2D, d.glTex);
    glGetCompressedTexImage(GL_TEXTURE_2D, level, b.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return b;
  }
};

// An opaque colour that differs from level to level: level 2 has red 80, green 195 and blue 14, so
// 0xFF50C30E. The channels fit in a byte for levels 0 to 6, which is as deep as a 64x64 chain
// goes.
uint32_t level_colour(int level)
{
  return 0xFF000000u | (uint32_t)(level * 40) << 16 | (uint32_t)(255 - level * 30) << 8 | (uint32_t)(level * 7);
}

// The surfaces of a 32-bit set, each level in its colour.
std::vector<Bytes> coloured_levels(const DdsxDesc &d)
{
  std::vector<Bytes> s;
  for (int l = 0; l < d.levels; l++)
  {
    Bytes b(ddsx_surface_size(d, l));
    const uint32_t c = level_colour(l);
    for (size_t i = 0; i < b.size(); i += 4) memcpy(&b[i], &c, 4);
    s.push_back(b);
  }
  return s;
}
} // namespace

TEST_F(DdsxGl, AGeneratedSetLoadsAtEachQuality)
{
  // 64x64, 7 levels, each level one colour; skips 1 (medium), 2 (low), 3 (ultralow).
  DdsxDesc d;
  d.format = PIXFMT_A8R8G8B8, d.bitsPerPixel = 32, d.flags = 0x8000, d.w = d.h = 64, d.levels = 7;
  d.mediumQualitySkip = 1, d.lowQualitySkip = 2, d.ultralowQualitySkip = 3;
  const std::vector<Bytes> s = coloured_levels(d);
  for (DdsxPack pack : {DdsxPack::none, DdsxPack::lzma})
  {
    d.pack = pack;
    const Bytes file = write_ddsx(d, ddsx_body(d, s));
    // Quality q skips q levels in this set, so GL level j must hold file level j + q. At q = 2 the
    // texture is 16 wide with 5 levels, and its level 0 has the colour of file level 2.
    for (int q = 0; q <= 3; q++)
    {
      SCOPED_TRACE(q);
      BaseTexture *t = d3d::create_dds_tex(file.data(), (int)file.size(), 0, 0, q, "set");
      ASSERT_TRUE(t) << d3d::get_last_error();
      const TexDesc &td = get_base_tex(t)->desc;
      EXPECT_EQ(t->level_count(), 7 - q);
      EXPECT_EQ(td.wd, 64 >> q);
      for (int j = 0; j < 7 - q; j++)
      {
        const std::vector<uint32_t> px = pixels(td, j);
        EXPECT_EQ(px.front(), level_colour(j + q)) << "level " << j;
        EXPECT_EQ(px.back(), level_colour(j + q)) << "level " << j;
      }
      EXPECT_TRUE(DRV3D_CHECK_GL_ERROR("read back"));
      t->destroy();
    }
  }
}

TEST_F(DdsxGl, Dxt1LevelsReadBackBlockForBlock)
{
  DdsxDesc d;
  d.format = DDSX_DXT1, d.blockShift = 3, d.w = 64, d.h = 32, d.levels = 4;
  std::vector<Bytes> s;
  for (int l = 0; l < 4; l++)
  {
    Bytes b(ddsx_surface_size(d, l));
    // The cast wraps at 256, and the step of 71 sets the levels apart: byte 15 is 195 in level 0
    // and 10 in level 1 (195 + 71 - 256). A swapped level or a shifted block then fails the
    // comparison.
    for (size_t i = 0; i < b.size(); i++) b[i] = (unsigned char)(i * 13 + l * 71);
    s.push_back(b);
  }
  for (DdsxPack pack : {DdsxPack::none, DdsxPack::zlib})
  {
    d.pack = pack;
    const Bytes file = write_ddsx(d, ddsx_body(d, s));
    BaseTexture *t = d3d::create_dds_tex(file.data(), (int)file.size(), 0, 0, 0, "dxt1");
    ASSERT_TRUE(t) << d3d::get_last_error();
    for (int l = 0; l < 4; l++) EXPECT_EQ(blocks(get_base_tex(t)->desc, l, s[l].size()), s[l]) << "level " << l;
    t->destroy();
  }
}

TEST_F(DdsxGl, AGeneratedChainReachesGlWhole)
{
  // 16x16 DXT5, one stored level, box-filtered: 3 levels after generation.
  DdsxDesc d;
  d.format = DDSX_DXT5, d.blockShift = 4, d.w = d.h = 16, d.levels = 3, d.flags = 0x2000 | 0x10000;
  Bytes body;
  for (int i = 0; i < 16; i++)
  {
    // Opaque mid grey blocks: alpha 255, colour 0x8410 both ends.
    const unsigned char blk[16] = {255, 255, 0, 0, 0, 0, 0, 0, 0x10, 0x84, 0x10, 0x84, 0, 0, 0, 0};
    body.insert(body.end(), blk, blk + 16);
  }
  // The copy is taken before the parameters are appended, so level0 holds just the 16 blocks, 256
  // bytes.
  const Bytes level0 = body, p = ddsx_genmip_params();
  body.insert(body.end(), p.begin(), p.end());
  const Bytes file = write_ddsx(d, body);
  BaseTexture *t = d3d::create_dds_tex(file.data(), (int)file.size(), 0, 0, 0, "gen");
  ASSERT_TRUE(t) << d3d::get_last_error();
  const TexDesc &td = get_base_tex(t)->desc;
  EXPECT_EQ(blocks(td, 0, 256), level0);
  // Level 2 is 4x4 and was not in the file, so its texels come from the generated chain, decoded
  // by GL.
  const std::vector<uint32_t> px = pixels(td, 2);
  ASSERT_EQ(px.size(), 16u);
  for (uint32_t c : px)
  {
    // Red in 0x8410 is 16 of 31, which expands to about 132, or 0x84. The margin leaves room for
    // rounding when a level is filtered and compressed again.
    EXPECT_NEAR((int)(c >> 16 & 0xFF), 0x84, 4);
    EXPECT_EQ(c >> 24, 0xFFu);
  }
  // The memory copy is level 0 behind a one-level header.
  const d3d::SysmemCopy copy = d3d::get_tex_sysmem_copy_data(t);
  ASSERT_EQ(copy.size, 32 + 256);
  EXPECT_EQ(Bytes((const unsigned char *)copy.data + 32, (const unsigned char *)copy.data + 288), level0);
  t->destroy();
}

TEST_F(DdsxGl, StartUpStubsShowTheirColour)
{
  Tab<BaseTexture *> &stubs = TexQualityAndUsageControl::texStub;
  ASSERT_EQ(stubs.size(), 4);
  const TexDesc &d = get_base_tex(stubs[0])->desc;
  const std::vector<uint32_t> px = pixels(d, 0);
  ASSERT_EQ(px.size(), 1u);
  // The configured stub colour 16,32,48,255 in hexadecimal: red 0x10, green 0x20, blue 0x30, alpha
  // 0xFF.
  EXPECT_EQ(px[0], 0xFF102030u);
  EXPECT_EQ(get_base_tex(stubs[3])->desc.target, (uint32_t)GL_TEXTURE_2D_ARRAY);
  EXPECT_TRUE(get_base_tex(stubs[3])->desc.hasData);
}

TEST_F(DdsxGl, AnUnstubbedQualitySwitchReallocatesItsStorage)
{
  // 64x64, 7 levels, each level one colour; the reduced set starts at level 2.
  DdsxDesc d;
  d.format = PIXFMT_A8R8G8B8, d.bitsPerPixel = 32, d.flags = 0x8000, d.w = d.h = 64, d.levels = 7;
  d.lowQualitySkip = 2;
  const std::vector<Bytes> s = coloured_levels(d);
  const Bytes file = write_ddsx(d, ddsx_body(d, s));
  ddsx::Header h;
  memcpy(&h, file.data(), sizeof(h));
  BaseTexture *t = d3d::alloc_ddsx_tex(h, 0, 0, 0, "inPlace", nullptr, -1);
  ASSERT_TRUE(t);
  // A reference, so the checks after each load see the descriptor as that load left it.
  const TexDesc &td = get_base_tex(t)->desc;
  // Asks GL for the real width of level 0, since td.wd is just the driver's own record. The
  // texture name is read again at each call, so a switch that replaces it is followed.
  auto gl_width = [&]
  {
    GLint w = 0;
    glBindTexture(GL_TEXTURE_2D, td.glTex);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glBindTexture(GL_TEXTURE_2D, 0);
    return (int)w;
  };
  // Reduced, full, reduced again: each switch has storage of its own size.
  for (int level : {0, 1, 0})
  {
    SCOPED_TRACE(level);
    t->setReqQualityLevel(level);
    // A new reader for each load, starting at the body behind the 32-byte header, because the load
    // before has moved its own reader on.
    InPlaceMemLoadCB crd(file.data() + 32, (int)file.size() - 32);
    ASSERT_TRUE(d3d::load_ddsx_tex_contents(t, h, crd, 0)) << d3d::get_last_error();
    EXPECT_EQ(t->getCurQualityLevel(), level);
    // Level 0 skips two levels, 64 >> 2 = 16, and so begins with the colour of file level 2; level
    // 1 begins with file level 0.
    EXPECT_EQ(td.wd, level ? 64 : 16);
    EXPECT_EQ(gl_width(), level ? 64 : 16);
    const std::vector<uint32_t> px = pixels(td, 0);
    EXPECT_EQ(px.front(), level_colour(level ? 0 : 2));
    EXPECT_EQ(px.back(), level_colour(level ? 0 : 2));
    EXPECT_TRUE(DRV3D_CHECK_GL_ERROR("read back"));
  }
  t->destroy();
}
