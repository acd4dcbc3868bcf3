// The host's frames with and without the skip of unchanged ones, in one run
// on the recording driver and a driven clock: every turn draws (the probe
// answers the work cycle "changed" whatever the host says), and wherever the
// host would have let the frame go, the frame drawn must be the one last
// drawn with the host's consent. Buffers are named by their bytes, so equal
// calls are equal pictures.
#include "guiHost.h"
#include "guiViewer.h"

#include <app.h>
#include <fileManager.h>
#include <launcherFolder.h>

#include <gui/guiFonts.h>
#include <gui/stdGuiRender.h>
#include <ioSys/dataBlock.h>
#include <startup/globals.h>
#include <testSupport/ddsxWriter.h>
#include <testSupport/drivenClock.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/fakeInputDevices.h>
#include <testSupport/fontDumpWriter.h>
#include <testSupport/nullGuiMaterial.h>
#include <workCycle/gameScene.h>
#include <workCycle/workCycle.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{
const char PAGE[] = "root {\n"
                    "  status { id:t=\"status\"; text:t=\"starting\" }\n"
                    "  fade { id:t=\"fade\"; text:t=\"fading in\"; effect-start:t=\"yes\" }\n"
                    "  grow { id:t=\"grow\"; behaviour:t=\"basicSize\"; size:t=\"100,20\"; width-base:t=\"100\";\n"
                    "         width-end:t=\"200\"; size-time:t=\"300\"; blend-time:t=\"0\" }\n"
                    "  name { id:t=\"name\"; text:t=\"player\" }\n"
                    "  exit { id:t=\"exit\"; text:t=\"Exit\"; tooltip:t=\"Leaves the launcher\" }\n"
                    "}\n";
const char CSS[] = "status { re-type: text; position: absolute; pos: 10, 10; width: 300; height: 20; font: main;"
                   " color: #ffffff; background-color: #1e3250; }\n"
                   "fade { re-type: text; position: absolute; pos: 10, 40; width: 200; height: 20; font: main;"
                   " effect: fade; effect-time: 300; }\n"
                   "grow { position: absolute; pos: 10, 70; background-color: #2e8b57; }\n"
                   "name { re-type: edit; behavior: edit; position: absolute; pos: 10, 100; width: 200; height: 20;"
                   " font: main; color: #000000; background-color: #ffffff; }\n"
                   "exit { re-type: text; behavior: button; mouse-focusable: yes; position: absolute; pos: 10, 130;"
                   " width: 100; height: 30; font: main; background-color: #8c2e2e; }\n";

// Draws whatever the host says, and notes what it said.
class Probe final : public gui::GuiViewer
{
public:
  Probe() : GuiViewer("gui.blk") {}
  bool hasChangesToDraw() override
  {
    asked = true;
    wanted = GuiViewer::hasChangesToDraw();
    return true;
  }
  bool asked = false, wanted = false;
};

class GuiRedraw : public ::testing::Test
{
protected:
  void SetUp() override
  {
    app::return_code = 0;
    clock.emplace(2000000000);
    clock->driveSleeps(100);
    fake_d3d::reset();
    fake_d3d::digest_buffers = true;
    StdGuiRender::gui_material_by_name = testsupport::NullGuiMaterial::make;
    StdGuiRender::init_render();
    // Glyphs over a texture of their own, so that texts are drawn.
    testsupport::FontDumpWriter w;
    w.fonts = {testsupport::cell_font("main", 6, 5, 10, 2, 0)};
    testsupport::DdsxDesc tex;
    tex.w = tex.h = 4;
    w.textures = {testsupport::write_ddsx(tex, testsupport::Bytes(4 * 4 * 4, 0xFF))};
    ASSERT_TRUE(w.saveTo(folder.file("f.720.bin")));
    const std::string fonts = "fontbins{f:t=\"" + folder.file("f") + "\"}";
    DataBlock blk;
    ASSERT_TRUE(blk.loadText(fonts.c_str(), (int)fonts.size()));
    StdGuiRender::init_fonts(blk);
    folder.asset("gui.blk", PAGE);
    folder.asset("css.css", CSS);
    files = std::make_unique<FileManager>("launcher.vromfs.bin");
    app::file_manager = files.get();
    probe = std::make_unique<Probe>();
    zarvo_select_game_scene(probe.get());
    ASSERT_NE(gui::scene, nullptr);
    zarvo_set_game_act_rate(-30);
    zgs_limit_fps = true;
    zarvo_reset_spent_work_time();
  }
  void TearDown() override
  {
    zarvo_select_game_scene(nullptr);
    zgs_limit_fps = false;
    probe.reset();
    app::file_manager = nullptr;
    files.reset();
    StdGuiRender::close_fonts();
    StdGuiRender::close_render();
    StdGuiRender::gui_material_by_name = StdGuiRender::gui_material_from_shaders;
    fake_d3d::reset();
    clock.reset();
  }

