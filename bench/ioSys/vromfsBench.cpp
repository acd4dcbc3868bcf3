// 10,000 name lookups per iteration among 2,000 files: in a read-only image
// loaded from memory and mounted at the root (vromfs_get_file_data), and in a
// zip archive of the same files opened with libzip (zip_name_locate). Both
// look up the same names in the same order, existing and missing ones mixed.
#include <ioSys/virtualRomFs.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/localConv.h>

#include <testSupport/vromfsWriter.h>

#include <benchmark/benchmark.h>
#include <benchTemp.h>
#include <zip.h>

#include <stdio.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace testsupport;

namespace
{
// The first benchmark to run builds one static Fixture before its timed loop, and the other reuses
// it. The constructor generates names and queries, then fills both containers from the same file
// list. Each benchmark checks its hit count, so a failing lookup ends in an error instead of a
// timing.
enum
{
  FILES = 2000,
  LOOKUPS = 10000,
};

struct Fixture
{
  std::vector<VromfsFile> files;
  std::vector<std::string> queries; // every 8th one is missing
  VirtualRomFsData *fs = nullptr;
  zip_t *za = nullptr;
  std::string zipPath;

  Fixture()
  {
    zd_init_local_conv();
    static const char *const dirs[] = {"gui/scenes/", "gui/styles/", "lang/", "scripts/ui/", "fonts/", "pics/icons/"};
    // 7919 shares no factor with 100000, so the numbers never repeat: i = 13 gives 102947 %
    // 100000, hence "gui/styles/item_2947.blk".
    for (int i = 0; i < FILES; i++)
      files.push_back(
          {std::string(dirs[i % 6]) + "item_" + std::to_string(i * 7919 % 100000) + ".blk", "contents of " + std::to_string(i)});
    uint32_t seed = 12345;
    for (int i = 0; i < LOOKUPS; i++)
    {
      // The fixed seed repeats the same sequence every run; the shift skips the low bits, which
      // have short periods in such a generator.
      seed = seed * 1664525u + 1013904223u;
      const std::string &n = files[(seed >> 8) % FILES].name;
      queries.push_back(i % 8 == 7 ? n + ".missing" : n);
    }

    Bytes img = VromfsWriter(files).image();
    fs = load_vromfs_dump_from_mem(GenSlice<const char>((const char *)img.data(), (int64_t)img.size()), tmpmem);
    add_vromfs(fs);

    zipPath = bench::temp_file("vromfsBench");
    int err = 0;
    zip_t *w = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    // With a last argument of 0 libzip neither copies nor frees the buffer, so the contents must
    // live until zip_close reads them.
    for (auto &f : files)
      zip_file_add(w, f.name.c_str(), zip_source_buffer(w, f.data.data(), f.data.size(), 0), ZIP_FL_ENC_UTF_8);
    zip_close(w);
    za = zip_open(zipPath.c_str(), ZIP_RDONLY, &err);
  }
  ~Fixture()
  {
    // Unmounted before its memory is freed.
    remove_vromfs(fs);
    tmpmem->free(fs);
    zip_discard(za);
    unlink(zipPath.c_str());
  }
};

Fixture &fixture()
{
  static Fixture f;
  return f;
}
} // namespace

static void BM_NameLookup_ours(benchmark::State &state)
{
  Fixture &f = fixture();
  for (auto _ : state)
  {
    int64_t hits = 0;
    for (auto &q : f.queries) hits += vromfs_get_file_data(q.c_str()).data() != nullptr;
    benchmark::DoNotOptimize(hits);
    // 10000 / 8 = 1250 queries are missing, leaving 8750 hits.
    if (hits != LOOKUPS - LOOKUPS / 8) state.SkipWithError("wrong hit count");
  }
  state.SetItemsProcessed(state.iterations() * LOOKUPS);
}
BENCHMARK(BM_NameLookup_ours);

static void BM_NameLookup_peer(benchmark::State &state)
{
  Fixture &f = fixture();
  for (auto _ : state)
  {
    int64_t hits = 0;
    // Index 0 is a valid entry and a missing name gives -1, hence >= 0.
    for (auto &q : f.queries) hits += zip_name_locate(f.za, q.c_str(), 0) >= 0;
    benchmark::DoNotOptimize(hits);
    if (hits != LOOKUPS - LOOKUPS / 8) state.SkipWithError("wrong hit count");
  }
  state.SetItemsProcessed(state.iterations() * LOOKUPS);
}
BENCHMARK(BM_NameLookup_peer);
