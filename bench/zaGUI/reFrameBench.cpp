// One frame of 2,000 render elements, 1,000 text elements and 1,000
// picture elements in a grid: each element styled (update), sized and
// placed (updateData, updatePos) and drawn into the standard GUI context on
// the recording fake driver (its call log off), against Dear ImGui emitting
// the same 1,000 text and 1,000 image widgets into its draw lists (CPU
// only). Both draw onto a 1280 x 4000 target so that neither side clips a
// widget away. The launcher's frame budget asks for ours under 1 ms.
#include "guiBenchEnv.h"

#include <zaGUI/object.h>
#include <zaGUI/reText.h>

#include <benchmark/benchmark.h>

namespace
{
const int PAIRS = 1000, COLS = 20, CELL_W = 64, CELL_H = 40, TARGET_W = 1280, TARGET_H = 4000;

using benchenv::label;

struct OurScene
{
  benchenv::GuiBenchEnv env;
  zagui::ObjScene *scene = nullptr;
  std::vector<zagui::Object *> objs;
  std::vector<IPoint2> at;

  OurScene()
  {
    DataBlock settings;
    settings.setInt("rootW", TARGET_W);
    settings.setInt("rootH", TARGET_H);
    scene = new zagui::ObjScene(&settings, 1 << 20);
    scene->createEmptyScene();
    const int text_type = zagui::get_gui_rendelem_type("text"), root_type = zagui::get_gui_rendelem_type("root");
    for (int i = 0; i < 2 * PAIRS; i++)
    {
      zagui::Object *o = scene->createObject(scene->getRoot(), -1, -1);
      scene->addObject(scene->getRoot(), o, -1);
      zagui::ObjDynProps &f = o->finalProps;
      if (i % 2 == 0)
      {
        f.setProp(zagui::PROPID_TEXT, label(i / 2).c_str());
        f.setProp(zagui::PROPID_COLOR, "#FFE0E0E0");
        o->re = zagui::create_gui_rendelem(text_type);
      }
      else
      {
        f.setProp(zagui::PROPID_SIZE, "32,32");
        f.setProp(zagui::PROPID_BG_IMG, "bench_tile");
        f.setProp(zagui::PROPID_BG_COLOR, "#FFFFFFFF");
        o->re = zagui::create_gui_rendelem(root_type);
      }
      o->re->afterCreate(o);
      objs.push_back(o);
      at.push_back(IPoint2{(i % COLS) * CELL_W, (i / COLS) * CELL_H});
    }
  }
  ~OurScene()
  {
    delete scene;
  }
  void frame()
  {
    for (size_t i = 0; i < objs.size(); i++)
    {
      zagui::Object *o = objs[i];
      o->re->update(o);
      o->re->updateData(o);
      o->re->updatePos(at[i], o, -1, -1);
    }
    StdGuiRender::reset_per_frame_dynamic_buffer_pos();
    StdGuiRender::start_render(TARGET_W, TARGET_H);
    for (zagui::Object *o : objs) o->re->render(100);
    StdGuiRender::flush_data();
    StdGuiRender::end_render();
  }
};

void BM_ReFrame_ours(benchmark::State &state)
{
  OurScene s;
  s.frame();
  for (auto _ : state) s.frame();
  benchmark::DoNotOptimize(s.objs.back()->re->pos);
  state.SetItemsProcessed(state.iterations() * 2 * PAIRS);
}
BENCHMARK(BM_ReFrame_ours)->Unit(benchmark::kMicrosecond);

void BM_ReFrame_peer(benchmark::State &state)
{
  ImGuiIO &io = benchenv::open_imgui(TARGET_W, TARGET_H);
  std::vector<std::string> labels;
  for (int i = 0; i < PAIRS; i++) labels.push_back(label(i));
  auto frame = [&]
  {
    benchenv::begin_imgui_frame(io);
    for (int i = 0; i < PAIRS; i++)
    {
      if (i % (COLS / 2)) ImGui::SameLine();
      ImGui::TextUnformatted(labels[i].c_str());
      ImGui::SameLine();
      ImGui::Image((ImTextureID)(intptr_t)2, ImVec2(32, 32));
    }
    ImGui::End();
    ImGui::Render();
  };
  frame();
  for (auto _ : state) frame();
  benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
  state.SetItemsProcessed(state.iterations() * 2 * PAIRS);
  ImGui::DestroyContext();
}
BENCHMARK(BM_ReFrame_peer)->Unit(benchmark::kMicrosecond);
} // namespace
