// The heap-backed allocators: shared statistics, the out-of-memory path and
// the C-style entry points.
#include <memory/memAlloc.h>
#include <memory/memSubHeap.h>
#include <memory/limitedBufferWriter.h>
#include <kernel/hooks.h>
#include <kernel/log.h>
#include <testSupport/assertRecorder.h>

#include <gtest/gtest.h>

#include <malloc.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <thread>
#include <vector>

// Let a huge malloc come back null under the address sanitizer, as it does in
// a plain build, so the out-of-memory path is the one under test.
extern "C" const char *__asan_default_options()
{
  return "allocator_may_return_null=1";
}

namespace
{
ZarMemStatSnapshot snap()
{
  return zar_get_mem_stat_snapshot();
}

// Bytes the C library's heap has handed out and not had back, over all arenas.
size_t heap_in_use()
{
  return mallinfo2().uordblks;
}

// Blocks and bytes now are back where they were; calls moved by the given amounts.
void expect_balanced(const ZarMemStatSnapshot &a, const ZarMemStatSnapshot &b, uint64_t mallocs, uint64_t frees, int reallocs)
{
  EXPECT_EQ(b.blocksNow, a.blocksNow);
  EXPECT_EQ(b.bytesNow, a.bytesNow);
  EXPECT_EQ(b.mallocCalls - a.mallocCalls, mallocs);
  EXPECT_EQ(b.freeCalls - a.freeCalls, frees);
  EXPECT_EQ(b.reallocCalls - a.reallocCalls, reallocs);
}
} // namespace

TEST(MemAlloc, NamedAllocatorsAreDistinctButDefaultIsTmp)
{
  IMemAlloc *all[] = {stdmem, tmpmem, inimem, midmem, strmem, uimem, globmem, scriptmem};
  for (size_t i = 0; i < 8; i++)
  {
    ASSERT_NE(all[i], nullptr);
    for (size_t j = i + 1; j < 8; j++) EXPECT_NE(all[i], all[j]);
  }
  EXPECT_EQ(defaultmem, tmpmem);
  zarvo_force_init_memmgr();
  EXPECT_EQ(defaultmem, tmpmem);
}

TEST(MemAlloc, BlocksCrossAllocatorsAndStatisticsBalance)
{
  ZarMemStatSnapshot a = snap();
  void *s = strmem->alloc(100);
  void *m = midmem->alloc(10);
  void *d = memalloc_default(7);
  ZarMemStatSnapshot mid = snap();
  EXPECT_EQ(mid.blocksNow, a.blocksNow + 3);
  EXPECT_EQ(mid.bytesNow, a.bytesNow + strmem->getSize(s) + tmpmem->getSize(m) + globmem->getSize(d));
  EXPECT_GE(mid.bytesMax, mid.bytesNow);
  EXPECT_GE(mid.blocksMax, mid.blocksNow);
  EXPECT_GE(strmem->getSize(s), 100u);

  m = uimem->realloc(m, 5000); // a moving or growing resize counts one free, no malloc
  memfree_anywhere(s);
  tmpmem->free(m);
  memfree_default(d);
  memfree_anywhere(nullptr);
  expect_balanced(a, snap(), 3, 4, 1);
  EXPECT_EQ(tmpmem->getSize(nullptr), 0u);
}

namespace
{
std::vector<std::pair<int, void *>> sub_frees;
template<int Owner> void record_sub_free(void *p)
{
  sub_frees.push_back({Owner, p});
}
} // namespace

