// One turn of the main loop: restarts, window events, acts at the act rate,
// pacing, drawing and lazy or blocking presents; and the swap callback.
//
// Contents:
//   1. Globals and hooks
//   2. Act rate and spent time
//   3. Acts and presents
//   4. Drawing
//   5. Pacing
//   6. The turn
//   7. Other entry points and the swap callback
#include <workCycle/gameScene.h>
#include <workCycle/workCycle.h>

#include <perfMon/timeIntervalProfiler.h>

#include <3d/drv3d.h>
#include <kernel/fatal.h>
#include <kernel/log.h>
#include <kernel/refTime.h>
#include <osApiWrappers/process.h>
#include <osApiWrappers/x11Window.h>
#include <startup/globals.h>
#include <startup/inpDevDrv.h>
#include <util/delayedActions.h>
#include <util/restartProc.h>

#include <limits.h>

// --- 1. Globals and hooks ------------------------------------------------------

int zarvo_game_act_rate = 100;
int zarvo_game_time_step_usec = 10000;
float zarvo_game_act_time = 0.01f;
float zarvo_game_time_scale = 1.0f;
bool zarvo_game_act_time_limited = true;
bool frame_presented = true;
int zarvo_workcycle_depth = 0;
bool suppress_d3d_update = false;
bool zgs_limit_fps = false;
bool zgs_draw_fps = false;
bool zgs_dont_use_cpu_in_background = false;
bool zwc_alloc_perform_delayed_actions = true;
bool zwc_alloc_perform_delayed_actions_in_internal_winloop = true;
bool grs_draw_wire = false;
bool zwc_skip_unchanged_frames = true;

void (*zgs_on_zarvo_cycle_start)() = nullptr;
bool (*zwc_can_draw_next_frame)(uint32_t, int32_t) = nullptr;
void (*zwc_hook_after_frame)() = nullptr;
void (*zwc_hook_before_frame)() = nullptr;
void (*zwc_hook_ts_before_frame)() = nullptr;
void (*zwc_hook_fps_log)(int32_t) = nullptr;
// tql::on_frame_finished belongs to the driver's quality control (3d/tql.h).

namespace workcycleperf
{
bool debug_on = false;
int64_t ref_frame_start = 0;
} // namespace workcycleperf

namespace workcycle_internal
{
int minVariableRateActTimeUsec = 0;
int fixedActPerfFrame = 0;
int curFrameActs = 0;
float gametimeElapsed = 0;
int64_t last_wc_time = 0;
int64_t last_draw_time = 0;
int lastFrameTime = -1;
bool enable_idle_priority = true;
int inInternalWinLoop = 0;
} // namespace workcycle_internal

using namespace workcycle_internal;
namespace TIP = TimeIntervalProfiler;

namespace
{
bool debug_requested = false;
int64_t last_swap_ticks = 0;
// How late the last paced frame started against its due time (microseconds,
// at most half a period). The next frame is due that much earlier than one
// period after the last, so frames keep to a grid of whole periods and a
// sleep's lateness does not lower the rate.
int frame_lead_usec = 0;
// Microseconds of the frames skipped since the last drawn one: the next
// drawn frame's interval spans them.
int64_t skipped_usec = 0;

int usec_since(int64_t ticks, int64_t now)
{
  int64_t d = ref_time_delta_to_usec(now - ticks);
  return d > INT_MAX ? INT_MAX : (int)d;
}
int usec_since(int64_t ticks)
{
  return usec_since(ticks, ref_time_ticks());
}
int frame_usec()
{
  return usec_since(workcycleperf::ref_frame_start);
}
} // namespace

// --- 2. Act rate and spent time --------------------------------------------------

void zarvo_set_game_act_rate(int rate)
{
  // Below -1000000 the minimum turn length would round to 0 (read as a fixed
  // rate), and the negation of the lowest int does not exist.
  if (rate == 0 || rate > 10000 || rate < -1000000)
  {
    ZAR_FATAL("incorrect act rate: %d", rate);
    return;
  }
  if (rate < 0)
  {
    minVariableRateActTimeUsec = 1000000 / -rate;
    return;
  }
  zarvo_game_act_rate = rate;
  zarvo_game_time_step_usec = 1000000 / rate;
  zarvo_game_act_time = 1.0f / rate;
  minVariableRateActTimeUsec = 0;
}

int zarvo_get_game_act_rate()
{
  return minVariableRateActTimeUsec ? -1000000 / minVariableRateActTimeUsec : zarvo_game_act_rate;
}

void zarvo_reset_spent_work_time()
{
  last_wc_time = last_draw_time = ref_time_ticks();
  gametimeElapsed = 0;
  lastFrameTime = -1;
  frame_lead_usec = 0;
  skipped_usec = 0;
}

