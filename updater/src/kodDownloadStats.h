// KodProject::Download::Stats: the per-torrent plugin that reports a
// download's health as statsd metrics, named after the project:
//   - project.error.stuck (counter), every 60 downloading seconds when the
//     last minute averaged below 1 KiB per second;
//   - project.http.hosts.<host>.speed (gauge increment, KiB per second),
//     every 60 downloading seconds for each CDN host seen in that time, the
//     host's dots written as "_";
//   - project.p2p.seeder (counter), while finished or seeding at the 300th
//     second and every 60 seconds after;
//   - project.<event> (counter), for the download action's own events.
// A pause, or any state but downloading, starts the downloading count
// again; any state but finished or seeding the seeding count.
//
// The plugin only sends through the process-wide statsd client: the
// client's owner initialises it and shuts it down, so that metrics of other
// senders are never cut off by a torrent's end.
//
// Threads: tick and paused on the BitTorrent engine's thread, the only
// ones touching the fields; counter from the action's threads.
#pragma once

#include "kodPeerBalancer.h"

#include <map>
#include <memory>
#include <stdint.h>
#include <string>

class KodProject::Download::Stats final : public KodTorrentTicker
{
public:
  Stats(std::shared_ptr<KodTorrentView> torrent, const std::string &project);

  void tick() override;
  void paused() override;
  // Sends project.<name> as a counter of 1.
  void counter(const std::string &name);
  // The payload rate of each web seed host that has a connection; of two
  // seeds on one host, the later in the torrent's list.
  std::map<std::string, uint32_t> getDownloads();
  // Adds the connections' payload rates, web seeds to http, all others to
  // p2p.
  void getSpeed(uint64_t &p2p, uint64_t &http);

  size_t hostCount() const { return hostStats.size(); }

private:
  std::shared_ptr<KodTorrentView> torrent;
  std::map<std::string, SpeedStats> hostStats;
  SpeedStats speeds{60};
  uint32_t seedingTicks = 0;
  uint32_t downloadingTicks = 0;
  const std::string prefix;
};
