// The store of installed projects under a temporary "XDG_CONFIG_HOME":
// records, indexing of installations made from real trees, the search for an
// identical file, stale records, and the background loader.
#include "kodStorage.h"
#include "kodFiles.h"
#include "koFs.h"
#include "koLogCapture.h"
#include "support/downloaderKit.h"
#include "support/kopFixture.h"
#include "support/tempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
// Each test builds installations on disk, registers their folders with a store, lets the store
// index them and then queries it by content hash and size. A record only names a folder, so
// indexing goes from the record to that folder's "proj.kop" and on to the files it lists. The
// fixture redirects the configuration folder before the test body constructs its store, which is
// why no store is a member here. Results are read from the store, from the record files and from
// the captured log.
class KodStorageTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    const char *old = getenv("XDG_CONFIG_HOME");
    // An unset variable and an empty one must be told apart here, or the restore could leave ""
    // where nothing was set.
    hadXdg = old != nullptr;
    // Copied because the setenv below may invalidate the pointer getenv returned.
    if (old) oldXdg = old;
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  }
  void TearDown() override
  {
    if (hadXdg)
      setenv("XDG_CONFIG_HOME", oldXdg.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }

  // An installation "<dir>/<name>/game" of the tree with its manifest
  // "proj.kop"; returns the install folder.
  std::string install(const std::string &name, const std::vector<kotest::TreeFile> &tree)
  {
    const std::string root = dir + "/" + name;
    const std::string bytes = kotest::kopBytes(kotest::makeTorrentInfo(root, "game", tree), kotest::kopDict("proj", "1", 2));
    // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
    // function that returns a string.
    EXPECT_TRUE(KoFs::saveFile(KoPath(root + "/game/proj.kop"), bytes));
    return root + "/game";
  }
  std::string records() const
  {
    // Each name is followed by a space, so comparing with one hash plus " " also proves that no
    // second record is there.
    std::string out;
    for (const KoPath &p : KoFs::findFiles(KoPath(dir + "/config/Torvex/downloads/proj"), "*", false))
      out += p.file().str() + " ";
    return out;
  }

  kotest::TempFolder tmp{"kodstore"};
  // Initialised from tmp, so it must stay declared after it.
  const std::string dir = tmp.path;
  bool hadXdg = false;
  std::string oldXdg;
};

// Serves for both uses of SHA-1 in these tests: the name of a record (hash of the folder's path)
// and the key of a file (hash of its content).
std::string sha1Of(const std::string &s)
{
  return kod_sha1_string(s.data(), unsigned(s.size()));
}

// One content under three paths in the two trees, so a single hash has several candidates.
const std::string SHARED(30000, 's');

std::vector<kotest::TreeFile> treeA()
{
  return {{"data/shared.pak", SHARED, 1600000100}, {"a-only.bin", "aaa", 1600000101}};
}

std::vector<kotest::TreeFile> treeB()
{
  return {{"data/shared.pak", SHARED, 1600000100}, {"b-only.bin", "bbbb", 1600000102}, {"other/shared.pak", SHARED, 1600000100}};
}

TEST_F(KodStorageTest, Location)
{
  // Capturing starts before the store exists, so that the message logged during its construction
  // is caught.
  KoLogCapture log;
  KodStorage store;
  EXPECT_EQ(store.getFolder().str(), dir + "/config/Torvex/downloads");
  EXPECT_TRUE(KoFs::dirExists(store.getFolder()));
  EXPECT_TRUE(log.has(".kop DB folder " + dir + "/config/Torvex/downloads"));

  // An empty value counts as unset: both cases fall back to ".config" in the home folder.
  setenv("XDG_CONFIG_HOME", "", 1);
  EXPECT_EQ(KodStorage::locate().str(), KoFs::getHomeDir().str() + "/.config/Torvex/downloads");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(KodStorage::locate().str(), KoFs::getHomeDir().str() + "/.config/Torvex/downloads");
}

