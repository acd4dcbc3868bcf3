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
Bytes save_through(const Bytes &data, int level, bool raw)
{
  BytesSave sink;
  ZlibSaveCB z(sink, level, raw);
  // Uneven writes, so the packer sees many calls.
  for (size_t pos = 0, n = 1; pos < data.size(); pos += n, n = n * 3 % 20011 + 1)
    z.write(data.data() + pos, (int)std::min(n, data.size() - pos));
  z.finish();
  return sink.data;
}

std::unique_ptr<ZlibLoadCB> make_reader(bool buffered)
{
  if (buffered) return std::make_unique<BufferedZlibLoadCB>();
  return std::make_unique<ZlibLoadCB>();
}

const Bytes prefix = {'H', 'D', 'R'}, tail = {'T', 'A', 'I', 'L'};
} // namespace

TEST(ZlibStreams, WrittenDataReadsBackInRandomPiecesAndLeavesTheSourceBehindIt)
{
  const Bytes text = text_bytes(300000), noise = random_bytes(100000);
  const Bytes odd = random_bytes(90000, 11);
  const Bytes odd_stored = stored_zlib(odd, {1, 0, 3000, 65535, 17, 0, 21447});
  struct Case
  {
    const char *name;
    const Bytes &data;
    int level;
    bool raw, buffered, skips;
    int maxPiece;
    const Bytes *packed; // given data instead of what ZlibSaveCB writes
  } cases[] = {
      {"zlib text", text, 6, false, false, false, 1 << 30, nullptr},
      {"raw text, buffered, with skips", text, 9, true, true, true, 1 << 30, nullptr},
      {"stored noise, buffered, 7-byte pieces", noise, 6, false, true, false, 7, nullptr},
      {"stored noise, raw, 1000-byte pieces, with skips", noise, 1, true, false, true, 1000, nullptr},
      {"level 0 text, buffered, 5-byte pieces", text, 0, false, true, true, 5, nullptr},
      {"hand-made stored blocks, buffered, 3-byte pieces", odd, 0, false, true, false, 3, &odd_stored},
      {"hand-made stored blocks, 16 KiB pieces, with skips", odd, 0, false, false, true, 16384, &odd_stored},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    Bytes packed = c.packed ? *c.packed : save_through(c.data, c.level, c.raw);
    BytesLoad src(concat(concat(prefix, packed), tail), c.maxPiece);
    src.pos = (int)prefix.size();
    auto r = make_reader(c.buffered);
    r->open(src, (int)packed.size(), c.raw);
    EXPECT_STREQ(r->getTargetName(), "mem");
    EXPECT_EQ(read_in_random_pieces(*r, c.data, 12345, c.skips), "");
    EXPECT_TRUE(r->ceaseReading());
    EXPECT_EQ(src.pos, int(prefix.size() + packed.size()));
    r->close();
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), src.data.end() - 4));
  }
}

TEST(ZlibStreams, TheEndOfTheDataEndsTheReader)
{
  Bytes data = text_bytes(10000);
  Bytes packed = zlib_pack(data, 6);
  for (bool buffered : {false, true})
  {
    SCOPED_TRACE(buffered ? "buffered" : "plain");
    BytesLoad src(concat(concat(prefix, packed), tail));
    src.pos = (int)prefix.size();
    auto r = make_reader(buffered);
    r->open(src, (int)packed.size());
    Bytes out(data.size() + 100);
    r->read(out.data(), 9990);
    EXPECT_EQ(r->tryRead(out.data() + 9990, 100), 10);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
    // Reaching the end ended the decoder and put the source behind the data.
    EXPECT_EQ(src.pos, int(prefix.size() + packed.size()));
    EXPECT_EQ(r->tryRead(out.data(), 1), -1);
    try
    {
      r->read(out.data(), 1);
      ADD_FAILURE() << "read past the end did not throw";
    }
    catch (const IGenLoad::LoadException &e)
    {
      EXPECT_STREQ(e.excDesc, "ZLIB read error");
      EXPECT_EQ(e.excCode, 2);
      EXPECT_EQ(e.fileOffset, -1);
    }
    EXPECT_TRUE(r->ceaseReading());
    EXPECT_EQ(src.pos, int(prefix.size() + packed.size()));
    r->close();
  }
}

