// The "video" restart procedure on the recording fake driver: the settings it
// reads (and their defaults), the driver and window calls, the first frame,
// start-up failures with and without the fatal switch, and the shut-down.
#include <workCycle/gameScene.h>
#include <workCycle/videoInit.h>
#include <workCycle/workCycle.h>

#include <testSupport/fakeDrv3d.h>
#include <testSupport/fatalRecorder.h>
#include <testSupport/logRecorder.h>
#include <testSupport/settingsBlock.h>

#include <3d/drv3d.h>
#include <kernel/log.h>
#include <osApiWrappers/process.h>
#include <startup/globals.h>
#include <util/restartProc.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace workcycle_internal;
using testsupport::LogRecorder;

namespace
{
// Start-up reads and writes process-wide globals, so the fixture puts them back to known values
// before each start. The table tests also call SetUp and TearDown by hand for each row, so both
// must bear being run repeatedly.
struct Video : testing::Test
{
  // Empty means that the test has supplied no settings at all, which is how the defaults are
  // reached.
  std::optional<testsupport::SettingsBlock> blk;

  void SetUp() override
  {
    init_main_thread_id();
    fake_d3d::reset();
    blk.reset();
    // A start that gets through clears this flag and one that fails leaves it set, so it has to be
    // true beforehand for either outcome to show.
    window_initing = true;
    zarvo_set_game_act_rate(100);
    fixedActPerfFrame = 0;
    zgs_limit_fps = false;
    zgs_tex_quality = 0;
    zgs_tex_anisotropy = 1;
    lightmap_quality = 0;
    visibility_range_multiplier = 1.0f;
    zgs_display_gamma = 1.0f;
    is_static_bump_enabled = true;
    win32_set_main_wnd(nullptr);
  }
  void TearDown() override
  {
    // The mask has all bits but the top two. This also runs after a failed start, or when the test
    // has already shut down.
    shutdown_game(0x3FFFFFFF);
    blk.reset();
    // Assigned directly rather than through zarvo_select_game_scene: a scene local to the test
    // body is already destroyed here and must not get a sceneDeselected call.
    game_scene = nullptr;
  }
  void settings(const char *text)
  {
    blk.reset();
    blk.emplace(text);
  }
  // 1 asks for a window and 0 for full screen, whatever the settings say; -1 leaves the choice to
  // video/mode.
  void start(int windowed_mode = 1)
  {
    zarvo_init_video("zarvoWC", 3, nullptr, "Video test", windowed_mode);
    // The driver calls are made here, so after a shut-down this call alone starts the video again.
    zarvo_common_startup();
  }
};
} // namespace

TEST_F(Video, NoSettingsBlocksTakeTheDefaults)
{
  LogRecorder log;
  // The fixture does not reset the frame counter, so only the difference is checked.
  unsigned frames = zarvo_frame_no;
  start();
  // With no scene selected the first frame is just a clear, presented with update_screen(1), and
  // that swap accounts for the one counted frame. Gamma is set after the frame.
  EXPECT_EQ(fake_d3d::calls,
            (std::vector<std::string>{"init_driver", "init_video(1, zarvoWC, 3, Video test, proc)", "begin_scene",
                                      "clearview(7, 404040, 1, 0)", "end_scene", "update_screen(1)", "set_gamma(1)"}));
  EXPECT_TRUE(d3d::is_inited());
  EXPECT_NE(win32_get_main_wnd(), nullptr);
  EXPECT_EQ(zgs_on_swap_callback, &default_on_swap_callback);
  EXPECT_EQ(zarvo_frame_no, frames + 1);
  EXPECT_EQ(zarvo_get_game_act_rate(), 100);
  EXPECT_EQ(fixedActPerfFrame, 0);
  EXPECT_FALSE(zgs_limit_fps);
  EXPECT_TRUE(zgs_windowed_d3d);
  EXPECT_FLOAT_EQ(zgs_display_gamma, 1.0f);
  EXPECT_EQ(zgs_tex_anisotropy, 1);
  EXPECT_EQ(zgs_tex_quality, 0);
  EXPECT_FALSE(window_initing);
  EXPECT_TRUE(is_static_bump_enabled);
  EXPECT_TRUE(log.texts(LOGLEVEL_ERR).empty());

  fake_d3d::calls.clear();
  shutdown_game(0x3FFFFFFF);
  EXPECT_EQ(fake_d3d::calls, std::vector<std::string>{"release_driver"});
  EXPECT_FALSE(d3d::is_inited());
}

