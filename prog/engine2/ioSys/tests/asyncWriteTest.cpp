#include <ioSys/asyncWrite.h>

#include <testSupport/assertRecorder.h>
#include <testSupport/bytes.h>
#include <testSupport/pollUntil.h>
#include <testSupport/tempDir.h>

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <signal.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace testsupport;

namespace
{
// Lets a test look at the writer's batches and its control block.
struct Probe : AsyncWriterCB
{
  using AsyncWriterCB::aioCb;
  using AsyncWriterCB::buf;
  using AsyncWriterCB::pending;
  using AsyncWriterCB::state;
};
} // namespace

TEST(AsyncWriter, BatchesWhileAWriteIsInFlightUpToHalfTheBuffer)
{
  // A FIFO whose pipe is full keeps the first write in flight until the test
  // drains it.
  TempDir dir;
  std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int rd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(rd, 0);
  Probe w;
  ASSERT_TRUE(w.init(fifo.c_str(), 100));
  int filler = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(filler, 0);
  size_t filled = 0;
  char junk[4096] = {};
  for (ssize_t k; (k = ::write(filler, junk, sizeof(junk))) > 0;) filled += (size_t)k;
  while (::write(filler, junk, 1) == 1) filled++;
  ::close(filler);

  const std::string a(30, 'a'), b(20, 'b');
  w.write("0123456789", 10);
  EXPECT_EQ(w.state, 0);
  EXPECT_EQ(w.buf.size(), 10);
  w.write(a.data(), 30);
  w.write(b.data(), 20); // 50: exactly the threshold
  EXPECT_EQ(w.pending.size(), 50);
  EXPECT_EQ(w.buf.size(), 10);
  EXPECT_EQ(w.tell(), 60);

  std::string got;
  const size_t want = filled + 61;
  std::thread drain(
      [&]
      {
        EXPECT_TRUE(poll_until(
            [&]
            {
              char tmp[8192];
              for (ssize_t k; (k = ::read(rd, tmp, sizeof(tmp))) > 0;) got.append(tmp, (size_t)k);
              return got.size() >= want;
            }));
      });
  // One byte more passes the threshold: it waits for the write in flight and
  // then issues everything as one write.
  w.write("x", 1);
  EXPECT_EQ(w.buf.size(), 51);
  EXPECT_EQ(w.pending.size(), 0);
  EXPECT_EQ(w.tell(), 61);
  w.flush();
  drain.join();
  ::close(rd);
  ASSERT_EQ(got.size(), want);
  EXPECT_EQ(got.substr(filled), "0123456789" + a + b + "x");
  EXPECT_FALSE(w.hasError());
}

TEST(AsyncWriter, ManyWritesLandInOrder)
{
  TempDir dir;
  Bytes data = text_bytes(1000000);
  struct Case
  {
    const char *name;
    int buf_size;
  } cases[] = {{"log-sized buffer", 0x40000}, {"tiny buffer", 64}, {"no batching", 0}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    std::string path = dir.file("many.txt");
    AsyncWriterCB *w = create_async_writer(path.c_str(), c.buf_size);
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->getTargetName(), "");
    uint32_t seed = 5;
    for (size_t pos = 0; pos < data.size();)
    {
      seed = seed * 1664525u + 1013904223u;
      size_t n = std::min<size_t>((seed >> 8) % 300 + 1, data.size() - pos);
      w->write(data.data() + pos, (int)n);
      pos += n;
    }
    EXPECT_EQ(w->tell(), (int)data.size());
    w->flush();
    EXPECT_EQ(read_file(path), std::string(data.begin(), data.end())); // flushed: all on disk
    delete w;
  }
}

