// Call-stack capture and symbolisation for fatal reports.
#include <osApiWrappers/stackHlp.h>
#include <util/zarvoSafeArg.h>

#include <execinfo.h>
#include <stdlib.h>

int stackhlp_fill_stack(void **frames, int max, int)
{
  if (!frames || max <= 0) return 0;
  int n = backtrace(frames, max);
  // Some unwinders end the list with a null frame, and some write past the
  // count they return: unused slots hold -1 either way.
  while (n > 0 && !frames[n - 1]) n--;
  for (int i = n < 0 ? 0 : n; i < max; i++) frames[i] = ZAR_STACK_END;
  return n;
}

int stackhlp_fill_stack_exact(void **frames, int max, const void *)
{
  for (int i = 0; frames && i < max; i++) frames[i] = ZAR_STACK_END;
  return -1;
}

const char *stackhlp_get_call_stack(void **frames, int max)
{
  // Shared: the fatal path holds the quit lock while it uses this.
  static char buf[8192];
  int n = 0;
  while (frames && n < max && frames[n] != ZAR_STACK_END) n++;

  ZarvoSafeArg nArg(n);
  int pos = ZarvoSafeArg::print_fmt(buf, sizeof(buf), "Call stack (%d frames):\n", &nArg, 1);
  if (n == 0) return buf;
  char **sym = backtrace_symbols(frames, n);
  for (int i = 0; i < n; i++)
  {
    ZarvoSafeArg a(sym ? (const char *)sym[i] : "?");
    int need = ZarvoSafeArg::count_len("  %s\n", &a, 1);
    if (need >= (int)sizeof(buf) - pos) break; // lines that no longer fit are dropped
    pos += ZarvoSafeArg::print_fmt(buf + pos, (int)sizeof(buf) - pos, "  %s\n", &a, 1);
  }
  free(sym);
  return buf;
}

uintptr_t stackhlp_get_bp()
{
  return 0;
}
void dump_thread_callstack(intptr_t) {}
void dump_all_thread_callstacks() {}
