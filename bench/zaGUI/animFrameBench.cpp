// What transitions and property animations add to a frame: 1,000 text
// boxes, each running a fade transition and one animation behaviour (size,
// position, rotation and colour factor in turn, all cycling), acted, styled
// and drawn (act, beforeRender, render) on the recording fake driver, against
// the same 1,000 boxes without effects or animations. The launcher's frame
// budget asks for ours under 1 ms of CPU.
#include "guiBenchEnv.h"

#include <zaGUI/effectsMgr.h>
#include <zaGUI/object.h>
#include <zaGUI/stdEffects.h>

#include <benchmark/benchmark.h>

namespace
{
const int COUNT = 1000, COLS = 40, CELL_W = 32, CELL_H = 24, TARGET_W = 1280, TARGET_H = 720;

struct AnimScene
{
  benchenv::GuiBenchEnv env;
  zagui::ObjScene *scene = nullptr;

  explicit AnimScene(bool animated)
  {
    zagui::register_all_std_effects();
    scene = benchenv::new_scene(TARGET_W, TARGET_H);
    scene->setEffectsMgr(new zagui::EffectsMgr);
    for (int i = 0; i < COUNT; i++)
    {
      zagui::Object *o = scene->createObject(scene->getRoot(), -1, -1);
      char pos[32];
      snprintf(pos, sizeof(pos), "%d,%d", (i % COLS) * CELL_W, (i / COLS) * CELL_H);
      set(o, "position", "absolute");
      set(o, "pos", pos);
      set(o, "size", "30,20");
      set(o, "re-type", "text");
      set(o, "text", benchenv::label(i).c_str());
      set(o, "background-color", "#FF303030");
      if (animated)
      {
        // A fade far longer than the run: every frame acts it.
        set(o, "effect", "fade");
        set(o, "effect-time", "100000000");
        set(o, "effect-start", "yes");
        set(o, "blend-time", "0");
        switch (i % 4)
        {
          case 0:
            set(o, "behaviour", "basicSize");
            set(o, "width-base", "20"), set(o, "width-end", "30"), set(o, "size-cycled", "yes");
            break;
          case 1:
            set(o, "behaviour", "basicPos");
            set(o, "left-base", pos_x(i)), set(o, "left-end", pos_x(i, 2)), set(o, "pos-cycled", "yes");
            break;
          case 2:
            set(o, "behaviour", "basicRotation");
            set(o, "rot-end", "360"), set(o, "rot-cycled", "yes");
            break;
          default:
            set(o, "behaviour", "basicTransparency");
            set(o, "transp-base", "64"), set(o, "transp-end", "255"), set(o, "transp-cycled", "yes");
            break;
        }
      }
      scene->addObject(scene->getRoot(), o, -1);
    }
    // Styles, elements, behaviours and effects in place.
    for (int f = 0; f < 3; f++) frame();
  }
  ~AnimScene() { delete scene; }

  static void set(zagui::Object *o, const char *name, const char *text)
  {
    o->props.setAnyProp(zagui::add_prop_name_id(name), text);
  }
  static const char *pos_x(int i, int shift = 0)
  {
    static char buf[16];
    snprintf(buf, sizeof(buf), "%d", (i % COLS) * CELL_W + shift);
    return buf;
  }
  void frame() { benchenv::scene_frame(scene, TARGET_W, TARGET_H); }
  int running() const { return scene->getEffectObjs().size(); }
};

void run(benchmark::State &state, bool animated)
{
  AnimScene s(animated);
  if (animated && s.running() != COUNT) state.SkipWithError("not every object runs its transition");
  for (auto _ : state) s.frame();
  state.SetItemsProcessed(state.iterations() * COUNT);
  state.counters["effects"] = s.running();
}

void BM_AnimFrame_ours(benchmark::State &state)
{
  run(state, true);
}
BENCHMARK(BM_AnimFrame_ours)->Unit(benchmark::kMicrosecond);

void BM_AnimFrame_peer(benchmark::State &state)
{
  run(state, false);
}
BENCHMARK(BM_AnimFrame_peer)->Unit(benchmark::kMicrosecond);
} // namespace
