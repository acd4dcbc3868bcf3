// A download killed with SIGKILL and started again, three times: the test
// runs the downloading process as a child (this test binary again, which
// becomes the child before any test runs), kills it at three points of the
// download, and lets the fourth run finish. Every file then has its
// manifest digest, each kill lost no more than one piece per connection,
// and the last run asked for no piece already verified on disk. (Its end
// game may fetch blocks twice, from the peer and the web seed at once.)
#include "kodLoader.h"
#include "support/downloaderKit.h"
#include "support/gameFixture.h"

#include "koBencode.h"
#include "koPath.h"

#include <gtest/gtest.h>

#include <libtorrent/torrent_info.hpp>
#include <openssl/evp.h>

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace
{
constexpr const char *CHILD_VARIABLE = "KOTEST_DOWNLOAD_CHILD";

// The child's part: download the project described by the variable
// ("folder packs seed-url peer-port resume-bytes", one per line; resume data
// is saved after every resume-bytes, or by default for 0) and exit 0 once it
// is done. It becomes the child before any test runs, so no test state exists.
class DownloadChild final : public ::testing::Environment
{
public:
  void SetUp() override
  {
    const char *childArgs = getenv(CHILD_VARIABLE);
    if (!childArgs) return;
    std::istringstream in(childArgs);
    std::string folder, packs, seed;
    int port = 0;
    uint64_t resumeBytes = 0;
    std::getline(in, folder);
    std::getline(in, packs);
    std::getline(in, seed);
    in >> port >> resumeBytes;
    _exit(run(folder, packs, seed, port, resumeBytes));
  }

private:
  static int run(const std::string &folder, const std::string &packs, const std::string &seed, int port, uint64_t resumeBytes)
  {
    kotest::Journal journal;
    kotest::RecordingCb cb(journal);
    auto *loader = new KodLoader;
    kotest::quiet(*loader);
    if (resumeBytes) loader->setResumeSaveInterval(600000, resumeBytes);
    // A killed child's uTP connection lives on in the seeding session until
    // it times out, and the next child's, from the same address and port,
    // is not taken: over TCP the kernel ends it at the kill, so every run
    // has the peer as well as the web seed.
    loader->setUTP(false);
    loader->addHttpSeed(seed.c_str(), 1);
    loader->addPeer("127.0.0.1", port);
    IKovala2DownloaderProject *p = loader->registerProject("proj", folder.c_str(), &cb);
    p->setPacksFolder(packs.c_str());
    p->enablePack("a");
    p->enablePack("b");
    p->download();
    const bool done = journal.waitFor("cb download done", 120000);
    loader->free();
    return done ? 0 : 3;
  }
};

::testing::Environment *const child = ::testing::AddGlobalTestEnvironment(new DownloadChild);

// The payload bytes of the pieces whose data on disk under folder has the
// torrent's piece hash (pad files read as zeros and hold no payload).
uint64_t verifiedOnDisk(const std::string &kop, const std::string &folder, std::set<int> &pieces)
{
  const lt::torrent_info ti(lt::span<const char>(kop.data(), std::ptrdiff_t(kop.size())), lt::from_span);
  const lt::file_storage &fs = ti.files();
  uint64_t verified = 0;
  for (const lt::piece_index_t piece : fs.piece_range())
  {
    std::string data;
    uint64_t payload = 0;
    for (const lt::file_slice &slice : fs.map_block(piece, 0, ti.piece_size(piece)))
    {
      std::string part(size_t(slice.size), '\0');
      if (!fs.pad_file_at(slice.file_index))
      {
        payload += uint64_t(slice.size);
        if (FILE *f = fopen((folder + "/" + KoPath(fs.file_path(slice.file_index)).shift().str()).c_str(), "rb"))
        {
          if (fseek(f, long(slice.offset), SEEK_SET) != 0 || fread(part.data(), 1, part.size(), f) != part.size()) part.clear();
          fclose(f);
        }
      }
      data += part;
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    EVP_Digest(data.data(), data.size(), md, &n, EVP_sha1(), nullptr);
    if (n == 20 && memcmp(md, ti.hash_for_piece_ptr(piece), 20) == 0)
    {
      verified += payload;
      pieces.insert(static_cast<int>(piece));
    }
  }
  return verified;
}

// How many pieces the resume data at path claims.
size_t claimedByResume(const std::string &path)
{
  KoBencode codec;
  if (!codec.decode(KoPath(path)) || !codec.root.isDict() || !codec.root.in("pieces")) return 0;
  const std::string pieces = codec.root.at("pieces").s();
  return size_t(std::count_if(pieces.begin(), pieces.end(), [](char c) { return c & 1; }));
}

// The pieces a web seed request asks for: "<seed>/game/<path>" with a
// "bytes=a-b" range.
std::set<int> piecesOf(const std::string &kop, const kotest::HttpRequest &request)
{
  const lt::torrent_info ti(lt::span<const char>(kop.data(), std::ptrdiff_t(kop.size())), lt::from_span);
  const lt::file_storage &fs = ti.files();
  std::set<int> out;
  const size_t at = request.path.find("/game/");
  long long first = 0, last = 0;
  if (at == std::string::npos || sscanf(request.header("Range").c_str(), "bytes=%lld-%lld", &first, &last) != 2) return out;
  for (const lt::file_index_t f : fs.file_range())
    if (fs.file_path(f) == request.path.substr(at + 1))
      for (int64_t p = (fs.file_offset(f) + first) / ti.piece_length(); p <= (fs.file_offset(f) + last) / ti.piece_length(); ++p)
        out.insert(int(p));
  return out;
}

pid_t startChild(const std::string &childArgs)
{
  std::vector<std::string> env;
  for (char **e = environ; *e; ++e)
    if (std::string(*e).rfind(CHILD_VARIABLE, 0) != 0) env.push_back(*e);
  env.push_back(std::string(CHILD_VARIABLE) + "=" + childArgs);
  std::vector<char *> envp;
  for (std::string &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string exe = "/proc/self/exe", filter = "--gtest_filter=KodDownloadKillTest.*";
  char *argv[] = {exe.data(), filter.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  return pid;
}

// Waits (bounded) for the child to exit; its exit status, or -1 when it was
// still running and had to be killed.
int reap(pid_t pid, int ms)
{
  int status = 0;
  const bool ended = kotest::eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, ms);
  if (!ended)
  {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}
} // namespace

TEST(KodDownloadKillTest, EveryRestartAfterAKillEndsWithTheManifestDigests)
{
  kotest::DownloaderEnv env;
  kotest::GameOptions options;
  options.fileSize = 1500000;
  options.pieceSize = 256 << 10;
  options.pace = 2000000;
  kotest::GameFixture game(env.path("origin"), options);
  const std::string folder = env.path("games/mygame");
  game.writeKop(folder);
  std::filesystem::create_directories(env.path("packs"));
  const uint64_t wanted = uint64_t(game.sizeOf({"a", "b"}));
  // Resume data is saved between the kills, and each kill comes after
  // pieces that the save did not see.
  const std::string childArgs = folder + "\n" + env.path("packs") + "\n" + game.seedUrl() + "\n" +
                                std::to_string(game.peerPort()) + "\n" + std::to_string(wanted / 6) + "\n";
  auto served = [&] { return game.webBytes() + game.peerBytes(); };
  uint64_t servedAtKill = 0, verifiedAtKill = 0;
  std::set<int> verifiedPieces;
  size_t requestsAtKill = 0;

  for (int kill = 1; kill <= 3; ++kill)
  {
    const pid_t pid = startChild(childArgs);
    ASSERT_GT(pid, 0);
    const bool reached = kotest::eventually([&] { return served() >= wanted * uint64_t(kill) / 4; }, 60000);
    ::kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ASSERT_TRUE(reached) << "kill " << kill << ": served " << served() << " of " << wanted;
    servedAtKill = served();
    requestsAtKill = game.web().requestCount();
    verifiedPieces.clear();
    verifiedAtKill = verifiedOnDisk(game.kopBytes(), folder, verifiedPieces);
  }
  const pid_t last = startChild(childArgs);
  ASSERT_GT(last, 0);
  EXPECT_EQ(reap(last, 120000), 0);

  EXPECT_TRUE(game.digestsMatch(folder, {"a", "b"}));
  // A kill loses only what was in flight: at most two pipelined pieces per
  // connection (what a loaded machine leaves in the socket buffers counts as
  // served but never reached the child).
  const uint64_t connections = 2, kills = 3, inFlight = 2;
  EXPECT_GT(verifiedAtKill, 0u);
  EXPECT_LE(servedAtKill - verifiedAtKill, uint64_t(options.pieceSize) * inFlight * connections * kills);
  // Three kills cost the content and what was in flight at each, and the
  // end game's blocks taken from both sources.
  EXPECT_LE(served(), wanted + uint64_t(options.pieceSize) * (4 * kills + 4));
  // The last run asked the web seed for no piece that was verified on disk.
  const std::vector<kotest::HttpRequest> requests = game.web().requests();
  for (size_t i = requestsAtKill; i < requests.size(); ++i)
    for (int piece : piecesOf(game.kopBytes(), requests[i]))
      EXPECT_EQ(verifiedPieces.count(piece), 0u) << requests[i].path << " " << requests[i].header("Range");
}

// A kill after a periodic save, with pieces written since: the next start
// finds those pieces on disk and fetches only what was not verified there.
TEST(KodDownloadKillTest, PiecesWrittenAfterTheLastSaveAreNotFetchedAgain)
{
  kotest::DownloaderEnv env;
  kotest::GameOptions options;
  options.fileSize = 2500000;
  options.pieceSize = 256 << 10;
  options.pace = 1000000;
  kotest::GameFixture game(env.path("origin"), options);
  const std::string folder = env.path("games/mygame");
  game.writeKop(folder);
  std::filesystem::create_directories(env.path("packs"));
  const std::string childArgs =
      folder + "\n" + env.path("packs") + "\n" + game.seedUrl() + "\n" + std::to_string(game.peerPort()) + "\n";
  const uint64_t wanted = uint64_t(game.sizeOf({"a", "b"})), piece = uint64_t(options.pieceSize);
  const std::string resume = folder + "/proj.kop.resume";
  auto served = [&] { return game.webBytes() + game.peerBytes(); };

  // One save after a quarter of the content; the next would come after
  // another quarter, past the kill.
  const pid_t pid = startChild(childArgs + std::to_string(wanted / 4) + "\n");
  ASSERT_GT(pid, 0);
  const bool saved = kotest::eventually([&] { return std::filesystem::exists(resume); }, 60000);
  // Killed once eight pieces past what the save claims are verified on
  // disk: on a loaded machine what was served reaches the disk late.
  const bool reached = saved && kotest::eventually(
                                    [&]
                                    {
                                      std::set<int> onDisk;
                                      verifiedOnDisk(game.kopBytes(), folder, onDisk);
                                      return onDisk.size() >= claimedByResume(resume) + 8;
                                    },
                                    60000);
  const bool running = waitpid(pid, nullptr, WNOHANG) == 0;
  ::kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  ASSERT_TRUE(reached && running) << "served " << served() << " of " << wanted << (saved ? "" : ", no resume data saved");
  std::set<int> verifiedPieces;
  const uint64_t verified = verifiedOnDisk(game.kopBytes(), folder, verifiedPieces);
  const size_t claimed = claimedByResume(resume);
  ASSERT_GE(verifiedPieces.size(), claimed + 8) << "too few pieces were written after the save";
  const uint64_t servedAtKill = served();
  const size_t requestsAtKill = game.web().requestCount();

  const pid_t last = startChild(childArgs + "0\n");
  ASSERT_GT(last, 0);
  EXPECT_EQ(reap(last, 120000), 0);
  EXPECT_TRUE(game.digestsMatch(folder, {"a", "b"}));
  // What the kill left verified is neither asked of the web seed nor
  // fetched again; the allowance covers the end game, which may take the
  // last blocks from both sources.
  const std::vector<kotest::HttpRequest> requests = game.web().requests();
  for (size_t i = requestsAtKill; i < requests.size(); ++i)
    for (int p : piecesOf(game.kopBytes(), requests[i]))
      EXPECT_EQ(verifiedPieces.count(p), 0u) << requests[i].path << " " << requests[i].header("Range");
  EXPECT_LE(served() - servedAtKill, wanted - verified + 4 * piece)
      << "verified " << verifiedPieces.size() << " pieces, the resume data claimed " << claimed;
}
