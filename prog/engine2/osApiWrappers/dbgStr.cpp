// The console copy of debug output.
#include <osApiWrappers/dbgStr.h>

#include <stdarg.h>
#include <string.h>

static FILE *console_handle = ZAR_NO_CONSOLE;

void set_debug_console_handle(FILE *f)
{
  console_handle = f;
}
FILE *get_debug_console_handle()
{
  return console_handle;
}

void out_debug_str(const char *text)
{
  FILE *f = console_handle;
  if (f == ZAR_NO_CONSOLE || !f || !text) return;
  size_t len = strlen(text), done = 0;
  while (done < len)
  {
    size_t w = fwrite(text + done, 1, len - done, f);
    if (w == 0) break;
    done += w;
  }
  fflush(f);
}

void out_debug_str_fmt(const char *fmt, ...)
{
  // Shared: meant for the fatal path and single-threaded diagnostics.
  static char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof(buf), fmt, ap);
  va_end(ap);
  out_debug_str(buf);
}
