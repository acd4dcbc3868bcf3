// The uninstall action: what the manifest names goes, with what its archives
// unpacked and the folders left empty; everything else stays.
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

class KodUninstallTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    folder = env.path("games/mygame");
    entries = {{"readme.txt", "read me\n"}, {"maps/level1.txt", "level"}};
    tree = {{"bin/game.bin", "game", T},
            {"data/extra.zip", kotest::zipBytes(env.path("extra.zip"), entries), T},
            {"packs/a/a1.dat", "a1", T}};
    kotest::quiet(loader);
  }
  void TearDown() override
  {
    if (!HasFailure()) return;
    for (const std::string &l : log.lines()) printf("  log: %s\n", l.c_str());
  }
  // The game installed, its state files, and the user's own files beside it.
  void install()
  {
    for (const kotest::TreeFile &f : tree) writeFile(folder + "/" + f.path, f.content, f.mtime);
    for (const kotest::ZipEntry &e : entries) writeFile(folder + "/data/" + e.name, e.content, e.mtime);
    std::ofstream(folder + "/proj.kop", std::ios::binary)
        << kotest::releaseKop(env.path("rel"), "1.0", tree, {{"bin", {"*.zip"}}, {"pack_a", {"packs/a/*"}}});
    writeFile(folder + "/proj.kop.resume", "d e", T);
    writeFile(folder + "/proj.kop.update", "le", T);
    writeFile(folder + "/saves/my.sav", "mine", T);
    writeFile(folder + "/data/user.txt", "mine too", T);
  }
  // Runs the uninstall and returns its report: "done" or the failure list.
  std::string uninstall()
  {
    IKovala2DownloaderProject *p = loader.registerProject("proj", folder.c_str(), &cb);
    p->enableAllPacks();
    p->uninstall();
    if (!kotest::eventually([&] { return journal.count("cb uninstall done") || broken(); })) return "no report";
    return journal.count("cb uninstall done") ? "done" : broken();
  }
  const char *broken() const
  {
    static std::string text;
    for (const std::string &l : journal.lines())
      if (l.rfind("cb broken ", 0) == 0) return (text = l.substr(10)).c_str();
    return nullptr;
  }

  KoLogCapture log;
  kotest::DownloaderEnv env;
  kotest::Journal journal;
  kotest::RecordingCb cb{journal};
  std::string folder;
  std::vector<kotest::ZipEntry> entries;
  std::vector<kotest::TreeFile> tree;
  KodLoader loader;
};
} // namespace

// The user's files and their folders stay, folders holding only the game's
// files go, and so do the files its archive unpacked (their folders are not
// the manifest's: they stay, empty); the install folder, the manifest and
// its state files stay.
TEST_F(KodUninstallTest, RemovesWhatTheManifestNamesAndNothingElse)
{
  install();
  EXPECT_EQ(uninstall(), "done");
  for (const char *gone : {"bin", "packs", "data/extra.zip", "data/readme.txt", "data/maps/level1.txt"})
    EXPECT_FALSE(fs::exists(folder + "/" + gone)) << gone;
  for (const char *kept : {"saves/my.sav", "data/user.txt", "proj.kop", "proj.kop.resume", "proj.kop.update"})
    EXPECT_TRUE(fs::exists(folder + "/" + kept)) << kept;
}

// What cannot be deleted is reported as broken, an unpacked file by its
// path in the install folder; a linked folder that leads out of the install
// folder is never deleted through.
TEST_F(KodUninstallTest, ReportsWhatItCannotDelete)
{
  install();
  fs::remove_all(folder + "/bin");
  writeFile(env.path("outside/game.bin"), "not the game's to delete", T);
  fs::create_symlink(env.path("outside"), folder + "/bin");
  fs::remove(folder + "/data/maps/level1.txt");
  writeFile(folder + "/data/maps/level1.txt/x", "a folder where a file was", T);
  EXPECT_EQ(uninstall(), "bin/game.bin,data/maps/level1.txt");
  EXPECT_TRUE(fs::exists(env.path("outside/game.bin")));
  EXPECT_TRUE(log.has("Couldn't remove folder " + folder + "/bin"));
  EXPECT_FALSE(fs::exists(folder + "/data/readme.txt"));
  EXPECT_FALSE(fs::exists(folder + "/packs"));
}
