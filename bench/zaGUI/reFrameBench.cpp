// One frame of 2,000 render elements, 1,000 text elements and 1,000
// picture elements in a grid: each element styled (update), sized and
// placed (updateData, updatePos) and drawn into the standard GUI context on
// the recording fake driver (its call log off), against Dear ImGui emitting
// the same 1,000 text and 1,000 image widgets into its draw lists (CPU
// only). Both draw onto a 1280 x 4000 target so that neither side clips a
// widget away. The launcher's frame budget asks for ours under 1 ms.
#include <zaGUI/zar_guiApi.h>
#include <zaGUI/guiRegistry.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>
#include <zaGUI/reText.h>

#include <3d/baseTexture.h>
#include <3d/drv3d.h>
#include <3d/texMgr.h>
#include <gui/guiFonts.h>
#include <gui/guiShader.h>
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
#include <string.h>

#include <string>
#include <vector>

namespace
{
const int PAIRS = 1000, COLS = 20, CELL_W = 64, CELL_H = 40, TARGET_W = 1280, TARGET_H = 4000;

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
  std::vector<zagui::Object *> objs;
  std::vector<IPoint2> at;
  BaseTexture *tile = nullptr;
  TEXTUREID tileId = BAD_TEXTUREID;

  OurScene()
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
    StdGuiRender::close_fonts();
    StdGuiRender::close_render();
    release_managed_tex(tileId);
    unregister_managed_tex(tileId);
    tile->destroy();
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
  ImGui::CreateContext();
  ImGuiIO &io = ImGui::GetIO();
  io.DisplaySize = ImVec2((float)TARGET_W, (float)TARGET_H);
  io.IniFilename = nullptr;
  unsigned char *pixels;
  int w, h;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  io.Fonts->SetTexID((ImTextureID)(intptr_t)1);
  std::vector<std::string> labels;
  for (int i = 0; i < PAIRS; i++) labels.push_back(label(i));
  auto frame = [&]
  {
    io.DeltaTime = 1.f / 60;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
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
