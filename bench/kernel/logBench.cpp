// Log lines per second against fprintf of the same lines to a FILE*.
#include <kernel/log.h>
#include <kernel/refTime.h>

#include <benchmark/benchmark.h>
#include <stdio.h>
#include <unistd.h>

namespace
{
const char *const OURS_PATH = "/tmp/zar_bench_log.txt";
const char *const PEER_PATH = "/tmp/zar_bench_peer.txt";
FILE *peer_file = nullptr;

void ours_setup(const benchmark::State &)
{
  init_main_thread_id();
  start_classic_debug_system(OURS_PATH);
}
void ours_teardown(const benchmark::State &)
{
  close_debug_files();
  start_classic_debug_system(nullptr);
  unlink(OURS_PATH);
}
void peer_setup(const benchmark::State &)
{
  peer_file = fopen(PEER_PATH, "wb");
}
void peer_teardown(const benchmark::State &)
{
  fclose(peer_file);
  unlink(PEER_PATH);
}
} // namespace

static void BM_log_ours(benchmark::State &state)
{
  int i = 0;
  for (auto _ : state) debug("line %d of %s: value=%d", i++, "bench", 12345);
  state.SetItemsProcessed(state.iterations());
}

// The same text our log writes: time stamp, tag, message and newline.
static void BM_log_peer(benchmark::State &state)
{
  int i = 0;
  for (auto _ : state)
  {
    int ms = get_time_msec();
    fprintf(peer_file, "%3d.%02d [D]  line %d of %s: value=%d\n", ms / 1000, (ms % 1000) / 10, i++, "bench", 12345);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_log_ours)->Setup(ours_setup)->Teardown(ours_teardown)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_log_peer)->Setup(peer_setup)->Teardown(peer_teardown)->Threads(1)->Threads(4)->UseRealTime();

BENCHMARK_MAIN();
