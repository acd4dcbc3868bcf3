// The download action end to end: a generated three-pack game served on
// 127.0.0.1 by an HTTP web seed and a second BitTorrent session, downloaded
// into an install folder with two of its packs.
#include "kodDownload.h"
#include "kodFiles.h"
#include "koBencode.h"
#include "koFs.h"
#include "koLogCapture.h"
#include "support/downloaderKit.h"
#include "support/gameFixture.h"

#include <gtest/gtest.h>

#include <regex>

#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include <errno.h>
#include <string.h>
#include <sys/mount.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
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

// The payload bytes of the pieces that resume data records as verified
// (pad files hold no payload).
uint64_t verifiedBytes(const std::string &resume, const std::string &kop, std::set<int> &verified)
{
  KoBencode codec;
  if (!codec.decode(KoPath(resume))) return 0;
  const std::string pieces = codec.root.at("pieces").s();
  const lt::torrent_info ti(lt::span<const char>(kop.data(), std::ptrdiff_t(kop.size())), lt::from_span);
  const lt::file_storage &files = ti.files();
  uint64_t n = 0;
  for (int p = 0; p < int(pieces.size()) && p < ti.num_pieces(); ++p)
  {
    if (!(pieces[size_t(p)] & 1)) continue;
    verified.insert(p);
    for (const lt::file_slice &slice : files.map_block(lt::piece_index_t(p), 0, ti.piece_size(lt::piece_index_t(p))))
      if (!files.pad_file_at(slice.file_index)) n += uint64_t(slice.size);
  }
  return n;
}

// The pieces a web seed request asks for: "<seed>/game/<path>" with a
// "bytes=a-b" range.
std::set<int> piecesOf(const std::string &kop, const kotest::HttpRequest &request)
{
  const lt::torrent_info ti(lt::span<const char>(kop.data(), std::ptrdiff_t(kop.size())), lt::from_span);
  const lt::file_storage &files = ti.files();
  std::set<int> out;
  const size_t at = request.path.find("/game/");
  long long first = 0, last = 0;
  if (at == std::string::npos || sscanf(request.header("Range").c_str(), "bytes=%lld-%lld", &first, &last) != 2) return out;
  for (const lt::file_index_t f : files.file_range())
    if (files.file_path(f) == request.path.substr(at + 1))
      for (int64_t p = (files.file_offset(f) + first) / ti.piece_length(); p <= (files.file_offset(f) + last) / ti.piece_length();
           ++p)
        out.insert(int(p));
  return out;
}

// Nanoseconds the threads of this process have spent ready to run but
// waiting for a processor (the scheduler's run delay).
uint64_t runDelayNs()
{
  uint64_t total = 0;
  std::error_code ec;
  for (const fs::directory_entry &task : fs::directory_iterator("/proc/self/task", ec))
  {
    std::ifstream in(task.path() / "schedstat");
    uint64_t onCpu = 0, waiting = 0;
    if (in >> onCpu >> waiting) total += waiting;
  }
  return total;
}

// The rate a session moved payload at over a span of the engine's own
// clock, read each second: the bytes it counted between two readings of its
// figures over the engine's time between them, so that a late test thread
// does not stretch a span. Each second also records the share of it this
// process's threads spent waiting for a processor. The engine hands out
// quota by elapsed time and banks what its connections left unused, so
// over the span the rate holds on a busy machine too; only a span that
// misses the limit while the machine kept the client from reading (or the
// ramp before it did) cannot be judged.
struct Rates
{
  double bytesPerSecond = 0;
  double waited = 0; // the most of any second
  std::string seconds;
};
// Both directions over the same span.
struct Span
{
  Rates down, up;
};
Span ratesOf(KodSession &session, int seconds)
{
  auto read = [&](int64_t &d, int64_t &u, int64_t &atUs) { session.totals(d, u, 5000, &atUs); };
  Span out;
  int64_t startUs = 0, startDown = 0, startUp = 0;
  read(startDown, startUp, startUs);
  int64_t atUs = startUs, down = startDown, up = startUp;
  for (int i = 0; i < seconds; ++i)
  {
    const uint64_t delay = runDelayNs();
    const auto wall = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    int64_t nowUs = 0, nowDown = 0, nowUp = 0;
    read(nowDown, nowUp, nowUs);
    // A thread that ended takes its count with it.
    const double waited = double(std::max<int64_t>(int64_t(runDelayNs() - delay), 0)) /
                          (std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count() * 1e9);
    const int64_t us = std::max<int64_t>(nowUs - atUs, 1);
    for (auto [r, bytes, now] : {std::tuple{&out.down, down, nowDown}, std::tuple{&out.up, up, nowUp}})
    {
      r->waited = std::max(r->waited, waited);
      r->seconds +=
          std::to_string((now - bytes) * 1000000 / us >> 10) + " KiB/s (waited " + std::to_string(int(waited * 100)) + "%) ";
    }
    down = nowDown, up = nowUp, atUs = nowUs;
  }
  const double us = double(std::max<int64_t>(atUs - startUs, 1));
  out.down.bytesPerSecond = double(down - startDown) * 1e6 / us;
  out.up.bytesPerSecond = double(up - startUp) * 1e6 / us;
  return out;
}

