// The per-torrent plugins on a real download over loopback: a web seed that
// serves slowly keeps the first seconds below the minimum speed, so the
// first foreign check switches the high-band seed on, and the torrent then
// fetches from it too. Speeds on loopback depend on the machine's load:
// only the decision and the use of the seed are checked, never a figure.
#include "koLogCapture.h"
#include "support/downloaderKit.h"
#include "support/gameFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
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
  EXPECT_TRUE(log.hasPart("Current high-band HTTP seed changed from  to " + high + "proj/1.0"));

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
