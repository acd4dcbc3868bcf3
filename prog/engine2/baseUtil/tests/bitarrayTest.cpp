// Bit arrays: growth clearing new bits (also bits a shrink left behind),
// range fills across word edges, reads and writes outside the size.
#include <util/bitarray.h>

#include <gtest/gtest.h>

#include <vector>

namespace
{
std::vector<int> set_bits(const Bitarray &b)
{
  std::vector<int> r;
  for (int i = 0; i < b.size(); i++)
    if (b[i]) r.push_back(i);
  return r;
}
} // namespace

TEST(Bitarray, ResizeClearsNewBitsEvenAfterAShrink)
{
  Bitarray b;
  b.resize(70);
  b.fill(0, 70, true);
  EXPECT_EQ(b.countSet(), 70);
  b.resize(5);
  EXPECT_EQ(b.countSet(), 5);
  const uint32_t *storage = b.words;
  b.resize(100); // the storage grows: old bits copied, the rest zero
  EXPECT_NE(b.words, storage);
  EXPECT_EQ(set_bits(b), (std::vector<int>{0, 1, 2, 3, 4}));
  b.resize(3);
  b.resize(64); // within the storage: bits 3..63 were set once
  EXPECT_EQ(set_bits(b), (std::vector<int>{0, 1, 2}));
  b.resize(0);
  EXPECT_EQ(b.size(), 0);
  EXPECT_NE(b.words, nullptr); // a shrink keeps the storage
  b.freeStorage();
  EXPECT_EQ(b.words, nullptr);
  EXPECT_EQ(b.wordCount, 0);
}

TEST(Bitarray, FillRangesClipAndCrossWords)
{
  struct Case
  {
    int from, to;
    int first, count; // expected set range
  } cases[] = {{0, 0, 0, 0},   {3, 3, 0, 0},     {5, 4, 0, 0},   {0, 1, 0, 1},      {31, 33, 31, 2},
               {1, 95, 1, 94}, {32, 64, 32, 32}, {-10, 2, 0, 2}, {90, 200, 90, 10}, {0, 100, 0, 100}};
  for (const Case &c : cases)
  {
    Bitarray b;
    b.resize(100);
    b.fill(c.from, c.to, true);
    std::vector<int> want;
    for (int i = c.first; i < c.first + c.count; i++) want.push_back(i);
    EXPECT_EQ(set_bits(b), want) << c.from << ".." << c.to;
    b.fill(c.from, c.to, false);
    EXPECT_EQ(b.countSet(), 0) << c.from << ".." << c.to;
  }
}

TEST(Bitarray, IndicesOutsideTheSizeReadZeroAndIgnoreWrites)
{
  Bitarray b;
  EXPECT_FALSE(b.get(0));
  b.set(0);
  EXPECT_EQ(b.size(), 0);
  b.resize(33);
  b.set(-1);
  b.set(33);
  b.set(32);
  b.set(7, true);
  EXPECT_EQ(set_bits(b), (std::vector<int>{7, 32}));
  EXPECT_FALSE(b.get(-1));
  EXPECT_FALSE(b.get(1 << 30));
  b.clr(32);
  b.set(7, false);
  EXPECT_EQ(b.countSet(), 0);
  b.fill(0, 33, true);
  b.clearAll();
  EXPECT_EQ(b.countSet(), 0);
  EXPECT_EQ(b.size(), 33);
}
