// The demo road's progress line (see roadProgress.h).
#include "roadProgress.h"

#include <algorithm>
#include <stdio.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace
{
const char *const STATES[] = {"idle", "checking", "preparing", "copying", "downloading", "finished", "seeding"};
const double MIB = 1 << 20;
} // namespace

std::string road_mib(double bytes)
{
  char buf[32];
  snprintf(buf, sizeof(buf), "%.2f MiB", bytes / MIB);
  return buf;
}

std::string road_progress_line(const char *step, const RoadProgress &p, int width, bool bar)
{
  const size_t limit = size_t(std::max(width - 1, 0));
  char head[128];
  if (p.state < 0 || p.state >= int(sizeof(STATES) / sizeof(STATES[0])))
  {
    snprintf(head, sizeof(head), "[%s] starting", step);
    return std::string(head).substr(0, limit);
  }
  // The percentage is of the bytes wanted; a job that wants nothing (a check
  // that found the game whole) is done once it is past downloading.
  const int64_t wanted = std::max<int64_t>(p.wanted, 0);
  const int64_t done = std::clamp<int64_t>(wanted - p.toDownload, 0, wanted);
  const int pct = wanted ? int(done * 100 / wanted) : p.state >= 5 ? 100 : 0;
  snprintf(head, sizeof(head), "[%s] %-11s %3d%%", step, STATES[p.state], pct);
  char sizes[64], speed[32], peers[64];
  snprintf(sizes, sizeof(sizes), " %.1f/%.1f MiB", double(done) / MIB, double(wanted) / MIB);
  snprintf(speed, sizeof(speed), " %.1f MiB/s", double(std::max<int64_t>(p.speed, 0)) / MIB);
  snprintf(peers, sizeof(peers), ", %d peer%s, %d web seed%s", p.peers, p.peers == 1 ? "" : "s", p.webSeeds,
           p.webSeeds == 1 ? "" : "s");
  const char *parts[] = {head, sizes, speed, peers};
  // On a narrow terminal the last figures give way to the bar.
  const size_t MIN_BAR = 10;
  for (int keep = 4; bar && keep >= 1; keep--)
  {
    std::string line;
    for (int i = 0; i < keep; i++) line += parts[i];
    if (line.size() + 3 + MIN_BAR > limit) continue;
    const size_t room = limit - line.size() - 3, filled = room * size_t(pct) / 100;
    return line + " [" + std::string(filled, '#') + std::string(room - filled, ' ') + "]";
  }
  std::string line;
  for (const char *part : parts) line += part;
  return line.substr(0, limit);
}

int road_terminal_width(int fd)
{
  winsize w{};
  return ioctl(fd, TIOCGWINSZ, &w) == 0 && w.ws_col > 0 ? int(w.ws_col) : 80;
}
