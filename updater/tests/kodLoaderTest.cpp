// The downloader: settings kept for later readers, the BitTorrent session
// made on demand on loopback and read back (start-up switches, encryption,
// the silent-mode and limits matrix), statistics, project registration and
// manual peers.
#include "kodLoader.h"
#include "kodProjectPoll.h"
#include "koFs.h"
#include "koLogCapture.h"
#include "support/downloaderKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
class KodLoaderTest : public ::testing::Test
{
protected:
  kotest::DownloaderEnv env;
};

struct Limits
{
  int64_t download;
  int64_t connections;
  bool utpOut, utpIn;
};

Limits readLimits(KodSession &s)
{
  return {s.intSetting("download_rate_limit"), s.intSetting("connections_limit"), s.boolSetting("enable_outgoing_utp"),
          s.boolSetting("enable_incoming_utp")};
}
} // namespace

TEST_F(KodLoaderTest, TheEntryPointMakesADownloader)
{
  kotest::Journal journal;
  kotest::RecordingCb cb(journal);
  IKovala2Downloader *d = kovala2_create_downloader();
  ASSERT_NE(dynamic_cast<KodLoader *>(d), nullptr);
  Kovala2DownloaderStats stats{};
  EXPECT_FALSE(d->getStats(&stats));
  EXPECT_NE(d->registerProject("proj", env.path("game").c_str(), &cb), nullptr);
  d->free();
  EXPECT_EQ(journal.lines(), std::vector<std::string>{"cb state 0 0"});
}

TEST_F(KodLoaderTest, KeepsSettingsForLaterReaders)
{
  KodLoader loader;
  EXPECT_EQ(loader.getFirstForeignCheckTimeout(), 60u);
  EXPECT_EQ(loader.getForeignCdnTimeout(), 300u);
  EXPECT_EQ(loader.getStatsCircuit(), "production");
  // No metrics server until one is configured.
  EXPECT_EQ(loader.getStatsHost(), "");
  EXPECT_EQ(loader.getStatsPort(), 20010);

  loader.setBalancerSpeeds(1000, 2000);
  loader.setBalancerForeignCdnTimeout(30);
  loader.setBalancerFirstForeignCheckTimeout(20);
  EXPECT_EQ(loader.getBalancerMinSpeed(), 1000u);
  EXPECT_EQ(loader.getBalancerDesiredSpeed(), 2000u);
  EXPECT_EQ(loader.getForeignCdnTimeout(), 30u);
  EXPECT_EQ(loader.getFirstForeignCheckTimeout(), 20u);
  loader.setBalancerFirstForeignCheckTimeout(0);
  EXPECT_EQ(loader.getFirstForeignCheckTimeout(), 60u);

  loader.setStatsCircuit("dev");
  loader.setStatsUrl("stats.example", 9125);
  EXPECT_EQ(loader.getStatsCircuit(), "dev");
  EXPECT_EQ(loader.getStatsHost(), "stats.example");
  EXPECT_EQ(loader.getStatsPort(), 9125);
  // Empty values bring the defaults back, replacing what was set.
  loader.setStatsCircuit("");
  loader.setStatsUrl("", 0);
  EXPECT_EQ(loader.getStatsCircuit(), "production");
  EXPECT_EQ(loader.getStatsHost(), "");
  EXPECT_EQ(loader.getStatsPort(), 20010);
  loader.setStatsCircuit(nullptr);
  EXPECT_EQ(loader.getStatsCircuit(), "production");

  // Trackers only accumulate; duplicates stay once, null entries are skipped
  // and an empty text counts like any other.
  const char *first[] = {"udp://a:1", "udp://b:2", "udp://a:1"};
  const char *second[] = {"udp://c:3", nullptr, ""};
  loader.setTrackers(first, 3);
  loader.setTrackers(second, 3);
  loader.setTrackers(nullptr, 5);
  EXPECT_EQ(loader.getTrackers(), (std::set<std::string>{"", "udp://a:1", "udp://b:2", "udp://c:3"}));

  // Seeds go to their tiers; empty addresses are ignored.
  loader.addHttpSeed("http://cdn1/", 0);
  loader.forceHttpSeed("http://forced/");
  loader.addHighbandHttpSeed("http://high/");
  loader.addHttpSeed("", 2);
  loader.forceHttpSeed(nullptr);
  EXPECT_EQ(loader.getHttpSeeds().getSeed("p", "1"), "http://forced/p/1");
  EXPECT_EQ(loader.getHttpSeeds().getSeed("p", "1"), "http://cdn1/p/1");
  EXPECT_EQ(loader.getHttpSeeds().getHighSeed("p", "1"), "http://high/p/1");

  // Nothing of this made a session.
  EXPECT_EQ(loader.existingSession(), nullptr);
  Kovala2DownloaderStats stats{1, 2, 3};
  EXPECT_FALSE(loader.getStats(&stats));
  EXPECT_EQ(stats.downloadedBytes, 1);
  EXPECT_EQ(stats.activeTime, 3);
}

