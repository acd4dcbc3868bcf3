// Structure editing: sub-blocks, names, removal, copies between trees and
// comparison.
#include "blkTestEnv.h"

#include <math.h>

using BlkEdit = BlkEnv;

// addBlock returns the first block of that name and creates one only if there is none, while
// addNewBlock adds a block every time.
TEST_F(BlkEdit, AddBlockFindsAndAddNewBlockRepeats)
{
  DataBlock b;
  DataBlock *a1 = b.addBlock("a");
  EXPECT_EQ(b.addBlock("a"), a1);
  DataBlock *a2 = b.addNewBlock("a");
  EXPECT_NE(a2, a1);
  EXPECT_EQ(b.blockCount(), 2);
  int id = b.getNameId("a");
  EXPECT_EQ(b.getBlockByName(id), a1);
  // The search starts after the given index: after 0 it finds the second block at 1, and after 1
  // nothing is left.
  EXPECT_EQ(b.getBlockByName(id, 0), a2);
  EXPECT_EQ(b.getBlockByName(id, 1), nullptr);
  EXPECT_EQ(b.findBlock("a", 0), 1);
  EXPECT_EQ(b.getBlockByName("missing"), nullptr);
  // An unnamed sub-block is not what an unknown name finds.
  b.addNewBlock((const char *)nullptr);
  // Index 2 is the unnamed block, behind the two called a.
  EXPECT_NE(b.addBlock("fresh"), b.getBlock(2));
  EXPECT_EQ(b.getBlock(99), nullptr);
  EXPECT_EQ(b.addBlock((DataBlock *)nullptr), -1);

  // Removal by name takes every match: of the four blocks both a's go, and two stay. The result
  // tells whether anything was removed, so a repeat gives false.
  EXPECT_TRUE(b.removeBlock("a"));
  EXPECT_EQ(b.blockCount(), 2);
  EXPECT_FALSE(b.removeBlock("a"));
  EXPECT_FALSE(b.removeBlock((const char *)nullptr));
  EXPECT_FALSE(b.removeBlock(5));
  EXPECT_TRUE(b.removeBlock(0));
  EXPECT_EQ(b.blockCount(), 1);
  EXPECT_TRUE(quiet());
}

TEST_F(BlkEdit, DuplicateBlocksAreReportedOncePerCheckedCall)
{
  DataBlock b;
  b.addNewBlock("d")->addInt("i", 1);
  b.addNewBlock("d");
  b.addNewBlock("d");
  int id = b.getNameId("d");
  EXPECT_EQ(b.getBlockByName(id, -1, true)->getInt("i", 0), 1);
  // The check needs both the third argument and the switch, so the call above reports nothing.
  EXPECT_TRUE(asserts().empty()); // switch off
  DataBlock::singleBlockChecking = true;
  EXPECT_EQ(b.getBlockByName(id, -1, true)->getInt("i", 0), 1);
  EXPECT_EQ(b.getBlockByName(id, -1, false)->getInt("i", 0), 1);
  ASSERT_EQ(asserts().size(), 1u);
  // Three blocks share the name, yet there is one report, and the call still returns the first
  // block. The call that passed false added none.
  EXPECT_EQ(asserts()[0], "cnt<2 | BLK: more than one block 'd' in <unknown>");
}

TEST_F(BlkEdit, NamingBlocksAndParams)
{
  DataBlock b;
  b.setBlockName("root");
  EXPECT_STREQ(b.getBlockName(), "root");
  // changeBlockName refuses an empty name and keeps the old one, whereas setBlockName with null
  // takes the name away and leaves id -1.
  b.changeBlockName("");
  EXPECT_STREQ(b.getBlockName(), "root");
  b.changeBlockName("other");
  EXPECT_STREQ(b.getBlockName(), "other");
  b.setBlockName(nullptr);
  EXPECT_EQ(b.getBlockNameId(), -1);
  EXPECT_EQ(b.getBlockName(), nullptr);

  b.addInt("x", 3);
  b.changeParamName(0, "y");
  EXPECT_EQ(b.getInt("y", 0), 3);
  EXPECT_STREQ(b.getParamName(0), "y");
  b.changeParamName(1, "z");
  b.changeParamName(0, nullptr);
  // The records cover the whole test in order: the empty block name above, then index 1 in a block
  // with one parameter, then the null parameter name. The code goes on after each.
  EXPECT_EQ(asserts(), (std::vector<std::string>{"name && *name", "idx >= 0 && idx < params.count()", "name && *name"}));
  // Out-of-range indexes and unknown ids give neutral results, TYPE_NONE or -1.
  EXPECT_EQ(b.getParamType(5), DataBlock::TYPE_NONE);
  EXPECT_EQ(b.getParamNameId(-1), -1);
  EXPECT_EQ(b.findParam(-1), -1);
}

