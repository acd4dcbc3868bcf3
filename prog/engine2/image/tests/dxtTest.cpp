// DXT blocks of the published layouts decoded exactly, row widths, the
// careful encoder's quality, BC4, the next-level filter and the DDSx texture
// writer (levels, sizes, packing, its fatal size check).
#include <image/dxtDecompress.h>
#include <image/manualDxt.h>

#include <3d/ddsxTex.h>
#include <image/texImage32.h>
#include <memory/memAlloc.h>

#include <testSupport/assertRecorder.h>
#include <testSupport/fatalRecorder.h>

#include <gtest/gtest.h>

#include <stb_dxt.h>
#include <zlib.h>

#include <math.h>
#include <random>
#include <string.h>
#include <vector>

using Img = std::vector<unsigned char>;

namespace
{
// Has the byte order of a decoded pixel, blue first, so that at() can copy four bytes straight
// into it.
struct Px
{
  unsigned char b, g, r, a;
  bool operator==(const Px &o) const { return b == o.b && g == o.g && r == o.r && a == o.a; }
};

// Blue is a left-to-right ramp, green and red are waves around the centre, and alpha is solid. The
// ramp divides by w - 1, so w must be at least 2; CompressDxt therefore asks for no less than 4 x
// 4.
Img picture(int w, int h)
{
  Img p((size_t)w * h * 4);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
    {
      unsigned char *o = &p[((size_t)y * w + x) * 4];
      const double r = hypot(x - w / 2.0, y - h / 2.0) / (w / 6.0 + 1);
      o[0] = (unsigned char)(x * 255 / (w - 1));
      o[1] = (unsigned char)(127 + 120 * sin(r + y * 0.2));
      o[2] = (unsigned char)(127 + 120 * cos(r));
      o[3] = 255;
    }
  return p;
}

// Peak signal-to-noise ratio in decibels over the three colour channels, higher being closer. A
// mean squared error of about 65 gives 10 * log10(65025 / 65) = 30. Both images must have the same
// size.
double psnr(const Img &a, const Img &b)
{
  double se = 0;
  size_t n = 0;
  for (size_t i = 0; i < a.size(); i++)
    if (i % 4 != 3) se += (a[i] - b[i]) * (a[i] - b[i]), n++;
  return 10 * log10(255.0 * 255.0 / (se / n));
}

// `n` blocks, block i a solid red of 8 * i; the DXT3 and DXT5 ones with an
// alpha half in front.
Img solid_blocks(int n, bool dxt5)
{
  Img out;
  for (int i = 0; i < n; i++)
  {
    // The block number sits in the 5-bit red field of a 5:6:5 colour, so n may be at most 32. Both
    // end-points are equal and the index bytes are zero, which makes every pixel the same red.
    const unsigned c = (unsigned)i << 11;
    const unsigned char b[8] = {(unsigned char)c, (unsigned char)(c >> 8), (unsigned char)c, (unsigned char)(c >> 8)};
    // For DXT5 this is end-point 255 with all indices 0, so opaque throughout. Read as DXT3 it
    // makes only the first row opaque, which is why the tests that share these blocks compare red
    // alone.
    const unsigned char a[8] = {255, 255};
    if (dxt5) out.insert(out.end(), a, a + 8);
    out.insert(out.end(), b, b + 8);
  }
  return out;
}

// A 4x4 block's pixel (x, y) from a decode into 16 pixels.
Px at(const Img &px, int x, int y, int w = 4)
{
  Px p;
  memcpy(&p, &px[((size_t)y * w + x) * 4], 4);
  return p;
}
} // namespace

