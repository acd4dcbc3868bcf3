// zd_find_first/zd_find_next over a folder of 10,000 files against
// std::filesystem::directory_iterator. Both read each entry's size and
// modification time, which the engine's enumeration always reports.
#include <osApiWrappers/basePath.h>
#include <osApiWrappers/findFiles.h>
#include <osApiWrappers/localConv.h>

#include <benchTemp.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdio.h>
#include <stdlib.h>
#include <string>

namespace
{
constexpr int kFiles = 10000;
// Empty until make_tree runs, so main must call that before it adds the base path or runs a
// benchmark.
std::string root; // ends with '/'

// Creates file00000.blk to file09999.blk, one byte each. A file that cannot be opened is passed
// over here and shows up later as a wrong count.
void make_tree()
{
  root = bench::temp_dir("zarvoFindFiles") + "/";
  std::filesystem::create_directories(root + "many");
  for (int i = 0; i < kFiles; i++)
  {
    char name[64];
    snprintf(name, sizeof(name), "many/file%05d.blk", i);
    if (FILE *f = fopen((root + name).c_str(), "wb"))
    {
      fputc('x', f);
      fclose(f);
    }
  }
}

void BM_FindFiles_ours(benchmark::State &state)
{
  for (auto _ : state)
  {
    int n = 0;
    int64_t bytes = 0;
    FindData fd;
    if (zd_find_first("many/*.blk", 0, &fd))
    {
      // zd_find_first has already filled fd with the first match, so the body runs before
      // zd_find_next is asked.
      do {
        n++;
        // Folding the size and the low bit of the time into a sum that DoNotOptimize receives
        // keeps both values in use.
        bytes += fd.size + (fd.mtime & 1);
      } while (zd_find_next(&fd));
      zd_find_close(&fd);
    }
    if (n != kFiles) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_FindFiles_peer(benchmark::State &state)
{
  const std::filesystem::path dir = root + "many";
  for (auto _ : state)
  {
    int n = 0;
    int64_t bytes = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir))
    {
      if (e.is_directory() || e.path().extension() != ".blk") continue;
      n++;
      bytes += (int64_t)e.file_size() + (e.last_write_time().time_since_epoch().count() & 1);
    }
    if (n != kFiles) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_FindFiles_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindFiles_peer)->Unit(benchmark::kMillisecond);
} // namespace

// A main of its own, because the tree has to exist before the benchmarks run and is removed after
// them.
int main(int argc, char **argv)
{
  zd_init_local_conv();
  make_tree();
  zd_add_base_path(root.c_str());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(root);
  return 0;
}