// Blocks inside a registered range go to its owner, whatever the order the
// ranges were added in; everything else, and a range once removed, to the heap.
TEST(MemAlloc, MemfreeAnywhereGivesSubHeapBlocksToTheirOwner)
{
  sub_frees.clear();
  char *r[3];
  for (char *&x : r) x = (char *)tmpmem->alloc(4096);
  mem_add_sub_heap(r[1], 4096, record_sub_free<1>);
  mem_add_sub_heap(r[2], 4096, record_sub_free<2>);
  mem_add_sub_heap(r[0], 4096, record_sub_free<0>);
  void *plain = tmpmem->alloc(64);

  ZarMemStatSnapshot a = snap();
  const struct
  {
    int range, ofs;
  } cases[] = {{1, 0}, {0, 4095}, {2, 100}, {1, 2048}};
  for (const auto &c : cases) memfree_anywhere(r[c.range] + c.ofs);
  ZarMemStatSnapshot b = snap();
  EXPECT_EQ(b.freeCalls, a.freeCalls) << "no sub-heap block reached the heap";
  ASSERT_EQ(sub_frees.size(), 4u);
  for (size_t i = 0; i < 4; i++)
  {
    EXPECT_EQ(sub_frees[i].first, cases[i].range) << i;
    EXPECT_EQ(sub_frees[i].second, r[cases[i].range] + cases[i].ofs) << i;
  }

  memfree_anywhere(plain);
  EXPECT_EQ(snap().freeCalls, b.freeCalls + 1);
  for (char *x : r) mem_remove_sub_heap(x);
  for (char *x : r) memfree_anywhere(x);
  EXPECT_EQ(sub_frees.size(), 4u);
  EXPECT_EQ(snap().freeCalls, b.freeCalls + 4);

  // Overlaps and unknown ranges are reported, and change nothing.
  testsupport::AssertRecorder rec;
  char *x = (char *)tmpmem->alloc(256);
  mem_add_sub_heap(x, 256, record_sub_free<0>);
  mem_add_sub_heap(x + 128, 256, record_sub_free<1>);
  mem_remove_sub_heap(x + 1);
  EXPECT_EQ(rec.conds(), (std::vector<std::string>{"!overlap", "found"}));
  mem_remove_sub_heap(x);
  memfree_anywhere(x);
  EXPECT_EQ(sub_frees.size(), 4u);
}

// Bytes now follow the heap's own usable sizes for every kind of block the
// heap hands out: small and large, mapped on their own, aligned, and moved
// by a growing realloc into a mapping.
TEST(MemAlloc, CountedBytesAreTheUsableSizesOfEveryKindOfBlock)
{
  const size_t sizes[] = {1, 24, 1000, 70000, 300000, size_t(4) << 20};
  const size_t aligns[] = {64, 4096, 0};
  ZarMemStatSnapshot a = snap();
  std::vector<void *> blocks;
  uint64_t usable = 0;
  for (size_t n : sizes)
  {
    blocks.push_back(tmpmem->alloc(n));
    for (size_t al : aligns)
    {
      void *base = nullptr;
      void *p = tmpmem->allocAligned(n, al, base);
      ASSERT_EQ(p, base);
      EXPECT_EQ(uintptr_t(p) % (al ? al : 4096), 0u);
      blocks.push_back(p);
    }
  }
  blocks.push_back(tmpmem->realloc(tmpmem->alloc(10), 600000));
  for (void *p : blocks)
  {
    EXPECT_GE(tmpmem->getSize(p), 1u);
    usable += tmpmem->getSize(p);
  }
  EXPECT_EQ(snap().bytesNow, a.bytesNow + usable);
  for (void *p : blocks) tmpmem->free(p);
  EXPECT_EQ(snap().bytesNow, a.bytesNow);
  EXPECT_EQ(snap().blocksNow, a.blocksNow);
}

TEST(MemAlloc, ReallocEdgesFollowTheCLibrary)
{
  ZarMemStatSnapshot a = snap();
  void *p = tmpmem->realloc(nullptr, 32); // a fresh block: counted, but as a realloc call
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(snap().blocksNow, a.blocksNow + 1);
  EXPECT_EQ(tmpmem->realloc(p, 0), nullptr); // released, no out-of-memory path
  expect_balanced(a, snap(), 0, 1, 2);

  void *q = memrealloc_default(nullptr, 8);
  EXPECT_TRUE(tmpmem->expand(q, tmpmem->getSize(q)));
  EXPECT_FALSE(tmpmem->expand(q, tmpmem->getSize(q) + 1));
  tmpmem->shrink(q, 1); // stays where it is
  EXPECT_GE(tmpmem->getSize(q), 8u);
  tmpmem->free(q);
  expect_balanced(a, snap(), 0, 2, 3);
}

