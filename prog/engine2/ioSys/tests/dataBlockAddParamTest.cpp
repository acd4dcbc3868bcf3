// Parameters from BLK value texts: the conversion of each type, refused
// texts with their messages, and type conflicts.
#include "blkTestEnv.h"

#include <string.h>

using BlkAddParam = BlkEnv;

namespace
{
// One accepted text. The expected value is kept as raw bytes in a string, so a single table can
// hold cases of every type.
struct Good
{
  int type;
  const char *text;
  // Expected value as the matching getter reads it, compared by bytes.
  std::string expect;
};
// The length is given explicitly because the bytes may contain zeros, where a C string would end.
// T must have no padding, or equal values could give different strings.
template<typename T> std::string bytes(const T &v)
{
  return std::string((const char *)&v, sizeof(T));
}
std::string read_back(const DataBlock &b, int i)
{
  // The getter follows the type that was stored, not the one asked for, so a parameter stored
  // under a wrong type is not read as if it were right.
  switch (b.getParamType(i))
  {
    case DataBlock::TYPE_STRING:
      return b.getStr(i);
    case DataBlock::TYPE_INT:
      return bytes(b.getInt(i));
    case DataBlock::TYPE_REAL:
      return bytes(b.getReal(i));
    case DataBlock::TYPE_POINT2:
      return bytes(b.getPoint2(i));
    case DataBlock::TYPE_POINT3:
      return bytes(b.getPoint3(i));
    case DataBlock::TYPE_POINT4:
      return bytes(b.getPoint4(i));
    case DataBlock::TYPE_IPOINT2:
      return bytes(b.getIPoint2(i));
    case DataBlock::TYPE_IPOINT3:
      return bytes(b.getIPoint3(i));
    case DataBlock::TYPE_BOOL:
      return bytes(b.getBool(i));
    case DataBlock::TYPE_E3DCOLOR:
      return bytes(b.getE3dcolor(i));
    case DataBlock::TYPE_MATRIX:
      return bytes(b.getTm(i));
    case DataBlock::TYPE_INT64:
      return bytes(b.getInt64(i));
  }
  // A missing parameter ends up here.
  return "?";
}
TMatrix tm12()
{
  TMatrix t;
  // The matrix is filled as 12 floats in a row, so its rows hold 1 2 3, 4 5 6 and so on, in the
  // order of the matrix text below.
  for (int i = 0; i < 12; i++) (&t.m[0][0])[i] = (float)(i + 1);
  return t;
}
} // namespace

TEST_F(BlkAddParam, GoodTexts)
{
  using D = DataBlock;
  // Integers take C prefixes, so 0x1F is 31 and 017 is octal 15. 4294967295 wraps to -1 and an
  // empty text gives 0. A colour without alpha gets 255, and a channel keeps its low 8 bits: 300 -
  // 256 = 44. Bool words ignore case, and some types accept a tail after a space.
  const Good cases[] = {
      {D::TYPE_STRING, "any text", "any text"},
      {D::TYPE_INT, "0x1F", bytes(31)},
      {D::TYPE_INT, "017", bytes(15)},
      {D::TYPE_INT, "-5", bytes(-5)},
      {D::TYPE_INT, "4294967295", bytes(-1)},
      {D::TYPE_INT, "", bytes(0)},
      {D::TYPE_REAL, "1.5", bytes(1.5f)},
      {D::TYPE_REAL, "-2e3", bytes(-2000.f)},
      {D::TYPE_POINT2, "1,2", bytes(Point2{1, 2})},
      {D::TYPE_POINT2, "1 , 2 extra", bytes(Point2{1, 2})},
      {D::TYPE_POINT3, " 1, 2 ,3", bytes(Point3{1, 2, 3})},
      {D::TYPE_POINT4, "1,2,3,4", bytes(Point4{1, 2, 3, 4})},
      {D::TYPE_IPOINT2, "0x10, -3", bytes(IPoint2{16, -3})},
      {D::TYPE_IPOINT3, "1,2,3", bytes(IPoint3{1, 2, 3})},
      {D::TYPE_BOOL, "ON", bytes(true)},
      {D::TYPE_BOOL, "1", bytes(true)},
      {D::TYPE_BOOL, "Yes", bytes(true)},
      {D::TYPE_BOOL, "Off", bytes(false)},
      {D::TYPE_BOOL, "FALSE", bytes(false)},
      {D::TYPE_BOOL, "0", bytes(false)},
      {D::TYPE_E3DCOLOR, "10,20,30", bytes(E3DCOLOR::make(10, 20, 30, 255))},
      {D::TYPE_E3DCOLOR, "300,0,0", bytes(E3DCOLOR::make(44, 0, 0, 255))},
      {D::TYPE_E3DCOLOR, "1, 2, 3, 4", bytes(E3DCOLOR::make(1, 2, 3, 4))},
      {D::TYPE_MATRIX, "[[1, 2, 3] [4, 5, 6] [7, 8, 9] [10, 11, 12]]", bytes(tm12())},
      {D::TYPE_INT64, "-1099511627776", bytes((int64_t)-1099511627776LL)},
      {D::TYPE_INT64, "12 tail", bytes((int64_t)12)},
  };
  for (const Good &c : cases)
  {
    DataBlock b;
    int i = b.addParam("v", c.type, c.text, 3, "f.blk");
    // The block is new, so an accepted parameter gets index 0, and the reads below rely on it.
    ASSERT_EQ(i, 0) << c.text;
    EXPECT_EQ(b.getParamType(0), c.type) << c.text;
    EXPECT_EQ(read_back(b, 0), c.expect) << c.text;
  }
  EXPECT_TRUE(quiet());
}