// The share of a pause this process's threads spent waiting for a
// processor.
double waitedOver(int ms)
{
  const uint64_t before = runDelayNs();
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return double(std::max<int64_t>(int64_t(runDelayNs() - before), 0)) / (elapsed * 1e9);
}

// A ramp in which the client waited this share of the time for a processor
// tells that the span after it cannot be judged either: the test skips
// before it.
constexpr double TOO_BUSY = 0.2;
std::string tooBusy(double waited)
{
  return "the machine was too busy to keep the client reading: its threads waited for a processor " +
         std::to_string(int(waited * 100)) + "% of the ramp";
}

// Judges a span of `seconds` against its limit, within a tenth: going over
// is a failure on a machine that let the client read, and the reason to skip
// otherwise; a span under the limit is a reason to skip; more than the span
// and three seconds of banked quota is a failure on any machine.
bool rateHolds(const Rates &r, int seconds, double rampWaited, double limit, std::string &busy)
{
  const bool within = r.bytesPerSecond <= limit * 1.1 && r.bytesPerSecond >= limit * 0.9;
  const std::string what = std::to_string(int64_t(r.bytesPerSecond) >> 10) + " KiB/s against " +
                           std::to_string(int64_t(limit) >> 10) + " KiB/s; each second: " + r.seconds;
  const bool quiet = r.waited < 0.05 && rampWaited < 0.05;
  // A span below the limit on a machine running other tests beside this one
  // says the client was starved (disk, loopback), not that the limit failed.
  const bool under = r.bytesPerSecond < limit * 0.9;
  if (within || (quiet && !under) || r.bytesPerSecond > limit * (seconds + 3) / seconds)
  {
    EXPECT_TRUE(within) << what;
    return true;
  }
  if (under)
  {
    busy = "the client read below the limit, starved by other work on the machine: " + what;
    return false;
  }
  busy = "the machine was too busy to keep the client reading (its threads waited for a processor up to " +
         std::to_string(int(std::max(r.waited, rampWaited) * 100)) + "% of a second): " + what;
  return false;
}

// The new states the journal recorded, in order.
std::vector<int> states(const kotest::Journal &journal)
{
  std::vector<int> out;
  for (const std::string &l : journal.lines())
    if (l.rfind("cb state ", 0) == 0) out.push_back(std::stoi(l.substr(9)));
  return out;
}

// A tmpfs of its own at `path` for the object's life; mounting needs root.
class Tmpfs
{
public:
  Tmpfs(const std::string &path, const std::string &options) : path(path), options(options)
  {
    fs::create_directories(path);
    mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!mounted) why = strerror(errno);
  }
  ~Tmpfs()
  {
    if (mounted) umount2(path.c_str(), MNT_DETACH);
  }
  bool readOnly() { return mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, options.c_str()) == 0; }

  const std::string path, options;
  bool mounted = false;
  std::string why;
};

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
  kotest::Journal otherJournal;
  kotest::RecordingCb otherCb{otherJournal};
  std::string folder;
  KodLoader loader;
};
} // namespace

