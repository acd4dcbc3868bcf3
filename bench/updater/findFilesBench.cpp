// Recursive KoFs::findFiles over a generated tree of 50,000 files, against
// nftw collecting the same sorted set of file paths.
#include "koFs.h"

#include <benchmark/benchmark.h>
#include <benchTemp.h>

#include <fcntl.h>
#include <filesystem>
#include <ftw.h>
#include <set>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>

namespace
{
// 50 folders of 10 sub-folders of 100 files each.
constexpr int TOP = 50, SUB = 10, FILES = 100;

// Creates the files when constructed and deletes them when destroyed. Any failure to create or
// write a file aborts, because the benchmarks rely on the exact count of 50 * 10 * 100 = 50,000.
class Tree
{
public:
  Tree()
  {
    root = bench::temp_dir("kofsbench");
    char name[64];
    for (int t = 0; t < TOP; ++t)
      for (int s = 0; s < SUB; ++s)
      {
        snprintf(name, sizeof(name), "/top%02d/sub%02d", t, s);
        const std::string folder = root + name;
        std::filesystem::create_directories(folder);
        for (int f = 0; f < FILES; ++f)
        {
          // The buffer can be reused here because folder already holds its own copy of the
          // directory part.
          snprintf(name, sizeof(name), "/file%03d.bin", f);
          int fd = open((folder + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
          if (fd < 0 || write(fd, "x", 1) != 1) abort();
          close(fd);
        }
      }
  }
  ~Tree()
  {
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::string root;
};

const Tree &tree()
{
  // Built on first use, before either timed loop, and removed at program exit.
  static Tree t;
  return t;
}

// nftw passes no user data to its callback, so collect finds its set through this pointer, which
// must be set before the walk.
std::set<std::string> *peerResult = nullptr;

int collect(const char *path, const struct stat *, int type, FTW *)
{
  // Directories are reported too and are skipped here; returning 0 lets the walk go on.
  if (type == FTW_F) peerResult->insert(path);
  return 0;
}

void BM_FindFiles_ours(benchmark::State &state)
{
  const KoPath root(tree().root);
  for (auto _ : state)
  {
    std::set<KoPath> files = KoFs::findFiles(root, "*", true);
    if (files.size() != size_t(TOP * SUB * FILES)) state.SkipWithError("wrong file count");
    benchmark::DoNotOptimize(files);
  }
  state.SetItemsProcessed(state.iterations() * TOP * SUB * FILES);
}

void BM_FindFiles_peer(benchmark::State &state)
{
  const std::string root = tree().root;
  for (auto _ : state)
  {
    std::set<std::string> files;
    peerResult = &files;
    // Keeps at most 64 directories open at once.
    nftw(root.c_str(), collect, 64, 0);
    if (files.size() != size_t(TOP * SUB * FILES)) state.SkipWithError("wrong file count");
    benchmark::DoNotOptimize(files);
  }
  state.SetItemsProcessed(state.iterations() * TOP * SUB * FILES);
}
} // namespace

BENCHMARK(BM_FindFiles_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindFiles_peer)->Unit(benchmark::kMillisecond);
