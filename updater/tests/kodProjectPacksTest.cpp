// A project's pack selection and options: pack request files, packs by
// name, all packs of the manifest at each action start, priorities reaching
// a running action, copying another project's selection, and the options
// the actions read.
#include "kodProject.h"
#include "kodAction.h"
#include "koFs.h"
#include "koLogCapture.h"
#include "koStr.h"
#include "support/downloaderKit.h"
#include "support/kopFixture.h"

#include <gtest/gtest.h>

#include <libtorrent/entry.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
class KodProjectPacksTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    loader.setActionFactory(&factory);
    folder = env.path("game");
    project = static_cast<KodProject *>(loader.registerProject("proj", folder.c_str(), &cb));
    ASSERT_NE(project, nullptr);
  }
  void touch(const std::string &path)
  {
    ASSERT_TRUE(KoFs::createTree(KoPath(path).base()) && KoFs::saveFile(KoPath(path), std::string()));
  }
  // A manifest whose tags name the packs (a tag may match no file).
  void writeKop(const std::vector<std::string> &packs)
  {
    lt::entry info = kotest::makeTorrentInfo(env.dir, "game", {{"base.bin", "b"}});
    lt::entry kop = kotest::kopDict("proj", "1", 2);
    for (const std::string &p : packs) kop["tags"]["pack_" + p][""] = lt::entry::list_type{lt::entry(p + "/*")};
    ASSERT_TRUE(KoFs::saveFile(KoPath(folder + "/proj.kop"), kotest::kopBytes(info, kop)));
  }
  std::string packs() const { return KoStr::implode(project->getEnabledPacks(), ","); }
  std::string tags() const { return KoStr::implode(project->getEnabledPackTags(), ","); }

  kotest::DownloaderEnv env;
  kotest::Journal journal;
  kotest::FakeFactory factory{journal};
  kotest::RecordingCb cb{journal};
  KodLoader loader;
  KodProject *project = nullptr;
  std::string folder;
};
} // namespace

TEST_F(KodProjectPacksTest, PackRequestFilesEnablePacks)
{
  KoLogCapture log;
  const std::string dir = env.path("packs");
  touch(dir + "/voices.rq2");
  touch(dir + "/maps.rq2");
  touch(dir + "/maps.ver");
  touch(dir + "/deeper/extra.rq2");

  project->enablePack("old");
  project->setPacksFolder(dir.c_str());
  EXPECT_EQ(project->getPacksFolder(), KoPath(dir));
  EXPECT_EQ(packs(), "maps,voices");
  EXPECT_EQ(tags(), "pack_maps,pack_voices");
  EXPECT_TRUE(log.has("Looking for content pack requests in " + dir));
  const std::vector<std::string> lines = log.lines();
  const auto first = std::find(lines.begin(), lines.end(), "Found pack request " + dir + "/maps.rq2");
  const auto second = std::find(lines.begin(), lines.end(), "Found pack request " + dir + "/voices.rq2");
  ASSERT_NE(first, lines.end());
  ASSERT_NE(second, lines.end());
  EXPECT_LT(first, second);
  EXPECT_TRUE(log.has("Enable pack maps"));

  // A later scan replaces the selection.
  ASSERT_TRUE(KoFs::removeFile(KoPath(dir + "/maps.rq2")));
  project->setPacksFolder(dir.c_str());
  EXPECT_EQ(packs(), "voices");

  // No folder: the folder is forgotten, the packs stay.
  log.clear();
  project->setPacksFolder("");
  EXPECT_TRUE(project->getPacksFolder().empty());
  EXPECT_EQ(packs(), "voices");
  EXPECT_TRUE(log.has("Content packs list clear"));
  project->setPacksFolder(nullptr);
  EXPECT_EQ(packs(), "voices");
}

TEST_F(KodProjectPacksTest, PacksByNameIgnoreLetterCase)
{
  project->enablePack("Maps");
  project->enablePack("MAPS");
  project->enablePack("");
  project->enablePack(nullptr);
  EXPECT_EQ(packs(), "Maps");
  EXPECT_EQ(tags(), "pack_Maps");
  EXPECT_TRUE(project->getEnabledPackTags().count("PACK_maps"));
}

