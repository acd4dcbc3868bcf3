// The interned string pool: hashing, predefined texts, interning rules, the
// exact-fit limit and the scene's rebuild of a full pool.
#include "guiTestEnv.h"

#include "cssEntry.h"

#include <testSupport/logRecorder.h>

#include <string.h>
#include <string>
#include <vector>

using namespace zagui;

TEST(StrTable, HashesFollowTheSignedByteRule)
{
  struct
  {
    const char *text;
    uint32_t hash;
  } cases[] = {{"*", 0xFEF016E8u}, {"~", 0xFCD044B8u},   {"0", 0xFEC93EC0u},
               {"1", 0x7EC2C564u}, {"abc", 0x0CD6570Du}, {"\xE9", 0x8094E744u}};
  for (auto &c : cases) EXPECT_EQ(StringHashTable::hashStr(c.text), c.hash) << c.text;
}

TEST(StrTable, FreshPoolHoldsThePredefinedTextsAtTheirOffsets)
{
  StringHashTable t(nullptr, 1000);
  EXPECT_EQ(t.poolSize(), 1000u);
  EXPECT_EQ(t.usedSize(), 307u);
  EXPECT_STREQ(get_builtin_string(&t, BSID_repeat_x), "repeat-x");
  EXPECT_STREQ(get_builtin_string(&t, BSID_inside), "inside");
  EXPECT_STREQ(get_builtin_string(&t, BSID_sw_w_d2_sh_h_d2), "(sw-w)/2,(sh-h)/2");
  EXPECT_EQ(t.entryCount(), 47);
  // Interning a predefined text from outside gives its BSID pointer.
  char yes[] = "yes";
  EXPECT_EQ(t.addStr(yes), t.strPoolStart + BSID_yes);
  EXPECT_EQ(t.addStr(nullptr), t.strPoolStart);
  EXPECT_EQ(t.addStr(""), t.strPoolStart);
  EXPECT_EQ(t.entryCount(), 47);

  StringHashTable odd(nullptr, 1001);
  EXPECT_EQ(odd.poolSize(), 1008u);
}

TEST(StrTable, SameTextOnceAndCollidingTextsBothKept)
{
  StringHashTable t(nullptr, 4096);
  std::string a = "some text";
  const char *p = t.addStr(a.c_str());
  uint32_t used = t.usedSize();
  EXPECT_EQ(used, 307u + 10u);
  EXPECT_NE(p, a.c_str());
  EXPECT_EQ(t.addStr(std::string("some text").c_str()), p);
  EXPECT_EQ(t.usedSize(), used);

  ASSERT_EQ(StringHashTable::hashStr("fqfglpm"), StringHashTable::hashStr("clqburm"));
  const char *x = t.addStr(std::string("fqfglpm").c_str());
  const char *y = t.addStr(std::string("clqburm").c_str());
  EXPECT_NE(x, y);
  EXPECT_STREQ(x, "fqfglpm");
  EXPECT_STREQ(y, "clqburm");
  EXPECT_EQ(t.addStr(std::string("clqburm").c_str()), y);
  EXPECT_EQ(t.addStr(std::string("fqfglpm").c_str()), x);
}

TEST(StrTable, PoolPointerIsInternedOnlyAtATextsStart)
{
  StringHashTable t(nullptr, 4096);
  const char *whole = t.addStr(std::string("xrepeat-x").c_str());
  EXPECT_EQ(t.addStr(whole), whole);
  EXPECT_EQ(t.addStr(t.strPoolStart + BSID_left), t.strPoolStart + BSID_left);
  // The tail of a pooled text is not a pooled text of its own: it is looked up.
  EXPECT_EQ(t.addStr(whole + 1), t.strPoolStart + BSID_repeat_x);
  uint32_t used = t.usedSize();
  const char *tail = t.addStr(whole + 2); // "epeat-x": new
  EXPECT_STREQ(tail, "epeat-x");
  EXPECT_NE(tail, whole + 2);
  EXPECT_EQ(t.usedSize(), used + 8);
}

TEST(StrTable, ExactFitSucceedsOneByteOverFails)
{
  StringHashTable t(nullptr, 320); // 13 bytes free behind the predefined texts
  std::string over(13, 'a');       // needs 14
  EXPECT_EQ(t.addStr(over.c_str()), nullptr);
  EXPECT_EQ(t.usedSize(), 307u);
  EXPECT_EQ(t.entryCount(), 47);
  std::string fit(12, 'b');
  const char *p = t.addStr(fit.c_str());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(t.usedSize(), 320u);
  EXPECT_STREQ(p, fit.c_str());
  EXPECT_EQ(t.addStr("c"), nullptr);
}

// A scene with a small pool, so that a few texts fill it.
class StrTableRebuild : public guitest::GuiTest
{
protected:
  int poolSize() const override { return 512; }
};

