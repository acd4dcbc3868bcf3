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
} // namespace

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

// A compressed length past the end of the source makes ceaseReading's seek
// throw. The decoder is gone by then, so reopening the same reader and
// reading again leaves no memory behind.
TEST(LzmaStreams, ASeekThatThrowsInCeaseReadingLeavesNoDecoderBehind)
{
  struct StrictLoad : BytesLoad
  {
    using BytesLoad::BytesLoad;
    void seekrel(int o) override
    {
      if (pos + (int64_t)o > (int64_t)data.size()) throw LoadException("seek error", pos);
      pos += o;
    }
  };
  const Bytes data = text_bytes(50000), packed = lzma_pack(data, false);
  for (bool buffered : {false, true})
  {
    SCOPED_TRACE(buffered ? "buffered" : "tryRead");
    AssertRecorder asserts;
    const int blocks = zar_get_mem_stat_snapshot().blocksNow;
    StrictLoad past(packed), good(packed);
    auto r = make_reader(buffered);
    r->open(past, (int)packed.size() + 4096);
    Bytes out(1000);
    r->read(out.data(), (int)out.size());
    EXPECT_THROW(r->ceaseReading(), IGenLoad::LoadException);
    r->open(good, (int)packed.size());
    EXPECT_EQ(read_in_random_pieces(*r, data, 5, false), "");
    r->ceaseReading();
    r->close();
    EXPECT_EQ(zar_get_mem_stat_snapshot().blocksNow, blocks);
    // The reopen without close() is flagged, as it always was; it now leaks nothing.
    EXPECT_EQ(asserts.conds(), std::vector<std::string>{"!loadCb && \"already opened?\""});
  }
}
