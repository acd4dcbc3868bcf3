// The action base on a registered project: the previous-manifest diff as
// one table, the files of interest under the pack and option rules, and the
// zip walk with refusals, unreadable archives, hostile entry names and
// translated targets.
#include "kodAction.h"
#include "kodFiles.h"
#include "koFs.h"
#include "koLogCapture.h"
#include "koResults.h"
#include "support/downloaderKit.h"
#include "support/kopFixture.h"

#include <gtest/gtest.h>

#include <libtorrent/entry.hpp>

#include <string>
#include <unistd.h>
#include <utility>
#include <vector>
#include <zip.h>

namespace
{
using kotest::KopEntry;

// An action that is only driven by the test, never started.
class ProbeAction final : public KodProject::Action
{
public:
  explicit ProbeAction(KodProject &project) : Action(project, "Probe") {}
  ~ProbeAction() override { endBeforeDestruction(); }

  bool onZipFile(KoZipEntry &entry, const KoPath &target, const zip_stat_t &stat, int type) override
  {
    seen.push_back(target.str() + " " + std::to_string(stat.size) + " " + std::to_string(type));
    char c;
    if (zip_fread(entry.get(), &c, 1) < 0) return false;
    return int(seen.size()) != refuseAt;
  }
  void requestStop() { stopEvent.set(); }

  std::vector<std::string> seen;
  int refuseAt = -1; // 1-based entry to refuse

protected:
  void action() override {}
};

class KodActionTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    folder = env.path("game");
    project = static_cast<KodProject *>(loader.registerProject("proj", folder.c_str(), &cb));
    ASSERT_NE(project, nullptr);
  }

  std::shared_ptr<ProbeAction> action() { return std::make_shared<ProbeAction>(*project); }
  std::string kop() const { return folder + "/proj.kop"; }
  std::string oldKop() const { return folder + "/proj_old.kop"; }

  std::vector<size_t> marked(const KodBitset &bits) const
  {
    std::vector<size_t> out;
    for (size_t i = 0; i < bits.size(); ++i)
      if (bits.test(i)) out.push_back(i);
    return out;
  }

  kotest::DownloaderEnv env;
  kotest::Journal journal;
  kotest::RecordingCb cb{journal};
  KodLoader loader;
  KodProject *project = nullptr;
  std::string folder;
};

void makeZip(const std::string &path, const std::vector<std::pair<std::string, std::string>> &files,
             const std::vector<std::string> &dirs = {})
{
  int err = 0;
  zip_t *za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(za, nullptr) << err;
  for (const std::string &d : dirs) ASSERT_GE(zip_dir_add(za, d.c_str(), ZIP_FL_ENC_UTF_8), 0) << zip_strerror(za);
  for (const auto &[name, content] : files)
  {
    zip_source_t *src = zip_source_buffer(za, content.data(), content.size(), 0);
    ASSERT_NE(src, nullptr);
    ASSERT_GE(zip_file_add(za, name.c_str(), src, ZIP_FL_OVERWRITE), 0) << zip_strerror(za);
  }
  ASSERT_EQ(zip_close(za), 0);
}
} // namespace

