// The content driver's texts, version rules, CDN replies, folders, deploy
// accounting, metrics and files-status block, against a recording downloader.
#include "downlProject.h"

#include "app.h"
#include "guiState.h"
#include "osLinux.h"
#include "statSender.h"

#include "fakeDownloader.h"
#include "fakeServices.h"
#include "launcherFolder.h"

#include <coreUtil/localization.h>
#include <ioSys/dataBlock.h>
#include <testSupport/pollUntil.h>
#include <testSupport/logRecorder.h>
#include <util/delayedActions.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

using namespace launchertest;

namespace
{
// The jobs under test run on threads of their own, so their effects are polled for rather than
// expected at once.
bool eventually_true(const std::function<bool()> &condition)
{
  return testsupport::poll_until(condition);
}
} // namespace

TEST(DownloaderTexts, SpeedAndTime)
{
  struct Speed
  {
    // The unit changes just above half of the next one: 512 is still "512B/s", while 513 / 1024 =
    // 0.501 prints as "0.5KB/s". Likewise 524288 stays at 512.0KB/s and one byte more becomes
    // 0.5MB/s. Zero and negative speeds are a bare "0" with no unit.
    int64_t v;
    const char *text;
  } speeds[] = {{-5, "0"},           {0, "0"},
                {1, "1B/s"},         {512, "512B/s"},
                {513, "0.5KB/s"},    {524288, "512.0KB/s"},
                {524289, "0.5MB/s"}, {600 * 1024, "0.6MB/s"},
                {3 << 20, "3.0MB/s"}};
  for (const Speed &s : speeds) EXPECT_EQ(DownloaderProject::getSpeedStr(s.v), s.text) << s.v;
  struct Time
  {
    // At most the two largest units are shown, and a lesser unit that is zero is dropped. 93784 s
    // is 1 day, 2 hours, 3 minutes and 4 seconds and gives "1d:2h", while 7200 s gives just "2h".
    // A negative time has a text of its own.
    int64_t s;
    const char *text;
  } times[] = {{-1, "\xE2\x88\x9E"}, {0, "0s"},    {59, "59s"},   {60, "1m"},      {61, "1m:1s"},
               {3661, "1h:1m"},      {7200, "2h"}, {86400, "1d"}, {93784, "1d:2h"}};
  for (const Time &t : times) EXPECT_EQ(DownloaderProject::getTimeStr(t.s), t.text) << t.s;
}

TEST(DownloaderTexts, VersionComparison)
{
  struct Case
  {
    // Parts compare as numbers, so 10 is above 9, and with equal parts the longer version is the
    // higher: "1.2" is below "1.2.0". A part without digits is skipped, which makes "1.x.3" equal
    // to "1.3", and letters around a number do not count. Null compares as an empty string.
    const char *a, *b;
    int result;
  } cases[] = {{"1.2.10", "1.2.9", 1}, {"1.2", "1.2.0", -1},  {"", "", 0},         {nullptr, "", 0},    {"abc", "1", -1},
               {"2", "10", -1},        {"v1.5rc2", "1.5", 0}, {"1.x.3", "1.3", 0}, {"1.2.0", "1.2", 1}, {"3", "3", 0}};
  for (const Case &c : cases)
    EXPECT_EQ(DownloaderProject::compareStrVersion(c.a, c.b), c.result) << (c.a ? c.a : "(null)") << " vs " << c.b;
}

TEST(DownloaderTexts, ProgressIsClampedAndCompletionSetsIt)
{
  DownloaderProject dp;
  for (auto [in, out] : {std::pair{150, 100}, {-5, 0}, {42, 42}})
  {
    // Values outside 0 to 100 are pulled to the nearer end: 150 reads back as 100 and -5 as 0.
    dp.setProgress(in);
    EXPECT_EQ(dp.getProgress(), out);
  }
  dp.setComplete(true);
  EXPECT_TRUE(dp.isComplete());
  EXPECT_EQ(dp.getProgress(), 100);
  EXPECT_EQ(dp.getStatusText(), DownloaderProject::locText("kovala/download_complete"));
  Kovala2DownloaderNetStatus s = {};
  // The total is the sum of both sources: 1024 + 1 = 1025 B/s, which rounds to "1.0KB/s", the same
  // text as the p2p part alone. The peer counts come back as seeds, 3 + 2 = 5.
  s.p2pDownloadSpeed = 1024, s.httpDownloadSpeed = 1, s.uploadSpeed = 100, s.p2pPeers = 3, s.httpPeers = 2;
  dp.setNetStatus(&s);
  DownloaderProject::NetStats n = dp.getNetStats();
  EXPECT_EQ(n.downSpeedTotal, "1.0KB/s");
  EXPECT_EQ(n.downSpeedP2p, "1.0KB/s");
  EXPECT_EQ(n.downSpeedHttp, "1B/s");
  EXPECT_EQ(n.upSpeedTotal, "100B/s");
  EXPECT_EQ(n.p2pSeeds + n.httpSeeds, 5);
  // After the reset the speed text is the one for zero, "0", and not an empty string.
  dp.resetNetStats();
  EXPECT_EQ(dp.getNetStats().downSpeedTotal, "0");
  EXPECT_EQ(dp.getNetStats().httpSeeds, 0);
}

