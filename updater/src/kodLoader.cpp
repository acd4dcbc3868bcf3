// The downloader: transfer settings, the BitTorrent session made on demand,
// project registration, manual peers and statistics.
#include "kodLoader.h"
#include "kodAction.h"
#include "kodAlertDispatcher.h"
#include "kodProjectPoll.h"
#include "koDebug.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>

#include <mutex>
#include <vector>

namespace
{
using Guard = std::lock_guard<const KoCriticalSection>;

bool given(const char *text)
{
  return text && *text;
}

// The limit a session made in silent mode starts with.
uint32_t silentStartLimit(uint32_t silent, uint32_t normal)
{
  return silent ? silent : normal;
}

std::string routerAddress(const std::string &host)
{
  return host.empty() ? std::string() : host + ":6881";
}
} // namespace

const char *const KodLoader::USER_AGENT = "koload/3.3.1";
// No metrics server unless one is configured.
const char *const KodLoader::DEFAULT_STATS_HOST = "";
const char *const KodLoader::DEFAULT_DHT_ROUTER = "router.bittorrent.com";

KodLoader::KodLoader() = default;

KodLoader::~KodLoader()
{
  // 1. Projects, each stopping its actions and waiting for them, while the
  // alert thread still delivers what their torrents' ends report.
  std::map<ProjectKey, std::unique_ptr<KodProject>> ending;
  {
    Guard g(lock);
    ending.swap(projects);
  }
  for (auto &[key, project] : ending) project.reset();
  // 2. The store.
  storage.shutdown();
  // 3. The alert thread.
  if (alertDispatcher)
  {
    alertDispatcher->shutdown(1000);
    alertDispatcher.reset();
  }
  // 4. The session; its closing announces end quickly.
  if (session)
  {
    session->apply(KodSettings()
                       .setInt("tracker_completion_timeout", 1)
                       .setInt("tracker_receive_timeout", 1)
                       .setInt("stop_tracker_timeout", 1));
    session.reset();
  }
}

// ---- the session

KodSessionConfig KodLoader::sessionConfig() const
{
  KodSessionConfig c;
  c.userAgent = USER_AGENT;
  c.clientId = "ko";
  c.version[0] = 3;
  c.version[1] = 3;
  c.version[2] = 1;
  c.version[3] = 0;
  c.listenInterface = listenInterface;
  c.portFrom = portFrom;
  c.portTo = portTo;
  c.settings.setInt("urlseed_wait_retry", 300)
      .setInt("peer_timeout", 90)
      .setInt("peer_connect_timeout", 10)
      .setInt("connection_speed", 10)
      .setInt("inactivity_timeout", 60)
      .setInt("suggest_mode", 1) // from the read cache
      .setInt("handshake_timeout", 7)
      .setInt("send_buffer_low_watermark", 2097152)
      .setInt("send_buffer_watermark", 8388608)
      .setInt("send_buffer_watermark_factor", 100)
      .setInt("seed_choking_algorithm", 1) // fastest upload
      .setBool("announce_to_all_trackers", true)
      .setBool("announce_to_all_tiers", true)
      .setInt("max_suggest_pieces", 15)
      .setInt("dht_announce_interval", 600)
      .setBool("strict_end_game_mode", false)
      .setBool("anonymous_mode", false)
      .setInt("upload_rate_limit", uploadLimit)
      .setInt("unchoke_slots_limit", 16)
      .setInt("connections_slack", 15)
      .setInt("mixed_mode_algorithm", 0) // prefer TCP
      .setInt("torrent_connect_boost", 16)
      .setInt("alert_queue_size", 10000)
      .setInt("max_http_recv_buffer_size", 8388608)
      .setInt("connections_limit", silentMode ? silentConnectionsLimit : 50)
      .setInt("download_rate_limit", silentMode ? silentStartLimit(silentDownloadLimit, downloadLimit) : downloadLimit)
      .setBool("enable_outgoing_utp", silentMode ? false : utp)
      .setBool("enable_incoming_utp", silentMode ? false : utp);
  c.encryption = encryption();
  c.dht = dht;
  c.dhtRouter = routerAddress(dhtRouter);
  c.lsd = lsd;
  c.portMapping = portMapping;
  c.peerExchange = peerExchange;
  c.metadataExchange = torrentExchange;
  c.trackerExchange = trackerExchange;
  c.smartBan = true;
  c.limitLocalPeers = limitLocalPeers;
  return c;
}

