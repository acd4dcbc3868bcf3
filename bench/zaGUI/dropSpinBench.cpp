// A frame of 100 spinner list boxes (ten of them sliding) and 100 option
// drop boxes (one open), each with four options: act, beforeRender and
// render on the recording fake driver (its call log off), against Dear ImGui
// drawing 200 BeginCombo boxes of four items, one open, into its draw
// lists, CPU only.
#include "guiBenchEnv.h"

#include <zaGUI/controlUtils.h>
#include <zaGUI/object.h>

#include <imgui_internal.h>

#include <benchmark/benchmark.h>

namespace
{
// BOXES counts each kind, so a frame holds 200 boxes in 10 columns and 20 rows, filling 1280 x 800
// of the target. SLIDING has to divide BOXES evenly, because their quotient is the stride that
// picks the sliding spinners.
const int BOXES = 100, OPTIONS = 4, SLIDING = 10, TARGET_W = 1280, TARGET_H = 1024;

struct OurScene
{
  benchenv::GuiBenchEnv env;
  zagui::ObjScene *scene = nullptr;
  std::vector<zagui::Object *> spinners;
  zagui::Object *openBox = nullptr;

  OurScene()
  {
    scene = benchenv::new_scene(TARGET_W, TARGET_H);
    scene->loadCssText("button { width: 12; height: 12; bgcolor: #FF606060; }\n"
                       "fadePlane { width: 400; height: 300; }",
                       nullptr);
    const int slide_time = zagui::add_prop_name_id("slideTime");
    for (int i = 0; i < 2 * BOXES; i++)
    {
      const bool spinner = i < BOXES;
      zagui::Object *o = scene->createObject(scene->getRoot(), -1, -1);
      zagui::ObjDynProps &p = o->props;
      char pos[32];
      // Column from the remainder, row from the quotient: i = 137 gives "896,520". The peer uses
      // the same arithmetic, so both sides draw the same grid.
      snprintf(pos, sizeof(pos), "%d,%d", (i % 10) * 128, (i / 10) * 40);
      p.setAnyProp(zagui::PROPID_POSITION, "absolute");
      p.setProp(zagui::PROPID_POS, pos);
      p.setProp(zagui::PROPID_SIZE, "120,24");
      p.setProp(zagui::PROPID_BG_COLOR, "#FF303030");
      p.setAnyProp(zagui::PROPID_BEHAVIOUR, spinner ? "spinnerListBox" : "dropright-select");
      if (spinner)
      {
        p.setProp(zagui::PROPID_FLOW, "horizontal");
        p.setProp(slide_time, "1000000"); // a slide started stays running
      }
      scene->addObject(scene->getRoot(), o, -1);
      for (int k = 0; k < OPTIONS; k++)
      {
        zagui::Object *c = scene->createObject(o, -1, -1);
        c->props.setProp(zagui::PROPID_RE_TYPE, "text");
        c->props.setProp(zagui::PROPID_TEXT, benchenv::label(k).c_str());
        c->props.setProp(zagui::PROPID_SIZE, "60,20");
        c->props.setProp(zagui::PROPID_COLOR, "#FFE0E0E0");
        scene->addObject(o, c, -1);
      }
      if (spinner) spinners.push_back(o);
      // The first drop box, i = 100 at "0,400"; the peer opens the box of the same index.
      if (i == BOXES) openBox = o;
    }
    frame(); // styles, elements and behaviours in place
    // The stride is 100 / 10 = 10, so spinners 0, 10, ... 90 are set to 2.
    for (int i = 0; i < SLIDING; i++) zagui::set_value_int(spinners[i * (BOXES / SLIDING)], 2);
    bool yes = true;
    zagui::set_value_raw(openBox, zagui::CMDTYPE_BOOL, &yes);
    frame();
  }
  // The body runs before the members are destroyed, so the scene goes while env still holds the
  // fonts and the renderer.
  ~OurScene() { delete scene; }
  void frame() { benchenv::scene_frame(scene, TARGET_W, TARGET_H); }
};

void BM_DropSpinFrame_ours(benchmark::State &state)
{
  OurScene s;
  int sliding = 0;
  // Checked before timing, so that a scene with nothing sliding or no box open reports an error
  // instead of a flattering time.
  for (zagui::Object *o : s.spinners) sliding += (o->stProps.pathBits & 0x800000u) ? 1 : 0;
  if (sliding != SLIDING || !s.openBox->stProps.getProp(zagui::add_prop_name_id(":option_drop_box_elemnt_billet"), 0))
  {
    state.SkipWithError("the scene is not in the measured state");
    return;
  }
  for (auto _ : state) s.frame();
  state.counters["sliding"] = sliding;
}
BENCHMARK(BM_DropSpinFrame_ours)->Unit(benchmark::kMicrosecond);

void BM_DropSpinFrame_peer(benchmark::State &state)
{
  benchenv::GuiBenchEnv env;
  ImGuiIO &io = benchenv::open_imgui(TARGET_W, TARGET_H);
  std::vector<std::string> items;
  for (int k = 0; k < OPTIONS; k++) items.push_back(benchenv::label(k));
  std::vector<int> current(2 * BOXES, 0);
  int opened = 0;
  auto frame = [&](bool open_one)
  {
    benchenv::begin_imgui_frame(io);
    // Reset on each call, so after a run it holds the count of the last frame alone.
    opened = 0;
    for (int i = 0; i < 2 * BOXES; i++)
    {
      ImGui::SetCursorPos(ImVec2((float)((i % 10) * 128), (float)((i / 10) * 40)));
      ImGui::PushID(i);
      ImGui::SetNextItemWidth(120);
      // Opens the popup without a click. The id has to equal the one BeginCombo derives from the
      // box's own id, so it is computed inside PushID(i), where "##box" is distinct for each box.
      if (open_one && i == BOXES) ImGui::OpenPopupEx(ImHashStr("##ComboPopup", 0, ImGui::GetID("##box")));
      if (ImGui::BeginCombo("##box", items[current[i]].c_str()))
      {
        opened++;
        for (int k = 0; k < OPTIONS; k++)
          if (ImGui::Selectable(items[k].c_str(), current[i] == k)) current[i] = k;
        ImGui::EndCombo();
      }
      ImGui::PopID();
    }
    ImGui::End();
    ImGui::Render();
  };
  // The first frame requests the popup; the second, without a request, shows that it stays open,
  // as the timed frames rely on.
  frame(true);
  frame(false);
  if (opened != 1)
  {
    state.SkipWithError("no combo open");
    // open_imgui leaves the context to its caller, so this early return has to destroy it too.
    ImGui::DestroyContext();
    return;
  }
  for (auto _ : state) frame(false);
  benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
  state.counters["open"] = opened;
  ImGui::DestroyContext();
}
BENCHMARK(BM_DropSpinFrame_peer)->Unit(benchmark::kMicrosecond);
} // namespace
