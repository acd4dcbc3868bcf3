// 10,000 log lines written to a file and on disk at the end of each round:
// the engine's log (time stamp, tag, our own formatter, its stdio file)
// against spdlog's asynchronous logger with a file sink and the same kind of
// line, and against fprintf into a FILE with stdio's own buffering. Neither
// peer flushes per line; each round ends with everything written.
#include <kernel/log.h>
#include <kernel/refTime.h>

#include <benchTemp.h>

#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <stdio.h>

#include <string>

namespace
{
constexpr int kLines = 10000;

void BM_Log_ours(benchmark::State &state)
{
  const std::string path = bench::temp_file("zarvoLog");
  init_main_thread_id();
  for (auto _ : state)
  {
    start_classic_debug_system(path.c_str());
    for (int i = 0; i < kLines; i++) debug("line %d of %s: value=%d", i, "bench", 12345);
    close_debug_files();
  }
  start_classic_debug_system(nullptr);
  state.SetItemsProcessed(state.iterations() * kLines);
}

// The round ends when the logger's thread pool has written the queue out.
void BM_Log_peerSpdlog(benchmark::State &state)
{
  const std::string path = bench::temp_file("zarvoLogSpdlog");
  for (auto _ : state)
  {
    auto pool = std::make_shared<spdlog::details::thread_pool>(8192, 1);
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, true);
    auto log = std::make_shared<spdlog::async_logger>("bench", sink, pool, spdlog::async_overflow_policy::block);
    log->set_pattern("%6o [%L]  %v");
    log->set_level(spdlog::level::debug);
    for (int i = 0; i < kLines; i++) log->debug("line {} of {}: value={}", i, "bench", 12345);
    log.reset();
    sink.reset();
    pool.reset();
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}

// The same text our log writes: time stamp, tag, message and newline.
void BM_Log_peerStdio(benchmark::State &state)
{
  const std::string path = bench::temp_file("zarvoLogStdio");
  for (auto _ : state)
  {
    FILE *f = fopen(path.c_str(), "wb");
    for (int i = 0; i < kLines; i++)
    {
      int ms = get_time_msec();
      fprintf(f, "%3d.%02d [D]  line %d of %s: value=%d\n", ms / 1000, (ms % 1000) / 10, i, "bench", 12345);
    }
    fclose(f);
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
} // namespace

BENCHMARK(BM_Log_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Log_peerSpdlog)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Log_peerStdio)->Unit(benchmark::kMillisecond)->UseRealTime();