TEST(DxtBlocks, PublishedLayoutsDecodeExactly)
{
  // Row 0 of each block uses indices 0, 1, 2, 3 (0xE4).
  const unsigned char red_blue[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0, 0, 0}; // c0 red > c1 blue
  // End-points are stored low byte first, so these are 0x001F and 0xF800. Their order is what
  // selects the three-colour mode in decompress_dxt1a, while decompress_dxt1 decodes four colours
  // regardless.
  const unsigned char blue_red[8] = {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0, 0, 0}; // c0 <= c1
  // Equal end-points count as c0 <= c1, and index bytes of 0xFF give all sixteen pixels index 3.
  const unsigned char same[8] = {0x34, 0x12, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF};
  Img px(64);
  struct Case
  {
    const char *name;
    const unsigned char *blk;
    bool three_colour;
    Px want[4];
  } cases[] = {
      {"four colours", red_blue, true, {{0, 0, 255, 255}, {255, 0, 0, 255}, {85, 0, 170, 255}, {170, 0, 85, 255}}},
      {"three colours", blue_red, true, {{255, 0, 0, 255}, {0, 0, 255, 255}, {127, 0, 127, 255}, {0, 0, 0, 0}}},
      {"four-colour decode of c0 <= c1",
       blue_red,
       false,
       {{255, 0, 0, 255}, {0, 0, 255, 255}, {170, 0, 85, 255}, {85, 0, 170, 255}}},
  };
  // In the four-colour mode index 2 is two parts c0 and one part c1: for red and blue that is red
  // 170, blue 85. In the three-colour mode it is the midpoint, 255 / 2 = 127, and index 3 has zero
  // alpha.
  for (const Case &c : cases)
  {
    (c.three_colour ? decompress_dxt1a : decompress_dxt1)(c.blk, 4, 4, 16, px.data());
    for (int i = 0; i < 4; i++) EXPECT_EQ(at(px, i, 0), c.want[i]) << c.name << " index " << i;
  }
  decompress_dxt1a(same, 4, 4, 16, px.data());
  EXPECT_EQ(at(px, 2, 3), (Px{0, 0, 0, 0})) << "equal end-points: index 3 transparent black";
  // The last argument selects the layout: true reads 8-byte DXT1 blocks, and the false used
  // further down reads 16-byte DXT5 ones.
  decompress_dxt(red_blue, 4, 4, 16, px.data(), true);
  EXPECT_EQ(at(px, 2, 0), (Px{85, 0, 170, 255}));

  // DXT3: 0xF3 gives the left pixel 3 * 17 and the right one 15 * 17.
  unsigned char dxt3[16] = {0xF3, 0, 0, 0, 0, 0, 0, 0x5A};
  memcpy(dxt3 + 8, red_blue, 8);
  decompress_dxt3(dxt3, 4, 4, 16, px.data());
  EXPECT_EQ(at(px, 0, 0).a, 0x33);
  EXPECT_EQ(at(px, 1, 0).a, 0xFF);
  // Byte 7 holds the last two pixels of row 3, low nibble first: 0x5A gives pixel 2 the value 10 *
  // 17 = 0xAA and pixel 3 the value 5 * 17 = 0x55.
  EXPECT_EQ(at(px, 2, 3).a, 0xAA);
  EXPECT_EQ(at(px, 3, 3).a, 0x55);
  EXPECT_EQ(at(px, 2, 0).r, 170);

  // DXT5: eight values (a0 > a1) and six plus 0 and 255; pixels 0..7 take
  // indices 0..7 (3 bits each, low first).
  const unsigned char idx[6] = {0x88, 0xC6, 0xFA, 0, 0, 0};
  struct A
  {
    // Index 2 is (6 * 200 + 60) / 7 = 180 when a0 is larger, and (4 * 60 + 200) / 5 = 88 when it
    // is not. The second pair also checks that indices 6 and 7 become 0 and 255.
    unsigned char a0, a1, want[8];
  } alphas[] = {
      {200, 60, {200, 60, 180, 160, 140, 120, 100, 80}},
      {60, 200, {60, 200, 88, 116, 144, 172, 0, 255}},
  };
  for (const A &a : alphas)
  {
    unsigned char dxt5[16] = {a.a0, a.a1};
    memcpy(dxt5 + 2, idx, 6);
    memcpy(dxt5 + 8, red_blue, 8);
    decompress_dxt5(dxt5, 4, 4, 16, px.data());
    for (int i = 0; i < 8; i++) EXPECT_EQ(at(px, i % 4, i / 4).a, a.want[i]) << int(a.a0) << " index " << i;
    decompress_dxt(dxt5, 4, 4, 16, px.data(), false);
    // Pixel (3, 1) is the eighth in reading order, so it has index 7, the entry that differs most
    // between the two alpha modes.
    EXPECT_EQ(at(px, 3, 1).a, a.want[7]);
  }
}

