// KodLoader: the content downloader behind IKovala2Downloader, as
// kovala2_create_downloader makes it.
//
// It keeps the transfer settings the caller gives it, owns the one
// BitTorrent session of the process (created by the first action that needs
// it, with the settings given so far; most later settings reach the running
// session at once), the alert dispatcher, the store of installed projects,
// the HTTP seed tiers, the tracker and peer sets and every registered
// project.
//
// Threads: settings come from the caller's threads and are read by session
// creation, the action threads, the peer balancer and the statistics plugin;
// one lock guards them, the sets and the session's creation, so the session
// is made once however many actions ask at the same moment. The session's
// own operations are safe from any thread but the engine's; under the lock
// only those that do not wait for the engine are made, since the engine's
// thread (its plugins) takes the lock to read the settings.
#pragma once

#include "kodHttpSeeds.h"
#include "kodProject.h"
#include "kodStorage.h"
#include "kodTorrent.h"
#include "koCriticalSection.h"
#include "koPath.h"
#include "kovala2Downloader.h"

#include <map>
#include <memory>
#include <set>
#include <stdint.h>
#include <string>
#include <utility>

class KodActionFactory;
class KodAlertDispatcher;

class KodLoader final : public IKovala2Downloader
{
public:
  // The client identity: user agent "koload/3.3.1", peer id "-ko3310-".
  static const char *const USER_AGENT;
  static constexpr uint16_t DEFAULT_PORT_FROM = 27032;
  static constexpr uint16_t DEFAULT_PORT_TO = 27042;
  static constexpr uint16_t DEFAULT_STATS_PORT = 20010;
  static const char *const DEFAULT_STATS_HOST;
  static const char *const DEFAULT_DHT_ROUTER;

  KodLoader();
  // The shut-down sequence: projects, store, alert thread, session.
  ~KodLoader();
  KodLoader(const KodLoader &) = delete;
  KodLoader &operator=(const KodLoader &) = delete;

  // ---- IKovala2Downloader
  void free() override { delete this; }
  bool getStats(Kovala2DownloaderStats *out) override;
  void addHttpSeed(const char *url, int tier) override;
  void addHighbandHttpSeed(const char *url) override;
  void forceHttpSeed(const char *url) override;
  void setLookupPorts(uint16_t from, uint16_t to) override;
  void setTrackers(const char **urls, unsigned count) override;
  void setBalancerSpeeds(unsigned minSpeed, unsigned desiredSpeed) override;
  void setBalancerForeignCdnTimeout(unsigned seconds) override;
  void setBalancerFirstForeignCheckTimeout(unsigned seconds) override;
  void setSilentMode(bool on) override;
  void setSilentModeSettings(unsigned downloadLimit, unsigned connectionsLimit) override;
  void addPeer(const char *host, int port) override;
  void setDHT(bool on) override;
  void setLSD(bool on) override;
  void setPeerExchange(bool on) override;
  void setTorrentExchange(bool on) override;
  void setTrackerExchange(bool on) override;
  void setUTP(bool on) override;
  void setIncomingEncryption(bool on) override;
  void setOutcomingEncryption(bool on) override;
  void setEncryptionLevel(int level) override;
  void setPreferRc4(bool on) override;
  void setDownloadLimit(unsigned bytesPerSecond) override;
  void setUploadLimit(unsigned bytesPerSecond) override;
  void setStatsCircuit(const char *circuit) override;
  void setStatsUrl(const char *host, uint16_t port) override;
  IKovala2DownloaderProject *registerProject(const char *name, const char *folder, IKovala2DownloaderProjectCB *cb) override;
  // Embedding switches: tests keep every session on the loopback interface,
  // without port mapping or a DHT router.
  void setListenInterface(const char *address) override;
  void setPortMapping(bool on) override;
  void setDhtRouter(const char *host) override;
  void setLimitLocalPeers(bool on) override;
  void setStallTimeout(unsigned seconds) override;
  void setWebSeedRetries(unsigned failures) override;
  void setArchiveLimits(uint64_t maxUnpackedBytes, unsigned maxRatio) override;

  // Who makes the projects' actions; null restores the library's own.
  void setActionFactory(KodActionFactory *factory);
  // How often a download saves its resume data: after that time or that
  // many bytes, whichever comes first; 0 restores the default.
  void setResumeSaveInterval(uint32_t ms, uint64_t bytes);
  void getResumeSaveInterval(uint32_t &ms, uint64_t &bytes) const;

