// String and numeric property sets.
#include "guiTestEnv.h"

#include <testSupport/assertRecorder.h>

#include <string.h>
#include <string>
#include <thread>
#include <vector>

using namespace zagui;

class Props : public guitest::GuiTest
{
protected:
  StringHashTable *tab() { return scene->getStrTable(); }
};

TEST_F(Props, NullRemovesAndTheMaskBitStays)
{
  ObjDynProps p(tab());
  EXPECT_FALSE(p.setProp(PROPID_TEXT, (const char *)nullptr));
  EXPECT_TRUE(p.setProp(PROPID_TEXT, std::string("hello").c_str()));
  EXPECT_FALSE(p.setProp(PROPID_TEXT, std::string("hello").c_str()));
  uint32_t used = tab()->usedSize();
  EXPECT_TRUE(p.setProp(PROPID_TEXT, (const char *)nullptr));
  EXPECT_EQ(p.getProp(PROPID_TEXT), nullptr);
  EXPECT_TRUE(p.presentMask & (uint64_t(1) << (PROPID_TEXT & 63)));
  EXPECT_EQ(p.count(), 0);
  EXPECT_EQ(tab()->usedSize(), used);

  // Ids 3 and 67 share mask bit 3.
  p.setProp(67, "x");
  EXPECT_EQ(p.getProp(3), nullptr);
  EXPECT_STREQ(p.getProp(67), "x");
}

TEST_F(Props, NumbersAndPairsAsText)
{
  ObjDynProps p(tab());
  p.setPropInt(PROPID_VALUE, -12);
  EXPECT_STREQ(p.getProp(PROPID_VALUE), "-12");
  EXPECT_EQ(p.getPropInt(PROPID_VALUE, 0), -12);

  int a = -1, b = -1;
  p.setProp(PROPID_MIN, "7");
  EXPECT_FALSE(p.getPropInt2(PROPID_MIN, a, b));
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, -1);
  p.setPropInt2(PROPID_MAX, 3, 4);
  EXPECT_TRUE(p.getPropInt2(PROPID_MAX, a, b));
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 4);
  a = b = 99;
  EXPECT_FALSE(p.getPropInt2(PROPID_STEP, a, b));
  EXPECT_EQ(a, 99);

  p.setProp(PROPID_WIDTH, BSID_auto);
  EXPECT_EQ(p.getPropInt(PROPID_WIDTH, 5), 0);
  EXPECT_EQ(p.getPropInt(PROPID_HEIGHT, 5), 5);
}

TEST_F(Props, BsidsAndComparisons)
{
  ObjDynProps p(tab());
  p.setProp(PROPID_FOCUS, std::string("yes").c_str());
  EXPECT_EQ(p.getPropBsId(PROPID_FOCUS), BSID_yes);
  EXPECT_TRUE(p.cmpProp(PROPID_FOCUS, BSID_yes));
  p.setProp(PROPID_ENABLE, BSID_yes);
  EXPECT_EQ(p.getProp(PROPID_ENABLE), p.getProp(PROPID_FOCUS));
  p.setProp(PROPID_NAME, std::string("Mixed").c_str());
  EXPECT_GT(p.getPropBsId(PROPID_NAME), BSID_inside);
  EXPECT_EQ(p.getPropBsId(PROPID_TEXT), -1);

  EXPECT_TRUE(p.cmpProp(PROPID_NAME, std::string("Mixed").c_str()));
  EXPECT_FALSE(p.cmpProp(PROPID_NAME, std::string("mixed").c_str()));
  EXPECT_TRUE(p.cmpiProp(PROPID_NAME, std::string("MIXED").c_str()));
  EXPECT_TRUE(p.cmpProp(PROPID_TEXT, (const char *)nullptr));
  EXPECT_FALSE(p.cmpiProp(PROPID_NAME, nullptr));
  // A pooled text compares by pointer only.
  EXPECT_FALSE(p.cmpProp(PROPID_FOCUS, p.getBuiltinStr(BSID_no)));
}

