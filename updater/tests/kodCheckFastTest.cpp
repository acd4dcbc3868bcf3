// The fast check of an installed project: sizes and times of plain files,
// sizes, checksums and times of unpacked archive entries (unpacked again
// when they are off), the pending-file list, and pack requests against
// version files.
#include "kodAction.h"
#include "kodFileCrc.h"
#include "kodLoader.h"
#include "koFs.h"
#include "koLogCapture.h"
#include "support/downloaderKit.h"
#include "support/installKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using kotest::readText;
using kotest::writeFile;

constexpr int64_t T = 1600000000;

// An installed game: two plain files (one without a manifest time), an
// archive that unpacks two entries, an ignorable archive with one, a file
// of pack a, a pack e without files and a file of pack z, which is not
// enabled.
class KodCheckFastTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    folder = env.path("games/mygame");
    packs = env.path("packs");
    fs::create_directories(packs);
    extra = {{"readme.txt", "read me\n"}, {"maps/level1.txt", kotest::noise("level", 5000)}};
    skip = {{"opt/opt.txt", "optional\n"}};
    tree = {{"bin/game.bin", kotest::noise("game", 3000), T},
            {"bin/untimed.bin", kotest::noise("untimed", 100), T + 1},
            {"data/extra.zip", kotest::zipBytes(env.path("extra.zip"), extra), T + 2},
            {"data/skip.zip", kotest::zipBytes(env.path("skip.zip"), skip), T + 3},
            {"packs/a/a1.dat", kotest::noise("a1", 200), T + 4},
            {"packs/z/z1.dat", kotest::noise("z1", 200), T + 5}};
    kop = kotest::releaseKop(env.path("rel"), "2.0", tree,
                             {{"bin", {"*.zip"}},
                              {"ignorable", {"data/skip.zip"}},
                              {"pack_a", {"packs/a/*"}},
                              {"pack_e", {"packs/e/*"}},
                              {"pack_z", {"packs/z/*"}}},
                             16384, {"bin/untimed.bin"});
    kotest::quiet(loader);
  }
  void TearDown() override
  {
    if (!HasFailure()) return;
    for (const std::string &l : log.lines()) printf("  log: %s\n", l.c_str());
  }

  // Everything in place, as a finished download leaves it.
  void install()
  {
    fs::remove_all(folder);
    fs::remove_all(packs);
    fs::create_directories(packs);
    for (const kotest::TreeFile &f : tree) writeFile(folder + "/" + f.path, f.content, f.mtime);
    for (const kotest::ZipEntry &e : extra) writeFile(folder + "/data/" + e.name, e.content, e.mtime);
    for (const kotest::ZipEntry &e : skip) writeFile(folder + "/data/" + e.name, e.content, e.mtime);
    std::ofstream(folder + "/proj.kop", std::ios::binary) << kop;
  }

  // Runs the check and returns its report: "fine" or the broken list.
  std::string check()
  {
    if (!p)
    {
      p = loader.registerProject("proj", folder.c_str(), &cb);
      p->setPacksFolder(packs.c_str());
      p->enablePack("a");
      p->enablePack("e");
    }
    journal.clear();
    p->checkFilesFast();
    // Its end reports to the project after the check's own report.
    const std::shared_ptr<KodProject::Action> action = static_cast<KodProject *>(p)->fastCheckAction();
    if (!kotest::eventually([&] { return journal.count("cb check done") + countBroken() > 0 && (!action || action->done()); }))
      return "no report";
    if (journal.count("cb check done")) return "fine";
    for (const std::string &l : journal.lines())
      if (l.rfind("cb broken ", 0) == 0) return l.substr(10);
    return "?";
  }
  size_t countBroken() const
  {
    size_t n = 0;
    for (const std::string &l : journal.lines()) n += l.rfind("cb broken ", 0) == 0;
    return n;
  }
  // Status per manifest path.
  std::map<std::string, int> statuses()
  {
    std::map<std::string, int> out;
    IKovala2Kop *k = p->getKop();
    for (uint32_t i = 0; k && i < k->getFileCount(); ++i) out[k->getFile(i)->getPath()] = k->getFile(i)->getStatus();
    if (k) k->free();
    return out;
  }

  KoLogCapture log;
  kotest::DownloaderEnv env;
  kotest::Journal journal;
  kotest::RecordingCb cb{journal};
  std::string folder, packs, kop;
  std::vector<kotest::ZipEntry> extra, skip;
  std::vector<kotest::TreeFile> tree;
  KodLoader loader;
  IKovala2DownloaderProject *p = nullptr;
};
} // namespace