TEST(DownloaderTexts, Md5Keys)
{
  EXPECT_EQ(md5_str(""), std::string(32, '0'));
  EXPECT_EQ(md5_str(nullptr), std::string(32, '0'));
  EXPECT_EQ(md5_str("abc"), "900150983cd24fb0d6963f7d28e17f72"); // RFC 1321
}

TEST(CdnConfig, Replies)
{
  struct Case
  {
    // Each row is one reply body with the state CdnConf must hold after it. A row whose log is
    // null asks for no particular line.
    const char *body;
    std::set<std::string> trackers;
    // Keyed by tier. A seed with no tier or with tier 0 lands in tier 1, a seed with an empty url
    // is dropped, and a tier too large for an int is held at 2147483647.
    std::map<int, std::set<std::string>> tiers;
    std::set<std::string> high;
    // A reply that is refused or cannot be parsed leaves the defaults, 1024000 and 2097152. An OK
    // reply replaces them even when it names no speeds, and both become 0. Out-of-range values are
    // clamped: -5 to 0 and 99999999999 to 2147483647.
    int32_t speedMin, speedGood;
    const char *log;
  } cases[] = {
      {R"({"status":"OK","trackers":[],"seeds":[{"url":"a"},{"url":"b","tier":0},{"url":"","tier":2}],"high_seeds":["c"]})",
       {"udp://t/announce", "http://r/announce"},
       {{1, {"a", "b"}}},
       {"c"},
       0,
       0,
       nullptr},
      {R"({"status":"ERROR","error":"no such project"})",
       {"udp://t/announce", "http://r/announce"},
       {},
       {},
       1024000,
       2097152,
       "CDN config error: ERROR (no such project)"},
      {"not json", {"udp://t/announce", "http://r/announce"}, {}, {}, 1024000, 2097152, "Couldn't parse answer of u"},
      {R"({"status":"OK","seeds":[{"url":"u","tier":44444444444444441}],"speed_min":-5,"speed_good":99999999999})",
       {"udp://t/announce", "http://r/announce"},
       {{2147483647, {"u"}}},
       {},
       0,
       2147483647,
       nullptr},
      {R"({"status":"OK","trackers":["x",5],"seeds":[{"url":"s3","tier":3},{"url":"s2","tier":2}],"speed_min":10,"speed_good":20})",
       {"x", ""},
       {{2, {"s2"}}, {3, {"s3"}}},
       {},
       10,
       20,
       nullptr},
  };
  for (const Case &c : cases)
  {
    // A fresh recorder for each row, so that a line logged for an earlier reply cannot satisfy
    // this one.
    testsupport::LogRecorder log;
    // The two addresses given here are the default trackers. They stay when the reply has an empty
    // tracker list, none at all or an error, and a filled list takes their place.
    CdnConf conf("udp://t/announce", "http://r/announce");
    conf.apply("u", KoBytes(c.body, c.body + strlen(c.body)));
    EXPECT_EQ(conf.trackers, c.trackers) << c.body;
    EXPECT_EQ(conf.seedTiers, c.tiers) << c.body;
    EXPECT_EQ(conf.highbandSeeds, c.high) << c.body;
    EXPECT_EQ(conf.speedMin, c.speedMin) << c.body;
    EXPECT_EQ(conf.speedGood, c.speedGood) << c.body;
    if (c.log)
    {
      EXPECT_TRUE(log.hasText(c.log)) << c.body;
    }
  }
}

namespace
{
// Points the application's globals at a fake downloader and at a stat sender talking to a local
// receiver, so that a test can drive DownloaderProject and then read what it asked of the
// downloader and which metrics went out. The globals hold plain pointers to this fixture's
// members, so they are good for one test at a time.
class Driver : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The event is global and a set one ends waits early, so each test starts with it cleared.
    app::stop_evt.reset();
    app::properties = nullptr;
    app::koload = &downloader;
    sender.setServer("127.0.0.1", statsd.port());
    sender.init();
    // Metrics are expected from the first call of a test on, so the sender has to be ready before
    // the body runs. A failed ASSERT in SetUp makes googletest skip the body.
    ASSERT_TRUE(sender.waitInit(5000));
    app::stat_sender = &sender;
  }
  void TearDown() override
  {
    // The members are destroyed after TearDown, so the globals let go of them here first.
    app::koload = nullptr;
    app::stat_sender = nullptr;
  }

  // Puts the sender's own prefix before a name. The rest, the project prefix included, is up to
  // the test: "proj.production.on_start..." becomes
  // "production.launcher.linux.proj.production.on_start...".
  std::string metric(const std::string &name) const { return "production.launcher.linux." + name; }

  // Members are destroyed in reverse order, so the sender goes before the receiver it sends to,
  // and the launcher folder goes last.
  LauncherFolder folder;
  FakeDownloader downloader;
  StatsdReceiver statsd;
  StatSender sender;
};
} // namespace