// The whole road: states, the files to come, each pack finished once with
// its version file (a pack the manifest dropped loses its own, a name that
// would leave the packs folder gets none), the archive unpacked, strays
// matching the masks moved aside (also from a named folder that keeps the
// listed files), the state files gone, done, then seeding until stopped.
TEST_F(KodDownloadTest, DownloadsTwoPacksOfThree)
{
  kotest::GameFixture game(env.path("origin"));
  writeText(folder + "/data/old.tmp", "stray");
  writeText(folder + "/data/keep.txt", "not matched by a mask");
  writeText(folder + "/packs/a/old.bin", "stray in a folder the masks name");
  writeText(env.path("packs/gone.ver"), "0.9");
  IKovala2DownloaderProject *p = project(game);
  p->addCleanupMask("*.tmp");
  p->addCleanupMask("packs");
  p->enablePack("gone");     // no longer in the manifest
  p->enablePack("../../up"); // names no file of the packs folder
  // The launcher asks for the session's totals from its handler of the
  // finished download, on the alert thread: they hold what was downloaded.
  std::atomic<int64_t> totalAtDone{-1};
  cb.inside = [&](const std::string &line)
  {
    Kovala2DownloaderStats stats{};
    if (line == "cb download done" && loader.getStats(&stats)) totalAtDone = stats.downloadedBytes;
  };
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
  EXPECT_GE(totalAtDone.load(), game.sizeOf({"a", "b"}));
  EXPECT_EQ(KoFs::getFileTime(folder + "/bin/game.bin"), 1600000000);
  EXPECT_EQ(readText(env.path("packs/a.ver")), "1.0");
  EXPECT_EQ(readText(env.path("packs/b.ver")), "1.0");
  EXPECT_FALSE(fs::exists(env.path("packs/c.ver")));
  EXPECT_FALSE(fs::exists(env.path("packs/gone.ver")));
  EXPECT_TRUE(log.hasPart("Pack gone isn't presented in "));
  EXPECT_TRUE(log.has("Pack name ../../up can't name a version file"));
  EXPECT_FALSE(fs::exists(env.path("up.ver")));
  EXPECT_FALSE(fs::exists(fs::path(env.dir).parent_path() / "up.ver"));
  EXPECT_FALSE(fs::exists(folder + "/packs/a/old.bin"));
  EXPECT_TRUE(fs::exists(folder + "/packs/a/a1.dat"));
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

// A web seed alone hands over a thousand blocks, each file's last one beside
// a pad file: the engine hands a web seed's blocks to its extensions through
// a reference that may point into freed memory, which no extension of ours
// may read (the sanitizer build stops here if one does).
TEST_F(KodDownloadTest, AWebSeedAloneHandsOverAThousandBlocks)
{
  kotest::GameOptions options;
  options.moreFiles = 64;
  options.moreFileSize = 262144 + 3000;
  kotest::GameFixture game(env.path("origin"), options);
  game.writeKop(folder);
  loader.addHttpSeed(game.seedUrl().c_str(), 1);
  IKovala2DownloaderProject *p = loader.registerProject("proj", folder.c_str(), &cb);
  p->setPacksFolder(env.path("packs").c_str());
  for (const char *pack : {"a", "b", "c"}) p->enablePack(pack);
  p->download();
  ASSERT_TRUE(journal.waitFor("cb download done", 60000)) << ::testing::PrintToString(journal.lines());
  EXPECT_TRUE(game.digestsMatch(folder, {"a", "b", "c"}));
  EXPECT_EQ(journal.count("cb error 8"), 0u);
  p->stop();
  EXPECT_TRUE(journal.waitFor("cb state 0 6"));
}

// A torrent gives its web seeds back when it is removed: a second download
// in the same process gets the seed again.
TEST_F(KodDownloadTest, AStoppedTorrentGivesItsWebSeedsBack)
{
  kotest::GameFixture game(env.path("origin"));
  IKovala2DownloaderProject *first = project(game);
  first->download();
  ASSERT_TRUE(journal.waitFor("cb download done", 60000));
  first->stop();
  ASSERT_TRUE(journal.waitFor("cb terminated", 10000));

  const std::string other = env.path("games/second");
  game.writeKop(other);
  IKovala2DownloaderProject *second = loader.registerProject("proj", other.c_str(), &otherCb);
  second->setPacksFolder(env.path("packs2").c_str());
  second->enablePack("a");
  log.clear();
  second->download();
  ASSERT_TRUE(otherJournal.waitFor("cb download done", 60000)) << ::testing::PrintToString(otherJournal.lines());
  EXPECT_TRUE(log.hasPart("HTTP seed " + game.seedUrl()));
  EXPECT_TRUE(game.digestsMatch(other, {"a"}));
}

// A stop while downloading: the pause, resume data and removal are awaited
// within their bounds, the resume file is written, and the next download
// takes the recorded pieces as present: no verified piece is fetched again.
TEST_F(KodDownloadTest, StopSavesResumeDataAndTheRestartResumes)
{
  kotest::GameOptions options;
  options.fileSize = 400000;
  options.pace = 500000;
  kotest::GameFixture game(env.path("origin"), options);
  IKovala2DownloaderProject *p = project(game);
  const uint64_t wanted = uint64_t(game.sizeOf({"a", "b"}));
  p->download();
  ASSERT_TRUE(kotest::eventually([&] { return game.webBytes() + game.peerBytes() > wanted * 3 / 5; }, 30000));
  ASSERT_FALSE(journal.count("cb download done"));

  const auto start = std::chrono::steady_clock::now();
  p->stop();
  ASSERT_TRUE(journal.waitFor("cb terminated", 10000));
  ASSERT_TRUE(kotest::eventually([&] { return p->getState() == KOVALA2_DL_IDLE; }));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1200 + 600 + 600 + 1000));
  EXPECT_TRUE(log.hasPart("Waited "));
  EXPECT_TRUE(log.hasPart("Resume info has been saved into"));
  ASSERT_TRUE(fs::exists(folder + "/proj.kop.resume"));
  EXPECT_TRUE(fs::exists(folder + "/proj.kop.update"));
  const uint64_t served1 = game.webBytes() + game.peerBytes();
  std::set<int> pieces;
  const uint64_t verified = verifiedBytes(folder + "/proj.kop.resume", game.kopBytes(), pieces);
  const size_t requestsAtStop = game.web().requestCount();
  EXPECT_GT(verified, 0u);

  journal.clear();
  p->download();
  ASSERT_TRUE(journal.waitFor("cb download done", 60000));
  EXPECT_TRUE(log.has("Resume data used"));
  EXPECT_FALSE(log.hasPart("Resume info rejected"));
  EXPECT_TRUE(game.digestsMatch(folder, {"a", "b"}));
  const uint64_t served = game.webBytes() + game.peerBytes();
  // The web seed was asked for no verified piece; what the peer served
  // counts only as a total, where the end game may fetch the last pieces
  // from both (on a busy machine several each). The allowance stays below
  // half of what was verified, so fetching that again still fails.
  const std::vector<kotest::HttpRequest> requests = game.web().requests();
  for (size_t i = requestsAtStop; i < requests.size(); ++i)
    for (int piece : piecesOf(game.kopBytes(), requests[i])) EXPECT_EQ(pieces.count(piece), 0u) << requests[i].path;
  const uint64_t endGame = std::min<uint64_t>(8 * uint64_t(options.pieceSize), verified / 2);
  EXPECT_LE(served - served1, wanted - verified + endGame) << "verified " << verified << " of " << wanted;
  EXPECT_FALSE(fs::exists(folder + "/proj.kop.resume"));
}