TEST_F(Props, BehaviourValuesCollectIdsAndAddPropsReversesThem)
{
  int button = get_gui_behaviour_id("button"), check = get_gui_behaviour_id("check");
  ObjDynProps src(tab());
  EXPECT_FALSE(src.setAnyProp(PROPID_BEHAVIOUR, "no-such-behaviour"));
  EXPECT_TRUE(src.setAnyProp(PROPID_BEHAVIOUR, "button"));
  EXPECT_FALSE(src.setAnyProp(PROPID_BEHAVIOUR, "BUTTON"));
  EXPECT_TRUE(src.setAnyProp(PROPID_BEHAVIOUR, "check"));
  EXPECT_EQ(src.getProp(PROPID_BEHAVIOUR), nullptr);
  src.setProp(PROPID_TEXT, "t");
  src.setProp(PROPID_COLOR, "c");

  ObjDynProps dst(tab());
  int writes = perf_counters[0], merged = perf_counters[1];
  EXPECT_TRUE(dst.addProps(src));
  ASSERT_EQ(dst.bhvIds.size(), 2);
  EXPECT_EQ(dst.bhvIds[0], check);
  EXPECT_EQ(dst.bhvIds[1], button);
  EXPECT_STREQ(dst.getProp(PROPID_COLOR), "c");
  EXPECT_EQ(perf_counters[0], writes);
  EXPECT_EQ(perf_counters[1], merged + 2);
  EXPECT_FALSE(dst.addProps(src));

  dst.setSingleBehaviour("tabs");
  ASSERT_EQ(dst.bhvIds.size(), 1);
  EXPECT_EQ(dst.bhvIds[0], get_gui_behaviour_id("tabs"));
  dst.setSingleBehaviour("no-such-behaviour");
  EXPECT_EQ(dst.bhvIds.size(), 0);

  ObjDynProps copy(tab());
  src.copyTo(copy);
  EXPECT_EQ(copy.count(), src.count());
  EXPECT_EQ(copy.presentMask, src.presentMask);
  EXPECT_EQ(copy.getProp(PROPID_TEXT), src.getProp(PROPID_TEXT));
  EXPECT_EQ(copy.bhvIds.size(), 2);
}

TEST_F(Props, IdMinusOneAndSavedSetIdsAreRefused)
{
  testsupport::AssertRecorder asserts;
  ObjDynProps p(tab());
  EXPECT_FALSE(p.setProp(-1, "x"));
  ObjStProps st;
  EXPECT_FALSE(st.setProp(-1, 1));
  EXPECT_FALSE(st.setProp(PROPID_LASTDYNPROPSPTR, (long)(intptr_t)&p));
  EXPECT_EQ(st.incProp(PROPID_LASTSTPROPSPTR, 8), 0);
  EXPECT_EQ(st.count(), 0);
  EXPECT_EQ(p.count(), 0);
  ASSERT_EQ(asserts.conds().size(), 4u);
  EXPECT_EQ(asserts.conds()[0], "prop_id != -1");
}

TEST_F(Props, ChangeStrTableStopsOnAFullPool)
{
  StringHashTable small(nullptr, 330); // 23 bytes free
  ObjDynProps p(tab());
  p.setProp(1, "aaaaaaaaaa");
  p.setProp(2, "bbbbbbbbbb");
  p.setProp(3, "cccccccccc");
  p.setProp(4, BSID_repeat_x);
  const char *third = p.getProp(3);
  p.strTab = &small;
  EXPECT_FALSE(p.changeStrTable());
  EXPECT_TRUE(small.hasPtr(p.getProp(1)));
  EXPECT_TRUE(small.hasPtr(p.getProp(2)));
  EXPECT_EQ(p.getProp(3), third); // left on the old pool
  EXPECT_FALSE(small.hasPtr(p.getProp(4)));

  StringHashTable roomy(nullptr, 400);
  p.strTab = &roomy;
  EXPECT_TRUE(p.changeStrTable());
  EXPECT_STREQ(p.getProp(2), "bbbbbbbbbb");
  EXPECT_EQ(p.getProp(4), roomy.strPoolStart + BSID_repeat_x);
  p.strTab = tab(); // the set is destroyed with the table it names
}