// --- 3. Acts and presents ------------------------------------------------------------

namespace
{
void perform_act()
{
  TIP::Scope act("act");
  if (global_cls_drv_joy) global_cls_drv_joy->updateDevices();
  if (global_cls_drv_mouse) global_cls_drv_mouse->updateDevices();
  if (game_scene)
  {
    TIP::Scope scene("actScene");
    game_scene->actScene();
  }
}

void timed_act(int extra_usec = -1)
{
  int64_t t0 = workcycleperf::debug_on ? ref_time_ticks() : 0;
  perform_act();
  if (!workcycleperf::debug_on) return;
  if (extra_usec < 0)
    debug("== act:  endt=%6d us, dur=%6d us", frame_usec(), usec_since(t0));
  else
    debug("== act:  endt=%6d us, dur=%6d us, elaps=%d", frame_usec(), usec_since(t0), extra_usec);
}

void present(bool blocking)
{
  TIP::Scope section(blocking ? "blockedPresent" : "lazyPresent");
  d3d::driver_command(DRV3D_COMMAND_ACQUIRE_OWNERSHIP);
  frame_presented = d3d::update_screen(blocking);
  d3d::driver_command(DRV3D_COMMAND_RELEASE_OWNERSHIP);
}

void lazy_present()
{
  if (!frame_presented && !suppress_d3d_update) present(false);
}

// The acts of a variable-rate turn: one, as long as the time since the last.
void act_variable()
{
  int64_t now = ref_time_ticks();
  int frame_time = usec_since(last_wc_time, now) + 2;
  last_wc_time = now;
  int step, rate;
  float act_time;
  if (zarvo_game_act_time_limited && frame_time > 100000)
    step = 100000, act_time = 0.1f, rate = 10;
  else if (frame_time > 99)
    step = frame_time, act_time = frame_time * 1e-6f, rate = (int)(1 / act_time);
  else
    step = 100, act_time = 0.0001f, rate = 10000;
  zarvo_game_time_step_usec = step;
  zarvo_game_act_time = act_time;
  zarvo_game_act_rate = rate;
  lastFrameTime = 0;
  gametimeElapsed += act_time * zarvo_game_time_scale;
  timed_act();
}

// The acts of a fixed-rate turn: whole steps until real time is caught up,
// at most a quarter second of them (two seconds' worth at rates below 5).
void act_fixed()
{
  const int step = zarvo_game_time_step_usec;
  const int rate = zarvo_game_act_rate;
  int due = usec_since(last_wc_time);
  while (due >= step)
  {
    bool reset_after = false;
    if (due > 250000)
    {
      if (rate >= 5)
      {
        if (step > 250000)
        {
          zarvo_reset_spent_work_time();
          return;
        }
        due = 250000;
        reset_after = true;
      }
      else if ((int64_t)due * rate > 2000000)
      {
        due = 2000000 / rate;
        if (due < step)
        {
          zarvo_reset_spent_work_time();
          return;
        }
        reset_after = true;
      }
    }
    while (due >= step)
    {
      last_wc_time = rel_ref_time_ticks(last_wc_time, step);
      due -= step;
      if (fixedActPerfFrame && curFrameActs >= fixedActPerfFrame) continue; // the step is consumed unacted
      gametimeElapsed += zarvo_game_act_time * zarvo_game_time_scale;
      timed_act(due);
      curFrameActs++;
    }
    if (reset_after) zarvo_reset_spent_work_time();
    if (frame_presented || suppress_d3d_update) break;
    present(false);
    if (frame_presented) break;
    due = usec_since(last_wc_time);
  }
}

// --- 4. Drawing ------------------------------------------------------------------------

void draw_frame(bool call_before_draw, float game_time)
{
  int64_t now = ref_time_ticks();
  int64_t interval = skipped_usec + usec_since(last_draw_time, now);
  int draw_interval = interval > INT_MAX ? INT_MAX : (int)interval;
  skipped_usec = 0;
  last_draw_time = now;
  curFrameActs = 0;
  if (d3d::driver_command(DRV3D_COMMAND_IS_IN_FATAL) > 0) return;
  int64_t t0 = workcycleperf::debug_on ? ref_time_ticks() : 0;
  d3d::driver_command(DRV3D_COMMAND_ACQUIRE_OWNERSHIP);
  if (call_before_draw && game_scene && !game_scene->noBeforeDraw)
  {
    TIP::Scope section("beforeDraw");
    int64_t b0 = workcycleperf::debug_on ? ref_time_ticks() : 0;
    game_scene->beforeDrawScene(draw_interval, game_time);
    if (workcycleperf::debug_on)
    {
      debug("==== br:   dur=%6d us", usec_since(b0));
      debug("==== brUI: dur=%6d us", 0);
    }
  }
  if (d3d::begin_scene())
  {
    {
      TIP::Scope section("drawScene");
      if (game_scene)
      {
        int64_t s0 = workcycleperf::debug_on ? ref_time_ticks() : 0;
        if (grs_draw_wire) d3d::setwire(true);
        game_scene_renderer->render(*game_scene);
        if (grs_draw_wire) d3d::setwire(false);
        if (workcycleperf::debug_on) debug("====== scene:  dur=%6d us", usec_since(s0));
      }
      else
      {
        int w = 0, h = 0;
        if (d3d::get_target_size(w, h)) d3d::setview(0, 0, w, h, 0, 1);
        d3d::clearview(CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, E3DCOLOR{0}, 1.0f, 0);
      }
    }
    TIP::TickEnd();
  }
  d3d::end_scene();
  d3d::driver_command(DRV3D_COMMAND_RELEASE_OWNERSHIP);
  if (workcycleperf::debug_on) debug("==== draw: dur=%6d us", usec_since(t0));
}

bool frame_wanted()
{
  return !zwc_skip_unchanged_frames || redraw_requested || !game_scene || game_scene->hasChangesToDraw();
}

// A frame that would show what is on screen: its time passes as a drawn
// frame's would (the pacing grid, the acts per frame), and its game time
// goes to the next drawn frame.
void skip_frame()
{
  int64_t now = ref_time_ticks();
  skipped_usec += usec_since(last_draw_time, now);
  last_draw_time = now;
  curFrameActs = 0;
}
} // namespace

