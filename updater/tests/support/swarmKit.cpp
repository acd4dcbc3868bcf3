// The loopback swarm; see swarmKit.h.
#include "swarmKit.h"
#include "downloaderKit.h"
#include "gameFixture.h"
#include "httpServer.h"

#include "kodLoader.h"

#include <arpa/inet.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdio.h>
#include <string.h>
#include <thread>

namespace kotest
{
namespace
{
using Clock = std::chrono::steady_clock;

// Runs several downloader clients against one web seed and turns what they did into figures.
// runSwarm builds the origin, the tracker and the clients, then starts the clients at intervals
// from a single polling loop that also samples their byte counters. Completion comes by another
// path: each client's callback object records it, and the loop sees it as a flag. The SwarmResult
// methods calculate over the figures copied out at the end.
double secondsSince(Clock::time_point from, Clock::time_point to)
{
  return std::chrono::duration<double>(to - from).count();
}

// A tracker that names every client that announced to every other, in the
// compact form, and forgets one that stops.
class Tracker
{
public:
  Tracker()
  {
    server.route("/announce", [this](const HttpRequest &r) { return announce(r); });
  }
  std::string url() const { return server.url("/announce"); }

private:
  HttpReply announce(const HttpRequest &r)
  {
    const std::string port = param(r.query, "port");
    in_addr address{};
    if (port.empty() || inet_pton(AF_INET, r.remoteAddress.c_str(), &address) != 1) return HttpReply::text(400, "");
    // Address and port are both kept in network byte order, so announce can copy their bytes
    // straight into the reply. Port 50000 is stored as the bytes C3 50.
    const std::pair<uint32_t, uint16_t> self{address.s_addr, htons(uint16_t(atoi(port.c_str())))};
    std::string peers;
    {
      std::lock_guard<std::mutex> g(lock);
      // The set makes repeated announces harmless. A client that stops is dropped first but still
      // gets the list of the others.
      if (param(r.query, "event") == "stopped")
        known.erase(self);
      else
        known.insert(self);
      for (const auto &[a, p] : known)
        if (std::make_pair(a, p) != self)
        {
          peers.append(reinterpret_cast<const char *>(&a), 4);
          peers.append(reinterpret_cast<const char *>(&p), 2);
        }
    }
    // Bencoded reply whose peers string is prefixed with its length in bytes, six per peer: two
    // other clients give "5:peers12:" and 12 raw bytes.
    return HttpReply::text(200, "d8:intervali30e5:peers" + std::to_string(peers.size()) + ":" + peers + "e");
  }

  static std::string param(const std::string &query, const std::string &name)
  {
    const std::string key = name + "=";
    // Compares only at the start of each '&' part, so "port" does not match inside "xport=". In
    // "a=1&port=50000" the second part starts at 4 and ends at 14, which leaves the 5 characters
    // "50000". Values are not percent-decoded.
    for (size_t at = 0; at < query.size();)
    {
      const size_t end = std::min(query.find('&', at), query.size());
      if (query.compare(at, key.size(), key) == 0) return query.substr(at + key.size(), end - at - key.size());
      at = end + 1;
    }
    return {};
  }

  HttpServer server;
  std::mutex lock;
  std::set<std::pair<uint32_t, uint16_t>> known;
};

class ClientCb final : public IKovala2DownloaderProjectCB
{
public:
  void onProjectState(int, int) override {}
  void onProgress(float) override {}
  void onNetworkStatus(const Kovala2DownloaderNetStatus *) override {}
  void onPackComplete(const char *) override {}
  void onActionTerminated() override {}
  void onBrokenFiles(IKovala2Strings *files) override { files->free(); }
  void onFilesCheckDone() override {}
  void onDownloadDone() override
  {
    // The time is written before the atomic flag, so a thread that sees done as true can read
    // doneAt. A repeated call keeps the first time.
    if (!done) doneAt = Clock::now();
    done = true;
  }
  void onUninstallDone() override {}
  void onPurifyDone() override {}
  void onError(int code) override { error = code; }
  void onTorrentPause(bool) override {}
  void onFilesToDownload(IKovala2Strings *files) override { files->free(); }

