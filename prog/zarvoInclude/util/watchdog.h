// The freeze watchdog: a thread that expects the main loop to kick it
// regularly. Past the report threshold without a kick it logs each check,
// past the trigger threshold it declares a freeze through the fatal path
// ("Freeze detected"). It stands aside while a debugger is attached (unless
// told otherwise), while a fatal error is handled, while the host's busy test
// says so, and just after a system sleep. At most one runs per process.
#pragma once

#include <stdint.h>

enum
{
  WATCHDOG_IGNORE_DEBUGGER = 2, // keep watching under a debugger
  WATCHDOG_DISABLE = 4,
};

enum
{
  WATCHDOG_OPTION_TRIG_THRESHOLD = 0,
};

// Copied by watchdog_init; a zero field takes its default.
struct WatchdogConfig
{
  bool (*busy_test)();             // while it answers true the main thread counts as alive
  uint32_t flags;                  // WATCHDOG_*
  int32_t triggering_threshold_ms; // 20000; 0 suspends the watch
  int32_t logging_threshold_ms;    // 5000
  int32_t sleep_time_ms;           // 500: the period between checks
};
static_assert(sizeof(WatchdogConfig) == 24);

// Starts the watchdog; a null config means all defaults.
void watchdog_init(const WatchdogConfig *cfg = nullptr);
// Stops it; nothing when none runs.
void watchdog_shutdown();
// Tells the watchdog the main thread is alive; nothing when none runs.
void watchdog_kick();
// Option WATCHDOG_OPTION_TRIG_THRESHOLD sets the trigger threshold (negative:
// the default) and returns the previous one, logging the change unless
// `quiet`. -1, with nothing changed, for any other option or while no
// watchdog runs.
int64_t watchdog_set_option(int option, int64_t value, int64_t quiet = 0);

// When the system last went to sleep and woke up (get_time_msec); the
// platform layer sets them, 0 when it does not.
extern int zgs_last_suspend_at, zgs_last_resume_at;
