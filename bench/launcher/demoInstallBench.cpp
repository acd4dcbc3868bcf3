// Installing a 64 MiB game of 258 files from a web seed on 127.0.0.1: the
// launcher's whole install job (the application layer and the content driver
// as the demo road drives them: manifest, CDN configuration, torrent, download
// and its end) against aria2c fetching the same files from the same seed with
// five connections. Each run starts from an empty folder.
#include "app.h"
#include "downlProject.h"
#include "launcherMain.h"

#include "fakeServices.h"
#include "gameBuilder.h"

#include "benchTemp.h"

#include <kernel/log.h>

#include "koConfig.h"
#include "koDebug.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace
{
namespace fs = std::filesystem;
using namespace launchertest;

constexpr size_t TOTAL = size_t(64) << 20;
constexpr size_t FILES = 258;

void put(const fs::path &path, const std::string &content)
{
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// The game, its services and a launcher started on them, once per program.
struct Setup
{
  std::string dir;
  std::vector<GameFile> files;
  std::unique_ptr<FakeServices> services;
  std::string urlList; // for aria2c
  bool ready = false;
  int installs = 0;

  Setup()
  {
    dir = bench::temp_dir("demoInstall");
    for (size_t i = 0; i < FILES; i++)
    {
      const std::string name = (i % 3 == 0 ? "res" : "data/d" + std::to_string(i % 10)) + "/file" + std::to_string(i) + ".dat";
      const size_t mean = TOTAL / FILES;
      const size_t size = i + 1 == FILES ? TOTAL - (FILES - 1) * mean : mean / 2 + (mean * ((i * 37) % 100)) / 100;
      files.push_back({name, noise(name, size)});
    }
    const std::string kop = buildGame(dir + "/origin", "demo", "1.0", files, 64 << 10);
    services = std::make_unique<FakeServices>(dir + "/origin");
    services->publishGame("1.0", kop);
    services->cdnReply(R"({"status":"OK","seeds":[{"tier":1,"url":")" + services->seedUrl() + R"("}]})");
    std::ofstream list(dir + "/urls.txt");
    for (const GameFile &f : files) list << services->seedUrl() << "demo/1.0/game/" << f.path << "\n";
    urlList = dir + "/urls.txt";

    const fs::path launcher = fs::path(dir) / "launcher";
    const fs::path assets = launcher / "launcher.vromfs.bin";
    put(assets / "app_properties.blk", "appId:t=\"bench_launcher\"\nregKey:t=\"Software\\Bench\"\n");
    put(assets / "main.csv", "id;English\nkovala/download_complete;Complete\nkovala/error;Error\n");
    put(assets / "version.txt", "1.0.0\n");
    put(launcher / "config.blk", "language:t=\"English\"\nlauncher{}\nwebStatusEnabled:b=no\nservices{\n  kopUrl:t=\"" +
                                     services->kopUrl() + "\"\n  versionUrl:t=\"" + services->versionUrl() +
                                     "\"\n  cdnConfUrl:t=\"" + services->cdnUrl() +
                                     "\"\n  tracker:t=\"\"\n  retracker:t=\"\"\n"
                                     "  listenInterface:t=\"127.0.0.1\"\n  portMapping:b=no\n  dht:b=no\n  lsd:b=no\n"
                                     "  dhtRouter:t=\"\"\n}\n");
    setenv("XDG_CONFIG_HOME", (launcher / "xdg").c_str(), 1);
    if (chdir(launcher.c_str()) != 0) return;
    start_classic_debug_system((launcher / "bench.log").c_str());
    KoDebug::setExternalDebug(&kovala_debug_to_log);
    app::current_dir = KoPath(launcher.string());
    const char *args[] = {"launcher", "-nocheck"};
    KoConfig cmd;
    cmd.parseCommandLine(args, 2, 1);
    if (!app::init(cmd)) return;
    // The hang watchdog is the program's: a benchmark pings it only while a
    // job runs, and a loaded machine's peer runs and other cases may take
    // longer than its limit, which would end the whole benchmark program.
    app::watchdog_enable(false);
    app::downloader_project->setProject("demo");
    app::downloader_project->seedingOn = false;
    ready = true;
  }
  ~Setup()
  {
    if (!ready) return;
    app::stop_evt.set();
    app::shutdown(true);
    services.reset();
    close_debug_files();
  }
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

void BM_DemoInstall64MiB_ours(benchmark::State &state)
{
  Setup &s = setup();
  if (!s.ready)
  {
    state.SkipWithError("the launcher did not start");
    return;
  }
  DownloaderProject &dp = *app::downloader_project;
  for (auto _ : state)
  {
    state.PauseTiming();
    // A new folder each time: nothing is installed there yet.
    const std::string folder = s.dir + "/ours/" + std::to_string(s.installs++);
    dp.setDownloadFolder(folder.c_str());
    sync();
    state.ResumeTiming();
    dp.run();
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (dp.active() && std::chrono::steady_clock::now() < end)
    {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    state.PauseTiming();
    const bool ok = !dp.active() && dp.isComplete();
    fs::remove_all(folder);
    state.ResumeTiming();
    if (!ok)
    {
      state.SkipWithError("the install failed");
      break;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations() * TOTAL));
}

void BM_DemoInstall64MiB_peer(benchmark::State &state)
{
  Setup &s = setup();
  const std::string out = s.dir + "/aria2";
  for (auto _ : state)
  {
    state.PauseTiming();
    fs::remove_all(out);
    sync();
    state.ResumeTiming();
    if (!runAria2({"aria2c", "--dir=" + out, "--input-file=" + s.urlList, "--max-concurrent-downloads=5",
                   "--file-allocation=none", "--summary-interval=0", "--console-log-level=error", "--quiet=true"}))
    {
      state.SkipWithError("aria2c failed");
      break;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations() * TOTAL));
}
} // namespace

BENCHMARK(BM_DemoInstall64MiB_ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_DemoInstall64MiB_peer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
