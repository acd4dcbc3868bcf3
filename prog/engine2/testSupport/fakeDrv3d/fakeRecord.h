// The fake driver's shared call log: every fake entry point records itself
// here, and the failure that fail_next chose is taken here.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace fake_d3d_internal
{
extern std::mutex mtx;
extern std::vector<std::string> call_log;
extern std::string fail_call;
extern std::string last_error; // the text d3d::get_last_error gives
extern int live_count, serial;

// Records one call; true when it is the one fail_next chose (recorded as failed).
bool record(const char *call, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Appends " -> res" to the last recorded call.
void append_result(const std::string &res);
} // namespace fake_d3d_internal