TEST(DxtBlocks, RowWidthsAndNothingPastARow)
{
  // Block i of a row is a solid colour of red 8 * i; pixels past w keep 0xEE.
  for (int w : {4, 8, 12, 16})
  {
    // The pitch leaves 8 spare pixels after each row, so a decoder that writes too far hits the
    // 0xEE filling instead of the next row.
    const int bw = (w + 3) / 4, pitch = (w + 8) * 4;
    std::vector<unsigned char> blocks;
    for (int by = 0; by < 2; by++)
      for (int bx = 0; bx < bw; bx++)
      {
        const unsigned c = (unsigned)(bx + by * bw) << 11 | 0x1F;
        const unsigned char b[8] = {(unsigned char)c, (unsigned char)(c >> 8), (unsigned char)c, (unsigned char)(c >> 8)};
        blocks.insert(blocks.end(), b, b + 8);
      }
    // One expectation serves both decoders: the end-points are equal, which means three colours
    // for decompress_dxt1a, but index 0 is the end-point itself in either mode.
    for (auto decode : {decompress_dxt1, decompress_dxt1a})
    {
      Img out((size_t)pitch * 8, 0xEE);
      decode(blocks.data(), w, 8, pitch, out.data());
      for (int y = 0; y < 8; y++)
      {
        for (int x = 0; x < w; x++)
        {
          // v is the number of the block that covers the pixel. Five bits widen to eight by
          // repeating the top ones: block 5 gives 5 << 3 | 5 >> 2 = 41, not 40.
          const unsigned v = x / 4 + y / 4 * bw, r = v << 3 | v >> 2;
          ASSERT_EQ(out[(size_t)y * pitch + x * 4 + 2], r) << w << " at " << x << "," << y;
        }
        ASSERT_EQ(out[(size_t)y * pitch + w * 4], 0xEE) << w << " row " << y;
      }
    }
  }
  Img out(64, 0xEE);
  const unsigned char blk[16] = {};
  decompress_dxt1(blk, 0, 4, 16, out.data());
  decompress_dxt5(blk, 4, -4, 16, out.data());
  EXPECT_EQ(out, Img(64, 0xEE)) << "zero and negative sizes decode nothing";
}

TEST(DxtBlocks, SizesNotAMultipleOfFourWriteWholeBlocks)
{
  // Block i is a solid red of 8 * i; the destination holds whole blocks
  // with room after them, which must stay 0xEE.
  for (auto [w, h] : {std::pair{6, 5}, {2, 2}, {1, 7}})
  {
    // Sizes round up to whole blocks: 6 x 5 pixels need 2 x 2 blocks, and the pitch of (8 + 2) * 4
    // = 40 bytes leaves two guard pixels a row.
    const int bw = (w + 3) / 4, bh = (h + 3) / 4, pitch = (bw * 4 + 2) * 4;
    const Img dxt1 = solid_blocks(bw * bh, false), dxt5 = solid_blocks(bw * bh, true);
    for (int k = 0; k < 4; k++)
    {
      // The extra row at the bottom catches writes below the last row of blocks.
      Img out((size_t)pitch * (bh * 4 + 1), 0xEE);
      // Kinds 0 and 1 read 8-byte blocks, kinds 2 and 3 read 16-byte ones. DXT3 and DXT5 can share
      // data because both keep the colour half in the last 8 bytes.
      const unsigned char *src = k < 2 ? dxt1.data() : dxt5.data();
      (k == 0   ? decompress_dxt1
       : k == 1 ? decompress_dxt1a
       : k == 2 ? decompress_dxt3
                : decompress_dxt5)(src, w, h, pitch, out.data());
      for (int y = 0; y < bh * 4 + 1; y++)
        for (int x = 0; x < bw * 4 + 2; x++)
        {
          const unsigned v = x / 4 + y / 4 * bw, r = v << 3 | v >> 2;
          const bool inside = x < bw * 4 && y < bh * 4;
          ASSERT_EQ(out[(size_t)y * pitch + x * 4 + 2], inside ? r : 0xEE)
              << w << "x" << h << " kind " << k << " at " << x << "," << y;
        }
    }
  }
}

