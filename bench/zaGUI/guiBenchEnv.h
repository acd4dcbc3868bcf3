// What the frame benchmarks share: a font of fixed cells and a 16 x 16
// white picture on the recording fake driver (its call log off), the
// library's names and element factory set up, and Dear ImGui's context
// opened on a target of the same size.
#pragma once

#include <zaGUI/zar_guiApi.h>
#include <zaGUI/guiRegistry.h>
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

#include <imgui.h>

#include <stdio.h>

#include <string>
#include <vector>

namespace benchenv
{
inline std::string label(int i)
{
  char buf[32];
  snprintf(buf, sizeof(buf), "Item %04d", i);
  return buf;
}

// Declared before the scene it serves, so it is torn down after it.
struct GuiBenchEnv
{
  testsupport::TempDir dir;
  BaseTexture *tile = nullptr;
  TEXTUREID tileId = BAD_TEXTUREID;

  GuiBenchEnv()
  {
    init_main_thread_id();
    fake_d3d::reset();
    fake_d3d::recording = false;
    StdGuiRender::gui_material_by_name = testsupport::NullGuiMaterial::make;
    // Room for every quad of the largest frame here: a full buffer drops
    // whole batches, and ours would draw less than the peer.
    StdGuiRender::init_dynamic_buffers(1 << 17, 1024);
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
  }
  ~GuiBenchEnv()
  {
    StdGuiRender::close_fonts();
    StdGuiRender::close_render();
    release_managed_tex(tileId);
    unregister_managed_tex(tileId);
    tile->destroy();
  }
};

// A scene with the standard behaviours and an empty root of w x h.
inline zagui::ObjScene *new_scene(int w, int h)
{
  zagui::register_all_std_behaviours();
  DataBlock settings;
  settings.setInt("rootW", w);
  settings.setInt("rootH", h);
  zagui::ObjScene *scene = new zagui::ObjScene(&settings, 1 << 21);
  scene->createEmptyScene();
  return scene;
}

// One frame of a scene: act, beforeRender and render onto w x h.
inline void scene_frame(zagui::ObjScene *scene, int w, int h)
{
  scene->act(1.f / 60);
  scene->beforeRender();
  StdGuiRender::reset_per_frame_dynamic_buffer_pos();
  StdGuiRender::start_render(w, h);
  scene->render();
  StdGuiRender::flush_data();
  StdGuiRender::end_render();
}

// A fresh ImGui context with its font atlas built, drawing onto w x h.
inline ImGuiIO &open_imgui(int w, int h)
{
  ImGui::CreateContext();
  ImGuiIO &io = ImGui::GetIO();
  io.DisplaySize = ImVec2((float)w, (float)h);
  io.IniFilename = nullptr;
  // A renderer that takes vertex offsets, as ours takes 32-bit indices: a
  // list past 65,536 vertices goes on in a new command instead of failing.
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  unsigned char *pixels;
  int aw, ah;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &aw, &ah);
  io.Fonts->SetTexID((ImTextureID)(intptr_t)1);
  return io;
}

// One frame's window covering the whole target.
inline void begin_imgui_frame(ImGuiIO &io)
{
  io.DeltaTime = 1.f / 60;
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
}
} // namespace benchenv
