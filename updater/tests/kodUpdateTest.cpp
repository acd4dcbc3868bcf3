// The update and seeding actions: the per-file decision, the resume data
// synthesised for hand-built layouts, and whole updates from one release of
// a small game to the next, fetched from a web seed on 127.0.0.1 that counts
// what it serves.
#include "kodUpdate.h"
#include "kodFiles.h"
#include "koFs.h"
#include "koLogCapture.h"
#include "support/downloaderKit.h"
#include "support/gameFixture.h"
#include "support/httpServer.h"
#include "support/installKit.h"

#include <gtest/gtest.h>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/bdecode.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/read_resume_data.hpp>

#include <openssl/evp.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using kotest::noise;
using kotest::readText;
using kotest::releaseKop;
using kotest::writeFile;

std::string sha1(const std::string &data)
{
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_Digest(data.data(), data.size(), md, &n, EVP_sha1(), nullptr);
  return std::string(reinterpret_cast<char *>(md), n);
}

// The pending-file list as one text, "-" when there is none.
std::string pendingList(const std::string &kop)
{
  std::unique_ptr<KodStrings> list(kod_load_file_list(KoPath(kop)));
  if (!list) return "-";
  std::string text;
  for (const std::string &s : list->items()) text += (text.empty() ? "" : ",") + s;
  return text;
}

// The new states the journal recorded, in order.
std::vector<int> states(const kotest::Journal &journal)
{
  std::vector<int> out;
  for (const std::string &l : journal.lines())
    if (l.rfind("cb state ", 0) == 0) out.push_back(std::stoi(l.substr(9)));
  return out;
}

