// Memory streams: bounds and positions of the flat readers and writers, and
// the chunk chain read and written across chunk borders.
#include <ioSys/memIo.h>
#include <memory/memAlloc.h>
#include <testSupport/streamChecks.h>

#include <gtest/gtest.h>

#include <string.h>

#include <numeric>
#include <vector>

static std::vector<char> pattern(int n)
{
  std::vector<char> v(n);
  for (int i = 0; i < n; i++) v[i] = char(i * 7 + i / 251);
  return v;
}

TEST(MemGeneralLoadCB, BoundsAndPositions)
{
  const char src[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  MemGeneralLoadCB cb(src, 10);
  EXPECT_NE(cb.data(), (const void *)src); // an owned copy
  EXPECT_STREQ(cb.getTargetName(), "(mem)");
  char buf[4] = {};
  cb.seekto(8);
  EXPECT_LOAD_THROW(cb.read(buf, 4), "read error", 8);
  EXPECT_EQ(cb.tell(), 8);
  EXPECT_EQ(cb.tryRead(buf, 4), 2);
  EXPECT_EQ(buf[0], 8);
  EXPECT_EQ(buf[1], 9);
  EXPECT_EQ(cb.tryRead(buf, 4), 0);
  cb.seekto(10);
  EXPECT_LOAD_THROW(cb.seekto(11), "seek ofs out of range", 10);
  EXPECT_LOAD_THROW(cb.seekrel(-11), "seek ofs out of range", 10);
  cb.seekrel(-10);
  EXPECT_EQ(cb.tell(), 0);

  cb.seekto(9);
  cb.resize(4); // shorter: the position follows the end
  EXPECT_EQ(cb.size(), 4);
  EXPECT_EQ(cb.tell(), 4);
  char *c = (char *)cb.copy();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(memcmp(c, src, 4), 0);
  globmem->free(c);
  cb.clear();
  EXPECT_EQ(cb.copy(), nullptr);
  EXPECT_EQ(cb.tryRead(buf, 1), 0);

  // Block framing over the buffer.
  const int framed[3] = {4, 77, 99};
  MemGeneralLoadCB fb(framed, sizeof(framed));
  EXPECT_EQ(fb.beginBlock(), 4);
  EXPECT_EQ(fb.getBlockRest(), 4);
  fb.endBlock();
  EXPECT_EQ(fb.readInt(), 99);
}

TEST(InPlaceMemLoadCB, ReadsWithoutCopyingAndLeavesTheBuffer)
{
  std::vector<char> src = pattern(64);
  {
    InPlaceMemLoadCB cb(src.data(), (int)src.size());
    EXPECT_EQ(cb.data(), (const void *)src.data());
    char buf[64];
    cb.read(buf, 64);
    EXPECT_EQ(memcmp(buf, src.data(), 64), 0);
  }
  EXPECT_EQ(src, pattern(64)); // still there, still ours (ASan would flag a free)
}

TEST(DynamicMemGeneralSaveCB, GrowsInStepsAndSeeksWithinTheData)
{
  DynamicMemGeneralSaveCB cb(tmpmem, 0, 1024);
  EXPECT_EQ(cb.capacity(), 0);
  char one = 'x';
  cb.write(&one, 1);
  EXPECT_EQ(cb.capacity(), 1024);
  std::vector<char> more = pattern(1024);
  cb.write(more.data(), 1024);
  EXPECT_EQ(cb.capacity(), 2048);
  EXPECT_EQ(cb.size(), 1025);
  cb.seekto(0);
  cb.seektoend(0);
  EXPECT_EQ(cb.tell(), 1025);
  EXPECT_SAVE_THROW(cb.seektoend(1), "seek pos out of range", 1025);
  EXPECT_SAVE_THROW(cb.seekto(1026), "seek pos out of range", 1025);

  // Overwrite inside the data does not move its end.
  cb.seekto(1);
  cb.write("ab", 2);
  EXPECT_EQ(cb.size(), 1025);
  const char *d = (const char *)cb.data();
  EXPECT_EQ(d[0], 'x');
  EXPECT_EQ(d[1], 'a');
  EXPECT_EQ(d[3], more[2]);

  EXPECT_SAVE_THROW(cb.setsize(-5), "size out of range", -5);
  cb.setsize(3000);
  EXPECT_EQ(cb.size(), 3000);
  EXPECT_EQ(cb.capacity(), 3072);
  cb.setsize(2);
  EXPECT_EQ(cb.tell(), 2);
  char *c = (char *)cb.copy();
  EXPECT_EQ(memcmp(c, "xa", 2), 0);
  tmpmem->free(c);
  cb.resize(0);
  EXPECT_EQ(cb.size(), 0);
  EXPECT_EQ(cb.copy(), nullptr);
}

TEST(MemoryChain, WritesAndReadsAcrossChunkBorders)
{
  MemorySaveCB sv(100);
  int64_t first = sv.getCapacity();
  EXPECT_GE(first, 100);
  std::vector<char> data = pattern(50000);
  sv.write(data.data(), 1000);
  MemoryChainedData *head = sv.getMem();
  ASSERT_NE(head->next, nullptr);
  EXPECT_GE(head->next->size, 16384);
  EXPECT_EQ(head->next->offset, head->size);
  // A block that straddles the border is patched in both chunks.
  sv.beginBlock();
  sv.write(data.data() + 1000, 49000 - 1000);
  sv.endBlock();
  EXPECT_EQ(sv.tell(), 49004);
  for (MemoryChainedData *c = head; c->next; c = c->next) EXPECT_EQ(c->next->offset, c->offset + c->size);

  MemoryChainedData *chain = sv.takeMem();
  EXPECT_EQ(sv.getMem(), nullptr);
  MemoryLoadCB ld(chain, true); // the reader frees it now
  std::vector<char> back(1000);
  ld.read(back.data(), 1000);
  EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin()));
  EXPECT_EQ(ld.beginBlock(), 48000);
  back.resize(48000);
  ld.read(back.data(), 48000);
  EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin() + 1000));
  ld.endBlock();
  char b;
  EXPECT_EQ(ld.tryRead(&b, 1), 0);

  // Seeks clamp to the data; a relative seek outside it throws but stays clamped.
  ld.seekto(1 << 30);
  EXPECT_EQ(ld.tell(), 49004);
  ld.seekto(-3);
  EXPECT_EQ(ld.tell(), 0);
  EXPECT_LOAD_THROW(ld.seekrel(-1), "seek error", 0);
  EXPECT_EQ(ld.tell(), 0);
  ld.seekrel(head->size - 2);
  char two[4];
  ld.read(two, 4); // two bytes on each side of the border
  EXPECT_EQ(memcmp(two, data.data() + head->size - 2, 4), 0);
}