TEST(ZlibStreams, CeaseReadingSkipsWhatWasNotRead)
{
  Bytes data = random_bytes(200000);
  Bytes packed = zlib_pack(data, 6);
  BytesLoad src(concat(packed, tail));
  ZlibLoadCB r;
  r.open(src, (int)packed.size());
  Bytes out(100);
  r.read(out.data(), 100);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
  EXPECT_LT(src.pos, (int)packed.size()); // only the first piece was fetched
  EXPECT_TRUE(r.ceaseReading());
  EXPECT_EQ(src.pos, (int)packed.size());
  EXPECT_TRUE(r.ceaseReading()); // a second time does nothing
  EXPECT_EQ(src.pos, (int)packed.size());
  r.close();

  // The reader can be opened again after close.
  src.pos = 0;
  r.open(src, (int)packed.size());
  r.read(out.data(), 100);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
  EXPECT_TRUE(r.ceaseReading());
  r.close();
}

TEST(ZlibStreams, AnOpenLengthStopsRightBehindTheDeflateData)
{
  // A zlib stream and a raw one back to back, the first read with an open
  // length: once it has ended, the source stands at the second one. A length
  // just above the mark stays open once less than the mark is left of it.
  Bytes d1 = text_bytes(50000, 5), d2 = random_bytes(30000, 6);
  Bytes p1 = zlib_pack(d1, 6), p2 = zlib_pack(d2, 6, true);
  for (int open : {0x7fffffff, ZlibLoadCB::OPEN_LENGTH + 1})
  {
    SCOPED_TRACE(open);
    BytesLoad src(concat(concat(p1, p2), tail), 5000);
    ZlibLoadCB first;
    first.open(src, open);
    Bytes out(d1.size());
    first.read(out.data(), (int)out.size());
    EXPECT_TRUE(out == d1);
    unsigned char extra;
    EXPECT_LE(first.tryRead(&extra, 1), 0); // the data ends here
    EXPECT_EQ(src.pos, (int)p1.size());
    first.close();

    BufferedZlibLoadCB second;
    second.open(src, (int)p2.size(), true);
    EXPECT_EQ(read_in_random_pieces(second, d2, 99, false), "");
    EXPECT_TRUE(second.ceaseReading());
    EXPECT_EQ(src.pos, int(p1.size() + p2.size()));
    second.close();
  }
}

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
    EXPECT_EQ(log.lines().size(), 1u);
  }
}

TEST(ZlibStreams, DamagedOrTruncatedDataThrowsTheStreamExceptionNotAFatalError)
{
  // Textures, fonts and shader dumps come from files that can be damaged: the
  // caller gets LoadException and decides.
  Bytes data = text_bytes(60000);
  Bytes good = zlib_pack(data, 6);
  struct Case
  {
    const char *name;
    Bytes packed;
    int in_size;
  };
  auto flip = [&](size_t at, unsigned char x)
  {
    Bytes b = good;
    b[at] ^= x;
    return b;
  };
  Bytes cut(good.begin(), good.end() - 10);
  Case cases[] = {
      {"bad header", flip(0, 0x01), (int)good.size()},
      {"invalid block type", flip(2, 0x06), (int)good.size()},
      {"bad check value", flip(good.size() - 1, 0x01), (int)good.size()},
      {"data cut short", cut, (int)cut.size()},
      {"source shorter than the given length", cut, (int)good.size()},
  };
  AssertRecorder asserts;
  for (const Case &c : cases)
    for (bool buffered : {false, true})
    {
      SCOPED_TRACE(std::string(c.name) + (buffered ? ", buffered" : ", plain"));
      BytesLoad src(c.packed, 4000);
      auto r = make_reader(buffered);
      r->open(src, c.in_size);
      Bytes out(1000);
      const char *desc = nullptr;
      int code = 0, ofs = 0;
      try
      {
        for (size_t pos = 0; pos <= data.size(); pos += out.size()) r->read(out.data(), (int)out.size());
      }
      catch (const IGenLoad::LoadException &e)
      {
        desc = e.excDesc;
        code = e.excCode;
        ofs = e.fileOffset;
      }
      EXPECT_STREQ(desc, "ZLIB read error");
      EXPECT_EQ(code, 2);
      EXPECT_EQ(ofs, -1);
      EXPECT_EQ(r->tryRead(out.data(), 10), -1);
      r->close();
    }
  EXPECT_TRUE(asserts.conds().empty());
}

