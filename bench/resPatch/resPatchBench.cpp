// Patching a pack set with about 70% reusable data: GRP2 and DxP2 packs of
// 128 MiB whose items keep their names, sizes and bytes, except about 30%
// that change size and content; every later item moves to a new offset.
// Ours rebuilds the installed packs in place from the new header image;
// rsync gets the complete new files and updates copies of the same old
// files with its rolling-checksum delta. Each iteration starts from a fresh
// copy of the old set, made outside the timing.
#include "benchTemp.h"

#include <gameResPatcher.h>
#include <ioSys/dataBlock.h>
#include <kernel/log.h>
#include <testSupport/resPackWriter.h>
#include <testSupport/tempDir.h>
#include <testSupport/vromfsWriter.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using namespace testsupport;

const int64_t PACK_BYTES = 128 << 20;
const int AVG_ITEM = 128 << 10;

uint64_t mix(uint64_t x)
{
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdull;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ull;
  return x ^ (x >> 33);
}

// Bytes that depend only on the seed, so a kept item is the same in both versions.
std::string item_bytes(uint64_t seed, size_t n)
{
  std::string s(n, 0);
  uint64_t x = mix(seed) | 1;
  for (size_t i = 0; i + 8 <= n; i += 8)
  {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    memcpy(&s[i], &x, 8);
  }
  return s;
}

struct Item
{
  size_t size;
  uint64_t seed;
  bool changed;
};

// Item i of pack k in a version: about 30% change size and content in version 1.
Item item_of(int k, int i, int version)
{
  const uint64_t h = mix(uint64_t(k) << 32 | uint32_t(i));
  Item it{size_t(AVG_ITEM / 2 + h % AVG_ITEM), h, false};
  if (version && mix(h) % 100 < 30) it = {it.size + 1 + mix(h + 1) % 4096, mix(h + 2), true};
  return it;
}

void write_bytes(const std::string &path, const Bytes &b)
{
  fs::create_directories(fs::path(path).parent_path());
  FILE *f = fopen(path.c_str(), "wb");
  if (!f || fwrite(b.data(), 1, b.size(), f) != b.size()) abort();
  fclose(f);
}

// The old set under <dir>/old, the new files under <dir>/new and the new header image.
struct PackSet
{
  std::string dir;
  Bytes image;
  int64_t bytes = 0;

  PackSet()
  {
    const char *mb = getenv("ZARVO_RESPATCH_BENCH_MB");
    const int64_t total = int64_t(mb ? atoll(mb) : 1024) << 20;
    const int packs = int(total / PACK_BYTES) < 2 ? 2 : int(total / PACK_BYTES);
    const int items = int(PACK_BYTES / AVG_ITEM);
    dir = bench::temp_dir("resPatch");
    std::vector<std::string> grps, dxps;
    VromfsWriter img;
    for (int k = 0; k < packs; k++)
    {
      const bool tex = k % 2;
      const std::string name = (tex ? "tex" : "res") + std::to_string(k) + (tex ? ".dxp.bin" : ".grp");
      (tex ? dxps : grps).push_back(name);
      for (int v = 0; v < 2; v++)
      {
        Bytes file, cache;
        if (tex)
        {
          DxpPackWriter w;
          char nm[32];
          for (int i = 0; i < items; i++)
          {
            Item it = item_of(k, i, v);
            snprintf(nm, sizeof(nm), "t%03d_%06d?q", k, i);
            // A changed texture changes format too, so none of its bytes are reusable.
            w.add(nm, it.changed ? 0x35545844 : 0x31545844, 256, 256, item_bytes(it.seed, it.size));
          }
          file = w.file();
          cache = w.headerCache();
        }
        else
        {
          GrpPackWriter w;
          for (int i = 0; i < items; i++)
          {
            Item it = item_of(k, i, v);
            w.add("r" + std::to_string(k) + "_" + std::to_string(i), item_bytes(it.seed, it.size));
          }
          file = w.file();
          cache = w.headerCache();
        }
        write_bytes(dir + (v ? "/new/res/" : "/old/res/") + name, file);
        if (v)
        {
          img.add("res/" + name + "cache.bin", string_of(cache));
          bytes += int64_t(file.size());
        }
      }
    }
    VromfsWriter old;
    old.add("res/respacks.blk", res_pack_list(dxps, grps));
    write_bytes(dir + "/old/res/grp_hdr.vromfs.bin", old.image());
    img.add("res/respacks.blk", res_pack_list(dxps, grps));
    image = img.image();
    write_bytes(dir + "/new/res/grp_hdr.vromfs.bin", image);
  }

  // A fresh copy of the old set; its root.
  std::string fresh_copy()
  {
    const std::string work = dir + "/work";
    fs::remove_all(work);
    fs::copy(dir + "/old", work, fs::copy_options::recursive);
    return work;
  }
};

PackSet &pack_set()
{
  static PackSet set;
  return set;
}

void BM_ResPatch_ours(benchmark::State &state)
{
  PackSet &set = pack_set();
  DataBlock::fatalOnLoadFailed = DataBlock::fatalOnMissingFile = false;
  int reuse = 0;
  for (auto _ : state)
  {
    state.PauseTiming();
    const std::string root = set.fresh_copy();
    state.ResumeTiming();
    reuse = patch_update_game_resources_mem(root.c_str(), set.image.data(), int(set.image.size()), "res", nullptr, false,
                                            "grp_hdr.vromfs.bin", "resPacks.blk");
    if (reuse < 0) state.SkipWithError("patch failed");
  }
  state.counters["reuse%"] = reuse;
  state.SetBytesProcessed(int64_t(state.iterations()) * set.bytes);
}

void BM_ResPatch_peer(benchmark::State &state)
{
  PackSet &set = pack_set();
  for (auto _ : state)
  {
    state.PauseTiming();
    const std::string root = set.fresh_copy();
    const std::string cmd = "rsync -r --no-whole-file '" + set.dir + "/new/res/' '" + root + "/res/'";
    state.ResumeTiming();
    if (system(cmd.c_str()) != 0) state.SkipWithError("rsync failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * set.bytes);
}

// The log stays quiet: every item logs a line of its own.
struct QuietLog
{
  QuietLog() { start_classic_debug_system(nullptr); }
} quiet_log;
} // namespace

BENCHMARK(BM_ResPatch_ours)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ResPatch_peer)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
