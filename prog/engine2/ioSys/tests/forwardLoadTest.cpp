// What every decompressing load stream must do, run over each decoder: reading
// back in random pieces, the end of the data, ceaseReading and open lengths,
// damaged data, forward-only skips and the refused operations. What only one
// decoder has stays in its own test file.
#include <ioSys/lzmaDecIo.h>
#include <ioSys/zlibIo.h>

#include <testSupport/assertRecorder.h>
#include <testSupport/packers.h>
#include <testSupport/streamChecks.h>
#include <testSupport/stringStreams.h>

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace testsupport;

namespace
{
const Bytes prefix = {'H', 'D', 'R'}, tail = {'T', 'A', 'I', 'L'};

// What a decoder's cases are made of: data and its packing, read back plain
// or buffered, in source pieces of at most maxPiece bytes.
struct ReadCase
{
  std::string name;
  Bytes data, packed;
  bool raw, buffered, skips;
  int maxPiece;
};
struct DamageCase
{
  std::string name;
  Bytes packed;
  int inSize;
};

Bytes with_byte(Bytes b, size_t at, unsigned char v)
{
  b[at] = v;
  return b;
}
Bytes first_bytes(const Bytes &b, size_t n)
{
  return Bytes(b.begin(), b.begin() + n);
}

// Through ZlibSaveCB in uneven writes, so the packer sees many calls.
Bytes save_through(const Bytes &data, int level, bool raw)
{
  BytesSave sink;
  ZlibSaveCB z(sink, level, raw);
  for (size_t pos = 0, n = 1; pos < data.size(); pos += n, n = n * 3 % 20011 + 1)
    z.write(data.data() + pos, (int)std::min(n, data.size() - pos));
  z.finish();
  return sink.data;
}

struct Zlib
{
  using Reader = ZlibLoadCB;
  using Buffered = BufferedZlibLoadCB;
  static constexpr const char *readError = "ZLIB read error";
  static constexpr const char *fatalFile = "prog/engine2/ioSys/zlibIoFatal";
  // tryRead once the data has ended or a read failed.
  static constexpr int endTryRead = -1;

  static Bytes pack(const Bytes &d) { return zlib_pack(d, 6); }
  static void open(Reader &r, IGenLoad &src, int n, bool raw = false) { r.open(src, n, raw); }
  static bool cease(Reader &r) { return r.ceaseReading(); }

  static std::vector<ReadCase> readCases()
  {
    const Bytes text = text_bytes(300000), noise = random_bytes(100000), odd = random_bytes(90000, 11);
    const Bytes odd_stored = stored_zlib(odd, {1, 0, 3000, 65535, 17, 0, 21447});
    return {
        {"zlib text", text, save_through(text, 6, false), false, false, false, 1 << 30},
        {"raw text, buffered, with skips", text, save_through(text, 9, true), true, true, true, 1 << 30},
        {"stored noise, buffered, 7-byte pieces", noise, save_through(noise, 6, false), false, true, false, 7},
        {"stored noise, raw, 1000-byte pieces, with skips", noise, save_through(noise, 1, true), true, false, true, 1000},
        {"level 0 text, buffered, 5-byte pieces", text, save_through(text, 0, false), false, true, true, 5},
        {"hand-made stored blocks, buffered, 3-byte pieces", odd, odd_stored, false, true, false, 3},
        {"hand-made stored blocks, 16 KiB pieces, with skips", odd, odd_stored, false, false, true, 16384},
    };
  }

