// The download statistics plugin. See kodDownloadStats.h.
#include "kodDownloadStats.h"
#include "kodCodes.h"
#include "koDebug.h"
#include "koUrl.h"
#include "statsd.h"

#include <algorithm>

namespace
{
constexpr size_t HISTORY = 60;
constexpr uint32_t MINUTE = 60;
// Compared with ">", so the first seeder report falls on tick 300, the next on 360.
constexpr uint32_t SEEDER_AFTER = 299;
constexpr uint64_t STUCK_BELOW = 1024;

// Saturates instead of wrapping: a sum of 4294967296 becomes 4294967295, where a plain cast would
// give 0 and look like a stalled download.
uint32_t clamp32(uint64_t value)
{
  return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(value);
}
} // namespace

KodProject::Download::Stats::Stats(std::shared_ptr<KodTorrentView> torrent, const std::string &project)
    : torrent(std::move(torrent)), prefix(project + ".")
{
}

std::shared_ptr<KodProject::Download::Stats> KodProject::Download::getStats(const KodTorrent &handle, Download *action)
{
  return std::make_shared<Stats>(kod_torrent_view(handle), action->kop->project);
}

void KodProject::Download::Stats::counter(const std::string &name)
{
  const std::string full = prefix + name;
  statsd::counter(full.c_str(), 1);
  KoDebug::out("Stats \"%s\" sent", full.c_str());
}

std::map<std::string, uint32_t> KodProject::Download::Stats::getDownloads()
{
  // Keyed by host, so a later seed on the same host overwrites the rate of an earlier one. A seed
  // without a connection adds no entry, which tick records as a zero sample.
  std::map<std::string, uint32_t> out;
  const std::vector<KodTorrentConnection> connections = torrent->connections();
  for (const std::string &seed : torrent->webSeeds())
    for (const KodTorrentConnection &c : connections)
      if (c.urlSeed && c.url == seed)
      {
        out[KoUrl(seed).host()] = c.payloadDownRate;
        break;
      }
  return out;
}

void KodProject::Download::Stats::getSpeed(uint64_t &p2p, uint64_t &http)
{
  // Adds to what the caller passes in, so both totals must start at zero.
  for (const KodTorrentConnection &c : torrent->connections()) (c.urlSeed ? http : p2p) += c.payloadDownRate;
}

void KodProject::Download::Stats::paused()
{
  // Restarts the counts alone; the samples in speeds and hostStats stay.
  seedingTicks = 0;
  downloadingTicks = 0;
}

void KodProject::Download::Stats::tick()
{
  const bool paused = torrent->paused();
  const int32_t state = torrent->state();
  if (!paused && (state == KodAlert::FINISHED || state == KodAlert::SEEDING))
  {
    ++seedingTicks;
    if (seedingTicks > SEEDER_AFTER && seedingTicks % MINUTE == 0) counter("p2p.seeder");
    downloadingTicks = 0;
    return;
  }
  seedingTicks = 0;
  if (paused || state != KodAlert::DOWNLOADING)
  {
    downloadingTicks = 0;
    return;
  }
  ++downloadingTicks;

  uint64_t p2p = 0, http = 0;
  getSpeed(p2p, http);
  speeds.push(clamp32(p2p), clamp32(http));

  const std::map<std::string, uint32_t> downloads = getDownloads();
  for (const auto &[host, rate] : downloads) hostStats.try_emplace(host, HISTORY);
  // Known hosts absent from this tick get a 0, so that a host that went away ages towards removal
  // below.
  for (auto &[host, history] : hostStats)
  {
    const auto found = downloads.find(host);
    history.push(0, found == downloads.end() ? 0 : found->second);
  }
  // Runs before the report, so a dropped host sends no gauge. A host with fewer than HISTORY
  // samples stays even at zero, which gives a new one time to start.
  for (auto it = hostStats.begin(); it != hostStats.end();)
    if (it->second.count() == HISTORY && it->second.avg(0).http == 0)
      it = hostStats.erase(it);
    else
      ++it;

  if (downloadingTicks % MINUTE != 0) return;
  if (speeds.avg(0).total() < STUCK_BELOW) counter("error.stuck");
  for (const auto &[host, history] : hostStats)
  {
    std::string name = host;
    // Dots separate the levels of a metric name; "a.b.c" becomes "a_b_c" and stays one level.
    std::replace(name.begin(), name.end(), '.', '_');
    name = prefix + "http.hosts." + name + ".speed";
    // Whole KiB, rounded down: 2560 gives 2, 1023 gives 0.
    const uint32_t value = history.avg(0).http / 1024;
    statsd::gauge_inc(name.c_str(), value);
    KoDebug::out("Stats \"%s\" %d sent", name.c_str(), int(value));
  }
}

// ---------------------------------------------------------------- the action's side

void KodProject::Download::attachPlugins(const KodTorrent &t)
{
  const std::shared_ptr<Stats> s = getStats(t, this);
  {
    // Stored before the plugins are added, under the lock that statsCounter and countError take on
    // other threads.
    std::lock_guard<std::mutex> g(statsLock);
    stats = s;
  }
  kod_add_plugin(t, s);
  kod_add_plugin(t, getPeerBalancer(t, this));
}

bool KodProject::Download::statsCounter(const std::string &name)
{
  // The copy keeps the statistics alive while sending, without holding statsLock.
  std::shared_ptr<Stats> s;
  {
    std::lock_guard<std::mutex> g(statsLock);
    s = stats;
  }
  if (!s) return false;
  s->counter(name);
  KoDebug::out("Stats \"%s\" sent", name.c_str());
  return true;
}

void KodProject::Download::countError(int code)
{
  {
    // The lock must end with this block: statsCounter takes the same non-recursive mutex and would
    // deadlock.
    std::lock_guard<std::mutex> g(statsLock);
    if (!stats) return;
  }
  if (code >= KOVALA2_DL_ERROR_UNKNOWN && code <= KOVALA2_DL_ERROR_NETWORK)
    statsCounter(kod_error_metric_word(code));
  else
  {
    KoDebug::out("Error code %d is out of metrics name range", code);
    statsCounter("error.metric_lost");
  }
}
