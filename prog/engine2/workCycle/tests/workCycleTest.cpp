// The work cycle on a driven clock (sleeps advance it) with the recording
// fake driver: act rates, catch-up limits, acts per frame, pacing, presents,
// the scene-less frame, the background pause, restarts and scene selection.
#include <workCycle/gameScene.h>
#include <workCycle/workCycle.h>

#include <perfMon/timeIntervalProfiler.h>

#include <testSupport/assertRecorder.h>
#include <testSupport/drivenClock.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/fatalRecorder.h>
#include <testSupport/logRecorder.h>

#include <kernel/log.h>
#include <osApiWrappers/process.h>
#include <startup/globals.h>
#include <startup/mainWndProc.h>
#include <util/delayedActions.h>
#include <util/restartProc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using namespace workcycle_internal;
using testsupport::DrivenClock;
using testsupport::LogRecorder;

namespace
{
// The clock goes on from one test to the next, as the work cycle's globals do.
int64_t clock_start = 1000000000;

struct Act
{
  int stepUsec, rate;
  float actTime;
};

struct CountingScene : ZarvoGameScene
{
  std::vector<Act> acts;
  std::vector<int64_t> drawsAt; // fake-clock ticks
  std::vector<std::pair<int, float>> beforeDraws;
  void actScene() override { acts.push_back({zarvo_game_time_step_usec, zarvo_game_act_rate, zarvo_game_act_time}); }
  void drawScene() override { drawsAt.push_back(DrivenClock::ticks()); }
};

struct BeforeDrawScene : CountingScene
{
  void beforeDrawScene(int usec, float game_sec) override { beforeDraws.push_back({usec, game_sec}); }
};

struct WorkCycle : testing::Test
{
  std::optional<DrivenClock> clock;

  void SetUp() override
  {
    init_main_thread_id();
    clock.emplace(clock_start);
    clock->driveSleeps(100); // a yield lets 100 us pass
    fake_d3d::reset();
    zgs_on_swap_callback = &default_on_swap_callback;
    application_active = zgs_app_active = true;
    window_initing = false;
    zgs_windowed_d3d = true;
    zgs_limit_fps = zgs_dont_use_cpu_in_background = false;
    frame_presented = true;
    suppress_d3d_update = false;
    fixedActPerfFrame = curFrameActs = 0;
    zarvo_set_game_act_rate(100);
    zarvo_reset_spent_work_time();
  }
  void TearDown() override
  {
    game_scene = nullptr; // the test's scenes are gone by now: nothing to tell
    TimeIntervalProfiler::Shutdown();
    clock_start = DrivenClock::ticks();
    clock.reset();
  }
};
} // namespace

TEST_F(WorkCycle, VariableRateActsOncePerTurnForTheTimeSinceTheLast)
{
  CountingScene scene;
  zarvo_select_game_scene(&scene);
  zarvo_set_game_act_rate(-30);
  EXPECT_EQ(minVariableRateActTimeUsec, 33333);
  EXPECT_EQ(zarvo_get_game_act_rate(), -30);
  DrivenClock::advanceUsec(5000);
  zarvo_work_cycle();
  ASSERT_EQ(scene.acts.size(), 1u);
  EXPECT_EQ(scene.acts[0].stepUsec, 5002);
  EXPECT_FLOAT_EQ(scene.acts[0].actTime, 0.005002f);
  EXPECT_EQ(scene.acts[0].rate, 199);
  EXPECT_EQ(scene.drawsAt.size(), 1u);

  // A half-second stall is one act of the 0.1 s cap, not five.
  DrivenClock::advanceUsec(500000);
  zarvo_work_cycle();
  ASSERT_EQ(scene.acts.size(), 2u);
  EXPECT_EQ(scene.acts[1].stepUsec, 100000);
  EXPECT_FLOAT_EQ(scene.acts[1].actTime, 0.1f);
  EXPECT_EQ(scene.acts[1].rate, 10);

  // Without the cap the act is as long as the stall; a short turn acts 100 us.
  zarvo_game_act_time_limited = false;
  DrivenClock::advanceUsec(500000);
  zarvo_work_cycle();
  zarvo_game_act_time_limited = true;
  EXPECT_EQ(scene.acts[2].stepUsec, 500002);
  zarvo_work_cycle();
  EXPECT_EQ(scene.acts[3].stepUsec, 100);
  EXPECT_EQ(scene.acts[3].rate, 10000);
}

