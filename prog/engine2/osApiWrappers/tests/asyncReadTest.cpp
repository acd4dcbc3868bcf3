#include <osApiWrappers/asyncRead.h>

#include "fakeImages.h"

#include <testSupport/logRecorder.h>
#include <testSupport/pollUntil.h>
#include <testSupport/tempDir.h>

#include <osApiWrappers/aux_/fileHooks.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

using testsupport::LogRecorder;
using testsupport::TempDir;

namespace
{
bool wait_complete(int slot, int &bytes)
{
  return testsupport::poll_until([&] { return zfa_check_complete(slot, bytes); });
}
} // namespace

TEST(AsyncRead, SlotPoolLimitsAndBadFrees)
{
  std::vector<int> slots;
  for (int i = 0; i < 64; i++) slots.push_back(zfa_alloc_asyncdata());
  for (int i = 0; i < 64; i++) ASSERT_EQ(slots[i], i);
  {
    LogRecorder log({LOGLEVEL_DEBUG});
    EXPECT_EQ(zfa_alloc_asyncdata(), -1);
    EXPECT_TRUE(log.hasText("no more free handles"));
  }
  zfa_free_asyncdata(5);
  EXPECT_EQ(zfa_alloc_asyncdata(), 5);
  {
    LogRecorder log({LOGLEVEL_DEBUG});
    zfa_free_asyncdata(64);
    zfa_free_asyncdata(-1);
    zfa_free_asyncdata(7);
    zfa_free_asyncdata(7);
    EXPECT_TRUE(log.hasText("incorrect handle: 64"));
    EXPECT_TRUE(log.hasText("incorrect handle: -1"));
    EXPECT_TRUE(log.hasText("already freed handle: 7"));
  }
  for (int i = 0; i < 64; i++)
    if (i != 7) zfa_free_asyncdata(i);
  int bytes = 99;
  EXPECT_TRUE(zfa_check_complete(3, bytes)); // nothing pending
  EXPECT_EQ(bytes, 0);
}

TEST(AsyncRead, ReadsAtOffsetsAndReportsErrors)
{
  TempDir dir;
  std::string content;
  for (int i = 0; i < 10000; i++) content += char('a' + i % 26);
  std::string path = dir.put("data.bin", content);
  EXPECT_EQ(zfa_open_for_read(dir.file("missing").c_str()), 0);
  int fd = zfa_open_for_read(path.c_str());
  ASSERT_GT(fd, 0);
  EXPECT_EQ(zfa_file_length(fd), 10000);
  EXPECT_EQ(zfa_chunk_size(path.c_str()), 2048);

  int slot = zfa_alloc_asyncdata();
  ASSERT_GE(slot, 0);
  std::vector<char> buf(4096);
  ASSERT_TRUE(zfa_read_async(fd, slot, 8192, buf.data(), 4096));
  int bytes = -2;
  ASSERT_TRUE(wait_complete(slot, bytes));
  EXPECT_EQ(bytes, 10000 - 8192); // short at the end of the file
  EXPECT_EQ(std::string(buf.data(), 1808), content.substr(8192));
  EXPECT_TRUE(zfa_check_complete(slot, bytes)); // collected
  EXPECT_EQ(bytes, 0);

  // A read error without the hook reports -1 bytes.
  int wfd = open(dir.file("w").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(wfd, 0);
  if (zfa_read_async(wfd, slot, 0, buf.data(), 16))
  {
    ASSERT_TRUE(wait_complete(slot, bytes));
    EXPECT_EQ(bytes, -1);
  }
  close(wfd);

  // The hook may retry a failed read; its answer decides.
  static int calls;
  calls = 0;
  auto prev = zar_on_read_error_cb;
  zar_on_read_error_cb = [](FILE *, long, int) { return ++calls < 2; };
  int rfd = zfa_open_for_read(path.c_str());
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
