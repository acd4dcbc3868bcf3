// The list of the script files that ran, shared by the script runner and the
// reload check.
#pragma once

#include <generic/zar_tab.h>
#include <stdint.h>

namespace bindsquirrel
{
struct FileTimeChecker
{
  // Set when the file changed since it last ran; 0 otherwise.
  int64_t changeStamp;
  // The file's modification time when it last ran (-1: unknown).
  int64_t runTime;
  char *name; // in strmem
};
typedef Tab<FileTimeChecker> FileTimeCheckerArray;

extern FileTimeCheckerArray file_time_checker;
// The reload check's accumulated seconds.
extern float reload_elapsed;
// Registered reloadable functions and instances (for the close check).
int reloadable_registration_count();
// Drops what is still registered (the machine is closing).
void clear_reloadable_registrations();
int64_t script_file_mtime(const char *name);
} // namespace bindsquirrel
