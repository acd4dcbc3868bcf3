// The demo road's progress line: what one job of the content driver has
// done, in MiB and MiB/s, with a bar that fits the terminal.
#pragma once

#include <stdint.h>
#include <string>

// A job's figures as the downloader reports them. state is the downloader's
// (0 idle .. 6 seeding), -1 while no project is registered yet.
struct RoadProgress
{
  int state = -1;
  int64_t wanted = 0;     // bytes of the selected files
  int64_t toDownload = 0; // of those, not yet on disk
  int64_t speed = 0;      // bytes per second, peers and web seeds together
  int peers = 0;          // BitTorrent peers connected
  int webSeeds = 0;       // web and HTTP seeds connected
};

// "12.34 MiB".
std::string road_mib(double bytes);

// "[step] state  pct%  done/wanted MiB  speed MiB/s  peers" and, with
// bar, a bar filling what is left of width. Never longer than width - 1
// columns, so that a redraw never wraps.
std::string road_progress_line(const char *step, const RoadProgress &p, int width, bool bar);

// The terminal's columns on fd, or 80 when it tells none.
int road_terminal_width(int fd);
