// Crash-report product and version.
#include "crashReport.h"

#include <mutex>

namespace
{
// Held for each read and write of the two strings below; the getters return copies, so a caller
// keeps no reference into them.
std::mutex lock;
std::string product, version;
} // namespace

void reconfigure_breakpad(const char *p, const char *v)
{
  std::lock_guard<std::mutex> guard(lock);
  product = p ? p : "";
  version = v ? v : "";
}

std::string crash_report_product()
{
  std::lock_guard<std::mutex> guard(lock);
  return product;
}

std::string crash_report_version()
{
  std::lock_guard<std::mutex> guard(lock);
  return version;
}
