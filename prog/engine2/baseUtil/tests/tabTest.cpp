// The growth routine, the array templates and the sorted-table helpers.
#include <generic/zar_tab.h>
#include <generic/zar_dynTab.h>
#include <generic/zar_tabSorted.h>
#include <util/fastIntList.h>
#include <util/simpleString.h>

#include <testSupport/assertRecorder.h>
#include <testSupport/fatalRecorder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using testsupport::AssertRecorder;

namespace
{
// Compares rather than subtracting, since x - y would overflow for ints far apart, such as INT_MIN
// and 1. The result is -1, 0 or 1, the last two coming from the bool.
int cmp_int(const void *a, const void *b)
{
  int x = *(const int *)a, y = *(const int *)b;
  return x < y ? -1 : x > y;
}

std::vector<int> ints(const Tab<int> &t)
{
  return std::vector<int>(t.begin(), t.end());
}
} // namespace

TEST(TabInsert2, PlacesAndGrows)
{
  struct Case
  {
    // `count`, `cap` and `at` describe the table before the call. `at` may lie outside 0..count,
    // and `want_at` is the index where the new elements then have to begin.
    int64_t count, cap, at, n, step;
    bool with_src;
    int64_t want_at, want_cap;
    // Left empty in the rows of 32 elements, where only the place, the count and the capacity are
    // compared.
    std::vector<int> want;
  };
  // Rows start from {0, 1, .., count-1}; the source is {100, 101, ...}.
  const Case cases[] = {
      {5, 5, 10, 3, 32, true, 5, 32, {0, 1, 2, 3, 4, 100, 101, 102}}, // beyond the count appends
      {5, 8, 2, 2, 32, true, 2, 8, {0, 1, 100, 101, 2, 3, 4}},        // fits: moved up in place
      {32, 32, 32, 1, 32, true, 32, 64, {}},                          // full: next multiple of the step
      {32, 32, 32, 1, 0, true, 32, 33, {}},                           // a step below 1 counts as 1
      {4, 4, 1, 2, 3, true, 1, 6, {0, 100, 101, 1, 2, 3}},            // grown: before, new, rest
      {3, 3, 1, 0, 32, true, 1, 3, {0, 1, 2}},                        // nothing to add
      {3, 3, -4, 1, 32, true, 3, 32, {0, 1, 2, 100}},                 // a negative place appends too
  };
  for (const Case &c : cases)
  {
    // The buffer has to come from the allocator that is handed to zar_tab_insert2, because growing
    // may replace it and the final one is freed to tmpmem.
    int *data = c.cap ? (int *)tmpmem->alloc(sizeof(int) * c.cap) : nullptr;
    for (int i = 0; i < c.count; i++) data[i] = i;
    int src[8];
    for (int i = 0; i < 8; i++) src[i] = 100 + i;
    // `cap` and `count` are passed as variables because the call updates them. `out` starts at -1,
    // which no row expects, so a call that leaves it unset fails.
    int64_t cap = c.cap, count = c.count, out = -1;
    // The result must replace `data`, as growth can move the buffer. In the row {4, 4, 1, 2, 3}
    // six elements are needed, and six is already a multiple of the step 3, so the capacity
    // becomes 6. In the row with place -4, four are needed and the step 32 rounds that up to 32.
    data = (int *)zar_tab_insert2(data, cap, count, tmpmem, c.at, c.n, sizeof(int), c.with_src ? src : nullptr, c.step, out);
    EXPECT_EQ(out, c.want_at) << "at " << c.at << " n " << c.n;
    EXPECT_EQ(cap, c.want_cap) << "at " << c.at << " n " << c.n;
    EXPECT_EQ(count, c.count + (c.n > 0 ? c.n : 0));
    if (!c.want.empty())
    {
      EXPECT_EQ(std::vector<int>(data, data + count), c.want);
    }
    tmpmem->free(data);
  }
}

