#include <ioSys/zstdIo.h>

#include <testSupport/logRecorder.h>
#include <testSupport/packers.h>
#include <testSupport/stringStreams.h>

#include <gtest/gtest.h>
#include <zstd.h>
#include <zstd_errors.h>

using namespace testsupport;

namespace
{
Bytes inflate_stream(const Bytes &packed, int *result = nullptr, int max_piece = 1 << 30)
{
  BytesLoad src(packed, max_piece);
  BytesSave sink;
  int r = z321_inflate_d(sink, src, (int)packed.size());
  if (result) *result = r;
  return sink.data;
}

struct ThrowingSink : BytesSave
{
  void write(const void *, int) override { throw SaveException("sink full", 0); }
};

const int SRC_WRONG = (int)(uint32_t)(size_t) - (intptr_t)ZSTD_error_srcSize_wrong;
} // namespace

TEST(ZstdHelpers, OneShotRoundTripAndTooSmallDestination)
{
  const Bytes text = text_bytes(50000);
  Bytes packed(ZSTD_compressBound(text.size()));
  size_t n = z321_deflate(packed.data(), packed.size(), text.data(), text.size(), 5);
  ASSERT_FALSE(ZSTD_isError(n));
  EXPECT_LT(n, text.size() / 3);
  Bytes back(text.size());
  EXPECT_EQ(z321_inflate(back.data(), back.size(), packed.data(), n), text.size());
  EXPECT_EQ(back, text);
  // A destination one byte short of the content is an error, not a cut result.
  EXPECT_TRUE(ZSTD_isError(z321_inflate(back.data(), back.size() - 1, packed.data(), n)));
}

// The one-shot and the streaming path give frames that unpack to the same
// bytes, for compressible and incompressible data, with a source that hands
// out short pieces.
TEST(ZstdHelpers, StreamPackerBothPathsRoundTrip)
{
  struct Case
  {
    const char *what;
    Bytes data;
    size_t limit;
    int piece;
  } cases[] = {
      {"1000 bytes, one shot", text_bytes(1000), 4096, 1 << 30},
      {"1000 bytes, streamed", text_bytes(1000), 1000, 1 << 30},
      {"random, one shot", random_bytes(70000), 1u << 20, 1 << 30},
      {"random, streamed", random_bytes(70000), 0, 1 << 30},
      {"large text streamed in short pieces", text_bytes(400000), 0, 777},
      {"empty, one shot", Bytes(), 100, 1 << 30},
      {"empty, streamed", Bytes(), 0, 1 << 30},
  };
  for (auto &c : cases)
  {
    SCOPED_TRACE(c.what);
    Bytes input = concat(c.data, {'X', 'Y'}); // bytes after `size` stay unread
    BytesLoad src(input, c.piece);
    BytesSave sink;
    int n = z321_deflate_d(sink, src, (int)c.data.size(), c.limit);
    ASSERT_GT(n, 0);
    EXPECT_EQ((size_t)n, sink.data.size());
    EXPECT_EQ(src.pos, (int)c.data.size());
    if (c.limit > c.data.size())
    {
      EXPECT_EQ(sink.writes.size(), 1u);
    }
    Bytes back(c.data.size() + 1);
    EXPECT_EQ(ZSTD_decompress(back.data(), back.size(), sink.data.data(), sink.data.size()), c.data.size());
    back.resize(c.data.size());
    EXPECT_EQ(back, c.data);
    int r = 0;
    EXPECT_EQ(inflate_stream(sink.data, &r, 301), c.data);
    EXPECT_EQ(r, (int)c.data.size());
  }
}

TEST(ZstdHelpers, StreamUnpackerDecodesOnlyTheFirstFrame)
{
  const Bytes a = text_bytes(300000, 3), b = text_bytes(5000, 9);
  const Bytes fa = zstd_pack(a), two = concat(fa, zstd_pack(b));
  BytesLoad src(two);
  BytesSave sink;
  EXPECT_EQ(z321_inflate_d(sink, src, (int)two.size()), (int)a.size());
  EXPECT_EQ(sink.data, a);
  // The output left the decoder in pieces no larger than its buffer.
  for (int w : sink.writes) EXPECT_LE((size_t)w, ZSTD_DStreamOutSize());
}

TEST(ZstdHelpers, DamagedOrShortInputEndsWithAnErrorCode)
{
  const Bytes data = text_bytes(100000);
  Bytes frame = zstd_pack(data);
  {
    LogRecorder log({LOGLEVEL_ERR});
    Bytes bad = frame;
    bad[0] ^= 0xFF; // no frame magic
    int r = 0;
    inflate_stream(bad, &r);
    EXPECT_TRUE(ZSTD_isError((size_t)(intptr_t)r));
    auto lines = log.withFmt("err=%08X %s");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].text.find(ZSTD_getErrorName((size_t)(intptr_t)r)), std::string::npos);
  }
  {
    // The size limit cuts the frame: the unpacker stops instead of waiting for input.
    BytesLoad src(frame);
    BytesSave sink;
    EXPECT_EQ(z321_inflate_d(sink, src, (int)frame.size() / 2), SRC_WRONG);
    EXPECT_EQ(src.pos, (int)frame.size() / 2);
  }
  {
    // The source ends before the given size.
    Bytes cut(frame.begin(), frame.begin() + frame.size() / 2);
    BytesLoad src(cut);
    BytesSave sink;
    EXPECT_EQ(z321_inflate_d(sink, src, (int)frame.size()), SRC_WRONG);
  }
  {
    // A source shorter than the size to pack, on the streaming path.
    BytesLoad src(data);
    BytesSave sink;
    EXPECT_EQ(z321_deflate_d(sink, src, (int)data.size() + 10, 0), SRC_WRONG);
  }
}

TEST(ZstdHelpers, StreamExceptionsPassThroughWithoutLeaks)
{
  const Bytes data = text_bytes(200000);
  {
    BytesLoad src(data);
    ThrowingSink sink;
    EXPECT_THROW(z321_deflate_d(sink, src, (int)data.size(), 0), IGenSave::SaveException);
  }
  {
    BytesLoad src(data);
    ThrowingSink sink;
    EXPECT_THROW(z321_deflate_d(sink, src, (int)data.size(), 1u << 30), IGenSave::SaveException);
  }
  {
    // The one-shot path reads exactly `size` bytes; a short source throws.
    BytesLoad src(Bytes(10));
    BytesSave sink;
    EXPECT_THROW(z321_deflate_d(sink, src, 100, 1000), IGenLoad::LoadException);
  }
  {
    Bytes frame = zstd_pack(data);
    BytesLoad src(frame);
    ThrowingSink sink;
    EXPECT_THROW(z321_inflate_d(sink, src, (int)frame.size()), IGenSave::SaveException);
  }
}
