// Hooks of the engine that the launcher installs at start-up, and the crash
// hooks whose services app::init fills.
#pragma once

#include "crashHooks.h"

#include <util/zarvoSafeArg.h>

namespace app
{
// The launcher's zgs_assertion_handler: every failed check becomes a fatal
// error carrying the check's location, condition and message. Answers false
// (the fatal path has already ended the process unless its handler declined).
bool assertion_handler(bool verify, const char *file, int line, const char *func, const char *cond, const char *fmt,
                       const ZarvoSafeArg *args, int count);
} // namespace app
