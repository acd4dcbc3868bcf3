// The data model: roots, the shared name map and string pool, copies, reset,
// compact and the shared empty block.
#include "blkTestEnv.h"
#include "../datablk/dataBlockNM.h"
#include <ioSys/genIo.h>
#include <testSupport/stringStreams.h>

#include <string.h>

using Blk = BlkEnv;

namespace
{
// Predicts the bucket of a name without asking the map: start at 5381, multiply by 33 and add each
// byte, wrapping modulo 2^32. The name id test below works only while the map hashes names the
// same way, at least in the low eight bits.
unsigned djb2(const char *s)
{
  unsigned h = 5381;
  while (*s) h = h * 33 + (unsigned char)*s++;
  return h;
}
int page_count(const DataBlockNM *nm)
{
  int n = 0;
  for (auto *p = nm->strPool; p; p = p->next) n++;
  return n;
}
// Pages are numbered from 1, like the upper bits of a string reference: 1 is the head of the
// chain, 2 the page after it. A number past the last page gives null.
DataBlockNM::PoolPage *page_at(const DataBlockNM *nm, int page_no)
{
  auto *p = nm->strPool;
  while (p && --page_no) p = p->next;
  return p;
}
// Gives the raw reference instead of the text: the page number from bit 14 up, the byte offset in
// the low 14 bits, and 0 for an empty string. The name must exist, since the index from findParam
// goes straight into getParam.
uint32_t str_ref(const DataBlock &b, const char *name)
{
  return b.getParam(b.findParam(name)).value.u;
}
} // namespace

TEST_F(Blk, NewRootAndBucketExponent)
{
  DataBlock b;
  EXPECT_EQ(b.getBlockNameId(), -1);
  EXPECT_EQ(b.paramCount(), 0);
  EXPECT_EQ(b.blockCount(), 0);
  EXPECT_TRUE(b.isValid());
  EXPECT_TRUE(b.isRoot());
  EXPECT_FALSE(b.isChildMade());
  EXPECT_EQ(b.getNameMap()->bucketCount(), 256);
  EXPECT_STREQ(b.getNameMap()->class_name(), "HashNameMapT");
  EXPECT_STREQ(b.resolveFilename(), "empty");
  // One parameter is enough to turn "empty" into "unknown": there is content now, but still no
  // source file name.
  b.addInt("a", 1);
  EXPECT_STREQ(b.resolveFilename(), "unknown");

  DataBlock b9(tmpmem, 9);
  EXPECT_EQ(b9.getNameMap()->bucketCount(), 128);

  DataBlock *c = b.addNewBlock("c");
  EXPECT_TRUE(c->isChildMade());
  EXPECT_FALSE(c->isRoot());
  EXPECT_EQ(c->getNameMap(), b.getNameMap());
  // The root holds one reference and the child another, both to the same map.
  EXPECT_EQ(b.getNameMap()->getRefCount(), 2);

  // Children inherit `valid` and `silent`; copies take every flag as it is.
  b.setSilent(true);
  b.setValid(false);
  // Made after both flags were changed, so it takes them over. The earlier child c keeps its own,
  // because flags pass down at creation and not afterwards.
  DataBlock *s = b.addNewBlock("s");
  EXPECT_TRUE(s->isSilent());
  EXPECT_FALSE(s->isValid());
  EXPECT_FALSE(c->isSilent());
  // A copy of a child still counts as child-made, so isRoot() is false even for this free-standing
  // block.
  DataBlock cs(*s);
  EXPECT_TRUE(cs.isSilent() && cs.isChildMade() && !cs.isRoot() && !cs.isValid());
  EXPECT_STREQ(cs.getBlockName(), "s");
  // Clearing the data also lifts the invalid mark set above.
  b.clearData();
  EXPECT_TRUE(b.isValid());
}

TEST_F(Blk, NameIdsAreBucketPlusBucketCountTimesPosition)
{
  // Two names that share bucket 5 of 256.
  std::vector<std::string> in5;
  char name[16];
  // The upper limit ends the search should the bucket never come up; the ASSERT then stops the
  // test before in5[1] is touched.
  for (int i = 0; in5.size() < 2 && i < 100000; i++)
  {
    snprintf(name, sizeof(name), "n%d", i);
    if (djb2(name) % 256 == 5) in5.push_back(name);
  }
  ASSERT_EQ(in5.size(), 2u);
  DataBlock b;
  DataBlockNM *nm = b.getNameMap();
  EXPECT_EQ(nm->addNameId(in5[0].c_str()), 5);
  // The bucket already holds one name, so this one takes position 1: 5 + 256 * 1 = 261. Adding the
  // first name again returns its old id and creates no entry.
  EXPECT_EQ(nm->addNameId(in5[1].c_str()), 261);
  EXPECT_EQ(nm->addNameId(in5[0].c_str()), 5);
  EXPECT_STREQ(b.getName(261), in5[1].c_str());
  // 517 = 5 + 256 * 2 would be a third name in the bucket, which has two, so the lookup gives
  // null.
  EXPECT_EQ(b.getName(517), nullptr);
  EXPECT_EQ(b.getName(-1), nullptr);
  EXPECT_EQ(nm->addNameId(nullptr), -1);
  EXPECT_EQ(b.getNameId("absent"), -1);
  EXPECT_EQ(nm->nameCount(), 2);
}