  // ---- for the actions, the balancer and the statistics plugin
  // The session, created first when there is none.
  KodSession *getSession();
  // The session when it exists; never creates one.
  KodSession *existingSession() const;
  KodAlertDispatcher *getAlertDispatcher() const;
  KodActionFactory &getActionFactory() const;
  KodHttpSeeds &getHttpSeeds() { return httpSeeds; }
  KodStorage &getStorage() { return storage; }
  std::set<std::string> getTrackers() const;
  std::set<KodEndpoint> getPeers() const;
  // Whether the pointer is one of this downloader's projects.
  KodProject *findProject(const IKovala2DownloaderProject *project) const;
  uint32_t getBalancerMinSpeed() const;
  uint32_t getBalancerDesiredSpeed() const;
  uint32_t getForeignCdnTimeout() const;
  uint32_t getFirstForeignCheckTimeout() const;
  uint32_t getDownloadLimit() const;
  uint32_t getUploadLimit() const;
  bool getSilentMode() const;
  std::string getStatsCircuit() const;
  std::string getStatsHost() const;
  uint16_t getStatsPort() const;
  uint32_t getStallTimeout() const; // seconds
  uint32_t getWebSeedRetries() const;
  uint64_t getArchiveMaxUnpacked() const;
  uint32_t getArchiveMaxRatio() const;

  static constexpr uint32_t DEFAULT_STALL_TIMEOUT = 120;
  static constexpr uint32_t DEFAULT_RESUME_SAVE_MS = 30000;
  static constexpr uint64_t DEFAULT_RESUME_SAVE_BYTES = uint64_t(64) << 20;
  static constexpr uint32_t DEFAULT_WEB_SEED_RETRIES = 5;
  static constexpr uint64_t DEFAULT_ARCHIVE_MAX_UNPACKED = uint64_t(16) << 30;
  static constexpr uint32_t DEFAULT_ARCHIVE_MAX_RATIO = 200;

private:
  using ProjectKey = std::pair<std::string, KoPath>;

  KodSessionConfig sessionConfig() const;
  KodEncryption encryption() const;
  // The limits of the current mode, as a running session gets them.
  void applyLimits(KodSession &session) const;

  std::map<ProjectKey, std::unique_ptr<KodProject>> projects;
  std::unique_ptr<KodSession> session;
  std::unique_ptr<KodAlertDispatcher> alertDispatcher;
  std::set<KodEndpoint> peers;
  std::set<std::string> trackers;
  KodHttpSeeds httpSeeds;
  KodStorage storage;
  KodActionFactory *actionFactory = nullptr;

  mutable KoCriticalSection lock;
  uint16_t portFrom = DEFAULT_PORT_FROM;
  uint16_t portTo = DEFAULT_PORT_TO;
  std::string listenInterface = "0.0.0.0";
  bool portMapping = true;
  bool limitLocalPeers = false;
  std::string dhtRouter = DEFAULT_DHT_ROUTER;
  bool dht = true;
  bool lsd = true;
  bool peerExchange = true;
  bool trackerExchange = false;
  bool torrentExchange = true;
  bool utp = true;
  bool incomingEncryption = false;
  bool outgoingEncryption = false;
  int32_t encryptionLevel = 3;
  bool preferRc4 = false;
  uint32_t balancerMinSpeed = 0;
  uint32_t balancerDesiredSpeed = 0;
  uint32_t foreignCdnTimeout = 300;
  uint32_t firstForeignCheckTimeout = 60;
  uint32_t downloadLimit = 0;
  uint32_t uploadLimit = 0;
  std::string statsCircuit = "production";
  std::string statsHost = DEFAULT_STATS_HOST;
  uint16_t statsPort = DEFAULT_STATS_PORT;
  bool silentMode = false;
  uint32_t silentDownloadLimit = 0;
  uint32_t silentConnectionsLimit = 50;
  uint32_t resumeSaveMs = DEFAULT_RESUME_SAVE_MS;
  uint64_t resumeSaveBytes = DEFAULT_RESUME_SAVE_BYTES;
  uint32_t stallTimeout = DEFAULT_STALL_TIMEOUT;
  uint32_t webSeedRetries = DEFAULT_WEB_SEED_RETRIES;
  uint64_t archiveMaxUnpacked = DEFAULT_ARCHIVE_MAX_UNPACKED;
  uint32_t archiveMaxRatio = DEFAULT_ARCHIVE_MAX_RATIO;
};
