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
#include <zaGUI/zar_guiApi.h>

#include <ioSys/dataBlock.h>
#include <kernel/log.h>
#include <testSupport/tempDir.h>

#include <benchmark/benchmark.h>
#include <litehtml/litehtml.h>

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

// Fixed metrics, no drawing, no images: what styling the document needs.
struct QuietContainer final : litehtml::document_container
{
  litehtml::uint_ptr create_font(const litehtml::tchar_t *, int size, int, litehtml::font_style, unsigned int,
                                 litehtml::font_metrics *fm) override
  {
    if (fm)
    {
      fm->ascent = size * 3 / 4;
      fm->descent = size / 4;
      fm->height = size;
      fm->x_height = size / 2;
      fm->draw_spaces = false;
    }
    return 1;
  }
  void delete_font(litehtml::uint_ptr) override {}
  int text_width(const litehtml::tchar_t *text, litehtml::uint_ptr) override { return 8 * (int)strlen(text); }
  void draw_text(litehtml::uint_ptr, const litehtml::tchar_t *, litehtml::uint_ptr, litehtml::web_color,
                 const litehtml::position &) override
  {
  }
  int pt_to_px(int pt) const override { return pt * 4 / 3; }
  int get_default_font_size() const override { return 16; }
  const litehtml::tchar_t *get_default_font_name() const override { return "sans"; }
  void draw_list_marker(litehtml::uint_ptr, const litehtml::list_marker &) override {}
  void load_image(const litehtml::tchar_t *, const litehtml::tchar_t *, bool) override {}
  void get_image_size(const litehtml::tchar_t *, const litehtml::tchar_t *, litehtml::size &sz) override
  {
    sz.width = sz.height = 0;
  }
  void draw_background(litehtml::uint_ptr, const litehtml::background_paint &) override {}
  void draw_borders(litehtml::uint_ptr, const litehtml::borders &, const litehtml::position &, bool) override {}
  void set_caption(const litehtml::tchar_t *) override {}
  void set_base_url(const litehtml::tchar_t *) override {}
  void link(const std::shared_ptr<litehtml::document> &, const litehtml::element::ptr &) override {}
  void on_anchor_click(const litehtml::tchar_t *, const litehtml::element::ptr &) override {}
  void set_cursor(const litehtml::tchar_t *) override {}
  void transform_text(litehtml::tstring &, litehtml::text_transform) override {}
  void import_css(litehtml::tstring &, const litehtml::tstring &, litehtml::tstring &) override {}
  void set_clip(const litehtml::position &, const litehtml::border_radiuses &, bool, bool) override {}
  void del_clip() override {}
  void get_client_rect(litehtml::position &client) const override { client = litehtml::position(0, 0, 1280, 720); }
  std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t *, const litehtml::string_map &,
                                                    const std::shared_ptr<litehtml::document> &) override
  {
    return nullptr;
  }
  void get_media_features(litehtml::media_features &media) const override
  {
    media.type = litehtml::media_type_screen;
    media.width = media.device_width = 1280;
    media.height = media.device_height = 720;
    media.color = 8;
    media.monochrome = 0;
    media.color_index = 256;
    media.resolution = 96;
  }
  void get_language(litehtml::tstring &language, litehtml::tstring &culture) const override
  {
    language = "en";
    culture.clear();
  }
};

void BM_CssSheet_peer(benchmark::State &state)
{
  const std::string sheet = make_sheet();
  const std::string html = make_html();
  QuietContainer container;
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