// Serves the files under root/game with byte ranges, as a CDN does.
kotest::HttpReply serveTree(const std::string &root, const kotest::HttpRequest &request)
{
  const size_t at = request.path.find("/game/");
  if (at == std::string::npos) return kotest::HttpReply::text(404, "not found");
  const std::string content = readText(root + request.path.substr(at));
  if (!fs::exists(root + request.path.substr(at))) return kotest::HttpReply::text(404, "not found");
  const int64_t size = int64_t(content.size());
  long long first = 0, last = size - 1;
  kotest::HttpReply reply;
  const std::string range = request.header("Range");
  if (!range.empty())
  {
    if (sscanf(range.c_str(), "bytes=%lld-%lld", &first, &last) < 1 || first >= size) return kotest::HttpReply::text(416, "");
    if (last >= size) last = size - 1;
    reply.status = 206;
    reply.headers.push_back(
        {"Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size)});
  }
  reply.body = content.substr(size_t(first), size_t(last - first + 1));
  return reply;
}

// One file of a hand-built torrent: pieces may span files, pad files go
// where the case puts them.
struct HandFile
{
  std::string path;
  std::string content; // a pad file's size is its length
  bool pad = false;
};

std::string handKop(const std::vector<HandFile> &files, int pieceLength, const std::vector<std::string> &packMasks)
{
  std::string all;
  lt::entry::list_type list;
  for (const HandFile &f : files)
  {
    lt::entry e(lt::entry::dictionary_t);
    e["length"] = lt::entry::integer_type(f.content.size());
    lt::entry::list_type path;
    if (f.pad)
    {
      e["attr"] = "p";
      path = {lt::entry(".pad"), lt::entry(std::to_string(f.content.size()))};
      all += std::string(f.content.size(), '\0');
    }
    else
    {
      path.emplace_back(f.path);
      e["sha1"] = sha1(f.content);
      e["mtime"] = lt::entry::integer_type(1600000000);
      all += f.content;
    }
    e["path"] = path;
    list.push_back(e);
  }
  std::string pieces;
  for (size_t at = 0; at < all.size(); at += size_t(pieceLength)) pieces += sha1(all.substr(at, size_t(pieceLength)));
  lt::entry info(lt::entry::dictionary_t);
  info["files"] = list;
  info["name"] = "game";
  info["piece length"] = lt::entry::integer_type(pieceLength);
  info["pieces"] = pieces;
  lt::entry kop = kotest::kopDict("proj", "1.0", 2);
  lt::entry::list_type masks;
  for (const std::string &m : packMasks) masks.emplace_back(m);
  kop["tags"]["pack_s"]["linux"] = masks;
  return kotest::kopBytes(info, kop);
}

// What the synthesised data says, read back by the engine itself.
struct Resume
{
  std::string pieces; // "0" or "3" per piece
  std::vector<int64_t> priorities;
  std::vector<std::pair<int64_t, int64_t>> sizes;
  bool engineAccepts = false;
  std::string engineHave; // "1" per piece the engine takes as present
};

Resume decode(const KoBytes &data)
{
  Resume r;
  lt::error_code ec;
  const lt::bdecode_node root = lt::bdecode(lt::span<const char>(data.data(), std::ptrdiff_t(data.size())), ec);
  if (ec) return r;
  for (char c : root.dict_find_string_value("pieces")) r.pieces += char('0' + c);
  const lt::bdecode_node prio = root.dict_find_list("file_priority");
  for (int i = 0; i < prio.list_size(); ++i) r.priorities.push_back(prio.list_int_value_at(i));
  const lt::bdecode_node sizes = root.dict_find_list("file sizes");
  for (int i = 0; i < sizes.list_size(); ++i)
    r.sizes.push_back({sizes.list_at(i).list_int_value_at(0), sizes.list_at(i).list_int_value_at(1)});
  const lt::add_torrent_params atp = lt::read_resume_data(lt::span<const char>(data.data(), std::ptrdiff_t(data.size())), ec);
  r.engineAccepts = !ec;
  for (int i = 0; i < atp.have_pieces.size(); ++i) r.engineHave += atp.have_pieces.get_bit(lt::piece_index_t(i)) ? '1' : '0';
  return r;
}

class KodUpdateTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    folder = env.path("games/mygame");
    fs::create_directories(folder);
    kotest::quiet(loader);
  }
  void TearDown() override
  {
    if (!HasFailure()) return;
    for (const std::string &l : log.lines()) printf("  log: %s\n", l.c_str());
  }

  KodProject *project()
  {
    if (!registered) registered = static_cast<KodProject *>(loader.registerProject("proj", folder.c_str(), &cb));
    return registered;
  }
  // An update action of the project, initialised but not started.
  std::shared_ptr<KodProject::Update> update()
  {
    auto u = std::make_shared<KodProject::Update>(*project(), loader.getStorage());
    EXPECT_TRUE(u->init());
    return u;
  }
  std::string kopPath() const { return folder + "/proj.kop"; }

  KoLogCapture log;
  kotest::DownloaderEnv env;
  kotest::Journal journal;
  kotest::RecordingCb cb{journal};
  std::string folder;
  KodLoader loader;
  KodProject *registered = nullptr;
};

constexpr int64_t OLD_TIME = 1600000000, NEW_TIME = 1600500000, DISK_TIME = 1600900000;
} // namespace

