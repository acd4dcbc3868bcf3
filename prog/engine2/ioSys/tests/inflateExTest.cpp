/*
 * Runs inflateEx on streams packed inside the tests and checks output bytes, return codes and the
 * z_stream counters. Feeder is the input side: its callback points next_in at the next slice of
 * its data. Inflater holds the z_stream and wraps a single call, and decode_all repeats that call
 * until the code is no longer Z_OK. Input progress is kept in two places, Feeder::pos for bytes
 * handed out and total_in for bytes consumed; the difference waits in avail_in.
 */
#include <ioSys/inflateEx.h>

#include <testSupport/packers.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <string>

using namespace testsupport;

namespace
{
// Hands out `data` in pieces of `piece` bytes, one piece per callback.
struct Feeder
{
  // A reference, and next_in points straight into these bytes, so the buffer has to outlive the
  // decoding and must not be resized meanwhile.
  const Bytes &data;
  size_t piece;
  size_t pos = 0;
  int calls = 0;

  // Returns 1 after supplying input and 0 at the end, leaving the z_stream untouched then. With
  // 250 bytes and a piece of 100 it gives 100, 100 and 50, then 0.
  static int fetch(void *ctx, void *s)
  {
    Feeder &f = *(Feeder *)ctx;
    z_stream *strm = (z_stream *)s;
    // Counted before the end check, so a request that gets nothing is counted too;
    // NoInputMeansBufErrorWithoutTouchingTheStream relies on that.
    f.calls++;
    if (f.pos >= f.data.size()) return 0;
    size_t n = std::min(f.piece, f.data.size() - f.pos);
    strm->next_in = (Bytef *)f.data.data() + f.pos;
    strm->avail_in = (uInt)n;
    f.pos += n;
    return 1;
  }
};

// The destructor releases the zlib state, so one object must be its sole owner; decode_all
// therefore takes it by reference.
struct Inflater
{
  z_stream s;
  explicit Inflater(bool raw = false)
  {
    // Null zalloc and zfree make zlib use its default allocators, and avail_in of 0 means the
    // first call has to fetch.
    memset(&s, 0, sizeof(s));
    // 15 expects a zlib header and check value around the data; -15 expects bare deflate data with
    // neither.
    EXPECT_EQ(inflateInit2(&s, raw ? -15 : 15), Z_OK);
  }
  ~Inflater() { inflateEnd(&s); }

  // One inflateEx call into `out`; returns the code, `produced` the bytes written.
  int call(unsigned char *out, size_t size, Feeder *f, size_t &produced)
  {
    // Only the output side is set anew. Input left in next_in and avail_in by the previous call
    // must stay, since Feeder will not hand it out again.
    s.next_out = out;
    s.avail_out = (uInt)size;
    int r = inflateEx(&s, Z_SYNC_FLUSH, f ? &Feeder::fetch : nullptr, f);
    produced = size - s.avail_out;
    return r;
  }
};

// Decodes a whole stream with `chunk`-sized output calls; returns the last code.
int decode_all(Inflater &inf, Feeder &f, size_t chunk, Bytes &out)
{
  Bytes buf(chunk);
  // The guard turns a decoder that returns Z_OK forever into a failed comparison instead of a
  // hang. One-byte output calls on 100000 bytes stay far below it.
  for (int guard = 0; guard < 10000000; guard++)
  {
    size_t n;
    int r = inf.call(buf.data(), chunk, &f, n);
    // Done before the code is looked at, because the call that ends the stream can also produce
    // bytes.
    out.insert(out.end(), buf.begin(), buf.begin() + n);
    if (r != Z_OK) return r;
  }
  return Z_OK;
}
} // namespace

