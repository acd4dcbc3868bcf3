// A frame of the launcher's GUI host on llvmpipe in a 1024 x 768 window: a
// 300-object main screen (coloured boxes in rows) from "gui.blk" and
// "css.css". Ours acts and draws it through GuiViewer (actScene,
// beforeDrawScene, drawScene); the peer acts the same zagui::ObjScene, runs
// its beforeRender and renders it between StdGuiRender's start and end after
// the same clear. Both end with glFinish; the counter cpuMs is this thread's
// CPU time of a frame.
#include <guiHost.h>
#include <guiViewer.h>

#include <app.h>
#include <fileManager.h>
#include <launcherFolder.h>

#include <gui/stdGuiRender.h>
#include <zaGUI/object.h>
#include <zaGUI/objScene.h>

#include <3d/drv3d.h>
#include <coreUtil/settings.h>
#include <ioSys/dataBlock.h>
#include <shaders/shaderBinDump.h>
#include <testSupport/bytes.h>
#include <testSupport/fixtureDisplay.h>
#include <testSupport/guiShaderDump.h>
#include <workCycle/workCycle.h>

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <string.h>
#include <time.h>

#include <memory>
#include <string>

namespace
{
constexpr int OBJECTS = 300;

double thread_cpu_ms()
{
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec * 1e-6;
}

std::string main_screen()
{
  std::string page = "root {\n";
  for (int i = 0; i < OBJECTS; i++)
  {
    const int x = 40 * (i % 25), y = 30 * (i / 25);
    page += "  box { id:t=\"box_" + std::to_string(i) + "\"; pos:t=\"" + std::to_string(x) + ", " + std::to_string(y) +
            "\"; position:t=\"absolute\"; size:t=\"36, 26\"; background-color:t=\"#" +
            (i % 2 ? std::string("FF336699") : std::string("FF993366")) + "\" }\n";
  }
  return page + "}\n";
}

struct Host
{
  bool ok = false;
  std::string why = "no GL video (run under scripts/xvfbFixture.sh, see bench.sh)";
  DataBlock settings;
  testsupport::Bytes dump;
  std::unique_ptr<launchertest::LauncherFolder> folder;
  std::unique_ptr<FileManager> files;
  std::unique_ptr<gui::GuiViewer> viewer;

  Host()
  {
    if (testsupport::use_fixture_display().empty()) return;
    const char *config = "video{resolution:t=\"1024 x 768\";}";
    settings.loadText(config, (int)strlen(config));
    zgs_set_settings(&settings);
    void *wnd = nullptr;
    bool windowed = true;
    if (!d3d::init_driver() || !d3d::init_video(nullptr, nullptr, windowed, "", 0, wnd, nullptr, nullptr, "bench", nullptr))
      return;
    if (!testsupport::build_gui_shader_dump(dump, &why)) return;
    if (!shaderbindump::shBinDump.loadData(dump.data(), (int)dump.size(), true)) return;
    StdGuiRender::init_render();
    folder = std::make_unique<launchertest::LauncherFolder>();
    folder->asset("gui.blk", main_screen());
    folder->asset("css.css", "box { color:t=\"#FFFFFFFF\" }\n");
    files = std::make_unique<FileManager>("launcher.vromfs.bin");
    app::file_manager = files.get();
    app::return_code = 0;
    viewer = std::make_unique<gui::GuiViewer>("gui.blk");
    viewer->sceneSelected(nullptr);
    if (app::return_code != 0 || !gui::scene || !gui::findElement("box_299"))
    {
      why = "the main screen did not build";
      return;
    }
    // One frame must show the first box, else the timing measures nothing.
    viewer->actScene();
    viewer->beforeDrawScene(0, 0.f);
    viewer->drawScene();
    glFinish();
    unsigned char px[4] = {};
    glReadPixels(18, 768 - 1 - 13, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    if (px[0] != 0x99 || px[1] != 0x33 || px[2] != 0x66)
    {
      why = "the main screen's first box is not drawn (pixel " + std::to_string(px[0]) + "," + std::to_string(px[1]) + "," +
            std::to_string(px[2]) + ")";
      return;
    }
    ok = true;
  }
};

Host &host()
{
  static Host h;
  return h;
}

template <typename Frame> void run(benchmark::State &state, Frame frame)
{
  Host &h = host();
  if (!h.ok) return state.SkipWithError(h.why.c_str());
  d3d::setview(0, 0, 1024, 768, 0, 1);
  double cpu = 0;
  for (auto _ : state)
  {
    const double t0 = thread_cpu_ms();
    frame(h);
    cpu += thread_cpu_ms() - t0;
    glFinish();
  }
  state.counters["cpuMs"] = cpu / (double)state.iterations();
}
} // namespace

static void BM_GuiHostFrame_ours(benchmark::State &state)
{
  run(state, [](Host &h) {
    h.viewer->actScene();
    h.viewer->beforeDrawScene(0, 0.f);
    h.viewer->drawScene();
  });
}

static void BM_GuiHostFrame_peer(benchmark::State &state)
{
  run(state, [](Host &) {
    zagui::ObjScene *scene = gui::scene;
    scene->act(zarvo_game_act_time);
    scene->beforeRender();
    d3d::clearview(7, gui::BACKGROUND_COLOR, 1.f, 0);
    StdGuiRender::reset_per_frame_dynamic_buffer_pos();
    StdGuiRender::start_render();
    scene->render();
    StdGuiRender::flush_data();
    StdGuiRender::end_render();
  });
}

BENCHMARK(BM_GuiHostFrame_ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GuiHostFrame_peer)->Unit(benchmark::kMicrosecond);
