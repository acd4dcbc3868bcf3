#include <ioSys/lzmaDecIo.h>
#include <memory/memAlloc.h>

#include <testSupport/assertRecorder.h>
#include <testSupport/packers.h>
#include <testSupport/streamChecks.h>
#include <testSupport/stringStreams.h>

#include <gtest/gtest.h>
#include <memory>

using namespace testsupport;

namespace
{
std::unique_ptr<LzmaLoadCB> make_reader(bool buffered)
{
  if (buffered) return std::make_unique<BufferedLzmaLoadCB>();
  return std::make_unique<LzmaLoadCB>();
}

const char *read_error(LzmaLoadCB &r, size_t size)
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

const Bytes prefix = {'H', 'D', 'R'}, tail = {'T', 'A', 'I', 'L'};
} // namespace

TEST(LzmaStreams, RandomReadsAndSkipsWithAndWithoutTheEndMarker)
{
  const Bytes text = text_bytes(400000), mixed = concat(random_bytes(50000), text_bytes(60000, 9));
  struct Case
  {
    const char *name;
    const Bytes &data;
    bool marker, buffered, skips;
    int maxPiece;
  } cases[] = {
      {"text, end marker", text, true, false, false, 1 << 30},
      {"text, no end marker, buffered, with skips", text, false, true, true, 1 << 30},
      {"mixed, end marker, buffered, 11-byte pieces", mixed, true, true, false, 11},
      {"mixed, no end marker, 1000-byte pieces, with skips", mixed, false, false, true, 1000},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    Bytes packed = lzma_pack(c.data, c.marker);
    BytesLoad src(concat(concat(prefix, packed), tail), c.maxPiece);
    src.pos = (int)prefix.size();
    auto r = make_reader(c.buffered);
    r->open(src, (int)packed.size());
    EXPECT_STREQ(r->getTargetName(), "mem");
    EXPECT_EQ(read_in_random_pieces(*r, c.data, 4321, c.skips), "");
    // One byte more than the data holds.
    EXPECT_STREQ(read_error(*r, 1), "7zip read error");
    EXPECT_EQ(src.pos, int(prefix.size() + packed.size()));
    r->close();
  }
}

// The dictionary grows with the output up to its declared size and wraps
// only then: a block repeated at distances near the 1 MiB the packer
// declares, and a declared 4 GiB over a small stream, which reserves no more
// than the output needs.
TEST(LzmaStreams, TheDictionaryGrowsWithTheOutput)
{
  const Bytes block = random_bytes(700000, 3);
  const Bytes repeated = concat(concat(block, block), block), small = text_bytes(3000);
  Bytes huge_dict = lzma_pack(small, true);
  for (int i = 1; i < 5; i++) huge_dict[i] = 0xFF;
  struct
  {
    const char *name;
    const Bytes &data;
    Bytes packed;
  } cases[] = {{"past the dictionary size", repeated, lzma_pack(repeated, false)}, {"4 GiB declared", small, huge_dict}};
  for (auto &c : cases)
    for (bool buffered : {false, true})
    {
      SCOPED_TRACE(testing::Message() << c.name << (buffered ? ", buffered" : ""));
      const int64_t peak = (int64_t)zar_get_mem_stat_snapshot().bytesMax;
      BytesLoad src(c.packed);
      auto r = make_reader(buffered);
      r->open(src, (int)c.packed.size());
      EXPECT_EQ(read_in_random_pieces(*r, c.data, 777, false), "");
      r->ceaseReading();
      r->close();
      EXPECT_LT((int64_t)zar_get_mem_stat_snapshot().bytesMax, peak + (16 << 20));
    }
}

TEST(LzmaStreams, ClosingWithoutCeaseReadingIsQuietOnlyWhenAllInputWasConsumed)
{
  AssertRecorder asserts;
  Bytes data = text_bytes(100000);
  for (bool marker : {false, true})
  {
    SCOPED_TRACE(marker ? "end marker" : "no end marker");
    Bytes packed = lzma_pack(data, marker);
    BytesLoad src(packed);
    LzmaLoadCB r;
    r.open(src, (int)packed.size());
    Bytes out(data.size());
    r.read(out.data(), (int)out.size());
    EXPECT_TRUE(out == data);
    // The end marker lies beyond the last byte: only a further pass takes it.
    unsigned char extra;
    if (marker)
    {
      EXPECT_EQ(r.tryRead(&extra, 1), 0);
    }
    r.close();
    EXPECT_TRUE(asserts.conds().empty());

    src.pos = 0;
    r.open(src, (int)packed.size());
    r.read(out.data(), 1000);
    r.close();
    EXPECT_EQ(asserts.conds(), std::vector<std::string>{"isFinished || !isStarted"});
    asserts.clear();
  }
}