TEST(InflateEx, PulledInputDecodesWhatDeflateWrote)
{
  const Bytes text = text_bytes(100000), noise = random_bytes(70000);
  struct Case
  {
    const char *name;
    Bytes data;
    int level;
    // piece limits the input of one fetch, chunk the output of one call, so either side can run
    // out in the middle of a block.
    size_t piece, chunk;
  } cases[] = {
      {"text, 1-byte pieces, small output calls", text, 6, 1, 1000},
      {"text, 3-byte pieces, 1-byte output calls", text, 9, 3, 1},
      {"text, 16 KiB pieces, 64 KiB output calls", text, 6, 16384, 65536},
      {"stored noise, 1-byte pieces", noise, 6, 1, 65536},
      {"stored noise, 16 KiB pieces, odd output calls", noise, 1, 16384, 777},
      {"level 0 text, 5000-byte pieces", text, 0, 5000, 65536},
      {"mixed text and noise, 7-byte pieces", concat(text, noise), 6, 7, 4096},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    Bytes packed = zlib_pack(c.data, c.level);
    Feeder f{packed, c.piece};
    Inflater inf;
    Bytes out;
    EXPECT_EQ(decode_all(inf, f, c.chunk, out), Z_STREAM_END);
    EXPECT_TRUE(out == c.data);
    // Equality here shows that the check value behind the last block was consumed as well.
    EXPECT_EQ(inf.s.total_in, packed.size());
    EXPECT_EQ(inf.s.avail_in, 0u);
  }
}

TEST(InflateEx, OneBytePiecesFillTheWholeBufferInOneCall)
{
  Bytes data = text_bytes(200000);
  Bytes packed = zlib_pack(data, 6);
  Feeder f{packed, 1};
  Inflater inf;
  Bytes out(65536);
  size_t n;
  // The call has to fetch again whenever its single byte is used up; returning after one piece
  // would leave the buffer mostly empty.
  EXPECT_EQ(inf.call(out.data(), out.size(), &f, n), Z_OK);
  EXPECT_EQ(n, out.size());
  EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
  EXPECT_EQ(inf.s.total_in, f.pos - inf.s.avail_in);
}

TEST(InflateEx, StoredBlockEndsTheCallWhereThePieceRunsOut)
{
  // One stored block of 40000 bytes: 2 zlib header bytes and 5 block header
  // bytes come first, the 4-byte check last (40011 bytes in all).
  Bytes data = random_bytes(40000);
  Bytes packed = stored_zlib(data, {40000});
  ASSERT_EQ(packed.size(), 40011u);
  Feeder f{packed, 16384};
  Inflater inf;
  Bytes out(65536), all;
  std::vector<int> codes;
  std::vector<size_t> produced;
  for (int i = 0; i < 3; i++)
  {
    size_t n;
    codes.push_back(inf.call(out.data(), out.size(), &f, n));
    produced.push_back(n);
    all.insert(all.end(), out.begin(), out.begin() + n);
  }
  EXPECT_EQ(codes, (std::vector<int>{Z_OK, Z_OK, Z_STREAM_END}));
  // The first piece loses 7 bytes to headers and yields 16377, the second yields 16384. The third
  // holds 7243 bytes: the last 7239 of data and the 4-byte check. The calls return Z_OK with room
  // left in out.
  EXPECT_EQ(produced, (std::vector<size_t>{16384 - 7, 16384, 40000 - 16377 - 16384}));
  EXPECT_TRUE(all == data);
}

TEST(InflateEx, NoInputMeansBufErrorWithoutTouchingTheStream)
{
  Bytes data = text_bytes(5000);
  Bytes packed = zlib_pack(data, 6);
  Bytes none;
  Feeder empty{none, 1};
  Inflater inf;
  Bytes out(8192);
  size_t n;
  for (Feeder *f : {(Feeder *)nullptr, &empty})
  {
    EXPECT_EQ(inf.call(out.data(), out.size(), f, n), Z_BUF_ERROR);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(inf.s.total_in, 0u);
    EXPECT_EQ(inf.s.total_out, 0u);
  }
  // The null callback adds nothing here, and the empty feeder was asked once, not repeatedly.
  EXPECT_EQ(empty.calls, 1);

  // The same stream then decodes normally once input comes.
  Feeder f{packed, 100};
  Bytes all;
  EXPECT_EQ(decode_all(inf, f, 1000, all), Z_STREAM_END);
  EXPECT_TRUE(all == data);

  // After the end, a call with no input asks once and reports no progress.
  int calls = f.calls;
  EXPECT_EQ(inf.call(out.data(), out.size(), &f, n), Z_BUF_ERROR);
  EXPECT_EQ(f.calls, calls + 1);
}

