// The required-resource restriction and the launcher's pack list.
// RequiredClose: closing a required list of 1,600 draws over 16,000
// resources with four references each (set_required_res_list_restriction),
// against Boost Graph's breadth_first_search from the same required vertices
// over the same graph. The system holds at most 0x10000 references in all,
// so 16,000 resources of four is the largest such graph it takes (50,000
// would need 200,000). Both count each resource reached once, the required
// ones included. The list is a name map and holds a name once, so the search
// starts from the distinct required vertices: Boost discovers every source
// it is handed, and the draws name 78 resources twice (handed them all, it
// counted 15,793 against the 15,715 reached). LauncherList: a launcher-sized
// pack list (10 packs of 200 resources, their header caches in a mounted
// image) scanned by load_res_packs_from_list; its budget is 5 ms.
#include "benchTemp.h"

#include <gameResPriv.h>

#include <gameRes/gameResSystem.h>
#include <ioSys/virtualRomFs.h>
#include <memory/memAlloc.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/resPackWriter.h>
#include <util/fastNameMap.h>

#include <benchmark/benchmark.h>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/breadth_first_search.hpp>

#include <stdio.h>

#include <random>
#include <string>
#include <vector>

namespace
{
using namespace gameresprivate;
constexpr unsigned FX = 0x88B7A117u;
constexpr int GRAPH_RES = 16000, GRAPH_REFS = 4, REQUIRED = 1600;

struct Graph
{
  std::vector<std::string> names;
  std::vector<std::vector<int>> refs;
  std::vector<int> required; // resource indices
  std::string grp;

  Graph()
  {
    std::mt19937 rng(17);
    for (int i = 0; i < GRAPH_RES; i++) names.push_back("req/" + std::to_string(rng() % 1000) + "/res_" + std::to_string(i));
    refs.resize(GRAPH_RES);
    testsupport::GrpPackWriter w;
    for (int i = 0; i < GRAPH_RES; i++)
    {
      std::vector<std::string> r;
      for (int k = 0; k < GRAPH_REFS; k++)
      {
        refs[i].push_back(int(rng() % GRAPH_RES));
        r.push_back(names[refs[i].back()]);
      }
      w.addRes(names[i], FX, "d", r);
    }
    for (int i = 0; i < REQUIRED; i++) required.push_back(int(rng() % GRAPH_RES));
    grp = bench::temp_file("required") + ".grp";
    if (!w.write(grp)) abort();
  }
};

Graph &graph()
{
  static Graph g;
  return g;
}

void BM_RequiredClose_ours(benchmark::State &state)
{
  Graph &g = graph();
  reset_game_resources();
  scanGameResPack(g.grp.c_str());
  repack_real_game_res_id_table(); // as every scan of lists and folders ends
  FastNameMap list(tmpmem, true);
  for (int i : g.required) list.addNameId(g.names[i].c_str(), list.nameCount());
  int reached = 0;
  for (auto _ : state)
  {
    set_required_res_list_restriction(list);
    benchmark::DoNotOptimize(reqResBits.get(0));
  }
  reached = reqResBits.countSet();
  state.counters["reached"] = reached;
  if (reached < GRAPH_RES / 2) state.SkipWithError("the pack was not scanned");
  reset_game_resources();
}

void BM_RequiredClose_peer(benchmark::State &state)
{
  Graph &g = graph();
  using G = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS>;
  G bg(GRAPH_RES);
  for (int i = 0; i < GRAPH_RES; i++)
    for (int r : g.refs[i]) boost::add_edge(i, r, bg);
  std::vector<boost::default_color_type> color(GRAPH_RES);
  // The distinct required vertices, in the list's order.
  std::vector<G::vertex_descriptor> sources;
  std::vector<bool> listed(GRAPH_RES);
  for (int i : g.required)
    if (!listed[i]) listed[i] = true, sources.push_back(G::vertex_descriptor(i));
  int reached = 0;
  struct Counter : boost::default_bfs_visitor
  {
    int *n;
    void discover_vertex(G::vertex_descriptor, const G &) const { ++*n; }
  };
  for (auto _ : state)
  {
    reached = 0;
    std::fill(color.begin(), color.end(), boost::white_color);
    boost::queue<G::vertex_descriptor> q;
    Counter vis;
    vis.n = &reached;
    boost::breadth_first_search(bg, sources.begin(), sources.end(), q, vis,
                                boost::make_iterator_property_map(color.begin(), boost::get(boost::vertex_index, bg)));
    benchmark::DoNotOptimize(reached);
  }
  state.counters["reached"] = reached;
}

// ---- the launcher's list ------------------------------------------------------------

constexpr int LIST_PACKS = 10, LIST_RES = 200;

struct LauncherList
{
  std::string dir, list, mountPoint;
  VirtualRomFsData *fs = nullptr;

  LauncherList()
  {
    fake_d3d::reset(); // texture packs of a list register over the recording driver
    dir = bench::temp_dir("reslist");
    mountPoint = dir + "/";
    testsupport::VromfsWriter image;
    std::vector<std::string> grps;
    for (int p = 0; p < LIST_PACKS; p++)
    {
      testsupport::GrpPackWriter w;
      for (int i = 0; i < LIST_RES; i++)
        w.addRes("fx/pack" + std::to_string(p) + "/res" + std::to_string(i), FX, std::string(64, char('a' + i % 26)),
                 {"fx/pack" + std::to_string(p) + "/res" + std::to_string((i + 1) % LIST_RES)});
      const std::string name = "p" + std::to_string(p) + ".grp";
      if (!w.write(dir + "/" + name)) abort();
      w.addHeaderCache(image, name);
      grps.push_back(name);
    }
    list = dir + "/res.blk";
    FILE *f = fopen(list.c_str(), "wb");
    const std::string text = testsupport::res_pack_list({}, grps);
    if (!f || fwrite(text.data(), 1, text.size(), f) != text.size()) abort();
    fclose(f);
    const testsupport::Bytes img = image.image();
    fs = load_vromfs_dump_from_mem(GenSlice<const char>((const char *)img.data(), (int64_t)img.size()), tmpmem);
    if (!fs) abort();
    add_vromfs(fs, false, mountPoint.data());
  }
  ~LauncherList()
  {
    remove_vromfs(fs);
    tmpmem->free(fs);
  }
};

void BM_LauncherList(benchmark::State &state)
{
  static LauncherList l;
  for (auto _ : state)
  {
    state.PauseTiming();
    reset_game_resources();
    state.ResumeTiming();
    load_res_packs_from_list(l.list.c_str(), true, true, nullptr);
  }
  if (grInfo.size() != LIST_PACKS * LIST_RES) state.SkipWithError("the list did not scan whole");
  reset_game_resources();
}
} // namespace

BENCHMARK(BM_RequiredClose_ours)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_RequiredClose_peer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_LauncherList)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