TEST_F(WorkCycle, FixedRateCatchesUpWithinItsLimit)
{
  struct Case
  {
    int rate;
    int stallUsec;
    size_t acts;
  } cases[] = {
      {100, 3000000, 25}, // a quarter second of steps
      {2, 3000000, 2},    // two seconds' worth below rate 5
      {100, 35000, 3},    // no limit: whole steps, the rest stays due
      {4, 100000, 0},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.rate);
    CountingScene scene;
    zarvo_select_game_scene(&scene);
    zarvo_set_game_act_rate(c.rate);
    zarvo_reset_spent_work_time();
    DrivenClock::advanceUsec(c.stallUsec);
    zarvo_work_cycle();
    EXPECT_EQ(scene.acts.size(), c.acts);
    for (const Act &a : scene.acts) EXPECT_EQ(a.stepUsec, 1000000 / c.rate);
    if (c.stallUsec > 250000)
      EXPECT_EQ(last_wc_time, DrivenClock::ticks()); // the spent time was reset
    else
      EXPECT_EQ(last_wc_time, DrivenClock::ticks() - (c.stallUsec % (1000000 / c.rate)) * 100);
  }
}

TEST_F(WorkCycle, FixedActsPerFrameHoldTheFrameAndDropExtraSteps)
{
  CountingScene scene;
  zarvo_select_game_scene(&scene);
  fixedActPerfFrame = 2;
  DrivenClock::advanceUsec(10000);
  zarvo_work_cycle();
  EXPECT_EQ(scene.acts.size(), 1u);
  EXPECT_TRUE(scene.drawsAt.empty());
  DrivenClock::advanceUsec(10000);
  zarvo_work_cycle();
  EXPECT_EQ(scene.acts.size(), 2u);
  EXPECT_EQ(scene.drawsAt.size(), 1u);
  EXPECT_EQ(curFrameActs, 0);
  DrivenClock::advanceUsec(30000); // three steps due: two acts, one consumed unacted
  zarvo_work_cycle();
  EXPECT_EQ(scene.acts.size(), 4u);
  EXPECT_EQ(scene.drawsAt.size(), 2u);
  EXPECT_EQ(last_wc_time, DrivenClock::ticks());
}

TEST_F(WorkCycle, PacingSleepsUntilTheFrameIsDueAndDrawsAtTheAskedRate)
{
  // Each case runs turns for four simulated seconds and counts the frames of
  // the last three: sleeps that wake late and frames that cost time are made
  // up for, and the wait never spins.
  static int oversleep_usec;
  static std::vector<int> asked;
  struct Case
  {
    const char *what;
    int rate;
    int oversleepUsec, drawCostUsec, sleepBetweenTurnsMs;
    int frames, acts; // in three seconds
  } cases[] = {
      {"variable rate, turns back to back", -30, 0, 0, 0, 90, -1},
      {"sleeps wake late, frames cost time", -30, 700, 5000, 0, 90, -1},
      {"the launcher's loop: 30 ms between turns", -30, 0, 2000, 30, 90, -1},
      {"fixed rate: a frame after each act", 100, 0, 0, 0, 300, 300},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    struct PacedScene : CountingScene
    {
      int costUsec = 0;
      void drawScene() override
      {
        CountingScene::drawScene();
        DrivenClock::advanceUsec(costUsec);
      }
    } scene;
    scene.costUsec = c.drawCostUsec;
    oversleep_usec = c.oversleepUsec;
    set_sleep_source(
        [](int ms)
        {
          asked.push_back(ms);
          DrivenClock::advanceUsec(ms * 1000 + oversleep_usec);
        });
    asked.clear();
    zarvo_select_game_scene(&scene);
    zarvo_set_game_act_rate(c.rate);
    zgs_limit_fps = true;
    zarvo_reset_spent_work_time();
    const int64_t t0 = DrivenClock::ticks(), second = 100000000;
    std::vector<int64_t> actsAt;
    size_t turns = 0;
    while (DrivenClock::ticks() < t0 + 4 * second)
    {
      size_t acts = scene.acts.size();
      zarvo_work_cycle();
      turns++;
      if (scene.acts.size() > acts) actsAt.push_back(DrivenClock::ticks());
      if (c.sleepBetweenTurnsMs) sleep_msec(c.sleepBetweenTurnsMs);
    }
    auto in_window = [&](const std::vector<int64_t> &at)
    { return std::count_if(at.begin(), at.end(), [&](int64_t t) { return t >= t0 + second && t < t0 + 4 * second; }); };
    EXPECT_NEAR(in_window(scene.drawsAt), c.frames, 1);
    if (c.acts >= 0)
    {
      EXPECT_NEAR(in_window(actsAt), c.acts, 1);
    }
    // No spinning: every wait is a sleep, at most two turns to a frame.
    EXPECT_EQ(std::count(asked.begin(), asked.end(), 0), 0);
    EXPECT_LE(turns, 2 * scene.drawsAt.size() + 2);
    const int period = c.rate < 0 ? 1000000 / -c.rate : 1000000 / c.rate;
    for (size_t i = 1; i < scene.drawsAt.size(); i++) EXPECT_GE((scene.drawsAt[i] - scene.drawsAt[i - 1]) / 100, period / 2);
    zarvo_select_game_scene(nullptr);
  }
}