TEST(MemAlloc, StrDupAndZeroedAndAligned)
{
  ZarMemStatSnapshot a = snap();
  EXPECT_EQ(str_dup(nullptr, strmem), nullptr);
  char *e = str_dup("", strmem);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e[0], 0);
  char *t = str_dup("hello", midmem);
  EXPECT_STREQ(t, "hello");

  unsigned char *z = (unsigned char *)memcalloc_default(13, 3);
  for (int i = 0; i < 39; i++) ASSERT_EQ(z[i], 0);

  void *al = memalloc_aligned_default(256, 40);
  EXPECT_EQ((uintptr_t)al % 256, 0u);
  void *base = nullptr;
  void *pg = tmpmem->allocAligned(10, 0, base); // 0 asks for page alignment
  EXPECT_EQ(pg, base);
  EXPECT_EQ((uintptr_t)pg % 4096, 0u);

  for (void *p : {(void *)e, (void *)t, (void *)z, al, pg}) memfree_anywhere(p);
  expect_balanced(a, snap(), 5, 5, 0);
}

TEST(MemAlloc, MemsetDw)
{
  uint32_t w[4] = {1, 2, 3, 4};
  memset_dw(w, 0x11223344, 3);
  EXPECT_EQ(w[0], 0x11223344u);
  EXPECT_EQ(w[2], 0x11223344u);
  EXPECT_EQ(w[3], 4u);
  memset_dw(w, 0, 0);
  memset_dw(w, 0, -5);
  EXPECT_EQ(w[0], 0x11223344u);
}

// Freed blocks are kept by their thread and handed out again: every block
// handed out is its own (a pattern written into each whole block survives),
// and the counts and bytes stay exact through sizes of every kind, more
// blocks of one size than are kept, and more bytes than are kept in all.
TEST(MemAlloc, ReusedBlocksAreDistinctAndExactlyCounted)
{
  const size_t sizes[] = {0, 1, 24, 25, 100, 500, 1000, 1032, 1033, 2000, 70000};
  ZarMemStatSnapshot a = snap();
  for (int round = 0; round < 3; round++)
  {
    SCOPED_TRACE(round);
    std::vector<void *> blocks;
    uint64_t usable = 0;
    for (int i = 0; i < 40; i++)
      for (size_t n : sizes)
      {
        void *p = (i + round) % 3 ? tmpmem->alloc(n) : tmpmem->tryAlloc(n);
        ASSERT_NE(p, nullptr);
        const size_t u = tmpmem->getSize(p);
        ASSERT_GE(u, n);
        memset(p, (int)(blocks.size() & 0xFF), u);
        usable += u;
        blocks.push_back(p);
      }
    EXPECT_EQ(snap().bytesNow, a.bytesNow + usable);
    EXPECT_EQ(snap().blocksNow, a.blocksNow + (int)blocks.size());
    int overwritten = 0;
    for (size_t b = 0; b < blocks.size(); b++)
    {
      const unsigned char *c = (const unsigned char *)blocks[b];
      for (size_t k = 0, u = tmpmem->getSize(blocks[b]); k < u; k++) overwritten += c[k] != (b & 0xFF);
    }
    EXPECT_EQ(overwritten, 0);
    for (size_t b = 0; b < blocks.size(); b++) (b & 1 ? strmem : tmpmem)->free(blocks[blocks.size() - 1 - b]);
    EXPECT_EQ(snap().bytesNow, a.bytesNow);
    EXPECT_EQ(snap().blocksNow, a.blocksNow);
  }
  expect_balanced(a, snap(), 3 * 40 * 11, 3 * 40 * 11, 0);
}

// What an ending thread kept goes back to the heap.
TEST(MemAlloc, AnEndingThreadGivesItsKeptBlocksBack)
{
  auto run = []
  {
    std::thread(
        []
        {
          void *v[64];
          for (void *&p : v) p = tmpmem->alloc(1000);
          for (void *p : v) tmpmem->free(p);
        })
        .join();
  };
  run(); // what a first thread leaves for good (its arena's own blocks)
  const size_t before = heap_in_use();
  run();
  // Sixteen kept blocks of 1000 bytes would stay in use; the thread's own bookkeeping moves a few bytes.
  EXPECT_LE(heap_in_use(), before + 1024);
}

