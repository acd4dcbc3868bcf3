// The frame allocator: bump order, giving back the most recent block, the
// fallback at the end of the buffer and off the main thread.
#include <memory/frameMem.h>
#include <kernel/log.h>

#include <gtest/gtest.h>

#include <string.h>
#include <thread>

namespace
{
class FrameMem : public ::testing::Test
{
protected:
  void SetUp() override
  {
    init_main_thread_id();
    fm = framemem_ptr();
    reset_framemem();
  }
  void TearDown() override { reset_framemem(); }
  IMemAlloc *fm = nullptr;
};

bool is_heap_block(void *p)
{
  // Frame blocks are unknown to the heap statistics; heap blocks are not.
  return tmpmem->getSize(p) > 0 && framemem_ptr()->getSize(p) == tmpmem->getSize(p);
}
} // namespace

TEST_F(FrameMem, BlocksAreAdjacentAndAligned)
{
  ASSERT_NE(fm, tmpmem);
  char *a = (char *)fm->alloc(0);
  char *b = (char *)fm->alloc(1);
  char *c = (char *)fm->alloc(17);
  char *d = (char *)fm->alloc(5);
  EXPECT_EQ((uintptr_t)a % 16, 0u);
  EXPECT_EQ(b - a, 16); // a zero-byte block still takes 16 bytes
  EXPECT_EQ(c - b, 16);
  EXPECT_EQ(d - c, 32);
  EXPECT_EQ(fm->getSize(d), 16u); // the most recent block
  EXPECT_EQ(fm->getSize(c), 0u);  // any earlier one
  memset(c, 1, 17);
}

TEST_F(FrameMem, OnlyTheMostRecentBlockComesBack)
{
  char *a = (char *)fm->alloc(40);
  char *b = (char *)fm->alloc(40);
  fm->free(b);
  EXPECT_EQ(fm->alloc(8), b); // reused
  fm->free(a);                // earlier block: ignored
  EXPECT_EQ(fm->alloc(8), b + 16);

  reset_framemem();
  a = (char *)fm->alloc(40);
  b = (char *)fm->alloc(40);
  fm->free(a); // the earlier one first changes nothing
  fm->free(b);
  fm->free(a);
  EXPECT_EQ(fm->alloc(1), b);
  fm->free(nullptr);
}

TEST_F(FrameMem, ReallocGrowsInPlaceOrCopies)
{
  char *a = (char *)fm->realloc(nullptr, 10);
  strcpy(a, "frame");
  EXPECT_EQ(fm->realloc(a, 16), a);  // its extent already holds it
  EXPECT_EQ(fm->realloc(a, 100), a); // the most recent block grows in place
  EXPECT_EQ(fm->getSize(a), 112u);
  char *b = (char *)fm->alloc(16);
  char *a2 = (char *)fm->realloc(a, 200); // no longer the most recent: moved
  EXPECT_EQ(a2, b + 16);
  EXPECT_STREQ(a2, "frame");
  EXPECT_FALSE(fm->expand(a2, 1));
}

TEST_F(FrameMem, AlignedBlocksAndTryAlloc)
{
  fm->alloc(16);
  void *base = nullptr;
  void *p = fm->allocAligned(10, 256, base);
  EXPECT_EQ(p, base);
  EXPECT_EQ((uintptr_t)p % 256, 0u);
  void *q = fm->allocAligned(10, 4, base); // raised to 16
  EXPECT_EQ((uintptr_t)q % 16, 0u);
  EXPECT_EQ((char *)q - (char *)p, 16);
  EXPECT_NE(fm->tryAlloc(32), nullptr);
}

TEST_F(FrameMem, EndOfBufferFallsBackToTmpmem)
{
  ZarMemStatSnapshot before = zar_get_mem_stat_snapshot();
  char *big = (char *)fm->alloc(FRAMEMEM_SIZE - 32);
  EXPECT_FALSE(fm->isEmpty());
  // tryAlloc must end before the buffer end; alloc may end exactly there.
  void *t = fm->tryAlloc(32);
  EXPECT_TRUE(is_heap_block(t));
  char *exact = (char *)fm->alloc(32);
  EXPECT_EQ(exact, big + FRAMEMEM_SIZE - 32);
  EXPECT_TRUE(fm->isEmpty());
  void *h = fm->alloc(1);
  EXPECT_TRUE(is_heap_block(h));
  EXPECT_EQ(zar_get_mem_stat_snapshot().blocksNow, before.blocksNow + 2);
  fm->free(h);
  fm->free(t);
  EXPECT_EQ(zar_get_mem_stat_snapshot().blocksNow, before.blocksNow);

  // A block that cannot grow in place moves to the heap with its contents.
  strcpy(exact, "tail");
  char *moved = (char *)fm->realloc(exact, 64);
  EXPECT_TRUE(is_heap_block(moved));
  EXPECT_STREQ(moved, "tail");
  fm->free(moved);
  EXPECT_EQ(zar_get_mem_stat_snapshot().blocksNow, before.blocksNow);
}

TEST_F(FrameMem, OtherThreadsGetTmpmem)
{
  void *main_block = framemem_proxy->alloc(16);
  EXPECT_EQ(framemem_proxy->getSize(main_block), 16u); // the frame state
  IMemAlloc *seen = nullptr;
  void *p = nullptr;
  size_t size_seen = 0;
  ZarMemStatSnapshot before = zar_get_mem_stat_snapshot();
  std::thread(
      [&]
      {
        seen = framemem_ptr();
        p = framemem_proxy->alloc(24);
        size_seen = framemem_proxy->getSize(p);
        reset_framemem(); // does nothing here
      })
      .join();
  EXPECT_EQ(seen, tmpmem);
  EXPECT_EQ(size_seen, tmpmem->getSize(p));
  EXPECT_EQ(zar_get_mem_stat_snapshot().blocksNow, before.blocksNow + 1);
  std::thread([&] { framemem_proxy->free(p); }).join();
  EXPECT_EQ(zar_get_mem_stat_snapshot().blocksNow, before.blocksNow);
  EXPECT_EQ(framemem_proxy->alloc(1), (char *)main_block + 16); // the reset elsewhere left it alone
}

TEST_F(FrameMem, FreeAboveTheMostRecentBlockIsFatal)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  char *a = (char *)fm->alloc(16);
  EXPECT_EXIT(
      {
        init_main_thread_id();
        fm->free(a + 64);
      },
      ::testing::ExitedWithCode(1), "");
}

TEST_F(FrameMem, EarlierBlockMovesPastAnAlignedOne)
{
  char *a = (char *)fm->alloc(16);
  strcpy(a, "early");
  void *base;
  fm->allocAligned(8, 512, base); // leaves a gap after a
  char *moved = (char *)fm->realloc(a, 40);
  EXPECT_STREQ(moved, "early");
  EXPECT_GT(moved, (char *)base);
}
