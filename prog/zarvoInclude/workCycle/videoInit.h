// The video: one restart procedure, "video" (start-up flags 1, priority 100).
// Its start-up reads the "video", "graphics" and "workcycle" settings blocks,
// starts the 3D driver and the main window with the work cycle's window
// procedure, draws and presents a first frame and publishes the graphics
// quality settings; its shut-down stops the frame profiler and releases the
// driver. A driver that fails to start is fatal unless "fatalOnInitFailure"
// is false: then an error line is logged and d3d::is_inited() stays false.
#pragma once

// Creates the procedure once (later calls reuse it), stores the window class
// and title (kept, not copied), show mode, icon, windowed mode (non-negative:
// windowed unless 0; negative: from the "video" block's "mode") and `extra`,
// makes the work cycle's swap callback the driver's, and registers the
// procedure; it starts with the next startup_game.
void zarvo_init_video(const char *wc_class, int ncmd_show, void *icon, const char *title, int windowed_mode = 1,
                      void *extra = nullptr);
// Starts every registered restart procedure (startup_game(0x3FFFFFFF)).
void zarvo_common_startup();

// The graphics quality settings the start-up publishes ("graphics" block).
extern int lightmap_quality;              // 0 high .. 3 ultralow
extern float visibility_range_multiplier; // 1 at start
extern bool is_static_bump_enabled;
// The display gamma the start-up last set.
extern float zgs_display_gamma;