TEST_F(Driver, FoldersFollowTheLauncherFolder)
{
  // A relative download folder is resolved against this one, and with none set the download folder
  // is this folder itself. The .kop file and the packs folder are derived from the download
  // folder.
  app::current_dir = KoPath("/opt/l");
  DownloaderProject dp;
  EXPECT_EQ(dp.getDownloadFolder().str(), "/opt/l");
  dp.setProject("P");
  dp.setDownloadFolder("games/x");
  EXPECT_EQ(dp.getDownloadFolder().str(), "/opt/l/games/x");
  EXPECT_EQ(dp.getKopPath().str(), "/opt/l/games/x/P.kop");
  EXPECT_EQ(dp.getPacksFolder().str(), "/opt/l/games/x/content");
  EXPECT_EQ(dp.getStatsPrefix(), "P.production");
  testsupport::LogRecorder log;
  // An absolute path to the same place, with a "." in it. It normalises to the folder already set,
  // so the packs folder does not change and no line is logged for it.
  dp.setDownloadFolder("/opt/l/games/./x");
  EXPECT_TRUE(log.hasText("Download folder is set to /opt/l/games/x"));
  EXPECT_TRUE(log.withFmt("Packs folder is set to %s").empty());
  EXPECT_EQ(dp.getRegistryKey(), md5_str("P"));
}

TEST_F(Driver, RemoveCacheEmptiesTheFoldersChildrenFirst)
{
  // A file two levels down: a folder can be removed only once it is empty, so the walk must reach
  // f before y and y before x. The cache folder itself stays.
  folder.put("cache/x/y/f", "1");
  folder.put("cache/top", "1");
  DownloaderProject dp;
  dp.addCacheFolder("cache");
  dp.removeCache();
  EXPECT_TRUE(std::filesystem::exists(folder.file("cache")));
  EXPECT_TRUE(std::filesystem::is_empty(folder.file("cache")));
}

TEST_F(Driver, DeployAccounting)
{
  DownloaderProject dp;
  dp.setProject("proj");
  // Deploy values live under a key made from the MD5 of the project's name, and each value name
  // starts with the project's name as well, as in "projDeployType".
  const std::string key = "Software\\Torvex\\Default\\" + md5_str("proj");
  struct Case
  {
    // The deploy type follows from the flags: a download with a new .kop is a clean install, one
    // with an update is an update, and a download with neither is a repair. No download at all
    // counts as unknown.
    bool download, update, updateKop;
    const char *type;
  } cases[] = {{true, false, true, "clean_install"},
               {true, true, false, "update"},
               {true, false, false, "repair"},
               {false, false, false, "unknown"}};
  for (const Case &c : cases)
  {
    dp.startDeploy(c.download, c.update, c.updateKop);
    EXPECT_STREQ(os::get_reg_string(key.c_str(), "projDeployType", ""), c.type);
    EXPECT_TRUE(os::reg_value_exists(key.c_str(), "projDownloadTime"));
    EXPECT_TRUE(statsd.waitFor(metric("proj.production.on_start.deploy.") + c.type + ".occurences:1|c", 3000)) << c.type;
    // endDeploy removes the stored values. Without it the next row would be taken for a continued
    // deploy and keep this row's type.
    dp.endDeploy();
    EXPECT_FALSE(os::reg_value_exists(key.c_str(), "projDeployType"));
    EXPECT_FALSE(os::reg_value_exists(key.c_str(), "projDownloadTraffic"));
  }
  EXPECT_TRUE(statsd.waitFor(metric("proj.production.on_done.deploy.update.size:+2048|g"), 3000));

  // An aborted deploy goes on as the same one, its traffic adding up.
  dp.startDeploy(true, true, false);
  // No endDeploy follows, so the type and these 1000 bytes stay in the registry for the next
  // startDeploy to find.
  dp.updateTrafficStats(1000);
  testsupport::LogRecorder log;
  // Taken alone these flags mean "clean_install", but the stored "update" wins. The traffic goes
  // on from the stored value too, so 24 more bytes make 1000 + 24 = 1024 below.
  dp.startDeploy(true, false, true);
  EXPECT_STREQ(os::get_reg_string(key.c_str(), "projDeployType", ""), "update");
  EXPECT_FALSE(log.withFmt("Continuing previously aborted deploy. Restored values are downloadTime: %d, downloadTraffic: %ld, "
                           "deployType: %s")
                   .empty());
  EXPECT_EQ(dp.updateTrafficStats(24), 1024);
  dp.endDeploy();

  // Without a start time: no metrics, the values still go.
  log.clear();
  // The last endDeploy took the start time away and only the type is put back, so there is no
  // duration to work out.
  os::set_reg_string(key.c_str(), "projDeployType", "repair");
  dp.endDeploy();
  EXPECT_TRUE(log.withFmt("Deploy time %d sec (%g hours). Downloaded %d KiB").empty());
  EXPECT_TRUE(log.hasText("proj done"));
  EXPECT_FALSE(os::reg_value_exists(key.c_str(), "projDeployType"));
}