TEST(ZlibStreams, SeekrelSkipsForwardOnly)
{
  Bytes data = text_bytes(20000);
  Bytes packed = zlib_pack(data, 6);
  for (bool buffered : {false, true})
  {
    SCOPED_TRACE(buffered ? "buffered" : "plain");
    BytesLoad src(packed);
    auto r = make_reader(buffered);
    r->open(src, (int)packed.size());
    unsigned char b[3];
    r->read(b, 3);
    r->seekrel(0);
    r->seekrel(5000);
    r->read(b, 3);
    EXPECT_TRUE(std::equal(b, b + 3, data.begin() + 5003));
    AssertRecorder asserts;
    r->seekrel(-1);
    EXPECT_EQ(asserts.conds(), std::vector<std::string>{"0 && \"restricted by design\""});
    r->read(b, 3); // the refused seek moved nothing
    EXPECT_TRUE(std::equal(b, b + 3, data.begin() + 5006));
    EXPECT_THROW(r->seekrel(20000), IGenLoad::LoadException);
    r->close();
  }
}

TEST(ZlibStreams, PositioningAndBlocksAreRefusedAsRestrictedByDesign)
{
  AssertRecorder asserts;
  BytesLoad src(zlib_pack(text_bytes(100), 6));
  ZlibLoadCB r;
  r.open(src, (int)src.data.size());
  int results = r.tell() + r.beginBlock() + r.beginTaggedBlock() + r.getBlockLength() + r.getBlockRest() + r.getBlockLevel();
  r.seekto(0);
  r.endBlock();
  EXPECT_EQ(results, 0);

  BytesSave sink;
  {
    ZlibSaveCB w(sink, 6);
    results = w.tell() + w.getBlockLevel();
    w.seekto(0);
    w.seektoend(0);
    w.beginBlock();
    w.beginTaggedBlock(1);
    w.endBlock();
    EXPECT_EQ(results, 0);
    w.finish();
  }
  ASSERT_EQ(asserts.entries().size(), 15u);
  for (auto &e : asserts.entries())
  {
    EXPECT_EQ(e.cond, "0 && \"restricted by design\"");
    EXPECT_EQ(e.func, "issueFatal");
    EXPECT_EQ(e.file, "prog/engine2/ioSys/zlibIoFatal");
  }
  EXPECT_TRUE(sink.data.size() > 0);
}

TEST(ZlibStreams, MisuseIsReportedAndCleanedUp)
{
  AssertRecorder asserts;
  Bytes data = text_bytes(100000);
  BytesLoad src(zlib_pack(data, 6));
  {
    // Closing a started reader that was not ceased still ends its decoder.
    ZlibLoadCB r;
    r.open(src, (int)src.data.size());
    unsigned char b[10];
    r.read(b, 10);
    r.close();
    EXPECT_EQ(asserts.conds(), std::vector<std::string>{"isFinished || !isStarted"});
    asserts.clear();
    src.pos = 0;
    r.open(src, (int)src.data.size());
    r.read(b, 10); // ... and so does destroying it
  }
  EXPECT_EQ(asserts.conds(), std::vector<std::string>{"isFinished || !isStarted"});
  asserts.clear();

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
  EXPECT_GT(w.getCompressionRatio(), 0.9f);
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
    EXPECT_EQ(zlib_compress_data(dest, 6, src, 0), 0);
    EXPECT_TRUE(src.asked.empty());
    EXPECT_TRUE(dest.data.empty());
  }
  struct Case
  {
    const char *name;
    size_t have;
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
