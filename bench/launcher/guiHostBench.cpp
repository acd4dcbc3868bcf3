// A frame of the launcher's GUI host on llvmpipe in a 1024 x 768 window: a
// 300-object main screen (coloured boxes in rows) from "gui.blk" and
// "css.css", the first box running the "effects" behaviour with a FlowPs
// stream from a written resource pack, drawn by the effects renderer. Ours acts and draws it through GuiViewer (actScene,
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
#include <zaGUI/propNames.h>
#include <zaGUI/object.h>
#include <zaGUI/objScene.h>

#include <3d/baseTexture.h>
#include <3d/drv3d.h>
#include <3d/texMgr.h>
#include <commonFx/flowPs.h>
#include <gameRes/effectGameRes.h>
#include <gameRes/gameResSystem.h>
#include <gameRes/gameResources.h>
#include <gameRes/textureGameRes.h>
#include <image/texImage32.h>
#include <kernel/log.h>
#include <libFx/effectsInterface.h>
#include <coreUtil/settings.h>
#include <ioSys/dataBlock.h>
#include <shaders/shaderBinDump.h>
#include <testSupport/bytes.h>
#include <testSupport/fixtureDisplay.h>
#include <testSupport/flowPsBlobWriter.h>
#include <testSupport/fxBlobWriter.h>
#include <testSupport/guiShaderDump.h>
#include <testSupport/logRecorder.h>
#include <testSupport/resPackWriter.h>
#include <testSupport/shaderDumpBuilder.h>
#include <testSupport/tempDir.h>
#include <workCycle/workCycle.h>

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <string.h>
#include <time.h>

#include <memory>
#include <string>
#include <vector>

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
            (i % 2 ? std::string("FF336699") : std::string("FF993366")) + "\"" +
            (i == 0 ? "; behaviour:t=\"effects\"; fx:t=\"fx/stream\"; fxScale:t=\"8, 8, 8\"" : "") + " }\n";
  }
  return page + "}\n";
}

// A white stream of 100 particles living 2 s, drawn with a 4 x 4 texture.
testsupport::Bytes stream_blob()
{
  testsupport::FlowPsBlobDesc d;
  d.curve = [](testsupport::FxBlobWriter &w, int) { w.constant(1); };
  d.baseColor = 0xFFFFFFFFu;
  d.particleCount = 100;
  d.lifeTime = 2;
  d.halfSize = 0.5f;
  d.baseVelocity[0] = 4;
  d.textureRef = 0;
  return testsupport::flow_ps_blob(d);
}

BaseTexture *particle_tex()
{
  std::vector<uint8_t> mem(sizeof(TexImage32) + 4 * 16);
  TexImage32 *img = (TexImage32 *)mem.data();
  img->w = img->h = 4;
  uint32_t *t = (uint32_t *)img->getPixels();
  for (int i = 0; i < 16; i++) t[i] = 0xFFFF8040u;
  return d3d::create_tex(img, 0, 0, TEXFMT_A8R8G8B8, 1, "particle");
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
  testsupport::TempDir packs;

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
    testsupport::ShaderDumpBuilder builder;
    if (!builder.build(testsupport::gui_fx_shader_dump_description(), dump))
    {
      why = "shader dump: " + builder.error();
      return;
    }
    if (!shaderbindump::shBinDump.loadData(dump.data(), (int)dump.size(), true)) return;
    StdGuiRender::init_render();
    testsupport::LogRecorder errors({LOGLEVEL_ERR});
    if (!loadEffect()) return;
    folder = std::make_unique<launchertest::LauncherFolder>();
    folder->asset("gui.blk", main_screen());
    folder->asset("css.css", "box { color: #FFFFFFFF; }\n");
    files = std::make_unique<FileManager>("launcher.vromfs.bin");
    app::file_manager = files.get();
    errors.clear(); // the loose assets stand in for the image, which is missing
    app::return_code = 0;
    viewer = std::make_unique<gui::GuiViewer>("gui.blk");
    viewer->sceneSelected(nullptr);
    if (app::return_code != 0 || !gui::scene || !gui::findElement("box_299"))
    {
      why = "the main screen did not build";
      return;
    }
    if (!errors.texts(LOGLEVEL_ERR).empty())
    {
      why = "the main screen logged errors";
      for (const std::string &e : errors.texts(LOGLEVEL_ERR)) why += "; " + e;
      return;
    }
    // A second of frames: the first box shows its colour and the stream's
    // orange particles flow from its centre (18, 13) to the right, else the
    // timing measures nothing.
    std::vector<unsigned char> px(4 * 64 * 32);
    for (int frame = 0; frame < 100; frame++)
    {
      viewer->actScene();
      viewer->beforeDrawScene(0, 0.f);
      viewer->drawScene();
    }
    glFinish();
    glReadPixels(0, 768 - 32, 64, 32, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    auto at = [&](int x, int y) { return &px[4 * ((31 - y) * 64 + x)]; };
    if (at(3, 3)[0] != 0x99 || at(3, 3)[1] != 0x33 || at(3, 3)[2] != 0x66)
    {
      why = "the main screen's first box is not drawn (pixel " + std::to_string(at(3, 3)[0]) + "," + std::to_string(at(3, 3)[1]) +
            "," + std::to_string(at(3, 3)[2]) + ")";
      return;
    }
    int orange = 0;
    for (int y = 0; y < 32; y++)
      for (int x = 0; x < 64; x++) orange += at(x, y)[0] > 0xF0 && at(x, y)[1] > 0x70 && at(x, y)[1] < 0x90 && at(x, y)[2] < 0x50;
    if (orange == 0)
    {
      why = "the first box's effect is not drawn";
      return;
    }
    ok = true;
  }

  // The effect classes, the renderer and a pack with the stream and its texture.
  bool loadEffect()
  {
    set_gameres_sys_ver(2);
    register_texture_gameres_factory();
    register_effect_gameres_factory();
    if (!register_flow_ps_fx_factory() || !EffectsInterface::startup())
    {
      why = "the effect framework did not start";
      return false;
    }
    BaseTexture *tex = particle_tex();
    if (!tex) return false;
    register_managed_tex("particle*", tex);
    testsupport::GrpPackWriter pack;
    pack.addRes("particle", 0xFA2D34B4u, testsupport::string_of(testsupport::tex_record_named("particle*")));
    pack.addRes("fx/stream", 0x88B7A117u, testsupport::string_of(testsupport::fx_record("FlowPs", stream_blob())), {"particle"});
    packs.put("fx.grp", pack.file());
    scan_for_game_resources(packs.withSlash().c_str(), false);
    return true;
  }
};

Host &host()
{
  static Host h;
  return h;
}

template<typename Frame> void run(benchmark::State &state, Frame frame)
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
  run(state,
      [](Host &h)
      {
        h.viewer->actScene();
        h.viewer->beforeDrawScene(0, 0.f);
        h.viewer->drawScene();
      });
}

static void BM_GuiHostFrame_peer(benchmark::State &state)
{
  run(state,
      [](Host &)
      {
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
