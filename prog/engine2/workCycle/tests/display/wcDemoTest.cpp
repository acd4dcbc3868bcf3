// The work cycle's demo on the fixture's Xvfb with Mesa and the real driver:
// the "video" procedure from a test configuration opens the window, its
// scene-less first frame reads back dark grey, turns run at a variable rate
// aiming at 30 frames per second, a scene's frame reaches the window, and the
// profiler's dump names the work cycle's sections.
#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include <workCycle/gameScene.h>
#include <workCycle/videoInit.h>
#include <workCycle/workCycle.h>

#include <perfMon/d3dTimeLabel.h>
#include <perfMon/timeIntervalProfiler.h>

#include <testSupport/fixtureDisplay.h>
#include <testSupport/logRecorder.h>
#include <testSupport/settingsBlock.h>

#include <3d/drv3d.h>
#include <kernel/log.h>
#include <osApiWrappers/process.h>
#include <osApiWrappers/x11Window.h>
#include <startup/globals.h>
#include <util/restartProc.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string.h>

#include <set>
#include <string>

namespace
{
// The window's pixel at (x, y) as 0xRRGGBB, read by the X server.
unsigned window_pixel(int x, int y)
{
  Display *d = workcycle_internal::get_root_display();
  Window w = *(Window *)win32_get_main_wnd();
  XSync(d, False);
  XImage *img = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!img) return 0xDEADBEEF;
  unsigned p = (unsigned)XGetPixel(img, 0, 0) & 0xFFFFFF;
  XDestroyImage(img);
  return p;
}

struct DemoScene : ZarvoGameScene
{
  int acts = 0, draws = 0;
  void actScene() override { acts++; }
  void drawScene() override
  {
    draws++;
    TimeIntervalProfiler::Scope gpu("demoClear", true);
    d3d::clearview(CLEAR_TARGET | CLEAR_ZBUFFER, E3DCOLOR{0x2060A0}, 1.0f, 0);
  }
};
} // namespace

TEST(WcDemo, VideoStartsTurnsAndProfiles)
{
  ASSERT_FALSE(testsupport::use_fixture_display().empty());
  init_main_thread_id();
  testsupport::SettingsBlock settings("video{resolution:t=\"320 x 240\";} workcycle{act_rate:i=-30;} graphics{limitfps:b=yes;}");

  testsupport::LogRecorder log;
  zarvo_init_video("zarvoDemo", 0, nullptr, "wc_demo", 1);
  zarvo_common_startup();
  ASSERT_TRUE(d3d::is_inited());
  testsupport::pin_loaded_libraries(); // Mesa's driver outlives its display, for the leak check
  EXPECT_TRUE(log.hasText("workcycle setup: variable act rate, target 30 frames/sec"));
  EXPECT_EQ(zarvo_get_game_act_rate(), -30);
  EXPECT_TRUE(zgs_limit_fps);
  EXPECT_FALSE(workcycle_internal::window_initing);
  EXPECT_EQ(window_pixel(10, 10), 0x404040u);
  EXPECT_EQ(window_pixel(319, 239), 0x404040u);

  DemoScene scene;
  zarvo_select_game_scene(&scene);
  g_gpu_profiler_on = true;
  unsigned frames = zarvo_frame_no;
  zarvo_reset_spent_work_time();
  for (int i = 0; i < 12; i++)
  {
    zarvo_work_cycle();
    sleep_msec(30);
  }
  zarvo_work_cycle_flush_pending_frame();
  EXPECT_EQ(scene.acts, 12);
  EXPECT_GE(scene.draws, 6);
  EXPECT_EQ(zarvo_frame_no - frames, (unsigned)scene.draws);
  EXPECT_EQ(window_pixel(100, 100), 0x2060A0u);

  static std::set<std::string> sections;
  static const TimeIntervalNode *gpu_node;
  static TimeIntervalInfo gpu_info;
  TimeIntervalProfiler::Dump(
      [](void *, const TimeIntervalNode *node, const TimeIntervalNode *, const char *name, const TimeIntervalInfo &info)
      {
        sections.insert(name);
        if (strcmp(name, "demoClear") == 0) gpu_node = node, gpu_info = info;
      },
      nullptr);
  // Mesa's timestamp queries: intervals were read back without waiting.
  EXPECT_EQ(D3dTimeLabel::intervalFreq, 1000000000);
  ASSERT_TRUE(gpu_node && gpu_node->gpuLabel);
  EXPECT_TRUE(gpu_info.gpuValid);
  EXPECT_GT(gpu_node->gpuLabel->writeIdx, 0);
  EXPECT_GE(gpu_info.gpuMin, 0.0);
  g_gpu_profiler_on = false;
  for (const char *name : {"act", "actScene", "blockedPresent", "drawScene", "lazyPresent"})
  {
    EXPECT_TRUE(sections.count(name)) << name;
  }

  zarvo_select_game_scene(nullptr);
  shutdown_game(0x3FFFFFFF);
  EXPECT_FALSE(d3d::is_inited());
}
