// The work cycle: one turn of the application's main loop. A turn runs, in
// order: the profiler tick, delayed actions, a pending restart, the cycle-start
// hook, the window events, the background pause, the acts of the current
// scene at the act rate, frame pacing, and drawing and presenting one frame.
//
// The act rate is fixed (whole steps of 1/rate seconds catch up with real
// time) or variable (one act per turn as long as the time since the last
// turn, with a minimum turn length that is also the frame-rate target).
// Presents are lazy: a drawn frame is presented without blocking at the end
// of its turn and, on the GL driver (which never presents then), blocking at
// the start of the next frame's draw. Main thread only; the driver is owned
// (driver commands 11 and 12) around each present and the draw.
#pragma once

#include <stdint.h>

class ZarvoGameScene;
class IZarvoGameSceneRenderer;

// Acts per second (in variable mode rewritten each turn), one act's length in
// microseconds and seconds, and the scale of acted game time.
extern int zarvo_game_act_rate;
extern int zarvo_game_time_step_usec;
extern float zarvo_game_act_time;
extern float zarvo_game_time_scale;
// In variable mode one act is at most 0.1 s.
extern bool zarvo_game_act_time_limited;
// The last drawn frame has been presented.
extern bool frame_presented;
// Nesting depth of zarvo_work_cycle.
extern int zarvo_workcycle_depth;
// No present is ever attempted.
extern bool suppress_d3d_update;
// Frame pacing: no frame before half the frame period since the last.
extern bool zgs_limit_fps;
// Frame-rate readout over the scene; the work cycle only keeps the switch.
extern bool zgs_draw_fps;
// While inactive and full screen, turns sleep 200 ms instead.
extern bool zgs_dont_use_cpu_in_background;
// Delayed actions at the start of each turn (and inside a nested window loop).
extern bool zwc_alloc_perform_delayed_actions;
extern bool zwc_alloc_perform_delayed_actions_in_internal_winloop;
// Draw the scene in wireframe.
extern bool grs_draw_wire;
// A turn whose scene has no changes to draw (ZarvoGameScene::hasChangesToDraw)
// and no redraw requested keeps its pacing but neither draws nor presents.
// On by default.
extern bool zwc_skip_unchanged_frames;

// Hooks, null unless the application sets them.
extern void (*zgs_on_zarvo_cycle_start)();
// Asked before drawing; false postpones the frame.
extern bool (*zwc_can_draw_next_frame)(uint32_t frame_no, int32_t usec_until_next_act);
// Called by the default swap callback: after-frame (unless the interval was
// reset), before-frame, ts-before-frame, then the fps log with the interval.
extern void (*zwc_hook_after_frame)();
extern void (*zwc_hook_before_frame)();
extern void (*zwc_hook_ts_before_frame)();
extern void (*zwc_hook_fps_log)(int32_t last_frame_time_usec);
namespace tql
{
// Called when a turn ends early because the application is inactive.
extern void (*on_frame_finished)();
} // namespace tql

// Rate 1..10000 acts per second, or -N for a variable rate aiming at N frames
// per second; 0 and above 10000 are fatal ("incorrect act rate: %d").
void zarvo_set_game_act_rate(int rate);
// -1000000 / minimum turn length in variable mode, else the rate.
int zarvo_get_game_act_rate();

void zarvo_work_cycle();
[[noreturn]] void zarvo_infinite_work_loop();
// Time before the call is never acted.
void zarvo_reset_spent_work_time();
// One frame outside a turn: no acts, pacing or presents; call_before_draw
// gates beforeDrawScene (with game time 0). draw_gui has no effect here.
void zarvo_draw_scene_and_gui(bool call_before_draw, bool draw_gui);
// Presents a frame not yet presented, blocking.
void zarvo_work_cycle_flush_pending_frame();
// Clears the back buffer's colour to black in a scene of its own.
void zarvo_work_cycle_clear_screen();
// Microseconds since the last frame started.
int zarvo_get_in_frame_time_usec();
// The next turn draws and presents whatever the scene reports.
void zarvo_request_redraw();
// Process priority has no effect on this platform; stores the flag, true.
bool zarvo_enable_idle_priority(bool on);
void zarvo_suppress_d3d_update(bool suppress);
// skip false: handles every pending window event once.
void zarvo_idle_cycle(bool skip);

namespace workcycleperf
{
// Per-frame timing lines in the log, from the next drawn frame on.
void enable_debug(bool on);
extern bool debug_on;
extern int64_t ref_frame_start;
} // namespace workcycleperf

namespace workcycle_internal
{
// 0: fixed rate; else variable, and the minimum turn length in microseconds.
extern int minVariableRateActTimeUsec;
// 0: off; else exactly this many acts per drawn frame (fixed rate).
extern int fixedActPerfFrame;
extern int curFrameActs;
// Scaled game time acted since the last drawn frame.
extern float gametimeElapsed;
// Reference ticks up to which acts are accounted, and of the last frame's start.
extern int64_t last_wc_time;
extern int64_t last_draw_time;
// -1 after a reset of spent time, 1 after a turn skipped while inactive,
// else the interval the swap callback measured.
extern int lastFrameTime;
extern ZarvoGameScene *game_scene;
extern IZarvoGameSceneRenderer *game_scene_renderer;
extern bool enable_idle_priority;
extern int inInternalWinLoop;

// Run by the driver after each buffer swap (zgs_on_swap_callback): counts
// the frame and times it.
void default_on_swap_callback();
// No process priorities on this platform.
inline void set_priority(bool) {}
} // namespace workcycle_internal
