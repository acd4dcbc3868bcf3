// A recording stand-in for the 3D driver, for tests of the code above it
// (work cycle, video start-up, profiler): it implements the frame, present,
// driver-command and start-up calls of the d3d interface without a GPU.
// A test binary links it in place of the real driver.
//
// Every call is appended to fake_d3d::calls as text, in order, with its
// arguments: "begin_scene", "clearview(7, 404040, 1, 0)",
// "update_screen(1)", "driver_command(11)". Main thread only.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace fake_d3d
{
extern std::vector<std::string> calls;

// The driver as after program start: no calls, nothing failing, not inited,
// timestamps ready at once.
void reset();
// The next call of this name ("init_driver", "init_video", "begin_scene",
// "update_screen", "clearview") fails: false, with "fake failure of <name>"
// as the last error.
void fail_next(const char *name);
// The calls whose text starts with `prefix`.
std::vector<std::string> calls_of(const char *prefix);

// Answer of driver command 16 (a fatal error is being handled).
extern bool in_fatal;
// Answer of driver command 25; 0 makes the command answer 0 (unknown).
extern int64_t timestamp_freq;
// What a timestamp query issued now records (driver command 26), and whether
// issued queries are read back (command 27) as available.
extern uint64_t gpu_clock;
extern bool timestamps_ready;
// Queries made and not yet released (command 6).
extern int live_queries;
} // namespace fake_d3d