TEST_F(Driver, ProgressMetricsEverySixtiethReport)
{
  DownloaderProject dp;
  dp.setProject("proj");
  // The project belongs to the fixture's downloader and not to dp. The pointer is taken back at
  // the end of the test, before dp is destroyed.
  dp.registeredProject = &downloader.project;
  downloader.project.state = KOVALA2_DL_DOWNLOADING;
  // Sixty equal samples, so the averages are exact: 2048 / 1024 = 2 for p2p and 4096 / 1024 = 4
  // for HTTP, the figures in the gauges below.
  for (int i = 0; i < 60; i++) dp.downloadStats.push(2048, 4096);
  // Set by hand to stand at the border: a count of 59 sends nothing and 60 sends. The count stays
  // at 60 from there on, so the later calls send as well.
  dp.netStatusCount = 59;
  dp.sendOnProgressMetrics();
  dp.netStatusCount = 60;
  dp.sendOnProgressMetrics();
  EXPECT_TRUE(statsd.waitFor(metric("proj.production.on_progress.download.occurences:1|c"), 3000));
  EXPECT_TRUE(statsd.has(metric("proj.production.on_progress.download.speed.p2p.avg:+2|g")));
  EXPECT_TRUE(statsd.has(metric("proj.production.on_progress.download.speed.http.avg:+4|g")));
  // Two averages and one occurrence make three lines; a report sent at 59 would have added to
  // them.
  EXPECT_EQ(statsd.lines().size(), 3u) << "the 59th report sends nothing";
  // The state is still DOWNLOADING, so this shows that a pause takes precedence over it in the
  // metric's name.
  downloader.project.paused = true;
  dp.sendOnProgressMetrics();
  EXPECT_TRUE(statsd.waitFor(metric("proj.production.on_progress.paused.occurences:1|c"), 3000));
  downloader.project.paused = false;
  downloader.project.state = KOVALA2_DL_SEEDING;
  dp.sendOnProgressMetrics();
  EXPECT_TRUE(statsd.waitFor(metric("proj.production.on_progress.seed.occurences:1|c"), 3000));
  dp.registeredProject = nullptr;
}

TEST_F(Driver, FilesStatusBlock)
{
  DownloaderProject dp;
  dp.setDownloadFolder("inst");
  dp.setProject("proj");
  // The status block is written to inst/content, so the folders have to exist before it is saved.
  ASSERT_TRUE(dp.createFolders());
  FakeKopFile plain, tagged;
  // 1 << 33 is 8589934592, more than 32 bits hold, so the size must be written and read as a
  // 64-bit value. The backslash in the path comes out as a slash.
  plain.path = "bin\\game.bin", plain.size = (int64_t(1) << 33), plain.status = 2;
  tagged.path = "data/a.dat", tagged.size = 5, tagged.tags = {"pack_a", "bin"};
  downloader.project.kopFiles = {plain, tagged};
  dp.registeredProject = &downloader.project;
  dp.saveFilesStatusBlk();
  // The file list comes from the downloader and has to be given back to it, once for each list
  // taken.
  EXPECT_EQ(downloader.project.kopsFreed, 1);
  DataBlock blk;
  ASSERT_TRUE(blk.load(folder.file("inst/content/proj.blk").c_str()));
  ASSERT_EQ(blk.blockCount(), 2);
  const DataBlock *a = blk.getBlock(0), *b = blk.getBlock(1);
  EXPECT_STREQ(a->getStr("path", ""), "bin/game.bin");
  EXPECT_EQ(a->getInt64("size", 0), int64_t(1) << 33);
  EXPECT_EQ(a->getInt("status", -1), 2);
  // A file without tags gets no tags block at all, not an empty one. With tags, there is one
  // parameter for each, in the order given.
  EXPECT_EQ(a->getBlockByName("tags"), nullptr);
  ASSERT_NE(b->getBlockByName("tags"), nullptr);
  EXPECT_EQ(b->getBlockByName("tags")->paramCount(), 2);
  EXPECT_STREQ(b->getBlockByName("tags")->getStr(1), "bin");

  downloader.project.noKop = true;
  testsupport::LogRecorder log;
  dp.saveFilesStatusBlk();
  EXPECT_TRUE(log.hasText("Couldn't get .kop status for loadProject proj"));
  dp.registeredProject = nullptr;
}

