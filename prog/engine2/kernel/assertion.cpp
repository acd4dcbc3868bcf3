// Assertion dispatch: every failed check goes to zgs_assertion_handler through
// the hooks' re-entrancy guard.
#include <kernel/assertion.h>

#include "callbackGuard.h"

#include <stdlib.h>

using kernel_detail::CallbackGuard;

bool zar_assertion_failed(bool verify, const char *file, int line, const char *func, const char *cond, const char *fmt,
                          const ZarvoSafeArg *args, int count)
{
  auto handler = zgs_assertion_handler;
  if (!handler) return false;
  CallbackGuard g((const void *)handler);
  if (g.running) return false; // a check failing inside the handler itself goes on
  return handler(verify, file, line, func, cond, fmt, args, count);
}

void zar_assertion_stop()
{
  abort();
}
