// The read-ahead reader over real files in a temporary folder. A probe
// subclass shows which file windows the buffers were given.
#include <ioSys/fastSeqRead.h>

#include <osApiWrappers/asyncRead.h>
#include <testSupport/assertRecorder.h>
#include <testSupport/logRecorder.h>
#include <testSupport/streamChecks.h>
#include <testSupport/tempDir.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

using testsupport::Bytes;
using testsupport::TempDir;

namespace
{
constexpr int BUF = FastSeqReader::BUF_SZ;

// Every 4-byte word holds a mix of its offset, so any misplaced byte shows.
Bytes pattern(size_t n)
{
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = (unsigned char)(((i / 4) * 2654435761u) >> ((i % 4) * 8));
  return b;
}

std::string put_file(const TempDir &dir, const char *name, const Bytes &content)
{
  std::string path = dir.file(name);
  FILE *f = fopen(path.c_str(), "wb");
  if (!content.empty()) fwrite(content.data(), 1, content.size(), f);
  fclose(f);
  return path;
}

struct Probe : FastSeqReadCB
{
  // The windows of the buffers holding data, sorted.
  std::vector<std::pair<int, int>> doneWindows() const
  {
    std::vector<std::pair<int, int>> w;
    for (const Buf &b : buf)
      if (doneMask & b.mask) w.push_back({b.sa, b.ea});
    std::sort(w.begin(), w.end());
    return w;
  }
  std::set<int> windowStarts() const
  {
    std::set<int> s;
    for (const Buf &b : buf)
      if ((pendMask | doneMask) & b.mask) s.insert(b.sa);
    return s;
  }
  int busy() const { return __builtin_popcount(pendMask | doneMask); }
  // The windows asked for by the buffers in use, sorted.
  std::vector<std::pair<int, int>> requested() const
  {
    std::vector<std::pair<int, int>> w;
    for (const Buf &b : buf)
      if ((pendMask | doneMask) & b.mask) w.push_back({b.sa, b.reqEa});
    std::sort(w.begin(), w.end());
    return w;
  }
};

Bytes slice(const Bytes &b, int from, int n)
{
  return Bytes(b.begin() + from, b.begin() + from + n);
}
} // namespace

TEST(FastSeqRead, LargeFileFrontToBackAndWithBackSeeks)
{
  TempDir dir;
  const int size = 64 << 20;
  const Bytes content = pattern(size);
  std::string path = put_file(dir, "big.bin", content);

  {
    FastSeqReadCB r;
    ASSERT_TRUE(r.open(path.c_str(), 0));
    EXPECT_EQ(r.getSize(), size);
    EXPECT_EQ(r.getTargetName(), path);
    EXPECT_EQ(testsupport::read_in_random_pieces(r, content, 11, true), "");
  }

  // Back seeks of up to the bound read from kept buffers; one byte more is refused.
  Probe r;
  ASSERT_TRUE(r.open(path.c_str(), 0x8000));
  Bytes got(0x10000);
  for (int pos = 0x7000; pos < size - 0x10000; pos += 0x2345f)
  {
    r.seekto(pos);
    r.read(got.data(), 0x9000);
    r.seekrel(-0x8000);
    r.read(got.data(), 0x10000);
    ASSERT_EQ(got, slice(content, pos + 0x1000, 0x10000)) << pos;
  }
  const int at = r.tell();
  testsupport::LogRecorder log({LOGLEVEL_ERR});
  EXPECT_LOAD_THROW(r.seekrel(-0x8001), "too long back seek", at);
  EXPECT_TRUE(log.hasText("too long back seek: pos=" + std::to_string(at) + ", relseek=-32769, maxBackSeek=32768, src=" + path));
  EXPECT_EQ(r.tell(), at);
  r.read(got.data(), 16); // the reader goes on where it was
  EXPECT_EQ(slice(got, 0, 16), slice(content, at, 16));
}

TEST(FastSeqRead, WindowsFollowTheReader)
{
  TempDir dir;
  const Bytes content = pattern(1 << 20);
  Probe r;
  ASSERT_TRUE(r.open(put_file(dir, "a.bin", content).c_str(), 0));
  EXPECT_EQ(r.busy(), 0); // nothing requested before the first read
  char b[16];
  r.read(b, 16);
  EXPECT_EQ(r.windowStarts(), (std::set<int>{0, BUF, 2 * BUF, 3 * BUF, 4 * BUF, 5 * BUF}));

  // With every buffer filled and none holding the position after a seek, the
  // ones behind it are let go instead of waiting forever.
  r.waitForBuffersFull();
  Probe s;
  ASSERT_TRUE(s.open(put_file(dir, "b.bin", content).c_str(), 0));
  s.waitForBuffersFull();
  EXPECT_EQ(s.busy(), 6);
  s.seekto(6 * BUF + 100);
  Bytes got(5000);
  s.read(got.data(), 5000);
  EXPECT_EQ(got, slice(content, 6 * BUF + 100, 5000));

  // A seek far ahead restarts the requests at the position less the bound,
  // rounded down to 32 KiB.
  Probe f;
  ASSERT_TRUE(f.open(put_file(dir, "c.bin", content).c_str(), 0x8000));
  f.read(b, 16);
  f.waitForBuffersFull();
  f.seekto(0xA1234);
  f.read(got.data(), 5000);
  EXPECT_EQ(got, slice(content, 0xA1234, 5000));
  EXPECT_TRUE(f.windowStarts().count(0x98000)) << "restart at (0xA1234 - 0x8000) & ~0x7fff";
}

