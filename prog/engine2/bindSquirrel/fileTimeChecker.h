// The list of the script files that ran, shared by the script runner and the
// reload check.
#pragma once

#include <generic/zar_tab.h>
#include <stdint.h>

namespace bindsquirrel
{
// One version of a script file: its size and modification time to the
// nanosecond, so that a rewrite within the same second still shows.
struct ScriptFileStamp
{
  int64_t size = -1; // -1: the file could not be examined
  int64_t sec = -1;
  int64_t nsec = 0;
  bool known() const { return size != -1; }
  bool operator==(const ScriptFileStamp &o) const { return size == o.size && sec == o.sec && nsec == o.nsec; }
};

struct FileTimeChecker
{
  // Set when the file changed since it last ran; 0 otherwise.
  int64_t changeStamp;
  // The file as it was when it last ran.
  ScriptFileStamp runStamp;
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
ScriptFileStamp script_file_stamp(const char *name);
} // namespace bindsquirrel