TEST_F(BlkAddParam, RefusedTextsGiveTheirMessages)
{
  using D = DataBlock;
  // word is the type's name as the message spells it, which is not always the name in the enum.
  struct Bad
  {
    int type;
    const char *text, *word;
  } cases[] = {
      {D::TYPE_INT, "12abc", "int"},           {D::TYPE_REAL, "1.5f", "real"},           {D::TYPE_POINT2, "1", "point2"},
      {D::TYPE_POINT3, "1,2", "point3"},       {D::TYPE_POINT4, "1,2,3", "point4"},      {D::TYPE_IPOINT2, "x,1", "ipoint2"},
      {D::TYPE_IPOINT3, "1,2", "ipoint3"},     {D::TYPE_BOOL, "2", "boolean"},           {D::TYPE_BOOL, "", "boolean"},
      {D::TYPE_E3DCOLOR, "10,20", "e3dcolor"}, {D::TYPE_MATRIX, "[[1,2,3]]", "TMatrix"}, {D::TYPE_INT64, "abc", "int64"},
  };
  // The first pass runs with the switches as the test found them and expects fatal errors. The
  // second turns those off and expects the same text as an error line. The order matters, since
  // the switches stay changed until TearDown.
  for (int launcher = 0; launcher < 2; launcher++)
  {
    if (launcher) launcherSwitches();
    for (const Bad &c : cases)
    {
      clearRecords();
      DataBlock b;
      b.addInt("keep", 1);
      int words = b.getComplexParams().size();
      EXPECT_EQ(b.addParam("v", c.type, c.text, 12, "file.blk"), -1) << c.text;
      EXPECT_EQ(b.paramCount(), 1);
      EXPECT_GE(b.getNameId("v"), 0); // the name stays
      // Only a lower bound: a refused value may leave words behind in the storage, but it must not
      // take away existing ones.
      EXPECT_GE(b.getComplexParams().size(), words);
      std::string msg = std::string("invalid ") + c.word + " value in line 12 of 'file.blk': '" + c.text + "'";
      // The whole list is compared, so a second message for the same text would fail as well.
      EXPECT_EQ(launcher ? errors() : fatals(), std::vector<std::string>{msg});

      clearRecords();
      // Silence drops the message only, and the text is still refused with -1.
      b.setSilent(true);
      EXPECT_EQ(b.addParam("v", c.type, c.text, 12, "file.blk"), -1);
      EXPECT_TRUE(quiet());
    }
  }
}

TEST_F(BlkAddParam, TypeConflictsWithTheFirstParameterOfTheName)
{
  // With the default switches the conflict could be fatal. Here it must arrive as an error line.
  launcherSwitches();
  DataBlock b;
  EXPECT_EQ(b.addParam("x", DataBlock::TYPE_INT, "1", 1, "f"), 0);
  EXPECT_EQ(b.addParam("x", DataBlock::TYPE_REAL, "1.0", 2, "f"), -1);
  // The message names the block's own file, which is unknown here, and not the \"f\" passed to the
  // call.
  EXPECT_EQ(errors(), std::vector<std::string>{"BLK param 'x' already exists with type: TYPE_INT in file <unknown>"});
  // Int and int64 may share a name in either order, unlike int and real. The refused real took no
  // index, so this one gets 1.
  EXPECT_EQ(b.addParam("x", DataBlock::TYPE_INT64, "2", 3, "f"), 1);
  EXPECT_EQ(b.addParam("y", DataBlock::TYPE_INT64, "2", 3, "f"), 2);
  EXPECT_EQ(b.addParam("y", DataBlock::TYPE_INT, "3", 3, "f"), 3);
  EXPECT_EQ(b.addParam("x", DataBlock::TYPE_INT, "4", 4, "f"), 4);
  // A lookup by name gives the first x, not the latest one, which is 4.
  EXPECT_EQ(b.getInt("x"), 1);
  // Five of the six adds were accepted: three of x and two of y.
  EXPECT_EQ(b.paramCount(), 5);
  // Type numbers beyond either end of the range still give a printable name.
  EXPECT_STREQ(DataBlock::typeName(13), "unknown");
  EXPECT_STREQ(DataBlock::typeName(-1), "unknown");
}