// --- 5. Pacing ---------------------------------------------------------------------------

namespace
{
int usec_until_frame(int period)
{
  return period - frame_lead_usec - usec_since(last_draw_time);
}

// Sleeps until the frame is due, whole milliseconds at a time (the grid makes
// up for the rounding). A variable rate then draws in this turn; a fixed rate
// sleeps at most until its next act is due and ends the turn, so that the
// frame follows that act. False when the turn is to end.
bool wait_for_frame(int period)
{
  int left = usec_until_frame(period);
  if (left <= 0) return true;
  if (!minVariableRateActTimeUsec)
  {
    int until_act = zarvo_game_time_step_usec - usec_since(last_wc_time);
    if (until_act < left) left = until_act;
    if (left > 0) sleep_msec((left + 999) / 1000);
    return false;
  }
  // A sleep ends at its time or later, so one is enough; the few more are for
  // early wake-ups, and never let a clock that stands still hold the turn.
  for (int tries = 0; left > 0 && tries < 3; tries++, left = usec_until_frame(period)) sleep_msec((left + 999) / 1000);
  return true;
}

// After a paced frame: how late it started against its due time. A frame
// later than half a period starts the grid anew, so that two frames never
// come closer than half a period.
void keep_frame_grid(int period, int64_t due)
{
  int late = usec_since(due, last_draw_time);
  frame_lead_usec = late > 0 && late <= period / 2 ? late : 0;
}
} // namespace

// --- 6. The turn -------------------------------------------------------------------------

