// A style and layout pass over 2,000 GUI objects, full and after one change,
// against litehtml laying out the same tree as an HTML document already
// styled: render of the whole document, and the render after one box's
// width changed (litehtml lays out the whole document again; ours only what
// the change reaches). For information, the full pass also against
// flatFlowPass: a hand-written loop that places the same boxes in the same
// lines from sizes known in advance, the least any layout does.
//
// The tree: a vertical root with 20 panels, each a horizontal flow of 99
// boxes of a few sizes in lines of 11, styled by two rules (the element
// type for all, a margin for one class). In HTML: 20 blocks of 99
// inline-block spans sized by their style attributes, a <br> where a line
// ends, the same two rules. The frame budgets of the launcher (33 ms a
// frame) are 2 ms for the full pass and 0.2 ms for the incremental one.
#include <zaGUI/zar_guiApi.h>

#include "cssEntry.h"
#include "litehtmlBench.h"

#include <ioSys/dataBlock.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>

#include <benchmark/benchmark.h>

#include <stdio.h>

#include <string>
#include <vector>

namespace
{
const int PANELS = 20, BOXES = 99, LINE = 11;

struct Box
{
  int w, h;
  bool newLine;
};

Box box_of(int i)
{
  return Box{20 + (i % 5) * 7, 10 + (i % 3) * 4, i % LINE == 0 && i > 0};
}

struct Tree
{
  zagui::ObjScene *scene;
  zagui::Object *probe = nullptr;
  Tree()
  {
    init_main_thread_id(); // the GUI runs on the main thread, as in the launcher
    zagui::init_prop_names();
    zagui::add_std_rendelem_creator_factory();
    DataBlock settings;
    settings.setInt("rootW", 1280);
    settings.setInt("rootH", 720);
    scene = new zagui::ObjScene(&settings, 1 << 20);
    scene->createEmptyScene();
    zagui::CssEntry *all = scene->createCssRule();
    all->addCondition();
    all->props.setProp(zagui::PROPID_RE_TYPE, "Transparent");
    zagui::CssEntry *spaced = scene->createCssRule();
    spaced->addCondition()->props.setProp(zagui::PROPID_CLASS, "spaced");
    spaced->props.setProp(zagui::PROPID_MARGIN, "2");
    zagui::Object *root = scene->getRoot();
    root->props.setProp(zagui::PROPID_FLOW, "vertical");
    char buf[32];
    for (int p = 0; p < PANELS; p++)
    {
      zagui::Object *panel = add(root, -1);
      panel->props.setProp(zagui::PROPID_WIDTH, "pw");
      for (int i = 0; i < BOXES; i++)
      {
        Box b = box_of(i);
        zagui::Object *o = add(panel, b.newLine ? 0 : -1);
        snprintf(buf, sizeof(buf), "%d,%d", b.w, b.h);
        o->props.setProp(zagui::PROPID_SIZE, buf);
        if (i % 2) o->props.setProp(zagui::PROPID_CLASS, "spaced");
        if (p == PANELS / 2 && i == BOXES / 2) probe = o;
      }
    }
  }
  zagui::Object *add(zagui::Object *parent, int line)
  {
    zagui::Object *o = scene->createObject(parent, line, -1);
    scene->addObject(parent, o, -1);
    return o;
  }
  ~Tree() { delete scene; }
};

void BM_LayoutFull_ours(benchmark::State &state)
{
  Tree t;
  for (auto _ : state)
  {
    t.scene->getRoot()->markFullChanged();
    t.scene->markChanged();
    t.scene->beforeRender();
  }
  benchmark::DoNotOptimize(t.probe->re->pos);
  state.SetItemsProcessed(state.iterations() * (PANELS * (BOXES + 1) + 1));
}

void BM_LayoutIncr_ours(benchmark::State &state)
{
  Tree t;
  t.scene->markChanged();
  t.scene->beforeRender();
  bool wide = false;
  for (auto _ : state)
  {
    wide = !wide;
    t.probe->props.setProp(zagui::PROPID_SIZE, wide ? "40,10" : "20,10");
    t.probe->markChanged();
    t.scene->beforeRender();
  }
  benchmark::DoNotOptimize(t.probe->re->pos);
  state.SetItemsProcessed(state.iterations() * (PANELS * (BOXES + 1) + 1));
}

// Places precomputed boxes with collapsed margins in lines, panel under panel.
struct Placed
{
  int x, y;
};

void flatFlowPass(const std::vector<Box> &boxes, std::vector<Placed> &out)
{
  int py = 0;
  for (int p = 0; p < PANELS; p++)
  {
    int x = 0, y = py, thick = 0, prev_right = 0;
    for (int i = 0; i < BOXES; i++)
    {
      const Box &b = boxes[p * BOXES + i];
      int m = i % 2 ? 2 : 0;
      if (b.newLine) x = 0, y += thick, thick = 0, prev_right = 0;
      int lead = m > prev_right ? m - prev_right : 0;
      out[p * BOXES + i] = Placed{x + lead, y + m};
      x += lead + b.w + m;
      prev_right = m;
      if (b.h + 2 * m > thick) thick = b.h + 2 * m;
    }
    py = y + thick;
  }
}

void flat_bench(benchmark::State &state)
{
  std::vector<Box> boxes;
  for (int p = 0; p < PANELS; p++)
    for (int i = 0; i < BOXES; i++) boxes.push_back(box_of(i));
  std::vector<Placed> out(boxes.size());
  for (auto _ : state)
  {
    flatFlowPass(boxes, out);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * (PANELS * (BOXES + 1) + 1));
}

void BM_LayoutFull_flat(benchmark::State &state)
{
  flat_bench(state);
}

// The same tree as an HTML document, styled once when it is made.
struct HtmlTree
{
  benchenv::QuietContainer container;
  litehtml::context ctx;
  litehtml::document::ptr doc;
  litehtml::element::ptr probe, after;
  HtmlTree()
  {
    ctx.load_master_stylesheet("html, body, div { display: block; } body { margin: 0; }"
                               " span { display: inline-block; } br { display: block; } .spaced { margin: 2px; }");
    std::string html = "<html><body>";
    char buf[96];
    for (int p = 0; p < PANELS; p++)
    {
      html += "<div>";
      for (int i = 0; i < BOXES; i++)
      {
        Box b = box_of(i);
        if (b.newLine) html += "<br>";
        const bool is_probe = p == PANELS / 2 && i == BOXES / 2;
        snprintf(buf, sizeof(buf), "<span%s%s style=\"width:%dpx;height:%dpx\"></span>", i % 2 ? " class=\"spaced\"" : "",
                 is_probe ? " id=\"probe\"" : "", b.w, b.h);
        html += buf;
      }
      html += "</div>";
    }
    html += "</body></html>";
    doc = litehtml::document::createFromString(html.c_str(), &container, &ctx);
    probe = doc->root()->select_one("#probe");
    if (probe)
    {
      litehtml::element::ptr parent = probe->parent();
      for (size_t i = 0; i + 1 < parent->get_children_count(); i++)
        if (parent->get_child((int)i) == probe) after = parent->get_child((int)i + 1);
    }
  }
  void setWidth(int px)
  {
    litehtml::css_length w;
    w.set_value((float)px, litehtml::css_units_px);
    probe->set_css_width(w);
  }
  int afterX() const { return after->get_placement().x; }
  // Whether the lines broke where ours do: 9 lines of at least 10 pixels a panel.
  bool laidOut() { return doc->render(1280) > 0 && doc->height() >= PANELS * (BOXES / LINE) * 10; }
};

void BM_LayoutFull_litehtml(benchmark::State &state)
{
  HtmlTree t;
  if (!t.after || !t.laidOut()) return state.SkipWithError("the document is not laid out as ours");
  for (auto _ : state) t.doc->render(1280);
  benchmark::DoNotOptimize(t.afterX());
  state.SetItemsProcessed(state.iterations() * (PANELS * (BOXES + 1) + 1));
}

void BM_LayoutIncr_litehtml(benchmark::State &state)
{
  HtmlTree t;
  if (!t.after || !t.laidOut()) return state.SkipWithError("the document is not laid out as ours");
  const int x0 = t.afterX();
  bool wide = false;
  int moved = 0;
  for (auto _ : state)
  {
    wide = !wide;
    t.setWidth(wide ? 40 : 20);
    t.doc->render(1280);
    moved += t.afterX() != x0;
  }
  // The change must move the probe's neighbour, or nothing was laid out again.
  if (state.iterations() && !moved) state.SkipWithError("the width change moved nothing");
  state.SetItemsProcessed(state.iterations() * (PANELS * (BOXES + 1) + 1));
}
} // namespace

BENCHMARK(BM_LayoutFull_ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutFull_litehtml)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutFull_flat)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutIncr_ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutIncr_litehtml)->Unit(benchmark::kMicrosecond);
