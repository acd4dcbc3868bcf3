// Compressed streams against bare library loops, on the same data in the same
// run:
//   ZlibInflate: 256 MiB of text-like data through ZlibLoadCB in 64 KiB reads,
//                against an inflate() loop fed 16 KiB pieces;
//   LzmaDecode:  32 MiB through LzmaLoadCB in 64 KiB reads, against liblzma's
//                raw LZMA1 decoder fed 16 KiB pieces;
#include <ioSys/lzmaDecIo.h>
#include <ioSys/zlibIo.h>

#include <benchmark/benchmark.h>
#include <lzma.h>
#include <zlib.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <vector>

namespace
{
using Bytes = std::vector<unsigned char>;

// A read-only source over memory: what a file or memory stream hands a decoder.
struct MemLoad : IGenLoad
{
  // A borrowed pointer: nothing is copied, so the Bytes passed to the constructor must outlive the
  // stream. The benchmarks pass the static packed buffers, which do.
  const unsigned char *data;
  int size, pos = 0;
  MemLoad(const Bytes &b) : data(b.data()), size((int)b.size()) {}
  // All or nothing for the caller: a short read throws, but tryRead has by then already copied
  // what was left and moved pos to the end.
  void read(void *p, int n) override
  {
    if (tryRead(p, n) != n) throw LoadException("read error", pos);
  }
  int tryRead(void *p, int n) override
  {
    // Clamping makes the end of data a short count and not an error: with size 10 and pos 8, a
    // request for 4 copies 2 bytes and returns 2, and the next one returns 0.
    if (n > size - pos) n = size - pos;
    memcpy(p, data + pos, (size_t)n);
    pos += n;
    return n;
  }
  int tell() override { return pos; }
  void seekto(int p) override { pos = p; }
  void seekrel(int o) override { pos += o; }
  const char *getTargetName() override { return "mem"; }
  int beginBlock() override { return 0; }
  int beginTaggedBlock() override { return 0; }
  void endBlock() override {}
  int getBlockLength() override { return 0; }
  int getBlockRest() override { return 0; }
  int getBlockLevel() override { return 0; }
};

// The seed is fixed, so each call with the same n gives the same bytes and results can be compared
// between runs.
Bytes text_data(size_t n)
{
  static const char *const words[] = {"stream ", "block ", "texture ", "font ", "shader ", "dump ", "inflate ",
                                      "the ",    "of ",    "and ",     "to ",   "data ",   "42 ",   "\n"};
  Bytes out;
  out.reserve(n);
  uint32_t seed = 1;
  while (out.size() < n)
  {
    seed = seed * 1664525u + 1013904223u;
    // The word is picked from the high half of the seed because the low bits of such a generator
    // repeat after short periods. The low byte runs through all 256 values before repeating, so
    // the noise test below hits exactly once in every 256 words.
    const char *w = words[(seed >> 16) % (sizeof(words) / sizeof(words[0]))];
    for (; *w && out.size() < n; w++) out.push_back((unsigned char)*w);
    if ((seed & 0xff) == 7) out.push_back((unsigned char)(seed >> 8)); // some noise
  }
  return out;
}

// CHUNK must divide both sizes. The read loops count an unsigned remainder down by CHUNK until it
// is exactly zero, which takes 4096 reads for zlib and 512 for LZMA; with an uneven size the
// remainder would wrap round and the loop would run on.
const size_t ZLIB_SIZE = 256u << 20, LZMA_SIZE = 32u << 20, CHUNK = 64 << 10, PIECE = 16 << 10;

const Bytes &zlib_packed()
{
  // Packed once, on the first call, and kept for the whole process. Both zlib benchmarks call this
  // before their timed loop, so compression is not measured and both decode the same bytes.
  static Bytes packed = []
  {
    Bytes data = text_data(ZLIB_SIZE);
    // n goes in as the capacity of out, the worst case for this input, and comes back from
    // compress2 as the length really written, to which out is then cut.
    uLongf n = compressBound((uLong)data.size());
    Bytes out(n);
    compress2(out.data(), &n, data.data(), (uLong)data.size(), 6);
    out.resize(n);
    return out;
  }();
  return packed;
}

lzma_options_lzma lzma_opts()
{
  lzma_options_lzma opt;
  lzma_lzma_preset(&opt, 2);
  // Replaces the preset's dictionary size with 4 MiB. The same value goes into the header in
  // lzma_packed, from which a decoder learns how large a window it needs.
  opt.dict_size = 1 << 22;
  return opt;
}

// Properties byte and dictionary size, then the raw LZMA1 stream with its end marker.
const Bytes &lzma_packed()
{
  static Bytes packed = []
  {
    Bytes data = text_data(LZMA_SIZE);
    lzma_options_lzma opt = lzma_opts();
    lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&s, filters) != LZMA_OK) abort();
    // The whole stream is encoded by a single lzma_code call, so out must have room for all of it
    // at once; anything but LZMA_STREAM_END aborts.
    Bytes out(data.size() + 4096);
    // Three small settings packed into one byte: with lc 3, lp 0 and pb 2 it is (2 * 5 + 0) * 9 +
    // 3 = 93. The dictionary size follows with its low byte first, so 4 MiB is stored as 00 00 40
    // 00.
    out[0] = (unsigned char)((opt.pb * 5 + opt.lp) * 9 + opt.lc);
    for (int i = 0; i < 4; i++) out[1 + i] = (unsigned char)(opt.dict_size >> (8 * i));
    s.next_in = data.data();
    s.avail_in = data.size();
    s.next_out = out.data() + 5;
    s.avail_out = out.size() - 5;
    if (lzma_code(&s, LZMA_FINISH) != LZMA_STREAM_END) abort();
    // total_out counts only what the encoder wrote after the 5 header bytes, so they are added
    // back.
    out.resize(5 + s.total_out);
    lzma_end(&s);
    return out;
  }();
  return packed;
}
} // namespace