// One file per case, decided by the first rule that applies: outside the
// enabled packs, a new hash, missing, another size (the whole decision gives
// way to a full check), the new time, or another time that the previous
// manifest explains (only retimed), does not explain, or does not know (the
// synthesis is abandoned).
TEST_F(KodUpdateTest, DecidesEachFileByTheFirstRuleThatApplies)
{
  enum Disk
  {
    MISSING,
    SHORTER,
    AT_NEW_TIME,
    AT_OLD_TIME,
    AT_OTHER_TIME
  };
  struct Case
  {
    const char *what;
    bool inPack;     // in a pack that is not enabled
    bool newContent; // the hash changed since the previous manifest
    bool listedOld;  // the previous manifest lists the path
    Disk disk;
    bool result;      // of the decision
    bool resume;      // resume data made
    const char *list; // pending list afterwards; "-" for none
    int64_t time;     // of the file afterwards, 0 when missing
    const char *line; // logged
  };
  const Case cases[] = {
      {"outside the packs", true, true, true, MISSING, true, true, "-", 0, nullptr},
      {"hash changed", false, true, true, AT_NEW_TIME, true, true, "f.bin", NEW_TIME, "File to update due to hash changed: "},
      {"missing", false, false, true, MISSING, true, true, "f.bin", 0, "File to update due to file inexistent: "},
      {"other size", false, false, true, SHORTER, true, false, "-", OLD_TIME,
       "File f.bin size mismatch (99 instead of 100), full files check must be performed"},
      {"new time", false, false, true, AT_NEW_TIME, true, true, "-", NEW_TIME, nullptr},
      {"old time", false, false, true, AT_OLD_TIME, true, true, "-", NEW_TIME, "Set file "},
      {"unexplained time", false, false, true, AT_OTHER_TIME, true, true, "f.bin", DISK_TIME,
       "File to update due to time mismatch: "},
      {"unknown to the previous release", false, false, false, AT_OTHER_TIME, false, false, "-", DISK_TIME, nullptr},
  };
  const std::string content(100, 'n'), oldContent(100, 'o');
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    fs::remove_all(env.path("rel"));
    fs::remove_all(folder);
    fs::create_directories(folder);
    log.clear();
    const std::map<std::string, std::vector<std::string>> tags = {{"pack_s", {c.inPack ? "f.bin" : "none"}}};
    std::ofstream(kopPath(), std::ios::binary) << releaseKop(env.path("rel/new"), "2.0", {{"f.bin", content, NEW_TIME}}, tags);
    std::ofstream(folder + "/proj_old.kop", std::ios::binary) << releaseKop(
        env.path("rel/old"), "1.0", {{c.listedOld ? "f.bin" : "g.bin", c.newContent ? oldContent : content, OLD_TIME}}, tags);
    const std::string file = folder + "/f.bin";
    if (c.disk == SHORTER) writeFile(file, content.substr(1), OLD_TIME);
    if (c.disk == AT_NEW_TIME) writeFile(file, c.newContent ? oldContent : content, NEW_TIME);
    if (c.disk == AT_OLD_TIME) writeFile(file, content, OLD_TIME);
    if (c.disk == AT_OTHER_TIME) writeFile(file, content, DISK_TIME);

    project()->shutdown(); // drops the manifest of the case before
    auto u = update();
    KodBitset changed;
    KodKop oldKop;
    ASSERT_TRUE(u->diffFromOldKop(changed, &oldKop));
    // A path the previous manifest lacks is new, so always changed, unless
    // the selection changed since: the decision must still not trust it.
    if (!c.listedOld) changed = KodBitset(changed.size());
    EXPECT_EQ(u->createResumeInfo(changed, oldKop), c.result);
    KoBytes resume;
    EXPECT_EQ(u->getResumeInfo(resume), c.resume);
    EXPECT_EQ(pendingList(kopPath()), c.list);
    EXPECT_EQ(KoFs::getFileTime(file), c.time);
    if (c.line)
    {
      EXPECT_TRUE(log.hasPart(c.line));
    }
  }
}

