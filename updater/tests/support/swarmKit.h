// Test support for a swarm: many of the project's own downloaders fetching
// one game at once on loopback, the way launchers update together after a
// release. One web seed serves every client under a shared byte rate (a CDN
// under load), a small tracker introduces the clients to one another, and
// the clients arrive one after another from empty folders and stay to seed
// once done. Each client listens on its own 127.0.0.x address, since the
// engine takes one connection per address and torrent.
//
//   kotest::SwarmOptions options;
//   options.clients = 8;
//   kotest::SwarmResult r = kotest::runSwarm(env.path("swarm"), options);
//   r.cdnCopies(), r.worstReceived(), r.medianDone(), r.medianTail()
#pragma once

#include <stdint.h>
#include <string>
#include <vector>

namespace kotest
{
struct SwarmOptions
{
  int clients = 8;
  int64_t fileSize = int64_t(4) << 20; // six plain files and a small archive
  int pieceSize = 256 << 10;
  uint64_t seedRate = uint64_t(4) << 20; // the web seed's bytes per second for all clients
  int arrivalMs = 500;                   // between two clients' starts
  bool peers = true;                     // false: no tracker, every client on its own
  int timeoutMs = 90000;                 // for the whole swarm
  uint16_t port = 0;                     // every client's listen port (on its own address); 0: the test's
};

struct SwarmClient
{
  bool done = false;
  bool digestsRight = false;
  double doneSeconds = 0; // from its start
  double tailSeconds = 0; // from its first 99 % of the content received to done
  int64_t received = 0;   // payload bytes, duplicates included
};

struct SwarmResult
{
  int64_t content = 0;
  uint64_t cdnBytes = 0; // what the web seed served
  double seconds = 0;    // the whole run
  std::vector<SwarmClient> clients;

  double cdnCopies() const { return content ? double(cdnBytes) / double(content) : 0; }
  // The largest received/content of a client, and all clients' received
  // over all their content.
  double worstReceived() const;
  double meanReceived() const;
  double medianDone() const;
  double maxDone() const;
  double medianTail() const;
  bool allDone() const;
  bool allDigestsRight() const;
  // One line of the figures, for the test's output.
  std::string summary() const;
};

// Runs the swarm under root (content, installs, stores) and returns its
// figures; every wait is bounded by the options' time-out.
SwarmResult runSwarm(const std::string &root, const SwarmOptions &options);
} // namespace kotest
