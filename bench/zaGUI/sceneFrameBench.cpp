// A launcher-like scene of N objects (500, 2,000, 5,000) of every drawing
// kind: texts, pictures, progress bars, check boxes, nine-block frames,
// foreground pictures, sectors and tables, placed absolutely in a grid.
// Each frame changes one bar's value and runs act, beforeRender and render
// on the recording fake driver (its call log off), against Dear ImGui
// building the same N widgets (ProgressBar, Checkbox, BeginTable, Image,
// Text) into its draw lists, CPU only. The launcher's frame budget asks for
// ours under 1 ms at 2,000 objects, and linear in N.
#include <zaGUI/zar_guiApi.h>
#include <zaGUI/controlUtils.h>
#include <zaGUI/guiRegistry.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>

#include <3d/baseTexture.h>
#include <3d/drv3d.h>
#include <3d/texMgr.h>
#include <gui/guiFonts.h>
#include <gui/stdGuiRender.h>
#include <image/texImage32.h>
#include <ioSys/dataBlock.h>
#include <kernel/log.h>

#include <testSupport/ddsxWriter.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/fontDumpWriter.h>
#include <testSupport/nullGuiMaterial.h>
#include <testSupport/tempDir.h>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <stdio.h>

#include <string>
#include <vector>

namespace
{
const int KINDS = 8, COLS = 40, CELL_W = 32, CELL_H = 24, TARGET_W = 1280, TARGET_H = 3200;

std::string label(int i)
{
  char buf[32];
  snprintf(buf, sizeof(buf), "Item %04d", i);
  return buf;
}

struct OurScene
{
  testsupport::TempDir dir;
  zagui::ObjScene *scene = nullptr;
  std::vector<zagui::Object *> bars;
  BaseTexture *tile = nullptr;
  TEXTUREID tileId = BAD_TEXTUREID;
  int step = 0;

  explicit OurScene(int count)
  {
    init_main_thread_id();
    fake_d3d::reset();
    fake_d3d::recording = false;
    StdGuiRender::gui_material_by_name = testsupport::NullGuiMaterial::make;
    StdGuiRender::init_render();
    testsupport::FontDumpWriter w;
    testsupport::DdsxDesc d;
    d.w = d.h = 16;
    w.textures = {testsupport::write_ddsx(d, testsupport::Bytes(16 * 16 * 4, 0xFF))};
    w.fonts = {testsupport::cell_font("bench", 7, 6, 12, 3, 0)};
    w.saveTo(dir.file("bench.bin"));
    const std::string text = "fontbins{f:t=\"" + dir.file("bench") + "\"}";
    DataBlock fb;
    fb.loadText(text.c_str(), (int)text.size());
    StdGuiRender::init_fonts(fb);

    std::vector<uint8_t> mem(sizeof(TexImage32) + 16 * 16 * 4, 0xFF);
    TexImage32 *img = (TexImage32 *)mem.data();
    img->w = img->h = 16;
    tile = d3d::create_tex(img, 0, 0, TEXFMT_A8R8G8B8, 1, "bench_tile");
    tileId = register_managed_tex("bench_tile", tile);
    acquire_managed_tex(tileId); // kept past the elements' release

    zagui::init_prop_names();
    zagui::init_scene_events();
    zagui::add_std_rendelem_creator_factory();
    zagui::register_all_std_behaviours();
    DataBlock settings;
    settings.setInt("rootW", TARGET_W);
    settings.setInt("rootH", TARGET_H);
    scene = new zagui::ObjScene(&settings, 1 << 21);
    scene->createEmptyScene();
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
  ~OurScene()
  {
    delete scene;
    StdGuiRender::close_fonts();
    StdGuiRender::close_render();
    release_managed_tex(tileId);
    unregister_managed_tex(tileId);
    tile->destroy();
  }
  void frame()
  {
    if (!bars.empty()) zagui::set_value_int(bars[step % bars.size()], step % 101);
    step++;
    scene->act(1.f / 60);
    scene->beforeRender();
    StdGuiRender::reset_per_frame_dynamic_buffer_pos();
    StdGuiRender::start_render(TARGET_W, TARGET_H);
    scene->render();
    StdGuiRender::flush_data();
    StdGuiRender::end_render();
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
  ImGui::CreateContext();
  ImGuiIO &io = ImGui::GetIO();
  io.DisplaySize = ImVec2((float)TARGET_W, (float)TARGET_H);
  io.IniFilename = nullptr;
  unsigned char *pixels;
  int w, h;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  io.Fonts->SetTexID((ImTextureID)(intptr_t)1);
  std::vector<std::string> labels;
  for (int i = 0; i < count; i++) labels.push_back(label(i));
  std::vector<char> checks(count, 1);
  int step = 0;
  auto frame = [&]
  {
    io.DeltaTime = 1.f / 60;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    const int changed = step++ % (count / KINDS + 1);
    for (int i = 0; i < count; i++)
    {
      ImGui::SetCursorPos(ImVec2((float)((i % COLS) * CELL_W), (float)((i / COLS) * CELL_H)));
      ImGui::PushID(i);
      switch (i % KINDS)
      {
        case 0: ImGui::TextUnformatted(labels[i].c_str()); break;
        case 2: ImGui::ProgressBar(i / KINDS == changed ? (step % 101) / 100.f : 0.f, ImVec2(30, 20), ""); break;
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
        default: ImGui::Image((ImTextureID)(intptr_t)2, ImVec2(30, 20)); break;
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