void zarvo_work_cycle()
{
  struct Depth
  {
    bool outermost = zarvo_workcycle_depth++ == 0;
    ~Depth() { zarvo_workcycle_depth--; }
  } depth;
  TIP::Tick(depth.outermost);

  if (zwc_alloc_perform_delayed_actions && (!inInternalWinLoop || zwc_alloc_perform_delayed_actions_in_internal_winloop))
    perform_delayed_actions();

  int restart = is_restart_required((int)0xBFFFFFFFu);
  if (restart & (int)0x80000000u)
  {
    debug("\nRestarting...\n");
    int64_t t0 = ref_time_ticks();
    shutdown_game(restart & 0x7FFFFFFF);
    startup_game(restart & 0x7FFFFFFF);
    debug("\n\nRestarted in %d ms\n", usec_since(t0) / 1000);
    zarvo_reset_spent_work_time();
    redraw_requested = true;
  }

  if (zgs_on_zarvo_cycle_start) zgs_on_zarvo_cycle_start();
  zarvo_idle_cycle(false);

  if (!application_active && !zgs_windowed_d3d && zgs_dont_use_cpu_in_background)
  {
    if (tql::on_frame_finished) tql::on_frame_finished();
    sleep_msec(200);
    zarvo_reset_spent_work_time();
    return;
  }

  int period;
  if (minVariableRateActTimeUsec)
  {
    act_variable();
    period = minVariableRateActTimeUsec;
  }
  else
  {
    period = zarvo_game_time_step_usec;
    act_fixed();
  }

  if (zgs_limit_fps && !wait_for_frame(period)) return;
  if (zwc_can_draw_next_frame)
  {
    int until_act = period - usec_since(last_wc_time);
    if (!zwc_can_draw_next_frame(zarvo_frame_no, until_act))
    {
      if (until_act < 2000) return;
      if (workcycleperf::debug_on) debug("== syncwait: %6d us", until_act);
      sleep_msec(1);
      if (!zwc_can_draw_next_frame(zarvo_frame_no, until_act)) return;
    }
  }

  if (!application_active && !zgs_windowed_d3d)
  {
    lastFrameTime = 1;
    if (tql::on_frame_finished) tql::on_frame_finished();
    return;
  }
  if (fixedActPerfFrame && curFrameActs < fixedActPerfFrame) return;

  if (!frame_presented && !suppress_d3d_update)
  {
    int64_t p0 = workcycleperf::debug_on ? ref_time_ticks() : 0;
    present(true);
    if (!frame_presented) return;
    if (workcycleperf::debug_on)
    {
      debug("== present(1): dur=%6d us", usec_since(p0));
      int us = frame_usec();
      debug("frame end: %6d us, %.1ffps", us, us > 0 ? 1e6 / us : 0.0);
    }
  }
  const int64_t draw_due = rel_ref_time_ticks(last_draw_time, period - frame_lead_usec);
  if (!frame_wanted())
  {
    skip_frame();
    if (zgs_limit_fps) keep_frame_grid(period, draw_due);
    return;
  }
  // Cleared first: a request made while the frame draws asks for the next.
  redraw_requested = false;

  workcycleperf::debug_on = debug_requested;
  if (workcycleperf::debug_on)
  {
    workcycleperf::ref_frame_start = ref_time_ticks();
    debug("frame start #%u, at %d ms", zarvo_frame_no, get_time_msec());
  }

  draw_frame(true, gametimeElapsed);
  if (zgs_limit_fps) keep_frame_grid(period, draw_due);

  gametimeElapsed = 0;
  if (workcycleperf::debug_on) debug("== draw: endt=%6d us, dur=%6d us", frame_usec(), frame_usec());
  frame_presented = false;
  lazy_present();
  if (workcycleperf::debug_on) debug("== p(0): endt=%6d us", frame_usec());
}

// --- 7. Other entry points and the swap callback -------------------------------------------

void zarvo_infinite_work_loop()
{
  zarvo_reset_spent_work_time();
  for (;;) zarvo_work_cycle();
}

void zarvo_draw_scene_and_gui(bool call_before_draw, bool)
{
  draw_frame(call_before_draw, 0);
}

void zarvo_work_cycle_flush_pending_frame()
{
  if (!frame_presented && !suppress_d3d_update) present(true);
}

void zarvo_work_cycle_clear_screen()
{
  redraw_requested = true;
  d3d::begin_scene();
  d3d::set_render_target();
  d3d::clearview(CLEAR_TARGET, E3DCOLOR{0}, 0, 0);
  d3d::end_scene();
}

int zarvo_get_in_frame_time_usec()
{
  return usec_since(last_draw_time);
}

void zarvo_request_redraw()
{
  redraw_requested = true;
}

bool zarvo_enable_idle_priority(bool on)
{
  set_priority(on ? application_active : true);
  enable_idle_priority = on;
  return true;
}

void zarvo_suppress_d3d_update(bool suppress)
{
  suppress_d3d_update = suppress;
}

void zarvo_idle_cycle(bool skip)
{
  if (!skip) idle_loop();
}

void workcycleperf::enable_debug(bool on)
{
  debug_requested = on;
}

void workcycle_internal::default_on_swap_callback()
{
  int64_t now = ref_time_ticks();
  // The first swap has no previous one: its interval counts as endless.
  int64_t interval = last_swap_ticks ? ref_time_delta_to_usec(now - last_swap_ticks) : INT64_MAX;
  last_swap_ticks = now;
  zarvo_frame_no++;
  if (lastFrameTime < 0 && interval > 999999999)
    lastFrameTime = 0;
  else
  {
    if (zwc_hook_after_frame) zwc_hook_after_frame();
    lastFrameTime = interval > INT_MAX ? INT_MAX : (int)interval;
  }
  if (zwc_hook_before_frame) zwc_hook_before_frame();
  if (zwc_hook_ts_before_frame) zwc_hook_ts_before_frame();
  if (zwc_hook_fps_log) zwc_hook_fps_log(lastFrameTime);
}