TEST_F(Video, SettingsTable)
{
  // One row is a settings text, the mode passed to start, and the values expected afterwards. With
  // mode -1, "fullscreen" or no mode gives full screen while "FullScreen" gives a window; the
  // quality names match in upper case too. An anisotropy of 0 becomes 1, and graphics gamma wins
  // over video gamma.
  struct Case
  {
    const char *blk;
    int windowedMode;
    bool windowed;
    // A negative act rate means a variable one, which allows a single act per frame: rate -60 with
    // 3 acts asked expects 1, while rate 25 keeps the 3.
    int actRate, fixedActs, anisotropy, texQuality, lightmapQuality;
    float gamma, visRange;
    bool limitFps, staticBump;
  } cases[] = {
      {"video{mode:t=\"FullScreen\";}", -1, true, 100, 0, 1, 0, 0, 1, 1, false, true},
      {"video{mode:t=\"fullscreen\";}", -1, false, 100, 0, 1, 0, 0, 1, 1, false, true},
      {"video{}", -1, false, 100, 0, 1, 0, 0, 1, 1, false, true},
      {"video{mode:t=\"windowed\";}", 0, false, 100, 0, 1, 0, 0, 1, 1, false, true},
      {"graphics{anisotropy:i=0;}", 1, true, 100, 0, 1, 0, 0, 1, 1, false, true},
      {"graphics{anisotropy:i=8;}", 1, true, 100, 0, 8, 0, 0, 1, 1, false, true},
      {"graphics{anisotropy:r=4.5;}", 1, true, 100, 0, 4, 0, 0, 1, 1, false, true},
      {"workcycle{act_rate:i=-60;fixed_act_per_frame:i=3;}", 1, true, -60, 1, 1, 0, 0, 1, 1, false, true},
      {"workcycle{act_rate:i=25;fixed_act_per_frame:i=3;}", 1, true, 25, 3, 1, 0, 0, 1, 1, false, true},
      {"graphics{texquality:t=\"Low\";lightmap_quality:t=\"ULTRALOW\";}", 1, true, 100, 0, 1, 2, 3, 1, 1, false, true},
      {"graphics{texquality:t=\"best\";lightmap_quality:t=\"medium\";}", 1, true, 100, 0, 1, 0, 1, 1, 1, false, true},
      {"video{gamma:r=1.8;}", 1, true, 100, 0, 1, 0, 0, 1.8f, 1, false, true},
      {"video{gamma:r=1.8;} graphics{gamma:r=2.2;}", 1, true, 100, 0, 1, 0, 0, 2.2f, 1, false, true},
      {"graphics{limitfps:b=yes;vis_range_mul:r=2.5;useStaticBump:b=no;}", 1, true, 100, 0, 1, 0, 0, 1, 2.5f, true, false},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.blk);
    SetUp();
    settings(c.blk);
    LogRecorder log;
    testsupport::FatalRecorder fatals;
    start(c.windowedMode);
    EXPECT_TRUE(fatals.empty());
    EXPECT_EQ(zgs_windowed_d3d, c.windowed);
    // 13 characters cover "init_video(1,", so the comparison ends just after the windowed
    // argument.
    EXPECT_EQ(fake_d3d::calls_of("init_video")[0].substr(0, 13), std::string("init_video(") + (c.windowed ? "1" : "0") + ",");
    EXPECT_EQ(zarvo_get_game_act_rate(), c.actRate);
    EXPECT_EQ(fixedActPerfFrame, c.fixedActs);
    EXPECT_EQ(zgs_tex_anisotropy, c.anisotropy);
    EXPECT_EQ(zgs_tex_quality, c.texQuality);
    EXPECT_EQ(lightmap_quality, c.lightmapQuality);
    EXPECT_FLOAT_EQ(zgs_display_gamma, c.gamma);
    // An assertion that stops the test, because the next line indexes the first entry.
    ASSERT_EQ(fake_d3d::calls_of("set_gamma").size(), 1u);
    // Skips the 10 characters of "set_gamma("; stof then stops at the closing bracket.
    EXPECT_FLOAT_EQ(std::stof(fake_d3d::calls_of("set_gamma")[0].substr(10)), c.gamma);
    EXPECT_FLOAT_EQ(visibility_range_multiplier, c.visRange);
    EXPECT_EQ(zgs_limit_fps, c.limitFps);
    EXPECT_EQ(is_static_bump_enabled, c.staticBump);
    bool incompatible = log.hasText("workcycle setup: fixed_act_per_frame is incompatible with variable act rate");
    EXPECT_EQ(incompatible, c.actRate < 0 && c.fixedActs);
    if (c.fixedActs)
    {
      EXPECT_TRUE(log.hasText("workcycle setup: fixed " + std::to_string(c.fixedActs) + " acts/frame"));
    }
    if (c.actRate == 25)
    {
      EXPECT_TRUE(log.hasText("workcycle setup: 25 acts/sec"));
    }
    if (c.actRate == -60)
    {
      EXPECT_TRUE(log.hasText("workcycle setup: variable act rate, target 60 frames/sec"));
    }
    TearDown();
  }
}