  // One turn: its frame's calls, and whether the skip would have drawn it.
  bool turn(std::vector<std::string> &frame)
  {
    fake_d3d::calls.clear();
    if (probe) probe->asked = false;
    zarvo_work_cycle();
    const auto b = std::find(fake_d3d::calls.begin(), fake_d3d::calls.end(), "begin_scene");
    const auto e = std::find(b, fake_d3d::calls.end(), "end_scene");
    frame.assign(b, e);
    return !probe || !probe->asked || probe->wanted;
  }
  // `n` turns of a step: each frame the skip lets go equals the one on screen.
  // The frames the skip draws.
  int step(const char *what, int n)
  {
    int drawn = 0;
    std::vector<std::string> frame;
    for (int i = 0; i < n; i++)
    {
      const bool wanted = turn(frame);
      EXPECT_FALSE(frame.empty()) << what << ", turn " << i;
      if (wanted)
      {
        drawn++;
        shown = frame;
      }
      else
        EXPECT_EQ(frame, shown) << what << ": turn " << i << " drew another picture than the one on screen";
    }
    return drawn;
  }
  // A change made between turns: the next turn draws it, and it shows.
  void drawnNext(const char *what, bool shows = true)
  {
    std::vector<std::string> frame;
    EXPECT_TRUE(turn(frame)) << what << ": not drawn in the turn after it";
    if (shows)
    {
      EXPECT_NE(frame, shown) << what << ": the picture did not change";
    }
    shown = frame;
  }

  std::optional<testsupport::DrivenClock> clock;
  testsupport::FakeInputDevices devices;
  launchertest::LauncherFolder folder;
  std::unique_ptr<FileManager> files;
  std::unique_ptr<Probe> probe;
  std::vector<std::string> shown;
};
} // namespace

TEST_F(GuiRedraw, SkippedFramesAreThePictureOnScreenAndChangesAreDrawnAtOnce)
{
  // The start: the effect and the animation run for 0.3 s, drawn every turn;
  // then the scene is idle and the skip draws nothing.
  EXPECT_GE(step("effect and animation", 9), 8);
  EXPECT_LE(step("settling", 9), 3);
  EXPECT_EQ(step("idle", 30), 0);

  // A text set by the launcher, as its timers and script do.
  gui::setElementProperty("status", "text", "ready");
  drawnNext("a new text");
  EXPECT_EQ(step("after the text", 15), 0);

  // The pointer over the button, pressed and released.
  testsupport::FakeMouse &mouse = devices.mouse;
  mouse.state.x = 40, mouse.state.y = 140;
  probe->gmcMouseMove(&mouse, 0, 0);
  step("hover", 10);
  EXPECT_EQ(step("hovering", 10), 0);
  mouse.state.buttons = 1;
  probe->gmcMouseButtonDown(&mouse, 0);
  step("press", 5);
  mouse.state.buttons = 0;
  probe->gmcMouseButtonUp(&mouse, 0);
  step("release", 5);
  // The tooltip shows after its delay and stays.
  step("tooltip", 60);
  EXPECT_EQ(step("tooltip shown", 10), 0);
  mouse.state.x = 400, mouse.state.y = 400;
  probe->gmcMouseMove(&mouse, 0, 0);
  drawnNext("the pointer away", false);
  step("away", 10);

  // A focused field blinks its cursor: drawn at each blink, kept between.
  gui::setFocusTo("name");
  const int blinks = step("blinking", 90);
  EXPECT_GE(blinks, 3);
  EXPECT_LE(blinks, 12);

  // Asked by the window (an expose): drawn once, the same picture.
  zarvo_request_redraw();
  std::vector<std::string> frame;
  EXPECT_TRUE(turn(frame));
}

TEST_F(GuiRedraw, TheWorkCycleSkipsWhatTheHostReportsUnchanged)
{
  // The real answer this time: frames drawn only for the start and a change.
  struct Honest final : gui::GuiViewer
  {
    Honest() : GuiViewer("gui.blk") {}
  };
  zarvo_select_game_scene(nullptr);
  probe.reset();
  Honest host;
  zarvo_select_game_scene(&host);
  std::vector<std::string> frame;
  int frames = 0;
  for (int i = 0; i < 60; i++) frames += (turn(frame), !frame.empty());
  EXPECT_GE(frames, 8);
  EXPECT_LE(frames, 14);
  gui::setElementProperty("status", "text", "ready");
  turn(frame);
  EXPECT_FALSE(frame.empty());
  turn(frame);
  EXPECT_TRUE(frame.empty());
  zarvo_select_game_scene(nullptr);
}
