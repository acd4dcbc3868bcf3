// Fetching a 2 GiB game over loopback from one web seed and one seeding
// peer: the downloader (a project downloading every pack) against the
// aria2c program given the same torrent, the same web seed and the same
// peer, which both find through the same tracker. Each run starts from an
// empty folder and ends when every file is complete and verified.
#include "downloadEndCb.h"
#include "kodLoader.h"
#include "koFs.h"

#include "support/gameFixture.h"

#include <benchmark/benchmark.h>
#include <benchTemp.h>

#include <libtorrent/bencode.hpp>
#include <libtorrent/bdecode.hpp>
#include <libtorrent/entry.hpp>

#include <arpa/inet.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

extern char **environ;

namespace
{
namespace fs = std::filesystem;

constexpr int64_t TOTAL = int64_t(2) << 30;

struct Setup
{
  std::string dir;
  std::unique_ptr<kotest::GameFixture> game;
  std::string tracker;
  std::string torrent; // for aria2c: the kop's info, the tracker and the web seed

  Setup()
  {
    dir = bench::temp_dir("kodbench");
    kotest::GameOptions options;
    options.fileSize = TOTAL / 6; // six plain files and a small archive
    options.pieceSize = 1 << 20;
    game = std::make_unique<kotest::GameFixture>(dir + "/origin", options);
    // A tracker that names the seeding peer.
    const uint16_t port = game->peerPort();
    game->web().route("/announce",
                      [port](const kotest::HttpRequest &)
                      {
                        std::string peer(6, '\0');
                        const uint32_t address = htonl(0x7f000001);
                        const uint16_t p = htons(port);
                        memcpy(peer.data(), &address, 4);
                        memcpy(peer.data() + 4, &p, 2);
                        return kotest::HttpReply::text(200, "d8:intervali1800e5:peers6:" + peer + "e");
                      });
    tracker = game->web().url("/announce");
    const std::string &kop = game->kopBytes();
    lt::entry top = lt::bdecode(lt::span<const char>(kop.data(), std::ptrdiff_t(kop.size())));
    top.dict().erase("kop");
    top["announce"] = tracker;
    // The downloader's seed tiers append the project and the version.
    top["url-list"] = game->seedUrl() + "proj/1.0/";
    torrent = dir + "/game.torrent";
    std::ofstream out(torrent, std::ios::binary);
    lt::bencode(std::ostream_iterator<char>(out), top);
    out.close();
    sync();
  }
  ~Setup() { fs::remove_all(dir); }
};

Setup &setup()
{
  static Setup s;
  return s;
}

bool runAria2(const std::vector<std::string> &args)
{
  std::vector<char *> argv;
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, "aria2c", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_TorrentDownload2GiB_ours(benchmark::State &state)
{
  Setup &s = setup();
  const std::string folder = s.dir + "/ours/game";
  for (auto _ : state)
  {
    state.PauseTiming();
    fs::remove_all(s.dir + "/ours");
    s.game->writeKop(folder);
    // Neither side pays for the other's write-back.
    sync();
    state.ResumeTiming();
    DownloadEndCb cb;
    KodLoader *loader = new KodLoader;
    loader->setListenInterface("127.0.0.1");
    loader->setLookupPorts(46000, 46007);
    loader->setDHT(false);
    loader->setLSD(false);
    loader->setPortMapping(false);
    loader->setDhtRouter("");
    const char *trackers[] = {s.tracker.c_str()};
    loader->setTrackers(trackers, 1);
    loader->addHttpSeed(s.game->seedUrl().c_str(), 1);
    IKovala2DownloaderProject *p = loader->registerProject("proj", folder.c_str(), &cb);
    p->enableAllPacks();
    p->download();
    const bool ok = cb.wait();
    loader->free();
    if (!ok) state.SkipWithError("the download failed");
  }
  state.SetBytesProcessed(state.iterations() * TOTAL);
}

void BM_TorrentDownload2GiB_peer(benchmark::State &state)
{
  Setup &s = setup();
  const std::string out = s.dir + "/aria2";
  for (auto _ : state)
  {
    state.PauseTiming();
    fs::remove_all(out);
    sync();
    state.ResumeTiming();
    if (!runAria2({"aria2c", "--dir=" + out, "--seed-time=0", "--enable-dht=false", "--enable-dht6=false",
                   "--bt-enable-lpd=false", "--enable-peer-exchange=false", "--disable-ipv6=true", "--file-allocation=none",
                   "--summary-interval=0", "--console-log-level=error", "--listen-port=46010-46017", "--quiet=true", s.torrent}))
      state.SkipWithError("aria2c failed");
  }
  state.SetBytesProcessed(state.iterations() * TOTAL);
}
} // namespace

BENCHMARK(BM_TorrentDownload2GiB_ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_TorrentDownload2GiB_peer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
