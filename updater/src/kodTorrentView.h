// KodTorrentView: what the per-torrent plugins (the peer balancer and the
// download statistics) read of their torrent and change in it, and
// KodTorrentTicker, the plugin body the BitTorrent engine ticks once a
// second. The view holds no engine type, so the plugins' logic runs the
// same against a real torrent and against a test's scripted one.
//
// Threads: a real view is read and changed only from its torrent's ticks,
// on the engine's network thread; there it reads the engine's own state
// directly and never waits for that thread.
#pragma once

#include "kodTorrent.h"

#include <memory>
#include <stdint.h>
#include <string>
#include <vector>

// One live connection of the torrent.
struct KodTorrentConnection
{
  bool urlSeed = false;         // a web seed connection (BEP 19); BEP 17 HTTP seeds count as peers
  std::string url;              // the web seed's address as webSeeds() lists it; empty for the others
  uint32_t payloadDownRate = 0; // bytes per second
};

class KodTorrentView
{
public:
  virtual ~KodTorrentView() = default;
  // KodAlert::State; -1 when the torrent is gone.
  virtual int32_t state() = 0;
  virtual bool paused() = 0;
  virtual std::vector<KodTorrentConnection> connections() = 0;
  // The torrent's web seeds (BEP 19), in the torrent's order.
  virtual std::vector<std::string> webSeeds() = 0;
  virtual void addUrlSeed(const std::string &url) = 0;
  virtual void removeUrlSeed(const std::string &url) = 0;
};

class KodTorrentTicker
{
public:
  virtual ~KodTorrentTicker() = default;
  // Once a second while the engine ticks the torrent.
  virtual void tick() = 0;
  // The torrent is being paused; the engine stops ticking it until it
  // resumes.
  virtual void paused() {}
};

// A view of the torrent for its plugins; null for an empty handle.
std::shared_ptr<KodTorrentView> kod_torrent_view(const KodTorrent &torrent);
// Attaches the ticker to the torrent as a plugin; the engine holds it as
// long as the torrent does.
void kod_add_plugin(const KodTorrent &torrent, std::shared_ptr<KodTorrentTicker> ticker);
