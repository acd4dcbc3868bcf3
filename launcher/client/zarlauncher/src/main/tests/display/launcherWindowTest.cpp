// The launcher main function for real on the fixture's Xvfb: its image
// written by the test kit, the window and the 3D driver, the script machine,
// the Steam layer over its stand-in library, a recording self-updater that
// leaves the restart marker, the update box (answered by a timer), and the
// restart, recorded instead of made.
#include "launcherCalls.h"

#include "app.h"
#include "guiHost.h"
#include "guiViewer.h"
#include "osLinux.h"

#include <launcherFolder.h>

#include <3d/drv3d.h>
#include <3d/drv3dQueries.h>
#include <kernel/log.h>
#include <osApiWrappers/dbgStr.h>
#include <startup/globals.h>
#include <steam/steamapi.h>
#include <startup/settingsBlk.h>
#include <testSupport/fixtureDisplay.h>
#include <testSupport/logRecorder.h>
#include <testSupport/screenPixels.h>
#include <workCycle/workCycle.h>

#include "koFs.h"
#include "koPath.h"

#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <time.h>

namespace
{
double seconds()
{
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

const char SCRIPT[] = "cycles <- 0\n"
                      "function onApplicationStart(cfg) { return true }\n"
                      "function scriptWorkCycle() { cycles++; debug(\"script cycle \" + cycles) }\n"
                      "function onApplicationClose() { debug(\"script closes after \" + cycles) }\n";
// Records its arguments and, a moment later, says a new launcher is ready.
const char SELF_UPDATER[] = "#!/bin/sh\n"
                            "echo \"$@\" > selfupdater.args\n"
                            "sleep 1\n"
                            ": > launcher_restart.rq\n";

std::string folder_path;
std::vector<std::string> restarts;
int boxes = 0;
bool window_seen = false, steam_seen = false;
// A corner of the host's own frame, drawn again and read back before it is shown.
int frames_seen = 0;
unsigned corner = 0;
bool corner_read = false;
double started = 0;

// Answers the update box as a user would, by closing it.
void answer_boxes(void *)
{
  while (Fl_Window *w = Fl::first_window())
  {
    boxes++;
    w->hide();
  }
  Fl::repeat_timeout(0.2, &answer_boxes);
}
} // namespace

TEST(LauncherWindow, RunsTheScriptInItsWindowAndRestartsForTheSelfUpdatersMarker)
{
  ASSERT_FALSE(testsupport::use_fixture_display().empty()) << "no display from the Xvfb fixture (ZARVO_XVFB_STATE)";
  default_crt_init_kernel_lib();
  ZarvoSettingsBlkHolder settingsHolder;
  default_crt_init_core_lib();

  launchertest::LauncherFolder folder;
  folder_path = folder.path();
  std::string err;
  ASSERT_TRUE(
      folder.putWindowImage({{"script.nut", SCRIPT},
                             {"version.txt", "7.1.2\n"},
                             // The GUI host's scene and styles.
                             {"gui.blk", "root { status { id:t=\"status\"; text:t=\"ready\" } }\n"},
                             {"css.css", "status { width:t=\"100\"; height:t=\"20\" }\n"},
                             {"torvex_selfupdater.sha256", launcher_main::sha256_hex(SELF_UPDATER) + "  torvex_selfupdater\n"}},
                            &err))
      << err;
  folder.dir.put("torvex_selfupdater", SELF_UPDATER);
  chmod(folder.file("torvex_selfupdater").c_str(), 0644);

  launcher_main::Calls &c = launcher_main::calls();
  // A crash is the test's failure, reported by the sanitizers.
  c.enable_crash_reports = [] { return true; };
  c.shutdown_crash_reports = [] {};
  c.exe_path = [] { return KoPath::combine(KoPath(folder_path), "zarlauncher"); };
  c.execute = [](const char *program, const std::vector<std::string> &args, const char *token)
  {
    if (std::string(program) == folder_path + "/torvex_selfupdater")
      return os::shell_execute_argv(program, args, nullptr, args.size());
    restarts.push_back(program);
    for (const std::string &a : args) restarts.back() += " " + a;
    if (token) restarts.back() += std::string(" env:") + token;
    return true;
  };
  // A bound on the run: the marker must come long before.
  c.work_cycle = []
  {
    zarvo_work_cycle();
    // Mesa's driver outlives its display, for the leak check.
    if (!window_seen) testsupport::pin_loaded_libraries();
    window_seen = window_seen || d3d::is_inited();
    if (window_seen && !corner_read && gui::viewer && ++frames_seen >= 5)
    {
      gui::viewer->drawScene();
      testsupport::ScreenPixels px;
      px.p = d3d::capture_screen(px.w, px.h, px.stride);
      if (px.p && px.w > 8 && px.h > 8) corner = px.at(px.w - 4, px.h - 4);
      d3d::release_capture_buffer();
      corner_read = true;
    }
    steam_seen = steam_seen || steamapi::is_running();
    if (seconds() - started > 60) app::exit_requested = true;
  };

  std::vector<std::string> argv = {"zarlauncher", "-nocheck", "/viewer_id=u7", "/onetime_token=t7"};
  std::vector<char *> ptrs;
  for (std::string &a : argv) ptrs.push_back(a.data());
  ptrs.push_back(nullptr);
  zgs_argc = int(argv.size());
  zgs_argv = ptrs.data();

  steamapi::set_library_folder(STEAM_DOUBLE_FULL_DIR);
  testsupport::LogRecorder log;
  // The log in the test's output, for a failure's story.
  set_debug_console_handle(stderr);
  Fl::add_timeout(0.2, &answer_boxes);
  started = seconds();
  const int code = ZarvoWinMain(0, false);
  Fl::remove_timeout(&answer_boxes);
  set_debug_console_handle(nullptr);
  zgs_argc = 0;
  zgs_argv = nullptr;
  launcher_main::reset_calls();
  steamapi::set_library_folder(nullptr);

  EXPECT_EQ(code, 0);
  EXPECT_LT(seconds() - started, 60) << "no marker came";
  EXPECT_TRUE(window_seen);
  EXPECT_TRUE(corner_read);
  EXPECT_EQ(corner, 0xD4D0C8u) << "the host clears its frame to the launcher's background";
  EXPECT_FALSE(d3d::is_inited()) << "the driver is shut down at exit";
  EXPECT_TRUE(steam_seen);
  EXPECT_FALSE(steamapi::is_running()) << "the Steam layer is shut down at exit";
  EXPECT_TRUE(log.hasText("script cycle 1"));
  EXPECT_TRUE(log.hasText("Will launch startapp now."));
  EXPECT_FALSE(log.hasText("Warning: failed to run startapp. Launcher self update is unavailable"));
  std::ifstream argsFile(folder.file("selfupdater.args"));
  std::string args;
  std::getline(argsFile, args);
  EXPECT_EQ(args, "-notify_user_about_failure -appid torvex -localversion 7.1.2 -execpath launcher");
  EXPECT_EQ(boxes, 1);
  EXPECT_FALSE(folder.exists("launcher_restart.rq"));
  // The launcher's own executable, as the application layer found it.
  EXPECT_EQ(restarts, (std::vector<std::string>{folder.file(KoFs::getCurrentExePath().file().str()) + " /viewer_id=u7 env:t7"}));
  int closes = 0;
  for (const auto &l : log.lines())
    if (l.text.rfind("script closes after ", 0) == 0) closes++;
  EXPECT_EQ(closes, 1);
}