// Blocks allocated on one thread and freed on another, from threads that end
// before the totals are read: nothing is lost with the exiting threads.
TEST(MemAlloc, StatisticsBalanceAcrossThreads)
{
  set_memory_thread_safe(true);
  ZarMemStatSnapshot a = snap();
  const int kThreads = 4, kBlocks = 2000;
  std::vector<std::vector<void *>> made(kThreads);
  {
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; t++)
      ts.emplace_back(
          [&, t]
          {
            IMemAlloc *pick[] = {tmpmem, strmem, midmem, globmem};
            for (int i = 0; i < kBlocks; i++)
            {
              void *p = pick[i % 4]->alloc(16 + (i % 200));
              if (i % 2) p = pick[(i + 1) % 4]->realloc(p, 300);
              made[t].push_back(p);
            }
          });
    for (auto &t : ts) t.join();
  }
  EXPECT_EQ(snap().blocksNow, a.blocksNow + kThreads * kBlocks);
  EXPECT_GE(snap().blocksMax, a.blocksNow + kThreads * kBlocks);
  {
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; t++)
      ts.emplace_back(
          [&, t]
          {
            for (void *p : made[(t + 1) % kThreads]) memfree_anywhere(p);
          });
    for (auto &t : ts) t.join();
  }
  expect_balanced(a, snap(), kThreads * kBlocks, kThreads * kBlocks * 3 / 2, kThreads * kBlocks / 2);
  set_memory_thread_safe(false);
}

TEST(MemAlloc, ThreadSafeSwitchOffIsBalanced)
{
  testsupport::AssertRecorder checks;
  set_memory_thread_safe(false); // nothing was switched on here
  enable_protectable_alloc(true);
  EXPECT_EQ(checks.conds(), (std::vector<std::string>{"memory_thread_safe_ref>0", "0"}));
}

TEST(MemAlloc, StatisticsReport)
{
  void *keep = tmpmem->alloc(3000);
  char buf[2048];
  get_memory_stats(buf, sizeof(buf));
  ZarMemStatSnapshot s = snap();
  std::string r = buf;
  EXPECT_EQ(r.rfind("--- Mem stats ---\n", 0), 0u) << r;
  char line[160];
  snprintf(line, sizeof(line), "  pointers(max/now):           %9d/%9d\n", s.blocksMax, s.blocksNow);
  EXPECT_NE(r.find(line), std::string::npos) << r;
  EXPECT_NE(r.find("  crt calls(malloc/realloc/free):          0/        0/        0\n"), std::string::npos) << r;
  EXPECT_NE(r.find("  crt memory(max/now):                     0/        0  (     0/     0 K)\n"), std::string::npos) << r;
  EXPECT_NE(r.find("  commited(max/now):                0/     0 K\n"), std::string::npos) << r;
  EXPECT_EQ(r.back(), '\n');
  tmpmem->free(keep);

  // Nothing for a zero length; a small buffer gets a cut, terminated text.
  memset(buf, 'x', sizeof(buf));
  get_memory_stats(buf, 0);
  EXPECT_EQ(buf[0], 'x');
  get_memory_stats(buf, 10);
  EXPECT_STREQ(buf, "--- Mem s");
  EXPECT_EQ(buf[10], 'x');

  // The driver hook appends through the same writer.
  d3d_dump_memory_stat = [](LimitedBufferWriter &w) { w.append("GPU\n", 4); };
  get_memory_stats(buf, sizeof(buf));
  d3d_dump_memory_stat = nullptr;
  r = buf;
  EXPECT_EQ(r.substr(r.size() - 4), "GPU\n");
}

