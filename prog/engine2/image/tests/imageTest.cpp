// The image helpers of generated mip levels: box averages in place and at odd
// widths, the Kaiser filter within its stated scratch, DXT decoding measured
// by its error against the source through stb_dxt's encoder, the special
// DXT1 and DXT5 tables, half-size decoding, and ManualDXT's modes and
// contract.
#include <image/dxtDecompress.h>
#include <image/imageFunctions.h>
#include <image/manualDxt.h>
#include <image/texImage32.h>

#include <testSupport/assertRecorder.h>

#include <gtest/gtest.h>

#include <stb_dxt.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <algorithm>
#include <vector>

using namespace imagefunctions;
using Img = std::vector<unsigned char>;

namespace
{
// A smooth picture with some detail: gradients plus a soft ring, alpha a ramp.
Img picture(int w, int h)
{
  Img p((size_t)w * h * 4);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
    {
      unsigned char *o = &p[((size_t)y * w + x) * 4];
      const double r = hypot(x - w / 2.0, y - h / 2.0) / (w / 4.0 + 1);
      o[0] = (unsigned char)(x * 255 / (w > 1 ? w - 1 : 1));
      o[1] = (unsigned char)(y * 255 / (h > 1 ? h - 1 : 1));
      o[2] = (unsigned char)(127 + 120 * cos(r));
      o[3] = (unsigned char)((x + y) * 255 / (w + h));
    }
  return p;
}

// stb_dxt's blocks of a TexPixel32-ordered image (the reference encoder).
Img stb_encode(const Img &px, int w, int h, bool dxt5)
{
  Img out;
  for (int by = 0; by < h / 4; by++)
    for (int bx = 0; bx < w / 4; bx++)
    {
      unsigned char rgba[64], blk[16];
      for (int i = 0; i < 16; i++)
      {
        const unsigned char *s = &px[((size_t)(by * 4 + i / 4) * w + bx * 4 + i % 4) * 4];
        rgba[i * 4] = s[2], rgba[i * 4 + 1] = s[1], rgba[i * 4 + 2] = s[0], rgba[i * 4 + 3] = s[3];
      }
      stb_compress_dxt_block(blk, rgba, dxt5, STB_DXT_NORMAL);
      out.insert(out.end(), blk, blk + (dxt5 ? 16 : 8));
    }
  return out;
}

double mean_abs_error(const Img &a, const Img &b, int channels = 4)
{
  double e = 0;
  size_t n = 0;
  for (size_t i = 0; i < a.size(); i++)
    if ((int)(i % 4) < channels) e += abs((int)a[i] - (int)b[i]), n++;
  return e / n;
}
} // namespace

TEST(Downsample, BoxAveragesTruncateAndWorkInPlace)
{
  // 6x2 -> 3x1: the aligned form's pairs and its tail pixel.
  Img src(6 * 2 * 4);
  for (size_t i = 0; i < src.size(); i++) src[i] = (unsigned char)(i * 37 % 251);
  Img want(3 * 4);
  for (int x = 0; x < 3; x++)
    for (int c = 0; c < 4; c++)
      want[x * 4 + c] =
          (unsigned char)((src[x * 8 + c] + src[x * 8 + 4 + c] + src[24 + x * 8 + c] + src[24 + x * 8 + 4 + c]) >> 2);
  Img inplace = src;
  downsample4x_simda(inplace.data(), inplace.data(), 3, 1);
  EXPECT_EQ(Img(inplace.begin(), inplace.begin() + 12), want);

  // Width 1 (2xN -> 1xN/2) and pairs along a row.
  Img col = {0, 0, 0, 0, 3, 3, 3, 3, 1, 1, 1, 1, 0, 0, 0, 255};
  downsample4x_simdu(col.data(), col.data(), 1, 1);
  EXPECT_EQ(Img(col.begin(), col.begin() + 4), (Img{1, 1, 1, 64}));
  Img row = {10, 20, 30, 40, 11, 21, 31, 41};
  downsample2x_simdu(row.data(), row.data(), 1);
  EXPECT_EQ(Img(row.begin(), row.begin() + 4), (Img{10, 20, 30, 40}));
}

