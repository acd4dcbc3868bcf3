// What the dump check refuses so that state code and elements never take
// a dump's bytes for pointers or indices: textures not loaded by the same
// program, whole-value globals of the wrong kind, slots lying in data, and
// texture pointers in the file.
#include "shMatTestDump.h"

#include <shaders/shaderBinDump.h>

#include <testSupport/logRecorder.h>

#include <gtest/gtest.h>

#include <string.h>
#include <vector>

using namespace shaderbindump;
using namespace shtest;
using testsupport::LogRecorder;

namespace
{
bool loads(const std::vector<int> &prog)
{
  Shape s;
  s.stcode = {prog};
  std::vector<uint8_t> img = build(s);
  LogRecorder log({LOGLEVEL_ERR});
  const bool ok = shBinDump.loadData(img.data(), (int)img.size(), true);
  shBinDump.clear();
  return ok;
}
uint32_t u32(const std::vector<uint8_t> &b, uint32_t at)
{
  uint32_t v;
  memcpy(&v, &b[at], 4);
  return v;
}
} // namespace

TEST(DumpRefusals, TexturesComeFromTextureLoads)
{
  // Globals of the sample: fontTex (texture), level (real), mode (int), tint (color4).
  EXPECT_TRUE(loads({(int)op2(2 /* GET_GTEX */, 4, 0), (int)op2(16 /* TEXTURE */, 0, 4)}));
  EXPECT_FALSE(loads({(int)op2(16, 0, 4)}));                                                       // nothing loaded
  EXPECT_FALSE(loads({(int)op2(0 /* GET_GVEC */, 4, 3), (int)op2(16, 0, 4)}));                     // a colour
  EXPECT_FALSE(loads({(int)op2(2, 4, 0), (int)op2(16, 0, 5)}));                                    // half of one
  EXPECT_FALSE(loads({(int)op2(2, 4, 0), (int)op2(1 /* GET_GREAL */, 5, 1), (int)op2(16, 0, 4)})); // overwritten
  EXPECT_TRUE(loads({(int)op2(2, 4, 0), (int)op2(30 /* COPY_VEC */, 8, 4), (int)op2(54 /* HALF_INV_SIZE */, 12, 8)}));
  // A shader block's dynamic part runs without its static part (BLK_ICODE_LEN 3: STATIC_BLOCK and one load).
  const int icode = (int)op1(57 /* BLK_ICODE_LEN */, 3), sblock = (int)op3(56 /* STATIC_BLOCK */, 1, 0, 0);
  EXPECT_FALSE(loads({icode, sblock, 0, (int)op2(2, 4, 0), (int)op2(16, 0, 4)}));
  EXPECT_TRUE(loads({icode, sblock, 0, (int)op2(2, 4, 0), (int)op2(2, 4, 0), (int)op2(16, 0, 4)}));
  // Whole values of the right kind only.
  EXPECT_FALSE(loads({(int)op2(0, 4, 0)}));                  // GET_GVEC of a texture
  EXPECT_FALSE(loads({(int)op2(2, 4, 3)}));                  // GET_GTEX of a colour
  EXPECT_FALSE(loads({(int)op2(34 /* SET_GREAL */, 4, 0)})); // into a texture
  EXPECT_TRUE(loads({(int)op2(1, 4, 2)}));                   // 4 bytes of an int: any scalar
}

TEST(DumpRefusals, NoSlotInCheckedData)
{
  std::vector<uint8_t> img = build(Shape{});
  // The first class's pass record: its "dvc" list made to cover the stcode slot table.
  const uint32_t cls = u32(img, 200), pass = u32(img, cls + 104), stcode_table = u32(img, 16);
  memcpy(&img[pass + 32], &stcode_table, 4);
  const uint32_t two = 2;
  memcpy(&img[pass + 36], &two, 4);
  LogRecorder log({LOGLEVEL_ERR});
  EXPECT_FALSE(shBinDump.loadData(img.data(), (int)img.size(), true));
  EXPECT_TRUE(log.hasText("[SH] invalid shader dump: classes.passRecords"));
}

TEST(DumpRefusals, TextureGlobalsStartWithout)
{
  std::vector<uint8_t> img = build(Shape{});
  // fontTex's value: an id and a pointer as the file would have them.
  const uint32_t var = u32(img, 128), value = u32(img, var);
  const uint32_t bytes[4] = {7, 0, 0xDEADBEEF, 0x12345678};
  memcpy(&img[value], bytes, 16);
  ASSERT_TRUE(shBinDump.loadData(img.data(), (int)img.size(), true));
  int32_t got[4];
  memcpy(got, shBinDump.globVars.v[0].value.p, 16);
  EXPECT_EQ(got[0], -1);
  EXPECT_EQ(got[2], 0);
  EXPECT_EQ(got[3], 0);
  shBinDump.clear();
}
