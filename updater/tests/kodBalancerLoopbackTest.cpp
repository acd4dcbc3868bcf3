// The per-torrent plugins on a real download over loopback: a web seed that
// serves slowly keeps the first seconds below the minimum speed, so the
// first foreign check switches the high-band seed on, and the torrent then
// fetches from it too. Speeds on loopback depend on the machine's load:
// only the decision and the use of the seed are checked, never a figure.
#include "kodTorrentView.h"
#include "koLogCapture.h"
#include "support/downloaderKit.h"
#include "support/gameFixture.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace
{
// Reads its torrent's view on every tick, on the engine's thread; once a
// web seed's connection has moved payload, removes that seed.
class RecordingTicker final : public KodTorrentTicker
{
public:
  explicit RecordingTicker(std::shared_ptr<KodTorrentView> view) : view(std::move(view)) {}
  void tick() override
  {
    std::lock_guard<std::mutex> g(lock);
    ++ticks;
    const std::vector<std::string> seeds = view->webSeeds();
    seedsAfterRemoval = seeds.size();
    if (!removed.empty()) return;
    for (const KodTorrentConnection &c : view->connections())
      if (c.urlSeed && c.payloadDownRate > 0 && std::find(seeds.begin(), seeds.end(), c.url) != seeds.end())
      {
        downloading = view->state() == KodAlert::DOWNLOADING && !view->paused();
        removed = c.url;
        view->removeUrlSeed(c.url);
        seedsAfterRemoval = view->webSeeds().size();
        return;
      }
  }

  std::mutex lock;
  int ticks = 0;
  std::string removed;
  bool downloading = false;
  size_t seedsAfterRemoval = 0;

private:
  std::shared_ptr<KodTorrentView> view;
};

// The first foreign check's line, or empty.
std::string firstCheckLine(const KoLogCapture &log)
{
  for (const std::string &l : log.lines())
    if (l.rfind("After 3 sec downloading max p2p: ", 0) == 0) return l;
  return {};
}

TEST(KodBalancerLoopback, ASlowStartSwitchesTheHighBandSeedOn)
{
  KoLogCapture log;
  kotest::DownloaderEnv env;
  kotest::Journal journal;
  kotest::RecordingCb cb{journal};
  KodLoader loader;
  kotest::quiet(loader);

  kotest::GameOptions options;
  options.fileSize = 400000;
  options.pace = 100000; // per web seed connection
  kotest::GameFixture game(env.path("origin"), options);
  const std::string folder = env.path("games/mygame");
  game.writeKop(folder);
  loader.addHttpSeed(game.seedUrl().c_str(), 1);
  const std::string high = game.web().url("/highband/");
  loader.addHighbandHttpSeed(high.c_str());
  // The minimum is held under the download limit (far above what the web
  // seed serves).
  loader.setBalancerSpeeds(100 * 1024 * 1024, 0);
  loader.setDownloadLimit(50000000);
  loader.setBalancerFirstForeignCheckTimeout(3);
  IKovala2DownloaderProject *p = loader.registerProject("proj", folder.c_str(), &cb);
  p->setPacksFolder(env.path("packs").c_str());
  p->enablePack("a");
  p->enablePack("b");
  p->download();

  ASSERT_TRUE(kotest::eventually([&] { return log.has("Turned on high-band HTTP seed usage"); }, 60000))
      << ::testing::PrintToString(log.lines());
  const std::string line = firstCheckLine(log);
  const std::string tail = " that is less than minimal 47.7MB/sec";
  ASSERT_GE(line.size(), tail.size()) << line;
  EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
  // The web seed's connection was seen, with its payload rate, as http.
  EXPECT_EQ(line.find("http: 0 B/sec"), std::string::npos) << line;
  // Logged by the same tick right after, so possibly a moment later here.
  EXPECT_TRUE(kotest::eventually([&] { return log.hasPart("Current high-band HTTP seed changed from  to " + high + "proj/1.0"); },
                                 60000));

  const auto usedHigh = [&]
  {
    for (const kotest::HttpRequest &r : game.web().requests())
      if (r.path.rfind("/highband/proj/1.0/game/", 0) == 0) return true;
    return false;
  };
  EXPECT_TRUE(kotest::eventually(usedHigh, 60000));
  ASSERT_TRUE(journal.waitFor("cb download done", 120000));
  EXPECT_TRUE(game.digestsMatch(folder, {"a", "b"}));
  p->stop();
  EXPECT_TRUE(journal.waitFor("cb terminated"));
}
} // namespace

// The real view: a web seed's connection is named as the torrent lists the
// seed (the engine adds a "/" for folder torrents), with its payload rate,
// while the torrent downloads; a seed removed from a tick is gone at once.
TEST(KodBalancerLoopback, TheViewNamesWebSeedConnectionsAsListed)
{
  KoLogCapture log;
  kotest::DownloaderEnv env;
  kotest::GameOptions options;
  options.pace = 100000;
  kotest::GameFixture game(env.path("origin"), options);
  KodSessionConfig config;
  config.listenInterface = "127.0.0.1";
  std::tie(config.portFrom, config.portTo) = kotest::testPorts();
  KodSession session(config);
  std::string error;
  KodAddTorrent params;
  params.info = KodTorrentInfo::parse(KoBytes(game.kopBytes().begin(), game.kopBytes().end()), error);
  ASSERT_TRUE(params.info) << error;
  params.savePath = env.path("dl");
  const KodTorrent t = session.addTorrent(params, error);
  ASSERT_TRUE(t.valid()) << error;
  auto ticker = std::make_shared<RecordingTicker>(kod_torrent_view(t));
  kod_add_plugin(t, ticker);
  const std::string seed = game.seedUrl() + "proj/1.0";
  t.addUrlSeed(seed);
  t.resume();

  ASSERT_TRUE(kotest::eventually(
      [&]
      {
        std::lock_guard<std::mutex> g(ticker->lock);
        return !ticker->removed.empty();
      },
      60000));
  std::lock_guard<std::mutex> g(ticker->lock);
  EXPECT_EQ(ticker->removed, seed);
  EXPECT_TRUE(ticker->downloading);
  EXPECT_EQ(ticker->seedsAfterRemoval, 0u);
  session.removeTorrent(t);
}