// A merge stores this table's texts: a set on the same table gives its own
// pointers, on any thread; one on another table has its texts interned here.
TEST_F(Props, MergedTextsLieInTheOwnTable)
{
  ObjDynProps src(tab());
  src.setProp(PROPID_COLOR, "merged colour");
  src.setProp(PROPID_TEXT, "");
  for (bool other_thread : {false, true})
  {
    ObjDynProps dst(tab());
    dst.setProp(PROPID_COLOR, "old");
    if (other_thread)
      std::thread([&] { dst.addProps(src); }).join();
    else
      dst.addProps(src);
    EXPECT_EQ(dst.getProp(PROPID_COLOR), src.getProp(PROPID_COLOR)) << other_thread;
    EXPECT_EQ(dst.getProp(PROPID_TEXT), tab()->strPoolStart) << other_thread;
  }
  StringHashTable foreign(nullptr, 4096);
  ObjDynProps far(&foreign);
  far.setProp(PROPID_COLOR, "foreign colour");
  ObjDynProps dst(tab());
  EXPECT_TRUE(dst.addProps(far));
  const char *c = dst.getProp(PROPID_COLOR);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(tab()->hasPtr(c));
  EXPECT_STREQ(c, "foreign colour");
}

// The pooled store's append into room the set has must leave what the
// general store leaves: entries, capacity, mask, return values, changes told
// to the owner's layout.
TEST_F(Props, PooledAppendsAgreeWithTheGeneralStore)
{
  StringHashTable *t = tab();
  const char *a = t->internStr("alpha"), *b = t->internStr("beta"), *empty = t->internStr("");
  struct Store
  {
    int id;
    const char *text;
  };
  const std::vector<std::vector<Store>> runs = {
      {{0, a}, {1, b}, {3, a}, {33, b}},                        // ascending into the room reserved
      {{33, a}, {3, b}, {0, a}},                                // descending: inserts
      {{1, a}, {1, a}, {1, b}, {2, empty}},                     // the same id again
      {{0, a}, {PROPID_STYLE, b}, {PROPID_STYLE + 1, a}},       // a style text is counted
      {{0, a}, {1, nullptr}, {0, nullptr}, {5, b}},             // removals
      {{1, a}, {2, a}, {3, a}, {4, a}, {5, a}, {6, b}, {7, b}}, // past the reserved room
      {{65, a}, {66, b}, {64 + 63, a}, {200, b}},               // ids sharing mask bits
  };
  Object *fast_owner = scene->createObject(scene->getRoot(), -1, -1);
  Object *slow_owner = scene->createObject(scene->getRoot(), -1, -1);
  scene->addObject(scene->getRoot(), fast_owner, -1);
  scene->addObject(scene->getRoot(), slow_owner, -1);
  for (size_t r = 0; r < runs.size(); r++)
  {
    SCOPED_TRACE(r);
    ObjDynProps fast(t), slow(t);
    fast.owner = fast_owner;
    slow.owner = slow_owner;
    fast.entries.reserve(4);
    slow.entries.reserve(4);
    for (const Store &st : runs[r])
    {
      fast_owner->layoutMemo.idleValid = slow_owner->layoutMemo.idleValid = true; // a told change clears it
      const uint32_t styles = style_prop_stores();
      const int writes = perf_counters[0];
      const uint64_t fast_stamp = fast.stamp, slow_stamp = slow.stamp;
      ObjScene::critSec.lock();
      bool f = fast.setPooledPropLocked(st.id, st.text);
      ObjScene::critSec.unlock();
      const uint32_t fast_styles = style_prop_stores() - styles;
      EXPECT_EQ(perf_counters[0] - writes, 1);
      bool s = slow.setProp(st.id, st.text);
      EXPECT_EQ(f, s) << st.id;
      EXPECT_EQ(fast.stamp - fast_stamp, slow.stamp - slow_stamp) << st.id; // the change memos see it
      EXPECT_EQ(fast_styles, style_prop_stores() - styles - fast_styles) << st.id;
      EXPECT_EQ(fast_owner->layoutMemo.idleValid, slow_owner->layoutMemo.idleValid) << st.id;
    }
    ASSERT_EQ(fast.count(), slow.count());
    for (int i = 0; i < fast.count(); i++)
    {
      EXPECT_EQ(fast.entry(i).id, slow.entry(i).id) << i;
      EXPECT_EQ(fast.entry(i).text, slow.entry(i).text) << i;
    }
    EXPECT_EQ(fast.entries.capacity(), slow.entries.capacity());
    EXPECT_EQ(fast.presentMask, slow.presentMask);
    fast.owner = slow.owner = nullptr;
  }
}