TEST_F(KodStorageTest, Records)
{
  KoLogCapture log;
  KodStorage store;
  const std::string folder = dir + "/games/x";
  // The trailing slash does not reach the record: its name and content both come from the path
  // without it.
  store.registerFolder(KoPath(folder + "/"), "proj");
  const std::string record = dir + "/config/Torvex/downloads/proj/" + sha1Of(folder);
  KoBytes bytes;
  ASSERT_TRUE(KoFs::loadFile(KoPath(record), bytes));
  // Bencode: a dictionary with one length-prefixed key and value. A folder "/t/games/x" of 10
  // characters gives "d6:folder10:/t/games/xe".
  const std::string expected = "d6:folder" + std::to_string(folder.size()) + ":" + folder + "e";
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);

  // An existing record is never rewritten.
  ASSERT_TRUE(KoFs::saveFile(KoPath(record), std::string("d6:folder1:qe")));
  store.registerFolder(KoPath(folder), "proj");
  ASSERT_TRUE(KoFs::loadFile(KoPath(record), bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "d6:folder1:qe");
  EXPECT_EQ(records(), sha1Of(folder) + " ");

  store.registerFolder(KoPath(), "proj");
  store.registerFolder(KoPath(folder), "");
  EXPECT_EQ(records(), sha1Of(folder) + " ");

  // The project folder is made as one folder below the store.
  store.registerFolder(KoPath(folder), "deep/er");
  EXPECT_TRUE(log.has("Couldn't create folder " + dir + "/config/Torvex/downloads/deep/er"));
}

TEST_F(KodStorageTest, SharedFileBetweenInstallations)
{
  KoLogCapture log;
  KodStorage store;
  const std::string a = install("a", treeA());
  const std::string b = install("b", treeB());
  store.registerFolder(KoPath(a), "proj");
  store.registerFolder(KoPath(b), "proj");
  store.loadProjectKops("proj");
  // Entries count per path, not per content: 2 from the first tree and 3 from the second, though
  // three of them share a hash.
  EXPECT_EQ(store.getDbSize(), 5u);
  EXPECT_TRUE(log.has("Registered 2 files from " + a + "/proj.kop"));
  EXPECT_TRUE(log.has("Registered 3 files from " + b + "/proj.kop"));

  const std::string hash = sha1Of(SHARED);
  const int64_t size = int64_t(SHARED.size());
  // The folder passed in is the one asking, and its own files are never the answer. Seen from a,
  // both copies in b qualify and "data/shared.pak" comes first; the steps below rely on that
  // order.
  EXPECT_EQ(store.findFile(hash, KoPath(a), size).str(), b + "/data/shared.pak");
  EXPECT_EQ(store.findFile(hash, KoPath(b), size).str(), a + "/data/shared.pak");
  EXPECT_EQ(store.findFile(sha1Of("aaa"), KoPath(a), 3).str(), "");
  EXPECT_EQ(store.findFile(sha1Of("aaa"), KoPath(b), 3).str(), a + "/a-only.bin");
  EXPECT_EQ(store.findFile(sha1Of("nothing"), KoPath(b), 3).str(), "");
  // The hash alone is not enough: 30001 bytes asked for against 30000 recorded finds nothing.
  EXPECT_EQ(store.findFile(hash, KoPath(a), size + 1).str(), "");

  // A copy whose time changed is skipped and the walk goes on under the key.
  const timespec times[2] = {{0, 0}, {1700000000, 0}};
  // The second element is the modification time, moved from 1600000100 to 1700000000. Bytes and
  // size stay the same, so only the time can rule this copy out.
  ASSERT_EQ(utimensat(AT_FDCWD, (b + "/data/shared.pak").c_str(), times, 0), 0);
  EXPECT_EQ(store.findFile(hash, KoPath(a), size).str(), b + "/other/shared.pak");
  // No indexing runs between this write and the search, so the search itself has to notice that
  // the file on disk no longer matches.
  ASSERT_TRUE(KoFs::saveFile(KoPath(b + "/other/shared.pak"), std::string("changed")));
  EXPECT_EQ(store.findFile(hash, KoPath(a), size).str(), "");

  // Indexing again adds nothing and says nothing.
  log.clear();
  store.loadProjectKops("proj");
  EXPECT_EQ(store.getDbSize(), 5u);
  EXPECT_FALSE(log.hasPart("Registered "));
}

