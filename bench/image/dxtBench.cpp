// DXT encoding and decoding of a 1024x1024 picture: CompressDXT's single
// level (the DDSx writer around the fast block compressor) against a bare
// stb_compress_dxt_block loop over the same blocks, and our DXT1 and DXT5
// decoders against libsquish's DecompressImage. Encoders report the PSNR of
// their blocks (decoded with our decoder) beside the throughput.
#include <image/dxtDecompress.h>
#include <image/manualDxt.h>

#include <image/texImage32.h>
#include <memory/memAlloc.h>

#include <benchmark/benchmark.h>

#include <squish.h>
#include <stb_dxt.h>

#include <math.h>
#include <string.h>
#include <vector>

namespace
{
enum
{
  SIZE = 1024,
};

// In TexPixel32 order (blue, green, red, alpha).
const std::vector<unsigned char> &picture()
{
  static const std::vector<unsigned char> p = []
  {
    std::vector<unsigned char> v((size_t)SIZE * SIZE * 4);
    for (int y = 0; y < SIZE; y++)
      for (int x = 0; x < SIZE; x++)
      {
        unsigned char *o = &v[((size_t)y * SIZE + x) * 4];
        // Blue and green are ramps from 0 to 254. Red waves between 7 and 247, and alpha falls
        // from 255 at the first pixel to 0 at the last, where (1023 + 1023) >> 3 is 255. No value
        // leaves the byte range.
        o[0] = (unsigned char)(x * 255 / SIZE), o[1] = (unsigned char)(y * 255 / SIZE);
        o[2] = (unsigned char)(127 + 120 * sin(x * 0.05) * cos(y * 0.03)), o[3] = (unsigned char)(255 - ((x + y) >> 3));
      }
    return v;
  }();
  return p;
}

// Decodes the blocks and compares them with picture(), giving decibels against a peak of 255. A
// mean squared error of 6.5025 gives 65025 / 6.5025 = 10,000, so 40 dB. Blocks that decode without
// any error give infinity.
double psnr(const unsigned char *blocks, bool dxt1)
{
  std::vector<unsigned char> out((size_t)SIZE * SIZE * 4);
  (dxt1 ? decompress_dxt1 : decompress_dxt5)(blocks, SIZE, SIZE, SIZE * 4, out.data());
  const std::vector<unsigned char> &src = picture();
  double se = 0;
  for (size_t i = 0; i < out.size(); i++)
    if (!dxt1 || i % 4 != 3) se += (out[i] - src[i]) * (out[i] - src[i]);
  return 10 * log10(255.0 * 255.0 / (se / (dxt1 ? out.size() / 4 * 3 : out.size())));
}

void ours_encode(benchmark::State &state, int mode)
{
  std::vector<unsigned char> img = picture();
  int size = 0;
  std::vector<unsigned char> last;
  for (auto _ : state)
  {
    // size receives the byte count of the whole returned texture, which the copy below uses as its
    // end.
    void *tex = CompressDXT(mode, (TexPixel32 *)img.data(), 0, SIZE, SIZE, 1, &size, 0, 0);
    benchmark::DoNotOptimize(tex);
    // The first pass finds last empty and keeps a copy for the PSNR. The leading 32 bytes are left
    // off because psnr() expects its input to start at the first block.
    if (state.iterations() == 1 || last.empty()) last.assign((unsigned char *)tex + 32, (unsigned char *)tex + size);
    // The texture belongs to the caller and comes from tmpmem. Freeing it in each pass keeps
    // memory from growing with the iteration count.
    tmpmem->free(tex);
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)img.size());
  state.counters["PSNR"] = psnr(last.data(), mode == MODE_DXT1);
}