TEST(FastSeqRead, SmallFilesEndsAndBadArguments)
{
  TempDir dir;
  const Bytes ten = pattern(10);
  Probe r;
  EXPECT_FALSE(r.open(dir.file("missing").c_str(), 0));
  EXPECT_FALSE(r.open(put_file(dir, "empty", {}).c_str(), 0));
  ASSERT_TRUE(r.open(put_file(dir, "ten", ten).c_str(), 16));
  char b[100];
  EXPECT_EQ(r.tryRead(b, 100), 10);
  EXPECT_EQ(r.requested(), (std::vector<std::pair<int, int>>{{0, 2048}})) << "one window, up to the chunk size";
  EXPECT_EQ(Bytes(b, b + 10), ten);
  EXPECT_EQ(r.tryRead(b, 100), 0);
  r.seekto(0);
  EXPECT_LOAD_THROW(r.read(b, 100), "read error", 10);
  r.seekto(10);
  EXPECT_EQ(r.tryRead(b, 1), 0);
  EXPECT_LOAD_THROW(r.seekto(11), "seek out of range", 10);
  EXPECT_LOAD_THROW(r.seekto(-1), "seek out of range", 10);

  testsupport::AssertRecorder checks;
  FastSeqReadCB big;
  EXPECT_TRUE(big.open(dir.file("ten").c_str(), 5 * BUF + 1));
  EXPECT_EQ(checks.conds(), std::vector<std::string>{"max_back_seek <= 5*BUF_SZ"});
  checks.clear();
  FastSeqReader raw;
  raw.assignFile(nullptr, "x", 10, 0, -1);
  EXPECT_EQ(checks.conds(), (std::vector<std::string>{"max_back_seek>=0", "min_chunk_size"}));
  EXPECT_EQ(raw.getMaxBackSeek(), 0);
}

TEST(FastSeqRead, RangesLimitWhatIsRead)
{
  TempDir dir;
  const Bytes content = pattern(2 << 20);
  Probe r;
  ASSERT_TRUE(r.open(put_file(dir, "r.bin", content).c_str(), 0x20));
  const FastSeqReader::Range ranges[] = {{100000, 110000}, {0x100000, 0x100000 + 5000}};
  r.setRangesOfInterest(ranges, 2);
  r.waitForBuffersFull();
  EXPECT_EQ(r.doneWindows(), (std::vector<std::pair<int, int>>{{0x18000, 0x20000}, {0x100000, 0x108000}}));

  Bytes got(20000);
  EXPECT_EQ(r.tryRead(got.data(), 100), 0) << "no range covers the start";
  EXPECT_LOAD_THROW(r.read(got.data(), 100), "read error", 0);
  r.seekto(100000);
  EXPECT_EQ(r.tryRead(got.data(), 20000), 10000) << "clipped to the range's end";
  EXPECT_EQ(slice(got, 0, 10000), slice(content, 100000, 10000));
  r.seekto(0x100000);
  r.read(got.data(), 5000);
  EXPECT_EQ(slice(got, 0, 5000), slice(content, 0x100000, 5000));
}

TEST(FastSeqRead, ShrunkFileAndFailedReads)
{
  TempDir dir;
  const Bytes content = pattern(1 << 20);
  std::string path = put_file(dir, "s.bin", content);
  FastSeqReadCB r;
  ASSERT_TRUE(r.open(path.c_str(), 0));
  ASSERT_EQ(truncate(path.c_str(), 300001), 0); // after the size was taken
  Bytes got(1 << 20);
  EXPECT_EQ(r.tryRead(got.data(), 1 << 20), 300001);
  EXPECT_EQ(slice(got, 0, 300001), slice(content, 0, 300001));
  EXPECT_EQ(r.tryRead(got.data(), 10), 0);
  EXPECT_LOAD_THROW(r.read(got.data(), 10), "read error", 300001);

  // A descriptor that cannot be read (a folder) fails its first request.
  int fd = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  FastSeqReader d;
  d.assignFile((void *)(intptr_t)fd, "dir", 4096, 2048, 0);
  EXPECT_LOAD_THROW(d.read(got.data(), 10), "async read failed", 0);
  d.reset();
  ::close(fd);
}

// The reader reads through a second descriptor of the file beside the one it
// was given; every way out of a file gives it back.
TEST(FastSeqRead, LeavesNoDescriptorOpen)
{
  auto open_fds = []
  {
    int n = 0;
    for (int fd = 0; fd < 1024; fd++) n += fcntl(fd, F_GETFD) != -1;
    return n;
  };
  TempDir dir;
  const Bytes content = pattern(3 * BUF + 5);
  std::string a = put_file(dir, "a.bin", content), b = put_file(dir, "b.bin", content);
  const int before = open_fds();
  Bytes got(content.size());
  {
    FastSeqReadCB r;
    ASSERT_TRUE(r.open(a.c_str(), 0));
    ASSERT_TRUE(r.open(b.c_str(), 0)); // the first file's descriptors go
    r.read(got.data(), int(got.size()));
    EXPECT_EQ(got, content);
    r.close();
    EXPECT_EQ(open_fds(), before);
    ASSERT_TRUE(r.open(a.c_str(), 0));
    r.read(got.data(), 100);
  }
  EXPECT_EQ(open_fds(), before);
  int fd = open(a.c_str(), O_RDONLY);
  {
    FastSeqReader r;
    r.assignFile((void *)(intptr_t)fd, "a", int(content.size()), 2048, 0);
    r.read(got.data(), int(got.size()));
    EXPECT_EQ(got, content);
    r.closeData();
    EXPECT_EQ(open_fds(), before + 1);
  }
  ::close(fd);
  EXPECT_EQ(open_fds(), before);
}