TEST_F(WorkCycle, ActRatesOutOfRangeAreFatal)
{
  testsupport::FatalRecorder fatals;
  zarvo_set_game_act_rate(50);
  for (int rate : {0, 10001, -1000001})
  {
    zarvo_set_game_act_rate(rate);
    EXPECT_EQ(fatals.messages().back(), "incorrect act rate: " + std::to_string(rate));
  }
  EXPECT_EQ(fatals.messages().size(), 3u);
  EXPECT_EQ(zarvo_get_game_act_rate(), 50);
  EXPECT_EQ(zarvo_game_time_step_usec, 20000);
  zarvo_set_game_act_rate(10000);
  zarvo_set_game_act_rate(-1000000);
  EXPECT_EQ(minVariableRateActTimeUsec, 1);
  EXPECT_EQ(fatals.messages().size(), 3u);
}

TEST_F(WorkCycle, FramesPresentLazilyThenBlockingInTheNextTurn)
{
  DrivenClock::advanceUsec(10000);
  unsigned frames = zarvo_frame_no;
  zarvo_work_cycle();
  // The profiler's first use asks the timestamp frequency once per process.
  std::erase(fake_d3d::calls, "driver_command(25)");
  // No scene: the frame clears the whole target to black, depth 1; the lazy
  // present at the end of the turn does not present.
  EXPECT_EQ(fake_d3d::calls,
            (std::vector<std::string>{"driver_command(16)", "driver_command(11)", "begin_scene", "setview(0, 0, 1280, 720, 0, 1)",
                                      "clearview(7, 0, 1, 0)", "end_scene", "driver_command(12)", "driver_command(11)",
                                      "update_screen(0)", "driver_command(12)"}));
  EXPECT_FALSE(frame_presented);
  EXPECT_EQ(zarvo_frame_no, frames);

  // The next turn's act loop tries lazily again, then presents blocking
  // before its own frame; the swap counts the frame.
  fake_d3d::calls.clear();
  DrivenClock::advanceUsec(10000);
  zarvo_work_cycle();
  EXPECT_EQ(fake_d3d::calls_of("update_screen"),
            (std::vector<std::string>{"update_screen(0)", "update_screen(1)", "update_screen(0)"}));
  EXPECT_EQ(zarvo_frame_no, frames + 1);

  // A blocked present that fails ends the turn before drawing.
  fake_d3d::calls.clear();
  fake_d3d::fail_next("update_screen");
  DrivenClock::advanceUsec(10000);
  zarvo_work_cycle();
  EXPECT_TRUE(fake_d3d::calls_of("begin_scene").empty());
  EXPECT_EQ(zarvo_frame_no, frames + 1);

  // Suppressed updates never present; a fatal error in progress skips the draw only.
  fake_d3d::calls.clear();
  zarvo_suppress_d3d_update(true);
  fake_d3d::in_fatal = true;
  DrivenClock::advanceUsec(10000);
  zarvo_work_cycle();
  zarvo_suppress_d3d_update(false);
  EXPECT_TRUE(fake_d3d::calls_of("update_screen").empty());
  EXPECT_TRUE(fake_d3d::calls_of("begin_scene").empty());
  EXPECT_EQ(fake_d3d::calls_of("driver_command(16)").size(), 1u);
}