void stb_encode(benchmark::State &state, int mode)
{
  const std::vector<unsigned char> &img = picture();
  // A 4x4 block takes 8 bytes in DXT1 and 16 in DXT5. With 256 blocks a side the output is 524,288
  // or 1,048,576 bytes.
  const int bsz = mode == MODE_DXT1 ? 8 : 16;
  std::vector<unsigned char> out((size_t)(SIZE / 4) * (SIZE / 4) * bsz);
  for (auto _ : state)
  {
    unsigned char *o = out.data();
    unsigned char rgba[64];
    for (int by = 0; by < SIZE / 4; by++)
      for (int bx = 0; bx < SIZE / 4; bx++, o += bsz)
      {
        for (int y = 0; y < 4; y++)
        {
          // Start of row y of the block. For by = 1, bx = 2, y = 3 it is (7 * 1024 + 8) * 4 = byte
          // 28,704.
          const unsigned char *s = &img[((size_t)(by * 4 + y) * SIZE + bx * 4) * 4];
          for (int x = 0; x < 4; x++)
          {
            unsigned char *d = rgba + (y * 4 + x) * 4;
            // stb takes red first while the picture stores blue first, so bytes 0 and 2 change
            // places. Without the swap psnr(), whose decoder writes blue first, would compare red
            // with blue.
            d[0] = s[x * 4 + 2], d[1] = s[x * 4 + 1], d[2] = s[x * 4], d[3] = s[x * 4 + 3];
          }
        }
        // The third argument asks for an alpha block, which makes the output 16 bytes and must
        // agree with bsz.
        stb_compress_dxt_block(o, rgba, mode != MODE_DXT1, STB_DXT_NORMAL);
      }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)img.size());
  state.counters["PSNR"] = psnr(out.data(), mode == MODE_DXT1);
}

// Encodes the picture once for the decoders, so ours and squish read identical blocks. DXT1 takes
// half a byte a pixel, DXT5 a whole one.
std::vector<unsigned char> blocks(int mode)
{
  std::vector<unsigned char> img = picture();
  std::vector<unsigned char> out((size_t)SIZE * SIZE * (mode == MODE_DXT1 ? 1 : 2) / 2);
  // The pitch is the length of a row of blocks, not of pixels: 256 * 8 = 2048 bytes for DXT1 and
  // 256 * 16 = 4096 for DXT5.
  ManualDXT(mode, (TexPixel32 *)img.data(), SIZE, SIZE, SIZE * (mode == MODE_DXT1 ? 2 : 4), (char *)out.data(), 0);
  return out;
}

void ours_decode(benchmark::State &state, int mode)
{
  const std::vector<unsigned char> b = blocks(mode);
  std::vector<unsigned char> out((size_t)SIZE * SIZE * 4);
  for (auto _ : state)
  {
    (mode == MODE_DXT1 ? decompress_dxt1 : decompress_dxt5)(b.data(), SIZE, SIZE, SIZE * 4, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  // Throughput counts the raw 4-byte pixels, as the encoders do, so all figures share one base of
  // 4 MiB a pass.
  state.SetBytesProcessed(state.iterations() * (int64_t)out.size());
}

void squish_decode(benchmark::State &state, int mode)
{
  const std::vector<unsigned char> b = blocks(mode);
  std::vector<unsigned char> out((size_t)SIZE * SIZE * 4);
  for (auto _ : state)
  {
    // squish writes red first, unlike our decoders. The pixels are not compared here, so the order
    // has no effect on the result.
    squish::DecompressImage(out.data(), SIZE, SIZE, b.data(), mode == MODE_DXT1 ? squish::kDxt1 : squish::kDxt5);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)out.size());
}
} // namespace

static void BM_dxt1Encode_ours(benchmark::State &state)
{
  ours_encode(state, MODE_DXT1);
}
static void BM_dxt1Encode_stb(benchmark::State &state)
{
  stb_encode(state, MODE_DXT1);
}
static void BM_dxt5Encode_ours(benchmark::State &state)
{
  ours_encode(state, MODE_DXT5);
}
static void BM_dxt5Encode_stb(benchmark::State &state)
{
  stb_encode(state, MODE_DXT5);
}
static void BM_dxt1Decode_ours(benchmark::State &state)
{
  ours_decode(state, MODE_DXT1);
}
static void BM_dxt1Decode_squish(benchmark::State &state)
{
  squish_decode(state, MODE_DXT1);
}
static void BM_dxt5Decode_ours(benchmark::State &state)
{
  ours_decode(state, MODE_DXT5);
}
static void BM_dxt5Decode_squish(benchmark::State &state)
{
  squish_decode(state, MODE_DXT5);
}
BENCHMARK(BM_dxt1Encode_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dxt1Encode_stb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dxt5Encode_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dxt5Encode_stb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dxt1Decode_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dxt1Decode_squish)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dxt5Decode_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dxt5Decode_squish)->Unit(benchmark::kMillisecond);
