// Test support: the maker's services for the launcher on 127.0.0.1, on one
// CivetWeb server: the manifest service's version and manifest answers, the
// manifest bytes themselves, the CDN configuration and an HTTP web seed over
// a folder (ranges served by CivetWeb). A statsd receiver on UDP collects the
// metric lines. A tracker stand-in answers announces with the peers it is
// given. Every request is counted and its form kept. A second listener
// serves news over TLS, its certificate for 127.0.0.1 signed by a CA made
// when the services start.
//
//   FakeServices svc(origin);            // origin/<torrent name>/... is seeded
//   svc.publishGame("proj", "1.0", kopBytes);
//   svc.cdnReply(R"({"status":"OK","seeds":[{"url":"..."}]})");
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <stdint.h>
#include <string>
#include <thread>
#include <vector>

namespace launchertest
{
class FakeServices
{
public:
  // Port 0: a free one.
  explicit FakeServices(const std::string &seed_root, uint16_t port = 0);
  ~FakeServices();
  FakeServices(const FakeServices &) = delete;
  FakeServices &operator=(const FakeServices &) = delete;

  uint16_t port() const { return httpPort; }
  std::string url(const std::string &path) const;
  std::string versionUrl() const { return url("/koitem/get_version.php"); }
  std::string kopUrl() const { return url("/koitem/get_kop.php"); }
  std::string cdnUrl() const { return url("/launcher/cdn_conf.php"); }
  // Web seed bases: every path that begins with "/seed" serves the same folder.
  std::string seedUrl() const { return url("/seed/"); }
  // The tracker stand-in: every announce, of any torrent, gets the peers set
  // by trackerPeers (BitTorrent sessions on 127.0.0.1).
  std::string announceUrl() const { return url("/announce"); }
  void trackerPeers(const std::vector<uint16_t> &ports);
  // The ports the announces gave, in order, each once.
  std::vector<uint16_t> announcedPorts() const;

  // The version and manifest the services hand out from now on.
  void publishGame(const std::string &version, const std::string &kop_bytes);
  // The version service's answer for one tag ("" the default tag); a tag
  // with no answer set gets the status word "NOITEM".
  void tagVersion(const std::string &tag, const std::string &version);
  // The manifest service answers with a status word instead.
  void kopStatusWord(const std::string &word);
  void cdnReply(const std::string &json);
  // The folder the web seed serves from now on.
  void seedRoot(const std::string &folder);

  // The news listener: https://127.0.0.1:<newsPort()>/..., any path, with the
  // status and body set for it (404 when none is set).
  uint16_t newsPort() const { return tlsPort; }
  std::string newsUrl(const std::string &path) const;
  // The CA that signed the news listener's certificate, in PEM.
  const std::string &caPem() const;
  void newsReply(const std::string &path, int status, const std::string &body);
  // A held path answers only once released (or after 30 s).
  void holdNews(const std::string &path, bool hold);

  size_t count(const std::string &path) const;
  // Payload bytes the web seed was asked for and sent, over all requests,
  // and for one file of the torrent's folder (its path inside the folder).
  uint64_t seedBytes() const;
  uint64_t seedBytes(const std::string &file) const;
  std::vector<std::map<std::string, std::string>> forms(const std::string &path) const;

  struct Impl;

private:
  std::unique_ptr<Impl> impl;
  uint16_t httpPort = 0, tlsPort = 0;
};

// Collects statsd datagrams sent to 127.0.0.1:port().
class StatsdReceiver
{
public:
  StatsdReceiver();
  ~StatsdReceiver();
  uint16_t port() const { return udpPort; }
  std::vector<std::string> lines() const;
  bool has(const std::string &line) const;
  // Waits up to ms for a line.
  bool waitFor(const std::string &line, int ms) const;

private:
  int fd = -1;
  uint16_t udpPort = 0;
  std::atomic<bool> stop{false};
  mutable std::mutex lock;
  std::vector<std::string> received;
  std::thread reader;
};

std::map<std::string, std::string> decodeForm(const std::string &body);
std::string md5Hex(const std::string &bytes);
} // namespace launchertest
