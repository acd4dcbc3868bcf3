// The demo road's steps: the demo game, the local services it is served
// from, the launcher folder, then the headless road (the application layer
// and the content driver in this program) or the windowed one (the launcher
// program in its window, checked from outside).
#include "roadSteps.h"

#include "app.h"
#include "downlProject.h"
#include "launcherMain.h"

#include "fakeServices.h"
#include "gameBuilder.h"
#include "roadChild.h"
#include "roadDisplay.h"
#include "roadEnd.h"
#include "roadProgress.h"
#include "shotProbes.h"
#include "demoScreen.h"
#include "wsClient.h"

#include <kernel/log.h>

#include <json/json.h>

#include "koConfig.h"
#include "koDebug.h"
#include "koFs.h"
#include "kovala2Downloader.h"
#include "koWatchdog.h"

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/address.hpp>
#include <libtorrent/entry.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>
#include <zip.h>

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <sstream>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace launchertest;
namespace fs = std::filesystem;

namespace road
{
const char USAGE[] = "Usage: demoRoad --folder DIR [--headless | --launcher DIR [--auto-close]] [--size MiB]\n"
                     "                [--port-base N] [--keep-running] [--no-peer] [--verbose]\n"
                     "\n"
                     "Generates a demo game (v1 and v2) under DIR, serves it from local services on\n"
                     "127.0.0.1 (manifest and version services, CDN configuration, HTTP web seed,\n"
                     "news over TLS, a tracker that names a second BitTorrent session seeding the\n"
                     "game as a peer), then runs the launcher in its window from DIR/launcher, on\n"
                     "$DISPLAY when it opens, else on a private Xvfb: its demo script installs v1 and\n"
                     "updates to v2 while this program checks the files and takes a screenshot after\n"
                     "each (DIR/shot-v1.png, DIR/shot-v2.png), then clicks \"Exit\" (on a private\n"
                     "Xvfb or with --auto-close) or waits for the window to be closed. With\n"
                     "--headless it runs the launcher's application layer and content driver itself:\n"
                     "installs v1, updates to v2, fast-checks the game and exits. Both print the\n"
                     "bytes the update fetched. Exit code 0 when every step worked.\n"
                     "\n"
                     "  --folder DIR     an empty or new folder where everything goes (kept afterwards)\n"
                     "  --headless       no window: the application layer inside this program\n"
                     "  --launcher DIR   the demo launcher the build made (zarlauncher beside\n"
                     "                   launcher.vromfs.bin); default: this build's\n"
                     "  --auto-close     click \"Exit\" on the user's display too\n"
                     "  --close-window   end the launcher with the window's close request\n"
                     "                   (WM_DELETE_WINDOW) in place of \"Exit\"\n"
                     "  --size MiB       size of the demo game: 1 to 4096 MiB (default 64)\n"
                     "  --port-base N    services on port N, status page on N+1, the launcher's BitTorrent\n"
                     "                   on N+2..N+11, the peer on N+12; N from 1024 to 65523 (default:\n"
                     "                   free ports). A busy port is replaced by the next free one\n"
                     "  --keep-running   keep seeding after the road until Ctrl-C\n"
                     "  --no-peer        no second BitTorrent peer: the web seed alone\n"
                     "  --verbose        log everything, the downloader's engine alerts too; without it\n"
                     "                   the log keeps errors, warnings and the launcher's own messages\n"
                     "  --game DIR       use the demo game made there by --generate-only when it has the\n"
                     "                   size asked for (else one is made under the folder)\n"
                     "  --generate-only DIR  only make the demo game of --size in DIR (the build's step)\n"
                     "  --timeout S      longest wait for one step, in seconds (default 600)\n"
                     "  --services-down  stop the services before the install (shows the failure path)\n";

const char PROJECT[] = "demo";
// The manifest's times of v1's files, and of what v2 changes or touches.
const int64_t V1_TIME = 1700000000;
const int64_t V2_TIME = V1_TIME + 86400;
// The optional content: "maps" is the zip archive the downloader unpacks;
// bin/ and "version.txt" belong to no pack.
const char *const PACKS[] = {"data", "maps", "res"};

std::atomic<bool> interrupted{false};
void on_signal(int)
{
  interrupted = true;
}

// Run before a failed run's exit: the launcher's process group and the
// private display are ended, not left behind.
std::function<void()> before_fail_exit;

// Ends a failed run with its verdict: the step and why.
[[noreturn]] void fail(const std::string &message)
{
  if (isatty(STDOUT_FILENO)) printf("\n");
  fflush(stdout);
  if (before_fail_exit)
  {
    std::function<void()> cleanup;
    std::swap(cleanup, before_fail_exit);
    cleanup();
  }
  fprintf(stderr, "Road failed: %s\n", message.c_str());
  fflush(stderr);
  // The services and the downloader's threads are left to the process's end:
  // a failed step may have left them in any state.
  _exit(1);
}

std::vector<GameFile> version1(int size_mib)
{
  const size_t total = size_t(size_mib) << 20;
  const size_t count = std::min<size_t>(320, std::max<size_t>(24, total / (256 << 10)));
  std::vector<GameFile> files;
  size_t left = total;
  for (size_t i = 0; i < count; i++)
  {
    // Sizes from a half to one and a half times the mean, the last file taking the rest.
    const size_t mean = total / count;
    size_t size = i + 1 == count ? left : mean / 2 + (mean * ((i * 37) % 100)) / 100;
    size = std::min(size, left);
    left -= size;
    const std::string dir = i == 0 ? "bin" : i % 3 == 0 ? "res" : "data/d" + std::to_string(i % 10);
    const std::string name = dir + "/file" + std::to_string(i) + (i == 0 ? ".bin" : ".dat");
    files.push_back({name, noise(name, size), V1_TIME + int64_t(i) * 60});
  }
  files.push_back({"version.txt", "1.0\n", V1_TIME});
  return files;
}

// A zip archive of the entries, as bytes (written through a scratch file).
std::string zip_bytes(const std::string &scratch, const std::vector<GameFile> &entries)
{
  int err = 0;
  zip_t *za = zip_open(scratch.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) fail("cannot write " + scratch);
  for (const GameFile &e : entries)
  {
    zip_source_t *src = zip_source_buffer(za, e.content.data(), e.content.size(), 0);
    if (!src || zip_file_add(za, e.path.c_str(), src, ZIP_FL_OVERWRITE) < 0) fail("cannot add " + e.path + " to " + scratch);
  }
  if (zip_close(za) != 0) fail("cannot write " + scratch);
  std::ifstream in(scratch, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove(scratch);
  return bytes;
}

// The entries of the zip-packed archive "data/maps.zip", unpacked beside it.
std::vector<GameFile> zip_entries()
{
  std::vector<GameFile> out;
  for (int i = 0; i < 8; i++)
    out.push_back({"maps/level" + std::to_string(i) + ".txt", noise("level" + std::to_string(i), 20000 + 5000 * i)});
  return out;
}

// The manifest marks zip archives "bin" (the downloader unpacks them) and
// puts the files of each pack under its "pack_" tag.
void demo_tags(void *kop)
{
  lt::entry &k = *static_cast<lt::entry *>(kop);
  auto masks = [](const char *mask) { return lt::entry::list_type{lt::entry(mask)}; };
  k["tags"]["bin"]["linux"] = masks("*.zip");
  k["tags"]["pack_data"]["linux"] = masks("data/d*");
  k["tags"]["pack_maps"]["linux"] = masks("data/maps.zip");
  k["tags"]["pack_res"]["linux"] = masks("res/*");
}

// v2: three files and "version.txt" changed, one removed, one added, one
// only touched (a new time, the same content).
std::vector<GameFile> version2(std::vector<GameFile> files, uint64_t &changed_bytes, std::string &removed, std::string &touched)
{
  changed_bytes = 0;
  for (size_t i : {1, 5, 9})
  {
    files[i].content = noise(files[i].path + " v2", files[i].content.size() + 1000);
    files[i].mtime = V2_TIME;
    changed_bytes += files[i].content.size();
  }
  for (GameFile &f : files)
    if (f.path == "version.txt")
    {
      f.content = "2.0\n";
      f.mtime = V2_TIME;
      changed_bytes += f.content.size();
    }
  files[7].mtime = V2_TIME;
  touched = files[7].path;
  removed = files[3].path;
  files.erase(files.begin() + 3);
  files.push_back({"data/new.dat", noise("new.dat", 100000), V2_TIME});
  changed_bytes += files.back().content.size();
  return files;
}

// Every requested pack has its version file holding the version.
std::string first_pack_not_at(const std::string &packs_folder, const std::string &version)
{
  for (const char *pack : PACKS)
  {
    std::ifstream in(packs_folder + "/" + pack + ".ver", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text != version) return std::string(pack) + " (\"" + text + "\")";
  }
  return "";
}

// The demo game: both versions' files and manifests, and where the web
// seed's folders origin1 and origin2 are.
struct DemoGame
{
  fs::path folder;
  std::vector<GameFile> v1, v2, unpacked;
  uint64_t changedBytes = 0;
  std::string removed, touched, kop1, kop2;
};

const int PIECE_SIZE = 64 << 10;

// The file lists of both versions; contents are made by make_game or read by
// load_game.
DemoGame game_lists(int size_mib, const std::string &zip_bytes_v1)
{
  DemoGame g;
  g.v1 = version1(size_mib);
  g.v1.push_back({"data/maps.zip", zip_bytes_v1, V1_TIME});
  g.v2 = version2(g.v1, g.changedBytes, g.removed, g.touched);
  for (GameFile e : zip_entries())
  {
    e.path = "data/" + e.path;
    g.unpacked.push_back(e);
  }
  return g;
}

// Makes the game under folder (origin1, origin2) with its manifests.
DemoGame make_game(const fs::path &folder, int size_mib)
{
  DemoGame g = game_lists(size_mib, zip_bytes((folder / "maps.zip.tmp").string(), zip_entries()));
  g.folder = folder;
  g.kop1 = buildGame((folder / "origin1").string(), PROJECT, "1.0", g.v1, PIECE_SIZE, demo_tags);
  g.kop2 = buildGame((folder / "origin2").string(), PROJECT, "2.0", g.v2, PIECE_SIZE, demo_tags);
  return g;
}

std::string read_file(const std::string &path);

// The size of the game the build made in dir, or -1.
int prebuilt_size(const std::string &dir)
{
  int size = -1;
  return sscanf(read_file(dir + "/demo.stamp").c_str(), "size %d", &size) == 1 ? size : -1;
}

// The game the build made in dir: its lists again, the contents as written.
DemoGame load_game(const std::string &dir, int size_mib)
{
  DemoGame g = game_lists(size_mib, "");
  g.folder = fs::absolute(dir);
  for (auto [files, origin] : {std::pair{&g.v1, "origin1"}, std::pair{&g.v2, "origin2"}})
    for (GameFile &f : *files)
    {
      f.content = read_file((g.folder / origin / "game" / f.path).string());
      if (f.content.empty()) fail("the demo game in " + dir + " lacks " + f.path + "; rebuild it");
    }
  g.kop1 = read_file((g.folder / (std::string(PROJECT) + "-1.0.kop")).string());
  g.kop2 = read_file((g.folder / (std::string(PROJECT) + "-2.0.kop")).string());
  if (g.kop1.empty() || g.kop2.empty()) fail("the demo game in " + dir + " lacks its manifests; rebuild it");
  return g;
}

// Every file has its content's digest.
std::string first_mismatch(const std::string &folder, const std::vector<GameFile> &files)
{
  for (const GameFile &f : files)
    if (fileSha1(folder + "/" + f.path) != sha1Hex(f.content)) return f.path;
  return "";
}

std::string read_file(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What the status page's socket answers now (its first document), or "".
std::string status_document(int port)
{
  wstest::WsClient ws(port, "/?status", ("http://127.0.0.1:" + std::to_string(port)).c_str());
  return ws.connected() && ws.send("status") ? ws.next(5000) : std::string();
}

void put(const fs::path &path, const std::string &content)
{
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// The second BitTorrent peer: a session of its own on 127.0.0.1 that seeds
// each published version from its origin folder, as another player would.
class DemoPeer
{
public:
  explicit DemoPeer(int port)
  {
    lt::settings_pack pack;
    pack.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:" + std::to_string(port));
    pack.set_bool(lt::settings_pack::enable_dht, false);
    pack.set_bool(lt::settings_pack::enable_lsd, false);
    pack.set_bool(lt::settings_pack::enable_upnp, false);
    pack.set_bool(lt::settings_pack::enable_natpmp, false);
    pack.set_int(lt::settings_pack::alert_mask, 0);
    session = std::make_unique<lt::session>(lt::session_params(std::move(pack)));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (session->listen_port() == 0 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (session->listen_port() == 0) throw std::runtime_error("the peer's session does not listen");
  }
  uint16_t port() const { return session->listen_port(); }
  // Seeds the manifest's torrent from origin (its files are trusted).
  void seed(const std::string &kop, const std::string &origin)
  {
    lt::add_torrent_params atp;
    atp.ti = std::make_shared<lt::torrent_info>(lt::span<const char>(kop.data(), std::ptrdiff_t(kop.size())), lt::from_span);
    atp.save_path = origin;
    atp.flags = lt::torrent_flags::seed_mode;
    lt::error_code ec;
    torrents.push_back(session->add_torrent(std::move(atp), ec));
    if (ec) throw std::runtime_error("the peer cannot seed: " + ec.message());
  }
  // Connects every torrent to a session on 127.0.0.1:port, as a swarm's
  // peers learn of each other from the tracker. Without it the launcher's
  // own attempt, over uTP, was often the only connection, and on loopback a
  // slow one.
  void connectTo(uint16_t port)
  {
    for (const lt::torrent_handle &t : torrents) t.connect_peer({lt::make_address_v4("127.0.0.1"), port});
  }
  // Payload bytes sent, over every torrent.
  uint64_t uploaded() const
  {
    uint64_t total = 0;
    for (const lt::torrent_handle &t : torrents) total += uint64_t(t.status().total_payload_upload);
    return total;
  }

private:
  std::unique_ptr<lt::session> session;
  std::vector<lt::torrent_handle> torrents;
};

std::string mib(double bytes)
{
  return road_mib(bytes);
}

// Called about ten times a second while a job runs.
std::function<void()> while_waiting;

// Prints the progress line: redrawn in place on a terminal (drawn is what
// stands there), a plain line elsewhere.
void show_progress(const char *step, const RoadProgress &p, bool tty, std::string &drawn)
{
  const std::string line = road_progress_line(step, p, tty ? road_terminal_width(STDOUT_FILENO) : 80, tty);
  if (!tty)
    printf("%s\n", line.c_str());
  else if (line != drawn)
    printf("\r\033[K%s", line.c_str());
  drawn = line;
  fflush(stdout);
}

// Runs the driver's job, printing its status changes and a progress line a
// second, and resetting the watchdog as the main loop does; fails on an
// error, an interruption or the time limit. A job that keeps seeding ends its
// run here once it is complete.
double run_job(DownloaderProject &dp, const char *what, const Options &opt, bool keeps_seeding = false)
{
  const bool tty = isatty(STDOUT_FILENO);
  const auto start = std::chrono::steady_clock::now();
  dp.run();
  std::string lastStatus, drawn;
  auto nextLine = start;
  for (;;)
  {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (app::watchdog) app::watchdog->counter = 0;
    if (while_waiting) while_waiting();
    const auto now = std::chrono::steady_clock::now();
    const std::string status = dp.getStatusText();
    if (status != lastStatus && !status.empty())
    {
      printf("%s[%s] %s\n", tty ? "\r\033[K" : "", what, status.c_str());
      lastStatus = status;
      drawn.clear();
    }
    const bool done = !dp.active() || (keeps_seeding && dp.isComplete());
    // A terminal gets the line redrawn in place; a pipe or a file a plain
    // line every 2 s.
    if (tty || now >= nextLine || done)
    {
      nextLine = now + std::chrono::seconds(2);
      // The status page's source: the current job's project, asked directly.
      Kovala2DownloaderNetStatus n{};
      IKovala2DownloaderProject *project = dp.registeredProject;
      RoadProgress p;
      if (project && project->getNetStatus(&n))
      {
        p.state = project->getState();
        p.wanted = n.wanted;
        p.toDownload = n.toDownload;
        p.speed = int64_t(n.httpDownloadSpeed) + n.p2pDownloadSpeed;
        p.peers = n.p2pPeers;
        p.webSeeds = n.httpPeers;
      }
      // A finished job's project is gone: its last line stands.
      if (p.state < 0 && done) break;
      show_progress(what, p, tty, drawn);
    }
    if (done) break;
    if (interrupted) fail(std::string(what) + ": interrupted");
    if (now - start > std::chrono::seconds(opt.timeoutS))
      fail(std::string(what) + ": no result after " + std::to_string(opt.timeoutS) + " s (status: " + status + ")");
  }
  if (tty && !drawn.empty()) printf("\n");
  if (!dp.isComplete())
    fail(std::string(what) + " failed: " + (dp.getErrorText().empty() ? dp.getStatusText() : dp.getErrorText()));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Whether 127.0.0.1:port can be listened on now; else errno's text in why.
bool port_free(int port, std::string &why)
{
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  const bool ok = fd >= 0 && bind(fd, (sockaddr *)&a, sizeof(a)) == 0;
  why = ok ? "" : strerror(errno);
  if (fd >= 0) close(fd);
  return ok;
}

// The port asked for, or when it is busy the next free one above it (the
// launcher's BitTorrent ports do the same), said on the screen.
int port_or_next(int port, const char *what, int skip_to)
{
  std::string why;
  if (port_free(port, why)) return port;
  const std::string first = why;
  // "the services' port", "the peer's port".
  const std::string whose = std::string(what) + (std::string(what).back() == 's' ? "'" : "'s");
  for (int p = std::max(skip_to, port + 1); p <= 65535; p++)
    if (port_free(p, why))
    {
      printf("The %s port %d is busy (%s); taking %d\n", whose.c_str(), port, first.c_str(), p);
      return p;
    }
  fail("the " + whose + " port " + std::to_string(port) + " is busy (" + first + ") and no port above it is free");
}

int free_port()
{
  const int port = road_free_port();
  if (!port) fail("no free port for the status page");
  return port;
}

bool parse(int argc, char **argv, Options &opt)
{
  for (int i = 1; i < argc; i++)
  {
    const std::string a = argv[i];
    auto value = [&](int &out)
    {
      if (i + 1 >= argc) return false;
      char *end = nullptr;
      const long v = strtol(argv[++i], &end, 10);
      if (!end || *end || v < 0 || v > 65535) return false;
      out = int(v);
      return true;
    };
    if (a == "--help" || a == "-h")
    {
      fputs(USAGE, stdout);
      exit(0);
    }
    else if (a == "--keep-running")
      opt.keepRunning = true;
    else if (a == "--services-down")
      opt.servicesDown = true;
    else if (a == "--no-peer")
      opt.peer = false;
    else if (a == "--verbose")
      opt.verbose = true;
    else if (a == "--headless")
      opt.headless = true;
    else if (a == "--auto-close")
      opt.autoClose = true;
    else if (a == "--close-window")
      opt.closeWindow = true;
    else if (a == "--launcher" && i + 1 < argc)
      opt.launcherDir = argv[++i];
    else if (a == "--folder" && i + 1 < argc)
      opt.folder = argv[++i];
    else if (a == "--game" && i + 1 < argc)
      opt.game = argv[++i];
    else if (a == "--generate-only" && i + 1 < argc)
      opt.generateOnly = argv[++i];
    else if ((a == "--size" && value(opt.sizeMiB) && opt.sizeMiB >= 1 && opt.sizeMiB <= 4096) ||
             (a == "--port-base" && value(opt.portBase) && opt.portBase >= 1024 && opt.portBase <= 65535 - 12) ||
             (a == "--timeout" && value(opt.timeoutS) && opt.timeoutS > 0))
      continue;
    else
    {
      fprintf(stderr, "demoRoad: bad option %s (--size: 1 to 4096 MiB, --port-base: 1024 to 65523)\n\n%s", a.c_str(), USAGE);
      return false;
    }
  }
  if (opt.headless && (opt.autoClose || opt.closeWindow))
  {
    fprintf(stderr, "demoRoad: --auto-close and --close-window are for the windowed road, not --headless\n\n%s", USAGE);
    return false;
  }
  if (opt.folder.empty() && opt.generateOnly.empty())
  {
    fprintf(stderr, "demoRoad: --folder is required\n\n%s", USAGE);
    return false;
  }
  return true;
}

// What the demo markup lays out where (demoScreen.h), as the probes read it.
const char DEMO_CAPTION[] = "Torvex Launcher";
const int CLEAR_TOLERANCE = 8;
// Text is antialiased: its pixels are those near the text's colour.
const int TEXT_TOLERANCE = 48, TEXT_MIN_PIXELS = 20;
ShotBox box(const demo_screen::Box &b)
{
  return {b.x, b.y, b.w, b.h};
}
const ShotBox PROGRESS_BOX = box(demo_screen::PROGRESS), STATUS_BOX = box(demo_screen::STATUS),
              VERSION_BOX = box(demo_screen::VERSION), EXIT_BUTTON = box(demo_screen::EXIT);
const uint32_t HOST_CLEAR = demo_screen::CLEAR, PROGRESS_FILL = demo_screen::PROGRESS_FILL,
               TEXT_COLOUR = demo_screen::STATUS_TEXT;

const char XVFB_SCREEN[] = "1280x800x24";
// The longest wait for a screenshot's probes to pass once its step is done.
const int SHOT_WAIT_S = 20;

// Runs a helper program to its end (bounded), its output to the road's
// stdout or to /dev/null; its exit code, or -1.
int run_tool(const std::vector<std::string> &argv, bool quiet, int timeout_ms = 30000)
{
  std::string why;
  RoadChild c = road_spawn(argv, ".", {}, quiet ? "/dev/null" : "/dev/stderr", why);
  if (c.pid < 0) return -1;
  if (!road_wait(c, timeout_ms))
  {
    road_end_group(c, 1000);
    return -1;
  }
  return road_exit_code(c.status);
}

// The files' sizes match before their digests are worth reading.
bool sizes_match(const std::string &folder, const std::vector<GameFile> &files)
{
  std::error_code ec;
  for (const GameFile &f : files)
    if (fs::file_size(folder + "/" + f.path, ec) != f.content.size() || ec) return false;
  return true;
}

// What the status page's socket says of the launcher's job.
struct StatusPoll
{
  bool answered = false; // a document, or the socket closed for want of a job
  bool done = false;     // no job at work: none registered, or one finished or seeding with nothing left
  RoadProgress progress;
};

StatusPoll status_poll(int port)
{
  static const char *const STATES[] = {"Idle", "Checking", "Preparing", "Copying", "Downloading", "Finished", "Seeding"};
  StatusPoll r;
  wstest::WsClient ws(port, "/?status", ("http://127.0.0.1:" + std::to_string(port)).c_str());
  if (!ws.connected() || !ws.send("status")) return r;
  const std::string doc = ws.next(2000);
  if (doc.empty())
  {
    r.answered = r.done = ws.waitClosed(1000);
    return r;
  }
  Json::Value d;
  Json::CharReaderBuilder rb;
  std::string errs;
  std::istringstream in(doc);
  if (!Json::parseFromStream(rb, in, &d, &errs) || !d.isArray() || d.empty()) return r;
  const Json::Value &o = d[0];
  r.answered = true;
  const std::string state = o["state"].asString();
  for (int i = 0; i < int(std::size(STATES)); i++)
    if (state == STATES[i]) r.progress.state = i;
  r.progress.wanted = o["wanted"].asInt64();
  r.progress.toDownload = o["to_download"].asInt64();
  r.progress.speed = o["p2p_download_speed"].asInt64() + o["http_download_speed"].asInt64();
  r.progress.peers = o["total_peers_used"].asInt();
  r.progress.webSeeds = o["http_peers_available"].asInt();
  r.done = (state == "Finished" || state == "Seeding") && r.progress.toDownload == 0;
  return r;
}

std::string first_failure(std::initializer_list<std::string> results)
{
  for (const std::string &r : results)
    if (!r.empty()) return r;
  return std::string();
}

struct Road
{
  explicit Road(const Options &o) : opt(o) {}

  const Options opt;
  fs::path root, launcher;
  DemoGame game;
  std::unique_ptr<FakeServices> services;
  std::unique_ptr<DemoPeer> peer;
  std::string trackers = "[]";
  int statusPort = 0;
  std::string install;
  // The peer's announces seen; what v1 and v2 fetched.
  size_t announcesSeen = 0;
  uint64_t fetched1 = 0, fetched2 = 0;
  double t1 = 0;
  // The headless road's packs folder.
  std::string packsFolder;
  // The windowed road's launcher, its display and its output.
  std::string out;
  RoadDisplay display;
  std::string displayName;
  std::string xvfbState;
  bool privateDisplay = false;
  uint64_t before1 = 0, peerBefore1 = 0;
  std::chrono::steady_clock::time_point launched;
  RoadChild child;
  bool tty = false;
  std::string drawn;
  // Where the current job's part of the launcher's output begins.
  size_t errorsFrom = 0;
  unsigned long window = 0;
  Shot shot1, shot2;

  uint64_t peerBytes() const { return peer ? peer->uploaded() : 0; }

  void stopXvfb()
  {
    display.close();
    if (!xvfbState.empty()) run_tool({"/bin/bash", ZARVO_XVFB_FIXTURE, "stop", xvfbState}, true);
  }

  // Waits, a poll every 200 ms, until done() holds; fails on Ctrl-C, the
  // launcher's end and the time limit. With a progress step, the job's
  // progress line from the status page's socket: redrawn in place on a
  // terminal, a plain line every 2 s elsewhere.
  double wait_for(const std::string &step, const std::function<bool()> &done, int timeout_s, const char *progress = nullptr)
  {
    const auto start = std::chrono::steady_clock::now();
    drawn.clear();
    auto endLine = [&]
    {
      if (tty && !drawn.empty()) printf("\n");
      drawn.clear();
    };
    for (auto nextCheck = start, nextLine = start;;)
    {
      // fail() ends a redrawn line itself.
      if (interrupted) fail(step + ": interrupted");
      if (road_exited(child)) fail(step + ": the launcher ended early (" + road_exit_text(child.status) + ")");
      if (peer && services)
      {
        const std::vector<uint16_t> ports = services->announcedPorts();
        for (; announcesSeen < ports.size(); announcesSeen++) peer->connectTo(ports[announcesSeen]);
      }
      const auto now = std::chrono::steady_clock::now();
      if (now >= nextCheck)
      {
        // The launcher's error ends the step as soon as its window shows it.
        if (progress)
          if (const std::string error = road_launcher_error(read_file(out), errorsFrom); !error.empty())
            fail(step + ": " + error);
        if (done())
        {
          endLine();
          return std::chrono::duration<double>(now - start).count();
        }
        nextCheck = now + std::chrono::milliseconds(500);
      }
      if (progress && now >= nextLine)
      {
        nextLine = now + std::chrono::seconds(tty ? 1 : 2);
        const StatusPoll poll = status_poll(statusPort);
        // Between two jobs nothing is registered: no line then.
        if (poll.progress.state >= 0) show_progress(progress, poll.progress, tty, drawn);
      }
      if (now - start > std::chrono::seconds(timeout_s)) fail(step + ": no result after " + std::to_string(timeout_s) + " s");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }

  // The window's picture once the probes pass: the script shows a job's end
  // at its next poll, a second or so later. Written to name whether or not
  // they pass; a probe still failing after SHOT_WAIT_S fails the road.
  void screenshot(const char *name, Shot &shot, const std::function<std::string(const Shot &)> &probes)
  {
    const std::string path = (root / name).string();
    std::string bad = "no picture of the window";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::min(opt.timeoutS, SHOT_WAIT_S));
    do {
      if (interrupted) fail(std::string(name) + ": interrupted");
      if (road_exited(child)) fail(std::string(name) + ": the launcher ended early (" + road_exit_text(child.status) + ")");
      std::string whyNot;
      if (!(window = display.find(DEMO_CAPTION, child.pid)) || !display.grab(window, shot, whyNot))
        bad = whyNot.empty() ? "the launcher's window is gone" : whyNot;
      else if ((bad = probes(shot)).empty())
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    } while (std::chrono::steady_clock::now() < end);
    if (shot.width > 0 && !shot_write_png(path, shot)) fail("cannot write " + path);
    if (shot.width > 0) printf("Screenshot: %s\n", path.c_str());
    if (!bad.empty()) fail(std::string(name) + ": " + bad);
  }
};

void RoadDeleter::operator()(Road *road) const
{
  delete road;
}

std::unique_ptr<Road, RoadDeleter> road_new(const Options &opt)
{
  return std::unique_ptr<Road, RoadDeleter>(new Road(opt));
}

int generate_only(const Options &opt)
{
  const fs::path dir = fs::absolute(opt.generateOnly);
  fs::remove_all(dir);
  fs::create_directories(dir);
  const DemoGame game = make_game(dir, opt.sizeMiB);
  put(dir / (std::string(PROJECT) + "-1.0.kop"), game.kop1);
  put(dir / (std::string(PROJECT) + "-2.0.kop"), game.kop2);
  // Written last: a game without it is remade.
  put(dir / "demo.stamp", "size " + std::to_string(opt.sizeMiB) + "\n");
  return 0;
}

void open_folder(Road &road)
{
  const Options &opt = road.opt;
  signal(SIGINT, on_signal);
  signal(SIGTERM, on_signal);
  signal(SIGPIPE, SIG_IGN);

  const fs::path root = road.root = fs::absolute(opt.folder);
  const fs::path launcher = road.launcher = root / "launcher";
  std::error_code ec;
  if (fs::exists(root, ec) && !fs::is_empty(root, ec)) fail(root.string() + " is not empty: the demo needs a folder of its own");
  fs::create_directories(launcher);
  // A shared lock on the folder while the road runs: ./run.sh --clean
  // removes only folders it can lock alone. Left to the process's end.
  if (const int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd < 0 || flock(fd, LOCK_SH) != 0)
    fail("cannot lock " + root.string() + ": " + strerror(errno));
  printf("Demo folder: %s\n", root.c_str());
}

// The game, both versions: the one the build made when it has this size,
// else made now.
void get_game(Road &road)
{
  const Options &opt = road.opt;
  DemoGame &game = road.game;
  if (!opt.game.empty() && prebuilt_size(opt.game) == opt.sizeMiB)
  {
    printf("Demo game (%d MiB) made by the build in %s\n", opt.sizeMiB, opt.game.c_str());
    game = load_game(opt.game, opt.sizeMiB);
  }
  else
  {
    printf("Generating the demo game (%d MiB)...\n", opt.sizeMiB);
    game = make_game(road.root, opt.sizeMiB);
  }
  const std::vector<GameFile> &v1 = game.v1, &unpacked = game.unpacked;
  const uint64_t changedBytes = game.changedBytes;
  printf(
      "v1: %zu files: the packs data, maps (a zip archive of %zu) and res, and base files; v2: 3 changed, 1 removed, 1 added,\n"
      "    1 only touched (%s changed)\n",
      v1.size(), unpacked.size(), mib(changedBytes).c_str());
}

void start_services(Road &road)
{
  const Options &opt = road.opt;
  std::unique_ptr<FakeServices> &services = road.services;
  std::unique_ptr<DemoPeer> &peer = road.peer;
  std::string &trackers = road.trackers;
  const std::string &kop1 = road.game.kop1;
  const fs::path origin1 = road.game.folder / "origin1";
  try
  {
    services = std::make_unique<FakeServices>(
        origin1.string(), uint16_t(opt.portBase ? port_or_next(opt.portBase, "services", opt.portBase + 13) : 0));
  }
  catch (const std::exception &e)
  {
    fail(std::string("cannot start the local services: ") + e.what());
  }
  services->publishGame("1.0", kop1);
  if (opt.peer)
  {
    try
    {
      peer = std::make_unique<DemoPeer>(opt.portBase ? port_or_next(opt.portBase + 12, "peer", opt.portBase + 13) : 0);
      peer->seed(kop1, origin1.string());
    }
    catch (const std::exception &e)
    {
      fail(e.what());
    }
    services->trackerPeers({peer->port()});
    trackers = "[\"" + services->announceUrl() + "\"]";
  }
  services->cdnReply(R"({"status":"OK","trackers":)" + trackers + R"(,"seeds":[{"tier":1,"url":")" + services->seedUrl() +
                     R"("}],"speed_min":0,"speed_good":0})");
  printf("Services on %s (manifest %s, CDN %s, web seed %s%s)\n", services->url("/").c_str(), services->kopUrl().c_str(),
         services->cdnUrl().c_str(), services->seedUrl().c_str(),
         peer ? (", tracker " + services->announceUrl() + " naming the peer 127.0.0.1:" + std::to_string(peer->port())).c_str()
              : "");
}

// The launcher folder, as a launcher ships: its configuration, and its
// assets: for the window the program and its image, copied (the program's
// own folder is its launcher folder), loose files for the headless road.
void write_launcher_folder(Road &road)
{
  const Options &opt = road.opt;
  const std::unique_ptr<FakeServices> &services = road.services;
  const fs::path &launcher = road.launcher;
  const int statusPort = road.statusPort =
      opt.portBase ? port_or_next(opt.portBase + 1, "status page", opt.portBase + 13) : free_port();
  std::string config = "language:t=\"English\"\nlauncher{}\nwebStatusEnabled:b=yes\n";
  config += "webStatusPort:i=" + std::to_string(statusPort) + "\n";
  config += "services{\n  kopUrl:t=\"" + services->kopUrl() + "\"\n  versionUrl:t=\"" + services->versionUrl() +
            "\"\n  cdnConfUrl:t=\"" + services->cdnUrl() +
            "\"\n  tracker:t=\"\"\n  retracker:t=\"\"\n"
            "  listenInterface:t=\"127.0.0.1\"\n  portMapping:b=no\n  dht:b=no\n  lsd:b=no\n  dhtRouter:t=\"\"\n";
  if (opt.portBase)
    config += "  portFrom:i=" + std::to_string(opt.portBase + 2) + "\n  portTo:i=" + std::to_string(opt.portBase + 11) + "\n";
  // The news listener's certificate is signed by the services' own CA.
  put(launcher / "news-ca.pem", services->caPem());
  config += "  caCertificate{\n    host:t=\"127.0.0.1\"\n    file:t=\"news-ca.pem\"\n  }\n";
  config += "}\n";
  // The demo script fetches its news over https.
  config += "newsUrl:t=\"" + services->newsUrl("/news") + "\"\n";
  // The news page's lines, as the demo markup styles them.
  services->newsReply("/news", 200,
                      "newsItem { text:t=\"The demo game's v1 is out\" }\nnewsItem { text:t=\"v2 follows during this road\" }\n");
  put(launcher / "config.blk", config);
}

// The launcher's assets and status pages, its application layer started
// and the content driver set to the demo game.
void headless_start(Road &road)
{
  const Options &opt = road.opt;
  const fs::path &launcher = road.launcher;
  const int statusPort = road.statusPort;
  const fs::path assets = launcher / "launcher.vromfs.bin";
  put(assets / "app_properties.blk", "appId:t=\"demo_launcher\"\ncaption:t=\"@loc:caption@\"\nregKey:t=\"Software\\Demo\"\n");
  put(assets / "main.csv", "id;English\ncaption;Torvex Launcher\n"
                           "kovala/checking_files;Checking files\nkovala/download_complete;Complete\n"
                           "kovala/downloading;Downloading\nkovala/downloading_kop;Downloading the manifest\n"
                           "kovala/error;Error\nkovala/err_access_rights;No access rights\n"
                           "kovala/err_cdn_conf;Cannot get the download configuration from %s\n"
                           "kovala/err_disk_msg;Disk error\nkovala/err_downloader_busy;The downloader is busy\n"
                           "kovala/err_free_space;Not enough free space\nkovala/err_kop_error;The manifest service failed\n"
                           "kovala/err_kop_format;The manifest is damaged\nkovala/err_remove_file;Cannot remove a file\n"
                           "kovala/err_rename_file;Cannot rename a file\nkovala/err_write_kop;Cannot write the manifest\n"
                           "kovala/patch_preparing;Preparing the resource patch\nkovala/patch_gameres;Patching resources\n"
                           "kovala/patch_tex;Patching textures\nkovala/patch_finishing;Finishing the resource patch\n");
  put(assets / "version.txt", "1.0.0\n");
  // The launcher's own status pages.
  const std::string page = read_file(std::string(ZARVO_LAUNCHER_RES_DIR) + "/webui.html");
  const std::string statusLine = read_file(std::string(ZARVO_LAUNCHER_RES_DIR) + "/launcher-status.html");
  if (page.empty() || statusLine.empty()) fail(std::string("no status pages in ") + ZARVO_LAUNCHER_RES_DIR);
  put(assets / "webui.html", page);
  put(assets / "launcher-status.html", statusLine);
  setenv("XDG_CONFIG_HOME", (launcher / "xdg").c_str(), 1);
  if (chdir(launcher.c_str()) != 0) fail("cannot enter " + launcher.string());

  const std::string logPath = (launcher / "demoRoad.log").string();
  start_classic_debug_system(logPath.c_str());
  // The engine's log has no info level: the launcher and the updater say
  // what they do at debug, and only the BitTorrent engine's routine alerts
  // go below it, as remarks. Those are the bulk of a run's log, so they
  // come only when asked for.
  if (!opt.verbose)
  {
    const int quiet[] = {LOGLEVEL_REMARK};
    debug_setup_tags_raw(nullptr, 0, quiet, 1, nullptr, 0);
  }
  KoDebug::setExternalDebug(&kovala_debug_to_log);
  app::current_dir = KoPath(launcher.string());
  const char *args[] = {"launcher", "-nocheck"};
  KoConfig cmd;
  cmd.parseCommandLine(args, 2, 1);
  if (!app::init(cmd)) fail("app::init failed with code " + std::to_string(app::return_code) + " (log " + logPath + ")");
  if (wstest::http_get(statusPort, "/") != "200 " + page ||
      wstest::http_get(statusPort, "/launcher-status") != "200 " + statusLine)
  {
    std::string why;
    fail("the status server on 127.0.0.1:" + std::to_string(statusPort) + " does not serve the status pages" +
         (port_free(statusPort, why) ? std::string(" (nothing listens there)") : " (the port: " + why + ")") + "; log " +
         logPath);
  }
  printf("Status page: http://127.0.0.1:%d/ (a short line: /launcher-status)\n", statusPort);

  if (opt.servicesDown)
  {
    road.services.reset();
    printf("Services stopped\n");
  }

  DownloaderProject &dp = *app::downloader_project;
  dp.setDownloadFolder("games/demo");
  dp.setProject(PROJECT);
  dp.seedingOn = false;
  road.install = (launcher / "games/demo").string();
  // The launcher's scripts ask for optional content with a request file per
  // pack in the packs folder; each job's project scans it.
  const std::string packsFolder = road.packsFolder = std::string(dp.getPacksFolder().c_str());
  for (const char *pack : PACKS) put(fs::path(packsFolder) / (std::string(pack) + ".rq2"), "");
}

void headless_install_v1(Road &road)
{
  const Options &opt = road.opt;
  const std::unique_ptr<FakeServices> &services = road.services;
  const std::string &install = road.install, &packsFolder = road.packsFolder;
  const std::vector<GameFile> &v1 = road.game.v1, &unpacked = road.game.unpacked;
  DownloaderProject &dp = *app::downloader_project;
  // The peer answers the launcher's announces by connecting to it.
  while_waiting = [&road]
  {
    if (!road.peer || !road.services) return;
    const std::vector<uint16_t> ports = road.services->announcedPorts();
    for (; road.announcesSeen < ports.size(); road.announcesSeen++) road.peer->connectTo(ports[road.announcesSeen]);
  };
  const uint64_t before1 = services ? services->seedBytes() : 0, peerBefore1 = road.peerBytes();
  const double t1 = road.t1 = run_job(dp, "install v1", opt);
  const uint64_t fromPeer1 = road.peerBytes() - peerBefore1;
  const uint64_t fetched1 = road.fetched1 = services->seedBytes() - before1 + fromPeer1;
  if (std::string bad = first_mismatch(install, v1); !bad.empty()) fail("after v1, " + bad + " differs from the manifest");
  if (std::string bad = first_mismatch(install, unpacked); !bad.empty()) fail("after v1, " + bad + " was not unpacked");
  if (std::string bad = first_pack_not_at(packsFolder, "1.0"); !bad.empty()) fail("after v1, the pack " + bad + " is not at 1.0");
  printf("v1 installed in %s: %s (%s of it from the peer) in %.1f s (%s/s)\n", install.c_str(), mib(fetched1).c_str(),
         mib(fromPeer1).c_str(), t1, mib(fetched1 / std::max(t1, 0.001)).c_str());
}

// v2 published: the driver finds it and updates. A torrent's web seed is
// the CDN's; the update's torrent gets a second seed address.
void headless_update_v2(Road &road)
{
  const Options &opt = road.opt;
  const std::unique_ptr<FakeServices> &services = road.services;
  const std::unique_ptr<DemoPeer> &peer = road.peer;
  const std::string &install = road.install, &packsFolder = road.packsFolder;
  const std::vector<GameFile> &v2 = road.game.v2;
  const uint64_t changedBytes = road.game.changedBytes;
  const std::string &removed = road.game.removed, &touched = road.game.touched, &kop2 = road.game.kop2;
  const fs::path origin2 = road.game.folder / "origin2";
  DownloaderProject &dp = *app::downloader_project;
  services->seedRoot(origin2.string());
  services->publishGame("2.0", kop2);
  if (peer) peer->seed(kop2, origin2.string());
  services->cdnReply(R"({"status":"OK","trackers":)" + road.trackers + R"(,"seeds":[{"url":")" + services->seedUrl() +
                     R"("},{"url":")" + services->url("/seed2/") + R"("}]})");
  const uint64_t before2 = services->seedBytes(), touchedBefore = services->seedBytes(touched), peerBefore2 = road.peerBytes();
  run_job(dp, "update v2", opt);
  const uint64_t fromPeer2 = road.peerBytes() - peerBefore2;
  const uint64_t fetched2 = road.fetched2 = services->seedBytes() - before2 + fromPeer2;
  if (std::string bad = first_mismatch(install, v2); !bad.empty()) fail("after v2, " + bad + " differs from the manifest");
  if (dp.getVersion() != "2.0") fail("after the update the version is " + dp.getVersion());
  if (std::string bad = first_pack_not_at(packsFolder, "2.0"); !bad.empty()) fail("after v2, the pack " + bad + " is not at 2.0");
  // The touched file keeps its bytes and takes the new time.
  const int64_t touchedTime = int64_t(KoFs::getFileTime(install + "/" + touched));
  const uint64_t touchedFetched = services->seedBytes(touched) - touchedBefore;
  if (touchedTime != V2_TIME || touchedFetched != 0)
    fail("the only touched " + touched + " has the time " + std::to_string(touchedTime) + " and " +
         std::to_string(touchedFetched) + " bytes of it were fetched");
  printf("%s only touched: its new time set, nothing fetched\n", touched.c_str());
  printf("v2 installed: %s fetched (%s from the peer) for %s changed (%.2fx)%s\n", mib(fetched2).c_str(), mib(fromPeer2).c_str(),
         mib(changedBytes).c_str(), double(fetched2) / double(changedBytes),
         fs::exists(install + "/" + removed) ? "; the removed file stays" : "");
  // Pieces hold one file each here, so only the changed files' pieces
  // travel, plus at most a piece of rounding per file.
  if (fetched2 < changedBytes || fetched2 > changedBytes + 6 * uint64_t(PIECE_SIZE))
    fail("the update fetched " + std::to_string(fetched2) + " bytes for " + std::to_string(changedBytes) + " changed");
}

