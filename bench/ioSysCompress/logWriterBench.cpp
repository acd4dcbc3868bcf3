// The log writing its file through the asynchronous writer against fprintf of
// the same lines with a flush after each one, as a log that must not lose its
// last lines on a crash writes them.
#include <kernel/log.h>
#include <ioSys/asyncLogWriter.h>
#include <kernel/refTime.h>

#include <benchmark/benchmark.h>
#include <stdio.h>
#include <unistd.h>

namespace
{
const char *const LOG_OURS = "/tmp/zar_bench_log_async.txt";
const char *const LOG_PEER = "/tmp/zar_bench_log_fprintf.txt";
const int LOG_LINES = 10000;
} // namespace

static void BM_LogThroughWriter_ours(benchmark::State &state)
{
  init_main_thread_id();
  install_async_log_writer();
  for (auto _ : state)
  {
    start_classic_debug_system(LOG_OURS);
    for (int i = 0; i < LOG_LINES; i++) debug("line %d of %s: value=%d", i, "bench", 12345);
    close_debug_files();
  }
  start_classic_debug_system(nullptr);
  unlink(LOG_OURS);
  state.SetItemsProcessed(int64_t(state.iterations()) * LOG_LINES);
}

static void BM_LogThroughWriter_peer(benchmark::State &state)
{
  for (auto _ : state)
  {
    FILE *f = fopen(LOG_PEER, "wb");
    for (int i = 0; i < LOG_LINES; i++)
    {
      int ms = get_time_msec();
      fprintf(f, "%3d.%02d [D]  line %d of %s: value=%d\n", ms / 1000, (ms % 1000) / 10, i, "bench", 12345);
      fflush(f);
    }
    fclose(f);
  }
  unlink(LOG_PEER);
  state.SetItemsProcessed(int64_t(state.iterations()) * LOG_LINES);
}

BENCHMARK(BM_LogThroughWriter_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogThroughWriter_peer)->Unit(benchmark::kMillisecond);
