// Image loading from memory, 2048 x 2048 (4 megapixels): a JPEG through
// load_jpeg32 against a plain libjpeg loop reading RGB rows into one buffer;
// TGA (32-bit plain, 24-bit run-length) and a 4-channel RGB PSD (run-length)
// against stb_image's stbi_load_from_memory asked for 4 channels, each
// decoding the same bytes into freshly allocated pixels.
#include <image/jpegLoad.h>
#include <image/psdLoad.h>
#include <image/tgaLoad.h>
#include <ioSys/memIo.h>
#include <memory/memAlloc.h>

#include <testSupport/jpegWriter.h>
#include <testSupport/psdWriter.h>
#include <testSupport/tgaWriter.h>

#include <benchmark/benchmark.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <vector>

#include <jpeglib.h>
#include <stb_image.h>

using namespace testsupport;

namespace
{
constexpr int SIZE = 2048;

// A photo-like picture: smooth gradients and rings with a little noise, and
// an alpha that varies in large areas (so run-length data has runs, but not
// only runs).
const Picture &picture()
{
  static const Picture p = []
  {
    Picture pic(SIZE, SIZE);
    uint32_t seed = 1;
    for (int y = 0; y < SIZE; y++)
      for (int x = 0; x < SIZE; x++)
      {
        // The unsigned product wraps at 32 bits by design, and the top three bits serve as noise.
        // The fixed seed makes the picture repeatable.
        seed = seed * 1664525u + 1013904223u;
        const int n = int(seed >> 29); // 0..7
        // Distance from a centre at (1024, 682.7), divided by 40: the sine below repeats about
        // each 251 pixels.
        const double r = hypot(x - SIZE / 2.0, y - SIZE / 3.0) / 40.0;
        // The wave plus noise of 0 to 3 stays within 27 to 230, so the cast loses nothing but the
        // fraction. Alpha is a chessboard of 256-pixel tiles: (300, 10) gives 255 and (300, 300)
        // gives 128.
        pic.set(x, y, uint8_t(x * 255 / SIZE), uint8_t(y * 255 / SIZE), uint8_t(127 + 100 * sin(r) + (n & 3)),
                uint8_t(((x / 256) ^ (y / 256)) & 1 ? 255 : 128));
      }
    return pic;
  }();
  return p;
}

// kind must be 0 to 3, as it indexes the array directly. A file is encoded at its first request
// and then kept, so ours and its peer decode the same bytes. Callers fetch it before their loop,
// which keeps encoding out of the time.
const Bytes &file_of(int kind)
{
  static Bytes files[4];
  Bytes &b = files[kind];
  if (b.empty())
  {
    bool ok = false;
    switch (kind)
    {
      case 0:
        ok = jpeg_bytes(picture(), {.quality = 90}, b);
        break;
      case 1:
        ok = tga_bytes(picture(), {.type = 2, .bits = 32}, b);
        break;
      case 2:
        ok = tga_bytes(picture(), {.type = 10, .bits = 24}, b);
        break;
      case 3:
        ok = psd_bytes(picture(), {.channels = 4, .rle = true}, b);
        break;
    }
    // An encoder failure ends the program, so no benchmark goes on with an empty file.
    if (!ok) abort();
  }
  return b;
}

void ours(benchmark::State &state, int kind)
{
  const Bytes &b = file_of(kind);
  for (auto _ : state)
  {
    // A fresh reader for each pass starts again at the first byte.
    InPlaceMemLoadCB in(b.data(), (int)b.size());
    // Kinds 1 and 2, plain and run-length TGA, share one loader.
    TexImage32 *im = kind == 0 ? load_jpeg32(in, tmpmem) : kind == 3 ? load_psd32(in, tmpmem) : load_tga32(in, tmpmem);
    if (!im || im->w != SIZE) abort();
    benchmark::DoNotOptimize(im->getPixels()[12345].u);
    memfree_anywhere(im);
  }
  // Counts decoded pixels at 4 bytes, 16,777,216 a pass, and not file bytes, so the formats can be
  // compared with each other.
  state.SetBytesProcessed(int64_t(state.iterations()) * SIZE * SIZE * 4);
}

void peer_stb(benchmark::State &state, int kind)
{
  const Bytes &b = file_of(kind);
  for (auto _ : state)
  {
    int w = 0, h = 0, n = 0;
    // The last argument forces 4 channels even where the file has 3, as in the 24-bit TGA. n
    // receives the file's own count.
    unsigned char *px = stbi_load_from_memory(b.data(), (int)b.size(), &w, &h, &n, 4);
    if (!px || w != SIZE) abort();
    benchmark::DoNotOptimize(px[12345]);
    stbi_image_free(px);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * SIZE * SIZE * 4);
}
} // namespace

