// determine_download_folder on bundles made in a temporary folder:
// <tmp>/<parent>/Game.app/Contents/MacOS/launcher, the download folder at
// Game.app/Contents/game. The executable's path and the link creation are
// replaced; everything else is the real file system.
#include "downloadFolder.h"
#include "scriptHost.h"

#include <downlProject.h>

#include <testSupport/logRecorder.h>

#include <errno.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::LogRecorder;

namespace
{
// fake_exe takes no argument, so the path it reports travels through this variable. bundle() has
// to set it before the script runs.
std::string exe_path;
KoPath fake_exe()
{
  return KoPath(exe_path);
}
int failing_symlink(const char *, const char *)
{
  // The error line quotes errno, so it is set here to a known value that
  // AFailedLinkPutsTheGameBack then looks for in the log.
  errno = EACCES;
  return -1;
}

// Every entry under a folder: links with their targets, files with their bytes.
std::map<std::string, std::string> listing(const std::string &root)
{
  // The map sorts its keys, so two listings of the same tree compare equal whatever order the file
  // system hands the entries out in.
  std::map<std::string, std::string> out;
  for (const fs::directory_entry &e : fs::recursive_directory_iterator(root))
  {
    const std::string rel = fs::relative(e.path(), root).string();
    // is_directory follows links, so the link test has to come first: a link to a folder would
    // otherwise take the directory branch and its target would be lost.
    if (e.is_symlink())
      out[rel] = "-> " + fs::read_symlink(e.path()).string();
    else if (e.is_directory())
      out[rel] = "/";
    else
    {
      std::ifstream in(e.path(), std::ios::binary);
      out[rel] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return out;
}

class DownloadFolder : public scripttest::ScriptHost
{
protected:
  void SetUp() override
  {
    ScriptHost::SetUp();
    // Tests swap function pointers in this global table, so the whole table is copied here and put
    // back in TearDown. Otherwise the next test would inherit the fake path or the failing link.
    system = natives::placement_system;
    app::downloader_project = new DownloaderProject();
    ASSERT_TRUE(start("function place() { determine_download_folder() }"));
  }
  void TearDown() override
  {
    natives::placement_system = system;
    delete app::downloader_project;
    app::downloader_project = nullptr;
    ScriptHost::TearDown();
  }

  // A bundle under <tmp>/<parent>; the download folder and project set.
  void bundle(const std::string &parent, const std::string &download = "Game.app/Contents/game")
  {
    // With the bundles kept under "b", a test can wipe or list the whole tree through one path.
    parentDir = folder.file("b/" + parent);
    // Only the launcher's side of the bundle is created. The download folder stays missing until a
    // test makes it, and several cases depend on that.
    fs::create_directories(parentDir + "/Game.app/Contents/MacOS");
    exe_path = parentDir + "/Game.app/Contents/MacOS/launcher";
    folder.put("b/" + parent + "/Game.app/Contents/MacOS/launcher", "exe");
    natives::placement_system.exePath = fake_exe;
    // The download folder is taken from the parent, not from the bundle: "elsewhere/game" becomes
    // <tmp>/b/<parent>/elsewhere/game, beside Game.app.
    gameDir = parentDir + "/" + download;
    app::downloader_project->setDownloadFolder(gameDir.c_str());
    // The project name gives both names looked for beside the bundle: the marker proj.kop and the
    // folder proj.
    app::downloader_project->setProject("proj");
  }
  void place() { ASSERT_TRUE(script::run_function("place")); }
  // fs::relative resolves links in the part of the path that exists. A file named through the game
  // link therefore comes out under b/<parent>/proj, and folder.read gets a path relative to its
  // own root.
  std::string read(const std::string &path) { return folder.read(fs::relative(path, folder.path()).string()); }

  natives::PlacementSystem system;
  std::string parentDir, gameDir;
};
} // namespace

TEST_F(DownloadFolder, ALinkIsLeftAlone)
{
  bundle("QUEL MARCH");
  fs::create_directories(folder.file("elsewhere"));
  // The link is dead centre where the game would go, and its parent Contents exists because
  // bundle() made Contents/MacOS.
  fs::create_directory_symlink(folder.file("elsewhere"), gameDir);
  LogRecorder log;
  place();
  EXPECT_TRUE(log.hasText("The download folder " + gameDir + " is a symlink. Leaving it as is."));
  EXPECT_EQ(fs::read_symlink(gameDir).string(), folder.file("elsewhere"));
  // "QUEL MARCH" would by itself cause a link to proj, so the absence of that folder shows that an
  // existing link is respected before the name counts.
  EXPECT_FALSE(fs::exists(parentDir + "/proj"));
}

TEST_F(DownloadFolder, SpecialParentNamesLinkAMissingFolderToTheGamesOwn)
{
  const struct
  {
    const char *name;
    bool special;
  } cases[] = {{"QUEL MARCH", true}, {"quelmarch", true}, {"Quel March2", false}, {"Quel", false}};
  for (const auto &c : cases)
  {
    bundle(c.name);
    LogRecorder log;
    place();
    // For a special name the middle part is empty, which leaves two spaces in the expected text:
    // "has  special name".
    EXPECT_TRUE(log.hasText(std::string("Launcher bundle parent dir has ") + (c.special ? "" : "NO") + " special name"))
        << c.name;
    // No marker exists in these cases, so the parent's name alone decides.
    EXPECT_TRUE(log.hasText("File " + parentDir + "/proj.kop is NOT found")) << c.name;
    if (c.special)
    {
      EXPECT_EQ(fs::read_symlink(gameDir).string(), parentDir + "/proj") << c.name;
      EXPECT_TRUE(fs::is_directory(parentDir + "/proj")) << "the link leads somewhere";
    }
    else
    {
      // symlink_status looks at the link itself. Plain exists(gameDir) would follow it and report
      // a dangling link as missing, so a leftover link would go unnoticed.
      EXPECT_FALSE(fs::exists(fs::symlink_status(gameDir))) << c.name;
      EXPECT_FALSE(fs::exists(parentDir + "/proj")) << c.name;
      EXPECT_TRUE(log.hasText("The game will be downloaded inside the launcher bundle"));
    }
  }
}

TEST_F(DownloadFolder, AMarkerMovesTheExistingGameBesideTheBundle)
{
  // "Apps" is no special name, so the marker alone has to trigger the move.
  bundle("Apps");
  folder.put("b/Apps/proj.kop", "marker");
  folder.put("b/Apps/Game.app/Contents/game/bin/game.bin", "game bytes");
  LogRecorder log;
  place();
  EXPECT_TRUE(log.hasText("File " + parentDir + "/proj.kop is  found"));
  EXPECT_TRUE(log.hasText("The game will be downloaded to the symlinked folder (probably outside the launcher bundle)"));
  EXPECT_EQ(fs::read_symlink(gameDir).string(), parentDir + "/proj");
  EXPECT_EQ(read(parentDir + "/proj/bin/game.bin"), "game bytes") << "moved, not deleted";
  EXPECT_EQ(read(gameDir + "/bin/game.bin"), "game bytes") << "and reached through the link";
  EXPECT_EQ(read(parentDir + "/proj.kop"), "marker");

  // On the second run the link left by the first is found and kept, so repeating the call changes
  // nothing.
  log.clear();
  place();
  EXPECT_TRUE(log.hasText("The download folder " + gameDir + " is a symlink. Leaving it as is."));
}

TEST_F(DownloadFolder, AFailedLinkPutsTheGameBack)
{
  bundle("Apps");
  folder.put("b/Apps/proj.kop", "marker");
  folder.put("b/Apps/Game.app/Contents/game/data.dat", "data");
  // The marker asks for the move, but the link cannot be made. The game must end up as a real
  // folder at its old place with its bytes intact, and no proj folder may remain beside the
  // bundle.
  natives::placement_system.symlink = failing_symlink;
  LogRecorder log;
  place();
  EXPECT_TRUE(log.hasText("Error: symlink creation failed, errno: " + std::to_string(EACCES)));
  EXPECT_TRUE(log.hasText("Couldn't move game folder. Failed to create symlink"));
  EXPECT_TRUE(log.hasText("The game will be downloaded inside the launcher bundle"));
  EXPECT_FALSE(fs::is_symlink(gameDir));
  EXPECT_EQ(read(gameDir + "/data.dat"), "data");
  EXPECT_FALSE(fs::exists(parentDir + "/proj"));

  // Without an existing folder the failure leaves nothing behind but the
  // game's own empty folder.
  fs::remove_all(gameDir);
  log.clear();
  place();
  // With no folder to move, the failure is reported by another line, a warning instead of an error
  // about moving.
  EXPECT_TRUE(log.hasText("Warning: failed to create symlink"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(gameDir)));
}

TEST_F(DownloadFolder, NothingChangesWithoutMarkerOrNameOrOutsideTheBundle)
{
  const struct
  {
    // The first row has neither marker nor name. The others have one of them, so their refusal
    // must come from the location. "Game.app" is the bundle itself, "Game.app/Contents" contains
    // MacOS/launcher, and "Game.app/../game" starts with the bundle's path as text but resolves to
    // <parent>/game beside it.
    const char *parent, *download, *marker, *line;
  } cases[] = {
      {"Apps", "Game.app/Contents/game", nullptr, "The game will be downloaded inside the launcher bundle"},
      {"Quelmarch", "elsewhere/game", nullptr, "is not inside the launcher bundle"},
      {"Quelmarch", "Game.app", nullptr, "is not inside the launcher bundle"},
      {"Quelmarch", "Game.app/Contents", nullptr, "holds the launcher itself"},
      {"Apps", "Game.app/../game", "marker", "is not inside the launcher bundle"},
      // Inside by its text, outside once the link on the way is followed.
      {"Quelmarch", "Game.app/Contents/out/game", nullptr, "is not inside the launcher bundle"},
  };
  for (const auto &c : cases)
  {
    // Four rows share the parent "Quelmarch", so what an earlier row left has to go first.
    fs::remove_all(folder.file("b"));
    fs::create_directories(folder.file("b/elsewhere"));
    fs::create_directories(folder.file("b/") + c.parent + "/Game.app/Contents");
    // Through this link Contents/out/game is created as b/elsewhere/game, outside the bundle,
    // although its text lies within it.
    fs::create_directory_symlink(folder.file("b/elsewhere"), folder.file("b/") + c.parent + "/Game.app/Contents/out");
    bundle(c.parent, c.download);
    // The folder is made for each row, so a result never stems from a missing download folder.
    fs::create_directories(gameDir);
    folder.put(fs::relative(gameDir, folder.path()).string() + "/keep.txt", "keep");
    if (c.marker) folder.put("b/" + std::string(c.parent) + "/proj.kop", c.marker);
    // The snapshot is taken after the marker and keep.txt are written. Any later difference is the
    // work of place().
    const auto before = listing(folder.file("b"));
    LogRecorder log;
    place();
    EXPECT_EQ(listing(folder.file("b")), before) << c.download;
    bool found = false;
    // The table holds just a part of some lines, which also name the folder, so the text is
    // searched for within the line.
    for (const LogRecorder::Line &l : log.lines()) found = found || l.text.find(c.line) != std::string::npos;
    EXPECT_TRUE(found) << c.download << ": " << c.line;
  }
}

TEST_F(DownloadFolder, AGameFolderBesideTheBundleIsNeverOverwritten)
{
  bundle("Apps");
  folder.put("b/Apps/proj.kop", "marker");
  // This makes proj non-empty, which is what forbids the move. Both the saves here and the game in
  // the bundle must survive the refusal.
  folder.put("b/Apps/proj/saves.dat", "saves");
  folder.put("b/Apps/Game.app/Contents/game/game.bin", "game");
  LogRecorder log;
  place();
  EXPECT_TRUE(log.hasText("Couldn't move game folder: " + parentDir + "/proj already exists and is not empty"));
  EXPECT_EQ(read(parentDir + "/proj/saves.dat"), "saves");
  EXPECT_EQ(read(gameDir + "/game.bin"), "game");
  EXPECT_FALSE(fs::is_symlink(gameDir));

  // A project name that is no plain folder name is refused as well.
  app::downloader_project->setProject("..");
  // The marker's name is the project name plus ".kop", so ".." gives "...kop". With the marker
  // present, the refusal can only come from the name, which would otherwise lead to the folder
  // above the parent.
  folder.put("b/Apps/...kop", "marker");
  log.clear();
  place();
  EXPECT_TRUE(log.hasText("The project name \"..\" names no folder beside the launcher bundle"));
  EXPECT_FALSE(fs::is_symlink(gameDir));
}
