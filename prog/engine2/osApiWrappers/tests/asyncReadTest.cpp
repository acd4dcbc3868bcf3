/*
 * Drives the asynchronous file reader through the life of a slot: allocate it, start a read on it,
 * poll until the read completes, then free it. The cases cover an exhausted slot pool and bad
 * frees, short and failing reads, the retry hook, and the page-cache path measured against the
 * asynchronous one. The slot pool, the read-error hook and the cached-read switch outlive a single
 * test, so the tests give back their slots and restore those settings at the end.
 */
#include <osApiWrappers/asyncRead.h>

#include "fakeImages.h"

#include <testSupport/logRecorder.h>
#include <testSupport/pollUntil.h>
#include <testSupport/tempDir.h>

#include <osApiWrappers/aux_/asyncReadCached.h>
#include <osApiWrappers/aux_/fileHooks.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

using testsupport::LogRecorder;
using testsupport::TempDir;

namespace
{
// Polling stops at the first check that reports completion, and that check also collects the byte
// count. A further check on the same slot reports 0 bytes, so use the value left in `bytes`
// instead of asking again.
bool wait_complete(int slot, int &bytes)
{
  return testsupport::poll_until([&] { return zfa_check_complete(slot, bytes); });
}
} // namespace

TEST(AsyncRead, SlotPoolLimitsAndBadFrees)
{
  std::vector<int> slots;
  for (int i = 0; i < 64; i++) slots.push_back(zfa_alloc_asyncdata());
  // Handles come out in order from 0, which holds only while the pool is untouched: a slot leaked
  // by an earlier test would fail here.
  for (int i = 0; i < 64; i++) ASSERT_EQ(slots[i], i);
  {
    LogRecorder log({LOGLEVEL_DEBUG});
    EXPECT_EQ(zfa_alloc_asyncdata(), -1);
    EXPECT_TRUE(log.hasText("no more free handles"));
  }
  zfa_free_asyncdata(5);
  // Slot 5 is the only free one in a full pool, so no other handle can be returned.
  EXPECT_EQ(zfa_alloc_asyncdata(), 5);
  {
    LogRecorder log({LOGLEVEL_DEBUG});
    zfa_free_asyncdata(64);
    zfa_free_asyncdata(-1);
    // The first free of 7 is valid and the second one produces the message.
    zfa_free_asyncdata(7);
    zfa_free_asyncdata(7);
    EXPECT_TRUE(log.hasText("incorrect handle: 64"));
    EXPECT_TRUE(log.hasText("incorrect handle: -1"));
    EXPECT_TRUE(log.hasText("already freed handle: 7"));
  }
  // Slot 7 is skipped because it was freed above and has not been handed out again.
  for (int i = 0; i < 64; i++)
    if (i != 7) zfa_free_asyncdata(i);
  // Starting from 99 shows that the check writes 0 even for an idle slot.
  int bytes = 99;
  EXPECT_TRUE(zfa_check_complete(3, bytes)); // nothing pending
  EXPECT_EQ(bytes, 0);
}