TEST(LzmaStreams, CeaseReadingLeavesTheSourceRightAfterTheData)
{
  Bytes data = random_bytes(120000); // packs to several 16 KiB pieces
  Bytes packed = lzma_pack(data, true);
  for (bool buffered : {false, true})
  {
    SCOPED_TRACE(buffered ? "buffered" : "plain");
    BytesLoad src(concat(packed, tail));
    auto r = make_reader(buffered);
    r->open(src, (int)packed.size());
    Bytes out(100);
    r->read(out.data(), 100);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
    EXPECT_LT(src.pos, (int)packed.size());
    r->ceaseReading();
    EXPECT_EQ(src.pos, (int)packed.size());
    r->ceaseReading();
    EXPECT_EQ(src.pos, (int)packed.size());
    r->close();
  }

  // With an open length the decoder stops at the end marker and the source
  // goes back over what it fetched beyond it; a length just above the mark
  // stays open once less than the mark is left of it.
  for (int open : {0x7fffffff, (int)LzmaLoadCB::OPEN_LENGTH + 1})
  {
    SCOPED_TRACE(open);
    BytesLoad src(concat(packed, tail), 5000);
    LzmaLoadCB r;
    r.open(src, open);
    Bytes out(data.size());
    r.read(out.data(), (int)out.size());
    EXPECT_TRUE(out == data);
    unsigned char extra;
    EXPECT_EQ(r.tryRead(&extra, 1), 0);
    r.ceaseReading();
    EXPECT_EQ(src.pos, (int)packed.size());
    r.close();
  }
}

TEST(LzmaStreams, BytesAfterTheEndMarkerEndThePassInsteadOfSpinning)
{
  Bytes data = text_bytes(30000);
  Bytes packed = concat(lzma_pack(data, true), random_bytes(40));
  BytesLoad src(packed);
  BufferedLzmaLoadCB r;
  r.open(src, (int)packed.size());
  EXPECT_EQ(read_in_random_pieces(r, data, 7, false), "");
  EXPECT_STREQ(read_error(r, 10), "7zip read error");
  r.close();
}

TEST(LzmaStreams, DamagedOrTruncatedDataThrowsTheStreamExceptionNotAFatalError)
{
  Bytes data = text_bytes(50000);
  Bytes good = lzma_pack(data, true), good_nm = lzma_pack(data, false);
  auto with = [](Bytes b, size_t at, unsigned char v)
  {
    b[at] = v;
    return b;
  };
  auto cut = [](const Bytes &b, size_t n) { return Bytes(b.begin(), b.begin() + n); };
  struct Case
  {
    const char *name;
    Bytes packed;
    int in_size;
  } cases[] = {
      {"unsupported properties byte", with(good, 0, 225), (int)good.size()},
      {"first coded byte not zero", with(good, 5, 0xff), (int)good.size()},
      {"cut short, end marker", cut(good, good.size() - 30), int(good.size() - 30)},
      {"cut short, no end marker", cut(good_nm, good_nm.size() - 30), int(good_nm.size() - 30)},
      {"source shorter than the given length", cut(good, good.size() / 2), (int)good.size()},
      {"only part of the properties", cut(good, 3), 3},
  };
  AssertRecorder asserts;
  for (const Case &c : cases)
    for (bool buffered : {false, true})
    {
      SCOPED_TRACE(std::string(c.name) + (buffered ? ", buffered" : ", plain"));
      BytesLoad src(c.packed, 4000);
      auto r = make_reader(buffered);
      r->open(src, c.in_size);
      const char *err = nullptr;
      for (size_t pos = 0; pos <= data.size() && !err; pos += 1000) err = read_error(*r, 1000);
      EXPECT_STREQ(err, "7zip read error");
      r->close();
    }
  EXPECT_TRUE(asserts.conds().empty());
}

TEST(LzmaStreams, PositioningAndBlocksAreRefusedAsRestrictedByDesign)
{
  Bytes data = text_bytes(20000);
  Bytes packed = lzma_pack(data, false);
  BytesLoad src(packed);
  BufferedLzmaLoadCB r;
  r.open(src, (int)packed.size());
  unsigned char b[3];
  r.read(b, 3);
  r.seekrel(0);
  r.seekrel(5000);
  r.read(b, 3);
  EXPECT_TRUE(std::equal(b, b + 3, data.begin() + 5003));

  AssertRecorder asserts;
  int results = r.tell() + r.beginBlock() + r.beginTaggedBlock() + r.getBlockLength() + r.getBlockRest() + r.getBlockLevel();
  r.seekto(0);
  r.endBlock();
  r.seekrel(-1);
  EXPECT_EQ(results, 0);
  ASSERT_EQ(asserts.entries().size(), 9u);
  for (auto &e : asserts.entries())
  {
    EXPECT_EQ(e.cond, "0 && \"restricted by design\"");
    EXPECT_EQ(e.func, "issueFatal");
    EXPECT_EQ(e.file, "prog/engine2/ioSys/lzmaIoFatal");
  }
  r.read(b, 3); // nothing moved
  EXPECT_TRUE(std::equal(b, b + 3, data.begin() + 5006));
  r.ceaseReading();
  r.close();
}