TEST(MemoryChain, ReadsStopAtTheBlockEndAndZeroFill)
{
  MemorySaveCB sv;
  sv.beginBlock();
  sv.writeInt(0x11223344);
  sv.endBlock();
  sv.writeInt(0x55667788);
  MemoryLoadCB ld(sv.getMem(), false);
  ld.beginBlock();
  char buf[8];
  memset(buf, 0x7F, sizeof(buf));
  EXPECT_LOAD_THROW(ld.read(buf, 8), "read error", 8);
  int v;
  memcpy(&v, buf, 4);
  EXPECT_EQ(v, 0x11223344);
  EXPECT_EQ(buf[4] | buf[5] | buf[6] | buf[7], 0);
  ld.seekto(4);
  EXPECT_EQ(ld.tryRead(buf, 8), 4);
  ld.endBlock();
  EXPECT_EQ(ld.readInt(), 0x55667788);
  EXPECT_LOAD_THROW(ld.readInt(), "read error", 12);
}

TEST(MemoryChain, ChunkSizesAndSeeksGrowTheChain)
{
  MemorySaveCB sv;
  sv.setMcdMinMax(256, 1024);
  sv.write(nullptr, 0); // nothing at all
  EXPECT_EQ(sv.getMem(), nullptr);
  sv.seekto(0);
  EXPECT_EQ(sv.tell(), 0);
  std::vector<char> data = pattern(3000);
  sv.write(data.data(), 3000);
  int chunks = 0;
  for (MemoryChainedData *c = sv.getMem(); c; c = c->next, chunks++) EXPECT_LE(c->size, 1024 + 64) << "chunk " << chunks;
  EXPECT_GE(chunks, 3);
  // Seeking past the end grows the chain; the gap reads back as zeros.
  sv.seekto(5000);
  sv.write("z", 1);
  sv.seektoend(0);
  EXPECT_EQ(sv.tell(), 5001);
  MemoryLoadCB ld(sv.getMem(), false);
  std::vector<char> back(5001);
  ld.read(back.data(), 5001);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
  EXPECT_EQ(back[5000], 'z');
  for (int i = 3000; i < 5000; i++)
    if (back[i]) FAIL() << "gap byte " << i;
}

// A fixed range is never written short: the write throws and writes nothing.
TEST(MemorySaveCB, WritePastTheRangeEndThrows)
{
  MemorySaveCB sv(64);
  sv.setRange(0, 10);
  sv.write("12345678", 8);
  EXPECT_SAVE_THROW(sv.write("abcd", 4), "write past the end of the range", 8);
  EXPECT_EQ(sv.tell(), 8);
  sv.write("90", 2);
  EXPECT_EQ(sv.tell(), 10);
  EXPECT_EQ(memcmp(sv.getMem()->data(), "1234567890", 10), 0);
  sv.seekto(50); // kept inside the range
  EXPECT_EQ(sv.tell(), 10);
  EXPECT_SAVE_THROW(sv.write("x", 1), "write past the end of the range", 10);

  // setMem puts the range back to its default and rewinds.
  MemoryChainedData *chain = sv.takeMem();
  sv.setMem(chain, true);
  sv.seekto(20);
  sv.write("x", 1);
  EXPECT_EQ(sv.tell(), 21);
}

TEST(MemorySaveCB, TakeMemHandsTheChainOver)
{
  MemoryChainedData *chain;
  {
    MemorySaveCB sv(32);
    sv.beginBlock();
    sv.write("abc", 3); // takeMem closes the open block
    chain = sv.takeMem();
  }
  ASSERT_NE(chain, nullptr);
  int len;
  memcpy(&len, chain->data(), 4);
  EXPECT_EQ(len, 3);
  EXPECT_EQ(chain->used, 7);
  MemoryChainedData::deleteChain(chain);
}
