// A settings-like tree of 100 groups x 100 items x 10 parameters (ints, reals
// and strings; the names repeat from block to block as in real settings),
// built in a DataBlock and in a jsoncpp object tree, then read back by name
// 1,000,000 times along group / item / parameter.
#include <ioSys/dataBlock.h>
#include <osApiWrappers/localConv.h>

#include <benchmark/benchmark.h>
#include <json/json.h>

#include <string>
#include <vector>

namespace
{
// One build makes 100 * 100 * 10 = 100,000 parameters, so the lookups visit each about ten times
// on average.
constexpr int GROUPS = 100, ITEMS = 100, PARAMS = 10, LOOKUPS = 1000000;

struct Names
{
  // The strings are made once and shared by both sides, so formatting names is not part of the
  // work for each parameter.
  std::vector<std::string> groups, items, params, texts;
  Names()
  {
    for (int i = 0; i < GROUPS; i++) groups.push_back("group_" + std::to_string(i));
    for (int i = 0; i < ITEMS; i++) items.push_back("item_" + std::to_string(i));
    const char *p[PARAMS] = {"width",  "height", "scale", "title", "enabled_count",
                             "offset", "speed",  "label", "depth", "priority"};
    for (int i = 0; i < PARAMS; i++) params.push_back(p[i]);
    // 64 texts, a power of two, so that the builders can choose one with v & 63.
    for (int i = 0; i < 64; i++) texts.push_back("text value " + std::to_string(i * 31));
  }
  // Every third parameter a real, every third a string, the rest ints.
  static int kind(int p) { return p % 3; }
};
const Names &names()
{
  static Names n;
  return n;
}

// Lookup order: a fixed pseudo-random walk so neither side profits from order.
struct Walk
{
  std::vector<int> g, i, p;
  Walk()
  {
    uint32_t s = 12345;
    // Steps the generator, wrapping at 32 bits, and drops the low 8 bits, whose short periods
    // would show up in the remainders taken below.
    auto next = [&] { return s = s * 1664525u + 1013904223u, s >> 8; };
    // The comma operators fix the order of the three draws, group, item, parameter, so the walk is
    // the same in every run.
    for (int k = 0; k < LOOKUPS; k++) g.push_back(next() % GROUPS), i.push_back(next() % ITEMS), p.push_back(next() % PARAMS);
  }
};
const Walk &walk()
{
  static Walk w;
  return w;
}

// Must store the same values under the same names as build_peer, or the two lookups would do
// different work.
void build_ours(DataBlock &root)
{
  const Names &n = names();
  for (int g = 0; g < GROUPS; g++)
  {
    DataBlock *gb = root.addNewBlock(n.groups[g].c_str());
    for (int i = 0; i < ITEMS; i++)
    {
      DataBlock *ib = gb->addNewBlock(n.items[i].c_str());
      for (int p = 0; p < PARAMS; p++)
      {
        // Unique for each parameter, since i * 10 + p stays below 1000. Group 2, item 3, parameter
        // 4 gives 2034, kind 1, stored as the real 1017. Parameter 5 gives 2035, kind 2, and 2035
        // & 63 = 51 selects "text value 1581". The largest value, 99999, is still exact in a float
        // when halved.
        int v = g * 1000 + i * 10 + p;
        switch (Names::kind(p))
        {
          case 0:
            ib->addInt(n.params[p].c_str(), v);
            break;
          case 1:
            ib->addReal(n.params[p].c_str(), v * 0.5f);
            break;
          default:
            ib->addStr(n.params[p].c_str(), n.texts[v & 63].c_str());
            break;
        }
      }
    }
  }
}

void build_peer(Json::Value &root)
{
  const Names &n = names();
  for (int g = 0; g < GROUPS; g++)
  {
    // The non-const operator[] inserts a missing member as null, and the first key used on that
    // null turns it into an object. The references stay valid while further members are added.
    Json::Value &gv = root[n.groups[g]];
    for (int i = 0; i < ITEMS; i++)
    {
      Json::Value &iv = gv[n.items[i]];
      for (int p = 0; p < PARAMS; p++)
      {
        int v = g * 1000 + i * 10 + p;
        switch (Names::kind(p))
        {
          case 0:
            iv[n.params[p]] = v;
            break;
          case 1:
            iv[n.params[p]] = v * 0.5f;
            break;
          default:
            iv[n.params[p]] = n.texts[v & 63];
            break;
        }
      }
    }
  }
}

void BM_DataBlockBuild_ours(benchmark::State &st)
{
  for (auto _ : st)
  {
    // The tree lives inside the loop, so destroying it is timed along with building it, on both
    // sides.
    DataBlock root(tmpmem);
    build_ours(root);
    benchmark::DoNotOptimize(root.blockCount());
  }
  st.SetItemsProcessed(st.iterations() * GROUPS * ITEMS * PARAMS);
}

void BM_DataBlockBuild_peer(benchmark::State &st)
{
  for (auto _ : st)
  {
    Json::Value root(Json::objectValue);
    build_peer(root);
    benchmark::DoNotOptimize(root.size());
  }
  st.SetItemsProcessed(st.iterations() * GROUPS * ITEMS * PARAMS);
}

void BM_DataBlockLookup_ours(benchmark::State &st)
{
  DataBlock root(tmpmem);
  build_ours(root);
  // Done once before the timed loop, so the lookups run on the compacted tree and its cost is not
  // counted.
  root.compact();
  const Names &n = names();
  const Walk &w = walk();
  for (auto _ : st)
  {
    int64_t sum = 0;
    for (int k = 0; k < LOOKUPS; k++)
    {
      // The block pointers are used without a null check: the walk's indices stay below GROUPS and
      // ITEMS, and build_ours added a block for each of them.
      const DataBlock *ib = root.getBlockByName(n.groups[w.g[k]].c_str())->getBlockByName(n.items[w.i[k]].c_str());
      const char *pn = n.params[w.p[k]].c_str();
      // The getter has to follow the same kind() as the builder, as the type stored depends on the
      // parameter's index and not on its name.
      switch (Names::kind(w.p[k]))
      {
        case 0:
          sum += ib->getInt(pn, 0);
          break;
        case 1:
          sum += (int64_t)ib->getReal(pn, 0);
          break;
        default:
          // Reads one character so that the string itself is touched and not just its pointer
          // fetched; every text starts with 't'.
          sum += ib->getStr(pn, "")[0];
          break;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  st.SetItemsProcessed(st.iterations() * LOOKUPS);
}

void BM_DataBlockLookup_peer(benchmark::State &st)
{
  Json::Value root(Json::objectValue);
  build_peer(root);
  // Through a const reference the const operator[] is chosen, which only searches. The non-const
  // one would insert a member for a name it did not find.
  const Json::Value &croot = root;
  const Names &n = names();
  const Walk &w = walk();
  for (auto _ : st)
  {
    int64_t sum = 0;
    for (int k = 0; k < LOOKUPS; k++)
    {
      // Keys are passed as plain C strings, as on the DataBlock side, so neither side gains from a
      // length known in advance.
      const Json::Value &iv = croot[n.groups[w.g[k]].c_str()][n.items[w.i[k]].c_str()];
      const Json::Value &v = iv[n.params[w.p[k]].c_str()];
      switch (Names::kind(w.p[k]))
      {
        case 0:
          sum += v.asInt();
          break;
        case 1:
          sum += (int64_t)v.asFloat();
          break;
        default:
          sum += v.asCString()[0];
          break;
      }
    }
    // Keeps the sum, and with it the lookups, from being optimized away.
    benchmark::DoNotOptimize(sum);
  }
  st.SetItemsProcessed(st.iterations() * LOOKUPS);
}
} // namespace

BENCHMARK(BM_DataBlockBuild_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataBlockBuild_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataBlockLookup_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataBlockLookup_peer)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
  // Runs before any benchmark creates a DataBlock, which is why this program has its own main.
  zd_init_local_conv();
  // Takes the library's own flags, such as the benchmark filter, out of argv; it must come before
  // the run for them to have effect.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
