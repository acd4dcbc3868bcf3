// 100,000 callbacks queued from four threads and performed on the main thread,
// through the delayed-action queue and through a mutex-guarded std::deque; and
// a 256 MiB file read through the asynchronous slots (four 1 MiB requests in
// flight) and through a plain pread loop of the same chunks.
#include <osApiWrappers/asyncRead.h>
#include <util/delayedActions.h>

#include <kernel/log.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
// Compares two queues for callbacks pushed by several threads and run by the calling one, and two
// ways to read a large file in chunks. The callback benchmarks share from_four_threads and
// count_cb, and check the number of calls after the timed loop. The readers share one test file,
// written on first use, and check the byte total in each iteration.
constexpr int kThreads = 4;
constexpr int kCallbacks = 100000;

// The increment needs no atomic, because callbacks run on one thread after the pushing threads
// have been joined.
void count_cb(void *p)
{
  ++*(long *)p;
}

// push is called from four threads at once and must do its own locking. The joins make sure that
// everything is queued before the caller starts to drain.
template<typename Push> void from_four_threads(Push push)
{
  std::vector<std::thread> th;
  for (int t = 0; t < kThreads; t++)
    th.emplace_back(
        [&]
        {
          // Each thread pushes 100000 / 4 = 25000. kCallbacks must stay divisible by kThreads, or
          // the final count would not match.
          for (int i = 0; i < kCallbacks / kThreads; i++) push();
        });
  for (auto &t : th) t.join();
}

void BM_DelayedCallbacks_ours(benchmark::State &state)
{
  init_main_thread_id();
  long n = 0;
  for (auto _ : state)
  {
    from_four_threads([&] { add_delayed_callback(count_cb, &n); });
    perform_delayed_actions();
  }
  // n is not reset between iterations, so three iterations must give 300,000.
  if (n != (long)state.iterations() * kCallbacks) state.SkipWithError("callbacks lost");
  state.SetItemsProcessed(state.iterations() * kCallbacks);
}

void BM_DelayedCallbacks_peer(benchmark::State &state)
{
  std::mutex m;
  std::deque<std::pair<void (*)(void *), void *>> q;
  long n = 0;
  for (auto _ : state)
  {
    from_four_threads(
        [&]
        {
          std::lock_guard<std::mutex> l(m);
          q.emplace_back(count_cb, &n);
        });
    for (;;)
    {
      std::pair<void (*)(void *), void *> item;
      {
        // The lock covers only taking one item out and is released before the callback runs, so a
        // callback could queue more without deadlock.
        std::lock_guard<std::mutex> l(m);
        if (q.empty()) break;
        item = q.front();
        q.pop_front();
      }
      item.first(item.second);
    }
  }
  if (n != (long)state.iterations() * kCallbacks) state.SkipWithError("callbacks lost");
  state.SetItemsProcessed(state.iterations() * kCallbacks);
}

constexpr int kChunk = 1 << 20;
constexpr int kFileSize = 256 << 20;
constexpr int kInFlight = 4;

const std::string &test_file()
{
  static std::string path = []
  {
    std::string p = "/tmp/zarvoAsyncBench.bin";
    FILE *f = fopen(p.c_str(), "wb");
    std::vector<char> chunk(kChunk);
    for (int i = 0; i < kChunk; i++) chunk[i] = char(i * 31);
    // 256 MiB in 1 MiB chunks makes 256 writes of the same block.
    for (int i = 0; i < kFileSize / kChunk; i++) fwrite(chunk.data(), 1, chunk.size(), f);
    fclose(f);
    return p;
  }();
  return path;
}

void BM_Read256M_ours(benchmark::State &state)
{
  int fd = zfa_open_for_read(test_file().c_str());
  std::vector<char> bufs((size_t)kChunk * kInFlight);
  int slots[kInFlight];
  for (int &s : slots) s = zfa_alloc_asyncdata();
  for (auto _ : state)
  {
    long total = 0;
    int next = 0;
    int offs[kInFlight];
    // Slot i always reads into its own part of bufs, so requests in flight never share memory.
    // After this loop next stands at 4 MiB.
    for (int i = 0; i < kInFlight; i++, next += kChunk)
    {
      offs[i] = next;
      zfa_read_async(fd, slots[i], next, &bufs[(size_t)i * kChunk], kChunk);
    }
    for (int live = kInFlight; live > 0;)
      for (int i = 0; i < kInFlight; i++)
      {
        int bytes;
        // An offset of -1 marks a slot with no more work, which must not be polled again. The
        // others are polled in turn without sleeping.
        if (offs[i] < 0 || !zfa_check_complete(slots[i], bytes)) continue;
        total += bytes;
        // A finished slot takes the next chunk at once, which keeps four requests in flight until
        // the file runs out; then live counts down to 0.
        if (next < kFileSize)
        {
          offs[i] = next;
          zfa_read_async(fd, slots[i], next, &bufs[(size_t)i * kChunk], kChunk);
          next += kChunk;
        }
        else
        {
          offs[i] = -1;
          live--;
        }
      }
    if (total != kFileSize) state.SkipWithError("short read");
    benchmark::DoNotOptimize(bufs.data());
  }
  for (int s : slots) zfa_free_asyncdata(s);
  zfa_close(fd);
  state.SetBytesProcessed(state.iterations() * (int64_t)kFileSize);
}

void BM_Read256M_peer(benchmark::State &state)
{
  int fd = open(test_file().c_str(), O_RDONLY);
  std::vector<char> buf(kChunk);
  for (auto _ : state)
  {
    long total = 0;
    // A failed pread adds -1 and a short one too little, so either shows up in the total.
    for (off_t off = 0; off < kFileSize; off += kChunk) total += pread(fd, buf.data(), kChunk, off);
    if (total != kFileSize) state.SkipWithError("short read");
    benchmark::DoNotOptimize(buf.data());
  }
  close(fd);
  state.SetBytesProcessed(state.iterations() * (int64_t)kFileSize);
}
} // namespace

// Wall time is used because the main thread's CPU time would leave out the work of the pushing
// threads.
BENCHMARK(BM_DelayedCallbacks_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DelayedCallbacks_peer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Read256M_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Read256M_peer)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
