// The purify action: everything in the install folder that nothing claims
// goes; what the manifest, the caller and the project's own state claim
// stays.
#include "kodLoader.h"
#include "koLogCapture.h"
#include "support/downloaderKit.h"
#include "support/installKit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using kotest::writeFile;

constexpr int64_t T = 1600000000;

class KodPurifyTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    folder = env.path("games/mygame");
    kotest::quiet(loader);
  }
  void TearDown() override
  {
    if (!HasFailure()) return;
    for (const std::string &l : log.lines()) printf("  log: %s\n", l.c_str());
  }

  KoLogCapture log;
  kotest::DownloaderEnv env;
  kotest::Journal journal;
  kotest::RecordingCb cb{journal};
  std::string folder;
  KodLoader loader;
  IKovala2DownloaderProject *p = nullptr;
};
} // namespace

// Kept: the files of interest and what their archive unpacks, the manifest
// and its previous copy, the packs folder's request and version files, and
// the caller's paths (relative or absolute alike) with their folders.
// Cleaned: the manifest's state files, a file outside the enabled packs,
// strays and empty stray folders. Nothing is deleted through a link: not
// what a link out of the folder leads to, nor a kept file under a second
// name.
TEST_F(KodPurifyTest, KeepsWhatIsClaimedAndCleansTheRest)
{
  std::vector<kotest::ZipEntry> entries = {{"readme.txt", "read me\n"}};
  const std::vector<kotest::TreeFile> tree = {{"bin/game.bin", "game", T},
                                              {"data/extra.zip", kotest::zipBytes(env.path("extra.zip"), entries), T},
                                              {"packs/z/z1.dat", "z1", T}};
  const std::string kop = kotest::releaseKop(env.path("rel"), "1.0", tree, {{"bin", {"*.zip"}}, {"pack_z", {"packs/z/*"}}});
  for (bool absolute : {false, true})
  {
    SCOPED_TRACE(absolute ? "absolute" : "relative");
    journal.clear();
    fs::remove_all(folder);
    for (const kotest::TreeFile &f : tree) writeFile(folder + "/" + f.path, f.content, f.mtime);
    writeFile(folder + "/data/readme.txt", "read me\n", T);
    std::ofstream(folder + "/proj.kop", std::ios::binary) << kop;
    for (const char *name : {"proj_old.kop", "proj.kop.resume", "proj.kop.update", "state/a.rq2", "state/a.ver", "state/junk.txt",
                             "data/stray.tmp", "notes/mine.txt", "notes/deep/more.txt"})
      writeFile(folder + "/" + name, "x", T);
    fs::create_directories(folder + "/empty/inner");
    writeFile(env.path("outside/precious.dat"), "not ours", T);
    fs::create_symlink(env.path("outside"), folder + "/linked");
    fs::create_symlink(folder + "/bin", folder + "/alias");

    if (!p) p = loader.registerProject("proj", folder.c_str(), &cb);
    p->setPacksFolder((folder + "/state").c_str());
    const std::string keep[] = {absolute ? folder + "/notes/mine.txt" : "notes/mine.txt",
                                absolute ? folder + "/notes/deep/more.txt" : "notes/deep/more.txt"};
    const char *paths[] = {keep[0].c_str(), keep[1].c_str()};
    p->purify(paths, 2);
    ASSERT_TRUE(journal.waitFor("cb purify done")) << ::testing::PrintToString(journal.lines());

    for (const char *kept : {"bin/game.bin", "data/extra.zip", "data/readme.txt", "proj.kop", "proj_old.kop", "state/a.rq2",
                             "state/a.ver", "notes/mine.txt", "notes/deep/more.txt"})
      EXPECT_TRUE(fs::exists(folder + "/" + kept)) << kept;
    for (const char *gone : {"proj.kop.resume", "proj.kop.update", "packs", "state/junk.txt", "data/stray.tmp", "empty"})
      EXPECT_FALSE(fs::exists(folder + "/" + gone)) << gone;
    EXPECT_TRUE(fs::exists(env.path("outside/precious.dat")));
    EXPECT_TRUE(log.hasPart("is reached through a link, left alone"));
  }
}