// The entry arrays' allocator: every size keeps its bytes through growth and
// shrinking, blocks never overlap, freed ones are reused, emptied chunks go
// back to the heap, and a second free is refused.
TEST(PropsEntryMem, BlocksKeepTheirBytesAndChunksGoBack)
{
  IMemAlloc *mem = props_detail::entry_mem();
  struct Block
  {
    uint8_t *p;
    size_t n;
    int seed;
  };
  std::vector<Block> blocks;
  auto fill = [](const Block &b)
  {
    for (size_t i = 0; i < b.n; i++) b.p[i] = uint8_t(b.seed + i * 7);
  };
  auto intact = [](const Block &b)
  {
    for (size_t i = 0; i < b.n; i++)
      if (b.p[i] != uint8_t(b.seed + i * 7)) return false;
    return true;
  };
  // Sizes around every class edge and past the largest class.
  for (size_t n = 1; n <= 600; n += n < 300 ? 1 : 37)
  {
    Block b{(uint8_t *)mem->alloc(n), n, (int)n};
    ASSERT_NE(b.p, nullptr);
    EXPECT_EQ((uintptr_t)b.p % 8, 0u) << n;
    EXPECT_GE(mem->getSize(b.p), n);
    fill(b);
    blocks.push_back(b);
  }
  for (const Block &b : blocks) ASSERT_TRUE(intact(b)) << b.n;

  // Growth and shrinking keep the leading bytes.
  for (size_t i = 0; i < blocks.size(); i += 3)
  {
    Block &b = blocks[i];
    size_t to = i % 2 ? b.n * 3 + 5 : b.n / 2 + 1;
    b.p = (uint8_t *)mem->realloc(b.p, to);
    b.n = to < b.n ? to : b.n;
    ASSERT_TRUE(intact(b)) << i;
  }
  for (Block &b : blocks) mem->free(b.p);
  blocks.clear();

  // One class's worth of several chunks: freed blocks come back first, and
  // dropping them all leaves at most the one kept empty chunk.
  const int before = props_detail::entry_mem_chunks();
  std::vector<void *> many;
  for (int i = 0; i < 2000; i++) many.push_back(mem->alloc(48));
  EXPECT_GE(props_detail::entry_mem_chunks(), before + 4);
  void *freed = many[777];
  mem->free(freed);
  many[777] = mem->alloc(52);
  EXPECT_EQ(many[777], freed);
  for (void *p : many) mem->free(p);
  EXPECT_LE(props_detail::entry_mem_chunks(), before + 1);

  void *keep = mem->alloc(16), *p = mem->alloc(16); // keep holds the chunk
  mem->free(p);
  testsupport::AssertRecorder asserts;
  mem->free(p);
  ASSERT_EQ(asserts.conds().size(), 1u);
  EXPECT_EQ(asserts.conds()[0], "tag");
  mem->free(keep);
}

