// The pixel-format table on the fake GL: the rows the static tables give,
// what the framebuffer and blend tests change, and the lookups with their
// log lines. The same table on Mesa is checked by the window test.
#include "support/fakeGl.h"

#include <glDrvCmd.h>
#include <texUtils.h>

#include <testSupport/assertRecorder.h>
#include <testSupport/logRecorder.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace fakegl;
using drv3d_gl3::FormatDescEntry;
using testsupport::LogRecorder;

namespace
{
using F = FormatDescEntry;
// Short names for the flags keep each row of the expected table on one line.
constexpr uint32_t B = F::blendable, FL = F::filterable, D = F::depth, S = F::stencil, R = F::renderTarget, C = F::fourcc,
                   N = F::nativeRenderTarget, K = F::blockCompressed;

// Members are built in the order declared and destroyed in reverse, so the fake GL is there before
// `desc` is filled and outlives it.
struct PixelFormats : testing::Test
{
  DriverOnThisThread onThisThread;
  FakeGl gl;
  testsupport::AssertRecorder asserts;
  drv3d_gl3::DeviceDesc desc;

  PixelFormats()
  {
    // The fake has to know the required functions before the next line resolves them.
    gl.knowRequired();
    drv3d_gl3::resolve_required_gl_funcs();
  }
  ~PixelFormats() { drv3d_gl3::close_info(&desc); }
  // Runs before the destructor, while the recorder is still alive. The streamed part is evaluated
  // only when the check fails, so reports()[0] never touches an empty list.
  void TearDown() override { EXPECT_TRUE(asserts.empty()) << asserts.reports()[0]; }

  // Reads the table by position, whereas byCode() goes through the lookup under test. Both return
  // references into the same table, so tests can compare addresses to see which row was found.
  const FormatDescEntry &row(int i) const { return desc.formats[i]; }
  const FormatDescEntry &byCode(uint32_t code) const { return *drv3d_gl3::getFormatDescEntry(code, &desc); }
  std::vector<std::string> errors(const LogRecorder &log) const
  {
    std::vector<std::string> r;
    // Keeps the text of error lines in the order logged, leaving out those whose format string is
    // just "error: %s".
    for (auto &l : log.lines())
      if (l.level == LOGLEVEL_ERR && l.fmt != "error: %s") r.push_back(l.text);
    return r;
  }
};

// What one table row should hold after start-up. `srgb` repeats `internal` for formats without an
// sRGB form, and `blockBytes` is 0 for uncompressed ones.
struct RowCase
{
  int row;
  uint32_t code;
  int bytes;
  GLenum internal, srgb, rt, format, type;
  uint32_t flags;
  int blockBytes;
};
} // namespace

