// The registry's two hot paths. Acquire: acquire_managed_tex plus
// release_managed_tex of a created texture (one reference held throughout, so
// nothing is created or released) against copying a std::shared_ptr and
// resetting the copy. Lookup: get_managed_texture_id over 10,000 registered
// names given in mixed case, against std::unordered_map::find on the
// lower-cased key; both walk the names in the same scrambled order.
#include <3d/baseTexture.h>
#include <3d/texMgr.h>

#include <testSupport/fakeDrv3d.h>

#include <benchmark/benchmark.h>

#include <ctype.h>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace
{
struct BenchFactory final : TextureFactory
{
  BaseTexture *createTexture(TEXTUREID) override { return d3d::create_tex(nullptr, 4, 4, 0, 1, "bench"); }
  void releaseTexture(BaseTexture *t, TEXTUREID) override { t->destroy(); }
  bool changeTextureQuality(TEXTUREID, int) override { return true; }
  bool setTextureLoadPriority(TEXTUREID, int) override { return false; }
};
BenchFactory factory;

// A launcher runs many threads: once a second thread has existed, libstdc++
// counts shared_ptr references atomically, as the registry always does.
const bool threads_started = []
{
  std::thread([] {}).join();
  return true;
}();

constexpr int NAMES = 10000;

struct Names
{
  std::vector<std::string> registered, asked;
  std::vector<int> order;
  std::unordered_map<std::string, int> peer;

  Names()
  {
    const char *dirs[] = {"gui/", "fonts/", "fx/", "tex/levels/", "tex/ui/"};
    for (int i = 0; i < NAMES; i++)
    {
      std::string n = std::string(dirs[i % 5]) + "item_" + std::to_string(i * 7919 % 100003) + ".ddsx";
      registered.push_back(n);
      std::string a = n;
      for (size_t k = 0; k < a.size(); k += 3) a[k] = (char)toupper((unsigned char)a[k]);
      asked.push_back(a);
      add_managed_texture(n.c_str(), &factory);
      peer.emplace(n, i);
    }
    for (int i = 0, j = 0; i < NAMES; i++, j = (j + 7877) % NAMES) order.push_back(j);
  }
};
Names &names()
{
  static Names n;
  return n;
}

void BM_TexMgrAcquire_ours(benchmark::State &state)
{
  TEXTUREID id = add_managed_texture("bench/acquire.ddsx", &factory);
  acquire_managed_tex(id);
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(acquire_managed_tex(id));
    release_managed_tex(id);
    benchmark::ClobberMemory();
  }
  release_managed_tex(id);
}
BENCHMARK(BM_TexMgrAcquire_ours);

void BM_TexMgrAcquire_peer(benchmark::State &state)
{
  std::shared_ptr<int> held = std::make_shared<int>(1);
  for (auto _ : state)
  {
    std::shared_ptr<int> copy = held;
    benchmark::DoNotOptimize(copy);
    copy.reset();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_TexMgrAcquire_peer);

void BM_TexMgrLookup_ours(benchmark::State &state)
{
  Names &n = names();
  size_t i = 0;
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(get_managed_texture_id(n.asked[n.order[i]].c_str()));
    i = i + 1 < n.order.size() ? i + 1 : 0;
  }
}
BENCHMARK(BM_TexMgrLookup_ours);

void BM_TexMgrLookup_peer(benchmark::State &state)
{
  Names &n = names();
  size_t i = 0;
  std::string key;
  for (auto _ : state)
  {
    key = n.asked[n.order[i]];
    for (char &c : key) c = (char)tolower((unsigned char)c);
    auto it = n.peer.find(key);
    benchmark::DoNotOptimize(it == n.peer.end() ? -1 : it->second);
    i = i + 1 < n.order.size() ? i + 1 : 0;
  }
}
BENCHMARK(BM_TexMgrLookup_peer);
} // namespace
