// A launcher-like scene of N objects (500, 2,000, 5,000) of every drawing
// kind: texts, pictures, progress bars, check boxes, nine-block frames,
// foreground pictures, sectors and tables, placed absolutely in a grid.
// Each frame changes one bar's value and runs act, beforeRender and render
// on the recording fake driver (its call log off), against Dear ImGui
// building the same N widgets (ProgressBar, Checkbox, BeginTable, Image,
// Text) into its draw lists, CPU only. The launcher's frame budget asks for
// ours under 1 ms at 2,000 objects, and linear in N.
#include "guiBenchEnv.h"

#include <zaGUI/controlUtils.h>
#include <zaGUI/object.h>

#include <benchmark/benchmark.h>

namespace
{
const int KINDS = 8, COLS = 40, CELL_W = 32, CELL_H = 24, TARGET_W = 1280, TARGET_H = 3200;

using benchenv::label;

struct OurScene
{
  benchenv::GuiBenchEnv env;
  zagui::ObjScene *scene = nullptr;
  std::vector<zagui::Object *> bars;
  int step = 0;

  explicit OurScene(int count)
  {
    scene = benchenv::new_scene(TARGET_W, TARGET_H);
    for (int i = 0; i < count; i++)
    {
      zagui::Object *o = scene->createObject(scene->getRoot(), -1, -1);
      zagui::ObjDynProps &p = o->props;
      char pos[32];
      snprintf(pos, sizeof(pos), "%d,%d", (i % COLS) * CELL_W, (i / COLS) * CELL_H);
      p.setAnyProp(zagui::PROPID_POSITION, "absolute");
      p.setProp(zagui::PROPID_POS, pos);
      p.setProp(zagui::PROPID_SIZE, "30,20");
      p.setProp(zagui::PROPID_BG_COLOR, "#FF303030");
      switch (i % KINDS)
      {
        case 0:
          p.setProp(zagui::PROPID_RE_TYPE, "text");
          p.setProp(zagui::PROPID_TEXT, label(i).c_str());
          p.setProp(zagui::PROPID_COLOR, "#FFE0E0E0");
          break;
        case 1:
          p.setProp(zagui::PROPID_RE_TYPE, "root");
          p.setProp(zagui::PROPID_BG_IMG, "bench_tile");
          break;
        case 2:
          p.setProp(zagui::PROPID_RE_TYPE, "progress");
          p.setAnyProp(zagui::PROPID_BEHAVIOUR, "progress");
          p.setProp(zagui::PROPID_FG_COLOR, "#FF00C000");
          p.setProp(zagui::PROPID_MAX, "100");
          break;
        case 3:
          p.setProp(zagui::PROPID_RE_TYPE, "check");
          p.setProp(zagui::PROPID_BG_IMG, "bench_tile");
          p.setProp(zagui::PROPID_TEXT, "On");
          p.setProp(zagui::PROPID_SIZE, (const char *)nullptr);
          break;
        case 4:
          p.setProp(zagui::PROPID_RE_TYPE, "9rect");
          p.setProp(zagui::PROPID_FG_IMG, "bench_tile");
          p.setProp(zagui::PROPID_FG_COLOR, "#FFFFFFFF");
          p.setProp(zagui::PROPID_FG_POS, "4");
          p.setProp(zagui::PROPID_FG_REPEAT, "expand");
          break;
        case 5:
          p.setProp(zagui::PROPID_RE_TYPE, "fgPict");
          p.setProp(zagui::PROPID_FG_IMG, "bench_tile");
          p.setProp(zagui::PROPID_FG_COLOR, "#FFFFFFFF");
          break;
        case 6:
          p.setProp(zagui::PROPID_RE_TYPE, "sector");
          p.setProp(zagui::PROPID_ANGLE_1, "30");
          p.setProp(zagui::PROPID_ANGLE_2, "300");
          break;
        default:
          p.setProp(zagui::PROPID_RE_TYPE, "table");
          p.setProp(zagui::PROPID_BORDER, "yes");
          break;
      }
      scene->addObject(scene->getRoot(), o, -1);
      if (i % KINDS == 2) bars.push_back(o);
    }
    frame(); // styles, elements and behaviours in place
  }
  ~OurScene() { delete scene; }
  void frame()
  {
    if (!bars.empty()) zagui::set_value_int(bars[step % bars.size()], step % 101);
    step++;
    benchenv::scene_frame(scene, TARGET_W, TARGET_H);
  }
};

void BM_SceneFrame_ours(benchmark::State &state)
{
  OurScene s((int)state.range(0));
  s.frame();
  for (auto _ : state) s.frame();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SceneFrame_ours)->Arg(500)->Arg(2000)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_SceneFrame_peer(benchmark::State &state)
{
  const int count = (int)state.range(0);
  ImGuiIO &io = benchenv::open_imgui(TARGET_W, TARGET_H);
  std::vector<std::string> labels;
  for (int i = 0; i < count; i++) labels.push_back(label(i));
  std::vector<char> checks(count, 1);
  int step = 0;
  auto frame = [&]
  {
    benchenv::begin_imgui_frame(io);
    const int changed = step++ % (count / KINDS + 1);
    for (int i = 0; i < count; i++)
    {
      ImGui::SetCursorPos(ImVec2((float)((i % COLS) * CELL_W), (float)((i / COLS) * CELL_H)));
      ImGui::PushID(i);
      // Ours fills the background colour under a text, a nine-block frame, a
      // foreground picture and a table; the bar, the check box's frame, the
      // tinted pictures and the sector are that fill already on both sides.
      const int kind = i % KINDS;
      if (kind == 0 || kind == 4 || kind == 5 || kind == 7)
      {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + 30, at.y + 20), IM_COL32(0x30, 0x30, 0x30, 0xFF));
      }
      switch (kind)
      {
        case 0:
          ImGui::TextUnformatted(labels[i].c_str());
          break;
        case 2:
          ImGui::ProgressBar(i / KINDS == changed ? (step % 101) / 100.f : 0.f, ImVec2(30, 20), "");
          break;
        case 3:
        {
          bool v = checks[i];
          ImGui::Checkbox("On", &v);
          break;
        }
        case 7:
          if (ImGui::BeginTable("t", 2, ImGuiTableFlags_Borders, ImVec2(30, 20)))
          {
            ImGui::TableNextColumn();
            ImGui::TableNextColumn();
            ImGui::EndTable();
          }
          break;
        default:
          ImGui::Image((ImTextureID)(intptr_t)2, ImVec2(30, 20));
          break;
      }
      ImGui::PopID();
    }
    ImGui::End();
    ImGui::Render();
  };
  frame();
  for (auto _ : state) frame();
  benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
  state.SetItemsProcessed(state.iterations() * count);
  ImGui::DestroyContext();
}
BENCHMARK(BM_SceneFrame_peer)->Arg(500)->Arg(2000)->Arg(5000)->Unit(benchmark::kMicrosecond);
} // namespace