TEST(InflateEx, WithoutCallbackItMatchesInflateCallForCall)
{
  Bytes data = concat(text_bytes(30000), random_bytes(20000));
  Bytes packed = zlib_pack(data, 6);
  Inflater a, b;
  a.s.next_in = b.s.next_in = packed.data();
  a.s.avail_in = b.s.avail_in = (uInt)packed.size();
  Bytes oa(3000), ob(3000);
  // 50000 bytes at 3000 a call need at least 17 calls, so 100 is only a bound; the total_out check
  // below catches a loop that never finished.
  for (int i = 0; i < 100; i++)
  {
    SCOPED_TRACE(i);
    a.s.next_out = oa.data();
    b.s.next_out = ob.data();
    a.s.avail_out = b.s.avail_out = 3000;
    int ra = inflateEx(&a.s, Z_SYNC_FLUSH, nullptr, nullptr), rb = inflate(&b.s, Z_SYNC_FLUSH);
    ASSERT_EQ(ra, rb);
    ASSERT_EQ(a.s.avail_in, b.s.avail_in);
    ASSERT_EQ(a.s.avail_out, b.s.avail_out);
    ASSERT_TRUE(oa == ob);
    if (ra == Z_STREAM_END) break;
  }
  ASSERT_EQ(a.s.total_out, data.size());
  // Only difference: an empty input ends the call at once, even at the end.
  a.s.avail_out = b.s.avail_out = 3000;
  EXPECT_EQ(inflate(&b.s, Z_SYNC_FLUSH), Z_STREAM_END);
  EXPECT_EQ(inflateEx(&a.s, Z_SYNC_FLUSH, nullptr, nullptr), Z_BUF_ERROR);
}

TEST(InflateEx, ConcatenatedStreamsLeaveTheRestDescribedByTheStream)
{
  // Two streams and trailing bytes, all handed out in 1000-byte pieces: the
  // first stream's end leaves the unconsumed part of its last piece in
  // next_in/avail_in, and total_in counts only what it consumed.
  Bytes d1 = text_bytes(20000, 3), d2 = random_bytes(9000, 4);
  Bytes p1 = zlib_pack(d1, 9), p2 = zlib_pack(d2, 6, true);
  Bytes trailer = {1, 2, 3, 4, 5};
  Bytes all = concat(concat(p1, p2), trailer);
  Feeder f{all, 1000};

  Inflater zl;
  Bytes out1;
  ASSERT_EQ(decode_all(zl, f, 4096, out1), Z_STREAM_END);
  EXPECT_TRUE(out1 == d1);
  EXPECT_EQ(zl.s.total_in, p1.size());
  // Bytes handed out are either consumed or still waiting, so nothing of the second stream is
  // lost.
  EXPECT_EQ(zl.s.total_in + zl.s.avail_in, f.pos);

  Inflater raw(true);
  // The second decoder must start with the first one's leftover input, because f.pos already
  // stands behind it.
  raw.s.next_in = zl.s.next_in;
  raw.s.avail_in = zl.s.avail_in;
  Bytes out2;
  ASSERT_EQ(decode_all(raw, f, 4096, out2), Z_STREAM_END);
  EXPECT_TRUE(out2 == d2);
  EXPECT_EQ(raw.s.total_in, p2.size());
  // The trailer may be split between the current piece and bytes not yet fetched, so both parts
  // are added.
  EXPECT_EQ(raw.s.avail_in + (all.size() - f.pos), trailer.size());
}

TEST(InflateEx, DamageIsReportedAsInflateReportsIt)
{
  Bytes data = text_bytes(50000);
  Bytes good = zlib_pack(data, 6);
  struct Case
  {
    const char *name;
    size_t at;
    // XORed into the byte at `at`. For the header, flipping bit 0 of the first byte changes the
    // 16-bit header value by 256, which is not a multiple of 31, so the header check fails.
    unsigned char x;
    // Flipping both block type bits can turn one valid type into another, such as 2 into 1, and
    // the message then depends on where decoding goes wrong.
    const char *msg; // null: any message
  } cases[] = {
      {"header", 0, 0x01, "incorrect header check"},
      {"check value", good.size() - 1, 0x01, "incorrect data check"},
      {"block type", 2, 0x06, nullptr},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    Bytes bad = good;
    bad[c.at] ^= c.x;
    Feeder f{bad, 333};
    Inflater inf;
    Bytes out;
    EXPECT_EQ(decode_all(inf, f, 8192, out), Z_DATA_ERROR);
    ASSERT_NE(inf.s.msg, nullptr);
    if (c.msg)
    {
      EXPECT_STREQ(inf.s.msg, c.msg);
    }
  }
}