TEST_F(WorkCycle, FailedBeginSceneStillEndsTheSceneAndReleasesTheDriver)
{
  BeforeDrawScene scene;
  zarvo_select_game_scene(&scene);
  fake_d3d::fail_next("begin_scene");
  DrivenClock::advanceUsec(10000);
  zarvo_work_cycle();
  EXPECT_TRUE(scene.drawsAt.empty());
  ASSERT_EQ(scene.beforeDraws.size(), 1u);
  EXPECT_EQ(scene.beforeDraws[0].first, 10000);
  EXPECT_FLOAT_EQ(scene.beforeDraws[0].second, 0.01f);
  std::vector<std::string> tail(fake_d3d::calls.end() - 6, fake_d3d::calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"begin_scene", "end_scene", "driver_command(12)", "driver_command(11)",
                                            "update_screen(0)", "driver_command(12)"}));
}

TEST_F(WorkCycle, SwapCallbackTimesFramesAndCallsTheHooks)
{
  static std::vector<std::string> order;
  order.clear();
  default_on_swap_callback(); // a previous swap to time from
  zwc_hook_after_frame = [] { order.push_back("after"); };
  zwc_hook_before_frame = [] { order.push_back("before"); };
  zwc_hook_ts_before_frame = [] { order.push_back("ts"); };
  zwc_hook_fps_log = [](int32_t t) { order.push_back("fps " + std::to_string(t)); };
  lastFrameTime = -1;
  DrivenClock::advanceUsec(1000000000LL); // after a reset, an interval past 999999999 us is no frame time
  default_on_swap_callback();
  DrivenClock::advanceUsec(16000);
  default_on_swap_callback();
  zwc_hook_after_frame = zwc_hook_before_frame = zwc_hook_ts_before_frame = nullptr;
  zwc_hook_fps_log = nullptr;
  EXPECT_EQ(order, (std::vector<std::string>{"before", "ts", "fps 0", "after", "before", "ts", "fps 16000"}));
}

TEST_F(WorkCycle, InactiveFullScreenSleepsAndActsNothingForTheTimeAway)
{
  CountingScene scene;
  zarvo_select_game_scene(&scene);
  zarvo_set_game_act_rate(-30);
  zgs_windowed_d3d = false;
  zgs_dont_use_cpu_in_background = true;
  static int finished = 0;
  finished = 0;
  tql::on_frame_finished = [] { finished++; };
  main_window_proc(nullptr, WM_ACTIVATE, 0, 0);
  EXPECT_FALSE(application_active);
  for (int i = 0; i < 5; i++) zarvo_work_cycle();
  EXPECT_EQ(DrivenClock::sleeps(), std::vector<int>(5, 200));
  EXPECT_TRUE(scene.acts.empty());
  EXPECT_EQ(finished, 5);
  EXPECT_EQ(lastFrameTime, -1);

  main_window_proc(nullptr, WM_ACTIVATE, 1, 0);
  EXPECT_TRUE(application_active && zgs_app_active);
  DrivenClock::advanceUsec(5000);
  zarvo_work_cycle();
  tql::on_frame_finished = nullptr;
  ASSERT_EQ(scene.acts.size(), 1u);
  EXPECT_EQ(scene.acts[0].stepUsec, 5002); // not the second spent away
}

TEST_F(WorkCycle, InactiveFullScreenWithoutThePauseActsButDoesNotDraw)
{
  CountingScene scene;
  zarvo_select_game_scene(&scene);
  zgs_windowed_d3d = false;
  window_initing = true; // activation during the video start-up changes nothing
  main_window_proc(nullptr, WM_ACTIVATE, 0, 0);
  EXPECT_TRUE(application_active);
  window_initing = false;
  main_window_proc(nullptr, WM_ACTIVATE, 0, 0);
  EXPECT_FALSE(application_active);
  DrivenClock::advanceUsec(20000);
  zarvo_work_cycle();
  EXPECT_EQ(scene.acts.size(), 2u);
  EXPECT_TRUE(scene.drawsAt.empty());
  EXPECT_EQ(lastFrameTime, 1);
}