// Fast check of the installed game, with one file damaged on disk: the
// check finds it and the driver fetches it again.
void headless_fast_check(Road &road)
{
  const Options &opt = road.opt;
  const std::string &install = road.install;
  const std::vector<GameFile> &v2 = road.game.v2;
  DownloaderProject &dp = *app::downloader_project;
  std::error_code ec;
  const std::string damaged = v2[1].path;
  // A fast check compares sizes and times, not contents: the damage is a cut.
  fs::resize_file(install + "/" + damaged, fs::file_size(install + "/" + damaged) / 2, ec);
  if (ec) fail("cannot damage " + damaged + ": " + ec.message());
  printf("Damaged %s; fast check...\n", damaged.c_str());
  // The launcher keeps seeding after it; the last job's completion is not
  // this one's.
  dp.setCheckGameUpdate(false);
  dp.seedingOn = true;
  dp.setComplete(false);
  const double t3 = run_job(dp, "fast check", opt, true);
  if (std::string bad = first_mismatch(install, v2); !bad.empty())
    fail("after the fast check, " + bad + " differs from the manifest");
  printf("Fast check passed in %.1f s; %s repaired\n", t3, damaged.c_str());
}

// Seeding; the status page's socket describes it.
void headless_seeding(Road &road)
{
  const Options &opt = road.opt;
  const int statusPort = road.statusPort;
  std::string doc;
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(opt.timeoutS);
       doc.find("\"state\":\"Seeding\"") == std::string::npos;)
  {
    if (interrupted) fail("seeding: interrupted");
    if (std::chrono::steady_clock::now() > end) fail("the status page's socket answers \"" + doc + "\", not seeding");
    if (app::watchdog) app::watchdog->counter = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    doc = status_document(statusPort);
  }
  if (doc.find("\"project_size\":") == std::string::npos) fail("the status page's socket answers \"" + doc + "\"");
  // The whole document goes to the log; the screen gets what it says.
  while (!doc.empty() && doc.back() == '\n') doc.pop_back();
  debug("The status page's socket answers: %s", doc.c_str());
  {
    Json::Value d;
    Json::CharReaderBuilder rb;
    std::string errs;
    std::istringstream in(doc);
    if (!Json::parseFromStream(rb, in, &d, &errs) || !d.isArray() || d.empty())
      fail("the status page's socket answers no document: \"" + doc + "\"");
    const Json::Value &o = d[0];
    printf("Seeding v2; the status page's socket says: %s, %.0f%% of %s wanted, %s uploaded, %d peers\n",
           o["state"].asString().c_str(), o["progress"].asDouble() * 100, mib(o["wanted"].asDouble()).c_str(),
           mib(o["uploaded"].asDouble()).c_str(), o["total_peers_used"].asInt());
  }
  if (opt.keepRunning)
  {
    printf("Status page http://127.0.0.1:%d/ ; Ctrl-C ends\n", statusPort);
    fflush(stdout);
    while (!interrupted)
    {
      if (app::watchdog) app::watchdog->counter = 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
}

int headless_end(Road &road)
{
  app::stop_evt.set();
  app::shutdown(true);
  road.services.reset();
  road.peer.reset();
  printf("Road passed: v1 installed (%s in %.1f s), v2 updated (%s fetched for %s changed), fast check repaired 1 file\n",
         mib(road.fetched1).c_str(), road.t1, mib(road.fetched2).c_str(), mib(road.game.changedBytes).c_str());
  close_debug_files();
  return 0;
}

// The demo launcher copied in, the display (the user's when it opens, else
// a private Xvfb), the launcher started, its window up and its status page
// served. With the services down the road ends here, with the window's error.
void windowed_start(Road &road)
{
  const Options &opt = road.opt;
  const fs::path &root = road.root, &launcher = road.launcher;
  RoadDisplay &display = road.display;
  const fs::path from = fs::absolute(opt.launcherDir);
  std::error_code ec;
  for (const char *name : {"zarlauncher", "launcher.vromfs.bin"})
  {
    fs::copy_file(from / name, launcher / name, fs::copy_options::overwrite_existing, ec);
    if (ec && fs::is_regular_file(from / name))
    {
      // The demo launcher is there: the copy's own disk failed it.
      std::error_code sec;
      const fs::space_info space = fs::space(launcher, sec);
      fail("cannot copy " + (from / name).string() + " to " + launcher.string() + " (" + ec.message() + "): its disk has " +
           (sec ? std::string("an unknown amount") : mib(double(space.available))) + " free for " +
           mib(double(fs::file_size(from / name, sec))));
    }
    if (ec)
      fail("cannot copy " + (from / name).string() + " (" + ec.message() +
           "): build the target zarlauncher_demoLauncher, or give --launcher");
  }
  const std::string out = road.out = (root / "launcher.out").string();

  // The display: the user's when it opens, else a private Xvfb.
  std::string &displayName = road.displayName;
  std::string &xvfbState = road.xvfbState;
  if (const char *d = getenv("DISPLAY"); d && *d && display.open(d))
    displayName = d;
  else
  {
    xvfbState = (root / "xvfb" / "display").string();
    if (run_tool({"/bin/bash", ZARVO_XVFB_FIXTURE, "start", xvfbState, XVFB_SCREEN}, true) != 0)
      fail("no X display: $DISPLAY " + std::string(d && *d ? "does not open" : "is not set") +
           " and a private Xvfb does not start (scripts/xvfbFixture.sh; is xvfb installed?)");
    displayName = read_file(xvfbState);
    while (!displayName.empty() && isspace((unsigned char)displayName.back())) displayName.pop_back();
    if (!display.open(displayName)) fail("the private Xvfb's display " + displayName + " does not open");
  }
  road.privateDisplay = !xvfbState.empty();

  if (opt.servicesDown)
  {
    road.services.reset();
    printf("Services stopped\n");
  }

  // v1's bytes are counted from before the launcher starts: its first job
  // may be done before its window shows.
  road.before1 = road.services ? road.services->seedBytes() : 0;
  road.peerBefore1 = road.peerBytes();
  road.launched = std::chrono::steady_clock::now();
  std::string why;
  std::vector<std::pair<std::string, std::string>> env = {{"DISPLAY", displayName},
                                                          {"XDG_CONFIG_HOME", (launcher / "xdg").string()}};
#if defined(__SANITIZE_ADDRESS__)
  // A sanitizer build's launcher unloads Mesa's driver at its exit, and the
  // blocks the driver keeps for the process's life are then reported as
  // leaks of no module: no fault of the launcher's, and its exit code is
  // what the road checks.
  const char *asan = getenv("ASAN_OPTIONS");
  env.push_back({"ASAN_OPTIONS", std::string(asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0"});
#endif
  RoadChild &child = road.child = road_spawn({(launcher / "zarlauncher").string(), "-dontrunstartapp", "-copy_log_to_stdout"},
                                             launcher.string(), env, out, why);
  if (child.pid < 0)
  {
    road.stopXvfb();
    fail("cannot start the launcher: " + why);
  }
  printf("Launcher: pid %d on display %s\nIts output: %s\n", int(child.pid), displayName.c_str(), out.c_str());
  fflush(stdout);
  before_fail_exit = [&road, &child, out]
  {
    fflush(stdout);
    if (!road_exited(child))
    {
      fprintf(stderr, "Ending the launcher (pid %d) and its process group\n", int(child.pid));
      if (!road_end_group(child, 5000)) fprintf(stderr, "Its process group outlives SIGKILL\n");
    }
    else
      road_end_group(child, 5000); // whatever it started
    fprintf(stderr, "The launcher %s; the end of %s:\n%s", road_exit_text(child.status).c_str(), out.c_str(),
            road_tail(out, 30).c_str());
    road.stopXvfb();
  };

  road.tty = isatty(STDOUT_FILENO);

  // The window up and its status page served.
  unsigned long &window = road.window;
  const int statusPort = road.statusPort;
  road.wait_for(
      "the launcher's window", [&] { return (window = display.find(DEMO_CAPTION, child.pid)) != 0; }, opt.timeoutS);
  road.wait_for(
      "the launcher's status page", [&] { return wstest::http_get(statusPort, "/").rfind("200 ", 0) == 0; }, opt.timeoutS);
  printf("Window \"%s\" shown; status page: http://127.0.0.1:%d/ (a short line: /launcher-status)\n", DEMO_CAPTION, statusPort);
  fflush(stdout);

  if (opt.servicesDown)
  {
    // The script's job fails at once; it says so in the window.
    std::string line;
    road.wait_for(
        "the downloader's error",
        [&]
        {
          const std::string text = read_file(out);
          const size_t at = text.find("Downloader error: ");
          if (at == std::string::npos) return false;
          line = text.substr(at + 18, text.find('\n', at) - at - 18);
          return true;
        },
        opt.timeoutS);
    Shot shot;
    // The status line shows the error once the script has polled it.
    road.screenshot("shot-error.png", shot,
                    [&](const Shot &sh) { return probe_text(sh, STATUS_BOX, TEXT_COLOUR, TEXT_TOLERANCE, TEXT_MIN_PIXELS); });
    fail("install v1 failed: " + line);
  }
  road.install = (launcher / "games/demo").string();
}

// v1, installed by the demo script's first job.
void windowed_install_v1(Road &road)
{
  const std::string &install = road.install;
  const DemoGame &game = road.game;
  const std::vector<GameFile> &v1 = game.v1;
  const int statusPort = road.statusPort;
  road.wait_for(
      "install v1",
      [&]
      {
        return sizes_match(install, v1) && first_mismatch(install, v1).empty() &&
               first_mismatch(install, game.unpacked).empty() && status_poll(statusPort).done;
      },
      road.opt.timeoutS, "install v1");
  const uint64_t fromPeer1 = road.peerBytes() - road.peerBefore1,
                 fetched1 = road.fetched1 = road.services->seedBytes() - road.before1 + fromPeer1;
  const double t1 = road.t1 = std::chrono::duration<double>(std::chrono::steady_clock::now() - road.launched).count();
  printf("v1 installed in %s: %s (%s of it from the peer) %.1f s after the launcher's start\n", install.c_str(),
         mib(fetched1).c_str(), mib(fromPeer1).c_str(), t1);
}

void windowed_shot_v1(Road &road)
{
  road.screenshot("shot-v1.png", road.shot1,
                  [&](const Shot &sh)
                  {
                    return first_failure({probe_corners(sh, HOST_CLEAR, CLEAR_TOLERANCE),
                                          probe_fill(sh, PROGRESS_BOX, PROGRESS_FILL, CLEAR_TOLERANCE),
                                          probe_text(sh, STATUS_BOX, TEXT_COLOUR, TEXT_TOLERANCE, TEXT_MIN_PIXELS)});
                  });
}

// v2 published; the script's next job finds and installs it.
void windowed_update_v2(Road &road)
{
  const std::unique_ptr<FakeServices> &services = road.services;
  const std::unique_ptr<DemoPeer> &peer = road.peer;
  const DemoGame &game = road.game;
  const std::string &install = road.install;
  const std::vector<GameFile> &v2 = game.v2;
  const int statusPort = road.statusPort;
  services->seedRoot((game.folder / "origin2").string());
  services->publishGame("2.0", game.kop2);
  if (peer) peer->seed(game.kop2, (game.folder / "origin2").string());
  services->cdnReply(R"({"status":"OK","trackers":)" + road.trackers + R"(,"seeds":[{"url":")" + services->seedUrl() +
                     R"("},{"url":")" + services->url("/seed2/") + R"("}]})");
  printf("v2 published; waiting for the launcher's next check to find it\n");
  fflush(stdout);
  const uint64_t before2 = services->seedBytes(), peerBefore2 = road.peerBytes();
  road.errorsFrom = read_file(road.out).size();
  road.wait_for(
      "update v2",
      [&] { return sizes_match(install, v2) && first_mismatch(install, v2).empty() && status_poll(statusPort).done; },
      road.opt.timeoutS, "update v2");
  const uint64_t fromPeer2 = road.peerBytes() - peerBefore2,
                 fetched2 = road.fetched2 = services->seedBytes() - before2 + fromPeer2;
  printf("v2 installed: %s fetched (%s from the peer) for %s changed (%.2fx)%s\n", mib(fetched2).c_str(), mib(fromPeer2).c_str(),
         mib(game.changedBytes).c_str(), double(fetched2) / double(game.changedBytes),
         fs::exists(install + "/" + game.removed) ? "; the removed file stays" : "");
  if (fetched2 < game.changedBytes || fetched2 > game.changedBytes + 6 * uint64_t(PIECE_SIZE))
    fail("the update fetched " + std::to_string(fetched2) + " bytes for " + std::to_string(game.changedBytes) + " changed");
}