static void BM_ImageLoadJpeg_ours(benchmark::State &state)
{
  ours(state, 0);
}
BENCHMARK(BM_ImageLoadJpeg_ours)->Unit(benchmark::kMillisecond);

static void BM_ImageLoadJpeg_peer(benchmark::State &state)
{
  const Bytes &b = file_of(0);
  for (auto _ : state)
  {
    jpeg_decompress_struct ci;
    jpeg_error_mgr err;
    // The error handler must be in place before the decompressor is created, since creation itself
    // can report errors. The standard handler exits the process on a fatal one.
    ci.err = jpeg_std_error(&err);
    jpeg_create_decompress(&ci);
    jpeg_mem_src(&ci, b.data(), (unsigned long)b.size());
    jpeg_read_header(&ci, TRUE);
    jpeg_start_decompress(&ci);
    // The output sizes are valid once decompression has started, so the buffer is allocated after
    // that call. Three components give rows of 2048 * 3 = 6144 bytes.
    const size_t row = size_t(ci.output_width) * ci.output_components;
    unsigned char *px = (unsigned char *)malloc(row * ci.output_height);
    while (ci.output_scanline < ci.output_height)
    {
      // jpeg_read_scanlines advances output_scanline, which both moves the row pointer and ends
      // the loop.
      JSAMPROW r = px + row * ci.output_scanline;
      jpeg_read_scanlines(&ci, &r, 1);
    }
    jpeg_finish_decompress(&ci);
    jpeg_destroy_decompress(&ci);
    benchmark::DoNotOptimize(px[12345]);
    free(px);
  }
  // Rows here hold 3 bytes a pixel, but 4 are counted, so the rate has the same base as that of
  // load_jpeg32.
  state.SetBytesProcessed(int64_t(state.iterations()) * SIZE * SIZE * 4);
}
BENCHMARK(BM_ImageLoadJpeg_peer)->Unit(benchmark::kMillisecond);

static void BM_ImageLoadTga_ours(benchmark::State &state)
{
  ours(state, 1);
}
BENCHMARK(BM_ImageLoadTga_ours)->Unit(benchmark::kMillisecond);

static void BM_ImageLoadTga_peer(benchmark::State &state)
{
  peer_stb(state, 1);
}
BENCHMARK(BM_ImageLoadTga_peer)->Unit(benchmark::kMillisecond);

static void BM_ImageLoadTgaRle_ours(benchmark::State &state)
{
  ours(state, 2);
}
BENCHMARK(BM_ImageLoadTgaRle_ours)->Unit(benchmark::kMillisecond);

static void BM_ImageLoadTgaRle_peer(benchmark::State &state)
{
  peer_stb(state, 2);
}
BENCHMARK(BM_ImageLoadTgaRle_peer)->Unit(benchmark::kMillisecond);

static void BM_ImageLoadPsd_ours(benchmark::State &state)
{
  ours(state, 3);
}
BENCHMARK(BM_ImageLoadPsd_ours)->Unit(benchmark::kMillisecond);

static void BM_ImageLoadPsd_peer(benchmark::State &state)
{
  peer_stb(state, 3);
}
BENCHMARK(BM_ImageLoadPsd_peer)->Unit(benchmark::kMillisecond);
