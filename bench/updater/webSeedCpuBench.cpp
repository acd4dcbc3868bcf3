// The processor a download costs: a 1 GiB game fetched from one web seed on
// 127.0.0.1 (no peers, no tracker), by the downloader and by aria2c given
// the same torrent and seed. Each runs in a process of its own, started
// from an empty folder and ended when every file is complete and verified;
// the time reported is that process's user plus system time (wait4), the
// wall time and the system part are counters. The seed is served from this
// process and counts for neither.
#include "downloadEndCb.h"
#include "kodLoader.h"

#include "support/gameFixture.h"

#include <benchmark/benchmark.h>
#include <benchTemp.h>

#include <libtorrent/bdecode.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/entry.hpp>

#include <spawn.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

constexpr int64_t TOTAL = int64_t(1) << 30;

struct SeedSetup
{
  std::string dir, torrent;
  std::unique_ptr<kotest::GameFixture> game;

  SeedSetup()
  {
    dir = bench::temp_dir("kodseedcpu");
    kotest::GameOptions options;
    options.fileSize = TOTAL / 6;
    options.pieceSize = 1 << 20;
    game = std::make_unique<kotest::GameFixture>(dir + "/origin", options);
    const std::string &kop = game->kopBytes();
    lt::entry top = lt::bdecode(lt::span<const char>(kop.data(), std::ptrdiff_t(kop.size())));
    top.dict().erase("kop");
    // The downloader's seed tiers append the project and the version.
    top["url-list"] = game->seedUrl() + "proj/1.0/";
    // aria2c asks the seed for the pad files too, which it does not hold:
    // zeros of the asked range (a pad file is named after its size).
    const std::string seed = game->seedUrl();
    game->web().route(seed.substr(seed.find('/', seed.find("//") + 2)) + "proj/1.0/game/.pad/*",
                      [](const kotest::HttpRequest &r)
                      {
                        const uint64_t size = std::stoull(r.path.substr(r.path.rfind('/') + 1));
                        uint64_t from = 0, to = size ? size - 1 : 0;
                        const std::string range = r.header("Range");
                        if (sscanf(range.c_str(), "bytes=%lu-%lu", &from, &to) < 1 || to >= size) to = size ? size - 1 : 0;
                        kotest::HttpReply reply =
                            kotest::HttpReply::text(range.empty() ? 200 : 206, std::string(to - from + 1, '\0'));
                        if (!range.empty())
                          reply.headers.push_back({"Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(to) +
                                                                        "/" + std::to_string(size)});
                        return reply;
                      });
    torrent = dir + "/game.torrent";
    std::ofstream out(torrent, std::ios::binary);
    lt::bencode(std::ostream_iterator<char>(out), top);
    out.close();
    sync();
  }
  ~SeedSetup() { fs::remove_all(dir); }
};

SeedSetup &seedSetup()
{
  static SeedSetup s;
  return s;
}

// The downloader alone in a child process: its exit status is the verdict.
[[noreturn]] void downloadInChild(SeedSetup &s, const std::string &folder)
{
  DownloadEndCb cb;
  KodLoader *loader = new KodLoader;
  loader->setListenInterface("127.0.0.1");
  loader->setLookupPorts(46050, 46057);
  loader->setDHT(false);
  loader->setLSD(false);
  loader->setPortMapping(false);
  loader->setDhtRouter("");
  loader->addHttpSeed(s.game->seedUrl().c_str(), 1);
  IKovala2DownloaderProject *p = loader->registerProject("proj", folder.c_str(), &cb);
  p->enableAllPacks();
  p->download();
  const bool ok = cb.wait();
  loader->free();
  _exit(ok ? 0 : 1);
}

// Waits for the child; its processor seconds (user + system) and system
// part, or -1 when it failed.
double reap(pid_t pid, double &system)
{
  int status = 0;
  rusage use{};
  if (pid <= 0 || wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
  {
    return -1;
  }
  const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  system = seconds(use.ru_stime);
  return seconds(use.ru_utime) + system;
}

void report(benchmark::State &state, double cpu, double system, std::chrono::steady_clock::time_point start, double &wall,
            double &sys)
{
  if (cpu < 0)
  {
    state.SkipWithError("the download failed");
    return;
  }
  state.SetIterationTime(cpu);
  wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  sys += system;
}

void BM_WebSeedCpu1GiB_ours(benchmark::State &state)
{
  SeedSetup &s = seedSetup();
  const std::string folder = s.dir + "/ours/game";
  double wall = 0, sys = 0;
  for (auto _ : state)
  {
    fs::remove_all(s.dir + "/ours");
    s.game->writeKop(folder);
    sync();
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) downloadInChild(s, folder);
    double system = 0;
    const double cpu = reap(pid, system);
    report(state, cpu, system, start, wall, sys);
  }
  state.counters["wall_s"] = benchmark::Counter(wall, benchmark::Counter::kAvgIterations);
  state.counters["sys_s"] = benchmark::Counter(sys, benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(state.iterations() * TOTAL);
}

void BM_WebSeedCpu1GiB_peer(benchmark::State &state)
{
  SeedSetup &s = seedSetup();
  const std::string out = s.dir + "/aria2";
  double wall = 0, sys = 0;
  for (auto _ : state)
  {
    fs::remove_all(out);
    sync();
    const auto start = std::chrono::steady_clock::now();
    const std::vector<std::string> args = {"aria2c",
                                           "--dir=" + out,
                                           "--seed-time=0",
                                           "--enable-dht=false",
                                           "--enable-dht6=false",
                                           "--bt-enable-lpd=false",
                                           "--enable-peer-exchange=false",
                                           "--disable-ipv6=true",
                                           "--file-allocation=none",
                                           "--summary-interval=0",
                                           "--console-log-level=error",
                                           "--listen-port=46060-46067",
                                           "--quiet=true",
                                           s.torrent};
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "aria2c", nullptr, nullptr, argv.data(), environ) != 0) pid = -1;
    double system = 0;
    const double cpu = reap(pid, system);
    report(state, cpu, system, start, wall, sys);
  }
  state.counters["wall_s"] = benchmark::Counter(wall, benchmark::Counter::kAvgIterations);
  state.counters["sys_s"] = benchmark::Counter(sys, benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(state.iterations() * TOTAL);
}
} // namespace

BENCHMARK(BM_WebSeedCpu1GiB_ours)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(BM_WebSeedCpu1GiB_peer)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