TEST_F(KodStorageTest, StaleRecordsRemoved)
{
  KoLogCapture log;
  KodStorage store;
  const std::string a = install("a", treeA());
  const std::string gone = install("gone", treeB());
  const std::string broken = install("broken", treeB());
  store.registerFolder(KoPath(a), "proj");
  store.registerFolder(KoPath(gone), "proj");
  store.registerFolder(KoPath(broken), "proj");
  std::filesystem::remove_all(dir + "/gone");
  // The folder and its files remain, but the manifest is now a dictionary whose key has no value,
  // so nothing from it may be indexed.
  ASSERT_TRUE(KoFs::saveFile(KoPath(broken + "/proj.kop"), std::string("d4:infoe")));
  const std::string garbage = dir + "/config/Torvex/downloads/proj/garbage";
  ASSERT_TRUE(KoFs::saveFile(KoPath(garbage), std::string("not bencode")));

  store.loadProjectKops("proj");
  EXPECT_EQ(store.getDbSize(), 2u);
  EXPECT_EQ(records(), sha1Of(a) + " ");
  const std::string base = dir + "/config/Torvex/downloads/proj/";
  EXPECT_TRUE(log.has("Folder " + gone + " from " + base + sha1Of(gone) + " doesn't exist or have no proper .kop file"));
  EXPECT_TRUE(log.has("Folder " + broken + " from " + base + sha1Of(broken) + " doesn't exist or have no proper .kop file"));
  // No folder could be read from this record, hence the empty name and the two spaces in the
  // message.
  EXPECT_TRUE(log.has("Folder  from " + garbage + " doesn't exist or have no proper .kop file"));
  // The file still exists under the broken installation, but without a readable manifest it never
  // entered the index.
  EXPECT_EQ(store.findFile(sha1Of("bbbb"), KoPath(a), 4).str(), "");

  store.loadProjectKops("unknown");
  EXPECT_EQ(store.getDbSize(), 2u);
}

// A scan that meets a record while it is being saved leaves its temporary
// file to the save: removing it made the rename fail and lost the record.
TEST_F(KodStorageTest, ARecordBeingSavedIsLeftToItsSave)
{
  KoLogCapture log;
  KodStorage store;
  const std::string a = install("a", treeA());
  store.registerFolder(KoPath(a), "proj");
  const std::string base = dir + "/config/Torvex/downloads/proj/";
  // The shape of a save's temporary name: the final name, ".~", hex digits, a dot, hex digits.
  const std::string temp = base + sha1Of(dir + "/b") + ".~1f2e.3a";
  ASSERT_TRUE(KoFs::saveFile(KoPath(temp), std::string("d6:fol")));
  // Nearly the same shape, but "zz" is not hexadecimal, so this one is removed like any other
  // unreadable record.
  const std::string notTemp = base + "x.~12.zz";
  ASSERT_TRUE(KoFs::saveFile(KoPath(notTemp), std::string("d6:fol")));

  store.loadProjectKops("proj");
  EXPECT_EQ(store.getDbSize(), 2u);
  EXPECT_TRUE(std::filesystem::exists(temp));
  EXPECT_FALSE(log.hasPart(temp));
  EXPECT_FALSE(std::filesystem::exists(notTemp));

  for (const char *name : {"a.~1.2", "rec.~ab12.0", "/d/x.~f.f"}) EXPECT_TRUE(KoFs::isSaveTemp(KoPath(name))) << name;
  // Both hex parts must be present, and only the last path component counts: "a.~1.2/b" is a plain
  // "b" in an oddly named folder.
  for (const char *name : {"a.~.2", "a.~1.", "a.~1", "a.~g.1", "a.~1.2/b", "a~1.2", "plain"})
    EXPECT_FALSE(KoFs::isSaveTemp(KoPath(name))) << name;
}

TEST_F(KodStorageTest, BackgroundLoader)
{
  KodStorage store;
  const std::string a = install("a", treeA());
  const std::string b = install("b", treeB());
  store.registerFolder(KoPath(a), "proj");
  store.registerFolder(KoPath(b), "proj");
  EXPECT_TRUE(store.loadProject("proj"));
  // Asking again for the same project is accepted too and must not add its files twice.
  EXPECT_TRUE(store.loadProject("proj"));
  // Bounded wait for the loader's work, not for a time-out.
  EXPECT_TRUE(kotest::eventually([&] { return store.getDbSize() >= 5; }, 20000));
  // The wait above is also satisfied by more than 5 entries; the exact count is checked here.
  EXPECT_EQ(store.getDbSize(), 5u);
  store.shutdown();
  // The index still answers after the shutdown.
  EXPECT_EQ(store.findFile(sha1Of(SHARED), KoPath(a), int64_t(SHARED.size())).str(), b + "/data/shared.pak");
}
} // namespace
