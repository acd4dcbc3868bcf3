// The halving filters of generated mip levels on a 2048x2048 RGBA picture,
// level by level down to 1x1, in place as the driver runs them, against
// stb_image_resize halving each level into the next buffer with its box and
// Catmull-Rom filters (clamped edges, linear colour, 4 channels).
#include <image/imageFunctions.h>

#include <benchmark/benchmark.h>

#include <stb_image_resize.h>

#include <math.h>
#include <string.h>
#include <vector>

namespace
{
enum
{
  SIZE = 2048,
};

const std::vector<unsigned char> &picture()
{
  static const std::vector<unsigned char> p = []
  {
    std::vector<unsigned char> v((size_t)SIZE * SIZE * 4);
    for (int y = 0; y < SIZE; y++)
      for (int x = 0; x < SIZE; x++)
      {
        unsigned char *o = &v[((size_t)y * SIZE + x) * 4];
        o[0] = (unsigned char)(x * 255 / SIZE), o[1] = (unsigned char)(y * 255 / SIZE);
        o[2] = (unsigned char)(127 + 120 * sin(x * 0.05) * cos(y * 0.03)), o[3] = (unsigned char)((x ^ y) & 255);
      }
    return v;
  }();
  return p;
}

void peer_chain(benchmark::State &state, stbir_filter filter)
{
  std::vector<unsigned char> a = picture(), b(a.size());
  for (auto _ : state)
  {
    int w = SIZE, h = SIZE;
    unsigned char *src = a.data(), *dst = b.data();
    // The chain overwrites both buffers, so each pass starts by restoring the full picture. Our
    // chains make the same copy, so its cost is on both sides.
    memcpy(src, picture().data(), a.size());
    while (w > 1 || h > 1)
    {
      // A side stops at 1. From 2048 down to 1 the loop makes 11 levels.
      const int nw = w > 1 ? w / 2 : 1, nh = h > 1 ? h / 2 : 1;
      // No channel is named as alpha, so all four are filtered alike, without weighting colour by
      // alpha.
      stbir_resize_uint8_generic(src, w, h, w * 4, dst, nw, nh, nw * 4, 4, STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, filter,
                                 STBIR_COLORSPACE_LINEAR, nullptr);
      // The level just written becomes the next source, so after the loop src points at the 1x1
      // result.
      std::swap(src, dst);
      w = nw, h = nh;
    }
    benchmark::DoNotOptimize(src[0]);
  }
}
} // namespace

static void BM_boxChain2048_ours(benchmark::State &state)
{
  std::vector<unsigned char> img = picture();
  for (auto _ : state)
  {
    // Filtering in place destroys the picture, so it is restored in each pass, within the measured
    // time.
    memcpy(img.data(), picture().data(), img.size());
    for (int w = SIZE; w > 1; w /= 2)
    {
      const int nw = w / 2;
      // Ten of the 11 steps, with results from 1024 down to 2, take simda. The last one, 2x2 to
      // 1x1, goes to simdu.
      if (nw >= 2)
        imagefunctions::downsample4x_simda(img.data(), img.data(), nw, nw);
      else
        imagefunctions::downsample4x_simdu(img.data(), img.data(), nw, nw);
    }
    benchmark::DoNotOptimize(img[0]);
  }
}
BENCHMARK(BM_boxChain2048_ours)->Unit(benchmark::kMillisecond);

static void BM_boxChain2048_peer(benchmark::State &state)
{
  peer_chain(state, STBIR_FILTER_BOX);
}
BENCHMARK(BM_boxChain2048_peer)->Unit(benchmark::kMillisecond);

static void BM_kaiserChain2048_ours(benchmark::State &state)
{
  // The scratch buffer holds 64 rows of the full width, 524,288 bytes, and is allocated once for
  // all levels and passes.
  std::vector<unsigned char> img = picture(), scratch((size_t)SIZE * 64 * 4);
  float kernel[imagefunctions::KAISER_KERNEL_SIZE];
  // The kernel does not depend on the level size, so it is prepared once, outside the timing.
  imagefunctions::prepare_kaiser_kernel(4.f, 1.f, kernel);
  for (auto _ : state)
  {
    memcpy(img.data(), picture().data(), img.size());
    for (int w = SIZE; w > 1; w /= 2)
    {
      const int nw = w / 2;
      // Results of 1024 down to 16, seven levels, use the Kaiser filter. The last four, 8, 4, 2
      // and 1, fall back to the box filter.
      if (nw > 8)
        imagefunctions::kaiser_downsample(nw, nw, img.data(), img.data(), kernel, scratch.data());
      else
        imagefunctions::downsample4x_simdu(img.data(), img.data(), nw, nw);
    }
    benchmark::DoNotOptimize(img[0]);
  }
}
BENCHMARK(BM_kaiserChain2048_ours)->Unit(benchmark::kMillisecond);

static void BM_kaiserChain2048_peer(benchmark::State &state)
{
  // The peer keeps Catmull-Rom down to 1x1, whereas our chain changes filter at 8.
  peer_chain(state, STBIR_FILTER_CATMULLROM);
}
BENCHMARK(BM_kaiserChain2048_peer)->Unit(benchmark::kMillisecond);
