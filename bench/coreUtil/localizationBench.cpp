// 20,000 keys ("ui/<section>/<name>_<i>") with French texts. Lookups: our
// table loaded from the CSV against dgettext over a .mo catalogue built by
// msgfmt from a .po file of the same pairs, both walking the keys in the same
// scrambled order. Load: a 20,000-row CSV with 10 language columns read into
// our table (the French column, texts packed) against a plain parser that
// keeps the same column in a std::unordered_map.
#include <coreUtil/localization.h>
#include <osApiWrappers/localConv.h>

#include <benchmark/benchmark.h>
#include <benchTemp.h>
#include <libintl.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace
{
constexpr int KEYS = 20000, LANGS = 10;
// The order here is the column order of the CSV. Index 1, French, is the language that the peer's
// catalogue and both sanity checks use, so moving it means changing each text(1, ...) and the
// column skip in BM_LoadCsv_peer.
const char *const lang_names[LANGS] = {"English", "French", "German",  "Italian", "Spanish",
                                       "Polish",  "Czech",  "Russian", "Turkish", "Portuguese"};
const char *const sections[] = {"menu", "hud", "settings", "store", "dialog", "news"};

struct Data
{
  std::vector<std::string> keys;
  std::vector<int> order;
  std::string csv; // 10 languages
  std::string dir;
  // Stays false when any step of preparePeer fails, and BM_Lookup_peer then skips itself.
  bool peerReady = false;

  // Depends only on its arguments, so a check can rebuild the expected text instead of storing it:
  // text(1, 5) is "French text number 5 with some words".
  static std::string text(int lang, int i)
  {
    return std::string(lang_names[lang]) + " text number " + std::to_string(i) + " with some words";
  }

  Data()
  {
    // 7919 shares no factor with 100000, so the numbers do not repeat within 20,000 keys. Key 1 is
    // "ui/hud/item_name_7919", and key 13 ends in 2947, from 102947 % 100000.
    for (int i = 0; i < KEYS; i++)
      keys.push_back("ui/" + std::string(sections[i % 6]) + "/item_name_" + std::to_string(i * 7919 % 100000));
    // 7877 shares no factor with 20000, so the walk meets each index exactly once before it would
    // return to 0: 0, 7877, 15754, 3631 and so on.
    for (int i = 0, j = 0; i < KEYS; i++, j = (j + 7877) % KEYS) order.push_back(j);
    csv = "key";
    for (const char *l : lang_names) csv += std::string(";<") + l + ">";
    csv += "\n";
    for (int i = 0; i < KEYS; i++)
    {
      csv += keys[i];
      for (int l = 0; l < LANGS; l++) csv += ";" + text(l, i);
      csv += "\n";
    }
    preparePeer();
  }

  // Builds the catalogue in the layout gettext searches, <dir>/<locale>/LC_MESSAGES/<domain>.mo,
  // and needs keys to be filled already.
  void preparePeer()
  {
    dir = bench::temp_dir("locBench");
    std::string msgDir = dir + "/C.UTF-8/LC_MESSAGES";
    mkdir((dir + "/C.UTF-8").c_str(), 0700);
    mkdir(msgDir.c_str(), 0700);
    std::string po = dir + "/bench.po";
    FILE *f = fopen(po.c_str(), "w");
    if (!f) return;
    // The entry with the empty msgid is the catalogue's header, where gettext finds the charset of
    // the texts.
    fprintf(f, "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n");
    // Keys and texts contain no quotes or backslashes, so they are written without escaping.
    for (int i = 0; i < KEYS; i++) fprintf(f, "msgid \"%s\"\nmsgstr \"%s\"\n\n", keys[i].c_str(), text(1, i).c_str());
    // Closing flushes the file, which msgfmt must be able to read whole.
    fclose(f);
    std::string cmd = "msgfmt -o '" + msgDir + "/zbench.mo' '" + po + "'";
    if (system(cmd.c_str()) != 0) return;
    // gettext prefers LANGUAGE to the locale's own name, so a value from the environment could
    // lead it away from the C.UTF-8 directory.
    unsetenv("LANGUAGE");
    setlocale(LC_ALL, "C.UTF-8");
    bindtextdomain("zbench", dir.c_str());
    // dgettext returns the key itself when it finds no translation, so comparing one text shows
    // whether the catalogue is really in use.
    peerReady = strcmp(dgettext("zbench", keys[5].c_str()), text(1, 5).c_str()) == 0;
  }
};

// Built on the first call and shared by the four benchmarks, which call it ahead of their timed
// loops.
Data &data()
{
  static Data d;
  return d;
}

// The readers never write into the buffer, so one mutable copy serves every load.
void load_ours(Data &d)
{
  static std::string buf = d.csv;
  load_localization_table_from_csv_V2(buf.data(), (int)buf.size(), "French");
}

void BM_Lookup_ours(benchmark::State &state)
{
  Data &d = data();
  zd_init_local_conv();
  shutdown_localization();
  load_ours(d);
  // One known key is checked before timing, so a table without the French column is reported
  // instead of measured.
  if (strcmp(get_localized_text(get_localized_text_id(d.keys[5].c_str())), Data::text(1, 5).c_str()) != 0)
  {
    state.SkipWithError("our table does not serve the French texts");
    return;
  }
  // Summing the lengths makes each returned text be read, and DoNotOptimize below keeps the sum
  // alive.
  size_t chars = 0;
  for (auto _ : state)
    for (int i : d.order) chars += strlen(get_localized_text(get_localized_text_id(d.keys[i].c_str())));
  benchmark::DoNotOptimize(chars);
  state.SetItemsProcessed(state.iterations() * KEYS);
  shutdown_localization();
}

void BM_Lookup_peer(benchmark::State &state)
{
  Data &d = data();
  if (!d.peerReady)
  {
    state.SkipWithError("msgfmt or the C.UTF-8 catalogue is not available");
    return;
  }
  size_t chars = 0;
  for (auto _ : state)
    for (int i : d.order) chars += strlen(dgettext("zbench", d.keys[i].c_str()));
  benchmark::DoNotOptimize(chars);
  state.SetItemsProcessed(state.iterations() * KEYS);
}

void BM_LoadCsv_ours(benchmark::State &state)
{
  Data &d = data();
  zd_init_local_conv();
  for (auto _ : state)
  {
    load_ours(d);
    // Dropping the table is kept off the clock, but it must happen in each pass so that the next
    // load does not start on a filled table.
    state.PauseTiming();
    shutdown_localization();
    state.ResumeTiming();
  }
  // The rate counts the whole CSV, all ten languages, although only one column is kept.
  state.SetBytesProcessed(state.iterations() * (int64_t)d.csv.size());
}

// The same column into a hash map of std::string, skipping the header row.
void BM_LoadCsv_peer(benchmark::State &state)
{
  Data &d = data();
  for (auto _ : state)
  {
    std::unordered_map<std::string, std::string> m;
    const char *p = d.csv.data(), *end = p + d.csv.size();
    p = (const char *)memchr(p, '\n', end - p) + 1;
    while (p < end)
    {
      const char *eol = (const char *)memchr(p, '\n', end - p);
      if (!eol) break;
      const char *sep = (const char *)memchr(p, ';', eol - p);
      std::string key(p, sep - p);
      const char *f = sep + 1;
      // f starts at the English cell, right after the key. One step past the next separator puts
      // it on the French cell.
      for (int c = 0; c < 1; c++) f = (const char *)memchr(f, ';', eol - f) + 1;
      // Null would mean that the cell is the last of its row, and the text would then run to eol.
      // Here the German column follows.
      const char *fe = (const char *)memchr(f, ';', eol - f);
      m[std::move(key)] = std::string(f, fe ? fe : eol);
      p = eol + 1;
    }
    benchmark::DoNotOptimize(m.size());
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)d.csv.size());
}
} // namespace

BENCHMARK(BM_Lookup_ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Lookup_peer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadCsv_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadCsv_peer)->Unit(benchmark::kMillisecond);
