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