// What the check makes of one change to a complete installation.
TEST_F(KodCheckFastTest, JudgesFilesBySizeTimeAndInZipChecksum)
{
  const auto at = [&](const std::string &relative) { return folder + "/" + relative; };
  const auto retime = [&](const std::string &relative, int64_t mtime) { writeFile(at(relative), readText(at(relative)), mtime); };
  struct Case
  {
    const char *what;
    std::function<void()> change;
    const char *report;
    const char *line; // logged, or null
  };
  const Case cases[] = {
      {"nothing", [] {}, "fine", nullptr},
      {"a plain file's time", [&] { retime("bin/game.bin", T + 100); }, "bin/game.bin",
       "File %/bin/game.bin time mismatch: 1600000100 instead of 1600000000"},
      {"a plain file's size", [&] { writeFile(at("bin/game.bin"), "short", T); }, "bin/game.bin",
       "File %/bin/game.bin size mismatch: 5 instead of 3000"},
      {"a missing file", [&] { fs::remove(at("packs/a/a1.dat")); }, "packs/a/a1.dat", "File %/packs/a/a1.dat doesn't exist"},
      {"the time of a file the manifest gives none", [&] { retime("bin/untimed.bin", 5); }, "fine", nullptr},
      {"a file outside the enabled packs", [&] { fs::remove(at("packs/z/z1.dat")); }, "fine", nullptr},
      {"an unpacked entry's bytes", [&] { writeFile(at("data/readme.txt"), "READ ME\n", extra[0].mtime); }, "fine",
       "In-zip file %/data/readme.txt CRC mismatch: "},
      {"an unpacked entry's time", [&] { retime("data/maps/level1.txt", 7); }, "fine",
       "In-zip file %/data/maps/level1.txt time mismatch: 7 instead of "},
      {"an unpacked entry that cannot be unpacked again",
       [&]
       {
         fs::remove_all(at("data/maps"));
         writeFile(at("data/maps"), "a file where its folder belongs", 1);
       },
       "data/extra.zip", nullptr},
      {"the same in an ignorable archive",
       [&]
       {
         fs::remove_all(at("data/opt"));
         writeFile(at("data/opt"), "a file where its folder belongs", 1);
       },
       "fine", nullptr},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    install();
    log.clear();
    c.change();
    EXPECT_EQ(check(), c.report);
    if (c.line)
    {
      std::string line = c.line;
      line.replace(line.find('%'), 1, folder);
      EXPECT_TRUE(log.hasPart(line)) << line;
    }
    const std::map<std::string, int> st = statuses();
    EXPECT_EQ(st.at("packs/z/z1.dat"), 2);
    if (std::string(c.report) == "fine")
    {
      EXPECT_EQ(st.at("bin/game.bin"), 1);
      EXPECT_EQ(st.at("data/extra.zip"), 1);
    }
    else
      EXPECT_EQ(st.at(c.report), 3);
  }
  // A damaged entry of an intact archive was unpacked again.
  install();
  writeFile(folder + "/data/readme.txt", "READ ME\n", extra[0].mtime);
  EXPECT_EQ(check(), "fine");
  EXPECT_EQ(readText(folder + "/data/readme.txt"), "read me\n");
}

// A pending list from an unfinished run is the verdict: nothing is examined,
// exactly its files of interest are broken, the others keep their status.
TEST_F(KodCheckFastTest, APendingListIsTheVerdict)
{
  install();
  EXPECT_EQ(check(), "fine");
  fs::remove(folder + "/bin/game.bin"); // not examined
  std::ofstream(folder + "/proj.kop.update") << "l14:packs/a/a1.date";
  EXPECT_EQ(check(), "packs/a/a1.dat");
  const std::map<std::string, int> st = statuses();
  EXPECT_EQ(st.at("packs/a/a1.dat"), 3);
  // Not examined: it keeps the status it has in the manifest the check
  // loaded afresh.
  EXPECT_EQ(st.at("bin/game.bin"), 0);
  EXPECT_FALSE(log.hasPart("doesn't exist"));
}

// Pack requests: an enabled pack with files and without a version file is
// broken as a whole; an enabled pack without files gets its version file;
// requests for packs that are not enabled or not known are ignored.
TEST_F(KodCheckFastTest, PackRequestsNeedTheirVersionFiles)
{
  install();
  // Requests that exist when the packs folder is set enable their packs:
  // these come later.
  EXPECT_EQ(check(), "fine");
  for (const char *name : {"a", "e", "z", "unknown"}) std::ofstream(packs + "/" + name + ".rq2") << "";
  EXPECT_EQ(check(), "packs/a/a1.dat");
  EXPECT_TRUE(log.has("Version file " + packs + "/e.ver for empty pack e updated"));
  EXPECT_EQ(readText(packs + "/e.ver"), "2.0");
  EXPECT_FALSE(fs::exists(packs + "/z.ver"));
  EXPECT_FALSE(fs::exists(packs + "/unknown.ver"));

  std::ofstream(packs + "/a.ver") << "2.0";
  EXPECT_EQ(check(), "fine");
}