TEST_F(BlkEdit, RemoveParamKeepsComplexValuesInPlace)
{
  DataBlock b;
  TMatrix tm;
  for (int i = 0; i < 12; i++) (&tm.m[0][0])[i] = (float)i + 0.5f;
  b.addInt("early", 7);
  b.addTm("m", tm);
  b.addPoint3("p3", Point3{1, 2, 3});
  b.addInt64("i64", 0x123456789LL);
  b.addPoint2("p2", Point2{8, 9});
  // Converted in place: its words now lie behind every other value.
  EXPECT_TRUE(b.setInt64(0, -5));
  // Added after the conversion, so its words lie behind those of early. Removing early must then
  // move this value and leave the ones before it alone.
  b.addIPoint3("ip3", IPoint3{-1, -2, -3});

  // Each value is read by name and skipped once removed, so the same check fits after every
  // removal. A stored offset that was not adjusted would show as a wrong value.
  auto check = [&]
  {
    if (b.findParam("early") >= 0)
    {
      EXPECT_EQ(b.getInt64("early", 0), -5);
    }
    if (b.findParam("m") >= 0)
    {
      EXPECT_EQ(b.getTm("m", TMatrix::ZERO), tm);
    }
    if (b.findParam("p3") >= 0)
    {
      EXPECT_EQ(b.getPoint3("p3", {}), (Point3{1, 2, 3}));
    }
    if (b.findParam("i64") >= 0)
    {
      EXPECT_EQ(b.getInt64("i64", 0), 0x123456789LL);
    }
    if (b.findParam("p2") >= 0)
    {
      EXPECT_EQ(b.getPoint2("p2", {}), (Point2{8, 9}));
    }
    if (b.findParam("ip3") >= 0)
    {
      EXPECT_EQ(b.getIPoint3("ip3", {}), (IPoint3{-1, -2, -3}));
    }
  };
  int words = b.getComplexParams().size();
  EXPECT_TRUE(b.removeParam(1)); // the matrix
  // A matrix takes 12 words, and removal must close the gap at once.
  EXPECT_EQ(b.getComplexParams().size(), words - 12);
  check();
  EXPECT_TRUE(b.removeParam("early")); // the out-of-order int64
  check();
  EXPECT_TRUE(b.removeParam("p3"));
  check();
  EXPECT_FALSE(b.removeParam(99));
  EXPECT_FALSE(b.removeParam(-1));
  EXPECT_EQ(b.paramCount(), 3);
  // The sum expects 2 words for i64, 2 for p2 and 4 for ip3, so 8 remain.
  EXPECT_EQ(b.getComplexParams().size(), 2 + 2 + 4);
  EXPECT_TRUE(quiet());
}

TEST_F(BlkEdit, RemoveParamByNameRemovesAllAndKeepsTheName)
{
  DataBlock b;
  b.addInt("x", 1);
  b.addInt("y", 2);
  b.addInt("x", 3);
  EXPECT_TRUE(b.removeParam("x"));
  EXPECT_EQ(b.paramCount(), 1);
  // Names outlive their parameters, so ids taken earlier stay valid. Below, removal of a known
  // name without parameters still gives false.
  EXPECT_GE(b.getNameId("x"), 0);
  EXPECT_FALSE(b.removeParam("x"));
  EXPECT_FALSE(b.removeParam("nope"));
  EXPECT_FALSE(b.removeParam((const char *)nullptr));
}