  static std::vector<DamageCase> damageCases(const Bytes &data)
  {
    Bytes good = zlib_pack(data, 6), cut = first_bytes(good, good.size() - 10);
    return {
        {"bad header", with_byte(good, 0, good[0] ^ 0x01), (int)good.size()},
        {"invalid block type", with_byte(good, 2, good[2] ^ 0x06), (int)good.size()},
        {"bad check value", with_byte(good, good.size() - 1, good.back() ^ 0x01), (int)good.size()},
        {"data cut short", cut, (int)cut.size()},
        {"source shorter than the given length", cut, (int)good.size()},
    };
  }
};

struct Lzma
{
  using Reader = LzmaLoadCB;
  using Buffered = BufferedLzmaLoadCB;
  static constexpr const char *readError = "7zip read error";
  static constexpr const char *fatalFile = "prog/engine2/ioSys/lzmaIoFatal";
  // A pass that finds the data ended gives 0; after a failed read the reader
  // is not to be asked again.
  static constexpr int endTryRead = 0;

  static Bytes pack(const Bytes &d) { return lzma_pack(d, true); }
  static void open(Reader &r, IGenLoad &src, int n, bool = false) { r.open(src, n); }
  static bool cease(Reader &r)
  {
    r.ceaseReading();
    return true;
  }

  static std::vector<ReadCase> readCases()
  {
    const Bytes text = text_bytes(400000), mixed = concat(random_bytes(50000), text_bytes(60000, 9));
    return {
        {"text, end marker", text, lzma_pack(text, true), false, false, false, 1 << 30},
        {"text, no end marker, buffered, with skips", text, lzma_pack(text, false), false, true, true, 1 << 30},
        {"mixed, end marker, buffered, 11-byte pieces", mixed, lzma_pack(mixed, true), false, true, false, 11},
        {"mixed, no end marker, 1000-byte pieces, with skips", mixed, lzma_pack(mixed, false), false, false, true, 1000},
    };
  }

  static std::vector<DamageCase> damageCases(const Bytes &data)
  {
    Bytes good = lzma_pack(data, true), good_nm = lzma_pack(data, false);
    return {
        {"unsupported properties byte", with_byte(good, 0, 225), (int)good.size()},
        {"first coded byte not zero", with_byte(good, 5, 0xff), (int)good.size()},
        {"cut short, end marker", first_bytes(good, good.size() - 30), int(good.size() - 30)},
        {"cut short, no end marker", first_bytes(good_nm, good_nm.size() - 30), int(good_nm.size() - 30)},
        {"source shorter than the given length", first_bytes(good, good.size() / 2), (int)good.size()},
        {"only part of the properties", first_bytes(good, 3), 3},
    };
  }
};

template<class C> std::unique_ptr<typename C::Reader> make_reader(bool buffered)
{
  if (buffered) return std::make_unique<typename C::Buffered>();
  return std::make_unique<typename C::Reader>();
}

// The description of the LoadException that reading `size` bytes throws, or null.
const char *read_error(IGenLoad &r, size_t size)
{
  Bytes out(size);
  try
  {
    r.read(out.data(), (int)size);
  }
  catch (const IGenLoad::LoadException &e)
  {
    EXPECT_EQ(e.excCode, 2);
    EXPECT_EQ(e.fileOffset, -1);
    return e.excDesc;
  }
  return nullptr;
}

template<class C> class ForwardLoad : public testing::Test
{
};
using Decoders = testing::Types<Zlib, Lzma>;
class DecoderNames
{
public:
  template<class T> static std::string GetName(int) { return std::is_same_v<T, Zlib> ? "zlib" : "lzma"; }
};
TYPED_TEST_SUITE(ForwardLoad, Decoders, DecoderNames);
} // namespace

TYPED_TEST(ForwardLoad, ReadsBackInRandomPiecesAndLeavesTheSourceBehindTheData)
{
  using C = TypeParam;
  for (const ReadCase &c : C::readCases())
  {
    SCOPED_TRACE(c.name);
    BytesLoad src(concat(concat(prefix, c.packed), tail), c.maxPiece);
    src.pos = (int)prefix.size();
    auto r = make_reader<C>(c.buffered);
    C::open(*r, src, (int)c.packed.size(), c.raw);
    EXPECT_STREQ(r->getTargetName(), "mem");
    EXPECT_EQ(read_in_random_pieces(*r, c.data, 12345, c.skips), "");
    // One byte more than the data holds.
    EXPECT_STREQ(read_error(*r, 1), C::readError);
    EXPECT_TRUE(C::cease(*r));
    EXPECT_EQ(src.pos, int(prefix.size() + c.packed.size()));
    r->close();
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), src.data.end() - 4));
  }
}