// The session starts on loopback with the test's ports, the client identity,
// the engine settings, and none of the features a test must not use.
TEST_F(KodLoaderTest, SessionStartsWithItsSettings)
{
  KoLogCapture log;
  KodLoader loader;
  kotest::quiet(loader);
  loader.setUploadLimit(70000);
  loader.setIncomingEncryption(true);
  loader.setEncryptionLevel(2);
  loader.setPreferRc4(true);
  loader.setTrackerExchange(true);
  EXPECT_FALSE(loader.getStats(nullptr));

  KodSession *s = loader.getSession();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(loader.getSession(), s);
  ASSERT_NE(loader.getAlertDispatcher(), nullptr);

  const auto [from, to] = kotest::testPorts();
  EXPECT_TRUE(kotest::eventually([&] { return s->listenPort() != 0; }));
  EXPECT_GE(s->listenPort(), from);
  EXPECT_LE(s->listenPort(), to);
  EXPECT_EQ(s->textSetting("listen_interfaces"), "127.0.0.1:" + std::to_string(from));
  EXPECT_EQ(s->textSetting("user_agent"), "koload/3.3.1");
  EXPECT_EQ(s->textSetting("peer_fingerprint"), "-ko3310-");
  EXPECT_EQ(s->textSetting("dht_bootstrap_nodes"), "");
  for (const char *off : {"enable_dht", "enable_lsd", "enable_upnp", "enable_natpmp"}) EXPECT_FALSE(s->boolSetting(off)) << off;
  struct Expect
  {
    const char *name;
    int64_t value;
  };
  for (const Expect &e : std::vector<Expect>{{"urlseed_wait_retry", 300},
                                             {"peer_timeout", 90},
                                             {"handshake_timeout", 7},
                                             {"send_buffer_watermark", 8388608},
                                             {"unchoke_slots_limit", 16},
                                             {"alert_queue_size", 10000},
                                             {"upload_rate_limit", 70000},
                                             {"connections_limit", 50},
                                             {"download_rate_limit", 0},
                                             {"in_enc_policy", KodEncryption::FORCED},
                                             {"out_enc_policy", KodEncryption::ENABLED},
                                             {"allowed_enc_level", KodEncryption::RC4}})
    EXPECT_EQ(s->intSetting(e.name), e.value) << e.name;
  EXPECT_TRUE(s->boolSetting("prefer_rc4"));
  EXPECT_TRUE(s->boolSetting("announce_to_all_tiers"));
  EXPECT_TRUE(log.has("libtorrent tracker exchange doesn't exist, skipped"));

  // Later changes reach the running session.
  loader.setOutcomingEncryption(true);
  loader.setIncomingEncryption(false);
  loader.setEncryptionLevel(3);
  loader.setPreferRc4(false);
  loader.setUploadLimit(0);
  loader.setLSD(true);
  EXPECT_EQ(s->intSetting("out_enc_policy"), KodEncryption::FORCED);
  EXPECT_EQ(s->intSetting("in_enc_policy"), KodEncryption::ENABLED);
  EXPECT_EQ(s->intSetting("allowed_enc_level"), KodEncryption::BOTH);
  EXPECT_FALSE(s->boolSetting("prefer_rc4"));
  EXPECT_EQ(s->intSetting("upload_rate_limit"), 0);
  EXPECT_TRUE(s->boolSetting("enable_lsd"));
  loader.setLSD(false);
  EXPECT_FALSE(s->boolSetting("enable_lsd"));
  // The DHT takes its bootstrap router when it is switched on (a loopback
  // one here).
  loader.setDhtRouter("127.0.0.1");
  loader.setDHT(true);
  EXPECT_TRUE(s->boolSetting("enable_dht"));
  EXPECT_EQ(s->textSetting("dht_bootstrap_nodes"), "127.0.0.1:6881");
  loader.setDHT(false);
  EXPECT_FALSE(s->boolSetting("enable_dht"));

  // A name the engine does not know is logged and skipped.
  s->apply(KodSettings().setInt("no_such_setting", 1).setBool("peer_timeout", true).setInt("peer_timeout", 91));
  EXPECT_EQ(s->intSetting("peer_timeout"), 91);
  EXPECT_TRUE(log.has("libtorrent setting no_such_setting doesn't exist, skipped"));
  EXPECT_TRUE(log.has("libtorrent setting peer_timeout is of another kind, skipped"));

  // Statistics exist with the session; no torrent was active yet.
  Kovala2DownloaderStats stats{-1, -1, -1};
  ASSERT_TRUE(loader.getStats(&stats));
  EXPECT_EQ(stats.downloadedBytes, 0);
  EXPECT_EQ(stats.uploadedBytes, 0);
  EXPECT_EQ(stats.activeTime, 0);
}