void windowed_shot_v2(Road &road)
{
  // The version text follows the script's next poll of the installed version.
  road.screenshot(
      "shot-v2.png", road.shot2,
      [&](const Shot &sh) {
        return first_failure({probe_corners(sh, HOST_CLEAR, CLEAR_TOLERANCE), probe_changed(road.shot1, sh, VERSION_BOX)});
      });
}

// The end: "Exit" clicked, or the window's close request, or the user.
int windowed_end(Road &road)
{
  const Options &opt = road.opt;
  const fs::path &launcher = road.launcher;
  RoadDisplay &display = road.display;
  RoadChild &child = road.child;
  unsigned long &window = road.window;
  const bool privateDisplay = road.privateDisplay;
  struct stat configBefore
  {
  };
  stat((launcher / "config.blk").c_str(), &configBefore);
  std::string closedBy = opt.closeWindow ? "its window's close request" : privateDisplay || opt.autoClose ? "\"Exit\"" : "you";
  // Waits for the user to close the window. The road's steps are done, so
  // Ctrl-C now ends the launcher as the window manager's close does.
  auto wait_for_user = [&]
  {
    while (!road_wait(child, 200))
      if (interrupted)
      {
        printf("\nCtrl-C: closing the launcher's window\n");
        fflush(stdout);
        if (!(window = display.find(DEMO_CAPTION, child.pid)) || !display.requestClose(window))
          fail("Ctrl-C: cannot send the launcher's window its close request");
        closedBy = "Ctrl-C (the window's close request)";
        return;
      }
  };
  if (opt.keepRunning && !opt.closeWindow)
  {
    printf("The launcher keeps running; close its window or press Ctrl-C\n");
    fflush(stdout);
    wait_for_user();
  }
  else if (opt.closeWindow)
  {
    if (!display.requestClose(window)) fail("cannot send the window its close request");
  }
  else if (privateDisplay || opt.autoClose)
  {
    const std::string x = std::to_string(EXIT_BUTTON.x + EXIT_BUTTON.w / 2),
                      y = std::to_string(EXIT_BUTTON.y + EXIT_BUTTON.h / 2);
    // The launcher's own window, not another launcher's of the same caption;
    // xdotool clicks inside it (a UTF-8 caption is no WM_NAME that xdotool's
    // search would read).
    if (!(window = display.find(DEMO_CAPTION, child.pid)) ||
        run_tool({"/usr/bin/env", "DISPLAY=" + road.displayName, "xdotool", "mousemove", "--window", std::to_string(window), x, y,
                  "click", "1"},
                 false) != 0)
      fail("xdotool could not click \"Exit\" (is xdotool installed?)");
  }
  else
  {
    printf("The launcher stays open: close its window (or press Ctrl-C) to end the road\n");
    fflush(stdout);
    wait_for_user();
  }
  if (!road_wait(child, opt.timeoutS * 1000)) fail("the launcher did not exit after " + closedBy);
  printf("Launcher exited with %d\n", road_exit_code(child.status));
  fflush(stdout);
  struct stat configAfter
  {
  };
  stat((launcher / "config.blk").c_str(), &configAfter);
  const bool saved =
      configAfter.st_mtim.tv_sec > configBefore.st_mtim.tv_sec ||
      (configAfter.st_mtim.tv_sec == configBefore.st_mtim.tv_sec && configAfter.st_mtim.tv_nsec > configBefore.st_mtim.tv_nsec);
  // The exit sequence once (the script's "onApplicationClose" says so in the
  // log) and the launcher's final line once, whichever way it was ended.
  if (std::string bad = road_end_verdict({closedBy, child.status, read_file(road.out), "demo: closing", saved}); !bad.empty())
    fail(bad);
  before_fail_exit = nullptr;
  road_end_group(child, 5000);
  road.services.reset();
  road.peer.reset();
  road.stopXvfb();
  printf("Road passed: v1 installed (%s in %.1f s), v2 updated (%s fetched for %s changed), both screenshots checked, the "
         "launcher closed by %s\n",
         mib(road.fetched1).c_str(), road.t1, mib(road.fetched2).c_str(), mib(road.game.changedBytes).c_str(), closedBy.c_str());
  return 0;
}
} // namespace road
