// Fatal errors, shutdown and quit.
//
// Every hook call goes through CallbackGuard: a hook that is already running
// further up the stack (say, the report hook raised a fatal error itself) is
// skipped rather than entered again, and the fatal path goes on to the quit.
#include <kernel/fatal.h>
#include <kernel/hooks.h>
#include <kernel/log.h>
#include <osApiWrappers/critSec.h>
#include <osApiWrappers/dbgStr.h>
#include <osApiWrappers/stackHlp.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "callbackGuard.h"

using kernel_detail::CallbackGuard;

bool g_debug_is_in_fatal = false;

// Owned by the job managers; set here when they are linked in.
namespace cpujobs
{
extern bool abortJobsRequested __attribute__((weak));
}

// The stored command line belongs to the start-up library, which sits above
// the kernel; restart in place reads it when it is linked in. Without it no
// command line was stored, and the program restarts with its own path alone.
extern int zgs_argc __attribute__((weak));
extern char **zgs_argv __attribute__((weak));
const char *zgs_get_exe_path() __attribute__((weak));

namespace
{
enum
{
  FATAL_STACK_SLOTS = 64,
  FATAL_MSG_SIZE = 4096,
};

const char *fatal_file = "<unknown>";
int fatal_line = 0;
void *fatal_stack[FATAL_STACK_SLOTS] = {ZAR_STACK_END};

CritSecStorage quit_crit;
bool quit_crit_inited = false;

template<typename F, typename... A> void guarded_call(F *hook, A... a)
{
  if (!hook) return;
  CallbackGuard g((const void *)hook);
  if (!g.running) hook(a...);
}

const char *strip_src_prefix(const char *file)
{
  while (*file == '.' || *file == '/' || *file == '\\') file++;
  return file;
}

void record_fatal_ctx(const char *file, int line)
{
  if (file && line >= 0)
  {
    fatal_file = strip_src_prefix(file);
    fatal_line = line;
    stackhlp_fill_stack(fatal_stack, FATAL_STACK_SLOTS, 0);
  }
}

void shutdown_step()
{
  flush_debug_file();
  if (&cpujobs::abortJobsRequested) cpujobs::abortJobsRequested = true;
  guarded_call(zgs_shutdown);
  guarded_call(zgs_post_shutdown_handler);
  flush_debug_file();
}

void fatal_path(bool fatal, const char *fmt, const ZarvoSafeArg *args, int count)
{
  g_debug_is_in_fatal = true;
  const bool locked = quit_crit_inited;
  if (locked && !try_enter_critical_section(&quit_crit))
  {
    debug("enter_quit_critsec");
    enter_critical_section(&quit_crit, "quitcrit");
  }
  flush_debug_file();
  guarded_call(zgs_pre_shutdown_handler);

  char msg[FATAL_MSG_SIZE];
  int len = ZarvoSafeArg::mixed_print_fmt(msg, sizeof(msg), fmt ? fmt : "", args, count);
  if (auto fill = zgs_fill_fatal_context)
  {
    CallbackGuard g((const void *)fill);
    if (!g.running && len < FATAL_MSG_SIZE - 1)
    {
      int added = fill(msg + len, FATAL_MSG_SIZE - len);
      if (added > 0) len += added;
      if (len > FATAL_MSG_SIZE - 1) len = FATAL_MSG_SIZE - 1;
      msg[len] = 0;
    }
  }

  const char *stack = stackhlp_get_call_stack(fatal_stack, FATAL_STACK_SLOTS);
  const char *file = fatal_file;
  const int line = fatal_line;
  {
    const ZarvoSafeArg a[] = {file, line, (const char *)msg, stack};
    logmessage_fmt(LOGLEVEL_FATAL, "FATAL ERROR:\n%s,%d:\n    %s\n%s", a, 4);
  }
  flush_debug_file();

  bool go_on = true; // a missing or skipped handler counts as going on
  if (auto handler = zgs_fatal_handler)
  {
    CallbackGuard g((const void *)handler);
    if (!g.running) go_on = handler(msg, stack, file, line);
  }
  if (!go_on)
  {
    if (locked) leave_critical_section(&quit_crit);
    g_debug_is_in_fatal = false;
    return;
  }

  if (fatal) shutdown_step();
  flush_debug_file();
  guarded_call(zgs_report_fatal_error, "FATAL ERROR", (const char *)msg, stack);
  quit_game(fatal ? 1 : -1, false);
}

// The running program: its path recorded at start-up, else read now (a
// replaced binary reads as "path (deleted)"; the new file is at the path).
void exe_path_for_restart(char *buf, size_t size)
{
  const char *rec = &zgs_get_exe_path ? zgs_get_exe_path() : nullptr;
  if (rec && rec[0])
  {
    snprintf(buf, size, "%s", rec);
    return;
  }
  ssize_t n = readlink("/proc/self/exe", buf, size - 1);
  buf[n > 0 ? n : 0] = 0;
  const char *suffix = " (deleted)";
  size_t l = strlen(buf), sl = strlen(suffix);
  if (l > sl && strcmp(buf + l - sl, suffix) == 0) buf[l - sl] = 0;
}

void restart_in_place()
{
  char exe[4096];
  exe_path_for_restart(exe, sizeof(exe));
  if (!exe[0]) return;
  int argc = &zgs_argv && zgs_argv ? zgs_argc : 0;
  char **argv = (char **)calloc((size_t)argc + 2, sizeof(char *));
  if (!argv) return;
  static char empty[1] = "";
  // The resolved path is what runs; the stored arguments, the program name
  // among them, are passed as they were, and an empty one (held as null) stays "".
  argv[0] = argc > 0 && zgs_argv[0] ? zgs_argv[0] : exe;
  for (int i = 1; i < argc; i++) argv[i] = zgs_argv[i] ? zgs_argv[i] : empty;
  argv[argc > 0 ? argc : 1] = nullptr;
  execve(exe, argv, environ);
  free(argv); // exec failed: go on to the exit
}
} // namespace

void init_quit_crit_sec()
{
  if (quit_crit_inited) return;
  create_critical_section(&quit_crit, "quitcrit");
  quit_crit_inited = true;
}

void _core_fatal_fmt(const char *file, int line, bool fatal, const char *fmt, const ZarvoSafeArg *args, int count)
{
  record_fatal_ctx(file, line);
  fatal_path(fatal, fmt, args, count);
}

void _core_set_fatal_ctx(const char *file, int line)
{
  record_fatal_ctx(file, line);
}

void _core_cvfatal(const char *fmt, va_list ap)
{
  va_list cp;
  va_copy(cp, ap);
  fatal_path(true, fmt, (const ZarvoSafeArg *)(void *)&cp, -1);
  va_end(cp);
}

void _core_cvfatal_x(const char *fmt, va_list ap)
{
  va_list cp;
  va_copy(cp, ap);
  fatal_path(false, fmt, (const ZarvoSafeArg *)(void *)&cp, -1);
  va_end(cp);
}

void _core_cfatal(const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  _core_cvfatal(fmt, ap);
  va_end(ap);
}

void _core_cfatal_x(const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  _core_cvfatal_x(fmt, ap);
  va_end(ap);
}

namespace
{
int quitting_with = -1;
}

int quit_game_code()
{
  return quitting_with;
}

void quit_game(int code, bool restart)
{
  quitting_with = code;
  if (code != -1) shutdown_step();
  debug("Exit with code %d\n", code);
  flush_debug_file();
  fflush(stdout);
  fflush(stderr);
  close_debug_files();
  if (restart) restart_in_place();
  exit(code);
}
