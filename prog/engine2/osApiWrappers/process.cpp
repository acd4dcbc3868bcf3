// Process and platform services: sleep, identity, local time, platform names,
// the debugger test, stack dumps and the stored window handles.
#include <osApiWrappers/process.h>
#include <osApiWrappers/critSec.h>
#include <osApiWrappers/stackHlp.h>
#include <kernel/refTime.h>
#include <kernel/log.h>

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

// Wraps the Linux calls behind sleeping, process identity, local time and debugger detection, and
// keeps a few process-wide values for other code. A replaceable sleep function takes over sleeping
// entirely while one is set. Platform names and ids translate through one table in both
// directions. The stack dump captures raw frames, trims them to a fixed-size list and sends the
// formatted text to the debug log.
static std::atomic<void (*)(int)> sleep_source{nullptr};

extern "C" void set_sleep_source(void (*sleep_fn)(int ms))
{
  // Release here pairs with the acquire in sleep_msec, so a thread that sees the function also
  // sees what was written before it was installed.
  sleep_source.store(sleep_fn, std::memory_order_release);
}

extern "C" void sleep_msec(int ms)
{
  if (void (*source)(int) = sleep_source.load(std::memory_order_acquire)) return source(ms);
  // Read once, so that the start time and the report at the end depend on the same hook even if it
  // changes during the sleep.
  auto hook = zarvo_profiler_reg_lock_time;
  int64_t t0 = hook ? ref_time_ticks() : 0;
  if (ms <= 0)
    sched_yield();
  else
  {
    // The nanosecond part must stay below one second: 1500 ms becomes 1 s and 500000000 ns. After
    // a signal the loop sleeps only for the remainder.
    timespec req{ms / 1000, (long)(ms % 1000) * 1000000L}, rem{};
    while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
  }
  if (hook) hook(nullptr, 6, (unsigned)get_time_usec(t0));
}

extern "C" void cpu_yield()
{
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  __asm__ __volatile__("yield");
#endif
}

// Ends at once: no atexit handlers or static destructors run, and buffered stdio output is not
// flushed.
extern "C" void terminate_process(int code)
{
  _exit(code);
}

extern "C" int get_process_uid()
{
  return (int)getpid();
}

extern "C" int get_local_time(ZarvoDateTime *t)
{
  if (!t) return -1;
  // Cleared so that an old error is not reported as this call's; with no reason given, the result
  // is -1, since 0 means success.
  errno = 0;
  time_t now = time(nullptr);
  tm lt;
  if (now == (time_t)-1 || !localtime_r(&now, &lt)) return errno ? errno : -1;
  t->year = (uint16_t)(lt.tm_year + 1900);
  t->month = (uint16_t)(lt.tm_mon + 1);
  t->day = (uint16_t)lt.tm_mday;
  t->hour = (uint16_t)lt.tm_hour;
  t->minute = (uint16_t)lt.tm_min;
  t->second = (uint16_t)lt.tm_sec;
  t->microsecond = 0;
  return 0;
}

// The position is the platform id, so the order must not change. Entry 0 answers for ids outside
// the table.
static const char *const platform_names[] = {"unknown", "win32", "win64",   "iOS",     "android", "macosx",
                                             "ps3",     "ps4",   "xbox360", "linux64", "linux32", "xboxOne"};
static constexpr int PLATFORM_COUNT = int(sizeof(platform_names) / sizeof(platform_names[0]));

extern "C" int get_platform_id()
{
  return TP_LINUX64;
}

extern "C" const char *get_platform_string_id()
{
  return platform_names[TP_LINUX64];
}

extern "C" const char *get_platform_string_by_id(int id)
{
  return id > 0 && id < PLATFORM_COUNT ? platform_names[id] : platform_names[0];
}

// An exact, case-sensitive match. It returns 0 for null, for unknown names and for "unknown"
// itself.
extern "C" int get_platform_id_by_string(const char *name)
{
  if (!name) return 0;
  for (int i = 1; i < PLATFORM_COUNT; i++)
    if (strcmp(name, platform_names[i]) == 0) return i;
  return 0;
}

extern "C" void flash_window(void *) {}

extern "C" bool is_debugger_present()
{
  char buf[1024];
  int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t n = 0;
  // A read may return only part of the text, so it goes on until the end, an error or a full
  // buffer, keeping one byte for the terminator.
  while (n < (ssize_t)sizeof(buf) - 1)
  {
    ssize_t r = read(fd, buf + n, sizeof(buf) - 1 - (size_t)n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    n += r;
  }
  close(fd);
  buf[n > 0 ? n : 0] = 0;
  const char *p = strstr(buf, "TracerPid:");
  if (!p) return false;
  // The kernel gives the tracing process's id here, or 0 when there is none; strtol skips the tab
  // before it.
  return strtol(p + sizeof("TracerPid:") - 1, nullptr, 10) != 0;
}

extern "C" void debug_dump_stack(const char *title, int skip)
{
  enum
  {
    MAX_FRAMES = 32,
    MAX_SKIP = 64
  };
  // Capture enough to drop this function and the caller's `skip` frames and
  // still keep 32.
  if (skip < 0) skip = 0;
  // Both limits come before the capture, as they keep the request within the 97 entries of frames.
  if (skip > MAX_SKIP) skip = MAX_SKIP;
  void *frames[MAX_FRAMES + MAX_SKIP + 1];
  int n = stackhlp_fill_stack(frames, MAX_FRAMES + skip + 1);
  // With skip 2, 35 frames are asked for and 3 dropped, leaving 32. If only 10 came back, 7
  // remain; if fewer than 3 did, none do.
  int drop = skip + 1 < n ? skip + 1 : n;
  void **kept = frames + drop;
  int keptCount = n - drop < MAX_FRAMES ? n - drop : MAX_FRAMES;
  void *stack[MAX_FRAMES];
  // Unused entries get the end marker, because the formatter is handed the full 32.
  for (int i = 0; i < MAX_FRAMES; i++) stack[i] = i < keptCount ? kept[i] : ZAR_STACK_END;
  const char *text = stackhlp_get_call_stack(stack, MAX_FRAMES);
  if (title)
    debug("%s: %s", title, text);
  else
    debug("%s", text);
}

static void *instance_handle = nullptr;
static void *main_wnd_handle = nullptr;

extern "C" void win32_set_instance(void *p)
{
  instance_handle = p;
}
extern "C" void *win32_get_instance()
{
  return instance_handle;
}
extern "C" void win32_set_main_wnd(void *p)
{
  main_wnd_handle = p;
}
extern "C" void *win32_get_main_wnd()
{
  return main_wnd_handle;
}