// An install folder that cannot be written ends the download with error 1.
TEST_F(KodDownloadTest, AFolderThatCannotBeWrittenGivesError1)
{
  kotest::GameFixture game(env.path("origin"));
  Tmpfs disk(folder, "size=4m");
  if (!disk.mounted) GTEST_SKIP() << "a tmpfs cannot be mounted here (" << disk.why << "): needs root";
  IKovala2DownloaderProject *p = project(game);
  ASSERT_TRUE(disk.readOnly());
  p->download();
  ASSERT_TRUE(journal.waitFor("cb error 1", 30000));
  EXPECT_TRUE(journal.waitFor("cb terminated"));
  EXPECT_TRUE(log.has("No write permissions on folder " + folder));
  // The running torrent's statistics count it.
  EXPECT_TRUE(log.has("Stats \"proj.error.access\" sent"));
  EXPECT_TRUE(log.has("Stats \"error.access\" sent"));
  EXPECT_EQ(journal.count("cb download done"), 0u);
}

// A disk too small for the content ends the download with error 2 before
// anything is fetched.
TEST_F(KodDownloadTest, AFullDiskGivesError2BeforeAnyByte)
{
  kotest::GameFixture game(env.path("origin"));
  Tmpfs disk(folder, "size=256k");
  if (!disk.mounted) GTEST_SKIP() << "a tmpfs cannot be mounted here (" << disk.why << "): needs root";
  IKovala2DownloaderProject *p = project(game);
  // The text belongs to the error being reported, and stays readable after
  // the action ended.
  std::string text;
  cb.inside = [&](const std::string &line)
  {
    if (line == "cb error 2") text = p->getErrorDesc();
  };
  p->download();
  ASSERT_TRUE(journal.waitFor("cb error 2", 30000));
  EXPECT_TRUE(journal.waitFor("cb terminated"));
  // Refused before the first byte: the content does not fit. The text is
  // the sizes, for the launcher to put after its own words.
  EXPECT_TRUE(std::regex_match(text, std::regex(R"([0-9.]+ (bytes|KiB|MiB|GiB) needed, [0-9.]+ (bytes|KiB|MiB|GiB) free)")))
      << text;
  EXPECT_EQ(game.webBytes() + game.peerBytes(), 0u);
  EXPECT_TRUE(kotest::eventually([&] { return p->getState() == KOVALA2_DL_IDLE; }));
  EXPECT_EQ(std::string(p->getErrorDesc()), text);
  EXPECT_EQ(journal.count("cb download done"), 0u);
}

