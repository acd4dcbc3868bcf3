// The DDSx writer: header bytes at their places, the stored orders of a cube,
// packed data that unpacks to the body, and a paired difference that applies
// back to the wanted blocks.
#include <testSupport/ddsxWriter.h>

#include <gtest/gtest.h>

#include <string.h>
#include <zlib.h>

using namespace testsupport;

TEST(DdsxWriter, HeaderFieldsSitAtTheirBytes)
{
  DdsxDesc d;
  d.format = DDSX_DXT5, d.flags = 0x40011, d.w = 256, d.h = 128, d.depth = 3, d.levels = 9, d.hqPartLevels = 2;
  d.bitsPerPixel = 8, d.lowQualitySkip = 2, d.mediumQualitySkip = 1, d.ultralowQualitySkip = 3, d.blockShift = 4;
  const Bytes h = ddsx_header(d, 1000, 0);
  ASSERT_EQ(h.size(), 32u);
  EXPECT_EQ(std::string(h.begin(), h.begin() + 4), "DDSx");
  EXPECT_EQ(get32(h, 4), DDSX_DXT5);
  EXPECT_EQ(get32(h, 8), 0x40011u);
  EXPECT_EQ(get32(h, 12), 256u | 128u << 16);
  EXPECT_EQ(Bytes(h.begin() + 16, h.begin() + 22), (Bytes{9, 2, 3, 0, 8, 0}));
  EXPECT_EQ(h[22], 0x12);
  EXPECT_EQ(h[23], 0x34);
  EXPECT_EQ(get32(h, 24), 1000u);
  EXPECT_EQ(ddsx_surface_size(d, 0), 256u * 128u);
}

TEST(DdsxWriter, CubeIsFaceMajorLargestFirstAndLevelMajorSmallestFirst)
{
  DdsxDesc d;
  d.flags = 0x800, d.w = d.h = 2, d.levels = 2;
  std::vector<Bytes> s;
  for (int l = 0; l < 2; l++)
    for (int f = 0; f < 6; f++) s.push_back(Bytes(1, (unsigned char)(l * 10 + f)));
  EXPECT_EQ(ddsx_body(d, s), (Bytes{0, 10, 1, 11, 2, 12, 3, 13, 4, 14, 5, 15}));
  d.flags |= 0x40000;
  EXPECT_EQ(ddsx_body(d, s), (Bytes{10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5}));
}

TEST(DdsxWriter, ZlibBodyUnpacksToTheData)
{
  DdsxDesc d;
  d.pack = DdsxPack::zlib;
  const Bytes data = text_bytes(5000);
  const Bytes f = write_ddsx(d, data);
  EXPECT_EQ(get32(f, 8) & 0xC0000000u, 0x80000000u);
  EXPECT_EQ(get32(f, 24), 5000u);
  ASSERT_EQ(get32(f, 28), f.size() - 32);
  Bytes out(5000);
  uLongf n = out.size();
  ASSERT_EQ(uncompress(out.data(), &n, f.data() + 32, f.size() - 32), Z_OK);
  EXPECT_EQ(out, data);
  d.pack = DdsxPack::lzma;
  EXPECT_EQ(get32(write_ddsx(d, data), 8) & 0xC0000000u, 0x40000000u);
}

TEST(DdsxWriter, PairedDifferenceAgainstADxt5BaseMarksOnlyChangedBlocks)
{
  // 8x4: two DXT5 blocks; the second one differs in alpha, colour and indices.
  Bytes base(32, 0), want(32, 0);
  for (int i = 0; i < 32; i++) base[i] = (unsigned char)(i * 7);
  want = base;
  want[16] = (unsigned char)(base[16] + 3);
  want[24] = 0x1F, want[25] = 0x00; // colour 0 blue 31
  base[24] = 0x01, base[25] = 0x00;
  want[31] ^= 0x81;
  const Bytes r = ddsx_paired_diff(DDSX_DXT5, DDSX_DXT5, 8, 4, base, want);
  ASSERT_EQ(r.size(), 12u + 4 + 4 + 8 + 8);
  EXPECT_EQ(get32(r, 12), 1u);   // one unchanged block
  EXPECT_EQ(get32(r, 16), 0x2u); // block 1 differs
  EXPECT_EQ(r[20], 3);           // alpha endpoint delta
  EXPECT_EQ(r[28], 0x1E);        // blue 1 -> 31: delta 30
  EXPECT_EQ(r[35], 0x81);        // index bits by exclusive or
  // Nothing changed: no bitmap, no records.
  EXPECT_EQ(ddsx_paired_diff(DDSX_DXT5, DDSX_DXT5, 8, 4, base, base).size(), 16u);
}
