// A 1 GiB file read front to back in 64 KiB pieces: through the read-ahead
// reader, and through a plain read() loop into the same buffer. The file is
// read once before either runs, so both find it in the page cache.
#include <ioSys/fastSeqRead.h>

#include <benchTemp.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace
{
constexpr int kFileSize = 1 << 30;
constexpr int kPiece = 64 << 10;

const std::string &test_file()
{
  static std::string path = []
  {
    std::string p = bench::temp_file("zarvoFastSeqRead");
    FILE *f = fopen(p.c_str(), "wb");
    std::vector<char> chunk(1 << 20);
    for (size_t i = 0; i < chunk.size(); i++) chunk[i] = char(i * 131);
    for (int i = 0; i < kFileSize / (1 << 20); i++) fwrite(chunk.data(), 1, chunk.size(), f);
    fclose(f);
    int fd = open(p.c_str(), O_RDONLY);
    while (read(fd, chunk.data(), chunk.size()) > 0)
    {
    }
    close(fd);
    return p;
  }();
  return path;
}

void BM_SeqRead1G_ours(benchmark::State &state)
{
  const std::string &path = test_file();
  std::vector<char> buf(kPiece);
  for (auto _ : state)
  {
    FastSeqReadCB r;
    if (!r.open(path.c_str(), 0)) state.SkipWithError("open failed");
    long total = 0;
    for (int n; (n = r.tryRead(buf.data(), kPiece)) > 0;) total += n;
    if (total != kFileSize) state.SkipWithError("short read");
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)kFileSize);
}

void BM_SeqRead1G_peer(benchmark::State &state)
{
  const std::string &path = test_file();
  std::vector<char> buf(kPiece);
  for (auto _ : state)
  {
    int fd = open(path.c_str(), O_RDONLY);
    long total = 0;
    for (ssize_t n; (n = read(fd, buf.data(), kPiece)) > 0;) total += n;
    close(fd);
    if (total != kFileSize) state.SkipWithError("short read");
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)kFileSize);
}
} // namespace

BENCHMARK(BM_SeqRead1G_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SeqRead1G_peer)->Unit(benchmark::kMillisecond)->UseRealTime();