// Fills a block with 13 parameters, one of each type and an extra empty string, and two levels of
// sub-blocks. Tests rely on s being first and on the block name blk.
static void fill_all_types(DataBlock &b)
{
  TMatrix tm = TMatrix::IDENT;
  // The changed element tells this matrix from a plain identity, which a default could produce by
  // chance.
  tm.m[3][0] = 5;
  b.setBlockName("blk");
  b.addStr("s", "hello");
  b.addInt("i", -4);
  b.addReal("r", 2.5f);
  b.addPoint2("p2", Point2{1, 2});
  b.addPoint3("p3", Point3{1, 2, 3});
  b.addPoint4("p4", Point4{1, 2, 3, 4});
  b.addIPoint2("ip2", IPoint2{5, 6});
  b.addIPoint3("ip3", IPoint3{7, 8, 9});
  b.addBool("b", true);
  b.addE3dcolor("c", E3DCOLOR{0x11223344});
  b.addTm("tm", tm);
  b.addInt64("i64", -1LL << 40);
  b.addStr("empty", "");
  DataBlock *sub = b.addNewBlock("sub");
  sub->addStr("inner", "value");
  sub->addNewBlock("leaf")->addInt("deep", 1);
}

TEST_F(BlkEdit, CopiesBetweenTreesGoThroughNames)
{
  // Allocated on the heap so that it can be deleted before the last checks, which then prove that
  // the copies keep nothing of the source tree.
  auto *src = new DataBlock(tmpmem);
  src->addInt("pad", 0); // shifts ids, so equal ids would be a coincidence
  src->removeParam(0);
  fill_all_types(*src);

  DataBlock dst;
  dst.setBlockName("mine");
  dst.addInt("old", 1);
  // Replaces the parameters, so old is gone, but leaves out the sub-blocks and the source's name.
  dst.setParamsFrom(src);
  EXPECT_EQ(dst.paramCount(), src->paramCount());
  EXPECT_EQ(dst.blockCount(), 0);
  EXPECT_STREQ(dst.getBlockName(), "mine");
  EXPECT_NE(dst.getStr("s"), src->getStr("s")); // stored in this tree's pool
  for (int i = 0; i < src->paramCount(); i++)
  {
    EXPECT_STREQ(dst.getParamName(i), src->getParamName(i));
    EXPECT_EQ(dst.getParamType(i), src->getParamType(i));
  }

  DataBlock whole;
  whole.setFrom(src);
  EXPECT_TRUE(whole.isValid());
  EXPECT_EQ(whole.getBlockNameId(), -1); // keeps its own name
  // Equality includes the block's own name, which setFrom did not bring, so it has to be set
  // before the comparison.
  whole.setBlockName("blk");
  EXPECT_TRUE(whole == *src);

  DataBlock nested;
  // With a null name the new block takes the source's name, and with a given one it takes that.
  DataBlock *n = nested.addNewBlock(src, nullptr);
  EXPECT_STREQ(n->getBlockName(), "blk");
  EXPECT_TRUE(*n == *src);
  EXPECT_STREQ(nested.addNewBlock(src, "renamed")->getBlockName(), "renamed");
  EXPECT_EQ(nested.addNewBlock(nullptr, "x"), nullptr);

  // The reads below would touch freed memory if a copy still pointed into the source's names or
  // strings.
  delete src;
  EXPECT_STREQ(whole.getBlockByName("sub")->getStr("inner", "?"), "value");
  EXPECT_EQ(n->getBlockByName("sub")->getBlockByName("leaf")->getInt("deep", 0), 1);
  EXPECT_STREQ(dst.getStr("s"), "hello");
  EXPECT_TRUE(quiet());
}