// A hand-built layout whose pieces span files. Piece by piece:
//   0  a (to download) + b             hashed: present only if a is right
//   1-2  c (skipped) alone             absent
//   3  c's tail + d                    present unread
//   4-5  e (skipped) alone             absent
//   6  e's tail + a pad file           absent; the pad file skipped too
//   7  g                               present unread
//   8  h + i's head (i skipped)        present unread
//   9-10  i alone                      absent
//   11  i's tail + j                   present unread
// Seeding declares every piece present without reading a byte, so a wrong
// file stays unnoticed and missing files are described as [0, 0].
TEST_F(KodUpdateTest, SynthesisedResumeDataFollowsTheLayout)
{
  const int P = 16384;
  std::vector<HandFile> files = {
      {"a.bin", noise("a", 10000)},   {"b.bin", noise("b", P - 10000)},    {"c.bin", noise("c", 2 * P + 100)},
      {"d.bin", noise("d", P - 100)}, {"e.bin", noise("e", 2 * P + 7232)}, {"", std::string(P - 7232, '\0'), true},
      {"g.bin", noise("g", P)},       {"h.bin", noise("h", 100)},          {"i.bin", noise("i", 3 * P)},
      {"j.bin", noise("j", P - 100)},
  };
  std::ofstream(kopPath(), std::ios::binary) << handKop(files, P, {"c.bin", "e.bin", "i.bin"});
  for (const HandFile &f : files)
    if (!f.pad && f.path != "c.bin" && f.path != "e.bin" && f.path != "i.bin") writeFile(folder + "/" + f.path, f.content, 1);

  struct Case
  {
    const char *what;
    bool aRight;
    const char *pieces;
  };
  for (const Case &c : {Case{"a is old", false, "000300033003"}, Case{"a is right", true, "300300033003"}})
  {
    SCOPED_TRACE(c.what);
    writeFile(folder + "/a.bin", c.aRight ? files[0].content : noise("old a", 10000), 1);
    auto u = update();
    KodBitset toUpdate(9);
    toUpdate.set(0);
    ASSERT_TRUE(u->calcResumeInfo(toUpdate, false));
    KoBytes data;
    ASSERT_TRUE(u->getResumeInfo(data));
    const Resume r = decode(data);
    EXPECT_EQ(r.pieces, c.pieces);
    EXPECT_EQ(r.priorities, (std::vector<int64_t>{1, 1, 0, 1, 0, 0, 1, 1, 0, 1}));
    ASSERT_EQ(r.sizes.size(), 10u);
    EXPECT_EQ(r.sizes[2], (std::pair<int64_t, int64_t>{0, 0}));
    EXPECT_EQ(r.sizes[5], (std::pair<int64_t, int64_t>{P - 7232, 0}));
    EXPECT_EQ(r.sizes[6], (std::pair<int64_t, int64_t>{P, 1}));
    EXPECT_TRUE(r.engineAccepts);
    std::string have = c.pieces;
    for (char &ch : have) ch = ch == '3' ? '1' : '0';
    EXPECT_EQ(r.engineHave, have);
  }

  project()->enablePack("s");
  writeFile(folder + "/a.bin", noise("old a", 10000), 1);
  auto seed = std::make_shared<KodProject::Seed>(*project(), loader.getStorage());
  ASSERT_TRUE(seed->init());
  ASSERT_TRUE(seed->createSeedingResumeInfo());
  KoBytes data;
  ASSERT_TRUE(seed->getResumeInfo(data));
  const Resume r = decode(data);
  EXPECT_EQ(r.pieces, std::string(12, '3'));
  EXPECT_EQ(r.priorities, std::vector<int64_t>(10, 1));
  EXPECT_EQ(r.sizes[8], (std::pair<int64_t, int64_t>{0, 0}));
  EXPECT_TRUE(log.has("Creating resume info for forced seeding..."));
}

namespace
{
// Two releases of a small game, the first installed, the second served by a
// web seed that counts its bytes. Files are piece-aligned (pad files), so the
// pieces of a file are its own.
class Releases
{
public:
  explicit Releases(const std::string &root) : root(root)
  {
    web.route("/*", [this](const kotest::HttpRequest &r) { return serveTree(this->root + "/v2", r); });
  }
  // Files of each release by path, with their times.
  std::vector<kotest::TreeFile> v1, v2;
  std::string kop1, kop2;

  void build()
  {
    kop1 = releaseKop(root + "/v1", "1.0", v1);
    kop2 = releaseKop(root + "/v2", "2.0", v2);
  }
  // The first release installed in the folder, with the second's manifest
  // beside the first's.
  void install(const std::string &folder) const
  {
    for (const kotest::TreeFile &f : v1) writeFile(folder + "/" + f.path, f.content, f.mtime);
    std::ofstream(folder + "/proj_old.kop", std::ios::binary) << kop1;
    std::ofstream(folder + "/proj.kop", std::ios::binary) << kop2;
  }
  ::testing::AssertionResult matchesV2(const std::string &folder) const
  {
    for (const kotest::TreeFile &f : v2)
    {
      if (readText(folder + "/" + f.path) != f.content) return ::testing::AssertionFailure() << f.path << " differs";
      if (KoFs::getFileTime(folder + "/" + f.path) != f.mtime) return ::testing::AssertionFailure() << f.path << " time";
    }
    return ::testing::AssertionSuccess();
  }

