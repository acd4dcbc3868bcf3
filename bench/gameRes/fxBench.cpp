// Effect resources. FxClone: fetching a loaded effect by name, cloning it and
// releasing both, against the same rounds over an unordered_map: a lookup
// that takes a reference under a mutex, a copy of an object of the same size,
// and the reference given back under the mutex (the registry is shared
// between threads and counts its references, so the peer does too).
// FxLoad: loading a scanned pack of 10,000 effect records (each blob copied
// into the factory, its object made and read by its class), against a plain
// loader of the same file: one pread of the records, each record's class
// found in an unordered_map, its blob copied, its object made and read, and
// its slot found by name as the scan left it.
#include "benchTemp.h"
#include "packPeer.h"

#include <gameResPriv.h>

#include <gameRes/effectGameRes.h>
#include <testSupport/fxBlobWriter.h>
#include <testSupport/resPackWriter.h>

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
using namespace gameresprivate;
constexpr unsigned FX = 0x88B7A117u;

// A small effect: its parameters are 64 bytes read from the blob.
struct BenchFx final : BaseParamScript
{
  float params[16] = {};
  BaseParamScript *clone() override { return new BenchFx(*this); }
  bool loadParamsData(const char *data, int len, BaseParamScriptLoadCB *) override
  {
    if (len < (int)sizeof(params)) return false;
    memcpy(params, data, sizeof(params));
    return true;
  }
  void setParam(unsigned, void *) override {}
  void *getParam(unsigned, void *) override { return nullptr; }
  bool isSubOf(unsigned id) override { return id == 0x1867A06Bu; }
};
struct BenchFxFactory final : ParamScriptFactory
{
  BaseParamScript *createObject() override { return new BenchFx; }
  void destroyFactory() override {}
  const char *getClassName() override { return "BenchFx"; }
  bool isSubOf(unsigned id) override { return id == 0x1867A06Bu; }
} bench_fx_factory;

// The effect factory in place of whatever else holds its class id here.
struct UseEffectFactory
{
  GameResourceFactory *prev;
  UseEffectFactory() : prev(find_gameres_factory(FX))
  {
    if (prev) remove_factory(prev);
    reset_game_resources();
    register_effect_gameres_factory();
    register_effect_factory(&bench_fx_factory);
  }
  ~UseEffectFactory()
  {
    reset_game_resources();
    remove_factory(find_gameres_factory(FX));
    if (prev) add_factory(prev);
  }
};

constexpr int LOAD_RES = 10000;

struct FxInput
{
  std::string grp;
  std::vector<char> bytes;
  // Each record's name and its place in the file, as a scan finds them.
  std::vector<std::string> names;
  std::vector<uint32_t> ofs, len;
  FxInput()
  {
    testsupport::GrpPackWriter w;
    for (int i = 0; i < LOAD_RES; i++)
    {
      testsupport::FxBlobWriter b;
      for (int k = 0; k < 16; k++) b.f32(float(i + k));
      const std::string rec = testsupport::string_of(testsupport::fx_record("BenchFx", b.data()));
      names.push_back("fx/" + std::to_string(i));
      len.push_back((uint32_t)rec.size());
      w.addRes(names.back(), FX, rec);
    }
    testsupport::GrpPackLayout layout;
    const testsupport::Bytes f = w.file(&layout);
    ofs = layout.dataOfs;
    bytes.assign(f.begin(), f.end());
    // The folder goes with the program's other temporary paths.
    grp = bench::temp_dir("fxload") + "/fx.grp";
    std::ofstream(grp, std::ios::binary).write(bytes.data(), (std::streamsize)bytes.size());
  }
};

FxInput &fx_input()
{
  static FxInput in;
  return in;
}