TEST(Downsample, KaiserKeepsFlatImagesAndStaysWithinItsScratch)
{
  float kernel[KAISER_KERNEL_SIZE];
  prepare_kaiser_kernel(4.f, 1.f, kernel);
  // The published taps for alpha 4, stretch 1.
  const float want[12] = {0.0067f, 0.0133f, -0.0339f, -0.0548f, 0.1399f, 0.4288f,
                          0.4288f, 0.1399f, -0.0548f, -0.0339f, 0.0133f, 0.0067f};
  float sum = 0;
  for (int t = 0; t < KAISER_TAPS; t++)
  {
    EXPECT_NEAR(kernel[t], want[t], 5e-5f) << t;
    sum += kernel[t];
  }
  EXPECT_NEAR(sum, 1.f, 1e-6f);
  // Sizes whose scratch bound is tight: exactly w x h bytes, checked by ASan.
  for (auto [w, h] : {std::pair{64, 64}, {4, 64}, {64, 4}, {8, 8}})
  {
    Img flat((size_t)w * h * 4);
    for (size_t i = 0; i < flat.size(); i++) flat[i] = (unsigned char)(40 + i % 4 * 50);
    std::vector<unsigned char> scratch((size_t)w * h);
    kaiser_downsample(w / 2, h / 2, flat.data(), flat.data(), kernel, scratch.data());
    for (size_t i = 0; i < (size_t)w * h; i++) ASSERT_EQ(flat[i], 40 + i % 4 * 50) << w << "x" << h << " at " << i;
  }
  // A smooth picture halves to about what the box gives.
  Img pic = picture(64, 64), box((size_t)32 * 32 * 4), k = pic;
  downsample4x_simda(box.data(), pic.data(), 32, 32);
  std::vector<unsigned char> scratch(64 * 64);
  kaiser_downsample(32, 32, k.data(), k.data(), kernel, scratch.data());
  k.resize(box.size());
  EXPECT_LT(mean_abs_error(k, box), 3.0);
}

TEST(DxtDecode, ErrorAgainstTheSourceIsSmallForStbBlocks)
{
  const int w = 64, h = 32;
  const Img src = picture(w, h);
  Img out((size_t)w * h * 4);
  decompress_dxt1(stb_encode(src, w, h, false).data(), w, h, w * 4, out.data());
  EXPECT_LT(mean_abs_error(out, src, 3), 4.0);
  for (size_t i = 3; i < out.size(); i += 4) ASSERT_EQ(out[i], 255);
  const Img dxt5 = stb_encode(src, w, h, true);
  decompress_dxt5(dxt5.data(), w, h, w * 4, out.data());
  EXPECT_LT(mean_abs_error(out, src), 4.0);

  // Half size: each 2x2 square of the full decode averaged.
  Img full((size_t)w * h * 4), half((size_t)w * h), row_buf((size_t)16 * w), want((size_t)w * h);
  decompress_dxt5(dxt5.data(), w, h, w * 4, full.data());
  downsample4x_simda(want.data(), full.data(), w / 2, h / 2);
  decompress_dxt5_downsample4x(dxt5.data(), w, h, w * 4, half.data(), row_buf.data());
  EXPECT_EQ(half, want);
}

