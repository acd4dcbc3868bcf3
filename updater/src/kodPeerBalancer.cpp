// The speed history and the peer balancer. See kodPeerBalancer.h.
#include "kodPeerBalancer.h"
#include "kodHttpSeeds.h"
#include "kodLoader.h"
#include "koDebug.h"

#include <stdio.h>

namespace
{
// The limit is tested before an addition, so a torrent with 7 web seeds still gets one more and
// can hold 8 until the next minute step. A high-band seed in the torrent's list counts too.
constexpr size_t MAX_URL_SEEDS = 7;
constexpr uint32_t ROTATION_PERIOD = 300;
// Serves both as the period of the minute step and as the bound the first foreign check must stay
// below.
constexpr uint32_t MINUTE = 60;

// Saturates where a plain cast would wrap: 4294967296 becomes 4294967295, not 0, so a huge rate
// can't pass for a stalled one.
uint32_t clamp32(uint64_t value)
{
  return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(value);
}
} // namespace

// ---------------------------------------------------------------- SpeedStats

void KodProject::Download::SpeedStats::push(uint32_t p2p, uint32_t http)
{
  // The constructor turns a capacity of 0 into 1, so a full history is never empty here and there
  // is a sample to drop.
  if (samples.size() >= cap) samples.pop_back();
  samples.push_front({p2p, http});
}

KodProject::Download::SpeedStats::Sample KodProject::Download::SpeedStats::avg(uint32_t divisor) const
{
  // Must come before the division: with no samples and divisor 0 the divisor below would be zero.
  if (samples.empty()) return {};
  uint64_t p2p = 0, http = 0;
  for (const Sample &s : samples)
  {
    p2p += s.p2p;
    http += s.http;
  }
  // Samples of 100 and 300 give 200 with divisor 0, but 400 / 60 = 6 with divisor 60, which
  // spreads a short history over a full minute.
  const uint64_t d = divisor ? divisor : samples.size();
  return {clamp32(p2p / d), clamp32(http / d)};
}

KodProject::Download::SpeedStats::Sample KodProject::Download::SpeedStats::maxHttp() const
{
  // Newest first: only a strictly greater older sample replaces.
  Sample best;
  // Lets the first sample win even when its rate is 0. With (500, 0) and (700, 0) the result is
  // (500, 0), the newest, and its p2p part isn't lost.
  bool any = false;
  for (const Sample &s : samples)
    if (!any || s.http > best.http)
    {
      best = s;
      any = true;
    }
  return best;
}

KodProject::Download::SpeedStats::Sample KodProject::Download::SpeedStats::maxP2p() const
{
  // Same scan by the p2p part: of (10, 5), (30, 0), (30, 9), newest first, the result is (30, 0).
  Sample best;
  bool any = false;
  for (const Sample &s : samples)
    if (!any || s.p2p > best.p2p)
    {
      best = s;
      any = true;
    }
  return best;
}

// ---------------------------------------------------------------- PeerBalancer

KodProject::Download::PeerBalancer::PeerBalancer(std::shared_ptr<KodTorrentView> torrent, KodHttpSeeds &seeds,
                                                 std::string projectName, std::string projectVersion, const Settings &settings)
    : torrent(std::move(torrent)), seeds(seeds), projectName(std::move(projectName)), projectVersion(std::move(projectVersion)),
      settings(settings)
{
}

// The settings are copied once and stay constant in the balancer, so later changes in the loader
// don't reach a running one. The action's kop must be loaded, as it is dereferenced here. The
// balancer keeps a reference to the loader's seed registry, so the loader must outlive it.
std::shared_ptr<KodProject::Download::PeerBalancer> KodProject::Download::getPeerBalancer(const KodTorrent &handle,
                                                                                          Download *action)
{
  const KodLoader &loader = action->project.getLoader();
  PeerBalancer::Settings s;
  s.minSpeed = action->getBalancerMinSpeed();
  s.desiredSpeed = action->getBalancerDesiredSpeed();
  s.foreignCdnTimeout = loader.getForeignCdnTimeout();
  s.firstForeignCheckTimeout = loader.getFirstForeignCheckTimeout();
  return std::make_shared<PeerBalancer>(kod_torrent_view(handle), action->project.getLoader().getHttpSeeds(),
                                        action->kop->project, action->kop->version, s);
}