TEST_F(Blk, StringSlotsAreReusedWhenTheTextFits)
{
  DataBlock b;
  b.setStr("s", "abcdefgh"); // 9 bytes: a 12-byte slot
  uint32_t r = str_ref(b, "s");
  // Reference 0 is kept for the empty string, so real text must get another value.
  ASSERT_NE(r, 0u);
  const char *slot = b.getStr("s");

  b.setStr("s", "abc");
  EXPECT_EQ(str_ref(b, "s"), r);
  EXPECT_STREQ(b.getStr("s"), "abc");
  // The "defgh" left from the longer text must be gone: everything from the terminator at byte 3
  // to the slot's end at byte 11 is zeroed.
  for (int i = 3; i < 12; i++) EXPECT_EQ(slot[i], 0) << i;

  b.setStr("s", "abcdefghijk"); // 12 bytes: fits the old text plus its padding
  EXPECT_EQ(str_ref(b, "s"), r);
  b.setStr("s", "abcdefghijkl"); // 13 bytes: a new slot
  EXPECT_NE(str_ref(b, "s"), r);
  EXPECT_STREQ(slot, "abcdefghijk"); // the old slot stays as it was
  EXPECT_STREQ(b.getStr("s"), "abcdefghijkl");

  // Null and "" are stored alike, as reference 0, and both read back as "" and not as null.
  for (const char *t : {(const char *)nullptr, ""})
  {
    b.setStr("s", t);
    EXPECT_EQ(str_ref(b, "s"), 0u);
    EXPECT_STREQ(b.getStr("s"), "");
  }
  // 0x7FFF0000 >> 14 asks for page 131068. A reference like that must end in an empty string and
  // not in a walk off the chain.
  EXPECT_STREQ(b.getNameMap()->getStr(0x7FFF0000u), ""); // page beyond the chain
}

TEST_F(Blk, LongStringsAndPageBoundaries)
{
  DataBlock b(tmpmem);
  DataBlockNM *nm = b.getNameMap();
  ASSERT_EQ(page_count(nm), 1);
  EXPECT_EQ(nm->strPool->cap, 1024u);

  std::string big(20000, 'x');
  b.addStr("big", big.c_str());
  uint32_t r = str_ref(b, "big");
  // The text cannot fit the 1024-byte first page, so it opens page 2 at offset 0, which makes the
  // reference 2 << 14 = 32768.
  EXPECT_EQ(r, 2u << 14);
  // 20000 characters and the terminator round up to 20004 bytes, and the page has one byte more.
  EXPECT_EQ(page_at(nm, 2)->cap, 20005u);
  EXPECT_EQ(b.getStr("big"), big);

  // Small values fill the first page, then a new 16 KiB page takes them, and
  // every reference keeps its offset inside the first 16 KiB of its page.
  std::vector<std::string> vals;
  for (int i = 0; i < 2000; i++)
  {
    vals.push_back("value-" + std::to_string(i));
    b.addStr("v", vals.back().c_str());
  }
  EXPECT_GE(page_count(nm), 3);
  EXPECT_EQ(page_at(nm, 3)->cap, 16384u);
  // Counts the values that went into page 1 although the long string had already opened page 2: a
  // page with room left is still used after a later one exists.
  int on_page1 = 0;
  for (int i = 0; i < b.paramCount(); i++)
  {
    uint32_t ref = b.getParam(i).value.u;
    EXPECT_LE(ref & 0x3FFF, 16383u);
    EXPECT_EQ(ref & 3, 0u); // slots are 4-byte aligned
    on_page1 += (ref >> 14) == 1;
  }
  EXPECT_GT(on_page1, 10);
  // Shifted by one because "big" is parameter 0.
  for (int i = 0; i < 2000; i++) EXPECT_EQ(b.getStr(i + 1), vals[i]);
}