// With all packs enabled, every action start takes the manifest's packs,
// and the packs folder is only recorded.
TEST_F(KodProjectPacksTest, AllPacksComeFromTheManifestAtEachStart)
{
  KoLogCapture log;
  touch(env.path("packs/voices.rq2"));
  project->enablePack("mine");
  project->enableAllPacks();
  project->setPacksFolder(env.path("packs").c_str());
  EXPECT_EQ(packs(), "mine");
  EXPECT_FALSE(log.hasPart("Looking for content pack requests"));

  // The manifest missing, then broken: the selection stays.
  project->download();
  EXPECT_TRUE(log.has("Couldn't enable all packs due to " + folder + "/proj.kop file is missing"));
  ASSERT_TRUE(KoFs::createTree(KoPath(folder)));
  ASSERT_TRUE(KoFs::saveFile(KoPath(folder + "/proj.kop"), std::string("garbage")));
  project->update();
  EXPECT_TRUE(log.has("Couldn't enable all packs due to " + folder + "/proj.kop file error"));
  EXPECT_EQ(packs(), "mine");

  writeKop({"maps", "voices"});
  project->seed();
  EXPECT_EQ(packs(), "maps,voices");
  EXPECT_EQ(tags(), "pack_maps,pack_voices");

  // A fast check starts the same way.
  writeKop({"hd"});
  project->checkFilesFast();
  EXPECT_EQ(packs(), "hd");
  ASSERT_TRUE(factory.last());
  EXPECT_TRUE(log.has("Enable pack hd"));
}

TEST_F(KodProjectPacksTest, PrioritiesReachTheRunningAction)
{
  project->setPackPriority("maps", 3);
  project->setPackPriority("", 5);
  project->setPackPriority(nullptr, 5);
  EXPECT_EQ(project->getPackPriorities(), (KodPackPriorities{{"maps", 3}}));
  EXPECT_TRUE(journal.lines().size() == 1); // only the first state report

  project->download();
  ASSERT_TRUE(journal.waitFor("Files download run"));
  project->setPackPriority("MAPS", 9);
  EXPECT_TRUE(journal.waitFor("Files download priority MAPS 9"));
  EXPECT_EQ(project->getPackPriorities().size(), 1u);
  EXPECT_EQ(project->getPackPriorities().at("maps"), 9u);
}

TEST_F(KodProjectPacksTest, SamePacksComeOnlyFromAProjectOfThisDownloader)
{
  kotest::RecordingCb other(journal);
  auto *source = static_cast<KodProject *>(loader.registerProject("other", env.path("other").c_str(), &other));
  source->setPacksFolder(env.path("none").c_str());
  source->enablePack("maps");
  source->setPackPriority("maps", 4);
  project->enablePack("voices");

  project->useSamePacks(nullptr);
  project->useSamePacks(project);
  EXPECT_EQ(packs(), "voices");

  // A project of another downloader is not one of ours.
  KodLoader stranger;
  IKovala2DownloaderProject *foreign = stranger.registerProject("other", env.path("x").c_str(), &other);
  project->useSamePacks(foreign);
  EXPECT_EQ(packs(), "voices");

  project->useSamePacks(source);
  EXPECT_EQ(packs(), "maps");
  EXPECT_EQ(tags(), "pack_maps");
  // Only the selection is copied.
  EXPECT_TRUE(project->getPackPriorities().empty());
  EXPECT_TRUE(project->getPacksFolder().empty());
}

TEST_F(KodProjectPacksTest, OptionsTheActionsRead)
{
  EXPECT_FALSE(project->onlyChanged());
  EXPECT_FALSE(project->onlyPacks());
  EXPECT_FALSE(project->allPacks());
  project->downloadOnlyChangedFiles();
  project->downloadOnlyPackFiles();
  project->forceWin32Platform();
  EXPECT_TRUE(project->onlyChanged());
  EXPECT_TRUE(project->onlyPacks());

  project->setOldKopPath("/prev/./proj_old.kop/");
  EXPECT_EQ(project->getOldKopPath(), KoPath("/prev/./proj_old.kop"));
  project->setOldKopPath(nullptr);
  EXPECT_EQ(project->getOldKopPath(), KoPath("/prev/./proj_old.kop"));
  project->setOldKopPath("");
  EXPECT_TRUE(project->getOldKopPath().empty());

  project->ignoreRunningProcess("bin/game");
  project->ignoreRunningProcess("/usr/bin/tool");
  project->ignoreRunningProcess("");
  project->ignoreRunningProcess(nullptr);
  EXPECT_EQ(project->getIgnoredProcesses(), (std::set<KoPath>{KoPath(folder + "/bin/game"), KoPath("/usr/bin/tool")}));

  for (const char *m : {"*.log", "cache/*", "*.log", ""}) project->addCleanupMask(m);
  project->addCleanupMask(nullptr);
  project->addCleanupIgnoreMask("keep/*");
  project->addCleanupIgnoreMask("");
  EXPECT_EQ(project->getCleanupMasks(), (std::set<std::string>{"*.log", "cache/*"}));
  EXPECT_EQ(project->getCleanupIgnoreMasks(), std::set<std::string>{"keep/*"});
}
