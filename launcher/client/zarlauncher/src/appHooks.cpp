// The launcher's engine hooks.
#include "appHooks.h"

#include <kernel/fatal.h>

#include <stdio.h>

namespace
{
// Copies a text that is not a format into one, doubling '%' so that the
// assertion's arguments meet only the conversions of its own message.
const char *as_literal(const char *text, char *buf, size_t size, bool escape)
{
  if (!text) return "";
  if (!escape) return text;
  size_t j = 0;
  for (const char *p = text; *p && j + 2 < size; p++)
  {
    buf[j++] = *p;
    if (*p == '%') buf[j++] = '%';
  }
  buf[j] = 0;
  return buf;
}
} // namespace

bool app::assertion_handler(bool verify, const char *file, int line, const char *func, const char *cond, const char *fmt,
                            const ZarvoSafeArg *args, int count)
{
  // With no arguments the message is printed as it stands, so nothing needs escaping.
  const bool escape = count != 0;
  char file_buf[512], func_buf[256], cond_buf[1024];
  char msg[2048];
  snprintf(msg, sizeof(msg), "%s failed in %s:%d,%s() :\n\"%s\"%s%s\n", verify ? "verify" : "assert",
           as_literal(file, file_buf, sizeof(file_buf), escape), line, as_literal(func, func_buf, sizeof(func_buf), escape),
           as_literal(cond, cond_buf, sizeof(cond_buf), escape), fmt ? "\n\n" : "", fmt ? fmt : "");
  _core_fatal_fmt(file, line, true, msg, args, count);
  return false;
}
