// Sorted and hashed name maps, the sorted insert and the on-demand holder.
#include <util/fastNameMap.h>
#include <util/hashNameMapBaseIdType.h>
#include <util/initOnDemand.h>

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
struct Env : ::testing::Test
{
  // Folding tables are set up before each test, because several tests build case-insensitive maps,
  // and those depend on them.
  void SetUp() override { zd_init_local_conv(); }
};
using FastNameMapTest = Env;

// Reads entries by index, so the result follows the map's sorted order and not the order in which
// names were added.
std::vector<std::string> names_of(const FastNameMap &m)
{
  std::vector<std::string> r;
  for (int i = 0; i < m.nameCount(); i++) r.push_back(m.getEntry(i).name);
  return r;
}
} // namespace

TEST_F(FastNameMapTest, LookupAcrossSizesAndOrders)
{
  // Every size from 0 to 40, every name found and neighbours missed, in both orders.
  for (int ic = 0; ic < 2; ic++)
    for (int n = 0; n <= 40; n++)
    {
      FastNameMap m(tmpmem, ic);
      // Adding even numbers leaves a gap after each name. With n = 3 the map holds k1000, k1002
      // and k1004, while k1001, k1003 and k1005 must miss. Four digits throughout keep text order
      // equal to numeric order.
      for (int i = 0; i < n; i++) m.addNameId(("k" + std::to_string(1000 + i * 2)).c_str(), i);
      for (int i = 0; i < n; i++)
      {
        EXPECT_EQ(m.getNameId(("k" + std::to_string(1000 + i * 2)).c_str()), i) << n;
        EXPECT_EQ(m.getNameId(("k" + std::to_string(1001 + i * 2)).c_str()), -1) << n;
      }
      // "a" sorts below the stored names and "z" above them, so both ends of the search are tried,
      // also on the empty map at n = 0. A null name counts as a miss.
      EXPECT_EQ(m.getNameId("a"), -1);
      EXPECT_EQ(m.getNameId("z"), -1);
      EXPECT_EQ(m.getNameId(nullptr), -1);
      // Strict order also rules out duplicates. Plain strcmp suits both kinds of map here, since
      // the names differ in digits and not in letter case.
      for (int i = 1; i < n; i++) EXPECT_LT(strcmp(m.getEntry(i - 1).name, m.getEntry(i).name), 0);
    }
}

TEST_F(FastNameMapTest, FourEntriesAreScannedFiveAreBisected)
{
  using E = FastNameMap::Entry;
  const E four[] = {{"b", 0}, {"d", 1}, {"f", 2}, {"h", 3}}, five[] = {{"b", 0}, {"d", 1}, {"f", 2}, {"h", 3}, {"j", 4}};
  struct Case
  {
    const E *e;
    long n;
    const char *key;
    // The exact number of name reads expected, and the id found, or -1 for a miss. Four entries
    // cost "a" four reads although it sorts below the first, so the scan does not stop early. With
    // five entries one read of the first settles it.
    int compares, id;
  } cases[] = {
      {four, 4, "h", 4, 3},  {four, 4, "a", 4, -1}, {four, 4, "b", 1, 0},                       // linear
      {five, 5, "a", 1, -1}, {five, 5, "k", 2, -1}, {five, 5, "j", 2, 4}, {five, 5, "f", 3, 2}, // ends first
      {five, 5, "g", 4, -1}, {five, 5, "d", 4, 1},
  };
  for (auto &c : cases)
  {
    int calls = 0;
    // The accessor counts its own calls, which shows the search path from outside. For "g" among
    // five it reads the ends b and j, then f in the middle, then h, and gives up after four.
    const E *hit = fast_map_find(c.e, c.n, c.key, false, [&](const E &x) { return calls++, x.name; });
    EXPECT_EQ(hit ? hit->id : -1, c.id) << c.key;
    EXPECT_EQ(calls, c.compares) << c.key << " in " << c.n;
  }
}

