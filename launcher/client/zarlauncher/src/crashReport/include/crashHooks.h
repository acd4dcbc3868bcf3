// The launcher's crash glue: describes the product to the crash reporter,
// fills its configuration (dumps beside the logs, the log attached, the
// uploader and the report server), routes the engine's fatal errors to a
// dump after showing them, and counts crashes in the metrics.
//
// What it needs of the application layer (the watchdog, the error box, the
// metrics sender, the executable's version) comes through
// crash_hook_services, which the application layer fills at start-up.
#pragma once

namespace breakpad
{
struct CrashInfo;
}

struct CrashHookServices
{
  // Switches the application watchdog off and on again.
  void (*setWatchdogEnabled)(bool on) = nullptr;
  // A modal error box.
  void (*errorMessage)(const char *caption, const char *text) = nullptr;
  // Sends one "on_crash.occurences" counter; false when the sender is gone.
  bool (*sendCrashStat)() = nullptr;
  // The executable's version with "." between its numbers, or null.
  const char *(*exeVersion)() = nullptr;
};
extern CrashHookServices crash_hook_services;
// The crash-report server's host; reports go to "https://<host>/submit".
extern const char *crash_report_host;

// Sets up the reporter and installs the fatal handler (whatever the
// reporter's result); true when dumps will be written.
bool enable_breakpad();
void shutdown_breakpad();
// Replaces the product strings that are given and not empty.
void reconfigure_breakpad(const char *name, const char *version);
// Writes a dump with this message and location; the program goes on.
void force_dump(const char *file, int line, const char *message);

// The value of zgs_fatal_handler: shows the error, dumps, answers true.
bool crash_fatal_handler(const char *msg, const char *stack, const char *file, int line);
// The reporter's post-dump callback: counts the crash; a real crash then
// ends the process with exit code 1, a requested dump returns.
void crash_counter_hook(const breakpad::CrashInfo &info);