TEST_F(Blk, CopiesShareTheMapAndSurviveResetAndDestructionOfTheSource)
{
  auto *root = new DataBlock(tmpmem);
  root->addStr("s", "text");
  root->addNewBlock("sub")->addPoint3("p", Point3{1, 2, 3});
  DataBlock copy(*root);
  EXPECT_EQ(copy.getNameMap(), root->getNameMap());
  EXPECT_EQ(root->getNameMap()->getRefCount(), 4); // root, sub, copy, copy's sub
  EXPECT_TRUE(copy == *root);

  // The copy still uses the map, so the root must leave it untouched and take a new one. Emptying
  // it in place would destroy the copy's names and strings.
  root->reset();
  EXPECT_NE(root->getNameMap(), copy.getNameMap());
  EXPECT_EQ(root->paramCount(), 0);
  EXPECT_EQ(root->getNameId("s"), -1);
  EXPECT_STREQ(copy.getStr("s", "?"), "text");
  EXPECT_EQ(copy.getBlockByName("sub")->getPoint3("p", {}), (Point3{1, 2, 3}));
  EXPECT_EQ(root->getNameMap()->bucketCount(), 256);

  root->addInt("again", 1);
  delete root; // the copy keeps its own map reference
  EXPECT_STREQ(copy.getStr("s", "?"), "text");
  // What remains is the copy and its sub-block.
  EXPECT_EQ(copy.getNameMap()->getRefCount(), 2);
}

TEST_F(Blk, ResetOfAnUnsharedRootEmptiesTheMapInPlace)
{
  DataBlock b(tmpmem, 3);
  DataBlockNM *nm = b.getNameMap();
  // Each value needs 27 bytes, so a 28-byte slot; 300 of them take 8400 bytes and overflow the
  // 1024-byte first page. The ASSERT below makes sure there really are extra pages for reset to
  // drop.
  for (int i = 0; i < 300; i++) b.addStr(("n" + std::to_string(i)).c_str(), "some text to fill the pool");
  b.setBlockName("root");
  nm->srcFilename = "file.blk";
  ASSERT_GT(page_count(nm), 1);
  b.reset();
  EXPECT_EQ(b.getNameMap(), nm);
  EXPECT_EQ(nm->bucketCount(), 512);
  EXPECT_EQ(nm->nameCount(), 0);
  EXPECT_EQ(page_count(nm), 1);
  EXPECT_EQ(nm->strPool->cap, 1024u);
  EXPECT_EQ(nm->strPool->used, 0u);
  EXPECT_EQ(nm->srcFilename, nullptr);
  // The name id has to go together with the names, or it would point into an emptied map.
  EXPECT_EQ(b.getBlockNameId(), -1);
  EXPECT_STREQ(b.resolveFilename(), "empty");

  DataBlock *child = b.addNewBlock("c");
  // A child shares its root's map, so its reset is turned down with an assert.
  child->reset();
  EXPECT_EQ(asserts(), std::vector<std::string>{"trying to reset child datablock"});
}

TEST_F(Blk, CompactTrimsTablesAndPoolAndKeepsEveryValue)
{
  DataBlock b(tmpmem);
  DataBlock *sub = b.addNewBlock("sub");
  for (int i = 0; i < 20; i++)
  {
    std::string n = "name" + std::to_string(i);
    sub->addStr(n.c_str(), ("str" + std::to_string(i)).c_str());
    sub->addPoint2(n.c_str(), Point2{(float)i, 1});
  }
  b.addStr("fname", std::string(3000, 'q').c_str());
  DataBlockNM *nm = b.getNameMap();
  // This copy shares the map, so it also proves that stored references outlive the compaction:
  // they are page and offset, not addresses.
  DataBlock before(b);

  sub->compact(); // a sub-block leaves the map alone
  EXPECT_GT(nm->strPool->cap, nm->strPool->used + 16);
  EXPECT_EQ(sub->getComplexParams().capacity(), sub->getComplexParams().size());

  b.compact();
  for (auto *p = nm->strPool; p; p = p->next) EXPECT_LE(p->cap, p->used + 16);
  EXPECT_EQ(nm->strPool->cap, nm->strPool->used + 1);
  EXPECT_TRUE(b == before);
  for (int i = 0; i < 20; i++)
    EXPECT_STREQ(sub->getStr(("name" + std::to_string(i)).c_str(), "?"), ("str" + std::to_string(i)).c_str());
  // Names moved with their pages still resolve, and new names still go in.
  EXPECT_GE(b.getNameId("name7"), 0);
  b.addStr("after", "compact");
  EXPECT_STREQ(b.getStr("after", "?"), "compact");
}

