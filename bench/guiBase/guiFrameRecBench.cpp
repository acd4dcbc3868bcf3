// The GUI frame of guiFrame.h on the recording fake driver (its call log
// off): recorded through StdGuiRender with the standard GUI shader over the
// test kit's GUI dump, and replayed into the driver, whose calls do nothing.
// What it costs is the GUI renderer's own CPU, which the budget of 1.5 ms a
// frame is about; on llvmpipe (GuiFrame, guiFrameBench.cpp) Mesa's work in
// the driver's calls adds to it. cpuMs: this thread's CPU a frame.
#include "guiFrame.h"

#include <3d/baseTexture.h>
#include <3d/drv3d.h>
#include <image/texImage32.h>
#include <shaders/shaderBinDump.h>
#include <shaders/shaderVdecl.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/guiShaderDump.h>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace guiframe;

static void BM_GuiFrameRec_ours(benchmark::State &state)
{
  fake_d3d::reset();
  fake_d3d::recording = false;
  testsupport::Bytes dump;
  std::string why;
  if (!testsupport::build_gui_shader_dump(dump, &why) || !shaderbindump::shBinDump.loadData(dump.data(), (int)dump.size(), true))
    return state.SkipWithError(("GUI dump: " + why).c_str());
  StdGuiRender::init_render();
  if (!StdGuiRender::get_stdgui_context()) return state.SkipWithError("no standard GUI context");
  TEXTUREID ids[TEXTURES] = {};
  BaseTexture *tex[TEXTURES] = {};
  std::vector<uint8_t> mem(sizeof(TexImage32) + 4 * 64);
  TexImage32 *img = (TexImage32 *)mem.data();
  img->w = img->h = 8;
  for (int t = 0; t < TEXTURES; t++)
  {
    for (int i = 0; i < 64; i++) img->getPixels()[i].u = tex_color(t);
    const std::string name = "bench_gui_" + std::to_string(t);
    tex[t] = d3d::create_tex(img, 0, 0, TEXFMT_A8R8G8B8, 1, name.c_str());
    ids[t] = register_managed_tex(name.c_str(), tex[t]);
  }
  d3d::setview(0, 0, W, H, 0, 1);
  int draws = 0;
  double cpu = 0;
  for (auto _ : state)
  {
    const double t0 = thread_cpu_ms();
    record(ids);
    draws = StdGuiRender::get_stdgui_context()->renderer->elems.size();
    StdGuiRender::end_render();
    cpu += thread_cpu_ms() - t0;
  }
  state.counters["draws"] = draws;
  state.counters["cpuMs"] = cpu / (double)state.iterations();
  StdGuiRender::close_render();
  for (int t = 0; t < TEXTURES; t++)
  {
    unregister_managed_tex(ids[t]);
    tex[t]->destroy();
  }
  close_vdecl();
  shaderbindump::shBinDump.clear();
}
BENCHMARK(BM_GuiFrameRec_ours)->Unit(benchmark::kMillisecond);
