// The stored command line and the process title. zgs_argv holds zgs_argc
// owned copies and a final null; an empty argument is held as a null entry.
#pragma once

extern int zgs_argc;
extern char **zgs_argv;
// When set, the default fatal-error reporter shows no message box.
extern bool zgs_execute_quiet;
// The engine's global random seed, set from the clock by default_crt_init_core_lib.
extern int g_rnd_seed;

// Stores a copy of the command line and of the environment, records the
// running program's resolved path (which restart in place executes) and
// prepares the title area over the process's own argument and environment
// texts. Tools reading the process's arguments afterwards see only the title.
void zgs_init_argv(int argc, char **argv);
// The resolved path of the running program ("" when it could not be read).
const char *zgs_get_exe_path();

// The next option `name` at or after `it` (callers start at 1): its value, or
// `def` when it has none; null when no further option matches. An option is
// "-x", "--x" or "/x" (unless "/x" reads as a path); its value follows the
// first ':' or '=' or is the next argument when that is no option.
const char *zgs_get_argv(const char *name, int &it, const char *def = nullptr);
inline const char *zgs_get_argv(const char *name, const char *def = nullptr)
{
  int it = 1;
  return zgs_get_argv(name, it, def);
}

void zgs_setproctitle(const char *title);
const char *zgs_getproctitle();

// Process entry steps: quit lock, thread-safe allocators, processor check,
// case tables and the main-thread id; then the random seed and the math set-up.
void default_crt_init_kernel_lib();
void default_crt_init_core_lib();
void apply_hinstance(void *hinst, void *reserved);

// The default zgs_report_fatal_error: the message and the stack in a message box.
void messagebox_report_fatal_error(const char *title, const char *msg, const char *call_stack);

// Every input device at once: acquire; clear the state (reporting pressed keys
// and buttons as released to the clients when `release`); destroy the drivers.
void acquire_all_inpdev();
void reset_all_inpdev(bool release = true);
void destroy_all_inpdev();

// --- The frame loop's globals that the window procedure and the 3D driver share.

namespace workcycle_internal
{
// True while the application window is active (has the focus).
extern bool application_active;
// True while the video start-up runs; activation messages then change nothing.
extern bool window_initing;
// What is on screen may be gone or stale whatever the scene says (the window
// was exposed, resized, focused, the device reset): the work cycle draws the
// next frame and clears it.
extern bool redraw_requested;
} // namespace workcycle_internal

// Mirror of workcycle_internal::application_active for other subsystems.
extern bool zgs_app_active;
// Counts presented frames (the swap callback increments it).
extern unsigned zarvo_frame_no;
// The windowed flag the video start-up hands to d3d::init_video.
extern bool zgs_windowed_d3d;
// Called by d3d::update_screen after every buffer swap, when set.
extern void (*zgs_on_swap_callback)();
// Texture quality id: 0 high, 1 medium, 2 low, 3 ultralow.
extern int zgs_tex_quality;
// Texture anisotropy the video start-up reads from its settings (1: none).
extern int zgs_tex_anisotropy;

// The optional GUI manager; when set, it decides whether a close request of
// the window ends the program.
class IZarvoGuiManager
{
public:
  virtual bool canCloseNow() = 0;

protected:
  ~IZarvoGuiManager() = default;
};
extern IZarvoGuiManager *zarvo_gui_manager;