TEST_F(WorkCycle, RestartRequestRunsTheProceduresAgain)
{
  struct Proc final : SRestartProc
  {
    int starts = 0, stops = 0;
    Proc() : SRestartProc(0x10, 50) {}
    const char *procname() override { return "counting"; }
    void startup() override { starts++; }
    void shutdown() override { stops++; }
  };
  static Proc proc;
  add_restart_proc(&proc);
  startup_game(0x10);
  EXPECT_EQ(proc.starts, 1);
  LogRecorder log;
  set_restart_flags(0x10 | (int)0x80000000u);
  DrivenClock::advanceUsec(300000);
  zarvo_work_cycle();
  EXPECT_EQ(proc.stops, 1);
  EXPECT_EQ(proc.starts, 2);
  EXPECT_TRUE(log.hasText("\nRestarting...\n"));
  EXPECT_EQ(log.withFmt("\n\nRestarted in %d ms\n").size(), 1u);
  EXPECT_EQ(is_restart_required((int)0xBFFFFFFFu) & (int)0x80000000u, 0);
  EXPECT_TRUE(fake_d3d::calls_of("begin_scene").size() == 1);
  shutdown_game(0x10 | RESTART_REMOVE_SHUT_DOWN);
}

namespace
{
// A scene whose handlers re-select as told.
struct PickyScene : CountingScene
{
  ZarvoGameScene *onDeselect = nullptr, *onSelect = nullptr;
  bool reselectOnDeselect = false, reselectOnSelect = false;
  std::vector<std::string> told;
  void sceneSelected(ZarvoGameScene *prev) override
  {
    told.push_back(prev == this ? "selected(self)" : "selected");
    if (reselectOnSelect && prev != this) zarvo_select_game_scene(onSelect);
  }
  void sceneDeselected(ZarvoGameScene *) override
  {
    told.push_back("deselected");
    if (reselectOnDeselect) zarvo_select_game_scene(onDeselect);
  }
};
} // namespace

TEST_F(WorkCycle, SceneSelectionWithRefusals)
{
  PickyScene a, b, c;
  zarvo_select_game_scene(&a);
  EXPECT_EQ(zarvo_get_current_game_scene(), &a);

  // The old scene keeps itself current.
  {
    LogRecorder log;
    a.reselectOnDeselect = true;
    a.onDeselect = &a;
    zarvo_select_game_scene(&b);
    a.reselectOnDeselect = false;
    EXPECT_EQ(zarvo_get_current_game_scene(), &a);
    EXPECT_TRUE(b.told.empty());
    ASSERT_EQ(log.withFmt("ZarvoGameScene %p rejected change to %p").size(), 1u);
  }

  // The new scene selects null: with keep_prev false nothing stays current.
  {
    LogRecorder log;
    b.reselectOnSelect = true;
    b.onSelect = nullptr;
    zarvo_select_game_scene(&b);
    EXPECT_EQ(zarvo_get_current_game_scene(), nullptr);
    EXPECT_EQ(log.withFmt("ZarvoGameScene %p rejected change from %p").size(), 1u);
  }

  // With keep_prev the old one stays current and is told again.
  zarvo_select_game_scene(&a);
  b.onSelect = &a;
  a.told.clear();
  zarvo_select_game_scene(&b, true);
  EXPECT_EQ(zarvo_get_current_game_scene(), &a);
  EXPECT_EQ(a.told, (std::vector<std::string>{"deselected", "selected(self)"}));
  b.reselectOnSelect = false;

  // A handler may not pick a third scene.
  testsupport::AssertRecorder asserts;
  a.reselectOnDeselect = true;
  a.onDeselect = &c;
  zarvo_select_game_scene(&b);
  a.reselectOnDeselect = false;
  ASSERT_EQ(asserts.entries().size(), 1u);
  EXPECT_EQ(asserts.entries()[0].cond, "scene == game_scene || scene == tmp_next_game_scene");
  EXPECT_EQ(asserts.entries()[0].fmt, "old_scene=%p tmp_sel_game_scene=%p new_scene=%p");
  EXPECT_EQ(zarvo_get_current_game_scene(), &a); // c was taken as the old scene's refusal
}

