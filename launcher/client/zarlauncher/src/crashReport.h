// What the crash-report hooks learn from the application layer: the product
// name and version that reports are filed under. The minidump writer and
// its uploader are not part of the launcher yet; they read these.
#pragma once

#include <string>

void reconfigure_breakpad(const char *product, const char *version);
std::string crash_report_product();
std::string crash_report_version();