std::string KodProject::Download::PeerBalancer::formatSpeed(uint64_t x)
{
  // Units are tried from the largest down, each needing more than half: 600 gives "0.6KB/sec",
  // while 512 is exactly half and gives "512B/sec". The cast to int therefore sees 512 at most.
  if (x == 0) return "0 B/sec";
  const long double v = (long double)x;
  char text[64];
  if (v / 1073741824.0L > 0.5L)
    snprintf(text, sizeof(text), "%.1LfGB/sec", v / 1073741824.0L);
  else if (v / 1048576.0L > 0.5L)
    snprintf(text, sizeof(text), "%.1LfMB/sec", v / 1048576.0L);
  else if (v / 1024.0L > 0.5L)
    snprintf(text, sizeof(text), "%.1LfKB/sec", v / 1024.0L);
  else
    snprintf(text, sizeof(text), "%dB/sec", int(x));
  return text;
}

std::string KodProject::Download::PeerBalancer::manageSpeedsAndHttpSeeds()
{
  // One snapshot serves both the totals and the per-seed rates, so they describe the same moment.
  const std::vector<KodTorrentConnection> connections = torrent->connections();
  uint64_t p2p = 0, http = 0;
  for (const KodTorrentConnection &c : connections) (c.urlSeed ? http : p2p) += c.payloadDownRate;
  stats.push(clamp32(p2p), clamp32(http));

  for (const std::string &address : torrent->webSeeds())
  {
    // High-band seeds get no history, which keeps them out of the choice of the slowest; their
    // traffic still counts in the http total above.
    if (seeds.isHighSeed(address)) continue;
    // A web seed without a connection is recorded at 0, which makes it a likely candidate for
    // removal.
    uint32_t rate = 0;
    for (const KodTorrentConnection &c : connections)
      if (c.urlSeed && c.url == address)
      {
        rate = c.payloadDownRate;
        break;
      }
    // An existing history is kept and a new one holds a single sample, so a seed's average is
    // simply its rate in the latest second.
    seedStats.try_emplace(address, 1).first->second.push(0, rate);
  }

  std::string slowest;
  uint32_t lowest = 0xFFFFFFFFu;
  for (const auto &[address, history] : seedStats)
  {
    // Histories outlast the tick that made them, so the high-band test is repeated for addresses
    // recorded earlier.
    if (seeds.isHighSeed(address)) continue;
    const uint32_t average = history.avg(0).http;
    // On a tie the first address in map order stays the slowest.
    if (average < lowest)
    {
      lowest = average;
      slowest = address;
    }
  }
  return slowest;
}

void KodProject::Download::PeerBalancer::tick()
{
  if (torrent->paused() || torrent->state() != KodAlert::DOWNLOADING) return;
  ++ticks;

  if (settings.minSpeed && highBandWanted)
  {
    ++slowTicks;
    // Equality makes this fire once per slow spell, since slowTicks runs on until minuteStep
    // clears it. With a time-out of 300 and the seed first wanted at tick 60, counting starts at
    // tick 61 and the switch comes at tick 360.
    if (slowTicks == settings.foreignCdnTimeout)
    {
      highBandOn = true;
      rotationTicks = 0;
      KoDebug::out("Couldn't reach average %s and turned on high-band HTTP seed", formatSpeed(settings.minSpeed).c_str());
    }
  }

  // Sampling comes before the first check and the minute step, so both see the current second.
  const std::string slowest = manageSpeedsAndHttpSeeds();

  // With a time-out of 60 or more the minute step judges the speed instead.
  if (ticks == settings.firstForeignCheckTimeout && settings.firstForeignCheckTimeout < MINUTE)
  {
    const SpeedStats::Sample byHttp = stats.maxHttp(), byP2p = stats.maxP2p();
    const SpeedStats::Sample best = byHttp.total() > byP2p.total() ? byHttp : byP2p;
    const uint64_t total = best.total();
    const std::string p2pText = formatSpeed(best.p2p), httpText = formatSpeed(best.http), totalText = formatSpeed(total),
                      minText = formatSpeed(settings.minSpeed);
    // A total equal to the minimum counts as slow, matching the test in minuteStep.
    if (settings.minSpeed && settings.minSpeed >= total)
    {
      KoDebug::out("After %d sec downloading max p2p: %s; http: %s; total: %s that is less than minimal %s",
                   int(settings.firstForeignCheckTimeout), p2pText.c_str(), httpText.c_str(), totalText.c_str(), minText.c_str());
      KoDebug::out("Turned on high-band HTTP seed usage");
      // Both flags are needed: with highBandWanted still false, the rotation step below would
      // switch the seed off again within this tick.
      highBandWanted = highBandOn = true;
      rotationTicks = 0;
    }
    else
      KoDebug::out("After %d sec downloading max p2p: %s; http: %s; total: %s that is more than minimal %s",
                   int(settings.firstForeignCheckTimeout), p2pText.c_str(), httpText.c_str(), totalText.c_str(), minText.c_str());
  }

  // The seed is placed at the step that switches it on (rotationTicks 0)
  // and replaced every period after.
  if (highBandOn)
  {
    // Steps fall at rotationTicks 0, 300, 600 and so on. A seed that stops being wanted at 90
    // stays in use until 300.
    if (rotationTicks % ROTATION_PERIOD == 0) rotationStep();
    ++rotationTicks;
  }

  if (ticks % MINUTE == 0) minuteStep(slowest);
}

