// The windowed road's judgement of the launcher's end: however it was asked
// to end ("Exit", the window manager's close, Ctrl-C once the road's steps
// are done), a clean end is exit code 0, the exit sequence once and the
// launcher's final line once.
#pragma once

#include <stddef.h>
#include <string>

struct RoadEnd
{
  std::string closedBy;  // "\"Exit\"", "its window's close request", "you", ...
  int status = 0;        // waitpid's
  std::string output;    // what the launcher logged
  std::string closeLine; // what the script's "onApplicationClose" logs
  bool savedConfig = false;
};

// The launcher's final line: "Will exit with code 0" on a clean end.
extern const char ROAD_EXIT_LINE[];

// "" when the end was clean; else what the road fails with.
std::string road_end_verdict(const RoadEnd &end);

// The first error the launcher's downloader logged in output past from
// ("Downloader error: ..."), its continuation lines joined with ": ", as
// the window shows it; "" when none.
std::string road_launcher_error(const std::string &output, size_t from);
