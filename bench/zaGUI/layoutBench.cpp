// A style and layout pass over 2,000 GUI objects, full and after one change,
// against flatFlowPass: a hand-written loop that places the same boxes in
// the same lines from sizes known in advance, the least any layout does.
//
// The tree: a vertical root with 20 panels, each a horizontal flow of 99
// boxes of a few sizes in lines of 11, styled by two rules (the element
// type for all, a margin for one class). The frame budgets of the launcher
// (33 ms a frame) are 2 ms for the full pass and 0.2 ms for the
// incremental one.
#include <zaGUI/zar_guiApi.h>

#include "cssEntry.h"

#include <ioSys/dataBlock.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>

#include <benchmark/benchmark.h>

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

void BM_LayoutFull_peer(benchmark::State &state)
{
  flat_bench(state);
}
void BM_LayoutIncr_peer(benchmark::State &state)
{
  flat_bench(state);
}
} // namespace

BENCHMARK(BM_LayoutFull_ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutFull_peer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutIncr_ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutIncr_peer)->Unit(benchmark::kMicrosecond);