  const std::string root;
  kotest::HttpServer web;
};
} // namespace

// From one release to the next: one file changed, one moved, one with only
// a new time, one removed (and "dbghelp.dll", which is never removed, beside
// its upper-case namesake, which is). Only the changed and the moved file
// come from the web seed, and the engine checks nothing: after Preparing it
// goes to Downloading, never to Checking.
TEST_F(KodUpdateTest, UpdateFetchesOnlyWhatChanged)
{
  Releases rel(env.path("origin"));
  const size_t S = 40000;
  rel.v1 = {{"bin/game.bin", noise("game 1", S), OLD_TIME},      {"bin/dbghelp.dll", noise("dll", 500), OLD_TIME},
            {"bin/DBGHELP.DLL", noise("DLL", 500), OLD_TIME},    {"data/old/place.dat", noise("place", S), OLD_TIME},
            {"data/retimed.dat", noise("retimed", S), OLD_TIME}, {"data/removed.dat", noise("removed", S), OLD_TIME},
            {"data/same.dat", noise("same", S), OLD_TIME}};
  rel.v2 = {{"bin/game.bin", noise("game 2", S), NEW_TIME},
            {"data/new/place.dat", noise("place", S), OLD_TIME},
            {"data/retimed.dat", noise("retimed", S), NEW_TIME},
            {"data/same.dat", noise("same", S), OLD_TIME}};
  rel.build();
  rel.install(folder);
  loader.addHttpSeed(rel.web.url("/cdn/").c_str(), 1);
  KodProject *p = project();
  p->update();
  ASSERT_TRUE(journal.waitFor("cb download done", 60000)) << ::testing::PrintToString(journal.lines());

  EXPECT_TRUE(rel.matchesV2(folder));
  EXPECT_EQ(rel.web.bodyBytesSent(), 2 * S);
  EXPECT_TRUE(log.has("Set file " + folder + "/data/retimed.dat time " + std::to_string(NEW_TIME)));
  EXPECT_TRUE(log.has("Total 2 files to update"));
  EXPECT_FALSE(fs::exists(folder + "/data/removed.dat"));
  EXPECT_FALSE(fs::exists(folder + "/data/old/place.dat"));
  EXPECT_FALSE(fs::exists(folder + "/bin/DBGHELP.DLL"));
  EXPECT_TRUE(fs::exists(folder + "/bin/dbghelp.dll"));
  EXPECT_FALSE(fs::exists(folder + "/proj.kop.update"));
  EXPECT_FALSE(log.hasPart("Resume info rejected"));

  const std::vector<int> seen = states(journal);
  const auto preparing = std::find(seen.begin(), seen.end(), KOVALA2_DL_PREPARING);
  ASSERT_NE(preparing, seen.end());
  EXPECT_NE(std::find(seen.begin(), preparing, KOVALA2_DL_CHECKING), preparing) << "the decision reports Checking";
  EXPECT_EQ(std::find(preparing, seen.end(), KOVALA2_DL_CHECKING), seen.end()) << ::testing::PrintToString(seen);
  EXPECT_TRUE(std::find(preparing, seen.end(), KOVALA2_DL_DOWNLOADING) != seen.end());
  p->stop();
  EXPECT_TRUE(journal.waitFor("cb state 0 6"));
}

