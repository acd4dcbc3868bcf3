// Effect resources. FxClone: fetching a loaded effect by name, cloning it and
// releasing both, against an unordered_map lookup and a copy of an object of
// the same size. FxLoad: scanning and loading a pack of 10,000 effect records
// (each blob copied into the factory and read by its class), against a plain
// copy of the same bytes.
#include "benchTemp.h"

#include <gameResPriv.h>

#include <gameRes/effectGameRes.h>
#include <testSupport/fxBlobWriter.h>
#include <testSupport/resPackWriter.h>

#include <benchmark/benchmark.h>

#include <string.h>

#include <fstream>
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
  FxInput()
  {
    testsupport::GrpPackWriter w;
    for (int i = 0; i < LOAD_RES; i++)
    {
      testsupport::FxBlobWriter b;
      for (int k = 0; k < 16; k++) b.f32(float(i + k));
      w.addRes("fx/" + std::to_string(i), FX, testsupport::string_of(testsupport::fx_record("BenchFx", b.data())));
    }
    const testsupport::Bytes f = w.file();
    bytes.assign(f.begin(), f.end());
    grp = bench::temp_file("fxload") + ".grp";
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
  std::unordered_map<std::string, BenchFx> map;
  for (int i = 0; i < LOAD_RES; i++) map["fx/" + std::to_string(i)].params[3] = float(i);
  float sum = 0;
  for (auto _ : state)
    for (int i = 0; i < 100000; i++)
    {
      auto it = map.find("fx/7");
      BenchFx *c = new BenchFx(it->second);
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
  std::vector<char> copy(in.bytes.size());
  for (auto _ : state)
  {
    memcpy(copy.data(), in.bytes.data(), in.bytes.size());
    benchmark::ClobberMemory();
  }
}
} // namespace

BENCHMARK(BM_FxClone_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FxClone_peer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FxLoad_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FxLoad_peer)->Unit(benchmark::kMillisecond)->UseRealTime();