static void BM_ZlibInflate_ours(benchmark::State &state)
{
  const Bytes &packed = zlib_packed();
  Bytes out(CHUNK);
  for (auto _ : state)
  {
    // Source and decoder are made anew in each round, as the source has to start again at position
    // 0. Their setup and teardown are part of the measured time, as they are in the peer loop.
    MemLoad src(packed);
    ZlibLoadCB z;
    z.open(src, (int)packed.size());
    for (size_t left = ZLIB_SIZE; left; left -= CHUNK) z.read(out.data(), (int)CHUNK);
    z.ceaseReading();
    z.close();
    benchmark::DoNotOptimize(out.data());
  }
  // The rate is in unpacked bytes, not in bytes of packed input.
  state.SetBytesProcessed(int64_t(state.iterations()) * ZLIB_SIZE);
}

static void BM_ZlibInflate_peer(benchmark::State &state)
{
  const Bytes &packed = zlib_packed();
  Bytes out(CHUNK);
  for (auto _ : state)
  {
    z_stream s;
    // inflateInit reads the allocator and input fields, so they must be set beforehand; null
    // allocators select zlib's own.
    memset(&s, 0, sizeof(s));
    inflateInit(&s);
    size_t pos = 0;
    int r = Z_OK;
    while (r != Z_STREAM_END)
    {
      s.next_out = out.data();
      s.avail_out = (uInt)CHUNK;
      while (s.avail_out && r != Z_STREAM_END)
      {
        // New input is handed over only when the last piece is used up, since one 16 KiB piece may
        // fill several output chunks. The final piece is whatever remains.
        if (!s.avail_in)
        {
          size_t n = std::min(PIECE, packed.size() - pos);
          s.next_in = (Bytef *)packed.data() + pos;
          s.avail_in = (uInt)n;
          pos += n;
        }
        r = inflate(&s, Z_SYNC_FLUSH);
        if (r != Z_OK && r != Z_STREAM_END) state.SkipWithError("inflate failed");
      }
      benchmark::DoNotOptimize(out.data());
    }
    inflateEnd(&s);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * ZLIB_SIZE);
}

static void BM_LzmaDecode_ours(benchmark::State &state)
{
  const Bytes &packed = lzma_packed();
  Bytes out(CHUNK);
  for (auto _ : state)
  {
    MemLoad src(packed);
    LzmaLoadCB l;
    l.open(src, (int)packed.size());
    for (size_t left = LZMA_SIZE; left; left -= CHUNK) l.read(out.data(), (int)CHUNK);
    l.ceaseReading();
    l.close();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * LZMA_SIZE);
}

static void BM_LzmaDecode_peer(benchmark::State &state)
{
  const Bytes &packed = lzma_packed();
  Bytes out(CHUNK);
  for (auto _ : state)
  {
    lzma_options_lzma *opt = nullptr;
    lzma_filter filters[] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    // Parses the 5 header bytes into an options structure that liblzma allocates. It belongs to
    // the caller, hence the free() at the end of the round.
    lzma_properties_decode(&filters[0], nullptr, packed.data(), 5);
    opt = (lzma_options_lzma *)filters[0].options;
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&s, filters) != LZMA_OK) state.SkipWithError("lzma_raw_decoder failed");
    // Input starts behind the 5 header bytes, which the raw decoder must not see.
    size_t pos = 5, produced = 0;
    lzma_ret r = LZMA_OK;
    // Stops once all the data is out, even if the end marker has not been read yet. On truncated
    // input lzma_code ends up returning LZMA_BUF_ERROR, which leaves both loops, and the check of
    // produced below reports it.
    while (produced < LZMA_SIZE && r == LZMA_OK)
    {
      s.next_out = out.data();
      s.avail_out = CHUNK;
      while (s.avail_out && r == LZMA_OK)
      {
        if (!s.avail_in)
        {
          size_t n = std::min(PIECE, packed.size() - pos);
          s.next_in = packed.data() + pos;
          s.avail_in = n;
          pos += n;
        }
        r = lzma_code(&s, LZMA_RUN);
      }
      // Counts what was really written, so a last chunk that is only partly filled is added
      // correctly.
      produced += CHUNK - s.avail_out;
      benchmark::DoNotOptimize(out.data());
    }
    if (produced != LZMA_SIZE) state.SkipWithError("lzma decode failed");
    lzma_end(&s);
    free(opt);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * LZMA_SIZE);
}

BENCHMARK(BM_ZlibInflate_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzmaDecode_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzmaDecode_peer)->Unit(benchmark::kMillisecond);