TEST(AsyncRead, ReadsAtOffsetsAndReportsErrors)
{
  TempDir dir;
  std::string content;
  // The letters repeat every 26 bytes, so the text tells where a read began: offset 8192 must
  // start with 'c', as 8192 % 26 is 2.
  for (int i = 0; i < 10000; i++) content += char('a' + i % 26);
  std::string path = dir.put("data.bin", content);
  // A failed open is reported as 0, not as the -1 of the POSIX call, so valid handles are tested
  // with > 0.
  EXPECT_EQ(zfa_open_for_read(dir.file("missing").c_str()), 0);
  int fd = zfa_open_for_read(path.c_str());
  ASSERT_GT(fd, 0);
  EXPECT_EQ(zfa_file_length(fd), 10000);
  EXPECT_EQ(zfa_chunk_size(path.c_str()), 2048);

  int slot = zfa_alloc_asyncdata();
  ASSERT_GE(slot, 0);
  std::vector<char> buf(4096);
  ASSERT_TRUE(zfa_read_async(fd, slot, 8192, buf.data(), 4096));
  // -2 is neither a byte count nor the -1 of a failed read, so a value left unwritten would show.
  int bytes = -2;
  ASSERT_TRUE(wait_complete(slot, bytes));
  EXPECT_EQ(bytes, 10000 - 8192); // short at the end of the file
  EXPECT_EQ(std::string(buf.data(), 1808), content.substr(8192));
  EXPECT_TRUE(zfa_check_complete(slot, bytes)); // collected
  EXPECT_EQ(bytes, 0);

  // A read error without the hook reports -1 bytes.
  int wfd = open(dir.file("w").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(wfd, 0);
  // A read on a write-only descriptor may be refused at once or accepted and fail later; only the
  // second case has a result to collect.
  if (zfa_read_async(wfd, slot, 0, buf.data(), 16))
  {
    ASSERT_TRUE(wait_complete(slot, bytes));
    EXPECT_EQ(bytes, -1);
  }
  close(wfd);

  // The hook may retry a failed read; its answer decides.
  static int calls;
  // The counter is static because the hook is a plain function pointer and its lambda cannot
  // capture. Resetting it here keeps repeated runs of the test correct.
  calls = 0;
  auto prev = zar_on_read_error_cb;
  // The first failure makes calls 1, and 1 < 2 asks for a retry; the second makes it 2 and gives
  // up.
  zar_on_read_error_cb = [](FILE *, long, int) { return ++calls < 2; };
  int rfd = zfa_open_for_read(path.c_str());
  // Nothing may open a file between this close and the read, or the descriptor number could be
  // reused and the read would succeed.
  close(rfd); // a stale descriptor: the read fails
  ASSERT_TRUE(zfa_read_async(rfd, slot, 0, buf.data(), 16));
  ASSERT_TRUE(wait_complete(slot, bytes));
  EXPECT_EQ(calls, 2); // retried once, then given up
  EXPECT_EQ(bytes, -1);
  zar_on_read_error_cb = prev;

  zfa_free_asyncdata(slot);
  zfa_close(fd);
  zfa_close(0);
}

// Requests served from the page cache give what the asynchronous read
// gives: the same bytes and counts inside the file, across its end and past
// it, for a file in the cache and one pushed out of it.
TEST(AsyncRead, CachedPathReadsWhatTheAsynchronousOneReads)
{
  TempDir dir;
  std::string content(300000, '\0');
  for (size_t i = 0; i < content.size(); i++) content[i] = char(i * 7919 >> 5);
  const std::string path = dir.put("data.bin", content);
  const int fd = zfa_open_for_read(path.c_str());
  ASSERT_GT(fd, 0);
  const int slot = zfa_alloc_asyncdata();
  ASSERT_GE(slot, 0);
  struct Req
  {
    int offset, size;
  };
  // In order: a large read from the start, a single byte, an unaligned offset, a read with 2048 of
  // its 4096 bytes inside the file, one starting exactly at the end, and one wholly past it.
  const Req reqs[] = {{0, 98304}, {4096, 1}, {100001, 65536}, {300000 - 2048, 4096}, {300000, 2048}, {400000, 16}};
  const bool was = zfa_aux::cached_reads();
  for (bool evict : {false, true})
    for (const Req &r : reqs)
    {
      SCOPED_TRACE(testing::Message() << "evicted " << evict << " at " << r.offset << " size " << r.size);
      std::string got[2];
      int counts[2] = {-5, -5};
      for (int cached = 0; cached < 2; cached++)
      {
        zfa_aux::set_cached_reads(cached == 1);
        // Done before both reads of a pair, since the first read can bring the pages back into the
        // cache. The call is only advice to the kernel, and the comparison holds whether or not it
        // is followed.
        if (evict) posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        // Whole buffers are compared below, so the '#' filler also checks that both paths leave
        // the same bytes after a short read.
        std::vector<char> buf(r.size, '#');
        ASSERT_TRUE(zfa_read_async(fd, slot, r.offset, buf.data(), r.size));
        ASSERT_TRUE(wait_complete(slot, counts[cached]));
        got[cached].assign(buf.data(), buf.size());
      }
      EXPECT_EQ(counts[1], counts[0]);
      EXPECT_EQ(got[1], got[0]);
      // For the request at 297952 this is min(4096, 2048) = 2048; at 300000 and 400000 it is 0.
      // Without the first test the last one would come out negative.
      const int inFile = r.offset >= 300000 ? 0 : std::min(r.size, 300000 - r.offset);
      EXPECT_EQ(counts[0], inFile);
      if (inFile > 0)
      {
        EXPECT_EQ(got[0].substr(0, inFile), content.substr(r.offset, inFile));
      }
    }

  // Where the system serves cached reads at all, a cached request is over
  // before it is first polled.
  std::vector<char> buf(4096);
  zfa_aux::set_cached_reads(true);
  if (zfa_aux::read_cached(fd, buf.data(), 4096, 0) == 4096)
  {
    ASSERT_TRUE(zfa_read_async(fd, slot, 8192, buf.data(), 4096));
    int bytes = -5;
    EXPECT_TRUE(zfa_check_complete(slot, bytes));
    EXPECT_EQ(bytes, 4096);
    EXPECT_EQ(std::string(buf.data(), 4096), content.substr(8192, 4096));
  }
  zfa_aux::set_cached_reads(was);
  zfa_free_asyncdata(slot);
  zfa_close(fd);
}