TEST_F(KodLoaderTest, DefaultPortsAreTheLauncherRange)
{
  KodLoader loader;
  kotest::quiet(loader);
  loader.setLookupPorts(KodLoader::DEFAULT_PORT_FROM, KodLoader::DEFAULT_PORT_TO);
  KodSession *s = loader.getSession();
  // The engine takes the first port and retries up to the last.
  EXPECT_EQ(s->textSetting("listen_interfaces"), "127.0.0.1:27032");
  EXPECT_EQ(s->intSetting("max_retry_port_bind"), 10);
}

// Silent mode and the limits, for a session that runs when they change and
// for one made while silent mode is on.
TEST_F(KodLoaderTest, SilentModeAndLimitsMatrix)
{
  struct Row
  {
    const char *what;
    std::function<void(KodLoader &)> before; // before the session exists
    std::function<void(KodLoader &)> live;   // on the running session
    Limits expected;
  };
  const std::vector<Row> rows = {
      {"normal start", [](KodLoader &l) { l.setDownloadLimit(5000); }, [](KodLoader &) {}, {5000, 50, true, true}},
      {"silent on, live",
       [](KodLoader &l)
       {
         l.setDownloadLimit(5000);
         l.setSilentModeSettings(1000, 20);
       },
       [](KodLoader &l) { l.setSilentMode(true); },
       {1000, 20, false, false}},
      {"silent on, live, silent limit 0 removes the limit",
       [](KodLoader &l)
       {
         l.setDownloadLimit(5000);
         l.setSilentModeSettings(0, 20);
       },
       [](KodLoader &l) { l.setSilentMode(true); },
       {0, 20, false, false}},
      {"silent off, live, restores the user's limits",
       [](KodLoader &l)
       {
         l.setDownloadLimit(5000);
         l.setSilentModeSettings(1000, 20);
         l.setSilentMode(true);
       },
       [](KodLoader &l) { l.setSilentMode(false); },
       {5000, 50, true, true}},
      {"download limit during silent mode overrides the silent limit",
       [](KodLoader &l) { l.setSilentModeSettings(1000, 20); },
       [](KodLoader &l)
       {
         l.setSilentMode(true);
         l.setDownloadLimit(3000);
       },
       {3000, 20, false, false}},
      {"until silent mode is set again",
       [](KodLoader &l) { l.setSilentModeSettings(1000, 20); },
       [](KodLoader &l)
       {
         l.setSilentMode(true);
         l.setDownloadLimit(3000);
         l.setSilentMode(true);
       },
       {1000, 20, false, false}},
      {"uTP during silent mode reaches the session",
       [](KodLoader &l) { l.setSilentModeSettings(1000, 20); },
       [](KodLoader &l)
       {
         l.setSilentMode(true);
         l.setUTP(true);
       },
       {1000, 20, true, true}},
      {"silent settings alone change nothing until silent mode is set",
       [](KodLoader &) {},
       [](KodLoader &l) { l.setSilentModeSettings(1000, 20); },
       {0, 50, true, true}},
      {"made in silent mode, silent limit 0 keeps the user's limit",
       [](KodLoader &l)
       {
         l.setDownloadLimit(5000);
         l.setSilentModeSettings(0, 20);
         l.setSilentMode(true);
       },
       [](KodLoader &) {},
       {5000, 20, false, false}},
      {"made in silent mode with a silent limit",
       [](KodLoader &l)
       {
         l.setDownloadLimit(5000);
         l.setSilentModeSettings(1000, 20);
         l.setSilentMode(true);
       },
       [](KodLoader &) {},
       {1000, 20, false, false}},
      {"made without uTP", [](KodLoader &l) { l.setUTP(false); }, [](KodLoader &) {}, {0, 50, false, false}},
      {"silent off without uTP",
       [](KodLoader &l)
       {
         l.setUTP(false);
         l.setSilentMode(true);
       },
       [](KodLoader &l) { l.setSilentMode(false); },
       {0, 50, false, false}},
  };
  for (const Row &row : rows)
  {
    SCOPED_TRACE(row.what);
    KodLoader loader;
    kotest::quiet(loader);
    row.before(loader);
    KodSession *s = loader.getSession();
    row.live(loader);
    const Limits got = readLimits(*s);
    EXPECT_EQ(got.download, row.expected.download);
    EXPECT_EQ(got.connections, row.expected.connections);
    EXPECT_EQ(got.utpOut, row.expected.utpOut);
    EXPECT_EQ(got.utpIn, row.expected.utpIn);
  }
}