// Without a packs folder there are no pack requests: request files in the
// current folder are not taken for them, and nothing is written there.
TEST_F(KodCheckFastTest, NoPacksFolderMeansNoRequests)
{
  install();
  const std::string cwd = fs::current_path().string();
  const std::string here = env.path("cwd");
  fs::create_directories(here);
  std::ofstream(here + "/e.rq2") << "";
  std::ofstream(here + "/a.rq2") << "";
  fs::current_path(here);
  IKovala2DownloaderProject *project = loader.registerProject("proj", folder.c_str(), &cb);
  project->enablePack("a");
  project->enablePack("e");
  p = project;
  journal.clear();
  project->checkFilesFast();
  const bool reported = journal.waitFor("cb check done");
  fs::current_path(cwd);
  EXPECT_TRUE(reported) << ::testing::PrintToString(journal.lines());
  EXPECT_FALSE(fs::exists(here + "/e.ver"));
  EXPECT_FALSE(log.hasPart("Found pack request"));
}

// The caller copies the manifest (getKop) while the check writes the file
// statuses into it: a race the thread sanitizer build sees, and a copy that
// always holds one of the values written.
TEST_F(KodCheckFastTest, TheManifestIsCopiedWhileTheCheckWritesItsStatuses)
{
  install();
  ASSERT_EQ(check(), "fine");
  std::atomic<bool> stop{false};
  std::atomic<int> copies{0}, odd{0};
  std::thread reader(
      [&]
      {
        while (!stop)
        {
          for (const auto &[path, status] : statuses())
            if (status < 0 || status > 3) ++odd;
          ++copies;
        }
      });
  for (int i = 0; i < 5; ++i) EXPECT_EQ(check(), "fine");
  EXPECT_TRUE(kotest::eventually([&] { return copies > 0; }));
  stop = true;
  reader.join();
  EXPECT_EQ(odd, 0);
  EXPECT_EQ(statuses()["bin/game.bin"], 1);
}

// The checksums of unpacked entries split over threads judge every damaged
// installation exactly as one thread does: the same report, statuses and
// logged checksums. Ranges of 1 KiB split the 5000-byte entry four ways.
TEST_F(KodCheckFastTest, ThreadedChecksumsGiveTheVerdictsOfOneThread)
{
  const unsigned threads = kod_crc_threads();
  const uint64_t range = kod_crc_min_range();
  const std::string level = folder + "/data/maps/level1.txt";
  const auto edit = [&](const std::function<void(std::string &)> &change)
  {
    std::string bytes = readText(level);
    change(bytes);
    writeFile(level, bytes, extra[1].mtime);
  };
  struct Case
  {
    const char *what;
    std::function<void()> damage;
    bool crcOff;
  };
  const Case cases[] = {
      {"nothing", [] {}, false},
      {"the first byte", [&] { edit([](std::string &b) { b[0] ^= 1; }); }, true},
      {"a byte where two ranges meet", [&] { edit([](std::string &b) { b[1250] ^= 0x80; }); }, true},
      {"the last byte", [&] { edit([](std::string &b) { b.back() ^= 1; }); }, true},
      {"two ranges swapped", [&] { edit([](std::string &b) { std::rotate(b.begin(), b.begin() + 1250, b.begin() + 2500); }); },
       true},
      {"one byte short", [&] { edit([](std::string &b) { b.pop_back(); }); }, false},
      {"the small entry", [&] { writeFile(folder + "/data/readme.txt", "READ ME\n", extra[0].mtime); }, true},
      {"a missing entry", [&] { fs::remove(level); }, false},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    std::string reports[2];
    std::map<std::string, int> states[2];
    std::vector<std::string> judged[2];
    for (int pass = 0; pass < 2; ++pass)
    {
      kod_set_crc_threads(pass == 0 ? 1 : 4, 1024);
      install();
      log.clear();
      c.damage();
      reports[pass] = check();
      states[pass] = statuses();
      for (const std::string &l : log.lines())
        if (l.find("In-zip file") != std::string::npos) judged[pass].push_back(l);
    }
    EXPECT_EQ(reports[1], reports[0]);
    EXPECT_EQ(states[1], states[0]);
    EXPECT_EQ(judged[1], judged[0]);
    EXPECT_EQ(log.hasPart("CRC mismatch"), c.crcOff);
  }
  kod_set_crc_threads(threads, range);
}