TEST_F(FastNameMapTest, CaseInsensitiveMapsFoldLetters)
{
  FastNameMap cs(tmpmem, false), ci(tmpmem, true);
  // Each map gives one id to all its names, so a result of 1 or 2 tells which map answered. Ids
  // need not be unique in this kind of map.
  for (const char *s : {"Alpha", "beta", "GAMMA", "delta", "Epsilon", "zeta"}) cs.addNameId(s, 1), ci.addNameId(s, 2);
  EXPECT_EQ(ci.getNameId("ALPHA"), 2);
  EXPECT_EQ(ci.getNameId("gamma"), 2);
  EXPECT_EQ(ci.getNameId("ZETA"), 2);
  EXPECT_EQ(cs.getNameId("ALPHA"), -1);
  EXPECT_EQ(cs.getNameId("Alpha"), 1);
  // Case-insensitive order sorts by upper-cased bytes, so "beta" precedes "delta" and "GAMMA".
  EXPECT_EQ(names_of(ci), (std::vector<std::string>{"Alpha", "beta", "delta", "Epsilon", "GAMMA", "zeta"}));
  // The id passed in is ignored when the name is known: the stored 2 comes back, not 9, and the
  // count stays at 6.
  EXPECT_EQ(ci.addNameId("EPSILON", 9), 2); // already there in another case
  EXPECT_EQ(ci.nameCount(), 6);
}

TEST_F(FastNameMapTest, SortedInsertPlaces)
{
  using E = FastNameMap::Entry;
  // A null pointer with zero capacity and count is a valid start: the first insert allocates the
  // array. All three variables are updated by the insert and must stay together.
  E *data = nullptr;
  long cap = 0, cnt = 0;
  auto ins = [&](const char *s) { return tab_sorted_insert(data, cap, cnt, tmpmem, E{s, 0}, 32, FastNameMap::LambdaStrcmp()); };
  EXPECT_EQ(ins("m"), 0);
  EXPECT_EQ(ins("a"), 0); // below every entry
  EXPECT_EQ(ins("z"), 2); // above
  EXPECT_EQ(ins("z"), 3); // equal to the last: after it
  EXPECT_EQ(ins("a"), 0); // equal to the first: before it
  EXPECT_EQ(ins("n"), 3); // between
  EXPECT_EQ(ins("m"), 2); // equal in the middle: before it
  // Seven entries fit in the first step of 32, so the array has grown once.
  EXPECT_EQ(cap, 32);
  std::vector<std::string> got;
  for (long i = 0; i < cnt; i++) got.push_back(data[i].name);
  EXPECT_EQ(got, (std::vector<std::string>{"a", "a", "m", "m", "n", "z", "z"}));

  // Two entries and one in between lands at 1.
  E *d2 = nullptr;
  // The smallest array in which neither end decides: "b" is above "a" and below "c", so it must go
  // between them.
  long c2 = 0, n2 = 0;
  tab_sorted_insert(d2, c2, n2, tmpmem, E{"a", 0}, 32, FastNameMap::LambdaStrcmp());
  tab_sorted_insert(d2, c2, n2, tmpmem, E{"c", 0}, 32, FastNameMap::LambdaStrcmp());
  EXPECT_EQ(tab_sorted_insert(d2, c2, n2, tmpmem, E{"b", 0}, 32, FastNameMap::LambdaStrcmp()), 1);
  // The caller owns the array and returns it to the allocator that was passed to the insert.
  tmpmem->free(data);
  tmpmem->free(d2);
}

TEST_F(FastNameMapTest, IdListGivesNamesBack)
{
  FastNameMapEx m(strmem);
  EXPECT_EQ(m.addNameId("zz"), 0);
  EXPECT_EQ(m.addNameId("aa"), 1);
  EXPECT_EQ(m.addNameId("zz"), 0);
  // Two names are already stored, so n0 gets id 2 and n69 gets id 71. Ids follow the order of
  // addition, although look-up is by sorted name.
  for (int i = 0; i < 70; i++) EXPECT_EQ(m.addNameId(("n" + std::to_string(i)).c_str()), i + 2);
  EXPECT_STREQ(m.getName(0), "zz");
  EXPECT_STREQ(m.getName(1), "aa");
  EXPECT_STREQ(m.getName(71), "n69");
  // With 72 names the last valid id is 71. Ids on either side of the range give null and no
  // failure.
  EXPECT_EQ(m.getName(72), nullptr);
  EXPECT_EQ(m.getName(-1), nullptr);
  // 72 names outgrow 64 slots and end at 96, that is three steps of 32; doubling would have given
  // 128.
  EXPECT_EQ(m.namesCapacity, 96);
  EXPECT_EQ(m.getNameId("n5"), 7);
}