TEST(DxtDecode, ThreeColourDxt1AndBothDxt5AlphaTables)
{
  // DXT1, c0 <= c1: index 2 the midpoint, index 3 transparent black.
  const unsigned char dxt1[8] = {0x00, 0x00, 0xFF, 0xFF, 0xE4, 0, 0, 0}; // indices 0,1,2,3 in the first row
  Img px(16 * 4);
  decompress_dxt1a(dxt1, 4, 4, 16, px.data());
  EXPECT_EQ(Img(px.begin(), px.begin() + 16), (Img{0, 0, 0, 255, 255, 255, 255, 255, 127, 127, 127, 255, 0, 0, 0, 0}));
  // DXT5 with a0 <= a1: indices 6 and 7 are 0 and 255; a0 > a1 interpolates in sevenths.
  unsigned char dxt5[16] = {10, 20, 0x80 | 0x38, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; // pixel 1: 7, pixel 2: 6
  decompress_dxt5(dxt5, 4, 4, 16, px.data());
  EXPECT_EQ(px[7], 255);
  EXPECT_EQ(px[11], 0);
  dxt5[0] = 70, dxt5[1] = 0, dxt5[2] = 2, dxt5[3] = 0; // pixel 0: index 2 = (6 * 70 + 0) / 7
  decompress_dxt5(dxt5, 4, 4, 16, px.data());
  EXPECT_EQ(px[3], 60);
  // DXT3: 4-bit alpha times 17.
  unsigned char dxt3[16] = {0x1F};
  decompress_dxt3(dxt3, 4, 4, 16, px.data());
  EXPECT_EQ(px[3], 255);
  EXPECT_EQ(px[7], 17);
}

TEST(ManualDxt, ModesRoundTripAndTheFastPathWantsPowersOfTwo)
{
  const int w = 32, h = 16;
  Img src = picture(w, h), out((size_t)w * h * 4);
  std::vector<char> blocks((size_t)w * h);
  TexPixel32 *px = (TexPixel32 *)src.data();
  // The error of stb_dxt's own blocks is the yardstick.
  Img ref((size_t)w * h * 4);
  decompress_dxt1(stb_encode(src, w, h, false).data(), w, h, w * 4, ref.data());
  const double e1 = mean_abs_error(ref, src, 3);
  decompress_dxt5(stb_encode(src, w, h, true).data(), w, h, w * 4, ref.data());
  const double e5 = mean_abs_error(ref, src);
  for (int q : {0, 3, 4})
  {
    ManualDXT(MODE_DXT1, px, w, h, w * 2, blocks.data(), q);
    // The careful compressor uses three-colour blocks where they fit better.
    decompress_dxt1a((unsigned char *)blocks.data(), w, h, w * 4, out.data());
    EXPECT_LE(mean_abs_error(out, src, 3), e1 * 1.02) << q;
    ManualDXT(MODE_DXT5, px, w, h, w * 4, blocks.data(), q);
    decompress_dxt5((unsigned char *)blocks.data(), w, h, w * 4, out.data());
    EXPECT_LE(mean_abs_error(out, src), e5 * 1.02) << q;
  }
  ManualDXT(MODE_DXT3, px, w, h, w * 4, blocks.data(), 0);
  decompress_dxt3((unsigned char *)blocks.data(), w, h, w * 4, out.data());
  EXPECT_LE(mean_abs_error(out, src, 3), e1 * 1.02);
  double alpha_err = 0;
  for (size_t i = 3; i < out.size(); i += 4) alpha_err = std::max(alpha_err, (double)abs(out[i] - src[i]));
  EXPECT_LE(alpha_err, 8.5) << "4-bit alpha";

  // A 2x2 level: the block repeats its edge pixels.
  Img tiny = {10, 20, 30, 255, 10, 20, 30, 255, 10, 20, 30, 255, 10, 20, 30, 255};
  ManualDXT(MODE_DXT1, (TexPixel32 *)tiny.data(), 2, 2, 8, blocks.data(), 0);
  Img t4(64); // the whole decoded block
  decompress_dxt1((unsigned char *)blocks.data(), 2, 2, 16, t4.data());
  EXPECT_NEAR(t4[0], 10, 4);
  EXPECT_NEAR(t4[2], 30, 4);

  testsupport::AssertRecorder asserts;
  std::fill(blocks.begin(), blocks.end(), 0x55);
  ManualDXT(MODE_DXT1, px, 24, 16, w * 4, blocks.data(), 0);
  EXPECT_EQ(asserts.conds(), std::vector<std::string>{"is_pow_of2(iWidth) && is_pow_of2(iHeight)"});
  EXPECT_EQ(blocks[0], 0x55) << "nothing written";
  ManualDXT(MODE_DXT1, px, 24, 16, w * 4, blocks.data(), 3);
  EXPECT_EQ(asserts.conds().size(), 1u) << "the careful compressor takes any size";
}