TEST(AsyncWriter, OpensNewTruncatedAppendedAndTemporaryFiles)
{
  TempDir dir;
  EXPECT_EQ(create_async_writer(dir.file("missing/x.txt").c_str(), 1024), nullptr);

  std::string path = dir.file("log.txt");
  AsyncWriterCB *w = create_async_writer(path.c_str(), 1024);
  ASSERT_NE(w, nullptr);
  w->write("first run\n", 10);
  w->close();
  // Reopened for appending, as the log does after closing its files.
  EXPECT_TRUE(w->init(path.c_str(), 1024, true));
  w->write("second\n", 7);
  EXPECT_EQ(w->tell(), 7);
  delete w;
  EXPECT_EQ(read_file(path), "first run\nsecond\n");

  w = create_async_writer(path.c_str(), 1024, true);
  w->write("third\n", 6);
  delete w;
  EXPECT_EQ(read_file(path), "first run\nsecond\nthird\n");

  w = create_async_writer(path.c_str(), 1024);
  w->write("new\n", 4);
  delete w;
  EXPECT_EQ(read_file(path), "new\n");

  std::string tmpl = dir.file("tmpXXXXXX");
  w = create_async_writer_temp(tmpl.data(), 1024);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(tmpl.find("XXXXXX"), std::string::npos);
  w->write("temp", 4);
  delete w;
  EXPECT_EQ(read_file(tmpl), "temp");
}

TEST(AsyncWriter, MisuseIsReportedAndChangesNothing)
{
  TempDir dir;
  AssertRecorder asserts;
  {
    AsyncWriterCB never;
    never.write("abc", 3);
    EXPECT_EQ(never.tell(), 0);
    never.flush();
    never.close();
    EXPECT_FALSE(never.init(1024)); // no descriptor to make idle
  }
  EXPECT_EQ(asserts.conds(), std::vector<std::string>{"fileHandle != INVALID_FILE_HANDLE"});
  asserts.clear();

  std::string path = dir.file("m.txt");
  AsyncWriterCB *w = create_async_writer(path.c_str(), 1024);
  w->write("12345", 5);
  w->seekto(0);
  w->seektoend(0);
  w->beginBlock();
  w->beginTaggedBlock(1);
  w->endBlock();
  EXPECT_EQ(w->getBlockLevel(), 0);
  EXPECT_EQ(w->tell(), 5);
  ASSERT_EQ(asserts.entries().size(), 6u);
  for (auto &e : asserts.entries())
  {
    EXPECT_EQ(e.cond, "0");
    EXPECT_EQ(e.fmt, "restricted by design");
    EXPECT_EQ(e.func, "issueFatal");
  }
  asserts.clear();
  w->close();
  w->write("67", 2);
  EXPECT_EQ(asserts.conds(), std::vector<std::string>{"fileHandle != INVALID_FILE_HANDLE"});
  delete w;
  EXPECT_EQ(read_file(path), "12345");
}

// The two short-write cases run in a child process, which may lower its file
// size limit; the child reports through its exit code and stderr.
static void short_write_child(const TempDir &dir, bool raise_limit_in_between)
{
  signal(SIGXFSZ, SIG_IGN); // a write past the limit then fails with EFBIG
  std::string path = dir.file(raise_limit_in_between ? "completed.bin" : "cut.bin");
  rlimit lim;
  getrlimit(RLIMIT_FSIZE, &lim);
  rlim_t hard = lim.rlim_max;
  lim.rlim_cur = 1000;
  if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(10);

  Bytes data = random_bytes(1200);
  Probe w;
  if (!w.init(path.c_str(), 4096)) _exit(11);
  w.write(data.data(), 1200); // the system takes only the first 1000 bytes
  if (!poll_until([&] { return aio_error(&w.aioCb) != EINPROGRESS; })) _exit(12);
  if (raise_limit_in_between)
  {
    lim.rlim_cur = hard;
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  w.flush(); // finds the short write and sends the rest
  w.write(data.data(), 10);
  w.close();
  std::string got = read_file(path);
  if (raise_limit_in_between)
  {
    if (w.hasError()) _exit(20);
    if (got != std::string(data.begin(), data.end()) + std::string(data.begin(), data.begin() + 10)) _exit(21);
  }
  else
  {
    // Reported, and nothing after the gap: the file is the first 1000 bytes.
    if (w.getErrorCode() != EFBIG) _exit(30);
    if (got != std::string(data.begin(), data.begin() + 1000)) _exit(31);
  }
  fprintf(stderr, "short write case done\n");
  _exit(0);
}

TEST(AsyncWriter, AShortWriteIsCompletedOrReportedNeverSilentlyCut)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir{TempDir::WithDeathTestChildren}; // the children write here
  EXPECT_EXIT(short_write_child(dir, true), testing::ExitedWithCode(0), "short write case done");
  EXPECT_EXIT(short_write_child(dir, false), testing::ExitedWithCode(0), "short write case done");
}
