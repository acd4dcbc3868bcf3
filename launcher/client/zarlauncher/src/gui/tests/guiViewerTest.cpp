// The host scene over a launcher folder's loose assets: scene building and
// its failures, input while a message box is open, Tab focus moves and the
// scene's messages in the log.
#include "guiHost.h"
#include "guiViewer.h"

#include <app.h>
#include <fileManager.h>
#include <guiState.h>
#include <launcherFolder.h>

#include <zaGUI/object.h>
#include <zaGUI/propNames.h>

#include <ioSys/dataBlock.h>
#include <kernel/log.h>
#include <testSupport/fakeInputDevices.h>
#include <testSupport/logRecorder.h>

#include <gtest/gtest.h>

#include <memory>
#include <string.h>
#include <string>
#include <vector>

namespace
{
// The settings' root against the screen the window got: a root past the
// screen's edge is cut to it, one inside it and one the settings leave to
// the screen stay.
TEST(GuiRootFit, ARootPastTheScreenIsCutToIt)
{
  struct Case
  {
    const char *settings;
    int width, height;
    int rootW, rootH; // 0: absent afterwards
  } cases[] = {
      {"rootX:i=0\nrootY:i=0\nrootW:i=1280\nrootH:i=800", 1280, 800, 1280, 800},
      {"rootX:i=0\nrootY:i=0\nrootW:i=1280\nrootH:i=800", 1278, 777, 1278, 777},
      {"rootX:i=10\nrootY:i=20\nrootW:i=1280\nrootH:i=800", 1280, 800, 1270, 780},
      {"rootW:i=640\nrootH:i=480", 1278, 777, 640, 480},
      {"double-click-time:i=300", 1278, 777, 0, 0},
      // No screen yet: nothing is cut.
      {"rootW:i=1280\nrootH:i=800", 0, 0, 1280, 800},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.settings);
    DataBlock blk;
    ASSERT_TRUE(blk.loadText(c.settings, (int)strlen(c.settings)));
    gui::fit_root_to_screen(blk, c.width, c.height);
    EXPECT_EQ(blk.getInt("rootW", 0), c.rootW);
    EXPECT_EQ(blk.getInt("rootH", 0), c.rootH);
  }
}

const char PAGE[] = "root { a { id:t=\"a\" } b { id:t=\"b\" } c { id:t=\"c\" } }\n";

// Records the keys the scene left unconsumed.
class RecordingViewer final : public gui::GuiViewer
{
public:
  RecordingViewer() : GuiViewer("gui.blk") {}
  void onKbdCallback(zagui::InputEvent event, int key, int, wchar_t) override { keys.push_back(int(event) * 1000 + key); }
  std::vector<int> keys;
};

class GuiViewerTest : public ::testing::Test
{
protected:
  void SetUp() override { app::return_code = 0; }
  void TearDown() override
  {
    gui::is_modal_window_active = false;
    HumanInput::raw_state_kbd = {};
    viewer.reset();
    app::file_manager = nullptr;
    files.reset();
    folder.reset();
  }
  void select(const char *blk, const char *css)
  {
    viewer.reset();
    files.reset();
    folder.reset();
    folder = std::make_unique<launchertest::LauncherFolder>();
    if (blk) folder->asset("gui.blk", blk);
    if (css) folder->asset("css.css", css);
    files = std::make_unique<FileManager>("launcher.vromfs.bin");
    app::file_manager = files.get();
    viewer = std::make_unique<RecordingViewer>();
    viewer->sceneSelected(nullptr);
  }

  std::unique_ptr<launchertest::LauncherFolder> folder;
  std::unique_ptr<FileManager> files;
  std::unique_ptr<RecordingViewer> viewer;
};

TEST_F(GuiViewerTest, BuildsTheSceneFromTheImages)
{
  select(PAGE, "a { width:t=\"10\" }\n");
  EXPECT_EQ(app::return_code, 0);
  ASSERT_NE(gui::scene, nullptr);
  EXPECT_NE(gui::findElement("b"), nullptr);
  viewer->actScene();
  viewer.reset();
  EXPECT_EQ(gui::scene, nullptr) << "the host takes its scene with it";
}