// A file of interest is marked when its path is new or its hash changed;
// sizes do not count, and files only the previous manifest lists are not
// marked.
TEST_F(KodActionTest, PreviousManifestDiff)
{
  struct Row
  {
    const char *what;
    std::vector<KopEntry> now, before;
    std::vector<size_t> marked;
  };
  const std::vector<Row> rows = {
      {"unchanged path and hash, another size", {{"a", "h1", 5}}, {{"a", "h1", 9}}, {}},
      {"hash changed", {{"a", "h2"}, {"b", "hb"}}, {{"a", "h1"}, {"b", "hb"}}, {0}},
      {"hash of another length", {{"a", "h1"}}, {{"a", "h1x"}}, {0}},
      {"new path", {{"a", "h1"}, {"new", "hn"}}, {{"a", "h1"}}, {1}},
      {"moved with the same hash", {{"moved/a", "h1"}}, {{"a", "h1"}}, {0}},
      {"only in the previous manifest", {{"a", "h1"}}, {{"a", "h1"}, {"gone", "hg"}}, {}},
      {"a path twice: the later index counts", {{"a", "h2"}, {"b", "hb"}, {"a", "h3"}}, {{"a", "h1"}, {"b", "hb"}}, {2}},
      {"paths compare byte-wise", {{"A", "h1"}}, {{"a", "h1"}}, {0}},
  };
  for (const Row &row : rows)
  {
    SCOPED_TRACE(row.what);
    ASSERT_TRUE(kotest::writeKopV1(kop(), "proj", "2", row.now));
    ASSERT_TRUE(kotest::writeKopV1(oldKop(), "proj", "1", row.before));
    project->shutdown(); // drops the manifest loaded for the previous row
    auto a = action();
    ASSERT_TRUE(a->init());
    KodBitset bits;
    KodKop previous;
    ASSERT_TRUE(a->diffFromOldKop(bits, &previous));
    EXPECT_EQ(bits.size(), row.now.size());
    EXPECT_EQ(marked(bits), row.marked);
    EXPECT_EQ(previous.files.size(), row.before.size());
  }
}

TEST_F(KodActionTest, DiffNeedsThePreviousManifest)
{
  KoLogCapture log;
  ASSERT_TRUE(kotest::writeKopV1(kop(), "proj", "2", {{"a", "h1"}}));
  auto a = action();
  ASSERT_TRUE(a->init());
  KodBitset bits;
  EXPECT_FALSE(a->diffFromOldKop(bits, nullptr));
  EXPECT_TRUE(log.has("File " + oldKop() + " doesn't exist"));

  // A path of its own replaces the "_old" copy; an unreadable one fails.
  ASSERT_TRUE(KoFs::saveFile(KoPath(env.path("broken.kop")), std::string("not bencode")));
  project->setOldKopPath(env.path("broken.kop").c_str());
  EXPECT_FALSE(a->diffFromOldKop(bits, nullptr));
  EXPECT_TRUE(log.has("Couldn't load " + env.path("broken.kop")));

  ASSERT_TRUE(kotest::writeKopV1(env.path("elsewhere.kop"), "proj", "1", {{"a", "h0"}}));
  project->setOldKopPath(env.path("elsewhere.kop").c_str());
  ASSERT_TRUE(a->diffFromOldKop(bits, nullptr));
  EXPECT_EQ(marked(bits), std::vector<size_t>{0});

  // A stop request ends the diff.
  a->requestStop();
  EXPECT_FALSE(a->diffFromOldKop(bits, nullptr));
}

// The pack rule and the two options decide the files of interest.
TEST_F(KodActionTest, FilesOfInterest)
{
  lt::entry info = kotest::makeTorrentInfo(env.dir, "game", {{"base.bin", "b"}, {"maps/big.pak", "m"}, {"voices/en.pak", "v"}});
  lt::entry kopNode = kotest::kopDict("proj", "2", 2);
  kopNode["tags"]["pack_maps"][""] = lt::entry::list_type{lt::entry("maps/*")};
  kopNode["tags"]["pack_voices"][""] = lt::entry::list_type{lt::entry("voices/*")};
  ASSERT_TRUE(KoFs::saveFile(KoPath(kop()), kotest::kopBytes(info, kopNode)));

  auto interest = [&](std::vector<size_t> &out)
  {
    project->shutdown();
    auto a = action();
    if (!a->init()) return false;
    out = marked(a->getFilesOfInterest());
    return true;
  };
  KoLogCapture log;
  std::vector<size_t> got;
  // File order is the manifest's: base.bin, maps/big.pak, voices/en.pak.
  ASSERT_TRUE(interest(got));
  EXPECT_EQ(got, std::vector<size_t>{0});
  EXPECT_TRUE(log.has("Skipped file maps/big.pak"));
  EXPECT_TRUE(log.has("Skipped file voices/en.pak"));

  project->enablePack("MAPS");
  ASSERT_TRUE(interest(got));
  EXPECT_EQ(got, (std::vector<size_t>{0, 1}));

  project->downloadOnlyPackFiles();
  ASSERT_TRUE(interest(got));
  EXPECT_EQ(got, std::vector<size_t>{1});

  // Only changed files: the diff decides, and without a previous manifest
  // nothing can start.
  project->downloadOnlyChangedFiles();
  log.clear();
  EXPECT_FALSE(interest(got));
  EXPECT_TRUE(log.has("File " + oldKop() + " doesn't exist"));
  lt::entry oldInfo = kotest::makeTorrentInfo(env.path("v1"), "game", {{"base.bin", "b"}, {"maps/big.pak", "old"}});
  ASSERT_TRUE(KoFs::saveFile(KoPath(oldKop()), kotest::kopBytes(oldInfo, kotest::kopDict("proj", "1", 2))));
  log.clear();
  ASSERT_TRUE(interest(got));
  EXPECT_EQ(got, std::vector<size_t>{1});
  EXPECT_TRUE(log.has("Skipped file base.bin"));
}