TEST(DxtBlocks, HalvingDecodersWriteATightlyPackedHalfImage)
{
  // The pitch argument is the row pitch of the blocks' width (lw * 4); the
  // output has lw / 2 pixels a row and no more. ASan checks the bounds.
  const int lw = 16, lh = 8;
  const Img dxt1 = solid_blocks(lw / 4 * lh / 4, false), dxt5 = solid_blocks(lw / 4 * lh / 4, true);
  for (auto half : {decompress_dxt1_downsample4x, decompress_dxt3_downsample4x, decompress_dxt5_downsample4x})
  {
    // `out` is exactly 8 x 4 pixels, so that one byte too many is an overrun the sanitizer can
    // see. `tmp` has room for four full-width rows, 16 * lw bytes.
    std::vector<unsigned char> out((size_t)lw / 2 * lh / 2 * 4), tmp((size_t)16 * lw);
    half(half == decompress_dxt1_downsample4x ? dxt1.data() : dxt5.data(), lw, lh, lw * 4, out.data(), tmp.data());
    for (int y = 0; y < lh / 2; y++)
      for (int x = 0; x < lw / 2; x++)
      {
        // A 4x4 block shrinks to 2x2 output pixels, hence x / 2 and y / 2. Averaging equal pixels
        // changes nothing, so the expected red is that of the full-size decode.
        const unsigned v = x / 2 + y / 2 * (lw / 4), r = v << 3 | v >> 2;
        ASSERT_EQ(out[((size_t)y * lw / 2 + x) * 4 + 2], r) << x << "," << y;
      }
  }
  // Arguments outside the decoders' rule are a failed check and write nothing.
  testsupport::AssertRecorder asserts;
  std::vector<unsigned char> out(64 * 4, 0xEE), tmp(16 * 64);
  // Each of the three calls breaks one part of the rule: a pitch that is not lw * 4, a width of 6,
  // a height of 6. All report the same condition, so the recorder must hold three copies of its
  // text.
  decompress_dxt5_downsample4x(dxt5.data(), lw, lh, lw * 2, out.data(), tmp.data());
  decompress_dxt1_downsample4x(dxt1.data(), 6, 4, 24, out.data(), tmp.data());
  decompress_dxt1_downsample4x(dxt1.data(), 4, 6, 16, out.data(), tmp.data());
  EXPECT_EQ(asserts.conds(), std::vector<std::string>(3, "lw >= 4 && (lw&3) == 0 && (lh&3) == 0 && (row_pitch == lw*4)"));
  EXPECT_EQ(out, std::vector<unsigned char>(64 * 4, 0xEE));
}

