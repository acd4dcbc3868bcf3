// The region allocator.
#include <memory/regionMemAlloc.h>

#include <gtest/gtest.h>
#include <string.h>

TEST(RegionMemAlloc, BumpsWithinRegionsAndAddsRegionsWhenFull)
{
  RegionMemPool *first = RegionMemPool::create(256);
  ASSERT_NE(first, nullptr);
  // A request for zero bytes yields null and takes no room, which is why the next block still
  // starts at data().
  EXPECT_EQ(RegionMemPool::alloc(first, 0, 8, 0x4000), nullptr);
  char *a = (char *)RegionMemPool::alloc(first, 10, 8, 0x4000);
  char *b = (char *)RegionMemPool::alloc(first, 10, 8, 0x4000);
  EXPECT_EQ(a, first->data());
  EXPECT_EQ(b, a + 16); // aligned up
  // The first block ends at 10, the second starts at 16 and ends at 26. Padding before a block
  // counts as used, while the end is not rounded up.
  EXPECT_EQ(first->used, 26u);
  EXPECT_EQ(first->next, nullptr);

  // Larger than the minimum region: a region of its own size plus the alignment.
  char *big = (char *)RegionMemPool::alloc(first, 20000, 16, 0x4000);
  ASSERT_NE(first->next, nullptr);
  EXPECT_EQ(big, first->next->data());
  EXPECT_GE(first->next->capacity(), 20016u);
  EXPECT_EQ((uintptr_t)big % 16, 0u);
  memset(big, 1, 20000);

  // Earlier regions with room are used again.
  char *c = (char *)RegionMemPool::alloc(first, 8, 8, 0x4000);
  // The first region stopped at 26, so the next multiple of 8 is 32, although a later region
  // exists by now.
  EXPECT_EQ(c, first->data() + 32);
  RegionMemPool::freeChain(first);
}

TEST(RegionMemAlloc, AllocatorFace)
{
  RegionMemAlloc r(0x4000, 8);
  EXPECT_TRUE(r.isEmpty());
  EXPECT_EQ(r.alloc(0), nullptr);
  char *p = (char *)r.alloc(100);
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(r.isEmpty());
  EXPECT_EQ(r.getSize(p), 100u);
  EXPECT_EQ(r.realloc(p, 50), p);
  EXPECT_EQ(r.getSize(p), 100u);
  // Growing past the recorded 100 bytes gives null instead of moving the block, and p stays
  // usable.
  EXPECT_EQ(r.realloc(p, 101), nullptr);
  EXPECT_TRUE(r.expand(p, 100));
  EXPECT_FALSE(r.expand(p, 101));
  char *q = (char *)r.tryAlloc(10);
  // Once q is allocated, p is no longer the last block and its size reads as 0.
  EXPECT_EQ(r.getSize(p), 0u);
  EXPECT_EQ(r.realloc(p, 10), nullptr); // no longer the last block
  r.free(q);
  void *base = nullptr;
  void *al = r.allocAligned(5, 64, base);
  EXPECT_EQ(al, base);
  EXPECT_EQ((uintptr_t)al % 64, 0u);
  // 100 blocks of 1000 bytes need 100000 bytes, far more than one region of 0x4000 (16384).
  for (int i = 0; i < 100; i++) memset(r.alloc(1000), 2, 1000); // spills into new regions
  r.destroy();
  EXPECT_EQ(r.alloc(10), nullptr);

  RegionMemAlloc none(0);
  EXPECT_EQ(none.alloc(10), nullptr);
}