KodSession *KodLoader::getSession()
{
  Guard g(lock);
  if (!session)
  {
    session = std::make_unique<KodSession>(sessionConfig());
    alertDispatcher = std::make_unique<KodAlertDispatcher>(*session);
    alertDispatcher->start();
  }
  return session.get();
}

KodSession *KodLoader::existingSession() const
{
  Guard g(lock);
  return session.get();
}

KodAlertDispatcher *KodLoader::getAlertDispatcher() const
{
  Guard g(lock);
  return alertDispatcher.get();
}

void KodLoader::applyLimits(KodSession &s) const
{
  if (silentMode)
    s.apply(KodSettings()
                .setInt("download_rate_limit", silentDownloadLimit)
                .setInt("connections_limit", silentConnectionsLimit)
                .setBool("enable_outgoing_utp", false)
                .setBool("enable_incoming_utp", false));
  else
    s.apply(KodSettings()
                .setInt("download_rate_limit", downloadLimit)
                .setInt("connections_limit", 50)
                .setBool("enable_outgoing_utp", utp)
                .setBool("enable_incoming_utp", utp));
}

// ---- settings

void KodLoader::setLookupPorts(uint16_t from, uint16_t to)
{
  Guard g(lock);
  portFrom = from;
  portTo = to;
}

void KodLoader::setBalancerSpeeds(unsigned minSpeed, unsigned desiredSpeed)
{
  Guard g(lock);
  balancerMinSpeed = minSpeed;
  balancerDesiredSpeed = desiredSpeed;
}

void KodLoader::setBalancerForeignCdnTimeout(unsigned seconds)
{
  Guard g(lock);
  foreignCdnTimeout = seconds;
}

void KodLoader::setBalancerFirstForeignCheckTimeout(unsigned seconds)
{
  Guard g(lock);
  firstForeignCheckTimeout = seconds ? seconds : 60;
}

void KodLoader::setSilentModeSettings(unsigned download, unsigned connections)
{
  Guard g(lock);
  silentDownloadLimit = download;
  silentConnectionsLimit = connections;
}

void KodLoader::setPeerExchange(bool on)
{
  Guard g(lock);
  peerExchange = on;
}

void KodLoader::setTorrentExchange(bool on)
{
  Guard g(lock);
  torrentExchange = on;
}

void KodLoader::setTrackerExchange(bool on)
{
  Guard g(lock);
  trackerExchange = on;
}

void KodLoader::setUTP(bool on)
{
  Guard g(lock);
  utp = on;
  if (session) session->apply(KodSettings().setBool("enable_outgoing_utp", on).setBool("enable_incoming_utp", on));
}

void KodLoader::setSilentMode(bool on)
{
  Guard g(lock);
  silentMode = on;
  KoDebug::out("Silent mode %s", on ? "on" : "off");
  if (session) applyLimits(*session);
}

void KodLoader::setDownloadLimit(unsigned value)
{
  Guard g(lock);
  downloadLimit = value;
  KoDebug::out("Set download limit to %u (%.2f MB/sec)", value, value / 1048576.0);
  if (session) session->apply(KodSettings().setInt("download_rate_limit", value));
}

void KodLoader::setUploadLimit(unsigned value)
{
  Guard g(lock);
  uploadLimit = value;
  KoDebug::out("Set upload limit to %u (%.2f MB/sec)", value, value / 1048576.0);
  if (session) session->apply(KodSettings().setInt("upload_rate_limit", value));
}

void KodLoader::setLSD(bool on)
{
  Guard g(lock);
  lsd = on;
  if (session) session->setLsd(on);
}

void KodLoader::setDHT(bool on)
{
  Guard g(lock);
  dht = on;
  if (session) session->setDht(on, routerAddress(dhtRouter));
}

// The encryption of the current settings goes to the session whole: reading
// the session's back would wait for the engine's thread under the lock,
// which that thread's plugins take to read the settings.
KodEncryption KodLoader::encryption() const
{
  KodEncryption e;
  e.outgoing = outgoingEncryption ? KodEncryption::FORCED : KodEncryption::ENABLED;
  e.incoming = incomingEncryption ? KodEncryption::FORCED : KodEncryption::ENABLED;
  e.level = encryptionLevel;
  e.preferRc4 = preferRc4;
  return e;
}

