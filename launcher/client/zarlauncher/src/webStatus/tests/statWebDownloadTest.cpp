// A WebSocket client on 127.0.0.1 reading the status documents while the
// downloader fetches a small game from a CivetWeb web seed on loopback.
//
// The downloader's public interface cannot switch off UPnP and NAT-PMP, so
// the test runs in a private network namespace holding only the loopback
// device: nothing leaves the machine. Without the right to make one (not
// root) it is skipped.
#include "civetStop.h"
#include "statWebServer.h"
#include "wsClient.h"

#include <testSupport/pollUntil.h>
#include <testSupport/tempDir.h>

#include <gtest/gtest.h>

#include <civetweb.h>
#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/hasher.hpp>

#include <net/if.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>

namespace
{
bool private_loopback_network()
{
  if (unshare(CLONE_NEWNET) != 0) return false;
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  ifreq ifr{};
  snprintf(ifr.ifr_name, sizeof(ifr.ifr_name), "lo");
  bool up = s >= 0 && ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
  ifr.ifr_flags |= IFF_UP;
  up = up && ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
  if (s >= 0) close(s);
  return up;
}

// The game: two files under <base>/proj, its version 2 manifest.
std::string make_game(const std::string &base, int64_t size)
{
  std::string content(size_t(size), 0);
  for (size_t i = 0; i < content.size(); i++) content[i] = char((i * 2654435761u) >> 13);
  std::filesystem::create_directories(base + "/proj/data");
  std::ofstream(base + "/proj/data/big.bin", std::ios::binary) << content;
  std::ofstream(base + "/proj/readme.txt", std::ios::binary) << "read me\n";

  lt::file_storage fs;
  lt::add_files(fs, base + "/proj");
  lt::create_torrent ct(fs, 65536, lt::create_torrent::v1_only | lt::create_torrent::modification_time);
  lt::set_piece_hashes(ct, base);
  lt::entry info = ct.generate()["info"];
  for (lt::entry &f : info["files"].list())
  {
    std::string path = base + "/proj";
    for (const lt::entry &piece : f["path"].list()) path += "/" + piece.string();
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const lt::sha1_hash h = lt::hasher(bytes.data(), int(bytes.size())).final();
    f["sha1"] = std::string(h.data(), h.size());
  }
  lt::entry top(lt::entry::dictionary_t);
  top["info"] = info;
  top["kop"]["project"] = "proj";
  top["kop"]["version"] = "1.0";
  top["kop"]["folder"] = "proj";
  top["kop"]["kop_version"] = lt::entry::integer_type(2);
  std::string out;
  lt::bencode(std::back_inserter(out), top);
  return out;
}

struct Callbacks : IKovala2DownloaderProjectCB
{
  void onProjectState(int, int) override {}
  void onProgress(float) override {}
  void onNetworkStatus(const Kovala2DownloaderNetStatus *) override {}
  void onPackComplete(const char *) override {}
  void onActionTerminated() override {}
  void onBrokenFiles(IKovala2Strings *files) override { files->free(); }
  void onFilesCheckDone() override {}
  void onDownloadDone() override {}
  void onUninstallDone() override {}
  void onPurifyDone() override {}
  void onError(int code) override { error = code; }
  void onTorrentPause(bool) override {}
  void onFilesToDownload(IKovala2Strings *files) override { files->free(); }
  std::atomic<int> error{-1};
};

struct Projects : StatWebServer::IProjectSource
{
  std::atomic<IKovala2DownloaderProject *> project{nullptr};
  IKovala2DownloaderProject *registeredProject() override { return project; }
};
} // namespace

TEST(StatWebDownload, ClientReadsTheDocumentsWhileALoopbackDownloadRuns)
{
  if (!private_loopback_network()) GTEST_SKIP() << "needs a private network namespace (root)";
  testsupport::TempDir dir;
  setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
  const int64_t size = 2 << 20;
  // Seeds hold each version under <project>/<version>/.
  const std::string kop = make_game(dir.file("origin/proj/1.0"), size);
  std::filesystem::create_directories(dir.file("install"));
  std::ofstream(dir.file("install/proj.kop"), std::ios::binary) << kop;

  // The web seed: CivetWeb serving the origin folder, with ranges, slow
  // enough for the download to be seen while it runs (about 3 s).
  mg_init_library(0);
  const int seedPort = wstest::free_port();
  const std::string seedPorts = "127.0.0.1:" + std::to_string(seedPort), root = dir.file("origin");
  const char *seedOptions[] = {"listening_ports", seedPorts.c_str(), "document_root", root.c_str(),
                               "throttle",        "*=700k",          nullptr};
  mg_callbacks none{};
  mg_context *seed = mg_start(&none, nullptr, seedOptions);
  ASSERT_NE(seed, nullptr);

  Projects projects;
  StatWebServer::projects = &projects;
  const int port = wstest::free_port();
  StatWebServer::start(port);
  ASSERT_NE(StatWebServer::pContext, nullptr);

  IKovala2Downloader *loader = kovala2_create_downloader();
  loader->setDHT(false);
  loader->setLSD(false);
  const uint16_t first = uint16_t(wstest::free_port());
  loader->setLookupPorts(first, first);
  loader->addHttpSeed(("http://127.0.0.1:" + std::to_string(seedPort) + "/").c_str(), 1);
  Callbacks cb;
  IKovala2DownloaderProject *p = loader->registerProject("proj", dir.file("install").c_str(), &cb);
  ASSERT_NE(p, nullptr);
  projects.project = p;
  p->download();

  wstest::WsClient ws(port, "/status", ("http://127.0.0.1:" + std::to_string(port)).c_str());
  ASSERT_TRUE(ws.connected());
  // Ask again and again, as the page does, until the download is done; a
  // socket that stops answering ends the wait.
  std::vector<std::string> docs;
  bool answered = true;
  (void)testsupport::poll_until(
      [&]
      {
        docs.push_back(ws.send("?") ? ws.next() : std::string());
        answered = !docs.back().empty() && docs.back().back() == '\n';
        return !answered || docs.back().find("\"state\":\"Seeding\"") != std::string::npos;
      },
      60000);
  ASSERT_TRUE(answered) << "the socket stopped answering: " << docs.back();
  ASSERT_NE(docs.back().find("\"state\":\"Seeding\""), std::string::npos) << "error " << cb.error << ": " << docs.back();
  const std::string sz = std::to_string(size + 8); // and the readme
  EXPECT_NE(docs.back().find("\"downloaded\":" + sz + ","), std::string::npos) << docs.back();
  EXPECT_NE(docs.back().find("\"to_download\":0,"), std::string::npos) << docs.back();
  // Between the last piece and the switch to seeding the state can still say
  // downloading with nothing left; that is fine as long as progress agrees.
  int downloading = 0;
  for (const std::string &d : docs)
    if (d.find("\"state\":\"Downloading\"") != std::string::npos)
    {
      EXPECT_NE(d.find("\"project_size\":" + sz + ","), std::string::npos) << d;
      if (d.find("\"to_download\":0,") == std::string::npos)
        downloading++;
      else
        EXPECT_NE(d.find("\"progress\":1.0,"), std::string::npos) << d;
    }
  EXPECT_GT(downloading, 0);
  projects.project = nullptr;
  p->stop();
  loader->free();
  StatWebServer::stop();
  StatWebServer::projects = nullptr;
  stop_civetweb_promptly(seed);
  unsetenv("XDG_CONFIG_HOME");
}
