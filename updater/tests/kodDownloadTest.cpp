// The download action end to end: a generated three-pack game served on
// 127.0.0.1 by an HTTP web seed and a second BitTorrent session, downloaded
// into an install folder with two of its packs.
#include "kodDownload.h"
#include "kodFiles.h"
#include "koFs.h"
#include "koLogCapture.h"
#include "support/downloaderKit.h"
#include "support/gameFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

std::string readText(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeText(const std::string &path, const std::string &text)
{
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The new states the journal recorded, in order.
std::vector<int> states(const kotest::Journal &journal)
{
  std::vector<int> out;
  for (const std::string &l : journal.lines())
    if (l.rfind("cb state ", 0) == 0) out.push_back(std::stoi(l.substr(9)));
  return out;
}

class KodDownloadTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    folder = env.path("games/mygame");
    fs::create_directories(env.path("packs"));
    kotest::quiet(loader);
  }
  void TearDown() override
  {
    if (!HasFailure()) return;
    for (const std::string &l : log.lines()) printf("  log: %s\n", l.c_str());
  }

  // A project of the game with packs a and b, fed by both servers.
  IKovala2DownloaderProject *project(kotest::GameFixture &game)
  {
    game.writeKop(folder);
    loader.addHttpSeed(game.seedUrl().c_str(), 1);
    loader.addPeer("127.0.0.1", game.peerPort());
    IKovala2DownloaderProject *p = loader.registerProject("proj", folder.c_str(), &cb);
    p->setPacksFolder(env.path("packs").c_str());
    p->enablePack("a");
    p->enablePack("b");
    return p;
  }

  KoLogCapture log;
  kotest::DownloaderEnv env;
  kotest::Journal journal;
  kotest::RecordingCb cb{journal};
  std::string folder;
  KodLoader loader;
};
} // namespace

// The whole road: states, the files to come, each pack finished once with
// its version file, the archive unpacked, a stray moved aside, the state
// files gone, done, then seeding until stopped.
TEST_F(KodDownloadTest, DownloadsTwoPacksOfThree)
{
  kotest::GameFixture game(env.path("origin"));
  writeText(folder + "/data/old.tmp", "stray");
  writeText(folder + "/data/keep.txt", "not matched by a mask");
  IKovala2DownloaderProject *p = project(game);
  p->addCleanupMask("*.tmp");
  p->download();
  ASSERT_TRUE(journal.waitFor("cb download done", 60000)) << ::testing::PrintToString(journal.lines());
  ASSERT_TRUE(journal.waitFor("cb state 6 5"));
  // Packs finished by the last flush are reported after Seeding.
  for (const char *pack : {"-", "a", "b"}) EXPECT_TRUE(journal.waitFor(std::string("cb pack ") + pack)) << pack;

  const std::vector<int> seen = states(journal);
  ASSERT_GE(seen.size(), 5u);
  EXPECT_EQ(seen[0], KOVALA2_DL_IDLE); // the registration's
  EXPECT_EQ(seen[1], KOVALA2_DL_PREPARING);
  EXPECT_EQ(std::vector<int>(seen.end() - 3, seen.end()), (std::vector<int>{4, 5, 6}));
  EXPECT_TRUE(
      journal.inOrder({"cb to download bin/game.bin,data/base.dat,data/extra.zip,packs/a/a1.dat,packs/a/a2.dat,packs/b/b1.dat",
                       "cb state 5 4", "cb progress 100", "cb download done", "cb state 6 5"}));
  for (const char *pack : {"-", "a", "b"}) EXPECT_EQ(journal.count(std::string("cb pack ") + pack), 1u) << pack;
  EXPECT_EQ(journal.count("cb pack c"), 0u);
  EXPECT_EQ(journal.count("cb error 0"), 0u);

  EXPECT_TRUE(game.digestsMatch(folder, {"a", "b"}));
  EXPECT_EQ(KoFs::getFileTime(folder + "/bin/game.bin"), 1600000000);
  EXPECT_EQ(readText(env.path("packs/a.ver")), "1.0");
  EXPECT_EQ(readText(env.path("packs/b.ver")), "1.0");
  EXPECT_FALSE(fs::exists(env.path("packs/c.ver")));
  EXPECT_EQ(readText(folder + "/data/readme.txt"), "read me\n");
  EXPECT_TRUE(fs::exists(folder + "/data/maps/level1.txt"));
  EXPECT_FALSE(fs::exists(folder + "/data/old.tmp"));
  EXPECT_TRUE(fs::exists(folder + "/data/keep.txt"));
  bool moved = false;
  for (const auto &e : fs::directory_iterator(folder + "/.obsolete"))
    moved |= e.path().filename().string().rfind("old.tmp", 0) == 0;
  EXPECT_TRUE(moved);
  EXPECT_FALSE(fs::exists(folder + "/proj.kop.update"));
  EXPECT_FALSE(fs::exists(folder + "/proj.kop.resume"));

  p->stop();
  EXPECT_TRUE(journal.waitFor("cb state 0 6"));
}