TEST_F(Video, DriverFailures)
{
  struct Case
  {
    const char *failing;
    bool fatal;
    const char *text;
  } cases[] = {
      {"init_driver", false, "Error initializing 3D driver:\nfake failure of init_driver"},
      {"init_driver", true, "Error initializing 3D driver:\nfake failure of init_driver"},
      {"init_video", false, "Error initializing video (fake):\nfake failure of init_video"},
      {"init_video", true, "Error initializing video (fake):\nfake failure of init_video"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(std::string(c.failing) + (c.fatal ? " fatal" : ""));
    SetUp();
    // The fatal rows load no settings, which also proves that the switch is on by default.
    if (!c.fatal) settings("video{fatalOnInitFailure:b=no;}");
    LogRecorder log;
    testsupport::FatalRecorder fatals;
    fake_d3d::fail_next(c.failing);
    start();
    EXPECT_EQ(fatals.messages(), c.fatal ? std::vector<std::string>{c.text} : std::vector<std::string>{});
    // The error is logged in both cases; the switch only decides whether it is raised as a fatal
    // too.
    EXPECT_TRUE(log.hasText(c.text));
    EXPECT_FALSE(d3d::is_inited());
    EXPECT_TRUE(window_initing);
    EXPECT_TRUE(fake_d3d::calls_of("begin_scene").empty());
    // A failing init_video is still recorded, hence 1; after a failed init_driver it is not even
    // tried.
    EXPECT_EQ(fake_d3d::calls_of("init_video").size(), strcmp(c.failing, "init_video") == 0 ? 1u : 0u);
    TearDown();
  }
}

TEST_F(Video, FirstFrameDrawsTheCurrentScene)
{
  struct Scene : ZarvoGameScene
  {
    std::vector<std::string> seen;
    void actScene() override {}
    void drawScene() override { seen.push_back("draw"); }
    void beforeDrawScene(int usec, float sec) override
    {
      // The seconds are cut to an integer, so "0" stands for anything below one second.
      seen.push_back("before " + std::to_string(usec) + " " + std::to_string((int)sec));
    }
  } scene;
  // Selected before start, because the first frame is drawn during start-up.
  zarvo_select_game_scene(&scene);
  start();
  EXPECT_EQ(scene.seen, (std::vector<std::string>{"before 0 0", "draw"}));
  // When a scene is current, clearing the target is left to it.
  EXPECT_TRUE(fake_d3d::calls_of("clearview").empty());
  // The restart below therefore runs without a scene.
  zarvo_select_game_scene(nullptr);

  // A failed begin: the scene is ended, nothing is presented.
  shutdown_game(0x3FFFFFFF);
  fake_d3d::calls.clear();
  fake_d3d::fail_next("begin_scene");
  zarvo_common_startup();
  // Skips the two driver initialisation calls. Gamma is still set although the frame failed.
  EXPECT_EQ(std::vector<std::string>(fake_d3d::calls.begin() + 2, fake_d3d::calls.end()),
            (std::vector<std::string>{"begin_scene", "end_scene", "set_gamma(1)"}));
}
