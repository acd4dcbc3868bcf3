// Rectangle packing: 10,000 random rectangles (sides 8 to 80, about 15% more area than the bin) into a 4096 x
// 4096 bin by our skyline and guillotine packers against stb_rect_pack,
// which places a batch sorted by height on a bottom-left skyline. Ours get
// the same order (sorted in the timed loop, as stbrp_pack_rects sorts) and
// place one rectangle at a time: skyline by the lowest top with its waste
// map (without it, area under wide rectangles is lost), guillotine by the
// best short side with merging, as the dynamic atlas uses it. Each reports
// the occupancy it reached as the counter "occupancy".
#include <binPack2D/guillotineBinPack.h>
#include <binPack2D/skylineBinPack.h>

#define STB_RECT_PACK_IMPLEMENTATION
#include <stb/stb_rect_pack.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{
constexpr int BIN = 4096, COUNT = 10000;

struct Size
{
  int w, h;
};

const std::vector<Size> &inputs()
{
  static const std::vector<Size> v = []
  {
    std::mt19937 rng(2026);
    std::uniform_int_distribution<int> side(8, 80);
    std::vector<Size> s(COUNT);
    for (Size &r : s) r = {side(rng), side(rng)};
    return s;
  }();
  return v;
}

// stb_rect_pack's own order: taller first, then wider.
std::vector<Size> sorted_like_stb()
{
  std::vector<Size> s = inputs();
  std::stable_sort(s.begin(), s.end(), [](const Size &a, const Size &b) { return a.h != b.h ? a.h > b.h : a.w > b.w; });
  return s;
}

template<typename Place> void run_ours(benchmark::State &state, Place place)
{
  double occupancy = 0;
  for (auto _ : state)
  {
    const std::vector<Size> s = sorted_like_stb();
    uint64_t used = 0;
    place(s, used);
    occupancy = double(used) / (double(BIN) * BIN);
    benchmark::DoNotOptimize(used);
  }
  state.counters["occupancy"] = occupancy;
}

void run_stb(benchmark::State &state)
{
  std::vector<stbrp_node> nodes(BIN);
  std::vector<stbrp_rect> rects(COUNT);
  double occupancy = 0;
  for (auto _ : state)
  {
    const std::vector<Size> &in = inputs();
    for (int i = 0; i < COUNT; i++) rects[i] = stbrp_rect{i, in[i].w, in[i].h, 0, 0, 0};
    stbrp_context ctx;
    stbrp_init_target(&ctx, BIN, BIN, nodes.data(), BIN);
    stbrp_pack_rects(&ctx, rects.data(), COUNT);
    uint64_t used = 0;
    for (const stbrp_rect &r : rects)
      if (r.was_packed) used += uint64_t(r.w) * r.h;
    occupancy = double(used) / (double(BIN) * BIN);
    benchmark::DoNotOptimize(used);
  }
  state.counters["occupancy"] = occupancy;
}

void BM_RectPackSkyline_ours(benchmark::State &state)
{
  run_ours(state,
           [](const std::vector<Size> &s, uint64_t &used)
           {
             rbp::SkylineBinPack p(BIN, BIN, true);
             for (const Size &r : s)
               if (p.Insert(r.w, r.h, rbp::SkylineBinPack::LevelBottomLeft, false).height) used += uint64_t(r.w) * r.h;
           });
}
void BM_RectPackSkyline_peer(benchmark::State &state)
{
  run_stb(state);
}

void BM_RectPackGuillotine_ours(benchmark::State &state)
{
  run_ours(state,
           [](const std::vector<Size> &s, uint64_t &used)
           {
             rbp::GuillotineBinPack p(BIN, BIN);
             for (const Size &r : s)
               if (p.Insert(r.w, r.h, true, rbp::GuillotineBinPack::FitBestShortSide, rbp::GuillotineBinPack::SplitMinimisingArea,
                            false)
                       .height)
                 used += uint64_t(r.w) * r.h;
           });
}
void BM_RectPackGuillotine_peer(benchmark::State &state)
{
  run_stb(state);
}
} // namespace

BENCHMARK(BM_RectPackSkyline_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RectPackSkyline_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RectPackGuillotine_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RectPackGuillotine_peer)->Unit(benchmark::kMillisecond);
