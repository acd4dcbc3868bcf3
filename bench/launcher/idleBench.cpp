// The launcher idle in its window: zarlauncher on the demo image with its
// services down (the demo script's job fails at once and nothing moves), the
// processor time the process takes over 20 s once its window shows (utime
// and stime of /proc/<pid>/stat, every thread); against a bare X11/GLX
// program presenting a cleared frame of the same size every 30 ms, as a GUI
// loop drawing every turn does. The time reported is those CPU seconds; the
// counter core_share is the share of one core.
#include "benchTemp.h"
#include "roadChild.h"
#include "roadDisplay.h"

#include <testSupport/fixtureDisplay.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
const int IDLE_SECONDS = 20;
// After the window shows: its first frames, the failed job and its message.
const int SETTLE_SECONDS = 3;
const int SHOW_WITHIN_SECONDS = 30;

// utime + stime of the process in seconds, or -1.
double cpu_seconds(pid_t pid)
{
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  char state = 0;
  unsigned long long utime = 0, stime = 0;
  // Fields after the name: state (3) .. utime (14), stime (15).
  if (sscanf(stat.c_str() + close + 1, " %c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &state, &utime, &stime) != 3)
    return -1;
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// The demo launcher copied into a folder of its own, its services on a port
// where nothing answers.
std::string launcher_folder()
{
  static const std::string folder = []
  {
    const std::string dir = bench::temp_dir("launcherIdle");
    std::error_code ec;
    for (const char *name : {"zarlauncher", "launcher.vromfs.bin"})
      if (!std::filesystem::copy_file(std::string(ZARVO_DEMO_LAUNCHER_DIR) + "/" + name, dir + "/" + name, ec))
        return std::string();
    // A port nothing listens on: the services are down.
    const int port = road_free_port();
    const std::string base = "http://127.0.0.1:" + std::to_string(port ? port : 9);
    std::ofstream(dir + "/config.blk") << "language:t=\"English\"\nlauncher{}\nwebStatusEnabled:b=no\nservices{\n"
                                       << "  kopUrl:t=\"" << base << "/koitem/get_kop.php\"\n  versionUrl:t=\"" << base
                                       << "/koitem/get_version.php\"\n  cdnConfUrl:t=\"" << base << "/launcher/cdn_conf.php\"\n"
                                       << "  tracker:t=\"\"\n  retracker:t=\"\"\n  listenInterface:t=\"127.0.0.1\"\n"
                                       << "  portMapping:b=no\n  dht:b=no\n  lsd:b=no\n  dhtRouter:t=\"\"\n}\n";
    return dir;
  }();
  return folder;
}

void idle(benchmark::State &state, const std::vector<std::string> &argv, const std::string &folder, const char *caption)
{
  testsupport::use_fixture_display();
  const char *name = getenv("DISPLAY");
  RoadDisplay display;
  if (folder.empty() || !name || !display.open(name))
  {
    state.SkipWithError("no display or no demo launcher (build zarlauncher_demoLauncher)");
    return;
  }
  double total = 0;
  for (auto _ : state)
  {
    std::string why;
    RoadChild child = road_spawn(argv, folder, {{"XDG_CONFIG_HOME", folder + "/xdg"}}, folder + "/out.txt", why);
    if (child.pid < 0)
    {
      state.SkipWithError(why.c_str());
      return;
    }
    bool shown = false;
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(SHOW_WITHIN_SECONDS);
         !shown && std::chrono::steady_clock::now() < end && !road_exited(child);)
    {
      shown = display.find(caption) != 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!shown)
    {
      road_end_group(child, 1000);
      state.SkipWithError("the window never showed");
      return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(SETTLE_SECONDS));
    const double before = cpu_seconds(child.pid);
    std::this_thread::sleep_for(std::chrono::seconds(IDLE_SECONDS));
    const double after = cpu_seconds(child.pid);
    const bool alive = !road_exited(child);
    road_end_group(child, 1000);
    if (before < 0 || after < 0 || !alive)
    {
      state.SkipWithError("the program ended while idle");
      return;
    }
    state.SetIterationTime(after - before);
    total += after - before;
  }
  state.counters["core_share"] = total / (double(IDLE_SECONDS) * double(state.iterations()));
}

void BM_LauncherIdle_ours(benchmark::State &state)
{
  const std::string folder = launcher_folder();
  idle(state, {folder + "/zarlauncher", "-dontrunstartapp"}, folder, "Torvex Launcher");
}

void BM_LauncherIdle_peer(benchmark::State &state)
{
  idle(state, {ZARVO_GL_PEER_PROGRAM, "1280", "800", "30"}, bench::temp_dir("launcherIdlePeer"), "BenchPeer");
}
} // namespace

BENCHMARK(BM_LauncherIdle_ours)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LauncherIdle_peer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