TYPED_TEST(ForwardLoad, TheEndOfTheDataEndsTheReader)
{
  using C = TypeParam;
  Bytes data = text_bytes(10000);
  Bytes packed = C::pack(data);
  for (bool buffered : {false, true})
  {
    SCOPED_TRACE(buffered ? "buffered" : "plain");
    BytesLoad src(concat(concat(prefix, packed), tail));
    src.pos = (int)prefix.size();
    auto r = make_reader<C>(buffered);
    C::open(*r, src, (int)packed.size());
    Bytes out(data.size() + 100);
    r->read(out.data(), 9990);
    EXPECT_EQ(r->tryRead(out.data() + 9990, 100), 10);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
    EXPECT_EQ(src.pos, int(prefix.size() + packed.size()));
    EXPECT_EQ(r->tryRead(out.data(), 1), C::endTryRead);
    EXPECT_STREQ(read_error(*r, 1), C::readError);
    EXPECT_TRUE(C::cease(*r));
    EXPECT_EQ(src.pos, int(prefix.size() + packed.size()));
    r->close();
  }
}

TYPED_TEST(ForwardLoad, CeaseReadingSkipsWhatWasNotRead)
{
  using C = TypeParam;
  Bytes data = random_bytes(200000); // packs to several 16 KiB pieces
  Bytes packed = C::pack(data);
  for (bool buffered : {false, true})
  {
    SCOPED_TRACE(buffered ? "buffered" : "plain");
    BytesLoad src(concat(packed, tail));
    auto r = make_reader<C>(buffered);
    C::open(*r, src, (int)packed.size());
    Bytes out(100);
    r->read(out.data(), 100);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
    EXPECT_LT(src.pos, (int)packed.size()); // only the first piece was fetched
    EXPECT_TRUE(C::cease(*r));
    EXPECT_EQ(src.pos, (int)packed.size());
    EXPECT_TRUE(C::cease(*r)); // a second time does nothing
    EXPECT_EQ(src.pos, (int)packed.size());
    r->close();

    // The reader can be opened again after close.
    src.pos = 0;
    C::open(*r, src, (int)packed.size());
    r->read(out.data(), 100);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
    EXPECT_TRUE(C::cease(*r));
    EXPECT_EQ(src.pos, (int)packed.size());
    r->close();
  }
}

// Two streams back to back, the first read with an open length: once it has
// ended and ceased, the source stands at the second one. A length just above
// the mark stays open once less than the mark is left of it.
TYPED_TEST(ForwardLoad, AnOpenLengthStopsRightBehindTheData)
{
  using C = TypeParam;
  Bytes d1 = random_bytes(120000, 5), d2 = text_bytes(30000, 6);
  Bytes p1 = C::pack(d1), p2 = C::pack(d2);
  for (int open : {0x7fffffff, ForwardLoadCB::OPEN_LENGTH + 1})
  {
    SCOPED_TRACE(open);
    BytesLoad src(concat(concat(p1, p2), tail), 5000);
    typename C::Reader first;
    C::open(first, src, open);
    Bytes out(d1.size());
    first.read(out.data(), (int)out.size());
    EXPECT_TRUE(out == d1);
    unsigned char extra;
    EXPECT_LE(first.tryRead(&extra, 1), 0); // the data ends here
    EXPECT_TRUE(C::cease(first));
    EXPECT_EQ(src.pos, (int)p1.size());
    first.close();

    typename C::Buffered second;
    C::open(second, src, (int)p2.size());
    EXPECT_EQ(read_in_random_pieces(second, d2, 99, false), "");
    EXPECT_TRUE(C::cease(second));
    EXPECT_EQ(src.pos, int(p1.size() + p2.size()));
    second.close();
  }
}