TEST_F(FastNameMapTest, StringMaps)
{
  // The second template argument is what a missing key returns, here null. Values are compared as
  // pointers, so this map hands back the very pointer it was given.
  FastStrMapT<char *, 0l> plain(tmpmem);
  char v1[] = "one", v2[] = "two";
  plain.addStrId("b", v2);
  plain.addStrId("a", v1);
  EXPECT_EQ(plain.getStrId("a"), v1);
  EXPECT_EQ(plain.getStrId("c"), nullptr);

  FastStrStrMap owned(strmem, true);
  // Key and value are temporaries that die at the end of the statement. The look-ups below work
  // because the map holds its own copies.
  for (int i = 0; i < 10; i++) owned.setStr(("Key" + std::to_string(i)).c_str(), ("v" + std::to_string(i)).c_str());
  owned.setStr("key3", "replaced");
  owned.setStr("empty", nullptr);
  EXPECT_STREQ(owned.getStrId("KEY3"), "replaced");
  EXPECT_STREQ(owned.getStrId("key9"), "v9");
  // A null value reads back just like a missing key, yet its entry counts: ten keys plus "empty"
  // make 11, and replacing "key3" adds none because case is ignored.
  EXPECT_EQ(owned.getStrId("empty"), nullptr);
  EXPECT_EQ(owned.size(), 11);
}

TEST_F(FastNameMapTest, HashedIdMap)
{
  HashNameMapBaseIdType<32> m(16, strmem);
  EXPECT_EQ(m.bucketCount(), 16);
  std::vector<std::string> names;
  for (int i = 0; i < 200; i++) names.push_back("name_" + std::to_string(i * 7));
  // 200 names in 16 buckets put at least 13 in one of them, so ids must stay right with crowded
  // buckets too.
  for (int i = 0; i < 200; i++) EXPECT_EQ(m.addNameId(names[i].c_str()), i);
  EXPECT_EQ(m.addNameId(names[3].c_str()), 3);
  EXPECT_EQ(m.nameCount(), 200);
  // Looking names up by id here, between the two batches, matters: the later additions then have
  // to keep this reverse path valid.
  for (int i = 0; i < 200; i += 17) EXPECT_STREQ(m.getNameSlow(i), names[i].c_str());
  // Names added after the codes were built move others within their buckets.
  for (int i = 0; i < 50; i++) m.addNameId(("late" + std::to_string(i)).c_str());
  for (int i = 0; i < 200; i++) ASSERT_STREQ(m.getNameSlow(i), names[i].c_str());
  EXPECT_STREQ(m.getNameSlow(249), "late49");
  EXPECT_EQ(m.getNameSlow(250), nullptr);
  // The late names follow the first 200, so "late7" has id 207 and the last one, "late49", has
  // 249.
  EXPECT_EQ(m.getNameId("late7"), 207);
  EXPECT_EQ(m.getNameId("absent"), -1);
}

namespace
{
struct Counted
{
  // Constructions minus destructions, so a leak leaves it above zero and a double destruction
  // takes it below.
  static int live;
  Counted() { live++; }
  ~Counted() { live--; }
};
int Counted::live = 0;
} // namespace

TEST_F(FastNameMapTest, OnDemandHolderKeepsItsObjectUnlessTold)
{
  {
    InitOnDemand<Counted> h;
    EXPECT_EQ(h.get(), nullptr);
    Counted *a = h.demandInit();
    EXPECT_EQ(h.demandInit(), a);
    EXPECT_EQ(Counted::live, 1);
    h.demandDestroy(); // the test cleans up what the holder would leave to exit
  }
  EXPECT_EQ(Counted::live, 0);
  // This flag is global and is read when a holder is destroyed, so it is set just for the next
  // block and put back afterwards. Left on, it would change holders in later tests.
  g_destroy_init_on_demand_in_dtor = true;
  {
    InitOnDemand<Counted> h;
    h.demandInit();
  }
  g_destroy_init_on_demand_in_dtor = false;
  EXPECT_EQ(Counted::live, 0);
}