// Doubt gives way to a full check by the engine, which finds the same: a
// pending list left by an unfinished run, or no previous manifest (then
// nothing is deleted either).
TEST_F(KodUpdateTest, DoubtLeavesTheCheckToTheEngine)
{
  Releases rel(env.path("origin"));
  const size_t S = 40000;
  rel.v1 = {{"bin/game.bin", noise("game 1", S), OLD_TIME},
            {"data/removed.dat", noise("removed", S), OLD_TIME},
            {"data/same.dat", noise("same", S), OLD_TIME}};
  rel.v2 = {{"bin/game.bin", noise("game 2", S), NEW_TIME}, {"data/same.dat", noise("same", S), OLD_TIME}};
  rel.build();
  struct Case
  {
    const char *what;
    bool pending;
    bool previous;
    const char *line;
  };
  const Case cases[] = {
      {"unfinished run", true, true, "Already updating, fast update skipped, full files check must be performed"},
      {"no previous manifest", false, false, nullptr},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    journal.clear();
    log.clear();
    fs::remove_all(folder);
    fs::create_directories(folder);
    rel.install(folder);
    if (!c.previous) fs::remove(folder + "/proj_old.kop");
    if (c.pending) std::ofstream(folder + "/proj.kop.update") << "l12:bin/game.bine";
    // The first case's torrent gave the seed back when it was removed.
    if (c.pending) loader.addHttpSeed(rel.web.url("/cdn/").c_str(), 1);
    const uint64_t before = rel.web.bodyBytesSent();
    KodProject *p = project();
    p->update();
    ASSERT_TRUE(journal.waitFor("cb download done", 60000)) << ::testing::PrintToString(journal.lines());
    EXPECT_TRUE(rel.matchesV2(folder));
    EXPECT_EQ(rel.web.bodyBytesSent() - before, S) << "the engine's check keeps what is right";
    const std::vector<int> seen = states(journal);
    const auto preparing = std::find(seen.begin(), seen.end(), KOVALA2_DL_PREPARING);
    EXPECT_NE(std::find(preparing, seen.end(), KOVALA2_DL_CHECKING), seen.end()) << ::testing::PrintToString(seen);
    if (c.line)
    {
      EXPECT_TRUE(log.has(c.line));
    }
    EXPECT_EQ(fs::exists(folder + "/data/removed.dat"), !c.previous);
    p->stop();
    ASSERT_TRUE(journal.waitFor("cb state 0 6"));
  }
}

// Forced seeding of a complete installation reads nothing: a file whose
// bytes are wrong but whose size is right goes unnoticed, nothing is
// fetched, and the torrent seeds without a check.
TEST_F(KodUpdateTest, ForcedSeedingTrustsTheInstallation)
{
  Releases rel(env.path("origin"));
  rel.v1 = {{"bin/game.bin", noise("game", 40000), OLD_TIME}, {"data/same.dat", noise("same", 40000), OLD_TIME}};
  rel.v2 = rel.v1;
  rel.build();
  rel.install(folder);
  writeFile(folder + "/bin/game.bin", noise("not the game", 40000), OLD_TIME);
  loader.addHttpSeed(rel.web.url("/cdn/").c_str(), 1);
  KodProject *p = project();
  p->seed();
  ASSERT_TRUE(journal.waitFor("cb state 6 5", 30000)) << ::testing::PrintToString(journal.lines());
  EXPECT_TRUE(journal.inOrder({"cb state 1 0", "cb state 2 1", "cb state 5 2", "cb state 6 5"}));
  EXPECT_EQ(rel.web.bodyBytesSent(), 0u);
  EXPECT_EQ(journal.count("cb download done"), 0u);
  p->stop();
  EXPECT_TRUE(journal.waitFor("cb state 0 6"));
}

