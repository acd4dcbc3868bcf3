// DDSx level-order normalisation: plain and cube data back in standard
// order, the cases it leaves alone, and headers whose levels do not add up
// to the data.
#include <3d/ddsxTex.h>

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>
#include <vector>

namespace
{
using H = ddsx::Header;

// A 4 x 4, 32-bit, 3-level header: levels of 64, 16 and 4 bytes.
H plain_header(uint32_t flags)
{
  H h = {};
  h.label = H::LABEL;
  h.d3dFormat = 21;
  h.flags = flags;
  h.w = h.h = 4;
  h.levels = 3;
  h.depth = 1;
  h.bitsPerPixel = 32;
  h.memSz = 84;
  return h;
}

// `n` bytes of value v.
std::vector<uint8_t> run(int n, uint8_t v)
{
  return std::vector<uint8_t>((size_t)n, v);
}
std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts)
{
  std::vector<uint8_t> r;
  for (auto &p : parts) r.insert(r.end(), p.begin(), p.end());
  return r;
}
} // namespace

TEST(DdsxMipOrder, ReversedPlainLevelsComeBackLargestFirst)
{
  H h = plain_header(H::FLG_REV_MIP_ORDER | 0x111);
  std::vector<uint8_t> d = cat({run(4, 2), run(16, 1), run(64, 0)});
  ddsx_normalize_mip_order(h, d.data(), (int)d.size());
  EXPECT_EQ(d, cat({run(64, 0), run(16, 1), run(4, 2)}));
  EXPECT_EQ(h.flags, 0x111u);

  // A volume texture's level n holds depth >> n slices.
  H v = plain_header(H::FLG_REV_MIP_ORDER | H::FLG_VOLUME);
  v.depth = 4, v.levels = 2, v.memSz = 64 * 4 + 16 * 2;
  d = cat({run(32, 1), run(256, 0)});
  ddsx_normalize_mip_order(v, d.data(), (int)d.size());
  EXPECT_EQ(d, cat({run(256, 0), run(32, 1)}));
}

TEST(DdsxMipOrder, ReversedCubeComesBackFaceMajor)
{
  H h = plain_header(H::FLG_REV_MIP_ORDER | H::FLG_CUBE);
  h.levels = 2, h.memSz = 6 * (64 + 16);
  // Stored: level 1 of faces 0..5, then level 0 of faces 0..5; byte = 10 * face + level.
  std::vector<uint8_t> d;
  for (int f = 0; f < 6; f++) d = cat({d, run(16, uint8_t(10 * f + 1))});
  for (int f = 0; f < 6; f++) d = cat({d, run(64, uint8_t(10 * f))});
  ddsx_normalize_mip_order(h, d.data(), (int)d.size());
  std::vector<uint8_t> want;
  for (int f = 0; f < 6; f++) want = cat({want, run(64, uint8_t(10 * f)), run(16, uint8_t(10 * f + 1))});
  EXPECT_EQ(d, want);
  EXPECT_EQ(h.flags & H::FLG_REV_MIP_ORDER, 0u);
}

TEST(DdsxMipOrder, LeavesAloneWhatItCannotOrNeedNotReorder)
{
  const std::vector<uint8_t> orig = cat({run(4, 2), run(16, 1), run(64, 0)});
  struct Case
  {
    const char *what;
    uint32_t flags;
    int levels;
    uint32_t memSz;
    int size;
    int w;
  } cases[] = {
      {"83 bytes", H::FLG_REV_MIP_ORDER, 3, 84, 83, 4},
      {"memSz other than the size", H::FLG_REV_MIP_ORDER, 3, 83, 84, 4},
      {"one level", H::FLG_REV_MIP_ORDER, 1, 84, 84, 4},
      {"not reversed", 0, 3, 84, 84, 4},
      {"genmip box", H::FLG_REV_MIP_ORDER | H::FLG_GENMIP_BOX, 3, 84, 84, 4},
      {"genmip kaiser", H::FLG_REV_MIP_ORDER | H::FLG_GENMIP_KAISER, 3, 84, 84, 4},
      // The levels of an 8-wide header add up to more than the 84 bytes it
      // claims: nothing may be read past them.
      {"levels beyond the data", H::FLG_REV_MIP_ORDER, 3, 84, 84, 8},
  };
  for (const Case &c : cases)
  {
    H h = plain_header(c.flags);
    h.levels = (uint8_t)c.levels, h.memSz = c.memSz, h.w = (uint16_t)c.w;
    std::vector<uint8_t> d = orig;
    ddsx_normalize_mip_order(h, d.data(), c.size);
    EXPECT_EQ(d, orig) << c.what;
    EXPECT_EQ(h.flags, c.flags) << c.what;
  }
}