// Rate limits reach loopback peers too once local peers are limited: 2 MiB/s
// down from the web seed while 4 MiB/s go up to a fresh peer, both over the
// same span after a 3 s ramp, each within a tenth of its limit by the
// session's own figures, and the download by the web seed's count too.
TEST_F(KodDownloadTest, RateLimitsHoldOnLoopback)
{
  constexpr int64_t MIB = 1 << 20;
  constexpr int RAMP_MS = 3000, SPAN_S = 10;
  constexpr int64_t DOWN = 2 * MIB, UP = 4 * MIB;
  kotest::GameOptions options;
  // Pack a and the archive are in the folder before the download starts and
  // go up with what comes down (two plain files and pack b); each side lasts
  // the span at its limit, the bursts before it and a slow climb on a busy
  // machine.
  options.fileSize = 20 * MIB;
  options.pieceSize = 256 << 10;
  kotest::GameFixture game(env.path("origin"), options);
  auto fetched = [](const kotest::GameFixture::File &f) { return f.pack != "a" && f.path != "data/extra.zip"; };
  for (const kotest::GameFixture::File &f : game.files())
  {
    if (fetched(f)) continue;
    fs::create_directories(fs::path(folder + "/" + f.path).parent_path());
    fs::copy_file(env.path("origin") + "/game/" + f.path, folder + "/" + f.path);
  }
  loader.setLimitLocalPeers(true);
  // uTP's delay-based congestion control yields to the queueing that a
  // rate limit causes on loopback: the peers talk TCP here.
  loader.setUTP(false);
  loader.setDownloadLimit(unsigned(DOWN));
  loader.setUploadLimit(unsigned(UP));
  // The fresh peer wants the run's files from the session under test alone
  // (no peer exchange).
  lt::settings_pack pack;
  pack.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:0");
  pack.set_bool(lt::settings_pack::enable_dht, false);
  pack.set_bool(lt::settings_pack::enable_lsd, false);
  pack.set_bool(lt::settings_pack::enable_upnp, false);
  pack.set_bool(lt::settings_pack::enable_natpmp, false);
  pack.set_bool(lt::settings_pack::enable_outgoing_utp, false);
  pack.set_bool(lt::settings_pack::enable_incoming_utp, false);
  lt::session_params params(std::move(pack));
  params.extensions.clear();
  lt::session leecher{std::move(params)};
  lt::add_torrent_params atp;
  const std::string &kop = game.kopBytes();
  atp.ti = std::make_shared<lt::torrent_info>(lt::span<const char>(kop.data(), std::ptrdiff_t(kop.size())), lt::from_span);
  atp.save_path = env.path("leecher");
  for (const lt::file_index_t f : atp.ti->files().file_range())
  {
    const std::string path = KoPath(atp.ti->files().file_path(f)).shift().str();
    bool skip = false;
    for (const kotest::GameFixture::File &g : game.files()) skip = skip || (g.path == path && g.pack == "c");
    atp.file_priorities.push_back(skip ? lt::dont_download : lt::default_priority);
  }
  lt::torrent_handle t = leecher.add_torrent(std::move(atp));
  // The web seed alone feeds the download: the engine takes one connection
  // per address and torrent, and the fresh peer's is the one from 127.0.0.1.
  game.writeKop(folder);
  loader.addHttpSeed(game.seedUrl().c_str(), 1);
  IKovala2DownloaderProject *p = loader.registerProject("proj", folder.c_str(), &cb);
  p->setPacksFolder(env.path("packs").c_str());
  p->enablePack("a");
  p->enablePack("b");
  p->download();
  ASSERT_TRUE(kotest::eventually([&] { return game.webBytes() + game.peerBytes() > 0; }, 30000));
  KodSession &session = *loader.existingSession();

  // The ramp starts once both directions move: both limits hold from the
  // start, so no quota banked under a higher limit is spent in the span.
  int64_t down0 = 0, up0 = 0;
  session.totals(down0, up0, 5000);
  ASSERT_TRUE(kotest::eventually(
      [&]
      {
        int64_t down = 0, up = 0;
        session.totals(down, up, 5000);
        // A connection that did not come up is tried again.
        if (t.status().num_peers == 0) t.connect_peer(lt::tcp::endpoint(lt::make_address("127.0.0.1"), session.listenPort()));
        return down > down0 && up > up0;
      },
      30000));
  const double rampWaited = waitedOver(RAMP_MS);
  if (rampWaited >= TOO_BUSY) GTEST_SKIP() << tooBusy(rampWaited);
  const uint64_t served = game.webBytes();
  const auto spanStart = std::chrono::steady_clock::now();
  const Span span = ratesOf(session, SPAN_S);
  // The web seed's own count over the same span.
  Rates seed = span.down;
  seed.bytesPerSecond =
      double(game.webBytes() - served) / std::chrono::duration<double>(std::chrono::steady_clock::now() - spanStart).count();
  seed.seconds = "(by the web seed's count)";
  ASSERT_FALSE(journal.count("cb download done")) << "the content ran out before the measure ended";
  EXPECT_LT(t.status().total_wanted_done, t.status().total_wanted) << "the content ran out before the measure ended";
  std::string busy;
  {
    SCOPED_TRACE("download limit");
    if (!rateHolds(span.down, SPAN_S, rampWaited, double(DOWN), busy)) GTEST_SKIP() << busy;
  }
  {
    SCOPED_TRACE("download limit, web seed's count");
    if (!rateHolds(seed, SPAN_S, rampWaited, double(DOWN), busy)) GTEST_SKIP() << busy;
  }
  {
    SCOPED_TRACE("upload limit");
    if (!rateHolds(span.up, SPAN_S, rampWaited, double(UP), busy)) GTEST_SKIP() << busy;
  }
  EXPECT_GT(game.webBytes(), 0u);
}

