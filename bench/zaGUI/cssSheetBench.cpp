// Style sheets and scene markup.
//
// CssSheet: a 2,000-rule sheet parsed, a 5,000-object tree built from markup
// and styled by it, against litehtml loading the same rules as its master
// sheet and building the equal HTML document (styles applied, no layout)
// through a minimal container with fixed font metrics that draws nothing.
//
// MarkupLoad: a scene file of 5,000 elements loaded into a fresh scene, against
// DataBlock::loadText reading the same file into a tree, the least a loader
// of the file must do.
#include "litehtmlBench.h"

#include <zaGUI/zar_guiApi.h>

#include <ioSys/dataBlock.h>
#include <kernel/log.h>
#include <testSupport/tempDir.h>

#include <benchmark/benchmark.h>

#include <stdio.h>
#include <string>

namespace
{
const int RULES = 2000, PANELS = 100, ITEMS = 49; // 100 + 100 * 49 = 5,000 objects
const char *const TAGS[] = {"div", "span", "p", "b", "i", "em", "li", "ul"};

std::string make_sheet()
{
  std::string s;
  char buf[160];
  for (int i = 0; i < RULES; i++)
  {
    const char *tag = TAGS[i % 8];
    switch (i % 4)
    {
      case 0:
        snprintf(buf, sizeof(buf), "%s.c%d { color: #%06x; width: %d; }\n", tag, i % 97, i * 7919 % 0xFFFFFF, i % 50);
        break;
      case 1:
        snprintf(buf, sizeof(buf), "div > %s.c%d { height: %d; }\n", tag, i % 89, i % 40);
        break;
      case 2:
        snprintf(buf, sizeof(buf), ".c%d %s, #p%d { margin: %d; }\n", i % 83, tag, i % PANELS, i % 9);
        break;
      default:
        snprintf(buf, sizeof(buf), "%s:hover, %s[title] { padding: %d; }\n", tag, tag, i % 7);
        break;
    }
    s += buf;
  }
  return s;
}

// The same tree as markup and as HTML.
std::string make_markup()
{
  std::string s;
  char buf[128];
  for (int p = 0; p < PANELS; p++)
  {
    snprintf(buf, sizeof(buf), "div {\n  id=\"p%d\"\n  class=\"c%d\"\n", p, p % 83);
    s += buf;
    for (int i = 0; i < ITEMS; i++)
    {
      snprintf(buf, sizeof(buf), "  %s {\n    class=\"c%d\"\n    text=\"item %d\"\n  }\n", TAGS[1 + i % 7], (p + i) % 97, i);
      s += buf;
    }
    s += "}\n";
  }
  return s;
}

std::string make_html()
{
  std::string s = "<html><body>";
  char buf[128];
  for (int p = 0; p < PANELS; p++)
  {
    snprintf(buf, sizeof(buf), "<div id=\"p%d\" class=\"c%d\">", p, p % 83);
    s += buf;
    for (int i = 0; i < ITEMS; i++)
    {
      const char *tag = TAGS[1 + i % 7];
      snprintf(buf, sizeof(buf), "<%s class=\"c%d\">item %d</%s>", tag, (p + i) % 97, i, tag);
      s += buf;
    }
    s += "</div>";
  }
  return s + "</body></html>";
}

void init_gui()
{
  static bool done = false;
  if (done) return;
  done = true;
  init_main_thread_id();
  zagui::init_prop_names();
  zagui::init_scene_events();
  zagui::add_std_rendelem_creator_factory();
  zagui::register_all_std_behaviours();
}

zagui::ObjScene *new_scene()
{
  DataBlock settings;
  settings.setInt("rootW", 1280);
  settings.setInt("rootH", 720);
  return new zagui::ObjScene(&settings, 4 << 20);
}

bool parse_markup(DataBlock &blk, const std::string &text)
{
  bool saved = DataBlock::allowSimpleString;
  DataBlock::allowSimpleString = true;
  bool ok = blk.loadText(text.c_str(), (int)text.size());
  DataBlock::allowSimpleString = saved;
  return ok;
}

void BM_CssSheet_ours(benchmark::State &state)
{
  init_gui();
  const std::string sheet = make_sheet();
  DataBlock markup;
  if (!parse_markup(markup, make_markup())) state.SkipWithError("markup does not parse");
  for (auto _ : state)
  {
    zagui::ObjScene *scene = new_scene();
    scene->createEmptyScene();
    scene->loadCssText(sheet.c_str(), nullptr);
    scene->getRoot()->loadBlk(markup, "root");
    scene->cssLoaded();
    scene->applyCss(true);
    benchmark::DoNotOptimize(scene->getRoot()->child[PANELS - 1]->finalProps.count());
    delete scene;
  }
}

void BM_CssSheet_peer(benchmark::State &state)
{
  const std::string sheet = make_sheet();
  const std::string html = make_html();
  benchenv::QuietContainer container;
  for (auto _ : state)
  {
    litehtml::context ctx;
    ctx.load_master_stylesheet(sheet.c_str());
    litehtml::document::ptr doc = litehtml::document::createFromString(html.c_str(), &container, &ctx);
    benchmark::DoNotOptimize(doc.get());
  }
}

struct MarkupFile
{
  testsupport::TempDir dir;
  std::string path, text;
  MarkupFile()
  {
    text = make_markup();
    path = dir.put("scene.blk", text);
  }
};

void BM_MarkupLoad_ours(benchmark::State &state)
{
  init_gui();
  MarkupFile file;
  for (auto _ : state)
  {
    // Destroying a tree is no part of loading one: each load gets a fresh scene.
    state.PauseTiming();
    zagui::ObjScene *scene = new_scene();
    state.ResumeTiming();
    if (!scene->loadScene(file.path.c_str(), nullptr)) state.SkipWithError("the scene does not load");
    benchmark::DoNotOptimize(scene->getRoot()->child.size());
    state.PauseTiming();
    delete scene;
    state.ResumeTiming();
  }
}

void BM_MarkupLoad_peer(benchmark::State &state)
{
  MarkupFile file;
  for (auto _ : state)
  {
    std::string text;
    if (FILE *f = fopen(file.path.c_str(), "rb"))
    {
      char buf[1 << 16];
      for (size_t n; (n = fread(buf, 1, sizeof(buf), f)) > 0;) text.append(buf, n);
      fclose(f);
    }
    DataBlock blk;
    if (!parse_markup(blk, text)) state.SkipWithError("the file does not parse");
    benchmark::DoNotOptimize(blk.blockCount());
  }
}
} // namespace

BENCHMARK(BM_CssSheet_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CssSheet_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkupLoad_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkupLoad_peer)->Unit(benchmark::kMillisecond);
