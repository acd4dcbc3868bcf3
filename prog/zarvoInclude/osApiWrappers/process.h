// Process and platform services: sleeping and yielding, process identity and
// termination, local time, the target-platform identifiers, the debugger test,
// the call-stack dump to the log and the stored instance and main-window
// handles.
#pragma once

#include <stdint.h>

struct ZarvoDateTime
{
  uint16_t year;  // full year
  uint16_t month; // 1..12
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint32_t microsecond; // always 0 from get_local_time
};

enum TargetPlatform
{
  TP_UNKNOWN = 0,
  TP_WIN32 = 1,
  TP_WIN64 = 2,
  TP_IOS = 3,
  TP_ANDROID = 4,
  TP_MACOSX = 5,
  TP_PS3 = 6,
  TP_PS4 = 7,
  TP_XBOX360 = 8,
  TP_LINUX64 = 9,
  TP_LINUX32 = 10,
  TP_XBOXONE = 11,
};

extern "C"
{
  // 0 yields the processor; otherwise sleeps that many milliseconds, resuming
  // after signals. The time spent goes to the lock profiler (kind 6) when set.
  void sleep_msec(int ms);
  // Replaces what sleep_msec does by a function (null restores real sleeps),
  // so that tests driving the reference clock (set_ref_time_source) can let
  // a sleep advance it.
  void set_sleep_source(void (*sleep_fn)(int ms));
  // One spin-wait hint.
  void cpu_yield();
  // Ends the process at once, without exit handlers.
  [[noreturn]] void terminate_process(int code);
  int get_process_uid();
  // 0 on success; -1 for a null record or an unavailable time without a
  // system error, else the system error number.
  int get_local_time(ZarvoDateTime *t);

  int get_platform_id();
  const char *get_platform_string_id();
  // "unknown" for any id outside 1..11.
  const char *get_platform_string_by_id(int id);
  // Exact, case-sensitive match; 0 for null or no match.
  int get_platform_id_by_string(const char *name);

  void flash_window(void *window);
  // True when /proc/self/status names a tracer.
  bool is_debugger_present();

  // Logs the current call stack (at most 32 frames, the caller's first) at the
  // debug level, after "title: " when a title is given.
  void debug_dump_stack(const char *title = nullptr, int skip = 0);

  void win32_set_instance(void *p);
  void *win32_get_instance();
  // On this platform the main window handle points to the X11 window id.
  void win32_set_main_wnd(void *p);
  void *win32_get_main_wnd();
}