TEST_F(StrTableRebuild, FullPoolIsRebuiltHoldersRepointedNothingLost)
{
  testsupport::LogRecorder log({zar_log_tag("ZGUI")});
  Object *a = add(nullptr, "first");
  Object *b = add(a, "second");
  Object *pooled = scene->createPooledObject();
  pooled->props.setProp(PROPID_TEXT, "pooled text");
  CssEntry *rule = scene->createCssRule();
  rule->props.setProp(PROPID_COLOR, "rule colour");
  CssEntry::Condition *c = rule->addCondition();
  c->props.setProp(PROPID_CLASS, "rule class");
  CssEntry::Condition *up = rule->addLinkedCondition(c);
  up->props.setProp(PROPID_TAG, "ancestor tag");
  // Dead texts: written and replaced, so the rebuild drops them.
  for (int i = 0; i < 5; i++) a->props.setPropInt(PROPID_VALUE, 100000 + i);

  StringHashTable *t = scene->getStrTable();
  std::vector<std::string> texts;
  for (int i = 0; i < 40; i++)
  {
    texts.push_back("text number " + std::to_string(i));
    b->props.setProp(1000 + i, texts.back().c_str());
  }
  // The old blocks are freed by the rebuild (the leak check of the test run holds it to that).
  EXPECT_GT(t->poolSize(), 512u);
  EXPECT_FALSE(log.withFmt("strTable mem shortage: poolSize=%d, usedSize=%d, reqSz=%d").empty());
  EXPECT_FALSE(log.withFmt("%p.regatherStrTable done: used=%d, size=%d").empty());

  auto pooledIn = [&](const char *p) { return t->isInternedPtr(p) || p == t->strPoolStart; };
  for (int i = 0; i < 40; i++)
  {
    const char *p = b->props.getProp(1000 + i);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, texts[i].c_str());
    EXPECT_TRUE(pooledIn(p));
  }
  EXPECT_STREQ(a->finalProps.getProp(PROPID_ID), "first");
  EXPECT_TRUE(pooledIn(a->finalProps.getProp(PROPID_ID)));
  EXPECT_EQ(a->props.getPropInt(PROPID_VALUE, 0), 100004);
  EXPECT_STREQ(pooled->props.getProp(PROPID_TEXT), "pooled text");
  EXPECT_TRUE(pooledIn(pooled->props.getProp(PROPID_TEXT)));
  EXPECT_STREQ(rule->props.getProp(PROPID_COLOR), "rule colour");
  EXPECT_STREQ(c->props.getProp(PROPID_CLASS), "rule class");
  EXPECT_STREQ(up->props.getProp(PROPID_TAG), "ancestor tag");
  EXPECT_TRUE(pooledIn(up->props.getProp(PROPID_TAG)));
  EXPECT_EQ(scene->getRoot()->finalProps.getPropBsId(PROPID_TAG), BSID_root);
  // Predefined texts are in place in the new block and interning still finds them.
  EXPECT_EQ(t->addStr(std::string("repeat-x").c_str()), t->strPoolStart + BSID_repeat_x);
  EXPECT_GE(scene->getMaxStrTableUsed(), 307);
}

TEST_F(StrTableRebuild, TextLongerThanThePoolGrowsIt)
{
  Object *a = add(nullptr, "x");
  std::string big(5000, 'q');
  EXPECT_TRUE(a->props.setProp(PROPID_TEXT, big.c_str()));
  EXPECT_STREQ(a->props.getProp(PROPID_TEXT), big.c_str());
  EXPECT_GE(scene->getStrTable()->poolSize(), 5001u);
  EXPECT_EQ(scene->getStrTable()->poolSize() % 8192u, 0u);
  EXPECT_STREQ(a->finalProps.getProp(PROPID_ID), "x");
}

TEST_F(StrTableRebuild, MidTextPointerSurvivesTheRebuildItCauses)
{
  Object *a = add(nullptr, "x");
  std::string filler(150, 'f');
  a->props.setProp(PROPID_TEXT, filler.c_str());
  const char *pooled = a->props.getProp(PROPID_TEXT);
  // Its tail is not interned: storing it needs room, and the rebuild moves the source.
  const StringHashTable::PoolHdr *before = scene->getStrTable()->pool;
  EXPECT_TRUE(a->props.setProp(PROPID_NAME, pooled + 1));
  EXPECT_NE(scene->getStrTable()->pool, before);
  EXPECT_EQ(std::string(a->props.getProp(PROPID_NAME)), std::string(149, 'f'));
}

// The index stays sorted by hash as texts come in, a run of equal hashes
// keeps the order its texts were added in, and every pooled text but the
// empty one has exactly one entry.
TEST(StrTable, IndexIsSortedByHashWithRunsInTheOrderAdded)
{
  StringHashTable t(nullptr, 1 << 16);
  EXPECT_GE(t.table.capacity(), 1024);
  ASSERT_EQ(StringHashTable::hashStr("fqfglpm"), StringHashTable::hashStr("clqburm"));
  std::vector<const char *> added;
  for (int i = 0; i < 300; i++)
  {
    added.push_back(t.addStr(("text " + std::to_string(i * 7919)).c_str()));
    if (i == 100) added.push_back(t.addStr(std::string("fqfglpm").c_str()));
    if (i == 200) added.push_back(t.addStr(std::string("clqburm").c_str()));
  }
  ASSERT_EQ(t.entryCount(), 47 + 302);
  int x = -1, y = -1;
  for (int i = 0; i < t.table.size(); i++)
  {
    const StringHashTable::Entry &e = t.table[i];
    EXPECT_EQ(e.hash, StringHashTable::hashStr(e.str));
    EXPECT_TRUE(t.isInternedPtr(e.str)) << i;
    if (i > 0)
    {
      EXPECT_LE(t.table[i - 1].hash, e.hash) << i;
    }
    if (strcmp(e.str, "fqfglpm") == 0) x = i;
    if (strcmp(e.str, "clqburm") == 0) y = i;
  }
  EXPECT_EQ(y, x + 1) << "the colliding texts lie together, the first added first";
  for (const char *p : added) EXPECT_EQ(t.findStr(std::string(p).c_str()), p);
  EXPECT_EQ(t.findStr("never added"), nullptr);
}
