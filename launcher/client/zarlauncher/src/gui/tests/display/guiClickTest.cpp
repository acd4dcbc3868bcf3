// The launcher on the fixture's Xvfb with a real GUI host: xdotool clicks a
// button of its window, and the script function the button's "on_click"
// names runs; then a property posted from another thread reaches the scene's
// element on the main thread, in a following frame. Its properties name effect
// resources its shaders cannot draw: the effects stay inert.
#include "launcherCalls.h"

#include "app.h"
#include "guiHost.h"

#include <guiState.h>
#include <launcherFolder.h>

#include <3d/drv3d.h>
#include <kernel/log.h>
#include <osApiWrappers/dbgStr.h>
#include <startup/globals.h>
#include <startup/settingsBlk.h>
#include <steam/steamapi.h>
#include <testSupport/fixtureDisplay.h>
#include <testSupport/logRecorder.h>
#include <workCycle/workCycle.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>

#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <stdlib.h>
#include <string.h>
#include <thread>
#include <time.h>

namespace
{
double seconds()
{
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

const char SCRIPT[] = "function onApplicationStart(cfg) { return true }\n"
                      "function scriptWorkCycle() {}\n"
                      "function pressed(obj) { debug(\"button pressed\") }\n";

std::string folder_path;
testsupport::LogRecorder *log_recorder = nullptr;
std::thread clicker;
bool window_seen = false, clicking = false, clicked = false, posted = false, shown = false;
int frames = 0;
double started = 0;

void answer_boxes(void *)
{
  while (Fl_Window *w = Fl::first_window()) w->hide();
  Fl::repeat_timeout(0.2, &answer_boxes);
}

const char *final_text(const char *id)
{
  zagui::Object *o = gui::findElement(id);
  const int prop = zagui::get_prop_name_id("text");
  return o && prop >= 0 ? o->finalProps.getProp(prop) : nullptr;
}

void cycle()
{
  zarvo_work_cycle();
  if (!window_seen) testsupport::pin_loaded_libraries();
  window_seen = window_seen || d3d::is_inited();
  if (window_seen && ++frames == 10)
  {
    // The pointer moves onto the button and clicks while the main loop runs on.
    clicking = true;
    clicker = std::thread(
        []
        {
          system("w=$(timeout 20 xdotool search --sync --onlyvisible --name '^Torvex Launcher$' | head -n 1) && "
                 "xdotool mousemove --window \"$w\" 60 50 sleep 0.2 click 1");
        });
  }
  if (clicking && !clicked && log_recorder->hasText("button pressed")) clicked = true;
  if (clicked && !posted)
  {
    std::thread poster([] { gui::postElementProperty("status", "text", "posted"); });
    poster.join();
    posted = true;
  }
  else if (posted)
  {
    const char *t = final_text("status");
    shown = t && strcmp(t, "posted") == 0;
  }
  if (shown || seconds() - started > 60) app::exit_requested = true;
}
} // namespace

TEST(GuiClick, AClickRunsTheButtonsScriptFunctionAndAPostedPropertyReachesTheScene)
{
  ASSERT_FALSE(testsupport::use_fixture_display().empty()) << "no display from the Xvfb fixture (ZARVO_XVFB_STATE)";
  // Mesa's rasterizer threads, still parked at exit, now and then crash the
  // leak checker's thread tracer (its fault, not a leak): rasterize inline.
  setenv("LP_NUM_THREADS", "0", 1);
  default_crt_init_kernel_lib();
  ZarvoSettingsBlkHolder settingsHolder;
  default_crt_init_core_lib();

  launchertest::LauncherFolder folder;
  folder_path = folder.path();
  std::string err;
  ASSERT_TRUE(folder.putWindowImage(
      {{"script.nut", SCRIPT},
       {"version.txt", "7.1.2\n"},
       // Effect resources named, but the window's shaders have no effect classes:
       // GUI effects stay inert, the rest runs.
       {"app_properties.blk",
        std::string(launchertest::LauncherFolder::WINDOW_PROPERTIES) + "effects { res:t=\"fx/none.blk\" }\n"},
       {"gui.blk",
        "root {\n  button { id:t=\"go\"; on_click:t=\"pressed\" }\n  status { id:t=\"status\"; text:t=\"ready\" }\n}\n"},
       {"css.css", "button { behavior: button; mouse-focusable: yes; position: absolute; pos: 20, 20; "
                   "width: 120; height: 60; background-color: #606060; }\n"
                   "status { position: absolute; pos: 20, 120; width: 100; height: 20; }\n"}},
      &err))
      << err;

  launcher_main::Calls &c = launcher_main::calls();
  c.enable_crash_reports = [] { return true; };
  c.shutdown_crash_reports = [] {};
  c.exe_path = [] { return KoPath::combine(KoPath(folder_path), "zarlauncher"); };
  c.execute = [](const char *, const std::vector<std::string> &, const char *) { return true; };
  c.work_cycle = &cycle;

  std::vector<std::string> argv = {"zarlauncher", "-nocheck"};
  std::vector<char *> ptrs;
  for (std::string &a : argv) ptrs.push_back(a.data());
  ptrs.push_back(nullptr);
  zgs_argc = int(argv.size());
  zgs_argv = ptrs.data();

  steamapi::set_library_folder(STEAM_DOUBLE_FULL_DIR);
  testsupport::LogRecorder log;
  log_recorder = &log;
  set_debug_console_handle(stderr);
  Fl::add_timeout(0.2, &answer_boxes);
  started = seconds();
  const int code = ZarvoWinMain(0, false);
  Fl::remove_timeout(&answer_boxes);
  set_debug_console_handle(nullptr);
  if (clicker.joinable()) clicker.join();
  log_recorder = nullptr;
  zgs_argc = 0;
  zgs_argv = nullptr;
  launcher_main::reset_calls();
  steamapi::set_library_folder(nullptr);

  EXPECT_EQ(code, 0);
  EXPECT_TRUE(window_seen);
  EXPECT_TRUE(clicked) << "the click did not run the button's on_click function";
  EXPECT_TRUE(log.hasText("mouse: click on [go][pressed]"));
  EXPECT_TRUE(shown) << "the posted property did not reach the element";
  EXPECT_TRUE(log.hasText("effects: the effects renderer did not start, GUI effects stay inert"));
  EXPECT_LT(seconds() - started, 60);
}