// Under a download limit a web seed is asked for half a second of it at a
// time, so that one answer read whole cannot carry the rate over it, and a
// connection keeps one second of requests queued, so that its quota comes
// in small grants; no limit gives back the engine's large requests and its
// three seconds.
TEST_F(KodLoaderTest, WebSeedRequestsFollowTheDownloadLimit)
{
  KodLoader loader;
  kotest::quiet(loader);
  loader.setDownloadLimit(8 << 20);
  KodSession *s = loader.getSession();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->intSetting("urlseed_max_request_bytes"), 4 << 20);
  EXPECT_EQ(s->intSetting("request_queue_time"), 1);
  const struct
  {
    unsigned limit;
    int64_t request, queueTime;
  } rows[] = {{2 << 20, 1 << 20, 1}, {10000, 64 << 10, 1}, {0, 16 << 20, 3}, {1u << 31, 16 << 20, 1}};
  for (const auto &row : rows)
  {
    loader.setDownloadLimit(row.limit);
    EXPECT_EQ(s->intSetting("urlseed_max_request_bytes"), row.request) << row.limit;
    EXPECT_EQ(s->intSetting("request_queue_time"), row.queueTime) << row.limit;
  }
}

TEST_F(KodLoaderTest, LimitChangesAreLogged)
{
  KoLogCapture log;
  KodLoader loader;
  loader.setDownloadLimit(1572864);
  loader.setUploadLimit(0);
  loader.setSilentMode(true);
  loader.setSilentMode(false);
  EXPECT_TRUE(log.has("Set download limit to 1572864 (1.50 MB/sec)"));
  EXPECT_TRUE(log.has("Set upload limit to 0 (0.00 MB/sec)"));
  EXPECT_TRUE(log.has("Silent mode on"));
  EXPECT_TRUE(log.has("Silent mode off"));
}