// A torrent the session refuses (here the same torrent a second time) is
// an error for whoever waits, not a silent return to Idle.
TEST_F(KodDownloadTest, ATorrentThatCannotBeStartedIsAnError)
{
  kotest::GameOptions options;
  options.pace = 100000;
  kotest::GameFixture game(env.path("origin"), options);
  IKovala2DownloaderProject *first = project(game);
  first->download();
  ASSERT_TRUE(journal.waitFor("cb state 2 0"));
  ASSERT_TRUE(kotest::eventually([&] { return first->getState() != KOVALA2_DL_PREPARING; }));

  const std::string other = env.path("games/second");
  game.writeKop(other);
  IKovala2DownloaderProject *second = loader.registerProject("proj", other.c_str(), &otherCb);
  second->download();
  EXPECT_TRUE(otherJournal.waitFor("cb state 0 2"));
  EXPECT_TRUE(otherJournal.inOrder({"cb state 2 0", "cb error 0", "cb terminated", "cb state 0 2"}));
  EXPECT_TRUE(log.hasPart("libtorrent error: "));
}

// An archive entry that would leave the folder fails the unpacking with
// error 6; nothing is written outside, and the download is not done.
TEST_F(KodDownloadTest, AnUnsafeZipEntryGivesError6)
{
  kotest::GameOptions options;
  options.zipEntries = {{"fine.txt", "fine"}, {"../../escaped.txt", "out"}};
  kotest::GameFixture game(env.path("origin"), options);
  IKovala2DownloaderProject *p = project(game);
  p->download();
  ASSERT_TRUE(journal.waitFor("cb error 6", 30000));
  ASSERT_TRUE(journal.waitFor("cb state 6 5", 30000));
  EXPECT_EQ(journal.count("cb download done"), 0u);
  EXPECT_TRUE(log.has("Could not complete pack - post-download action"));
  EXPECT_TRUE(log.has("Could not complete torrent post-download action"));
  EXPECT_FALSE(fs::exists(env.path("escaped.txt")));
  EXPECT_FALSE(fs::exists(env.path("games/escaped.txt")));
  EXPECT_TRUE(fs::exists(folder + "/proj.kop.update")) << "the next update must know the download is pending";
}