TEST(LimitedBufferWriter, CutsAndTerminates)
{
  char buf[8];
  memset(buf, 'x', sizeof(buf));
  LimitedBufferWriter w(buf, sizeof(buf));
  w.append("abc", 3); // fits: no terminator yet
  EXPECT_EQ(w.left, 5);
  EXPECT_EQ(memcmp(buf, "abcx", 4), 0);
  w.append("defgh", 5); // exactly the room left: cut to leave space for the zero
  EXPECT_EQ(w.left, 0);
  EXPECT_STREQ(buf, "abcdefg");
  w.append("z", 1);
  w.aprintf("%d", 5);
  EXPECT_STREQ(buf, "abcdefg");

  LimitedBufferWriter f(buf, sizeof(buf));
  f.aprintf("%s", "12");
  EXPECT_EQ(f.left, 6);
  f.aprintf("%s", "3456789");
  EXPECT_LE(f.left, 0);
  EXPECT_STREQ(buf, "1234567");
}

// A request the heap cannot meet asks the hook again and again while it
// answers true, then logs the statistics and ends in the fatal error.
TEST(MemAllocDeathTest, OutOfMemoryAsksTheHookThenIsFatal)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static int asked = 0;
        zgs_on_out_of_memory = [](size_t n)
        {
          fprintf(stderr, "hook %d size %zu\n", ++asked, n);
          return asked < 3;
        };
        zgs_report_fatal_error = [](const char *, const char *msg, const char *) { fprintf(stderr, "REPORT %s\n", msg); };
        tmpmem->alloc(SIZE_MAX / 2);
        fprintf(stderr, "returned\n");
      },
      ::testing::ExitedWithCode(1),
      "hook 1 size 9223372036854775807\n(.*\n)?hook 2 size 9223372036854775807\n(.*\n)?hook 3 size "
      "9223372036854775807\n(.*\n)?REPORT Not enough memory to alloc [0-9]+ bytes\n");
}

// Before the hook is asked, the blocks the thread kept go back to the heap.
TEST(MemAllocDeathTest, OutOfMemoryFirstGivesKeptBlocksBack)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // 32 blocks of two sizes: the C library keeps up to 7 of a size itself, counted as in
        // use, so at least 18 must show as given back. (Under a sanitizer the C library's
        // heap does not hold the blocks at all.)
        static size_t inUse;
        static bool counted;
        const size_t before = heap_in_use();
        void *v[32];
        for (int i = 0; i < 32; i++) v[i] = tmpmem->alloc(i & 1 ? 1000 : 900);
        inUse = heap_in_use();
        counted = inUse >= before + 16000;
        for (void *p : v) tmpmem->free(p);
        zgs_on_out_of_memory = [](size_t)
        {
          fprintf(stderr, "kept %s\n", !counted || heap_in_use() + 16000 <= inUse ? "none" : "some");
          return false;
        };
        zgs_report_fatal_error = [](const char *, const char *, const char *) {};
        tmpmem->alloc(SIZE_MAX / 2);
      },
      ::testing::ExitedWithCode(1), "kept none\n");
}

// A block freed twice stops the process, as the C library's heap does,
// instead of being handed out twice.
TEST(MemAllocDeathTest, ADoubleFreeIsFatal)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        zgs_report_fatal_error = [](const char *, const char *msg, const char *) { fprintf(stderr, "REPORT %s\n", msg); };
        void *p = tmpmem->alloc(40);
        tmpmem->free(p);
        tmpmem->free(p);
      },
      "double free|freed by thread"); // ours, or the address sanitizer's report of a freed block
}

TEST(MemAllocDeathTest, ReallocOutOfMemoryIsFatalAndNamesTheBlock)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        zgs_report_fatal_error = [](const char *, const char *msg, const char *) { fprintf(stderr, "REPORT %s\n", msg); };
        void *p = tmpmem->alloc(16);
        tmpmem->realloc(p, SIZE_MAX / 2);
      },
      ::testing::ExitedWithCode(1), "REPORT Not enough memory in realloc\\(0x[0-9a-f]+,[0-9]+\\) call");
}

TEST(MemAlloc, TryAllocReportsFailureWithNull)
{
  ZarMemStatSnapshot a = snap();
  static int asked = 0;
  zgs_on_out_of_memory = [](size_t) { return ++asked, false; };
  EXPECT_EQ(tmpmem->tryAlloc(SIZE_MAX / 2), nullptr);
  zgs_on_out_of_memory = nullptr;
  EXPECT_EQ(asked, 0);
  expect_balanced(a, snap(), 0, 0, 0);
}