TEST_F(BlkEdit, NullAndSelfSources)
{
  DataBlock b;
  fill_all_types(b);
  int n = b.paramCount();
  // A null source leaves the parameters as they are here, while setFrom with null, further down,
  // empties the block and keeps only its name.
  b.setParamsFrom(nullptr);
  b.setParamsFrom(&b);
  b.setFrom(&b);
  EXPECT_EQ(b.paramCount(), n);
  EXPECT_EQ(b.blockCount(), 1);

  b.appendParamsFrom(&b);
  EXPECT_EQ(b.paramCount(), 2 * n);
  for (int i = 0; i < n; i++) EXPECT_EQ(b.getParamType(i + n), b.getParamType(i));
  EXPECT_STREQ(b.getStr(n), "hello");
  // The search starts after n - 1 = 12, so it skips the original matrix at 10 and finds its copy
  // at 23.
  EXPECT_EQ(b.getTm(b.findParam("tm", n - 1)), b.getTm("tm", TMatrix::ZERO));

  // A block's own sub-block as the source is copied before the block is emptied.
  b.setFrom(b.getBlockByName("sub"));
  EXPECT_EQ(b.paramCount(), 1);
  EXPECT_STREQ(b.getStr("inner", "?"), "value");
  EXPECT_EQ(b.getBlockByName("leaf")->getInt("deep", 0), 1);

  b.setFrom(nullptr);
  EXPECT_EQ(b.paramCount(), 0);
  EXPECT_EQ(b.blockCount(), 0);
  EXPECT_STREQ(b.getBlockName(), "blk");
  EXPECT_TRUE(quiet());
}

TEST_F(BlkEdit, AncestorSourceIsCopiedAsItWas)
{
  // Copying a block into one of its own sub-blocks copies the block as it
  // was before the sub-block was emptied.
  DataBlock b;
  b.setInt("n", 1);
  DataBlock *a = b.addBlock("a");
  a->setInt("m", 2);
  a->addBlock("deep")->setInt("d", 3);
  // Block a ends up with n and a nested a that holds the old m and deep. If a were emptied before
  // the copy was taken, those two would be lost.
  a->setFrom(&b);
  EXPECT_EQ(a->getInt("n", 0), 1);
  const DataBlock *inner = a->getBlockByName("a");
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->getInt("m", 0), 2);
  ASSERT_NE(inner->getBlockByName("deep"), nullptr);
  EXPECT_EQ(inner->getBlockByName("deep")->getInt("d", 0), 3);
  // The root itself gains nothing, and the tree only grows below a.
  EXPECT_EQ(b.blockCount(), 1);
  EXPECT_TRUE(quiet());
}

TEST_F(BlkEdit, EqualityComparesContentAcrossTrees)
{
  DataBlock a, b;
  fill_all_types(a);
  fill_all_types(b);
  EXPECT_TRUE(a == b);
  DataBlock copy(a);
  EXPECT_TRUE(copy == a);

  // Each case makes one change to a tree that otherwise equals a, and the comparison is tried both
  // ways round.
  struct Case
  {
    const char *what;
    void (*change)(DataBlock &);
  } cases[] = {
      {"param order",
       [](DataBlock &x)
       {
         // Removing s and adding it again puts it last: the same parameters in another order make
         // the blocks unequal.
         x.removeParam("s");
         x.addStr("s", "hello");
       }},
      {"string text", [](DataBlock &x) { x.setStr("s", "hellO"); }},
      {"block name", [](DataBlock &x) { x.setBlockName("other"); }},
      {"param name", [](DataBlock &x) { x.changeParamName(0, "t"); }},
      {"int64", [](DataBlock &x) { x.setInt64("i64", 1); }},
      {"matrix", [](DataBlock &x) { x.setTm("tm", TMatrix::ZERO); }},
      {"deep value", [](DataBlock &x) { x.getBlockByName("sub")->getBlockByName("leaf")->setInt("deep", 2); }},
      {"extra block", [](DataBlock &x) { x.addNewBlock("more"); }},
      {"unnamed root", [](DataBlock &x) { x.setBlockName(nullptr); }},
  };
  for (auto &c : cases)
  {
    DataBlock x;
    fill_all_types(x);
    c.change(x);
    EXPECT_FALSE(x == a) << c.what;
    EXPECT_FALSE(a == x) << c.what;
  }

  // As floats 0.0 and -0.0 compare equal, but their sign bits differ, and the trees must count as
  // different. Once both hold -0.0 they are equal again.
  DataBlock z1, z2;
  z1.addReal("r", 0.0f);
  z2.addReal("r", -0.0f);
  EXPECT_FALSE(z1 == z2);
  z1.setReal("r", -0.0f);
  EXPECT_TRUE(z1 == z2);
}
