// Interning into a scene's string table against GLib's g_intern_string:
// 5,000 distinct texts into a fresh table, and 1,000,000 lookups of texts
// already interned. Both sides take a lock per call. GLib's table cannot be
// emptied, so each distinct round uses texts that neither side has seen.
#include <zaGUI/strHashTable.h>

#include <benchmark/benchmark.h>
#include <glib.h>

#include <stdio.h>
#include <string>
#include <vector>

namespace
{
// REPEATS is a multiple of DISTINCT, so a timed pass indexed by i % DISTINCT looks up each text
// exactly 1,000,000 / 5,000 = 200 times.
const int DISTINCT = 5000;
const int REPEATS = 1000000;

// The side and the round are part of the text itself: round 3 of "ours" begins with
// "ours-3-item-0" and shares no string with round 4 or with "peer". The returned vector owns the
// strings, so it must outlive the c_str() pointers taken from it.
std::vector<std::string> make_texts(const char *side, long round)
{
  std::vector<std::string> v;
  v.reserve(DISTINCT);
  char buf[64];
  for (int i = 0; i < DISTINCT; i++)
  {
    snprintf(buf, sizeof(buf), "%s-%ld-item-%d", side, round, i);
    v.emplace_back(buf);
  }
  return v;
}

void BM_StrTabDistinct_ours(benchmark::State &state)
{
  long round = 0;
  for (auto _ : state)
  {
    // Building the strings and constructing the table are kept off the clock, so that the addStr
    // calls are timed from an empty table.
    state.PauseTiming();
    std::vector<std::string> texts = make_texts("ours", round++);
    auto *table = new zagui::StringHashTable(nullptr, 256 << 10);
    state.ResumeTiming();
    for (const std::string &t : texts) benchmark::DoNotOptimize(table->addStr(t.c_str()));
    // Freeing the table is kept off the clock too, since the GLib side has none to free. The timer
    // must be running again when the body ends, because the next pass starts by pausing it.
    state.PauseTiming();
    delete table;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * DISTINCT);
}

void BM_StrTabDistinct_peer(benchmark::State &state)
{
  long round = 0;
  for (auto _ : state)
  {
    state.PauseTiming();
    std::vector<std::string> texts = make_texts("peer", round++);
    state.ResumeTiming();
    for (const std::string &t : texts) benchmark::DoNotOptimize(g_intern_string(t.c_str()));
  }
  state.SetItemsProcessed(state.iterations() * DISTINCT);
}

void BM_StrTabRepeat_ours(benchmark::State &state)
{
  std::vector<std::string> texts = make_texts("repeat", 0);
  zagui::StringHashTable table(nullptr, 256 << 10);
  // This untimed pass interns every text once, so the timed loop below only meets strings that are
  // already in the table.
  for (const std::string &t : texts) table.addStr(t.c_str());
  for (auto _ : state)
    for (int i = 0; i < REPEATS; i++) benchmark::DoNotOptimize(table.addStr(texts[i % DISTINCT].c_str()));
  state.SetItemsProcessed(state.iterations() * REPEATS);
}

void BM_StrTabRepeat_peer(benchmark::State &state)
{
  std::vector<std::string> texts = make_texts("repeat", 0);
  for (const std::string &t : texts) g_intern_string(t.c_str());
  for (auto _ : state)
    for (int i = 0; i < REPEATS; i++) benchmark::DoNotOptimize(g_intern_string(texts[i % DISTINCT].c_str()));
  state.SetItemsProcessed(state.iterations() * REPEATS);
}
} // namespace

BENCHMARK(BM_StrTabDistinct_ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StrTabDistinct_peer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StrTabRepeat_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrTabRepeat_peer)->Unit(benchmark::kMillisecond);