TYPED_TEST(ForwardLoad, DamagedOrTruncatedDataThrowsTheStreamExceptionNotAFatalError)
{
  // Textures, fonts and shader dumps come from files that can be damaged: the
  // caller gets LoadException and decides.
  using C = TypeParam;
  Bytes data = text_bytes(60000);
  AssertRecorder asserts;
  for (const DamageCase &c : C::damageCases(data))
    for (bool buffered : {false, true})
    {
      SCOPED_TRACE(c.name + (buffered ? ", buffered" : ", plain"));
      BytesLoad src(c.packed, 4000);
      auto r = make_reader<C>(buffered);
      C::open(*r, src, c.inSize);
      const char *err = nullptr;
      for (size_t pos = 0; pos <= data.size() && !err; pos += 1000) err = read_error(*r, 1000);
      EXPECT_STREQ(err, C::readError);
      if constexpr (C::endTryRead < 0)
      {
        unsigned char b[10];
        EXPECT_EQ(r->tryRead(b, 10), -1); // a failed reader stays failed
      }
      r->close();
    }
  EXPECT_TRUE(asserts.conds().empty());
}

TYPED_TEST(ForwardLoad, SeekrelSkipsForwardOnlyAndPositioningIsRefusedAsRestrictedByDesign)
{
  using C = TypeParam;
  Bytes data = text_bytes(20000);
  Bytes packed = C::pack(data);
  for (bool buffered : {false, true})
  {
    SCOPED_TRACE(buffered ? "buffered" : "plain");
    BytesLoad src(packed);
    auto r = make_reader<C>(buffered);
    C::open(*r, src, (int)packed.size());
    unsigned char b[3];
    r->read(b, 3);
    r->seekrel(0);
    r->seekrel(5000);
    r->read(b, 3);
    EXPECT_TRUE(std::equal(b, b + 3, data.begin() + 5003));

    AssertRecorder asserts;
    int results =
        r->tell() + r->beginBlock() + r->beginTaggedBlock() + r->getBlockLength() + r->getBlockRest() + r->getBlockLevel();
    r->seekto(0);
    r->endBlock();
    r->seekrel(-1);
    EXPECT_EQ(results, 0);
    ASSERT_EQ(asserts.entries().size(), 9u);
    for (auto &e : asserts.entries())
    {
      EXPECT_EQ(e.cond, "0 && \"restricted by design\"");
      EXPECT_EQ(e.func, "issueFatal");
      EXPECT_EQ(e.file, C::fatalFile);
    }
    r->read(b, 3); // the refused operations moved nothing
    EXPECT_TRUE(std::equal(b, b + 3, data.begin() + 5006));
    EXPECT_THROW(r->seekrel(20000), IGenLoad::LoadException); // a skip past the end fails like a read
    C::cease(*r);
    r->close();
  }
}

TYPED_TEST(ForwardLoad, AbandoningAStartedReaderIsReportedAndCleanedUp)
{
  using C = TypeParam;
  AssertRecorder asserts;
  Bytes data = random_bytes(100000);
  BytesLoad src(C::pack(data));
  {
    // Closing a started reader that was not ceased still ends its decoder.
    typename C::Reader r;
    C::open(r, src, (int)src.data.size());
    unsigned char b[10];
    r.read(b, 10);
    r.close();
    EXPECT_EQ(asserts.conds(), std::vector<std::string>{"isFinished || !isStarted"});
    asserts.clear();
    src.pos = 0;
    C::open(r, src, (int)src.data.size());
    r.read(b, 10); // ... and so does destroying it
  }
  EXPECT_EQ(asserts.conds(), std::vector<std::string>{"isFinished || !isStarted"});
}