TEST_F(KodLoaderTest, RegisterProjectNormalisesTheFolderAndKeepsTheFirst)
{
  kotest::Journal journal;
  kotest::RecordingCb cb(journal), other(journal), polled(journal, true);
  KodLoader loader;
  const std::string folder = env.path("game");
  // With its manifest in place the folder's record survives the store's
  // indexing, which drops records of folders without one.
  ASSERT_TRUE(kotest::writeKopV1(folder + "/proj.kop", "proj", "1", {{"a", "h"}}));

  EXPECT_EQ(loader.registerProject(nullptr, folder.c_str(), &cb), nullptr);
  EXPECT_EQ(loader.registerProject("", folder.c_str(), &cb), nullptr);
  EXPECT_EQ(loader.registerProject("proj", nullptr, &cb), nullptr);
  EXPECT_EQ(loader.registerProject("proj", "", &cb), nullptr);
  EXPECT_EQ(loader.registerProject("proj", folder.c_str(), nullptr), nullptr);
  EXPECT_TRUE(journal.lines().empty());

  IKovala2DownloaderProject *p = loader.registerProject("proj", folder.c_str(), &cb);
  ASSERT_NE(p, nullptr);
  // The first report comes before registration returns.
  EXPECT_EQ(journal.lines(), (std::vector<std::string>{"cb state 0 0"}));
  EXPECT_EQ(loader.registerProject("proj", (folder + "/").c_str(), &other), p);
  EXPECT_EQ(journal.lines().size(), 1u);
  EXPECT_EQ(static_cast<KodProject *>(p)->getKopPath(), KoPath(folder + "/proj.kop"));
  EXPECT_EQ(loader.findProject(p), p);

  IKovala2DownloaderProject *q = loader.registerProject("proj", env.path("other").c_str(), &other);
  IKovala2DownloaderProject *r = loader.registerProject("Proj", folder.c_str(), &other);
  EXPECT_NE(q, p);
  EXPECT_NE(r, p);
  EXPECT_NE(r, q);

  // A callback that asks for polling gets a project that queues.
  IKovala2DownloaderProject *s = loader.registerProject("polled", folder.c_str(), &polled);
  ASSERT_NE(dynamic_cast<KodProjectPoll *>(static_cast<KodProject *>(s)), nullptr);
  EXPECT_EQ(dynamic_cast<KodProjectPoll *>(static_cast<KodProject *>(p)), nullptr);
  EXPECT_FALSE(p->poll());

  // The store recorded the install folder.
  EXPECT_TRUE(
      kotest::eventually([&] { return !KoFs::findFiles(KoPath(env.path("config/Torvex/downloads/proj")), "*", false).empty(); }));
}

TEST_F(KodLoaderTest, AddedPeersReachEveryRunningProject)
{
  kotest::Journal journal;
  kotest::FakeFactory factory(journal);
  kotest::RecordingCb cb(journal);
  KodLoader loader;
  loader.setActionFactory(&factory);
  IKovala2DownloaderProject *a = loader.registerProject("a", env.path("a").c_str(), &cb);
  IKovala2DownloaderProject *b = loader.registerProject("b", env.path("b").c_str(), &cb);
  a->download();
  ASSERT_TRUE(journal.waitFor("Files download run"));

  loader.addPeer("127.0.0.1", 6881);
  loader.addPeer("127.0.0.2", 80);
  loader.addPeer("127.0.0.1", 6881);
  EXPECT_EQ(journal.count("Files download peers 127.0.0.1:6881"), 1u);
  EXPECT_EQ(journal.count("Files download peers 127.0.0.1:6881 127.0.0.2:80"), 2u);
  EXPECT_EQ(loader.getPeers().size(), 2u);

  // Names that do not resolve, and missing ones, change nothing. A label
  // longer than DNS allows fails in the resolver itself, before any query.
  journal.clear();
  loader.addPeer((std::string(70, 'x') + ".invalid").c_str(), 1);
  loader.addPeer(nullptr, 1);
  loader.addPeer("", 1);
  EXPECT_TRUE(journal.lines().empty());
  EXPECT_EQ(loader.getPeers().size(), 2u);
  (void)b;
}