TEST_F(PixelFormats, SixtyThreeRowsWithTheirGlDataOnADeviceThatTakesEveryAttachment)
{
  LogRecorder log;
  ASSERT_TRUE(drv3d_gl3::initPixelFormats(&desc));
  EXPECT_TRUE(errors(log).empty()) << errors(log)[0];

  // Colour rows that attach get N and rtInternal = their internal format; the
  // rest keep their static data.
  const RowCase cases[] = {
      {0, PIXFMT_UNKNOWN, 0, 0, 0, 0, 0, 0, 0, 0},
      {1, PIXFMT_UYVY, 2, 0, 0, 0, 0, 0, C, 0},
      {3, PIXFMT_DXT1, 1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0x8C4D, 0, GL_RGBA, GL_UNSIGNED_BYTE, B | FL | C | K, 8},
      {7, PIXFMT_DXT5, 1, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0x8C4F, 0, GL_RGBA, GL_UNSIGNED_BYTE, B | FL | C | K, 16},
      {9, PIXFMT_ATI2N, 1, GL_COMPRESSED_RG_RGTC2, GL_COMPRESSED_RG_RGTC2, 0, GL_RG, GL_UNSIGNED_BYTE, FL | C | K, 16},
      {17, PIXFMT_R16F, 2, GL_R16F, GL_R16F, GL_R16F, GL_RED, GL_HALF_FLOAT, B | FL | R | N, 0},
      {19, PIXFMT_G16R16, 4, GL_RG16, GL_RG16, GL_RG16, GL_RG, GL_UNSIGNED_SHORT, B | FL | R | N, 0},
      {24, PIXFMT_A8R8G8B8, 4, GL_RGBA8, GL_SRGB8_ALPHA8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, B | FL | R | N, 0},
      {26, PIXFMT_R5G6B5, 2, GL_RGB5, GL_RGB5, GL_RGB5, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, B | FL | R | N, 0},
      {27, PIXFMT_X1R5G5B5, 2, GL_RGB5, GL_RGB5_A1, GL_RGB5, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, B | FL | N, 0},
      {30, PIXFMT_R3G3B2, 1, GL_R3_G3_B2, GL_R3_G3_B2, GL_R3_G3_B2, GL_RGB, GL_UNSIGNED_BYTE_3_3_2, B | N, 0},
      {37, PIXFMT_G16R16, 4, 0, 0, 0, 0, 0, 0, 0},
      {41, PIXFMT_A16B16G16R16UI, 8, GL_RGBA16UI, GL_RGBA16UI, GL_RGBA16UI, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT, B | R | N, 0},
      {47, PIXFMT_V8U8, 2, GL_RGB8, GL_RGB8, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, B | FL | N, 0},
      {53, PIXFMT_D16_LOCKABLE, 2, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT24, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, D, 0},
      {55, PIXFMT_D15S1, 2, GL_DEPTH24_STENCIL8, GL_DEPTH24_STENCIL8, 0, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, D | S, 0},
      {56, PIXFMT_D24S8, 4, GL_DEPTH24_STENCIL8, GL_DEPTH24_STENCIL8, 0, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8,
       B | FL | D | S | R | N, 0},
      {58, PIXFMT_D24X4S4, 4, GL_DEPTH24_STENCIL8, GL_DEPTH24_STENCIL8, 0, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, D | S, 0},
      {59, PIXFMT_D16, 2, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT24, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT,
       B | FL | D | R | N, 0},
      {60, PIXFMT_L16, 2, GL_R16, GL_R16, GL_R16, GL_RED, GL_UNSIGNED_SHORT, B | FL | R | N, 0},
      {62, PIXFMT_D32FS8, 4, GL_DEPTH32F_STENCIL8, GL_DEPTH32F_STENCIL8, 0, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV,
       D | S, 0},
  };
  // Some rows are worth a closer look. Row 27 gets N without R: it attaches, but is not offered as
  // a render target. Row 37 repeats the code of row 19 and holds no GL data. The depth rows keep
  // an rtInternal of 0, because only colour rows are attached.
  for (const RowCase &c : cases)
  {
    SCOPED_TRACE(testing::Message() << "row " << c.row << " " << drv3d_gl3::debug_d3dformat(c.code));
    const FormatDescEntry &r = row(c.row);
    EXPECT_EQ(r.d3dFormat, c.code);
    EXPECT_EQ(r.bytesPerPixel, c.bytes);
    EXPECT_EQ(r.glInternalFormat, c.internal);
    EXPECT_EQ(r.glSrgbInternalFormat, c.srgb);
    EXPECT_EQ(r.rtInternal, c.rt);
    EXPECT_EQ(r.glFormat, c.format);
    EXPECT_EQ(r.glType, c.type);
    EXPECT_EQ(r.flags, c.flags);
    EXPECT_EQ(r.blockBytes, c.blockBytes);
    // Compressed formats here use blocks 4 pixels wide, and the others have a width of 0. Code
    // that divides by the width must check for compression first.
    EXPECT_EQ(r.blockWidth, c.blockBytes ? 4 : 0);
  }
  EXPECT_EQ(row(57).depthBits, 24);
  EXPECT_EQ(row(56).stencilBits, 8);

  // 47 rows hold GL data, 16 do not; no row but these is ever attached.
  int with_gl = 0, tested = 0;
  for (int i = 0; i < drv3d_gl3::FORMAT_TABLE_ROWS; i++)
  {
    with_gl += row(i).glFormat != 0;
    // Counts the rows that go through the attachment test: those with an internal format that are
    // neither depth, stencil nor compressed.
    tested += row(i).glInternalFormat && !(row(i).flags & (D | S | K));
  }
  EXPECT_EQ(with_gl, 47);
  // One texture per tested row, because each attaches at the first try. A device that refuses some
  // formats may need a second one for the fallback.
  EXPECT_EQ((int)gl.texImageFormats.size(), tested);
  for (GLenum f : std::vector<GLenum>{GL_DEPTH_COMPONENT24, GL_DEPTH24_STENCIL8, GL_DEPTH32F_STENCIL8,
                                      GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_COMPRESSED_RED_RGTC1})
    EXPECT_EQ(std::count(gl.texImageFormats.begin(), gl.texImageFormats.end(), f), 0) << std::hex << f;
}