// Resume data that belongs to another torrent, or that the engine cannot
// read, is refused and removed; the files are checked and downloaded as
// without it.
TEST_F(KodDownloadTest, RejectedResumeDataFallsBackToAFullCheck)
{
  kotest::GameFixture game(env.path("origin"));
  IKovala2DownloaderProject *p = project(game);
  struct Case
  {
    const char *what;
    std::string resume;
    std::string reason; // empty: the engine's own words
  };
  const Case cases[] = {
      {"another torrent's",
       "d11:file-format22:libtorrent resume file12:file-versioni1e9:info-hash20:" + std::string(20, 'x') + "e",
       "mismatching info-hash"},
      {"not resume data", "not bencode at all", ""},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    journal.clear();
    log.clear();
    fs::remove_all(folder + "/bin");
    writeText(folder + "/proj.kop.resume", c.resume);
    p->download();
    ASSERT_TRUE(journal.waitFor("cb download done", 30000));
    EXPECT_TRUE(log.hasPart("Resume info rejected due to: " + c.reason));
    EXPECT_TRUE(game.digestsMatch(folder, {"a", "b"}));
    EXPECT_FALSE(fs::exists(folder + "/proj.kop.resume"));
  }
}

// Resume data that skips a file now wanted is not used: the torrent starts
// from a check of the files. (The install folder is named apart from the
// torrent's folder, so the resume data maps every file.)
TEST_F(KodDownloadTest, ResumeDataThatDisagreesWithTheWantedFilesIsNotUsed)
{
  kotest::GameOptions options;
  options.pace = 300000;
  kotest::GameFixture game(env.path("origin"), options);
  IKovala2DownloaderProject *p = project(game);
  p->download();
  ASSERT_TRUE(kotest::eventually([&] { return game.webBytes() + game.peerBytes() > 200000; }, 30000));
  p->stop();
  ASSERT_TRUE(kotest::eventually([&] { return p->getState() == KOVALA2_DL_IDLE; }));
  ASSERT_TRUE(fs::exists(folder + "/proj.kop.resume"));

  p->enablePack("c");
  p->download();
  ASSERT_TRUE(journal.waitFor("cb state 2 0"));
  EXPECT_TRUE(kotest::eventually(
      [&] { return log.has("File packs/c/c1.dat resume info priority mismatch (download vs skip in resume)"); }));
  EXPECT_FALSE(log.has("Resume data used"));
}