TEST_F(Driver, CdnSetUpHandsSeedsInTierOrder)
{
  FakeServices services(folder.path());
  app::services.cdnConfUrl = services.cdnUrl();
  app::services.tracker = "udp://127.0.0.1:1/announce";
  app::services.retracker = "http://127.0.0.1:2/announce";
  // The reply names tier 3 before tier 2, while the calls below must come with tier 2 first.
  services.cdnReply(R"({"status":"OK","seeds":[{"url":"http://s3/","tier":3},{"url":"http://s2/","tier":2}],)"
                    R"("high_seeds":["http://h/"],"speed_min":1,"speed_good":2})");
  DownloaderProject dp;
  dp.setProject("proj");
  dp.setTag("beta");
  EXPECT_TRUE(dp.setupKoload());
  // The trackers go over in one call, joined in the sorted order of the set that holds them, which
  // puts http before udp. The full list is compared, so an extra call or a changed order fails
  // too.
  EXPECT_EQ(downloader.calls,
            (std::vector<std::string>{"trackers http://127.0.0.1:2/announce udp://127.0.0.1:1/announce", "seed 2 http://s2/",
                                      "seed 3 http://s3/", "highband http://h/", "speeds 1 2"}));
  // The project's tag travels in the request itself, so the service can answer for that tag.
  EXPECT_EQ(services.forms("/launcher/cdn_conf.php").at(0).at("tag"), "beta");

  // An error reply: default trackers and speeds, no seeds.
  downloader.calls.clear();
  services.cdnReply(R"({"status":"ERROR","error":"x"})");
  EXPECT_TRUE(dp.setupKoload());
  EXPECT_EQ(downloader.calls, (std::vector<std::string>{"trackers http://127.0.0.1:2/announce udp://127.0.0.1:1/announce",
                                                        "speeds 1024000 2097152"}));
}

// A CDN configuration that cannot be had ends the job before any download,
// the error naming the address asked; the next job asks again and, with the
// service back, downloads from its seeds.
TEST_F(Driver, ACdnConfigurationThatCannotBeHadEndsTheJobAndTheNextJobAsksAgain)
{
  std::string csv = "id;English\nkovala/error;Error\nkovala/err_cdn_conf;No CDN configuration from %s\n";
  ASSERT_TRUE(load_localization_table_from_csv_V2(csv.data(), (int)csv.size(), "English"));
  FakeServices services(folder.path());
  // A port that refuses: bound once, then closed.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The port is left at zero, so the system picks a free one and getsockname tells which. With the
  // socket closed again nothing listens there, and connecting fails with curl's error 7, could not
  // connect.
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(a);
  ASSERT_EQ(bind(fd, (sockaddr *)&a, sizeof(a)), 0);
  ASSERT_EQ(getsockname(fd, (sockaddr *)&a, &len), 0);
  close(fd);
  const std::string refused = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/launcher/cdn_conf.php";
  DownloaderProject dp;
  dp.setProject("proj");
  dp.registeredProject = &downloader.project;
  struct Case
  {
    const char *what;
    // "named" is what the error text shows the user: the address asked or, with none set, the name
    // of the missing setting. "why" is the reason, which goes to the log alone.
    std::string url, reply, named, why;
  } cases[] = {
      {"missing", "", "", "\"cdnConfUrl\"", "no address is set"},
      {"refused", refused, "", refused, "curl error 7"},
      {"empty", services.cdnUrl(), "", services.cdnUrl(), "an empty answer"},
      {"an error", services.cdnUrl(), R"({"status":"ERROR","error":"no such project"})", services.cdnUrl(),
       "status \"ERROR\" (no such project)"},
      {"seedless", services.cdnUrl(), R"({"status":"OK","trackers":["udp://127.0.0.1:1/announce"]})", services.cdnUrl(),
       "no HTTP seed named"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    testsupport::LogRecorder log;
    app::services.cdnConfUrl = c.url;
    services.cdnReply(c.reply);
    downloader.project.started = 0;
    // Empties the error text, so that each row has to set its own and cannot pass on the one
    // before it.
    dp.setError("%s", "");
    // Called on this thread, since the job must end before it starts a download and so has nothing
    // to wait for. The started count stays at 0.
    EXPECT_FALSE(dp.updateGame(true, false, true));
    EXPECT_EQ(downloader.project.started, 0);
    EXPECT_EQ(dp.getStatusText(), "Error");
    EXPECT_EQ(dp.getErrorText(), "No CDN configuration from " + c.named);
    EXPECT_TRUE(log.hasText("No CDN configuration from " + c.named + ": " + c.why));
  }

  // The service is back: the next job's request gets the seeds.
  app::services.cdnConfUrl = services.cdnUrl();
  services.cdnReply(R"({"status":"OK","seeds":[{"url":"http://127.0.0.1:1/seed/"}]})");
  downloader.calls.clear();
  downloader.project.started = 0;
  // Starts as the opposite of what is expected, so the false has to come from updateGame.
  bool result = true;
  std::thread job([&] { result = dp.updateGame(true, false, true); });
  // The error may be reported only once the download has started. The proxy drops reports while no
  // handler is set, and the job would then wait for an answer already gone.
  ASSERT_TRUE(eventually_true([&] { return downloader.project.started == 1; }));
  dp.proxy.onError(7);
  job.join();
  EXPECT_FALSE(result);
  EXPECT_NE(std::find(downloader.calls.begin(), downloader.calls.end(), "seed 1 http://127.0.0.1:1/seed/"),
            downloader.calls.end());
  dp.registeredProject = nullptr;
  shutdown_localization();
}

TEST_F(Driver, ProxyForwardsToTheWaitingHandlerOnly)
{
  DownloaderProject dp;
  // Notes each report as text. The new state comes first in the call and the old one second, so
  // onProjectState(4, 0) is noted as "state 0>4".
  struct Recorder : DownProjectCb
  {
    std::vector<std::string> seen;
    void onProjectState(int n, int o) override { seen.push_back("state " + std::to_string(o) + ">" + std::to_string(n)); }
    void onError(int code) override { seen.push_back("error " + std::to_string(code)); }
  } handler;
  dp.proxy.onError(1); // no handler: dropped
  dp.proxy.setHandler(&handler);
  dp.proxy.onProjectState(4, 0);
  // Idleness follows the states that pass through the proxy: state 4 makes the project busy and
  // state 0 makes it idle again.
  EXPECT_FALSE(dp.isIdle());
  dp.proxy.onProjectState(0, 4);
  EXPECT_TRUE(dp.isIdle());
  dp.proxy.onError(2);
  dp.proxy.setHandler(nullptr);
  dp.proxy.onError(3);
  EXPECT_EQ(handler.seen, (std::vector<std::string>{"state 0>4", "state 4>0", "error 2"}));

  // The pause button is the GUI's business: the call goes to the main thread.
  static std::vector<std::string> set;
  // Static, so that the hook's lambda can reach it without a capture. It outlives the test, hence
  // the clearing.
  set.clear();
  gui::element_property_hook = [](const char *e, const char *p, const char *v)
  { set.push_back(std::string(e) + "." + p + "=" + v); };
  // Joined before the check, so an empty list proves that the call was queued and not merely late.
  // perform_delayed_actions then runs it on this thread.
  std::thread([&] { dp.proxy.onTorrentPause(false); }).join();
  EXPECT_TRUE(set.empty());
  perform_delayed_actions();
  gui::element_property_hook = nullptr;
  EXPECT_EQ(set, std::vector<std::string>{"pauseButton.enable=yes"});
}

TEST_F(Driver, ShutdownSendsTheSessionFigures)
{
  DownloaderProject dp;
  dp.setProject("proj");
  dp.registeredProject = &downloader.project;
  dp.idleWaitMs = 0; // the fake never reports idle
  testsupport::LogRecorder log;
  // The totals are taken from the downloader in KiB and stored in bytes, 2048 * 1024 = 2097152.
  // The project is let go in the same call, which is why the second one adds nothing to the stored
  // traffic.
  dp.shutdownKoloadProject();
  EXPECT_EQ(downloader.project.calls.back(), "shutdown");
  EXPECT_TRUE(log.hasText("Total download (KiB): 2048; Total upload: 1024"));
  EXPECT_TRUE(statsd.waitFor(metric("on_shutdown.session.time:77|ms"), 3000));
  EXPECT_TRUE(statsd.has(metric("on_shutdown.occurences:1|c")));
  const std::string key = "Software\\Torvex\\Default\\" + md5_str("proj");
  EXPECT_EQ(os::get_reg_int64(key.c_str(), "projDownloadTraffic", 0), 2048 * 1024);
  EXPECT_EQ(dp.registeredProject, nullptr);
  dp.shutdownKoloadProject(); // again, as the application's shutdown does after a job that did not seed
  EXPECT_EQ(os::get_reg_int64(key.c_str(), "projDownloadTraffic", 0), 2048 * 1024) << "the session's traffic counts once";
}

TEST_F(Driver, UpdateEndsWhenTheActionEndsWithoutResult)
{
  FakeServices services(folder.path());
  app::services.cdnConfUrl = services.cdnUrl();
  services.cdnReply(R"({"status":"OK","seeds":[{"url":"http://127.0.0.1:1/seed/"}]})");
  DownloaderProject dp;
  dp.setProject("proj");
  dp.registeredProject = &downloader.project;
  struct Case
  {
    // What the downloader reports while updateGame waits. Each row must end the wait with a
    // failure, whether or not it leaves an error text.
    std::function<void(ProjectCbProxy &)> report;
    std::string error;
  } cases[] = {
      // The action it replaced ends first (ignored), then the new one fails
      // to start its torrent: idle again with neither done nor error.
      {[](ProjectCbProxy &p)
       {
         p.onProjectState(KOVALA2_DL_IDLE, KOVALA2_DL_SEEDING);
         p.onProjectState(KOVALA2_DL_PREPARING, KOVALA2_DL_IDLE);
         p.onProjectState(KOVALA2_DL_IDLE, KOVALA2_DL_PREPARING);
       },
       ""},
      {[](ProjectCbProxy &p) { p.onError(KOVALA2_DL_ERROR_SPACE); }, DownloaderProject::locText("kovala/err_free_space")},
      // The downloader's sizes follow the text on its line, once.
      {[this](ProjectCbProxy &p)
       {
         downloader.project.errorDesc = "64.6 MiB needed, 39.0 MiB free";
         p.onError(KOVALA2_DL_ERROR_SPACE);
       },
       DownloaderProject::locText("kovala/err_free_space") + ": 64.6 MiB needed, 39.0 MiB free"},
      {[](ProjectCbProxy &p) { p.onError(7); }, ""},
  };
  for (const Case &c : cases)
  {
    // One fake project serves all rows, so the description and the started count of the row before
    // are cleared first. Otherwise the wait below would be over before the new job had started.
    downloader.project.errorDesc.clear();
    downloader.project.started = 0;
    dp.setError("%s", "");
    bool result = true;
    std::thread job([&] { result = dp.updateGame(true, false, true); });
    ASSERT_TRUE(eventually_true([&] { return downloader.project.started == 1; }));
    c.report(dp.proxy);
    job.join();
    EXPECT_FALSE(result);
    // The status reads as an error in each row, even where the error text stays empty, as after
    // the unlisted code 7.
    EXPECT_EQ(dp.getStatusText(), DownloaderProject::locText("kovala/error"));
    EXPECT_EQ(dp.getErrorText(), c.error);
  }
  dp.registeredProject = nullptr;
}

// While no source delivers, the status is the downloader's word on what it
// waits for (get_status and the status page read it); once sources deliver
// again, the speed line is back.
TEST_F(Driver, TheStatusSaysWhatADownloadWaitsFor)
{
  FakeServices services(folder.path());
  app::services.cdnConfUrl = services.cdnUrl();
  services.cdnReply(R"({"status":"OK","seeds":[{"url":"http://127.0.0.1:1/seed/"}]})");
  DownloaderProject dp;
  dp.setProject("proj");
  dp.registeredProject = &downloader.project;
  downloader.project.started = 0;
  bool result = false;
  std::thread job([&] { result = dp.updateGame(true, false, true); });
  ASSERT_TRUE(eventually_true([&] { return downloader.project.started == 1; }));
  Kovala2DownloaderNetStatus st = {};
  st.eta = -1;
  // A text from the downloader takes the place of the status as it is. Once it is empty, the
  // status is built from the speeds again.
  downloader.project.statusText = "Waiting for sources: web seed http://cdn/proj/1.0 Connection refused, retried later; 0 peers";
  dp.proxy.onNetworkStatus(&st);
  EXPECT_EQ(dp.getStatusText(), downloader.project.statusText);
  downloader.project.statusText.clear();
  st.httpDownloadSpeed = 2048;
  st.eta = 10;
  dp.proxy.onNetworkStatus(&st);
  // rfind from position 0 tests for a prefix: only the start of the line is fixed, as the figures
  // follow it.
  EXPECT_EQ(dp.getStatusText().rfind(DownloaderProject::locText("kovala/downloading"), 0), 0u) << dp.getStatusText();
  // This report lets updateGame return true; until then the job thread stays in its wait.
  dp.proxy.onDownloadDone();
  job.join();
  EXPECT_TRUE(result);
  dp.registeredProject = nullptr;
}

TEST_F(Driver, UninstallWaitsForTheDownloader)
{
  DownloaderProject dp;
  dp.registeredProject = &downloader.project;
  downloader.project.started = 0;
  std::atomic<bool> returned{false};
  std::thread job(
      [&]
      {
        dp.uninstall();
        returned = true;
      });
  ASSERT_TRUE(eventually_true([&] { return downloader.project.started == 1; }));
  // The downloader has been asked but has not answered, so uninstall must still be waiting.
  // onUninstallDone is what releases it.
  EXPECT_FALSE(returned);
  dp.proxy.onUninstallDone();
  job.join();
  EXPECT_TRUE(returned);
  dp.registeredProject = nullptr;
}

TEST(HttpReq, TheApplicationsStopEndsARequestThatNeverAnswers)
{
  // A listener that takes connections and never says a word.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(a);
  ASSERT_EQ(bind(fd, (sockaddr *)&a, sizeof(a)), 0);
  // The system completes connections from the backlog though accept is never called. The request
  // therefore connects and then waits for an answer, which is the wait the stop event has to
  // break.
  ASSERT_EQ(listen(fd, 4), 0);
  ASSERT_EQ(getsockname(fd, (sockaddr *)&a, &len), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/launcher/cdn_conf.php";

  app::stop_evt.reset();
  CdnConf conf("udp://t/announce", "");
  // -1 while the request is under way, then 1 or 0 for what send returned.
  std::atomic<int> sent{-1};
  std::thread job([&] { sent = conf.send(url, {{"proj", "p"}}) ? 1 : 0; });
  // Gives the job 0.1 s to get into its wait, so that the stop meets a request already under way.
  usleep(100000);
  EXPECT_EQ(sent, -1) << "still waiting for the silent server";
  app::stop_evt.set();
  job.join();
  EXPECT_EQ(sent, 0);
  // The empty second address adds no tracker, and the broken-off request leaves the default in
  // place.
  EXPECT_EQ(conf.trackers, std::set<std::string>{"udp://t/announce"});
  // Cleared for the tests that follow in the same process, whose waits would otherwise end at
  // once.
  app::stop_evt.reset();
  close(fd);
}

TEST(DownloaderTexts, TranslatedTextsAreNeverFormats)
{
  // Only %s is filled in, in order. The %d and %n are plain text, and a real format call would
  // read arguments nobody passed. A %s with no value left stays as it is.
  std::string csv = "id;English\nkovala/err_access_rights;Cannot write to %s (100%d sure, %n)\n"
                    "kovala/err_rename_file;Cannot move %s to %s\n";
  ASSERT_TRUE(load_localization_table_from_csv_V2(csv.data(), (int)csv.size(), "English"));
  EXPECT_EQ(DownloaderProject::formatLoc("kovala/err_access_rights", {"/games/x"}), "Cannot write to /games/x (100%d sure, %n)");
  EXPECT_EQ(DownloaderProject::formatLoc("kovala/err_rename_file", {"a.kop"}), "Cannot move a.kop to %s");
  EXPECT_EQ(DownloaderProject::formatLoc("kovala/err_rename_file", {"a.kop", "a_old.kop"}), "Cannot move a.kop to a_old.kop");
  shutdown_localization();
}

TEST_F(Driver, TheThreadsStopEndsAJobWaitingOnTheDownloader)
{
  DownloaderProject dp;
  dp.setDownloadFolder("inst");
  dp.setProject("proj");
  dp.setCheckGameUpdate(false);
  // A bencoded .kop naming project proj and version 1.0, which is where getVersion gets its answer
  // once the job has read it.
  folder.put("inst/proj.kop", "d3:kopd7:project4:proj7:version3:1.0ee");
  testsupport::LogRecorder log;
  dp.run();
  // The fake never answers the fast check: the job waits on it.
  ASSERT_TRUE(eventually_true([&] { return log.hasText("Fast checking files in " + folder.file("inst") + "..."); }));
  EXPECT_EQ(dp.getVersion(), "1.0");

  // A second start is refused with its line; a check is refused too.
  dp.run();
  // With no time to wait for the running job, checkFiles gives up at once with the busy error and
  // leaves that job running.
  dp.busyWaitMs = 0;
  dp.checkFiles();
  EXPECT_EQ(dp.getErrorText(), DownloaderProject::locText("kovala/err_downloader_busy"));
  EXPECT_TRUE(dp.active());
  // The stop has to reach the job inside its wait on the downloader and end it within the time
  // given. A thread that did not end would show up in the log as killed.
  dp.shutdown(1000);
  EXPECT_FALSE(dp.active());
  bool stopped = false;
  int refused = 0, created = 0;
  for (const auto &l : log.lines())
  {
    EXPECT_EQ(l.text.find("Kill thread"), std::string::npos) << "the job ends on its own: " << l.text;
    // The refusal must match as a whole line, while the other lines are searched for a part of
    // their text. Each match adds one, so exactly one refusal and one created thread show that the
    // second run() started nothing.
    refused += l.text == "Couldn't start \"DownloaderProject routine\" thread because thread is still active";
    created += l.text.find("Creating thread \"DownloaderProject routine\"") != std::string::npos;
    stopped = stopped || l.text.find("Stop thread \"DownloaderProject routine\"") != std::string::npos;
  }
  EXPECT_TRUE(stopped);
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(created, 1) << "one thread";
  // A job that was stopped must not count as done.
  EXPECT_FALSE(dp.isComplete());
}
