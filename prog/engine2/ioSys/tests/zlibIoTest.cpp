/*
 * Checks the zlib reader, writer and one-call packer against in-memory sources and sinks. Packed
 * output is unpacked again with zlib's own uncompress and compared with the input, while misuse
 * and damaged input are judged by the asserts and log lines that the recorders collect. A recorder
 * therefore has to exist before the stream whose reports it counts.
 */
#include <ioSys/memIo.h>
#include <ioSys/zlibIo.h>

#include <testSupport/assertRecorder.h>
#include <testSupport/logRecorder.h>
#include <testSupport/packers.h>
#include <testSupport/streamChecks.h>
#include <testSupport/stringStreams.h>

#include <gtest/gtest.h>
#include <memory>

using namespace testsupport;

namespace
{
std::unique_ptr<ZlibLoadCB> make_reader(bool buffered)
{
  if (buffered) return std::make_unique<BufferedZlibLoadCB>();
  return std::make_unique<ZlibLoadCB>();
}
} // namespace

// A declared length that runs past the end of the source: the seek over the
// rest fails once the data has ended. That is a failed read, and the reader
// has let go of the source, which may be gone before the reader is closed.
TEST(ZlibStreams, ALengthPastTheEndOfTheSourceFailsTheLastRead)
{
  Bytes data = text_bytes(5000);
  Bytes packed = zlib_pack(data, 6);
  for (bool buffered : {false, true})
  {
    SCOPED_TRACE(buffered ? "buffered" : "plain");
    LogRecorder log({LOGLEVEL_ERR});
    auto r = make_reader(buffered);
    {
      InPlaceMemLoadCB src(packed.data(), (int)packed.size());
      r->open(src, (int)packed.size() + 100);
      Bytes out(data.size());
      // Stays null if the read does not throw, and the string comparison below then fails, so a
      // missing exception is caught too.
      const char *desc = nullptr;
      try
      {
        r->read(out.data(), (int)out.size());
      }
      catch (const IGenLoad::LoadException &e)
      {
        desc = e.excDesc;
      }
      EXPECT_STREQ(desc, "ZLIB read error");
      EXPECT_EQ(r->tryRead(out.data(), 1), -1);
    }
    r->close();
    // Counted after close(), so closing a failed reader must not log a second error.
    EXPECT_EQ(log.lines().size(), 1u);
  }
}

TEST(ZlibStreams, WriterPositioningAndBlocksAreRefusedAsRestrictedByDesign)
{
  AssertRecorder asserts;
  BytesSave sink;
  {
    ZlibSaveCB w(sink, 6);
    // Both calls return 0 and also raise an assert each; with the five calls below that makes the
    // 7 entries expected.
    int results = w.tell() + w.getBlockLevel();
    w.seekto(0);
    w.seektoend(0);
    w.beginBlock();
    w.beginTaggedBlock(1);
    w.endBlock();
    EXPECT_EQ(results, 0);
    // Without this the destructor would add an "isFinished" assert and the count would be 8.
    w.finish();
  }
  ASSERT_EQ(asserts.entries().size(), 7u);
  for (auto &e : asserts.entries())
  {
    EXPECT_EQ(e.cond, "0 && \"restricted by design\"");
    EXPECT_EQ(e.func, "issueFatal");
    EXPECT_EQ(e.file, "prog/engine2/ioSys/zlibIoFatal");
  }
  EXPECT_TRUE(sink.data.size() > 0);
}

TEST(ZlibStreams, WriterMisuseIsReported)
{
  AssertRecorder asserts;
  Bytes data = text_bytes(100000);
  BytesSave sink;
  {
    ZlibSaveCB w(sink, 6);
    w.write(data.data(), 1000);
    w.finish();
    size_t n = sink.data.size();
    w.write(data.data(), 1000); // refused: the stream is finished
    EXPECT_EQ(sink.data.size(), n);
  }
  {
    ZlibSaveCB w(sink, 6);
    w.write(data.data(), 1000); // destroyed unfinished
  }
  // The first entry comes from the write after finish(), the second from the destructor of the
  // unfinished writer.
  EXPECT_EQ(asserts.conds(), (std::vector<std::string>{"!isFinished", "isFinished"}));
}

TEST(ZlibStreams, WriterRatioAndLargeWrites)
{
  BytesSave sink;
  ZlibSaveCB w(sink, 6);
  EXPECT_EQ(w.getCompressionRatio(), 0.f);
  EXPECT_STREQ(w.getTargetName(), "mem");
  Bytes zeros(1000, 0);
  w.write(zeros.data(), (int)zeros.size());
  // Incompressible data larger than the 64 KiB window leaves in full windows.
  Bytes noise = random_bytes(300000);
  w.write(noise.data(), (int)noise.size());
  w.finish();
  // The ratio is packed size over unpacked size, so noise stays near 1 and the 1000 zeros hardly
  // lower it.
  EXPECT_GT(w.getCompressionRatio(), 0.9f);
  // 300000 / 65536 is about 4.6: four full windows and a shorter rest.
  EXPECT_GE(std::count(sink.writes.begin(), sink.writes.end(), 65536), 4);

  Bytes out(zeros.size() + noise.size());
  uLongf n = out.size();
  ASSERT_EQ(uncompress(out.data(), &n, sink.data.data(), sink.data.size()), Z_OK);
  EXPECT_TRUE(out == concat(zeros, noise));

  BytesSave sink2;
  ZlibSaveCB w2(sink2, 9);
  w2.write(zeros.data(), (int)zeros.size());
  w2.finish();
  EXPECT_LT(w2.getCompressionRatio(), 0.05f);
}

TEST(ZlibStreams, CompressDataInOneCall)
{
  Bytes data = text_bytes(70000);
  {
    BytesLoad src(data);
    BytesSave dest;
    // A size of 0 touches neither stream: not even an empty zlib stream is written.
    EXPECT_EQ(zlib_compress_data(dest, 6, src, 0), 0);
    EXPECT_TRUE(src.asked.empty());
    EXPECT_TRUE(dest.data.empty());
  }
  struct Case
  {
    const char *name;
    size_t have;
    // Sizes requested from the source, in order: 70000 splits into 65536 + 4464. With 1000 bytes
    // available, 69000 are still wanted after the first read, so a full 65536 is asked for again,
    // and getting nothing ends the loop.
    std::vector<int> asked;
  } cases[] = {
      {"whole source", 70000, {65536, 4464}},
      {"source runs dry early", 1000, {65536, 65536}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    BytesLoad src(Bytes(data.begin(), data.begin() + c.have));
    BytesSave dest;
    int n = zlib_compress_data(dest, 6, src, 70000);
    EXPECT_EQ(src.asked, c.asked);
    EXPECT_EQ(n, (int)dest.data.size());
    Bytes out(c.have + 10);
    uLongf len = out.size();
    ASSERT_EQ(uncompress(out.data(), &len, dest.data.data(), dest.data.size()), Z_OK);
    EXPECT_EQ(len, c.have);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + c.have, out.begin()));
  }
}
