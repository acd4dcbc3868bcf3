// The one road out of the process: fatal errors and quit_game.
#pragma once

#include <stdarg.h>
#include <util/zarvoSafeArg.h>
#include <kernel/hooks.h>

// Logs the error with its location and call stack, lets the hooks decide and
// report, then quits (code 1 with `fatal`, -1 without). Returns only when
// zgs_fatal_handler declines.
void _core_fatal_fmt(const char *file, int line, bool fatal, const char *fmt, const ZarvoSafeArg *args, int count);
void _core_set_fatal_ctx(const char *file, int line);
void _core_cfatal(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void _core_cvfatal(const char *fmt, va_list ap);
void _core_cfatal_x(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void _core_cvfatal_x(const char *fmt, va_list ap);

[[noreturn]] void quit_game(int code, bool restart = false);
// The code quit_game ends the process with, while it runs the shutdown
// handlers (so that they can log the end as the program's own end does);
// -1 at any other time, a fatal error's first run of the handlers included.
int quit_game_code();
void init_quit_crit_sec();

extern bool g_debug_is_in_fatal;

template<typename... A> inline void _core_fatal_at(const char *file, int line, bool fatal, const char *fmt, const A &...a)
{
  if constexpr (sizeof...(A) == 0)
    _core_fatal_fmt(file, line, fatal, fmt, nullptr, 0);
  else
  {
    const ZarvoSafeArg args[] = {ZarvoSafeArg(a)...};
    _core_fatal_fmt(file, line, fatal, fmt, args, int(sizeof...(A)));
  }
}

// ZAR_FATAL raises an ordinary fatal error (shutdown handlers run, exit code 1);
// ZAR_FATAL_X one without the fatal flag (no shutdown handler, exit code -1).
#define ZAR_FATAL(...) _core_fatal_at(__FILE__, __LINE__, true, __VA_ARGS__)
#define ZAR_FATAL_X(...) _core_fatal_at(__FILE__, __LINE__, false, __VA_ARGS__)