TEST(Tab, GrowsByStepAndKeepsItsAllocator)
{
  Tab<int> t(midmem);
  EXPECT_EQ(t.getMem(), midmem);
  // The first 32 elements fill one growth step, and the 33rd forces the next one, which gives 64.
  for (int i = 0; i < 33; i++) t.push_back(i);
  EXPECT_EQ(t.size(), 33);
  EXPECT_EQ(t.capacity(), 64);
  // An explicit reserve is taken exactly: 100 is not rounded up to a multiple of the step.
  t.reserve(100);
  EXPECT_EQ(t.capacity(), 100);
  int more[] = {7, 8};
  // 7 and 8 take indexes 1 and 2, so the old element 1 is found at index 3.
  EXPECT_EQ(t.insert(1, 2, more), 1);
  EXPECT_EQ(t[1], 7);
  EXPECT_EQ(t[3], 1);
  // Brings back 0..32. The next erase asks for 100 elements from index 30, but only 30, 31 and 32
  // exist, which leaves 30.
  t.erase(1, 2);
  t.erase(30, 100); // clipped at the end
  EXPECT_EQ(t.size(), 30);
  EXPECT_EQ(t.back(), 29);
  // Growing by resize fills the new elements with zero.
  t.resize(32);
  EXPECT_EQ(t[31], 0);

  // The order of the declarators matters: `copy` is built while `t` still has its elements, then
  // `moved` takes them.
  Tab<int> copy(t), moved(std::move(t));
  EXPECT_EQ(ints(copy), ints(moved));
  EXPECT_EQ(copy.getMem(), midmem);
  EXPECT_EQ(t.size(), 0);
  Tab<int> other(globmem);
  other = std::move(copy); // another allocator: copied, the allocator stays
  EXPECT_EQ(other.getMem(), globmem);
  EXPECT_EQ(ints(other), ints(moved));
}

// An element of the array itself may be appended while the array grows.
TEST(Tab, AppendingItsOwnElementsIsSafe)
{
  Tab<int> t;
  for (int i = 0; i < 32; i++) t.push_back(i);
  // An assert and not an expectation, because with spare capacity the next push would not
  // reallocate and the case would go untested.
  ASSERT_EQ(t.capacity(), t.size());
  t.push_back(t[5]); // the buffer moves under the reference
  EXPECT_EQ(t.back(), 5);

  AssertRecorder checks;
  // The table has 33 elements here, so the three from index 30 are 30, 31 and the 5 just pushed.
  // They are the last ones in use, right before the place that is written.
  int at = t.append(3, t.data() + 30); // overlaps: reported, then done right
  EXPECT_EQ(checks.conds(), std::vector<std::string>{"(p >= GenSlice<T>::data+GenSlice<T>::num) || (p+n <= GenSlice<T>::data)"});
  EXPECT_EQ(checks.entries()[0].file, "prog/zarvoInclude/generic/zar_tab");
  EXPECT_EQ(at, 33);
  EXPECT_EQ(std::vector<int>(t.begin() + 33, t.end()), (std::vector<int>{30, 31, 5}));
}

TEST(Tab, MisuseIsReportedAndSurvived)
{
  // The two reports come in the order of the calls: the null allocator first, for which tmpmem
  // steps in, then the reserve below the current count, which drops no element.
  AssertRecorder checks;
  DynTab<int> d(nullptr);
  d.push_back(1);
  d.reserve(0);
  EXPECT_EQ(checks.conds(), (std::vector<std::string>{"m", "total >= GenSlice<T>::num"}));
  EXPECT_EQ(checks.entries()[0].file, "prog/zarvoInclude/generic/zar_dynTab");
  EXPECT_EQ(d.getMem(), tmpmem);
  EXPECT_EQ(d.size(), 1);
}

TEST(Tab, OwningElementsAreCopiedAndReleased)
{
  // Taken outside the inner scope, so that both lists are destroyed before the block counts are
  // compared.
  ZarMemStatSnapshot before = zar_get_mem_stat_snapshot();
  {
    DynTab<SimpleString> list;
    // Even indexes get an empty text and odd ones "odd", which decides what the later index checks
    // find.
    for (int i = 0; i < 40; i++) list.push_back(SimpleString(i % 2 ? "odd" : ""));
    list.emplace_back("last");
    DynTab<SimpleString> copy(list);
    list.erase(0, 10);
    list.insertOne(0, copy[1]);
    EXPECT_STREQ(list[0].str(), "odd");
    EXPECT_TRUE(copy[0].empty()); // an empty text is held as null
    EXPECT_STREQ(copy.back().str(), "last");
    // Keeps the inserted "odd" and the former elements 10 (empty) and 11 ("odd"). The pop then
    // removes the last of these, so the empty one is at the back.
    list.resize(3);
    EXPECT_EQ(list.size(), 3);
    list.pop_back(); // releases the element's text (the block count below)
    EXPECT_EQ(list.size(), 2);
    EXPECT_TRUE(list.back().empty());
    list.pop_back(), list.pop_back(), list.pop_back(); // the last one on an empty list does nothing
    EXPECT_EQ(list.size(), 0);
  }
  EXPECT_EQ(zar_get_mem_stat_snapshot().blocksNow, before.blocksNow);
}

