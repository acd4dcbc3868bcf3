// 10,000 log-sized lines written to a file and on disk at the end of each
// round: through AsyncWriterCB (256 KiB buffer), against spdlog's
// asynchronous logger passing the same lines through unchanged, and against
// fwrite into a FILE with stdio's own buffering.
#include <ioSys/asyncWrite.h>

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

int make_line(char *buf, int i)
{
  return snprintf(buf, 128, "%3d.%02d [D]  $%02X . prog/engine2/ioSys/asyncWrite,%d: line %d of the benchmark\n", i / 100,
                  i % 100, i & 0xff, i % 300, i);
}

void BM_AsyncWriter_ours(benchmark::State &state)
{
  const std::string path = bench::temp_file("zarvoAsyncWriter");
  char line[128];
  for (auto _ : state)
  {
    AsyncWriterCB *w = create_async_writer(path.c_str(), 0x40000);
    if (!w) state.SkipWithError("cannot open the file");
    for (int i = 0; i < kLines && w; i++) w->write(line, make_line(line, i));
    if (w) w->flush();
    delete w;
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}

// The pattern is the message alone, so the file gets the same lines.
void BM_AsyncWriter_peerSpdlog(benchmark::State &state)
{
  const std::string path = bench::temp_file("zarvoAsyncWriterSpdlog");
  char line[128];
  for (auto _ : state)
  {
    auto pool = std::make_shared<spdlog::details::thread_pool>(8192, 1);
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, true);
    auto log = std::make_shared<spdlog::async_logger>("bench", sink, pool, spdlog::async_overflow_policy::block);
    log->set_pattern("%v");
    for (int i = 0; i < kLines; i++)
    {
      int n = make_line(line, i);
      log->info(spdlog::string_view_t(line, (size_t)n - 1)); // the sink adds the newline
    }
    log.reset();
    sink.reset();
    pool.reset(); // joins the thread once the queue is written
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_AsyncWriter_peerStdio(benchmark::State &state)
{
  const std::string path = bench::temp_file("zarvoAsyncWriterStdio");
  char line[128];
  for (auto _ : state)
  {
    FILE *f = fopen(path.c_str(), "wb");
    for (int i = 0; i < kLines; i++) fwrite(line, 1, (size_t)make_line(line, i), f);
    fclose(f);
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
} // namespace

BENCHMARK(BM_AsyncWriter_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AsyncWriter_peerSpdlog)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AsyncWriter_peerStdio)->Unit(benchmark::kMillisecond)->UseRealTime();
