// Resource packs. GrpScan: scanning a pack of 50,000 resources (names in no
// particular order, one reference each) and looking every name up, against
// libzip opening an archive of the same 50,000 names and locating each.
// GrpLoad: loading a 200 MB pack of 2,000 records, each handed to a factory
// that copies it into storage of its own, against pread of the loader's
// ranges into a buffer and the same copies out of it. Packs and archive live
// in temporary files; the page cache holds them for both sides.
#include "benchTemp.h"
#include "packPeer.h"

#include <gameResPriv.h>

#include <gameRes/gameResHooks.h>
#include <ioSys/genIo.h>
#include <testSupport/resPackWriter.h>

#include <benchmark/benchmark.h>
#include <zip.h>

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace
{
using namespace gameresprivate;
constexpr unsigned FX = 0x88B7A117u;

// Keeps every record in storage made at its first load and kept after, as
// the peer keeps one buffer per record.
struct StoringFactory : GameResourceFactory
{
  std::vector<std::vector<char>> store; // by real resource id
  std::vector<char> made;               // by resource id
  int64_t bytes = 0;

  unsigned getResClassId() override { return FX; }
  const char *getResClassName() override { return "Bench"; }
  bool isResLoaded(int id) override { return id >= 0 && id < (int)made.size() && made[id]; }
  bool checkResPtr(GameResource *) override { return false; }
  GameResource *getGameResource(int id) override
  {
    if (!isResLoaded(id)) load_game_resource_pack(id);
    return isResLoaded(id) ? (GameResource *)&made[id] : nullptr;
  }
  bool addRefGameResource(GameResource *) override { return false; }
  void releaseGameResource(int) override {}
  bool releaseGameResource(GameResource *) override { return true; }
  bool freeUnusedResources(bool, bool) override
  {
    const bool any = std::find(made.begin(), made.end(), 1) != made.end();
    std::fill(made.begin(), made.end(), 0);
    return any;
  }
  void createRealGameResource(int id, IGenLoad &cb) override
  {
    if (id >= (int)store.size()) store.resize(id + 1);
    std::vector<char> &s = store[id];
    if (s.empty())
      for (size_t got = 0;;)
      {
        s.resize(got + (64 << 10));
        const int n = cb.tryRead(s.data() + got, int(s.size() - got));
        got += n > 0 ? size_t(n) : 0;
        if (n <= 0)
        {
          s.resize(got);
          break;
        }
      }
    else
      cb.read(s.data(), (int)s.size());
    bytes += s.size();
  }
  void createGameResource(int id, int, const int *, int) override
  {
    if (id >= (int)made.size()) made.resize(id + 1);
    made[id] = 1;
  }
  void reset() override
  {
    store.clear();
    made.clear();
  }
};

StoringFactory &factory()
{
  static StoringFactory f;
  static const bool added = (add_factory(&f), true);
  (void)added;
  return f;
}

// ---- scanning ------------------------------------------------------------------

constexpr int SCAN_RES = 50000;

struct ScanInput
{
  std::vector<std::string> names;
  std::string grp, zip;

  ScanInput()
  {
    std::mt19937 rng(11);
    for (int i = 0; i < SCAN_RES; i++)
      names.push_back("fx/" + std::to_string(rng() % 100000) + "/effect_" + std::to_string(i) + ".part");
    testsupport::GrpPackWriter w;
    for (int i = 0; i < SCAN_RES; i++) w.addRes(names[i], FX, "data", {names[(i * 7 + 1) % SCAN_RES]});
    grp = bench::temp_file("grpscan") + ".grp";
    std::string err;
    if (!w.write(grp, &err)) abort();

    zip = bench::temp_file("grpscan") + ".zip";
    int e = 0;
    zip_t *z = zip_open(zip.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &e);
    if (!z) abort();
    static const char data[] = "data";
    for (const std::string &n : names)
    {
      const zip_int64_t at = zip_file_add(z, n.c_str(), zip_source_buffer(z, data, 4, 0), ZIP_FL_ENC_UTF_8);
      zip_set_file_compression(z, at, ZIP_CM_STORE, 0);
    }
    if (zip_close(z) != 0) abort();
  }
  ~ScanInput()
  {
    unlink(grp.c_str());
    unlink(zip.c_str());
  }
};

ScanInput &scan_input()
{
  static ScanInput in;
  return in;
}

void BM_GrpScan_ours(benchmark::State &state)
{
  ScanInput &in = scan_input();
  factory();
  int found = 0;
  for (auto _ : state)
  {
    state.PauseTiming();
    reset_game_resources();
    state.ResumeTiming();
    scanGameResPack(in.grp.c_str());
    for (const std::string &n : in.names) found += gamereshooks::aux_game_res_handle_to_id(gameres_handle(n.c_str()), FX) >= 0;
  }
  if (found != SCAN_RES * (int)state.iterations()) state.SkipWithError("names not found");
  reset_game_resources();
}

void BM_GrpScan_peer(benchmark::State &state)
{
  ScanInput &in = scan_input();
  int found = 0;
  for (auto _ : state)
  {
    int e = 0;
    zip_t *z = zip_open(in.zip.c_str(), ZIP_RDONLY, &e);
    for (const std::string &n : in.names) found += zip_name_locate(z, n.c_str(), 0) >= 0;
    state.PauseTiming();
    zip_discard(z);
    state.ResumeTiming();
  }
  if (found != SCAN_RES * (int)state.iterations()) state.SkipWithError("names not found");
}

// ---- loading ---------------------------------------------------------------------

constexpr int LOAD_RES = 2000, REC = 100 << 10;

struct LoadInput
{
  std::string grp;
  std::vector<std::pair<uint32_t, uint32_t>> recs; // offset and size, in file order

  LoadInput()
  {
    testsupport::GrpPackWriter w;
    std::mt19937 rng(3);
    std::string rec(REC, 0);
    for (int i = 0; i < LOAD_RES; i++)
    {
      for (char &c : rec) c = char(rng());
      w.addRes("load/" + std::to_string(i), FX, rec);
    }
    testsupport::GrpPackLayout l;
    testsupport::Bytes f = w.file(&l);
    for (int i = 0; i < LOAD_RES; i++) recs.push_back({l.dataOfs[i], REC});
    grp = bench::temp_file("grpload") + ".grp";
    FILE *out = fopen(grp.c_str(), "wb");
    if (!out || fwrite(f.data(), 1, f.size(), out) != f.size()) abort();
    fclose(out);
  }
  ~LoadInput() { unlink(grp.c_str()); }
};

LoadInput &load_input()
{
  static LoadInput in;
  return in;
}

void BM_GrpLoad_ours(benchmark::State &state)
{
  LoadInput &in = load_input();
  StoringFactory &f = factory();
  reset_game_resources();
  scanGameResPack(in.grp.c_str());
  // The first load makes the factory's storage; the timed ones refill it.
  get_game_resource_ex(gameres_handle("load/0"), FX);
  for (auto _ : state)
  {
    state.PauseTiming();
    free_unused_game_resources();
    f.bytes = 0;
    state.ResumeTiming();
    if (!get_game_resource_ex(gameres_handle("load/0"), FX) || f.bytes != int64_t(LOAD_RES) * REC)
      state.SkipWithError("the pack did not load whole");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * LOAD_RES * REC);
  reset_game_resources();
}

void BM_GrpLoad_peer(benchmark::State &state)
{
  LoadInput &in = load_input();
  // The loader's one range: the records lie back to back.
  const uint32_t start = in.recs.front().first, end = in.recs.back().first + in.recs.back().second;
  std::vector<char> range(end - start);
  std::vector<std::vector<char>> store(in.recs.size());
  for (size_t i = 0; i < store.size(); i++) store[i].assign(in.recs[i].second, 0);
  for (auto _ : state)
  {
    if (!bench::read_range(in.grp, start, range))
    {
      state.SkipWithError("short read");
      break;
    }
    for (size_t i = 0; i < in.recs.size(); i++)
      memcpy(store[i].data(), range.data() + (in.recs[i].first - start), in.recs[i].second);
    benchmark::DoNotOptimize(store.back().data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * LOAD_RES * REC);
}
} // namespace

BENCHMARK(BM_GrpScan_ours)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_GrpScan_peer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_GrpLoad_ours)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_GrpLoad_peer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
