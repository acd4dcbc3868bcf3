// Test-support torrent for the per-torrent plugins: a KodTorrentView whose
// state, peer rates and web seeds the test scripts, tick by tick. Web seeds
// with a rate set are connected; the others are listed without a
// connection. What the plugins add and remove is kept in order.
//
//   auto torrent = std::make_shared<kotest::ScriptedTorrent>();
//   torrent->p2p = {50000};                       // one peer at 50000 B/s
//   torrent->seeds = {"http://a/proj/1.0"};       // listed, no connection
//   torrent->rates["http://a/proj/1.0"] = 2048;   // now connected
//   plugin.tick();
#pragma once

#include "kodTorrentView.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace kotest
{
class ScriptedTorrent final : public KodTorrentView
{
public:
  int32_t state() override { return currentState; }
  bool paused() override { return isPaused; }
  std::vector<KodTorrentConnection> connections() override
  {
    std::vector<KodTorrentConnection> out;
    for (uint32_t r : p2p) out.push_back({false, "", r});
    for (const std::string &s : seeds)
      if (const auto it = rates.find(s); it != rates.end()) out.push_back({true, s, it->second});
    return out;
  }
  std::vector<std::string> webSeeds() override { return seeds; }
  void addUrlSeed(const std::string &url) override
  {
    changes.push_back("add " + url);
    if (std::find(seeds.begin(), seeds.end(), url) == seeds.end()) seeds.push_back(url);
  }
  void removeUrlSeed(const std::string &url) override
  {
    changes.push_back("remove " + url);
    seeds.erase(std::remove(seeds.begin(), seeds.end(), url), seeds.end());
    rates.erase(url);
  }
  bool hasSeed(const std::string &url) const { return std::find(seeds.begin(), seeds.end(), url) != seeds.end(); }

  int32_t currentState = KodAlert::DOWNLOADING;
  bool isPaused = false;
  std::vector<uint32_t> p2p;             // payload rates of the peer connections
  std::vector<std::string> seeds;        // the torrent's web seeds, in order
  std::map<std::string, uint32_t> rates; // connected web seeds' payload rates
  std::vector<std::string> changes;      // "add <url>", "remove <url>"
};
} // namespace kotest