void KodLoader::setIncomingEncryption(bool on)
{
  Guard g(lock);
  incomingEncryption = on;
  if (session) session->setEncryption(encryption());
}

void KodLoader::setOutcomingEncryption(bool on)
{
  Guard g(lock);
  outgoingEncryption = on;
  if (session) session->setEncryption(encryption());
}

void KodLoader::setEncryptionLevel(int level)
{
  Guard g(lock);
  encryptionLevel = level;
  if (session) session->setEncryption(encryption());
}

void KodLoader::setPreferRc4(bool on)
{
  Guard g(lock);
  preferRc4 = on;
  if (session) session->setEncryption(encryption());
}

void KodLoader::setStatsCircuit(const char *circuit)
{
  Guard g(lock);
  statsCircuit = given(circuit) ? circuit : "production";
}

void KodLoader::setStatsUrl(const char *host, uint16_t port)
{
  Guard g(lock);
  statsHost = given(host) ? host : DEFAULT_STATS_HOST;
  statsPort = port ? port : DEFAULT_STATS_PORT;
}

void KodLoader::setTrackers(const char **urls, unsigned count)
{
  if (!urls) return;
  Guard g(lock);
  for (unsigned i = 0; i < count; ++i)
    if (urls[i]) trackers.insert(urls[i]);
}

void KodLoader::addHttpSeed(const char *url, int tier)
{
  if (given(url)) httpSeeds.add(url, tier);
}

void KodLoader::forceHttpSeed(const char *url)
{
  if (given(url)) httpSeeds.addSeed(url, KodHttpSeeds::FORCED_TIER);
}

void KodLoader::addHighbandHttpSeed(const char *url)
{
  if (given(url)) httpSeeds.addHigh(url);
}

void KodLoader::setListenInterface(const char *address)
{
  Guard g(lock);
  listenInterface = given(address) ? address : "0.0.0.0";
}

void KodLoader::setPortMapping(bool on)
{
  Guard g(lock);
  portMapping = on;
}

void KodLoader::setLimitLocalPeers(bool on)
{
  Guard g(lock);
  limitLocalPeers = on;
}

void KodLoader::setStallTimeout(unsigned seconds)
{
  Guard g(lock);
  stallTimeout = seconds ? seconds : DEFAULT_STALL_TIMEOUT;
}

void KodLoader::setWebSeedRetries(unsigned failures)
{
  Guard g(lock);
  webSeedRetries = failures ? failures : DEFAULT_WEB_SEED_RETRIES;
}

void KodLoader::setArchiveLimits(uint64_t maxUnpackedBytes, unsigned maxRatio)
{
  Guard g(lock);
  archiveMaxUnpacked = maxUnpackedBytes ? maxUnpackedBytes : DEFAULT_ARCHIVE_MAX_UNPACKED;
  archiveMaxRatio = maxRatio ? maxRatio : DEFAULT_ARCHIVE_MAX_RATIO;
}

void KodLoader::setResumeSaveInterval(uint32_t ms, uint64_t bytes)
{
  Guard g(lock);
  resumeSaveMs = ms ? ms : DEFAULT_RESUME_SAVE_MS;
  resumeSaveBytes = bytes ? bytes : DEFAULT_RESUME_SAVE_BYTES;
}

void KodLoader::getResumeSaveInterval(uint32_t &ms, uint64_t &bytes) const
{
  Guard g(lock);
  ms = resumeSaveMs;
  bytes = resumeSaveBytes;
}

uint32_t KodLoader::getStallTimeout() const
{
  Guard g(lock);
  return stallTimeout;
}

uint32_t KodLoader::getWebSeedRetries() const
{
  Guard g(lock);
  return webSeedRetries;
}

uint64_t KodLoader::getArchiveMaxUnpacked() const
{
  Guard g(lock);
  return archiveMaxUnpacked;
}

uint32_t KodLoader::getArchiveMaxRatio() const
{
  Guard g(lock);
  return archiveMaxRatio;
}

void KodLoader::setDhtRouter(const char *host)
{
  Guard g(lock);
  dhtRouter = host ? host : "";
}