TEST_F(WorkCycle, DebugTimingLogStartsWithTheNextFrame)
{
  CountingScene scene;
  zarvo_select_game_scene(&scene);
  LogRecorder log;
  workcycleperf::enable_debug(true);
  EXPECT_FALSE(workcycleperf::debug_on);
  DrivenClock::advanceUsec(10000);
  zarvo_work_cycle(); // copies the request at its frame's start
  EXPECT_TRUE(workcycleperf::debug_on);
  EXPECT_EQ(log.withFmt("frame start #%u, at %d ms").size(), 1u);
  DrivenClock::advanceUsec(10000);
  zarvo_work_cycle();
  for (const char *fmt : {"== act:  endt=%6d us, dur=%6d us, elaps=%d", "== present(1): dur=%6d us", "frame end: %6d us, %.1ffps",
                          "====== scene:  dur=%6d us", "==== draw: dur=%6d us", "== p(0): endt=%6d us"})
    EXPECT_FALSE(log.withFmt(fmt).empty()) << fmt;
  workcycleperf::enable_debug(false);
  DrivenClock::advanceUsec(10000);
  zarvo_work_cycle();
  EXPECT_FALSE(workcycleperf::debug_on);
}

TEST_F(WorkCycle, FramesOutsideATurnAndNestedTurns)
{
  BeforeDrawScene scene;
  zarvo_select_game_scene(&scene);
  DrivenClock::advanceUsec(7000);
  zarvo_draw_scene_and_gui(false, true);
  EXPECT_TRUE(scene.beforeDraws.empty());
  DrivenClock::advanceUsec(3000);
  zarvo_draw_scene_and_gui(true, false);
  ASSERT_EQ(scene.beforeDraws.size(), 1u);
  EXPECT_EQ(scene.beforeDraws[0], std::make_pair(3000, 0.0f));
  EXPECT_EQ(scene.drawsAt.size(), 2u);
  EXPECT_TRUE(fake_d3d::calls_of("update_screen").empty());
  EXPECT_TRUE(scene.acts.empty());
  EXPECT_EQ(zarvo_get_in_frame_time_usec(), 0);

  fake_d3d::calls.clear();
  zarvo_work_cycle_clear_screen();
  EXPECT_EQ(fake_d3d::calls,
            (std::vector<std::string>{"begin_scene", "set_render_target()", "clearview(1, 0, 0, 0)", "end_scene"}));
  frame_presented = false;
  zarvo_work_cycle_flush_pending_frame();
  EXPECT_TRUE(frame_presented);
  EXPECT_EQ(fake_d3d::calls_of("update_screen"), std::vector<std::string>{"update_screen(1)"});

  // A turn run from inside an act nests; every exit restores the depth.
  struct NestingScene : CountingScene
  {
    int depthSeen = 0;
    void actScene() override
    {
      CountingScene::actScene();
      if (acts.size() > 1) return;
      depthSeen = zarvo_workcycle_depth;
      DrivenClock::advanceUsec(10000);
      zarvo_work_cycle();
    }
  } nesting;
  zarvo_select_game_scene(&nesting);
  zarvo_reset_spent_work_time();
  DrivenClock::advanceUsec(10000);
  zarvo_work_cycle();
  EXPECT_EQ(nesting.depthSeen, 1);
  EXPECT_EQ(nesting.acts.size(), 2u);
  EXPECT_EQ(zarvo_workcycle_depth, 0);
}

TEST_F(WorkCycle, TurnStartRunsDelayedActionsThenTheStartHook)
{
  static std::vector<std::string> order;
  order.clear();
  add_delayed_callback([](void *) { order.push_back("delayed"); }, nullptr);
  zgs_on_zarvo_cycle_start = [] { order.push_back("start"); };
  zarvo_work_cycle();
  EXPECT_EQ(order, (std::vector<std::string>{"delayed", "start"}));
  zwc_alloc_perform_delayed_actions = false;
  add_delayed_callback([](void *) { order.push_back("delayed"); }, nullptr);
  zarvo_work_cycle();
  EXPECT_EQ(order.size(), 3u);
  zwc_alloc_perform_delayed_actions = true;
  zgs_on_zarvo_cycle_start = nullptr;
  zarvo_work_cycle();
  EXPECT_EQ(order.back(), "delayed");
}