TEST_F(PixelFormats, FramebufferAndBlendTestsSettleRenderTargetsAndBlending)
{
  // RGB5 and the 11-11-10 float format do not attach, RGB8 does; the 16-bit
  // unsigned integer format attaches in neither form; blending into RG16F is refused.
  gl.incompleteFormats = {GL_RGB5, GL_R11F_G11F_B10F, GL_RGBA16UI};
  // Both lists must be set before initPixelFormats(), as the tests run inside it and their results
  // are stored in the table.
  gl.blendRefusedFormats = {GL_RG16F};
  LogRecorder log;
  ASSERT_TRUE(drv3d_gl3::initPixelFormats(&desc));

  const FormatDescEntry &r565 = byCode(PIXFMT_R5G6B5);
  // RGB5 is refused and the RGB8 fallback attaches. The row keeps R but loses N, which marks an
  // attachment in the format's own layout, and without N canRenderTo() says no.
  EXPECT_EQ(r565.rtInternal, (GLenum)GL_RGB8);
  EXPECT_TRUE(r565.has(R));
  EXPECT_FALSE(r565.has(N));
  EXPECT_FALSE(r565.canRenderTo());
  EXPECT_TRUE(r565.has(B)) << "the fallback attachment passes the blend test";

  const FormatDescEntry &x1555 = byCode(PIXFMT_X1R5G5B5);
  // Uses the same refused RGB5 but never had R, so it loses only N and no error is logged.
  EXPECT_EQ(x1555.rtInternal, (GLenum)GL_RGB5);
  EXPECT_EQ(x1555.flags, B | FL);

  const FormatDescEntry &r11 = byCode(PIXFMT_R11G11B10F);
  // rtInternal still names the refused format after R and N are gone. Check the flags before using
  // it as an attachment.
  EXPECT_EQ(r11.rtInternal, (GLenum)GL_R11F_G11F_B10F);
  EXPECT_EQ(r11.flags, B | FL);

  // The row keeps B although it cannot be attached, so that flag alone does not make it a usable
  // target.
  EXPECT_EQ(byCode(PIXFMT_A16B16G16R16UI).flags, B);
  // Attaching works and blending does not, so B is the only flag missing.
  EXPECT_EQ(byCode(PIXFMT_G16R16F).flags, FL | R | N);
  EXPECT_TRUE(byCode(PIXFMT_A8R8G8B8).canRenderTo());
  // Depth formats skip the colour attachment test and keep the N from their static data.
  EXPECT_TRUE(byCode(PIXFMT_D24S8).has(N));

  // Exactly two rows log an error. The 565 row found a fallback and the 1555 row never claimed to
  // be a render target, so both stay silent.
  EXPECT_EQ(errors(log),
            (std::vector<std::string>{
                "Format PIXFMT_A16B16G16R16UI rtInternal format is not supported as FBO color attachment.",
                "Format PIXFMT_R11G11B10F with rendertarget flag is not supported as FBO color attachment, and no fallback "
                "specified.",
            }));
}

TEST_F(PixelFormats, LookupsByCodeAndFourccWithTheirLogLines)
{
  ASSERT_TRUE(drv3d_gl3::initPixelFormats(&desc));
  // Recording starts after the table is built, so only lines from the lookups are seen.
  LogRecorder log;
  // Rows 19 and 37 both carry this code, and the lookup must give the one with GL data.
  EXPECT_EQ(&byCode(34), &row(19));
  EXPECT_EQ(&byCode(PIXFMT_DXT5), &row(7));
  EXPECT_EQ(&byCode(PIXFMT_UYVY), &row(1));
  EXPECT_EQ(&byCode(PIXFMT_MULTI2_ARGB8), &row(10));
  EXPECT_EQ(&byCode(PIXFMT_D32FS8), &row(62));
  // Row 0 is also what a failed lookup returns, but asking for the unknown format is not an error
  // and logs nothing. A caller has to compare with row 0, not with null.
  EXPECT_EQ(&byCode(PIXFMT_UNKNOWN), &row(0));
  EXPECT_TRUE(errors(log).empty());

  // This code has a name but no row, so a single error is logged.
  EXPECT_EQ(&byCode(PIXFMT_A1), &row(0));
  EXPECT_EQ(errors(log), (std::vector<std::string>{"Can't find format PIXFMT_A1(118) in the format lookup table"}));
  log.clear();
  // A code without a name gives two errors, one from naming it and one from the lookup. The
  // characters are packed lowest byte first: 0x30374342 is 808928066.
  EXPECT_EQ(&byCode(make_fourcc('B', 'C', '7', '0')), &row(0));
  EXPECT_EQ(errors(log), (std::vector<std::string>{"Unrecognized 808928066 (as fourcc: BC70) WINED3DFORMAT!",
                                                   "Can't find format unrecognized(808928066) in the format lookup table"}));
  log.clear();
  EXPECT_STREQ(drv3d_gl3::debug_d3dformat(16909060), "unrecognized");
  // 16909060 is 0x01020304, whose bytes are not printable characters, and its line shows no
  // fourcc.
  EXPECT_EQ(errors(log), (std::vector<std::string>{"Unrecognized 16909060 D3DFORMAT!"}));
  EXPECT_STREQ(drv3d_gl3::debug_d3dformat(PIXFMT_A16B16G16R16F), "PIXFMT_A16B16G16R16F");
  EXPECT_STREQ(drv3d_gl3::debug_d3dformat(PIXFMT_ATI1N), "PIXFMT_ATI1N");
}

TEST_F(PixelFormats, EveryStartUpBuildsANewTableAndFreesTheOldOne)
{
  gl.vendor = "Mesa";
  ASSERT_TRUE(drv3d_gl3::init_info(&desc));
  // Used only for the null check. The second init_info() frees this table, and a new one may get
  // the same address, so the pointers are not compared.
  const FormatDescEntry *first = desc.formats;
  ASSERT_NE(first, nullptr);
  gl.incompleteFormats = {GL_RG8};
  ASSERT_TRUE(drv3d_gl3::init_info(&desc)); // under LeakSanitizer the first table must be gone
  // The format refused between the two calls has lost its flag while L8 keeps it, so the second
  // table comes from fresh tests and not from the first one's results.
  EXPECT_FALSE(byCode(PIXFMT_G8R8).has(N));
  EXPECT_TRUE(byCode(PIXFMT_L8).has(N));
}