TEST(ManualDxtModes, CarefulEncoderAtLeastAsGoodAsStbAndAlphaOnlyKeepsColour)
{
  const int w = 64, h = 64;
  Img src = picture(w, h), out((size_t)w * h * 4), ref_blocks;
  for (int by = 0; by < h / 4; by++)
    for (int bx = 0; bx < w / 4; bx++)
    {
      unsigned char rgba[64], blk[8];
      for (int i = 0; i < 16; i++)
      {
        const unsigned char *s = &src[((size_t)(by * 4 + i / 4) * w + bx * 4 + i % 4) * 4];
        // The source is blue first and stb_dxt wants red first, so bytes 0 and 2 change places.
        // Without the swap the reference would be scored against the wrong channels.
        rgba[i * 4] = s[2], rgba[i * 4 + 1] = s[1], rgba[i * 4 + 2] = s[0], rgba[i * 4 + 3] = 255;
      }
      stb_compress_dxt_block(blk, rgba, 0, STB_DXT_HIGHQUAL);
      ref_blocks.insert(ref_blocks.end(), blk, blk + 8);
    }
  decompress_dxt1(ref_blocks.data(), w, h, w * 4, out.data());
  const double stb_psnr = psnr(out, src);
  std::vector<char> blocks((size_t)w * h);
  for (int q : {3, 4})
  {
    // The pitch counts bytes per row of blocks: 64 / 4 = 16 blocks of 8 bytes are 128, or w * 2.
    // For 16-byte blocks it would be w * 4.
    ManualDXT(MODE_DXT1, (TexPixel32 *)src.data(), w, h, w * 2, blocks.data(), q);
    // Decoded with the three-colour form because the careful encoder may choose such blocks;
    // decompress_dxt1 would read their indices 2 and 3 as other colours.
    decompress_dxt1a((unsigned char *)blocks.data(), w, h, w * 4, out.data());
    EXPECT_GE(psnr(out, src), stb_psnr) << q;
  }

  // Alpha only: the 8-byte alpha half of every 16-byte block, rows of blocks
  // out_pitch apart; colour halves and the gap stay.
  for (size_t i = 3; i < src.size(); i += 4) src[i] = (unsigned char)(i * 7);
  // 0x55 marks the bytes the alpha-only mode must leave alone. Only the top 8 pixel rows are
  // encoded, giving two rows of blocks 288 bytes apart, of which 256 are blocks and 32 are gap.
  std::vector<char> dxt5((size_t)(w / 4) * 16 * (h / 4) + 64, 0x55);
  ManualDXT(MODE_DXT5ALPHA, (TexPixel32 *)src.data(), w, 8, w * 4 + 32, dxt5.data(), 0);
  for (int by = 0; by < 2; by++)
    for (int bx = 0; bx < w / 4; bx++)
    {
      const char *b = dxt5.data() + by * (w * 4 + 32) + bx * 16;
      for (int i = 8; i < 16; i++) ASSERT_EQ(b[i], 0x55) << bx << "," << by;
    }
  EXPECT_EQ(dxt5[w * 4], 0x55) << "gap between rows of blocks";
  Img a(16 * 4 * 16);
  std::vector<unsigned char> one(dxt5.begin(), dxt5.begin() + 16);
  decompress_dxt5(one.data(), 4, 4, 16, a.data());
  // Eight evenly spaced levels over a full 0..255 range lie about 36 apart, so the nearest one can
  // be some 18 off; 20 leaves a little slack. The colour half of this block is only filling and is
  // not looked at.
  for (int i = 0; i < 16; i++) EXPECT_NEAR(a[i * 4 + 3], src[((i / 4) * w + i % 4) * 4 + 3], 20) << i;

  // BC4 of one channel of 32-bit pixels matches the plain 8-bit image.
  Img chan((size_t)w * h);
  for (size_t i = 0; i < chan.size(); i++) chan[i] = src[i * 4 + 1];
  std::vector<char> b1((size_t)w * h / 2), b2((size_t)w * h / 2);
  // Starting at byte 1 with a step of 4 picks the green channel out of the pixels. The second call
  // gets the same values tightly packed, so equal blocks show that pointer, pitch and step work
  // together.
  CompressBC4(src.data() + 1, w, h, w * 4, b1.data(), w * 2, 4);
  CompressBC4(chan.data(), w, h, w, b2.data(), w * 2, 1);
  EXPECT_EQ(b1, b2);
  unsigned char ref[8], v[16];
  for (int i = 0; i < 16; i++) v[i] = chan[(i / 4) * w + i % 4];
  stb_compress_bc4_block(ref, v);
  // Equality of b1 and b2 would also hold if both were wrong alike, so the first block is compared
  // with stb_dxt's own result too.
  EXPECT_EQ(memcmp(ref, b1.data(), 8), 0);
}