TEST(StProps, NumericValuesAndEncodings)
{
  ObjStProps st;
  EXPECT_TRUE(st.setProp(10, 5));
  EXPECT_FALSE(st.setProp(10, 5));
  EXPECT_EQ(st.incProp(11, 3), 3);
  EXPECT_EQ(st.incProp(11, 3), 6);
  st.setProp(12, 0xFFFF0001l);
  short f = 0, s = 0;
  EXPECT_TRUE(st.getProp2x16(12, f, s));
  EXPECT_EQ(f, -1);
  EXPECT_EQ(s, 1);
  int fi = 0, si = 0;
  EXPECT_TRUE(st.getProp2x16(12, fi, si));
  EXPECT_EQ(fi, -1);
  st.setProp(13, 0x3F800000l);
  EXPECT_EQ(st.getPropFloat(13, 0), 1.0f);
  EXPECT_EQ(st.getPropFloat(14, 2.5f), 2.5f);
  int out = 77;
  EXPECT_FALSE(st.getPropEx(14, out));
  EXPECT_EQ(out, 77);
  EXPECT_FALSE(st.delProp(14));
  EXPECT_TRUE(st.delProp(10));
  EXPECT_EQ(st.getProp(10, -9), -9);
  for (int id : {50, 2, 30, 7, 40, 1, 60, 5}) st.setProp(id, id * 10);
  for (int id : {50, 2, 30, 7, 40, 1, 60, 5}) EXPECT_EQ(st.getProp(id, 0), id * 10) << id;
  for (int i = 1; i < st.count(); i++) EXPECT_LT(st.entries[i - 1].id, st.entries[i].id);
  st.bits = 0x400;
  ObjStProps copy;
  st.copyTo(copy);
  EXPECT_EQ(copy.count(), st.count());
  EXPECT_TRUE(copy.testBits(ObjStProps::BIT_OBJ_CHANGED));
  for (int id : {50, 2, 30, 7, 40, 1, 60, 5}) EXPECT_EQ(copy.getProp(id, 0), id * 10) << id;
  // Ids 7 and 71 share a bit of the presence mask: removing one keeps the
  // other, and an id set again after its removal is found.
  st.setProp(71, 710);
  EXPECT_TRUE(st.delProp(7));
  EXPECT_EQ(st.getProp(71, 0), 710);
  EXPECT_EQ(st.getProp(7, -1), -1);
  st.setProp(7, 8);
  EXPECT_EQ(st.getProp(7, 0), 8);
  ObjStProps empty;
  empty.copyTo(copy);
  EXPECT_EQ(copy.getProp(60, -1), -1);
}

// The kept position mode must read as the entry does after every kind of
// write, including writes to id 71, which shares its mask bit.
TEST(StProps, PositionModeFollowsTheEntry)
{
  ObjStProps st, copy;
  auto agree = [&](const ObjStProps &s, const char *step)
  { EXPECT_EQ(s.positionMode(), (int)s.getProp(PROPID_POSITION, 0)) << step; };
  agree(st, "empty");
  st.setProp(PROPID_POSITION + 64, 9);
  agree(st, "alias inserted");
  st.setProp(PROPID_POSITION, 3);
  agree(st, "inserted");
  st.setProp(PROPID_POSITION, 2);
  agree(st, "overwritten");
  st.setPropUnlaid(PROPID_POSITION, 4);
  agree(st, "overwritten unlaid");
  st.incProp(PROPID_POSITION, -3);
  agree(st, "incremented");
  st.setProp(PROPID_POSITION, 0x100000002l);
  agree(st, "wider than an int");
  st.copyTo(copy);
  agree(copy, "copied");
  EXPECT_EQ(copy.positionMode(), st.positionMode());
  st.delProp(PROPID_POSITION);
  agree(st, "removed");
  st.incProp(PROPID_POSITION, 5);
  agree(st, "inserted by an increment");
  st.delProp(PROPID_POSITION + 64);
  agree(st, "alias removed");
  ObjStProps().copyTo(st);
  agree(st, "emptied by a copy");
}