TEST_F(KodActionTest, FilesOfInterestWithNoPackEnabled)
{
  lt::entry info = kotest::makeTorrentInfo(env.dir, "game", {{"maps/big.pak", "m"}, {"voices/en.pak", "v"}});
  lt::entry kopNode = kotest::kopDict("proj", "2", 2);
  kopNode["tags"]["pack_maps"][""] = lt::entry::list_type{lt::entry("maps/*")};
  kopNode["tags"]["pack_voices"][""] = lt::entry::list_type{lt::entry("voices/*")};
  ASSERT_TRUE(KoFs::saveFile(KoPath(kop()), kotest::kopBytes(info, kopNode)));
  project->downloadOnlyPackFiles();
  auto a = action();
  ASSERT_TRUE(a->init());
  EXPECT_EQ(a->getFilesOfInterest().size(), 2u);
  EXPECT_EQ(a->getFilesOfInterest().count(), 0u);
}

TEST_F(KodActionTest, ZipWalk)
{
  KoLogCapture log;
  const std::string zip = folder + "/data/pack.zip";
  ASSERT_TRUE(KoFs::createTree(KoPath(folder + "/data")));
  makeZip(zip, {{"one.txt", "1"}, {"sub/two.txt", "22"}, {"three.txt", "333"}}, {"sub/"});

  {
    SCOPED_TRACE("every entry handled");
    auto a = action();
    EXPECT_TRUE(a->processZip(KoPath(zip), IKovala2DownloaderProjectCB::UnpackExe));
    // The folder entry only announces its folder.
    EXPECT_EQ(a->seen, (std::vector<std::string>{folder + "/data/one.txt 1 2", folder + "/data/sub/two.txt 2 2",
                                                 folder + "/data/three.txt 3 2"}));
    EXPECT_TRUE(log.has("Processing " + zip + "..."));
    EXPECT_TRUE(log.has("4 files in " + zip));
    EXPECT_TRUE(log.has("Skipped folder entry sub/ in " + zip));
    EXPECT_TRUE(log.has(folder + "/data/one.txt translated to " + folder + "/data/one.txt"));
    EXPECT_TRUE(log.has(zip + " succesfully done"));
    // The callback was asked for every entry.
    EXPECT_EQ(journal.count("cb unpack sub/two.txt 2"), 1u);
  }
  {
    SCOPED_TRACE("the second entry refused");
    project->setErrorDesc("old text");
    auto a = action();
    a->refuseAt = 2;
    EXPECT_FALSE(a->processZip(KoPath(zip), 1));
    EXPECT_EQ(a->seen.size(), 2u);
    EXPECT_EQ(project->getErrorDescText(), "\n" + folder + "/data/sub/two.txt");
    EXPECT_TRUE(log.has("Stop processing " + zip));
  }
  {
    SCOPED_TRACE("translated by the callback");
    cb.unpack = [&](const std::string &, const std::string &entry) -> IKovala2String *
    {
      if (entry == "three.txt") return new KoSessionString(folder + "/moved/three.txt");
      if (entry == "one.txt") return new KoSessionString(env.path("outside.txt"));
      return nullptr;
    };
    auto a = action();
    EXPECT_FALSE(a->processZip(KoPath(zip), 1));
    // A destination outside the install folder ends the walk unwritten.
    EXPECT_TRUE(a->seen.empty());
    EXPECT_EQ(project->getErrorDescText(), "\n" + env.path("outside.txt"));
    cb.unpack = [&](const std::string &, const std::string &entry) -> IKovala2String *
    { return entry == "three.txt" ? new KoSessionString(folder + "/moved/three.txt") : nullptr; };
    auto b = action();
    EXPECT_TRUE(b->processZip(KoPath(zip), 1));
    ASSERT_EQ(b->seen.size(), 3u);
    EXPECT_EQ(b->seen[2], folder + "/moved/three.txt 3 1");
    EXPECT_TRUE(log.has(folder + "/data/three.txt translated to " + folder + "/moved/three.txt"));
    cb.unpack = nullptr;
  }
  {
    SCOPED_TRACE("an unreadable archive");
    ASSERT_TRUE(KoFs::saveFile(KoPath(folder + "/bad.zip"), std::string("PK not a zip at all")));
    project->setErrorDesc("old text");
    auto a = action();
    EXPECT_FALSE(a->processZip(KoPath(folder + "/bad.zip"), 1));
    EXPECT_TRUE(log.hasPart("Couldn't open " + folder + "/bad.zip, error "));
    EXPECT_EQ(project->getErrorDescText(), "");
    EXPECT_FALSE(a->processZip(KoPath(folder + "/missing.zip"), 1));
  }
  {
    SCOPED_TRACE("a stop request ends the walk before it starts");
    auto a = action();
    a->requestStop();
    log.clear();
    EXPECT_FALSE(a->processZip(KoPath(zip), 1));
    EXPECT_FALSE(log.hasPart("Processing"));
  }
  {
    SCOPED_TRACE("the base's onZipFile stops at the first entry");
    class Plain final : public KodProject::Action
    {
    public:
      using Action::Action;
      ~Plain() override { endBeforeDestruction(); }

    protected:
      void action() override {}
    };
    auto a = std::make_shared<Plain>(*project, "Plain");
    EXPECT_FALSE(a->processZip(KoPath(zip), 1));
    EXPECT_EQ(project->getErrorDescText(), "\n" + folder + "/data/one.txt");
  }
}