TEST(TabSorted, InsertsAtTheSortedPlace)
{
  struct Case
  {
    std::vector<int> table;
    int v, want;
  };
  // `want` is the index of the inserted value. A value equal to one in the table may land on
  // either side of it: 5 goes in front of the 5 at index 1, while 9 goes behind the 9 and ends at
  // index 3.
  const Case cases[] = {
      {{1, 5, 9}, 5, 1},
      {{1, 5, 9}, 9, 3},
      {{1, 5, 9}, 1, 0},
      {{1, 5, 9}, 3, 1},
      {{1, 5, 9}, 7, 2},
      {{1, 5, 9}, 0, 0},
      {{1, 5, 9}, 10, 3},
      {{}, 4, 0},
      {{2}, 4, 1},
      {{1, 9}, 5, 1},
      {{1, 3, 5, 7, 9, 11, 13}, 6, 3},
      {{1, 3, 5, 7, 9, 11, 13}, 12, 6},
      {{1, 3, 5, 5, 5, 7}, 6, 5},
  };
  for (const Case &c : cases)
  {
    Tab<int> t;
    if (!c.table.empty()) t.append((int)c.table.size(), c.table.data());
    EXPECT_EQ(t.insertSorted(c.v, cmp_int), c.want) << c.v;
    EXPECT_TRUE(std::is_sorted(t.begin(), t.end())) << c.v;
  }
  Tab<int> t;
  t.push_back(9);
  t.push_back(1);
  // The table is 9, 1 and so not in order; with nothing to compare by, 5 simply goes to the end,
  // index 2.
  EXPECT_EQ(t.insertSorted(5, nullptr), 2); // without a callback: appended
}

TEST(TabSorted, BinarySearch)
{
  const int odd[] = {1, 3, 5, 7, 9, 11, 13, 15};
  for (int n = 1; n <= 8; n++)
    for (int k = 0; k <= 16; k++)
    {
      const int *hit = (const int *)zar_bin_search(&k, odd, n, sizeof(int), cmp_int);
      // The first n elements are 1, 3, .., 2n-1. With n = 3 the key 5 is present, while 7 is not,
      // although it follows in the array. The keys 0..16 also cover each gap and both outer sides.
      bool present = k % 2 == 1 && k <= 2 * n - 1;
      ASSERT_EQ(hit != nullptr, present) << "n " << n << " key " << k;
      if (hit)
      {
        EXPECT_EQ(*hit, k);
      }
    }
  const int key = 4;
  // An empty range and a null key both give null, the same answer as for a key that is not found.
  EXPECT_EQ(zar_bin_search(&key, odd, 0, sizeof(int), cmp_int), nullptr);
  EXPECT_EQ(zar_bin_search(nullptr, odd, 3, sizeof(int), cmp_int), nullptr);
  // Without a callback: the first byte-equal element, in any order.
  const int unsorted[] = {9, 4, 1, 4};
  EXPECT_EQ(zar_bin_search(&key, unsorted, 4, sizeof(int), nullptr), &unsorted[1]);
}

