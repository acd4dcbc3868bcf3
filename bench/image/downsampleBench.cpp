// One 2x2 box reduction of a 4096x4096 RGBA picture to 2048x2048:
// downsample4x_simdu against stbir_resize_uint8 doing the same halving.
#include <image/imageFunctions.h>

#include <benchmark/benchmark.h>

#include <stb_image_resize.h>

#include <vector>

namespace
{
enum
{
  SIZE = 4096,
};

const std::vector<unsigned char> &picture()
{
  static const std::vector<unsigned char> p = []
  {
    std::vector<unsigned char> v((size_t)SIZE * SIZE * 4);
    // A multiplicative hash: bits 24 to 31 of the product become the byte. Indices 0, 1 and 2 give
    // 0, 158 and 60, so neighbouring bytes differ widely and the picture is the same in each run.
    for (size_t i = 0; i < v.size(); i++) v[i] = (unsigned char)((i * 2654435761u) >> 24);
    return v;
  }();
  return p;
}
} // namespace

static void BM_downsample4096_ours(benchmark::State &state)
{
  // SIZE * SIZE bytes is exactly the result: 2048 * 2048 pixels of 4 bytes are 16,777,216.
  std::vector<unsigned char> src = picture(), dst((size_t)SIZE * SIZE);
  for (auto _ : state)
  {
    // The size passed is that of the destination, half the source on each side.
    imagefunctions::downsample4x_simdu(dst.data(), src.data(), SIZE / 2, SIZE / 2);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)src.size());
}

static void BM_downsample4096_stbir(benchmark::State &state)
{
  std::vector<unsigned char> src = picture(), dst((size_t)SIZE * SIZE);
  for (auto _ : state)
  {
    // A stride of 0 means tightly packed rows.
    stbir_resize_uint8(src.data(), SIZE, SIZE, 0, dst.data(), SIZE / 2, SIZE / 2, 0, 4);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)src.size());
}
BENCHMARK(BM_downsample4096_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_downsample4096_stbir)->Unit(benchmark::kMillisecond);