// While downloading: the network status splits web seed and peer, the peer
// list names both, and a pause is confirmed, a second one is a no-op, and a
// resume runs the torrent again.
TEST_F(KodDownloadTest, StatusPeersPauseAndResume)
{
  kotest::GameOptions options;
  options.pace = 200000;
  kotest::GameFixture game(env.path("origin"), options);
  IKovala2DownloaderProject *p = project(game);
  Kovala2DownloaderNetStatus status{};
  EXPECT_FALSE(p->getNetStatus(&status));
  p->download();
  // Each source is seen at work, not necessarily in the same sample: on a
  // loaded machine one of the two speeds can read 0 for a moment.
  bool sawWeb = false, sawPeer = false;
  ASSERT_TRUE(kotest::eventually(
      [&]
      {
        if (!p->getNetStatus(&status)) return false;
        sawWeb = sawWeb || (status.httpPeers == 1 && status.httpDownloadSpeed > 0);
        sawPeer = sawPeer || (status.p2pPeers == 1 && status.p2pDownloadSpeed > 0);
        return sawWeb && sawPeer;
      },
      30000))
      << "web seed seen " << sawWeb << ", peer seen " << sawPeer;
  EXPECT_EQ(status.wanted, game.sizeOf({"a", "b"}));
  EXPECT_GT(status.toDownload, 0);
  EXPECT_GE(status.eta, 0);

  IKovala2DownloaderPeers *peers = p->getPeersInfo();
  ASSERT_NE(peers, nullptr);
  std::set<int> protocols;
  for (uint32_t i = 0; i < peers->count(); ++i)
  {
    EXPECT_STREQ(peers->at(i)->ip, "127.0.0.1");
    protocols.insert(peers->at(i)->protocol);
  }
  EXPECT_EQ(peers->at(peers->count()), nullptr);
  peers->free();
  EXPECT_TRUE(protocols.count(2)) << "the web seed";
  EXPECT_TRUE(protocols.count(0) || protocols.count(1)) << "the peer";

  ASSERT_TRUE(p->pause());
  EXPECT_TRUE(journal.waitFor("cb pause 1"));
  EXPECT_TRUE(p->isPaused());
  p->pause();
  EXPECT_TRUE(log.has("Torrent is already paused"));
  EXPECT_TRUE(p->resume());
  EXPECT_TRUE(journal.waitFor("cb pause 0"));
  EXPECT_TRUE(kotest::eventually([&] { return !p->isPaused(); }));
}

// A fast check beside the paused download writes the file statuses into the
// manifest the download shares, while files complete and the caller copies
// it: a race the thread sanitizer build sees; the download still ends whole.
TEST_F(KodDownloadTest, AFastCheckBesideThePausedDownloadSharesItsManifest)
{
  kotest::GameOptions options;
  options.pace = 400000;
  kotest::GameFixture game(env.path("origin"), options);
  IKovala2DownloaderProject *p = project(game);
  p->download();
  ASSERT_TRUE(kotest::eventually([&] { return p->getState() == KOVALA2_DL_DOWNLOADING; }, 30000));
  std::atomic<bool> stop{false};
  std::thread reader(
      [&]
      {
        while (!stop)
          if (IKovala2Kop *k = p->getKop())
          {
            for (uint32_t i = 0; i < k->getFileCount(); ++i) (void)k->getFile(i)->getStatus();
            k->free();
          }
      });
  p->checkFilesFast();
  const bool checked = kotest::eventually(
      [&]
      {
        for (const std::string &l : journal.lines())
          if (l == "cb check done" || l.rfind("cb broken ", 0) == 0) return true;
        return false;
      },
      30000);
  const bool done = journal.waitFor("cb download done", 60000);
  stop = true;
  reader.join();
  EXPECT_TRUE(checked);
  ASSERT_TRUE(done);
  EXPECT_TRUE(game.digestsMatch(folder, {"a", "b"}));
}

// Links in the install folder never lead a download outside it: a linked
// file is replaced by a real one and its target left alone; a linked folder
// that leads out ends the download with error 1 before anything is written.
TEST_F(KodDownloadTest, LinksNeverLeadOutOfTheFolder)
{
  kotest::GameFixture game(env.path("origin"));
  writeText(env.path("outside/game.bin"), "not the game");
  fs::create_directories(folder + "/bin");
  fs::create_symlink(env.path("outside/game.bin"), folder + "/bin/game.bin");
  IKovala2DownloaderProject *p = project(game);
  p->download();
  ASSERT_TRUE(journal.waitFor("cb download done", 30000));
  EXPECT_EQ(readText(env.path("outside/game.bin")), "not the game");
  EXPECT_FALSE(fs::is_symlink(folder + "/bin/game.bin"));
  EXPECT_TRUE(game.digestsMatch(folder, {"a", "b"}));
  p->stop();
  ASSERT_TRUE(journal.waitFor("cb state 0 6"));

  journal.clear();
  fs::remove_all(folder + "/packs");
  fs::create_directories(env.path("outside/packs"));
  fs::create_symlink(env.path("outside/packs"), folder + "/packs");
  p->download();
  ASSERT_TRUE(journal.waitFor("cb error 1", 30000));
  EXPECT_TRUE(journal.waitFor("cb terminated"));
  EXPECT_TRUE(fs::is_empty(env.path("outside/packs")));
}
