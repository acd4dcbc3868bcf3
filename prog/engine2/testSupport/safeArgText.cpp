// Formatting for the recorders: grows the buffer until the text fits, so a
// long message is recorded whole rather than cut at some fixed size.
#include "safeArgText.h"

namespace testsupport
{
std::string safe_arg_text(const char *fmt, const ZarvoSafeArg *args, int count)
{
  if (!fmt) return "";
  std::string out(1024, '\0');
  for (;;)
  {
    int n = ZarvoSafeArg::mixed_print_fmt(out.data(), (int)out.size(), fmt, args, count);
    if (n < (int)out.size() - 1 || out.size() >= (64u << 20))
    {
      out.resize((size_t)n);
      return out;
    }
    out.resize(out.size() * 4);
  }
}
} // namespace testsupport