// Obsolete files are deleted only inside the install folder: a previous
// manifest with a path that leads out is not read at all, and a path through
// a linked folder that leads out is left alone.
TEST_F(KodUpdateTest, ObsoleteFilesAreDeletedOnlyInsideTheFolder)
{
  const std::vector<kotest::TreeFile> current = {{"bin/game.bin", "game", NEW_TIME}};
  struct Case
  {
    const char *what;
    const char *oldPath; // the previous manifest's extra file
    bool deleted;
  };
  const Case cases[] = {
      {"plain", "data/old.dat", true},
      {"through a link out", "linked/victim.dat", false},
      {"leading out", "../victim.dat", false},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    fs::remove_all(env.path("rel"));
    fs::remove_all(env.path("outside"));
    fs::remove_all(folder);
    writeFile(folder + "/bin/game.bin", "game", NEW_TIME);
    writeFile(folder + "/data/old.dat", "old", OLD_TIME);
    writeFile(env.path("outside/victim.dat"), "not ours", OLD_TIME);
    writeFile(env.path("games/victim.dat"), "not ours either", OLD_TIME);
    fs::create_symlink(env.path("outside"), folder + "/linked");
    std::ofstream(kopPath(), std::ios::binary) << releaseKop(env.path("rel/new"), "2.0", current);
    // The previous release's extra file, renamed to the case's path after
    // the torrent was made.
    lt::entry info = kotest::makeTorrentInfo(env.path("rel/old"), "game", {current[0], {"extra.dat", "x", OLD_TIME}});
    for (lt::entry *f : kotest::realFiles(info))
      if ((*f)["path"].list().back().string() == "extra.dat")
      {
        lt::entry::list_type path;
        for (const auto &part : fs::path(c.oldPath)) path.emplace_back(part.string());
        (*f)["path"] = path;
      }
    std::ofstream(folder + "/proj_old.kop", std::ios::binary) << kotest::kopBytes(info, kotest::kopDict("proj", "1.0", 2));

    project()->shutdown();
    auto u = update();
    u->removeObsolete();
    const std::string target = fs::path(folder + "/" + c.oldPath).lexically_normal().string();
    EXPECT_EQ(fs::exists(target), !c.deleted);
    EXPECT_TRUE(fs::exists(env.path("outside/victim.dat")));
    EXPECT_TRUE(fs::exists(env.path("games/victim.dat")));
    EXPECT_TRUE(fs::exists(folder + "/bin/game.bin"));
  }
}

// Files another installation of the project holds are copied, not fetched:
// the changed and the moved file come from there, the project reports
// Copying, and the web seed serves nothing.
TEST_F(KodUpdateTest, UpdateCopiesFromAnotherInstallation)
{
  Releases rel(env.path("origin"));
  const size_t S = 40000;
  rel.v1 = {{"bin/game.bin", noise("game 1", S), OLD_TIME}, {"data/old/place.dat", noise("place", S), OLD_TIME}};
  rel.v2 = {{"bin/game.bin", noise("game 2", S), NEW_TIME}, {"data/new/place.dat", noise("place", S), OLD_TIME}};
  rel.build();
  rel.install(folder);
  const std::string other = env.path("games/other");
  for (const kotest::TreeFile &f : rel.v2) writeFile(other + "/" + f.path, f.content, f.mtime);
  std::ofstream(other + "/proj.kop", std::ios::binary) << rel.kop2;
  kotest::Journal otherJournal;
  kotest::RecordingCb otherCb{otherJournal};
  loader.registerProject("proj", other.c_str(), &otherCb);
  KodProject *p = project();
  const std::string hash = kod_hex_string(kod_sha1(rel.v2[0].content.data(), unsigned(S)));
  ASSERT_TRUE(kotest::eventually([&] { return !loader.getStorage().findFile(hash, KoPath(folder), S).empty(); }));

  loader.addHttpSeed(rel.web.url("/cdn/").c_str(), 1);
  p->update();
  ASSERT_TRUE(journal.waitFor("cb download done", 60000)) << ::testing::PrintToString(journal.lines());
  EXPECT_TRUE(rel.matchesV2(folder));
  EXPECT_EQ(rel.web.bodyBytesSent(), 0u);
  EXPECT_TRUE(journal.inOrder({"cb state 1 0", "cb state 3 1", "cb state 1 3", "cb state 2 1"}));
  EXPECT_TRUE(log.has("Copied " + other + "/bin/game.bin to " + folder + "/bin/game.bin"));
  p->stop();
  EXPECT_TRUE(journal.waitFor("cb state 0 6"));
}