TEST_F(GuiViewerTest, LoadFailuresSetCodeOneAndTheHostRunsOn)
{
  struct Case
  {
    const char *blk, *css, *line;
  } cases[] = {
      {nullptr, "a {}", "Error: GUI skin file not found: %s"},
      {PAGE, nullptr, "Error: failed to load CSS"},
      {"root { a { id:t=\"a\" ", "a {}", "Error: failed to create datablock from GUI skin file"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.line);
    app::return_code = 0;
    testsupport::LogRecorder log;
    select(c.blk, c.css);
    EXPECT_EQ(app::return_code, 1);
    EXPECT_EQ(log.withFmt(c.line).size(), 1u);
    viewer->gkcButtonDown(nullptr, 30, false, L'a');
    viewer->actScene();
    viewer->actScene();
  }
}

// The style parser takes any text: a broken sheet is reported as scene
// errors, the rules it could read apply, and the host runs on.
TEST_F(GuiViewerTest, BrokenStylesAreReportedAndTheSceneStillBuilds)
{
  testsupport::LogRecorder log;
  select(PAGE, "a { width:t=\"10\" }\n}}} b { @@ ; \n c { color: ");
  bool reported = false;
  for (const std::string &l : log.texts(LOGLEVEL_ERR)) reported = reported || l.rfind("[GUI/E] ", 0) == 0;
  EXPECT_TRUE(reported);
  EXPECT_EQ(app::return_code, 0);
  ASSERT_NE(gui::findElement("b"), nullptr);
  viewer->gkcButtonDown(nullptr, 30, false, L'a');
  viewer->actScene();
  viewer->actScene();
}

TEST_F(GuiViewerTest, InputDuringAMessageBoxNeverArrives)
{
  select(PAGE, "a {}");
  testsupport::FakeKeyboard kbd;
  gui::is_modal_window_active = true;
  viewer->gkcButtonDown(&kbd, 30, false, L'a');
  viewer->gkcButtonUp(&kbd, 30);
  viewer->actScene();
  gui::is_modal_window_active = false;
  viewer->actScene();
  EXPECT_TRUE(viewer->keys.empty());

  viewer->gkcButtonDown(&kbd, 31, false, L's');
  viewer->actScene();
  EXPECT_EQ(viewer->keys, std::vector<int>{zagui::INPUT_KEY_PRESS * 1000 + 31});
}

TEST_F(GuiViewerTest, HeldTabMovesTheFocusOnce)
{
  // Tab stops from the markup: the style pass that starts a focus change rebuilds the bits.
  select("root { a { id:t=\"a\"; tabStop:t=\"yes\" } b { id:t=\"b\"; tabStop:t=\"yes\" } c { id:t=\"c\"; tabStop:t=\"yes\" } }\n",
         "a {}");
  HumanInput::raw_state_kbd.setKeyDown(15);
  viewer->actScene();
  zagui::Object *first = gui::scene->getFocused();
  ASSERT_NE(first, nullptr);
  viewer->actScene();
  viewer->actScene();
  EXPECT_EQ(gui::scene->getFocused(), first) << "held Tab moves once";
  HumanInput::raw_state_kbd.clrKeyDown(15);
  viewer->actScene();
  HumanInput::raw_state_kbd.setKeyDown(15);
  viewer->actScene();
  zagui::Object *second = gui::scene->getFocused();
  EXPECT_NE(second, first);
  HumanInput::raw_state_kbd.clrKeyDown(15);
  viewer->actScene();
  HumanInput::raw_state_kbd.setKeyDown(15);
  HumanInput::raw_state_kbd.setKeyDown(42);
  viewer->actScene();
  EXPECT_EQ(gui::scene->getFocused(), first) << "Shift+Tab goes back";
}

TEST_F(GuiViewerTest, SceneMessagesByType)
{
  select(PAGE, "a {}");
  testsupport::LogRecorder log;
  viewer->onMessage("note", zagui::ObjScene::MSG_NOTE);
  viewer->onMessage("odd", zagui::ObjScene::MessageType(7));
  EXPECT_TRUE(log.empty());
  viewer->onMessage("w", zagui::ObjScene::MSG_WARNING);
  viewer->onMessage("e", zagui::ObjScene::MSG_ERROR);
  viewer->onMessage("f", zagui::ObjScene::MSG_FATAL);
  EXPECT_EQ(log.texts(LOGLEVEL_WARN), std::vector<std::string>{"[GUI/W] w"});
  EXPECT_EQ(log.texts(LOGLEVEL_ERR), (std::vector<std::string>{"[GUI/E] e", "[GUI/F] f"}));
}
} // namespace