TEST(GenNextLevel, HalvesWithABoxAndStopsAtFour)
{
  std::vector<TexPixel32> src(8 * 8);
  // `u` clears the whole pixel first, and the fields are set after it. Red rises by 4 a pixel and
  // ends at 63 * 4 = 252, so it never wraps.
  for (int i = 0; i < 64; i++) src[i].u = 0, src[i].r = (uint8_t)(i * 4), src[i].a = 255;
  std::vector<TexPixel32> dst(16);
  GenNextLevelMipMap(src.data(), 8, 8, dst.data());
  // Output (1, 2) averages rows 4, 5 and columns 2, 3.
  EXPECT_EQ(dst[2 * 4 + 1].r, (((4 * 8 + 2) + (4 * 8 + 3) + (5 * 8 + 2) + (5 * 8 + 3)) * 4 + 2) / 4);
  EXPECT_EQ(dst[15].a, 255);
  // A 2x1 source: every output pixel repeats its nearest source pixel.
  TexPixel32 tiny[2];
  tiny[0].u = 0x11111111, tiny[1].u = 0x22222222;
  // Halving 2x1 would fall below the 4x4 minimum, so the full sixteen pixels are written and the
  // source is stretched over them.
  GenNextLevelMipMap(tiny, 2, 1, dst.data());
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) ASSERT_EQ(dst[y * 4 + x].u, x < 2 ? 0x11111111u : 0x22222222u) << x << "," << y;
}