void BM_FxClone_ours(benchmark::State &state)
{
  UseEffectFactory use;
  scanGameResPack(fx_input().grp.c_str());
  GameResource *keep = get_game_resource_ex(gameres_handle("fx/7"), FX); // loaded before timing
  float sum = 0;
  for (auto _ : state)
    for (int i = 0; i < 100000; i++)
    {
      GameResource *r = get_game_resource_ex(gameres_handle("fx/7"), FX);
      BenchFx *c = (BenchFx *)((BaseParamScript *)r)->clone();
      release_game_resource(r);
      sum += c->params[3];
      delete c;
    }
  benchmark::DoNotOptimize(sum);
  release_game_resource(keep);
}

void BM_FxClone_peer(benchmark::State &state)
{
  struct Entry
  {
    BenchFx fx;
    int refs = 0;
  };
  std::mutex lock;
  std::unordered_map<std::string, Entry> map;
  for (int i = 0; i < LOAD_RES; i++) map["fx/" + std::to_string(i)].fx.params[3] = float(i);
  float sum = 0;
  for (auto _ : state)
    for (int i = 0; i < 100000; i++)
    {
      Entry *e;
      {
        std::lock_guard<std::mutex> l(lock);
        auto it = map.find("fx/7");
        e = &it->second;
        e->refs++;
      }
      BenchFx *c = new BenchFx(e->fx);
      {
        std::lock_guard<std::mutex> l(lock);
        e->refs--;
      }
      sum += c->params[3];
      delete c;
    }
  benchmark::DoNotOptimize(sum);
}

void BM_FxLoad_ours(benchmark::State &state)
{
  FxInput &in = fx_input();
  UseEffectFactory use;
  for (auto _ : state)
  {
    state.PauseTiming();
    reset_game_resources(); // empties the class registry too
    register_effect_factory(&bench_fx_factory);
    scanGameResPack(in.grp.c_str());
    state.ResumeTiming();
    GameResource *r = get_game_resource_ex(gameres_handle("fx/0"), FX);
    if (!r) state.SkipWithError("no effect");
    release_game_resource(r);
  }
}

void BM_FxLoad_peer(benchmark::State &state)
{
  FxInput &in = fx_input();
  struct Loaded
  {
    BaseParamScript *obj;
    char *blob;
    int len;
  };
  std::unordered_map<std::string, ParamScriptFactory *> classes{{"BenchFx", &bench_fx_factory}};
  std::unordered_map<std::string, int> slots; // what the scan left
  for (int i = 0; i < LOAD_RES; i++) slots[in.names[i]] = i;
  std::vector<Loaded> loaded(LOAD_RES, Loaded{nullptr, nullptr, 0});
  // The records lie back to back: one range.
  const uint32_t start = in.ofs.front(), end = in.ofs.back() + in.len.back();
  std::vector<char> range(end - start);
  for (auto _ : state)
  {
    if (!bench::read_range(in.grp, start, range))
    {
      state.SkipWithError("short read");
      break;
    }
    for (int i = 0; i < LOAD_RES; i++)
    {
      const char *r = range.data() + (in.ofs[i] - start);
      uint16_t n;
      memcpy(&n, r, 2);
      auto cls = classes.find(std::string(r + 2, n));
      int len;
      memcpy(&len, r + 2 + n, 4);
      if (cls == classes.end() || len < 0 || 6u + n + len > in.len[i])
      {
        state.SkipWithError("bad record");
        break;
      }
      Loaded &l = loaded[slots.find(in.names[i])->second];
      l.blob = (char *)malloc(len);
      memcpy(l.blob, r + 6 + n, len);
      l.len = len;
      l.obj = cls->second->createObject();
      l.obj->loadParamsData(l.blob, len, nullptr);
    }
    state.PauseTiming();
    for (Loaded &l : loaded)
    {
      delete l.obj;
      free(l.blob);
      l = Loaded{nullptr, nullptr, 0};
    }
    state.ResumeTiming();
  }
}
} // namespace

BENCHMARK(BM_FxClone_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FxClone_peer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FxLoad_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FxLoad_peer)->Unit(benchmark::kMillisecond)->UseRealTime();