namespace
{
// Made of bytes only, so its size is exactly W with no padding, and W can serve as the element
// width for zar_qsort.
template<int W> struct Elem
{
  unsigned char b[W];
};
template<int W> int cmp_first(const void *a, const void *b)
{
  // Ordered by the first byte, then the last: every byte must travel with its element.
  const Elem<W> &x = *(const Elem<W> *)a, &y = *(const Elem<W> *)b;
  if (x.b[0] != y.b[0]) return x.b[0] < y.b[0] ? -1 : 1;
  return x.b[W - 1] < y.b[W - 1] ? -1 : x.b[W - 1] > y.b[W - 1];
}
// Sorts random elements with both zar_qsort and std::sort and compares the bytes. This needs
// elements that compare equal to be identical, since neither sort promises to keep their order.
template<int W> void check_sort(int n, std::mt19937 &rng)
{
  std::vector<Elem<W>> v(n);
  for (auto &e : v)
  {
    for (int i = 0; i < W; i++) e.b[i] = (unsigned char)rng();
    e.b[0] %= 16; // many equal keys
    // The middle bytes follow from the two compared ones: first 3 and last 10 give 3 * 7 + 10 =
    // 31. Equal keys therefore mean equal bytes, and a byte left behind in a swap shows up. For
    // widths 1 and 2 the loop does nothing.
    for (int i = 1; i < W - 1; i++) e.b[i] = (unsigned char)(e.b[0] * 7 + e.b[W - 1]);
  }
  auto want = v;
  std::sort(want.begin(), want.end(), [](const Elem<W> &a, const Elem<W> &b) { return cmp_first<W>(&a, &b) < 0; });
  zar_qsort(v.data(), n, W, cmp_first<W>);
  // A failed ASSERT leaves only this helper; the calling test goes on with the next width.
  for (int i = 0; i < n; i++) ASSERT_EQ(memcmp(&v[i], &want[i], W), 0) << "width " << W << " n " << n << " at " << i;
}
} // namespace

TEST(TabSorted, QuickSortEveryWidth)
{
  // The fixed seed gives the same elements on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int n : {0, 1, 2, 3, 10, 257, 2000})
  {
    check_sort<1>(n, rng);
    check_sort<2>(n, rng);
    check_sort<4>(n, rng);
    check_sort<8>(n, rng);
    check_sort<12>(n, rng);
    check_sort<16>(n, rng);
    check_sort<20>(n, rng);
    check_sort<24>(n, rng);
  }
  // Ordered and reversed input are the classic shapes on which a quicksort with a badly chosen
  // pivot splits unevenly.
  std::vector<int> sorted(1000), reversed(1000);
  for (int i = 0; i < 1000; i++) sorted[i] = i, reversed[i] = 1000 - i;
  zar_qsort(sorted.data(), 1000, 4, cmp_int);
  zar_qsort(reversed.data(), 1000, 4, cmp_int);
  EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
  EXPECT_TRUE(std::is_sorted(reversed.begin(), reversed.end()));
}

TEST(TabSorted, UnsupportedWidthReportsTheSortsSourcePath)
{
  // While the recorder is in place the fatal error is recorded and control comes back, so the
  // message and the file can be checked.
  testsupport::FatalRecorder fatals;
  unsigned char six[18] = {};
  zar_qsort(six, 3, 6, cmp_int);
  auto e = fatals.entries();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].msg, "zar_qsort not implemented for w=6");
  EXPECT_EQ(e[0].file, "prog/engine2/baseUtil/tabSorted");
}

TEST(TabSortedDeathTest, UnsupportedWidthIsFatal)
{
  // This style runs the test program anew for the child process instead of continuing from a bare
  // fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  unsigned char six[18] = {};
  // The handler is replaced in the child only, and it prints to stderr because that is what the
  // pattern is matched against. It returns, yet the process still has to end with exit code 1.
  EXPECT_EXIT(
      {
        zgs_report_fatal_error = [](const char *, const char *msg, const char *) { fprintf(stderr, "REPORT %s\n", msg); };
        zar_qsort(six, 3, 6, cmp_int);
      },
      ::testing::ExitedWithCode(1), "REPORT zar_qsort not implemented for w=6");
}

TEST(FastIntList, KeepsDistinctValuesAscending)
{
  FastIntList l;
  // Eight values go in, but 5 and -3 come twice, so six remain.
  for (int v : {5, -3, 9, 5, 0, -3, 100, 7}) l.addInt(v);
  EXPECT_EQ(std::vector<int>(l.data(), l.data() + l.size()), (std::vector<int>{-3, 0, 5, 7, 9, 100}));
  EXPECT_FALSE(l.addInt(9));
  EXPECT_TRUE(l.addInt(8));
  // The list is now -3, 0, 5, 7, 8, 9, 100. An absent value gives -1.
  EXPECT_EQ(l.getIndex(8), 4);
  EXPECT_EQ(l.getIndex(6), -1);
  EXPECT_TRUE(l.delInt(-3));
  EXPECT_FALSE(l.hasInt(-3));
  EXPECT_EQ(l[0], 0);
}