TEST(CompressDxt, WritesWholeChainsAndPacksOnlyWhenItHelps)
{
  struct Case
  {
    int mode, w, h, levels, want_levels;
    // Bytes of all levels together, each level counted as at least one 4x4 block. For DXT3 at 16 x
    // 4 the levels 16x4, 8x2, 4x1, 2x1 and 1x1 take 64, 32, 16, 16 and 16 bytes.
    size_t want_mem;
  } cases[] = {
      {MODE_DXT1, 256, 256, 0, 9, (65536 + 16384 + 4096 + 1024 + 256 + 64 + 16 + 16 + 16) / 2},
      {MODE_DXT5, 1, 1, 0, 1, 16},
      {MODE_DXT3, 16, 4, 0, 5, 64 + 32 + 16 + 16 + 16},
      {MODE_DXT5, 8, 8, 2, 2, 64 + 16},
  };
  for (const Case &c : cases)
  {
    Img px = picture(c.w < 4 ? 4 : c.w, c.h < 4 ? 4 : c.h);
    int size = 0;
    void *tex = CompressDXT(c.mode, (TexPixel32 *)px.data(), 0, c.w, c.h, c.levels, &size, 0, 0);
    ASSERT_NE(tex, nullptr);
    const ddsx::Header &hdr = *(const ddsx::Header *)tex;
    EXPECT_TRUE(hdr.checkLabel());
    EXPECT_EQ(hdr.d3dFormat, c.mode == MODE_DXT1 ? 0x31545844u : c.mode == MODE_DXT3 ? 0x33545844u : 0x35545844u);
    EXPECT_EQ(hdr.flags, 0x111u);
    EXPECT_EQ(hdr.levels, c.want_levels) << c.w;
    EXPECT_EQ(hdr.memSz, c.want_mem) << c.w;
    EXPECT_EQ(hdr.packedSz, 0u);
    EXPECT_EQ(hdr.depth, 1);
    // The shift gives the block's size in bytes: 1 << 3 = 8 for DXT1 and 1 << 4 = 16 for the
    // others.
    EXPECT_EQ(hdr.blockShift, c.mode == MODE_DXT1 ? 3 : 4);
    EXPECT_EQ(size, int(32 + c.want_mem));
    tmpmem->free(tex);
  }

  // The chain's last 4x4 levels all come from the 4x4 minimum; level 1 of a
  // 256x256 DXT1 decodes close to the box-halved source.
  Img px = picture(256, 256);
  int size = 0;
  char *tex = (char *)CompressDXT(MODE_DXT1, (TexPixel32 *)px.data(), 0, 256, 256, 0, &size, 0, 0);
  ASSERT_NE(tex, nullptr);
  Img l1(128 * 128 * 4), half(128 * 128 * 4);
  // Level 1 starts after the 32-byte header and level 0, which takes 256 * 256 / 2 = 32768 bytes
  // at half a byte a pixel.
  decompress_dxt1((unsigned char *)tex + 32 + 32768, 128, 128, 128 * 4, l1.data());
  GenNextLevelMipMap((TexPixel32 *)px.data(), 256, 256, (TexPixel32 *)half.data());
  EXPECT_GT(psnr(l1, half), 30);
  EXPECT_EQ(memcmp(tex + size - 8, tex + size - 16, 8), 0) << "1x1 and 2x2 levels are the same 4x4 block";

  // zlib: a uniform image packs, noise does not; level 9 is still a valid level.
  Img flat(64 * 64 * 4, 0x80), noise(64 * 64 * 4);
  // The fixed seed gives the same noise on every run, so the outcome of the packing test does not
  // vary.
  std::mt19937 rng(7);
  for (unsigned char &v : noise) v = (unsigned char)rng();
  for (int zl : {1, 9})
  {
    char *packed = (char *)CompressDXT(MODE_DXT5, (TexPixel32 *)flat.data(), 0, 64, 64, 0, &size, 0, zl);
    // The unpacked twin of the same picture serves as the reference. It also shows that the size
    // pointer may be null.
    char *plain = (char *)CompressDXT(MODE_DXT5, (TexPixel32 *)flat.data(), 0, 64, 64, 0, nullptr, 0, 0);
    const ddsx::Header &hp = *(const ddsx::Header *)packed, &hq = *(const ddsx::Header *)plain;
    EXPECT_TRUE(hp.isCompressionZLIB()) << zl;
    EXPECT_EQ(size, int(32 + hp.packedSz));
    EXPECT_LT(hp.packedSz, hp.memSz);
    std::vector<unsigned char> unpacked(hp.memSz);
    // uncompress takes the buffer's capacity in `n` and fails if the data needs more, so Z_OK
    // means that memSz is large enough for the unpacked levels.
    uLongf n = hp.memSz;
    ASSERT_EQ(uncompress(unpacked.data(), &n, (const Bytef *)packed + 32, hp.packedSz), Z_OK);
    EXPECT_EQ(memcmp(unpacked.data(), plain + 32, hq.memSz), 0);
    tmpmem->free(packed), tmpmem->free(plain);
  }
  char *rnd = (char *)CompressDXT(MODE_DXT1, (TexPixel32 *)noise.data(), 0, 64, 64, 1, &size, 0, 5);
  EXPECT_FALSE(((const ddsx::Header *)rnd)->isCompressionZLIB());
  // Packing was asked for at level 5 but does not make noise smaller, so the data stays plain: one
  // level of 64 * 64 / 2 = 2048 bytes after the header.
  EXPECT_EQ(size, 32 + 64 * 64 / 2);
  tmpmem->free(rnd), tmpmem->free(tex);

  // The recorder has to exist before the failing calls, since it collects their messages; the
  // calls then return null and the test goes on. The messages are compared in call order, so the
  // two lists must be changed together.
  testsupport::FatalRecorder fatals;
  EXPECT_EQ(CompressDXT(MODE_DXT1, (TexPixel32 *)px.data(), 0, 3, 4, 0, &size, 0, 0), nullptr);
  EXPECT_EQ(CompressDXT(MODE_DXT1, (TexPixel32 *)px.data(), 0, 0, 4, 0, &size, 0, 0), nullptr);
  EXPECT_EQ(CompressDXT(7, (TexPixel32 *)px.data(), 0, 4, 4, 0, &size, 0, 0), nullptr);
  EXPECT_EQ(fatals.messages(),
            (std::vector<std::string>{"Texture for DXT compression sizes must be powers of 2, not 3 x 4",
                                      "Texture for DXT compression sizes must be powers of 2, not 0 x 4", "Unsupported mode"}));
}
