// Where the launcher's log goes: a folder beside the executable (or the
// "log_dir" folder of the command line), one file per run named after the
// date, time and process id, and removal of that folder's old logs.
#pragma once

#include <string>
#include <time.h>

// Makes the log folder, starts the engine log in a new file there and removes
// old logs; returns the file's path (valid for the process), or null when the
// folder cannot be made.
const char *launcher_init_log_system(const char *folder_name, const char *ext);

// The parts of launcher_init_log_system, with clock and process id given.
// The file name for that local time and process id.
std::string launcher_log_file_name(time_t now, int pid, const char *ext);
// Whether a file name has the form launcher_log_file_name gives.
bool launcher_is_log_file_name(const std::string &name, const char *ext);
// Deletes the log files directly in the folder whose status changed more
// than 30 days before `now`, except `keep`.
void launcher_remove_old_logs(const std::string &folder, const char *ext, time_t now, const std::string &keep);