TEST_F(WorkCycle, CanDrawHookPostponesTheFrame)
{
  CountingScene scene;
  zarvo_select_game_scene(&scene);
  static std::vector<int> asked;
  static int yes_at = 0;
  zwc_can_draw_next_frame = [](uint32_t, int32_t until_act)
  {
    asked.push_back(until_act);
    return (int)asked.size() == yes_at;
  };
  struct Case
  {
    int afterUsec; // since the last act's step
    int yesAt;     // which question is answered true (0: none)
    size_t asks, draws;
    std::vector<int> sleeps;
  } cases[] = {
      {9000, 0, 1, 0, {}},  // under 2000 us to the next act: give up at once
      {5000, 0, 2, 0, {1}}, // else wait a millisecond and ask once more
      {5000, 2, 2, 1, {1}}, // the second answer lets the frame be drawn
      {5000, 1, 1, 1, {}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.afterUsec);
    asked.clear();
    DrivenClock::clearSleeps();
    yes_at = c.yesAt;
    scene.drawsAt.clear();
    zarvo_reset_spent_work_time();
    DrivenClock::advanceUsec(10000 + c.afterUsec); // one step acted, the rest counts toward the next
    zarvo_work_cycle();
    EXPECT_EQ(asked.size(), c.asks);
    EXPECT_EQ(asked[0], 10000 - c.afterUsec);
    EXPECT_EQ(scene.drawsAt.size(), c.draws);
    EXPECT_EQ(DrivenClock::sleeps(), c.sleeps);
  }
  zwc_can_draw_next_frame = nullptr;
}

TEST_F(WorkCycle, UnchangedScenesKeepTheScreenAndThePace)
{
  // Acts every turn at 30 frames a second; reports changes only when told.
  struct QuietScene : BeforeDrawScene
  {
    bool changes = false;
    bool hasChangesToDraw() override { return changes; }
  } scene;
  zarvo_select_game_scene(&scene);
  zarvo_set_game_act_rate(-30);
  zgs_limit_fps = true;
  zarvo_reset_spent_work_time();
  auto turns = [&](int n)
  {
    fake_d3d::calls.clear();
    DrivenClock::clearSleeps();
    const size_t draws = scene.drawsAt.size();
    for (int i = 0; i < n; i++) zarvo_work_cycle();
    return scene.drawsAt.size() - draws;
  };

  // The selection asks for a frame whatever the scene says; then nothing is
  // drawn or presented, yet every turn acts and sleeps to the frame's time.
  EXPECT_EQ(turns(1), 1u);
  const size_t acts = scene.acts.size();
  const int64_t t0 = DrivenClock::ticks();
  EXPECT_EQ(turns(30), 0u);
  EXPECT_EQ(scene.acts.size(), acts + 30);
  EXPECT_EQ(fake_d3d::calls_of("begin_scene").size(), 0u);
  EXPECT_EQ(fake_d3d::calls_of("update_screen"), std::vector<std::string>{"update_screen(1)"}) << "the last frame's own present";
  EXPECT_NEAR(double(DrivenClock::ticks() - t0) / 100, 30 * 33333, 33333);
  const std::vector<int> slept = DrivenClock::sleeps();
  EXPECT_EQ(std::count(slept.begin(), slept.end(), 0), 0) << "no spinning";

  // A change is drawn in the turn that acted it; its frame spans the skipped
  // turns' time and game time.
  scene.beforeDraws.clear();
  scene.changes = true;
  EXPECT_EQ(turns(1), 1u);
  scene.changes = false;
  ASSERT_EQ(scene.beforeDraws.size(), 1u);
  EXPECT_NEAR(scene.beforeDraws[0].first, 31 * 33333, 2 * 33333);
  EXPECT_NEAR(scene.beforeDraws[0].second, 31 * 0.033333, 2 * 0.033333);
  EXPECT_EQ(turns(3), 0u);

  // What the window or the driver asks for is drawn once.
  zarvo_request_redraw();
  EXPECT_EQ(turns(3), 1u);
  redraw_requested = true; // as an expose or a device reset sets it
  EXPECT_EQ(turns(3), 1u);

  // Off, every turn draws.
  zwc_skip_unchanged_frames = false;
  EXPECT_EQ(turns(3), 3u);
  zwc_skip_unchanged_frames = true;
  zgs_limit_fps = false;
  zarvo_select_game_scene(nullptr);
}
