// What kills cost a download: a 64 MiB game fetched over one web seed on
// loopback by a child process that is killed (SIGKILL) ten times at random
// moments and then left to finish, against the same download left alone.
// Besides the time, each case reports "fetched_over_content", the bytes
// the web seed served over the bytes of the content; the goal for the
// killed download is at most 1.01, what periodic resume saves allow.
#include "downloadEndCb.h"
#include "kodLoader.h"

#include "support/gameFixture.h"

#include <benchmark/benchmark.h>
#include <benchTemp.h>

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

namespace
{
namespace fs = std::filesystem;

constexpr int64_t FILE_SIZE = int64_t(10) << 20; // six plain files and a small archive
constexpr int KILLS = 10;

struct KillSetup
{
  std::string dir;
  std::unique_ptr<kotest::GameFixture> game;
  int64_t content = 0;

  KillSetup()
  {
    dir = bench::temp_dir("kodkill");
    kotest::GameOptions options;
    options.fileSize = FILE_SIZE;
    options.pieceSize = 256 << 10;
    // Slow enough that a kill lands mid-download, as on a user's line.
    options.pace = int64_t(24) << 20;
    game = std::make_unique<kotest::GameFixture>(dir + "/origin", options);
    content = game->sizeOf({"a", "b", "c"});
  }
  ~KillSetup() { fs::remove_all(dir); }
};

KillSetup &killSetup()
{
  static KillSetup s;
  return s;
}

// The download in a child of its own, so that a kill takes it as it would
// take the launcher: 0 when done.
pid_t startDownload(const KillSetup &s, const std::string &folder)
{
  const pid_t pid = fork();
  if (pid != 0) return pid;
  DownloadEndCb cb;
  KodLoader *loader = new KodLoader;
  loader->setListenInterface("127.0.0.1");
  loader->setLookupPorts(46020, 46027);
  loader->setDHT(false);
  loader->setLSD(false);
  loader->setPortMapping(false);
  loader->setDhtRouter("");
  loader->addHttpSeed(s.game->seedUrl().c_str(), 1);
  IKovala2DownloaderProject *p = loader->registerProject("proj", folder.c_str(), &cb);
  p->enableAllPacks();
  p->download();
  const bool ok = cb.wait(std::chrono::seconds(60));
  loader->free();
  _exit(ok ? 0 : 3);
}

bool reap(pid_t pid)
{
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void run(benchmark::State &state, int kills)
{
  KillSetup &s = killSetup();
  const std::string folder = s.dir + "/install/game";
  std::mt19937 random(12345);
  double fetched = 0;
  for (auto _ : state)
  {
    state.PauseTiming();
    fs::remove_all(s.dir + "/install");
    s.game->writeKop(folder);
    const uint64_t before = s.game->webBytes();
    state.ResumeTiming();
    for (int k = 0; k < kills; ++k)
    {
      // A random moment within the next twelfth of the content.
      const uint64_t at = s.game->webBytes() + uint64_t(random() % uint64_t(s.content / 12));
      const pid_t pid = startDownload(s, folder);
      for (int i = 0; i < 3000 && s.game->webBytes() < at; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (!reap(startDownload(s, folder))) state.SkipWithError("the download failed");
    fetched += double(s.game->webBytes() - before);
  }
  state.counters["fetched_over_content"] = fetched / (double(s.content) * double(state.iterations()));
  state.SetBytesProcessed(state.iterations() * s.content);
}

void BM_KilledDownload_ours(benchmark::State &state)
{
  run(state, KILLS);
}

void BM_KilledDownload_peer(benchmark::State &state)
{
  run(state, 0);
}
} // namespace

BENCHMARK(BM_KilledDownload_ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_KilledDownload_peer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