// Names from the archive that could leave the folder end the walk as a
// failure, with nothing handed to onZipFile.
TEST_F(KodActionTest, ZipWalkRefusesHostileNames)
{
  const std::string zip = folder + "/pack.zip";
  ASSERT_TRUE(KoFs::createTree(KoPath(folder)));
  for (const char *name : {"../evil.txt", "/etc/evil", "a/../../evil", "a\\evil", "~evil", "a//b"})
  {
    SCOPED_TRACE(name);
    makeZip(zip, {{"fine.txt", "f"}, {name, "x"}});
    auto a = action();
    KoLogCapture log;
    EXPECT_FALSE(a->processZip(KoPath(zip), 1));
    // The whole archive is refused before its first, safe entry is handled.
    EXPECT_TRUE(a->seen.empty());
    EXPECT_EQ(project->getErrorDescText(), std::string("\n") + name);
    EXPECT_TRUE(log.has(std::string("Unsafe entry name ") + name + " in " + zip));
  }

  // A link inside the install folder that leads out of it is no way out.
  ASSERT_TRUE(KoFs::createTree(KoPath(env.path("elsewhere"))));
  ASSERT_EQ(symlink(env.path("elsewhere").c_str(), (folder + "/link").c_str()), 0);
  makeZip(zip, {{"link/evil.txt", "x"}});
  auto a = action();
  EXPECT_FALSE(a->processZip(KoPath(zip), 1));
  EXPECT_TRUE(a->seen.empty());
  EXPECT_EQ(project->getErrorDescText(), "\n" + folder + "/link/evil.txt");
}