void KodProject::Download::PeerBalancer::rotationStep()
{
  if (highBandWanted)
    rotateHighBand();
  else
    stopHighBand();
}

void KodProject::Download::PeerBalancer::minuteStep(const std::string &slowest)
{
  const SpeedStats::Sample average = stats.avg(0);
  const uint64_t total = average.total();
  KoDebug::out("Avg speed: p2p: %s; http: %s; total: %s. Desired speed: %s", formatSpeed(average.p2p).c_str(),
               formatSpeed(average.http).c_str(), formatSpeed(total).c_str(),
               settings.desiredSpeed ? formatSpeed(settings.desiredSpeed).c_str() : "n/a");

  if (settings.minSpeed)
  {
    // Two thresholds prevent flapping. With a minimum of 100 and a desired speed of 500, an
    // average of 90 makes the seed wanted, 300 keeps it wanted and 500 ends that.
    if (highBandWanted)
      highBandWanted = total < (settings.desiredSpeed ? settings.desiredSpeed : settings.minSpeed);
    else
      highBandWanted = total <= settings.minSpeed;
    // The next slow spell has to last the whole time-out again.
    if (!highBandWanted) slowTicks = 0;
  }

  if (!settings.desiredSpeed) return;
  if (total < settings.desiredSpeed)
  {
    if (torrent->webSeeds().size() > MAX_URL_SEEDS && !slowest.empty()) disconnectSlowestHttpSeed(slowest);
    // The list is read again because the step above may have shortened it: from 8 seeds one goes
    // and another is tried, from 9 there is no addition this minute.
    if (torrent->webSeeds().size() <= MAX_URL_SEEDS)
    {
      const std::string seed = seeds.getSeed(projectName, projectVersion);
      if (!seed.empty())
      {
        torrent->addUrlSeed(seed);
        KoDebug::out("HTTP seed %s added", seed.c_str());
      }
    }
  }
  else if (!slowest.empty())
    disconnectSlowestHttpSeed(slowest);
}

void KodProject::Download::PeerBalancer::disconnectSlowestHttpSeed(const std::string &address)
{
  // Refers into the map, so the erase has to stay last. An address without a history gets an empty
  // one, which logs as 0.
  const SpeedStats &history = seedStats.try_emplace(address, 1).first->second;
  KoDebug::out("Slowest HTTP seed %s with average speed %s", address.c_str(), formatSpeed(history.avg(0).http).c_str());
  torrent->removeUrlSeed(address);
  seeds.recallLowerTier(address);
  KoDebug::out("HTTP seed %s removed", address.c_str());
  seedStats.erase(address);
}

void KodProject::Download::PeerBalancer::rotateHighBand()
{
  const std::string old = highSeed;
  // The old seed goes back before the next is requested, and the registry may name the same one
  // again; the torrent is then left untouched.
  if (!old.empty()) seeds.recall(old);
  highSeed = seeds.getHighSeed(projectName, projectVersion);
  if (highSeed == old) return;
  KoDebug::out("Current high-band HTTP seed changed from %s to %s", old.c_str(), highSeed.c_str());
  if (!old.empty()) torrent->removeUrlSeed(old);
  // With no seed on offer highBandOn stays set, so the next rotation step asks again.
  if (!highSeed.empty()) torrent->addUrlSeed(highSeed);
}

void KodProject::Download::PeerBalancer::stopHighBand()
{
  if (!highBandOn) return;
  KoDebug::out("High-band HTTP seed %s removed", highSeed.c_str());
  if (!highSeed.empty()) torrent->removeUrlSeed(highSeed);
  highBandOn = false;
  // The address is needed for both the torrent and the registry, so it is cleared after them.
  if (!highSeed.empty()) seeds.recall(highSeed);
  highSeed.clear();
}