  std::atomic<bool> done{false};
  std::atomic<int> error{-1};
  Clock::time_point doneAt;
};

// The atomics in cb make this type impossible to copy or move, hence the unique_ptr in runSwarm's
// vector.
struct Client
{
  std::unique_ptr<KodLoader> loader;
  ClientCb cb;
  std::string folder;
  Clock::time_point startAt;
  Clock::time_point tailAt{};
  bool tailSeen = false;
  int64_t received = 0;
};

// Takes a copy because it sorts. An even count averages the middle two: 3, 1, 2, 10 gives 2.5.
double median(std::vector<double> v)
{
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
} // namespace

// A value above 1 means bytes were received more than once: 104 received for a content of 100
// gives 1.04. Empty content gives 0.
double SwarmResult::worstReceived() const
{
  double worst = 0;
  for (const SwarmClient &c : clients) worst = std::max(worst, content ? double(c.received) / double(content) : 0);
  return worst;
}

double SwarmResult::meanReceived() const
{
  int64_t sum = 0;
  for (const SwarmClient &c : clients) sum += c.received;
  return content && !clients.empty() ? double(sum) / (double(content) * double(clients.size())) : 0;
}

// A client that did not finish counts as 0 seconds, which pulls the figure down, so read it
// together with allDone. The same holds for maxDone and medianTail.
double SwarmResult::medianDone() const
{
  std::vector<double> v;
  for (const SwarmClient &c : clients) v.push_back(c.doneSeconds);
  return median(v);
}

double SwarmResult::maxDone() const
{
  double m = 0;
  for (const SwarmClient &c : clients) m = std::max(m, c.doneSeconds);
  return m;
}

double SwarmResult::medianTail() const
{
  std::vector<double> v;
  for (const SwarmClient &c : clients) v.push_back(c.tailSeconds);
  return median(v);
}

bool SwarmResult::allDone() const
{
  return std::all_of(clients.begin(), clients.end(), [](const SwarmClient &c) { return c.done; });
}

// digestsRight is set only for finished clients, so true here implies allDone. Both are true for
// an empty list.
bool SwarmResult::allDigestsRight() const
{
  return std::all_of(clients.begin(), clients.end(), [](const SwarmClient &c) { return c.digestsRight; });
}

std::string SwarmResult::summary() const
{
  char line[256];
  snprintf(line, sizeof(line),
           "%zu clients, %.1f MiB: CDN copies %.2f, received/content %.3f (at most %.3f), done median %.1f s / max %.1f s, "
           "99 %% to done median %.2f s, run %.1f s",
           clients.size(), double(content) / (1 << 20), cdnCopies(), meanReceived(), worstReceived(), medianDone(), maxDone(),
           medianTail(), seconds);
  return line;
}

SwarmResult runSwarm(const std::string &root, const SwarmOptions &options)
{
  namespace fs = std::filesystem;
  fs::create_directories(root);
  GameOptions gameOptions;
  gameOptions.fileSize = options.fileSize;
  gameOptions.pieceSize = options.pieceSize;
  gameOptions.seedRate = options.seedRate;
  GameFixture game(root + "/origin", gameOptions);
  Tracker tracker;
  const std::string trackerUrl = tracker.url();
  const char *trackers[] = {trackerUrl.c_str()};
  const uint16_t port = options.port ? options.port : testPorts().first;

  // Each client keeps its installed-projects store apart, or one would copy
  // what another has finished. The store reads its folder as the loader is
  // made: all are made here, before any session runs.
  const char *xdg = getenv("XDG_CONFIG_HOME");
  // Copied because the setenv calls below may invalidate the pointer that getenv returned.
  const std::string oldXdg = xdg ? xdg : "";
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < options.clients; ++i)
  {
    auto c = std::make_unique<Client>();
    const std::string home = root + "/client" + std::to_string(i);
    fs::create_directories(home + "/config");
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    c->loader = std::make_unique<KodLoader>();
    KodLoader &l = *c->loader;
    l.setListenInterface(("127.0.0." + std::to_string(10 + i)).c_str());
    l.setLookupPorts(port, port);
    // With the other ways of finding peers off, the tracker decides whether clients meet, and
    // options.peers can switch that off.
    l.setDHT(false);
    l.setLSD(false);
    l.setPortMapping(false);
    l.setDhtRouter("");
    l.addHttpSeed(game.seedUrl().c_str(), 1);
    if (options.peers) l.setTrackers(trackers, 1);
    c->folder = home + "/games/game";
    game.writeKop(c->folder);
    clients.push_back(std::move(c));
  }
  if (xdg)
    setenv("XDG_CONFIG_HOME", oldXdg.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");

  SwarmResult result;
  result.content = game.sizeOf({"a", "b", "c"});
  const uint64_t cdnBefore = game.webBytes();
  const Clock::time_point start = Clock::now();
  const Clock::time_point end = start + std::chrono::milliseconds(options.timeoutMs);
  size_t started = 0;
  for (;;)
  {
    const Clock::time_point now = Clock::now();
    // A loop rather than a single test, so a late pass starts every client already due. At 500 ms,
    // client 3 is due at 1500 ms; an interval of 0 starts all in the first pass.
    while (started < clients.size() && now >= start + std::chrono::milliseconds(int64_t(options.arrivalMs) * int64_t(started)))
    {
      Client &c = *clients[started++];
      c.startAt = Clock::now();
      IKovala2DownloaderProject *p = c.loader->registerProject("proj", c.folder.c_str(), &c.cb);
      p->enableAllPacks();
      p->download();
    }
    bool all = started == clients.size();
    for (size_t i = 0; i < started; ++i)
    {
      Client &c = *clients[i];
      Kovala2DownloaderStats stats{};
      // When no statistics are available, the last known count stays.
      if (c.loader->getStats(&stats)) c.received = int64_t(stats.downloadedBytes);
      // Received bytes reach 99 % no later than the verified progress does.
      if (!c.tailSeen && c.received * 100 >= result.content * 99)
      {
        c.tailSeen = true;
        c.tailAt = now;
      }
      all = all && c.cb.done;
    }
    // Running out of time is not an error here: unfinished clients are reported with done false.
    if (all || now >= end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  result.seconds = secondsSince(start, Clock::now());
  result.cdnBytes = game.webBytes() - cdnBefore;
  for (const auto &c : clients)
  {
    SwarmClient r;
    r.done = c->cb.done;
    Kovala2DownloaderStats stats{};
    if (c->loader->getStats(&stats)) r.received = int64_t(stats.downloadedBytes);
    if (r.done)
    {
      r.doneSeconds = secondsSince(c->startAt, c->cb.doneAt);
      // tailAt is only as fine as the polling, so a client finishing between two passes can have
      // doneAt before it; the tail is then 0, not negative.
      r.tailSeconds = c->tailSeen ? std::max(0.0, secondsSince(c->tailAt, c->cb.doneAt)) : 0;
      r.digestsRight = game.digestsMatch(c->folder, {"a", "b", "c"});
    }
    result.clients.push_back(r);
  }
  // The sessions close together: each waits for its tracker's last answer.
  std::vector<std::thread> closing;
  // Resetting the loader here ends it while its cb still exists; plain member destruction would
  // take cb first. The threads hold references into the vector, which must not change until they
  // are joined.
  for (auto &c : clients) closing.emplace_back([&c] { c->loader.reset(); });
  for (std::thread &t : closing) t.join();
  return result;
}
} // namespace kotest
