// KodProject::Download::SpeedStats, a bounded history of (p2p, http) speed
// samples, and KodProject::Download::PeerBalancer, the per-torrent plugin
// that keeps a download's speed up by managing its HTTP/CDN web seeds.
//
// Once a second while the torrent downloads, the balancer samples the speed
// that comes from BitTorrent peers ("p2p") and from web seeds ("http"), and
// each web seed's own speed. Every minute it compares the last minute's
// average with the configured speeds:
//   - below the desired speed it asks the seed registry for another web seed
//     (after dropping the slowest one when the torrent already has more
//     than seven);
//   - at or above it, it drops the slowest web seed, which the registry
//     moves to a later tier;
//   - below the minimum speed the high-band seed (tier 0) becomes wanted;
//     it is switched on by the first foreign check (after a short first
//     period, when the best second so far stayed at or below the minimum)
//     or once the speed has stayed low for the foreign-CDN time-out, and is
//     then replaced every 300 downloading seconds while wanted and removed
//     at the next such step after it stopped being wanted.
// A zero minimum speed switches the high-band rules off, a zero desired
// speed the adding and dropping. Counters count downloading seconds only.
//
// Sums of speeds are 64-bit: a minute of samples at more than about
// 71 MB/s would wrap 32 bits.
//
// Threads: tick and everything it calls run on the BitTorrent engine's
// thread; the seed registry guards itself.
#pragma once

#include "kodDownload.h"
#include "kodTorrentView.h"

#include <deque>
#include <map>
#include <memory>
#include <stdint.h>
#include <string>

class KodHttpSeeds;

class KodProject::Download::SpeedStats
{
public:
  struct Sample
  {
    uint32_t p2p = 0;
    uint32_t http = 0;
    uint64_t total() const { return uint64_t(p2p) + http; }
  };

  explicit SpeedStats(size_t capacity = 1) : cap(capacity ? capacity : 1) {}

  // The newest first; the oldest goes when the history is full.
  void push(uint32_t p2p, uint32_t http);
  // Per-part averages over the held samples (divisor 0), or the sums over
  // the given divisor; (0, 0) when empty.
  Sample avg(uint32_t divisor = 0) const;
  // The sample with the largest http (p2p) value, the newest of equal ones.
  Sample maxHttp() const;
  Sample maxP2p() const;
  size_t count() const { return samples.size(); }
  size_t capacity() const { return cap; }

private:
  std::deque<Sample> samples;
  size_t cap;
};

class KodProject::Download::PeerBalancer final : public KodTorrentTicker
{
public:
  struct Settings
  {
    uint32_t minSpeed = 0;     // bytes per second; 0: no high-band rules
    uint32_t desiredSpeed = 0; // bytes per second; 0: no seeds added or dropped
    uint32_t foreignCdnTimeout = 300;
    uint32_t firstForeignCheckTimeout = 60; // 60 or more: no first check
  };

  PeerBalancer(std::shared_ptr<KodTorrentView> torrent, KodHttpSeeds &seeds, std::string projectName, std::string projectVersion,
               const Settings &settings);

  void tick() override;

  // "0 B/sec", "%dB/sec", or one decimal of KB, MB or GB per second once
  // the rate is more than half of the unit.
  static std::string formatSpeed(uint64_t bytesPerSecond);

  const Settings &getSettings() const { return settings; }
  uint32_t getTicks() const { return ticks; }
  bool isHighBandOn() const { return highBandOn; }
  bool isHighBandWanted() const { return highBandWanted; }
  const std::string &getHighSeed() const { return highSeed; }

private:
  // Samples the speeds; the slowest ordinary web seed, or empty.
  std::string manageSpeedsAndHttpSeeds();
  void disconnectSlowestHttpSeed(const std::string &address);
  void rotateHighBand();
  void stopHighBand();
  void rotationStep();
  void minuteStep(const std::string &slowest);

  SpeedStats stats{60};
  std::map<std::string, SpeedStats> seedStats;
  std::shared_ptr<KodTorrentView> torrent;
  KodHttpSeeds &seeds;
  const std::string projectName;
  const std::string projectVersion;
  uint32_t ticks = 0;
  uint32_t slowTicks = 0;
  uint32_t rotationTicks = 0;
  bool highBandWanted = false;
  bool highBandOn = false;
  std::string highSeed;
  const Settings settings;
};
