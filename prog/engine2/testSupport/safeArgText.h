// Formats a hook's (format, arguments) pair in full, for the recorders.
#pragma once

#include <util/zarvoSafeArg.h>

#include <string>

namespace testsupport
{
// "" for a null format. A negative count means args is a va_list*, as the log passes it.
std::string safe_arg_text(const char *fmt, const ZarvoSafeArg *args, int count);
} // namespace testsupport