void KodLoader::setActionFactory(KodActionFactory *factory)
{
  Guard g(lock);
  actionFactory = factory;
}

KodActionFactory &KodLoader::getActionFactory() const
{
  Guard g(lock);
  return actionFactory ? *actionFactory : kod_builtin_actions();
}

// ---- readers

std::set<std::string> KodLoader::getTrackers() const
{
  Guard g(lock);
  return trackers;
}

std::set<KodEndpoint> KodLoader::getPeers() const
{
  Guard g(lock);
  return peers;
}

uint32_t KodLoader::getBalancerMinSpeed() const
{
  Guard g(lock);
  return balancerMinSpeed;
}

uint32_t KodLoader::getBalancerDesiredSpeed() const
{
  Guard g(lock);
  return balancerDesiredSpeed;
}

uint32_t KodLoader::getForeignCdnTimeout() const
{
  Guard g(lock);
  return foreignCdnTimeout;
}

uint32_t KodLoader::getFirstForeignCheckTimeout() const
{
  Guard g(lock);
  return firstForeignCheckTimeout;
}

uint32_t KodLoader::getDownloadLimit() const
{
  Guard g(lock);
  return downloadLimit;
}

uint32_t KodLoader::getUploadLimit() const
{
  Guard g(lock);
  return uploadLimit;
}

bool KodLoader::getSilentMode() const
{
  Guard g(lock);
  return silentMode;
}

std::string KodLoader::getStatsCircuit() const
{
  Guard g(lock);
  return statsCircuit;
}

std::string KodLoader::getStatsHost() const
{
  Guard g(lock);
  return statsHost;
}

uint16_t KodLoader::getStatsPort() const
{
  Guard g(lock);
  return statsPort;
}

// ---- projects, peers and statistics

IKovala2DownloaderProject *KodLoader::registerProject(const char *name, const char *folder, IKovala2DownloaderProjectCB *cb)
{
  if (!given(name) || !given(folder) || !cb) return nullptr;
  const KoPath path(folder);
  const ProjectKey key(name, path);
  {
    Guard g(lock);
    auto it = projects.find(key);
    if (it != projects.end()) return it->second.get();
  }
  storage.loadProject(name);
  storage.registerFolder(path, name);
  std::unique_ptr<KodProject> project;
  if (cb->usePoll())
    project = std::make_unique<KodProjectPoll>(*this, name, path, cb);
  else
    project = std::make_unique<KodProject>(*this, name, path, cb);
  Guard g(lock);
  auto [it, added] = projects.emplace(key, std::move(project));
  return it->second.get();
}

KodProject *KodLoader::findProject(const IKovala2DownloaderProject *project) const
{
  Guard g(lock);
  for (const auto &[key, p] : projects)
    if (p.get() == project) return p.get();
  return nullptr;
}

void KodLoader::addPeer(const char *host, int port)
{
  if (!given(host)) return;
  addrinfo hints;
  memset(&hints, 0, sizeof(hints));
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return;
  KodEndpoint endpoint;
  endpoint.address = ntohl(reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr.s_addr);
  endpoint.port = uint16_t(port);
  freeaddrinfo(found);

  std::set<KodEndpoint> all;
  std::vector<KodProject *> targets;
  {
    Guard g(lock);
    peers.insert(endpoint);
    all = peers;
    for (const auto &[key, p] : projects) targets.push_back(p.get());
  }
  for (KodProject *p : targets) p->connectPeers(all);
}

bool KodLoader::getStats(Kovala2DownloaderStats *out)
{
  KodSession *s;
  KodAlertDispatcher *d;
  {
    Guard g(lock);
    s = session.get();
    d = alertDispatcher.get();
  }
  if (!out || !s) return false;
  int64_t downloaded = 0, uploaded = 0;
  // The figures travel as an alert to the dispatcher's thread.
  s->totals(downloaded, uploaded, 1000);
  out->downloadedBytes = downloaded;
  out->uploadedBytes = uploaded;
  out->activeTime = d ? int64_t(d->getActiveTime() / 1000) : 0;
  return true;
}

std::string KodEndpoint::addressText() const
{
  in_addr a;
  a.s_addr = htonl(address);
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &a, text, sizeof(text));
  return text;
}
