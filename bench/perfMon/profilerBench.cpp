// One profiler section, a Push and Pop pair of a name already in the tree,
// against the least a measured section needs: two reads of the monotonic
// clock and the difference kept. The profiler keeps its time in its tree.
#include <perfMon/timeIntervalProfiler.h>

#include <kernel/log.h>

#include <benchmark/benchmark.h>

#include <time.h>

namespace
{
void BM_Profiler_ours(benchmark::State &state)
{
  init_main_thread_id();
  g_profiler_enabled = true;
  TimeIntervalProfiler::Push("frame");
  for (auto _ : state)
  {
    TimeIntervalProfiler::Push("section");
    TimeIntervalProfiler::Pop();
  }
  TimeIntervalProfiler::Pop();
  TimeIntervalProfiler::Shutdown();
  state.SetItemsProcessed(state.iterations());
}

void BM_Profiler_peer(benchmark::State &state)
{
  int64_t total = 0;
  for (auto _ : state)
  {
    timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    clock_gettime(CLOCK_MONOTONIC, &b);
    total += (b.tv_sec - a.tv_sec) * 1000000000LL + (b.tv_nsec - a.tv_nsec);
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations());
}
} // namespace

BENCHMARK(BM_Profiler_ours);
BENCHMARK(BM_Profiler_peer);