TEST_F(Blk, PreallocReplacesNamesAndPool)
{
  DataBlock b(tmpmem);
  b.addStr("x", "y");
  DataBlockNM *nm = b.getNameMap();
  // The parameter must go first: prealloc throws away names and strings, and "x" would be left
  // with an id and a reference to nothing.
  b.clearData();
  nm->prealloc(40000);
  EXPECT_EQ(nm->nameCount(), 0);
  std::vector<uint32_t> caps;
  for (auto *p = nm->strPool; p; p = p->next) caps.push_back(p->cap);
  // 40000 bytes are cut into pages of at most 16384: 16384 + 16384 + 7232.
  EXPECT_EQ(caps, (std::vector<uint32_t>{16384, 16384, 7232}));
  nm->prealloc(0);
  ASSERT_NE(nm->strPool, nullptr);
  // Even a request for nothing leaves one page of zero capacity, so the chain has a head.
  EXPECT_EQ(nm->strPool->cap, 0u);
  EXPECT_EQ(nm->strPool->next, nullptr);
  b.addStr("after", "prealloc"); // a page of no room sends everything to a new one
  EXPECT_STREQ(b.getStr("after"), "prealloc");
  EXPECT_EQ(page_count(nm), 2);
}

TEST_F(Blk, WordsOfBinaryTreesInEitherByteOrder)
{
  testsupport::StringLoad a(std::string("\x11\x22\x33\x44", 4)), b(a.data);
  // The flag set to true reads the first byte as the lowest, so 11 22 33 44 becomes 0x44332211.
  // Both streams hold the same four bytes, and a further read finds the end and throws.
  EXPECT_EQ(blk_read_word(a, true), 0x44332211u);
  EXPECT_EQ(blk_read_word(b, false), 0x11223344u);
  EXPECT_THROW(blk_read_word(a, true), IGenLoad::LoadException);
}

TEST_F(Blk, Point3TakesFourWords)
{
  DataBlock b;
  b.addPoint3("a", Point3{1, 2, 3});
  b.addPoint2("b", Point2{4, 5});
  EXPECT_EQ(b.getParam(0).value.i, 0);
  // For wide types the value is an index into the shared word table. The Point3 has three floats
  // but takes words 0 to 3, so the Point2 starts at 4 and the table ends at 6.
  EXPECT_EQ(b.getParam(1).value.i, 4);
  EXPECT_EQ(b.getComplexParams().size(), 6);
  EXPECT_EQ(b.getComplexParams().capacity(), 8);
}

TEST_F(Blk, EmptyBlockIsNeverWritten)
{
  DataBlock &e = DataBlock::emptyBlock;
  EXPECT_EQ(e.getNameMap()->strPool, nullptr);
  EXPECT_EQ(e.setInt("x", 1), -1);
  EXPECT_EQ(e.addStr("x", "v"), -1);
  EXPECT_EQ(e.addNewBlock("b"), nullptr);
  EXPECT_FALSE(e.setInt(0, 1));
  e.setBlockName("n");
  e.clearData();
  e.reset();
  EXPECT_EQ(e.addParam("x", DataBlock::TYPE_INT, "1", 1, "f"), -1);
  EXPECT_EQ(e.paramCount(), 0);
  EXPECT_EQ(e.blockCount(), 0);
  EXPECT_EQ(e.getNameMap()->nameCount(), 0);
  EXPECT_EQ(e.getBlockNameId(), -1);
  EXPECT_FALSE(asserts().empty());
  // Several refusals are expected, so the order and number of asserts are left open and just their
  // texts are checked; rfind(..., 0) == 0 means "starts with".
  for (auto &a : asserts())
    EXPECT_TRUE(a == "this != &emptyBlock" || a.rfind("strPool", 0) == 0 || a == "-1 != paramNameId") << a;

  // Reading it is fine; a copy of it is a writable tree of its own.
  EXPECT_EQ(e.getInt("x", 4), 4);
  DataBlock copy(e);
  // Ordinary copies share the source's map. Here that would make the copy as unwritable as the
  // empty block itself.
  EXPECT_NE(copy.getNameMap(), e.getNameMap());
  EXPECT_EQ(copy.addInt("x", 3), 0);
  EXPECT_EQ(copy.getInt("x", 0), 3);
}

TEST_F(Blk, PoolAllocatorFaceRefusesWhatItCannotDo)
{
  DataBlock b;
  IMemAlloc *a = b.getNameMap();
  void *base = nullptr;
  EXPECT_EQ(a->allocAligned(8, 16, base), nullptr);
  EXPECT_FALSE(a->expand(nullptr, 4));
  EXPECT_EQ(a->realloc(nullptr, 4), nullptr);
  a->shrink(nullptr, 4);
  // One assert for each of the four calls above, in which nothing was allocated.
  EXPECT_EQ(asserts(), (std::vector<std::string>{"n/a", "n/a", "n/a", "n/a"}));
  char *p = (char *)a->alloc(5);
  EXPECT_EQ((unsigned char)p[5], 0xFF); // end marker behind the bytes
  EXPECT_FALSE(a->isEmpty());
  EXPECT_EQ(a->getSize(p), 0u);
  a->free(p);
}
