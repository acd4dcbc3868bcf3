// A 256 MiB file read through the asynchronous slots (four 1 MiB requests in
// flight) and through a plain pread loop of the same chunks.
#include <osApiWrappers/asyncRead.h>

#include <benchTemp.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace
{
constexpr int kChunk = 1 << 20;
constexpr int kFileSize = 256 << 20;
constexpr int kInFlight = 4;

// The file is written on the first call, which both benchmarks make before their timed loops, and
// its path is kept for later calls.
const std::string &test_file()
{
  static std::string path = []
  {
    std::string p = bench::temp_file("zarvoAsyncRead");
    FILE *f = fopen(p.c_str(), "wb");
    std::vector<char> chunk(kChunk);
    for (int i = 0; i < kChunk; i++) chunk[i] = char(i * 31);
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
    // Fills every slot with the chunks at 0, 1, 2 and 3 MiB and leaves next at 4 MiB, so the file
    // must hold at least kInFlight chunks.
    for (int i = 0; i < kInFlight; i++, next += kChunk)
    {
      offs[i] = next;
      zfa_read_async(fd, slots[i], next, &bufs[(size_t)i * kChunk], kChunk);
    }
    // Polls the slots in turn without sleeping. Slot i, offs[i] and the i-th chunk of bufs belong
    // together; a finished slot takes the next chunk at once, reusing its buffer, so completions
    // may come in any order.
    for (int live = kInFlight; live > 0;)
      for (int i = 0; i < kInFlight; i++)
      {
        int bytes;
        if (offs[i] < 0 || !zfa_check_complete(slots[i], bytes)) continue;
        total += bytes;
        if (next < kFileSize)
        {
          offs[i] = next;
          zfa_read_async(fd, slots[i], next, &bufs[(size_t)i * kChunk], kChunk);
          next += kChunk;
        }
        else
        {
          // A negative offset retires the slot, so it is not polled again; the loop ends when all
          // are retired.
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
    // One request at a time into the same buffer. A short or failed pread makes the total differ
    // from kFileSize.
    for (off_t off = 0; off < kFileSize; off += kChunk) total += pread(fd, buf.data(), kChunk, off);
    if (total != kFileSize) state.SkipWithError("short read");
    benchmark::DoNotOptimize(buf.data());
  }
  close(fd);
  state.SetBytesProcessed(state.iterations() * (int64_t)kFileSize);
}
} // namespace

BENCHMARK(BM_Read256M_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Read256M_peer)->Unit(benchmark::kMillisecond)->UseRealTime();
