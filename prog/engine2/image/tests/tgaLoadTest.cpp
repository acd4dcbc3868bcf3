// TGA reading: row order and mirroring, run-length packets, 16-bit and grey
// pixels, the alpha flag, refused types and sizes, short files, and the
// forms that read into 8-bit images or an existing image.
#include "imageTestKit.h"

#include <image/tgaLoad.h>

#include <testSupport/stringStreams.h>
#include <testSupport/tempDir.h>
#include <testSupport/tgaWriter.h>

#include <gtest/gtest.h>

using namespace testsupport;

namespace
{
// A hand-made header (18 bytes) followed by `data`.
Bytes tga_raw(int type, int w, int h, int bits, int desc, const Bytes &data)
{
  Bytes b(18, 0);
  b[2] = (uint8_t)type;
  b[12] = uint8_t(w), b[13] = uint8_t(w >> 8), b[14] = uint8_t(h), b[15] = uint8_t(h >> 8);
  b[16] = (uint8_t)bits, b[17] = (uint8_t)desc;
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

TexImage32 *load(const Bytes &b, CountingMem &mem, bool *alpha = nullptr)
{
  BytesLoad in(b);
  return load_tga32(in, &mem, alpha);
}

bool px_is(const TexImage32 *im, int x, int y, uint8_t b, uint8_t g, uint8_t r, uint8_t a)
{
  const uint8_t *p = px_of(im, x, y);
  return p[0] == b && p[1] == g && p[2] == r && p[3] == a;
}
} // namespace

TEST(TgaLoad, RowOrderAndMirrorFollowTheDescriptor)
{
  // Four 24-bit file pixels B, G, R: 1, 2, 3, 4 in their blue byte.
  const Bytes data = {1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0};
  struct Case
  {
    int desc;
    uint8_t topLeft, topRight, bottomLeft, bottomRight;
  } cases[] = {
      {0x00, 3, 4, 1, 2}, // bottom-up: the first file pixels are the bottom row
      {0x20, 1, 2, 3, 4}, // top-down
      {0x10, 4, 3, 2, 1}, // bottom-up, rows mirrored
      {0x30, 2, 1, 4, 3},
  };
  for (const Case &c : cases)
  {
    CountingMem mem;
    TexImage32 *im = load(tga_raw(2, 2, 2, 24, c.desc, data), mem);
    ASSERT_NE(im, nullptr) << c.desc;
    EXPECT_TRUE(px_is(im, 0, 0, c.topLeft, 0, 0, 255)) << c.desc;
    EXPECT_TRUE(px_is(im, 1, 0, c.topRight, 0, 0, 255)) << c.desc;
    EXPECT_TRUE(px_is(im, 0, 1, c.bottomLeft, 0, 0, 255)) << c.desc;
    EXPECT_TRUE(px_is(im, 1, 1, c.bottomRight, 0, 0, 255)) << c.desc;
    mem.free(im);
  }
}

TEST(TgaLoad, RunLengthPacketsAndSixteenBitPixels)
{
  // 0x83: one pixel four times; 0x02: three literal pixels (the second row).
  const Bytes rle = {0x83, 9, 8, 7, 0x02, 1, 1, 1, 2, 2, 2, 3, 3, 3};
  CountingMem mem;
  TexImage32 *im = load(tga_raw(10, 4, 2, 24, 0x20, Bytes(rle.begin(), rle.end() - 3)), mem);
  EXPECT_EQ(im, nullptr); // the literal packet of the second row is cut short
  const Bytes rle2 = {0x83, 9, 8, 7, 0x02, 1, 1, 1, 2, 2, 2, 3, 3, 3, 0x00, 4, 4, 4};
  im = load(tga_raw(10, 4, 2, 24, 0x20, rle2), mem);
  ASSERT_NE(im, nullptr);
  for (int x = 0; x < 4; x++) EXPECT_TRUE(px_is(im, x, 0, 9, 8, 7, 255)) << x;
  for (int x = 0; x < 4; x++) EXPECT_TRUE(px_is(im, x, 1, uint8_t(x + 1), uint8_t(x + 1), uint8_t(x + 1), 255)) << x;
  mem.free(im);

  // 0x7FFF and 0xFFFF: every 5-bit channel 31 -> 248; bit 15 is not read.
  im = load(tga_raw(2, 2, 1, 16, 0, {0xFF, 0x7F, 0xFF, 0xFF}), mem);
  ASSERT_NE(im, nullptr);
  EXPECT_TRUE(px_is(im, 0, 0, 248, 248, 248, 255));
  EXPECT_TRUE(px_is(im, 1, 0, 248, 248, 248, 255));
  mem.free(im);
  // Blue in bits 0-4, green 5-9, red 10-14.
  im = load(tga_raw(2, 1, 1, 16, 0, {0x41, 0x08}), mem); // b 1, g 2, r 2
  ASSERT_NE(im, nullptr);
  EXPECT_TRUE(px_is(im, 0, 0, 8, 16, 16, 255));
  mem.free(im);
  EXPECT_TRUE(mem.isEmpty());
}

TEST(TgaLoad, PacketsRunningPastARowStayInsideIt)
{
  // The first row's run covers six pixels of a four-pixel row: the rest is
  // dropped and the next row starts with its own packet.
  const Bytes rle = {0x85, 5, 5, 5, 0x83, 6, 6, 6};
  CountingMem mem;
  TexImage32 *im = load(tga_raw(10, 4, 2, 24, 0x20, rle), mem);
  ASSERT_NE(im, nullptr);
  EXPECT_TRUE(px_is(im, 3, 0, 5, 5, 5, 255));
  EXPECT_TRUE(px_is(im, 0, 1, 6, 6, 6, 255));
  mem.free(im);
  // The writer's form with packets across rows: read without a stray write.
  Bytes b;
  ASSERT_TRUE(tga_bytes(made_picture(7, 5), {.type = 10, .bits = 24, .broken = TgaBroken::RunAcrossRows}, b));
  im = load(b, mem);
  if (im) mem.free(im);
  EXPECT_TRUE(mem.isEmpty());
}

TEST(TgaLoad, AlphaFlagAndGreyPixels)
{
  CountingMem mem;
  bool alpha = true;
  Picture pic = solid(3, 3, 10, 20, 30, 255);
  Bytes b;
  ASSERT_TRUE(tga_bytes(pic, {.type = 10, .bits = 32}, b));
  TexImage32 *im = load(b, mem, &alpha);
  ASSERT_NE(im, nullptr);
  EXPECT_FALSE(alpha);
  EXPECT_TRUE(px_is(im, 2, 2, 30, 20, 10, 255));
  mem.free(im);
  pic.set(1, 2, 10, 20, 30, 254);
  ASSERT_TRUE(tga_bytes(pic, {.type = 2, .bits = 32}, b));
  im = load(b, mem, &alpha);
  ASSERT_NE(im, nullptr);
  EXPECT_TRUE(alpha);
  EXPECT_EQ(px_of(im, 1, 2)[3], 254);
  mem.free(im);

  for (int type : {3, 11})
  {
    ASSERT_TRUE(tga_bytes(solid(2, 2, 90, 90, 90), {.type = type, .bits = 8}, b));
    alpha = true;
    im = load(b, mem, &alpha);
    ASSERT_NE(im, nullptr) << type;
    EXPECT_TRUE(px_is(im, 1, 1, 90, 90, 90, 90)) << type;
    EXPECT_FALSE(alpha);
    mem.free(im);
  }
}

TEST(TgaLoad, RefusedFilesGiveNullAndKeepNothing)
{
  const Picture pic = made_picture(6, 4, {.colours = 5});
  struct Case
  {
    const char *what;
    TgaOptions o;
  } cases[] = {
      {"colour-mapped", {.type = 1, .bits = 8}},
      {"colour-mapped rle", {.type = 9, .bits = 8}},
      {"cut header", {.broken = TgaBroken::CutHeader}},
      {"cut pixels", {.broken = TgaBroken::CutPixels}},
      {"cut rle pixels", {.type = 10, .broken = TgaBroken::CutPixels}},
  };
  for (const Case &c : cases)
  {
    Bytes b;
    ASSERT_TRUE(tga_bytes(pic, c.o, b)) << c.what;
    CountingMem mem;
    bool alpha = true;
    EXPECT_EQ(load(b, mem, &alpha), nullptr) << c.what;
    EXPECT_TRUE(alpha) << c.what; // untouched on failure
    EXPECT_TRUE(mem.isEmpty()) << c.what;
  }
  // Wrong depth for the type.
  CountingMem mem;
  EXPECT_EQ(load(tga_raw(2, 1, 1, 8, 0, {1}), mem), nullptr);
  EXPECT_EQ(load(tga_raw(3, 1, 1, 24, 0, {1, 2, 3}), mem), nullptr);
  // Sizes the image cannot hold are refused before the target is taken.
  for (auto [w, h] : {std::pair{0, 1}, {1, 0}, {0xFFFF, 1}, {32768, 1}, {1, 32768}, {65500, 65500}})
  {
    EXPECT_EQ(load(tga_raw(2, w, h, 24, 0, Bytes(64, 0)), mem), nullptr) << w << "x" << h;
    EXPECT_EQ(mem.allocs, 0);
  }
  // A target the allocator cannot give.
  mem.limit = 16;
  EXPECT_EQ(load(tga_raw(2, 4, 4, 24, 0, Bytes(48, 0)), mem), nullptr);
}

TEST(TgaLoad, FileFormsEightBitAndExistingImage)
{
  TempDir dir;
  Picture pic = solid(3, 2, 30, 60, 90, 200);
  ASSERT_TRUE(write_tga(dir.file("p.tga"), pic, {.topDown = true}));
  CountingMem mem;
  TexImage8a *la = load_tga8a(dir.file("p.tga").c_str(), &mem);
  TexImage8 *l = load_tga8(dir.file("p.tga").c_str(), &mem);
  ASSERT_TRUE(la && l);
  EXPECT_EQ(la->getPixels()[4].l, 60);
  EXPECT_EQ(la->getPixels()[4].a, 200);
  EXPECT_EQ(l->getPixels()[5], 60);
  mem.free(la), mem.free(l);

  TexImage32 *same = TexImage32::create(3, 2, &mem), *other = TexImage32::create(2, 3, &mem);
  memset(other->getPixels(), 0x11, 24);
  bool alpha = false;
  EXPECT_TRUE(load_tga32(same, dir.file("p.tga").c_str(), &alpha));
  EXPECT_TRUE(alpha);
  EXPECT_TRUE(px_is(same, 2, 1, 90, 60, 30, 200));
  EXPECT_FALSE(load_tga32(other, dir.file("p.tga").c_str()));
  EXPECT_EQ(px_of(other, 1, 1)[0], 0x11);
  mem.free(same), mem.free(other);
  EXPECT_EQ(load_tga32("/nonexistent/p.tga", &mem), nullptr);
  EXPECT_TRUE(mem.isEmpty());
}
