// The back-to-front order of 10,000 flat particles: their indices sorted by
// sort key, greatest first. Ours is the effects renderer's sort over
// StandardFxParticleCompare::array; the peer std::sort with the same
// comparison. Both start each round from the same shuffled order.
#include <libFx/effectsInterface.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{
enum
{
  KEYS = 10000,
};

struct Keys
{
  std::vector<StandardFxParticle> parts = std::vector<StandardFxParticle>(KEYS, StandardFxParticle{});
  std::vector<int> start = std::vector<int>(KEYS);
  Keys()
  {
    std::mt19937 rng(74);
    std::uniform_real_distribution<float> depth(0.5f, 100.f);
    for (int i = 0; i < KEYS; i++) parts[i].sortKey = depth(rng), start[i] = i;
    std::shuffle(start.begin(), start.end(), rng);
  }
};

void BM_FxSort_ours(benchmark::State &state)
{
  Keys k;
  std::vector<int> order(KEYS);
  StandardFxParticleCompare::array = k.parts.data();
  for (auto _ : state)
  {
    std::copy(k.start.begin(), k.start.end(), order.begin());
    EffectsInterface::sortByKeyDescending(order.data(), KEYS);
    benchmark::DoNotOptimize(order.data());
  }
  if (!std::is_sorted(order.begin(), order.end(), [&](int a, int b) { return k.parts[a].sortKey > k.parts[b].sortKey; }))
    state.SkipWithError("not sorted");
}
BENCHMARK(BM_FxSort_ours)->Unit(benchmark::kMicrosecond);

void BM_FxSort_peer(benchmark::State &state)
{
  Keys k;
  std::vector<int> order(KEYS);
  const StandardFxParticle *p = k.parts.data();
  for (auto _ : state)
  {
    std::copy(k.start.begin(), k.start.end(), order.begin());
    std::sort(order.begin(), order.end(), [p](int a, int b) { return p[a].sortKey > p[b].sortKey; });
    benchmark::DoNotOptimize(order.data());
  }
}
BENCHMARK(BM_FxSort_peer)->Unit(benchmark::kMicrosecond);
} // namespace
