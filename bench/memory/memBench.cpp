// tmpmem against malloc/free on one and four threads, and the frame allocator
// against malloc/free, on the same mixed sizes. Each round allocates a batch of
// blocks and then gives them back, so the heap cannot simply hand out the same
// block again and again.
#include <memory/frameMem.h>
#include <memory/memAlloc.h>
#include <kernel/log.h>

#include <benchmark/benchmark.h>

#include <stdlib.h>

namespace
{
constexpr int kBatch = 64;
constexpr size_t kSizes[8] = {16, 24, 48, 64, 100, 200, 256, 512};

template<typename A, typename F> void batches(benchmark::State &state, A alloc, F release)
{
  void *blocks[kBatch];
  for (auto _ : state)
  {
    for (int i = 0; i < kBatch; i++)
    {
      blocks[i] = alloc(kSizes[i & 7]);
      benchmark::DoNotOptimize(blocks[i]);
    }
    release(blocks);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_TmpmemAllocFree_ours(benchmark::State &state)
{
  batches(
      state, [](size_t n) { return tmpmem->alloc(n); },
      [](void **b)
      {
        for (int i = kBatch - 1; i >= 0; i--) tmpmem->free(b[i]);
      });
}
void BM_TmpmemAllocFree_peer(benchmark::State &state)
{
  batches(
      state, [](size_t n) { return malloc(n); },
      [](void **b)
      {
        for (int i = kBatch - 1; i >= 0; i--) free(b[i]);
      });
}
BENCHMARK(BM_TmpmemAllocFree_ours)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_TmpmemAllocFree_peer)->Threads(1)->Threads(4)->UseRealTime();

// The frame allocator's use: temporaries of one function, dropped at once.
void BM_FrameAlloc_ours(benchmark::State &state)
{
  IMemAlloc *fm = framemem_ptr();
  batches(
      state, [fm](size_t n) { return fm->alloc(n); }, [](void **) { reset_framemem(); });
}
void BM_FrameAlloc_peer(benchmark::State &state)
{
  batches(
      state, [](size_t n) { return malloc(n); },
      [](void **b)
      {
        for (int i = kBatch - 1; i >= 0; i--) free(b[i]);
      });
}
BENCHMARK(BM_FrameAlloc_ours);
BENCHMARK(BM_FrameAlloc_peer);
} // namespace

int main(int argc, char **argv)
{
  init_main_thread_id();
  set_memory_thread_safe(true); // as the process start-up leaves it
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
