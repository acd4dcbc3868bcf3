// The status documents, and the server on 127.0.0.1: its two pages, the
// answers to WebSocket messages, a socket without a project and a socket
// from a foreign page.
#include "fakeDownloader.h"
#include "statWebServer.h"
#include "wsClient.h"

#include <gtest/gtest.h>

#include <civetweb.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Tests the status document and the running server against a fake project, a fake peer list and
// pages held in memory. The document tests call statusDocument directly and compare its text,
// while the server tests use a fixture that starts a real server on a free loopback port and talks
// to it with HTTP requests and web sockets. A last group loads the launcher's own page in headless
// Chromium, steered over its debugging socket, and reads the drawn figures from the DOM. The fakes
// are shared with the server through its static pointers, so they have to outlive it.
class FakePeers final : public IKovala2DownloaderPeers
{
public:
  explicit FakePeers(std::vector<Kovala2DownloaderPeerInfo> p, int *freed) : list(std::move(p)), freed(freed) {}
  uint32_t count() const override { return uint32_t(list.size()); }
  const Kovala2DownloaderPeerInfo *at(uint32_t i) const override { return i < list.size() ? &list[i] : nullptr; }
  void free() override
  {
    ++*freed;
    delete this;
  }

private:
  std::vector<Kovala2DownloaderPeerInfo> list;
  int *freed;
};

// A project that answers only what the server asks.
class FakeProject : public launchertest::FakeProject
{
public:
  Kovala2DownloaderNetStatus status{};
  std::vector<Kovala2DownloaderPeerInfo> peers;
  // Makes getPeersInfo return null, which differs from returning a list with nothing in it.
  bool noPeerList = false;
  // Counts the free() calls on the lists handed out, so a test can tell a leaked list from one
  // freed twice.
  int freed = 0;

  FakeProject()
  {
    // Downloading is the default because that state fills in the figures; tests that want another
    // state set it themselves.
    state = KOVALA2_DL_DOWNLOADING;
    noKop = true;
  }
  bool getNetStatus(Kovala2DownloaderNetStatus *out) const override
  {
    *out = status;
    return true;
  }
  IKovala2DownloaderPeers *getPeersInfo() const override
  {
    // Each call makes a new list with its own copy of the peers, which the caller must free. The
    // cast is needed because the method is const while the list has to raise the counter.
    return noPeerList ? nullptr : new FakePeers(peers, const_cast<int *>(&freed));
  }
};

Kovala2DownloaderPeerInfo peer(const char *ip, int port)
{
  Kovala2DownloaderPeerInfo p;
  // With every flag zero this is an incoming peer, unchoked both ways, over TCP. Tests set just
  // the flags they are about.
  memset(&p, 0, sizeof(p));
  snprintf(p.ip, sizeof(p.ip), "%s", ip);
  p.port = port;
  return p;
}

struct Projects : StatWebServer::IProjectSource
{
  // Left null, it makes the server close a socket at its next message.
  IKovala2DownloaderProject *project = nullptr;
  IKovala2DownloaderProject *registeredProject() override { return project; }
};

struct Pages : StatWebServer::IPageSource
{
  std::map<std::string, std::string> files;
  // The data pointer leads into the string held by the map, so it holds only until that entry is
  // changed or erased.
  bool getFile(const char *name, const char *&data, int &size) override
  {
    auto it = files.find(name);
    // A name that is not in the map makes the server decline the request, which a client sees as a
    // 404.
    if (it == files.end()) return false;
    data = it->second.data();
    size = int(it->second.size());
    return true;
  }
};
} // namespace

TEST(StatWebDocument, StateTexts)
{
  char buf[64];
  // The list goes one past each end of the table: 8 and -1 must give an empty text.
  for (auto [state, text] : std::vector<std::pair<int, const char *>>{{0, "Idle"},
                                                                      {1, "Checking"},
                                                                      {2, "Preparing"},
                                                                      {3, "Copying"},
                                                                      {4, "Downloading"},
                                                                      {5, "Finished"},
                                                                      {6, "Seeding"},
                                                                      {7, "Other"},
                                                                      {8, ""},
                                                                      {-1, ""}})
    EXPECT_STREQ(StatWebServer::koloadStateToString(state, buf, sizeof(buf)), text) << state;
  // A buffer too small: cut, without a terminator.
  char small[4] = {'x', 'x', 'x', 'x'};
  // Only three of the four bytes are offered. State 6 is "Seeding", so "See" is written and the
  // last x shows that nothing went beyond the given size.
  StatWebServer::koloadStateToString(6, small, 3);
  EXPECT_EQ(std::string(small, 4), "Seex");
}

TEST(StatWebDocument, DownloadStateSizesSpeedsAndPeers)
{
  FakeProject p;
  // One half is exact in binary, so the float prints as 0.5 with no rounding digits after the
  // change to double.
  p.status.progress = 0.5f;
  // Larger than 4294967296, so a cut to 32 bits anywhere on the way would show.
  p.status.totalSize = 5000000000ll;
  p.status.wanted = 4000000000ll;
  p.status.downloaded = 1000;
  p.status.toDownload = 3999999000ll;
  p.status.uploaded = 20;
  p.status.numPeers = 2;
  p.status.p2pPeers = 1;
  p.status.httpPeers = 1;
  p.status.uploadSpeed = 3;
  p.status.p2pDownloadSpeed = 4;
  p.status.httpDownloadSpeed = 5;
  p.status.eta = 60;
  p.status.activeTime = 7;
  p.status.finishedTime = 8;
  Kovala2DownloaderPeerInfo a = peer("10.1.2.3", 6881);
  // The shift gives 8589934592, which does the same for the byte counts of a peer.
  a.downloadSpeed = 11, a.uploadSpeed = 12, a.downloaded = 1ll << 33, a.uploaded = 14;
  a.fromTracker = a.fromPex = a.fromResumeData = true;
  a.choked = a.remoteChoked = false; // both unchoked; it connected to us
  a.handshake = a.seed = a.holepunched = true;
  // Time 0 on an incoming connection is the case that must print "N/A".
  a.failcount = 2, a.protocol = 1, a.sendQuota = 100, a.downloadRatePeak = 200, a.roundTripTime = 0;
  snprintf(a.client, sizeof(a.client), "koload/3.3");
  p.peers.push_back(a);
  // The whole text can be compared because the JSON library keeps object members sorted by name,
  // whatever order the server sets them in.
  EXPECT_EQ(StatWebServer::statusDocument(&p),
            "[{\"active_time\":7,\"downloaded\":1000,\"eta\":60,\"finished_time\":8,\"http_download_speed\":5,"
            "\"http_peers_available\":1,\"p2p_download_speed\":4,\"p2p_peers_available\":1,"
            "\"peers\":[{\"peer_client\":\"koload/3.3\",\"peer_download_rate_peak\":200,\"peer_download_speed\":11,"
            "\"peer_downloaded\":8589934592,\"peer_failcount\":2,\"peer_ip\":\"10.1.2.3:6881\",\"peer_protocol\":\"UTP\","
            "\"peer_round_trip_time\":\"N/A\",\"peer_send_quota\":100,\"peer_source\":\"TRACKER PEX RESUMED \","
            "\"peer_state\":\"UNCHOKED R-UNCHOKED INCOMING HANDSHAKE SEED NAT \",\"peer_upload_speed\":12,"
            "\"peer_uploaded\":14}],\"progress\":0.5,\"project_size\":5000000000,\"state\":\"Downloading\","
            "\"to_download\":3999999000,\"total_peers\":1,\"total_peers_used\":2,\"upload_speed\":3,\"uploaded\":20,"
            "\"wanted\":4000000000}]\n");
  // One document asks for one list and frees it once.
  EXPECT_EQ(p.freed, 1);
}

TEST(StatWebDocument, PeerDetailsAndWhatIsLeftOut)
{
  FakeProject p;
  p.status.eta = -1;
  // Checking: the state alone.
  p.state = KOVALA2_DL_CHECKING;
  // The peer must not appear in the document, but its list is still fetched and has to be freed.
  p.peers = {peer("1.1.1.1", 1)};
  EXPECT_EQ(StatWebServer::statusDocument(&p), "[{\"state\":\"Checking\"}]\n");
  EXPECT_EQ(p.freed, 1);
  // What the download waits for, when it says.
  p.statusText = "Waiting for sources: no web seed; 0 peers";
  EXPECT_EQ(StatWebServer::statusDocument(&p),
            "[{\"state\":\"Checking\",\"status\":\"Waiting for sources: no web seed; 0 peers\"}]\n");
  // Cleared so that the documents below carry no status text.
  p.statusText.clear();

  // No peers, no list, an unknown time left.
  p.state = KOVALA2_DL_SEEDING;
  p.noPeerList = true;
  // Here the list is null, not merely empty. The server has to read that as a count of 0 and must
  // not try to free it.
  std::string doc = StatWebServer::statusDocument(&p);
  EXPECT_EQ(doc.find("\"peers\""), std::string::npos);
  // A time left of -1 means unknown and is left out of the document, not written as a negative
  // number.
  EXPECT_EQ(doc.find("\"eta\""), std::string::npos);
  EXPECT_NE(doc.find("\"total_peers\":0,"), std::string::npos);

  // Peers: state flags, protocols and the round-trip time.
  struct Case
  {
    const char *what;
    // Changes a zeroed peer before its document is made. The texts in has must then occur in the
    // document, and those in hasNot must not.
    std::function<void(Kovala2DownloaderPeerInfo &)> set;
    std::vector<std::string> has, hasNot;
  } cases[] = {
      {"choked both ways, we connected",
       [](auto &x) { x.choked = x.remoteChoked = x.localConnection = true; },
       {"\"peer_state\":\"\"", "\"peer_round_trip_time\":0"},
       {}},
      {"every state flag",
       [](auto &x)
       {
         // We made this connection but it is still connecting, so neither round-trip branch
         // applies and the member is missing.
         x.choked = x.remoteChoked = x.localConnection = true;
         x.connecting = x.queued = x.onParole = x.snubbed = true;
       },
       {"\"peer_state\":\"CONNECTING QUEUED ON-PAROLE SNUBBED \""},
       {"peer_round_trip_time"}},
      {"incoming with a time",
       [](auto &x) { x.roundTripTime = 15; },
       {"\"peer_state\":\"UNCHOKED R-UNCHOKED INCOMING \""},
       {"peer_round_trip_time"}},
      {"sources", [](auto &x) { x.fromDht = x.fromLsd = true; }, {"\"peer_source\":\"DHT LSD \""}, {}},
      {"web seed", [](auto &x) { x.protocol = 2; }, {"\"peer_protocol\":\"HTTP BEP19\""}, {}},
      {"HTTP seed", [](auto &x) { x.protocol = 3; }, {"\"peer_protocol\":\"HTTP BEP17\""}, {}},
      {"TCP, from our side",
       [](auto &x) { x.localConnection = true, x.roundTripTime = 9; },
       {"\"peer_protocol\":\"TCP\"", "\"peer_round_trip_time\":9"},
       {}},
      {"another protocol", [](auto &x) { x.protocol = 9; }, {"\"peer_protocol\":\"\""}, {}},
  };
  // The list was switched off for the checks above; without this the document would show no peers
  // at all.
  p.noPeerList = false;
  for (const Case &c : cases)
  {
    Kovala2DownloaderPeerInfo x = peer("::1", 5);
    c.set(x);
    // Replaces the list instead of adding to it, so a text found in the document can only come
    // from the peer of this case.
    p.peers = {x};
    doc = StatWebServer::statusDocument(&p);
    for (const std::string &s : c.has) EXPECT_NE(doc.find(s), std::string::npos) << c.what << ": " << doc;
    for (const std::string &s : c.hasNot) EXPECT_EQ(doc.find(s), std::string::npos) << c.what << ": " << doc;
  }
}

namespace
{
// Runs a real server for each test on a port of its own. The fakes are members, so they exist
// before the server starts and are destroyed after TearDown has stopped it.
struct StatWebServerTest : testing::Test
{
  void SetUp() override
  {
    port = wstest::free_port();
    pages.files = {{"webui.html", "<html>ui</html>"}, {"launcher-status.html", "<html>status</html>"}};
    // Both sources are set before start(), since requests are handled on other threads as soon as
    // the port is open.
    StatWebServer::pages = &pages;
    StatWebServer::projects = &projects;
    StatWebServer::start(port);
    // start() returns nothing, so a port that could not be bound shows only as a null context.
    ASSERT_NE(StatWebServer::pContext, nullptr);
  }
  void TearDown() override
  {
    // The server is stopped before the pointers are cleared, because its threads read them.
    StatWebServer::stop();
    StatWebServer::pages = nullptr;
    StatWebServer::projects = nullptr;
  }
  int port = 0;
  Pages pages;
  Projects projects;
  FakeProject project;
};
} // namespace

TEST_F(StatWebServerTest, ServesItsTwoPagesAndNothingElse)
{
  EXPECT_EQ(wstest::http_get(port, "/"), "200 <html>ui</html>");
  EXPECT_EQ(wstest::http_get(port, "/launcher-status"), "200 <html>status</html>");
  // With a query the root path is no longer the page. Nothing else answers a plain request there,
  // so it ends as a 404.
  EXPECT_EQ(wstest::http_get(port, "/?x=1").substr(0, 3), "404");
  // The file name is what the page source is asked for; it is not a path that the server knows.
  EXPECT_EQ(wstest::http_get(port, "/webui.html").substr(0, 3), "404");
  // The path is still known, but the source now has no file for it, and the server must decline
  // instead of sending an empty page.
  pages.files.erase("launcher-status.html");
  EXPECT_EQ(wstest::http_get(port, "/launcher-status").substr(0, 3), "404");
  // A second start while active changes nothing.
  mg_context *ctx = StatWebServer::pContext;
  StatWebServer::start(port + 1);
  // Had the call started another server, the context would be a new one.
  EXPECT_EQ(StatWebServer::pContext, ctx);
}

TEST_F(StatWebServerTest, AnswersEveryMessageWithTheDocument)
{
  // This state gives the shortest document, so the whole answer can be compared.
  project.state = KOVALA2_DL_CHECKING;
  projects.project = &project;
  wstest::WsClient ws(port, "/ws", nullptr);
  ASSERT_TRUE(ws.connected());
  // The second round shows that the socket stays open after an answer.
  for (int i = 0; i < 2; i++)
  {
    ASSERT_TRUE(ws.send("status?"));
    EXPECT_EQ(ws.next(), "[{\"state\":\"Checking\"}]\n");
  }
  // The project is read at each message.
  FakeProject other;
  other.state = KOVALA2_DL_IDLE;
  other.status.eta = -1;
  projects.project = &other;
  // An empty message still arrives as a text frame, and it is the frame that is answered.
  ASSERT_TRUE(ws.send(""));
  // rfind from position 0 tests for the start of the text. The name "active_time" sorts first in a
  // full document, so this start tells the idle project from the checking one.
  EXPECT_EQ(ws.next().rfind("[{\"active_time\":0,", 0), 0u);

  // Without a project the socket is closed.
  projects.project = nullptr;
  // The missing project is noticed only when a message arrives, so one has to be sent before the
  // socket closes.
  ASSERT_TRUE(ws.send("x"));
  EXPECT_TRUE(ws.waitClosed());
}

TEST_F(StatWebServerTest, RefusesSocketsFromForeignPages)
{
  projects.project = &project;
  const std::string own = "http://127.0.0.1:" + std::to_string(port);
  // On "/" the page request handler acts before the origin is ever checked, while "/ws" gets as
  // far as the socket handler. The connection must fail on both.
  for (const char *path : {"/", "/ws"})
  {
    wstest::WsClient foreign(port, path, "http://evil.example");
    EXPECT_FALSE(foreign.connected()) << path;
  }
  // The query takes this request past the page handler, so the matching origin can be accepted.
  wstest::WsClient mine(port, "/?ws", own.c_str());
  ASSERT_TRUE(mine.connected());
  ASSERT_TRUE(mine.send("x"));
  EXPECT_NE(mine.next().find("\"state\":\"Downloading\""), std::string::npos);
  // "/" without a query is the page, not a socket.
  wstest::WsClient page(port, "/", own.c_str());
  EXPECT_FALSE(page.connected());
}

TEST(StatWebServerNoContext, StopsCleanlyAndWithoutPagesStillServesSockets)
{
  // Neither a context nor a thread exists yet, so this call must return at once.
  StatWebServer::stop(); // not active: nothing
  StatWebServer::pages = nullptr;
  const int port = wstest::free_port();
  StatWebServer::start(port);
  ASSERT_TRUE(StatWebServer::active);
  // With no page source even the root path is declined.
  EXPECT_EQ(wstest::http_get(port, "/").substr(0, 3), "404");
  // No Origin header is sent, as from a client that is not a browser, and the server accepts that.
  wstest::WsClient ws(port, "/x", nullptr);
  ASSERT_TRUE(ws.connected());
  StatWebServer::projects = nullptr;
  // Here the source pointer itself is null, not just the project it would return, and the server
  // must check it before using it.
  ASSERT_TRUE(ws.send("x"));
  EXPECT_TRUE(ws.waitClosed());
  StatWebServer::stop();
  EXPECT_FALSE(StatWebServer::active);
  EXPECT_EQ(StatWebServer::pContext, nullptr);
}

// The launcher's own status pages, served as the launcher serves them: each
// opens a socket the server accepts, and every member it shows is one the
// document has.
TEST_F(StatWebServerTest, TheLaunchersPagesAskTheirSocketForMembersTheDocumentHas)
{
  // A download with a peer we connected to shows every member there is.
  project.status.eta = 5;
  Kovala2DownloaderPeerInfo x = peer("127.0.0.1", 6881);
  // An outgoing peer past its handshake with a time of 9 makes the round-trip member appear, just
  // as the time left of 5 above brings in "eta".
  x.localConnection = true, x.roundTripTime = 9;
  project.peers = {x};
  projects.project = &project;

  struct Page
  {
    const char *file, *path;
    size_t docMembers, peerMembers; // at least: the scan below found them
  };
  // The counts are lower bounds that guard the scan: if the expressions stopped matching the
  // script, both sets would be empty and the loop at the end would pass without checking anything.
  for (const Page &c : {Page{"webui.html", "/", 17, 10}, Page{"launcher-status.html", "/launcher-status", 5, 0}})
  {
    std::ifstream in(std::string(ZARVO_LAUNCHER_RES_DIR) + "/" + c.file, std::ios::binary);
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(page.empty()) << c.file;
    pages.files[c.file] = page;
    // The body must equal the file byte for byte, so a wrong Content-Length would show here.
    EXPECT_EQ(wstest::http_get(port, c.path), "200 " + page) << c.file;

    const std::string socketPath = "/?status";
    // Ties the test to the page: the path used for the socket below is the one the script itself
    // builds.
    ASSERT_NE(page.find("location.host + \"" + socketPath + "\""), std::string::npos) << c.file;
    wstest::WsClient ws(port, socketPath.c_str(), ("http://127.0.0.1:" + std::to_string(port)).c_str());
    ASSERT_TRUE(ws.connected()) << c.file;
    ASSERT_TRUE(ws.send("status"));
    const std::string doc = ws.next();
    // Without a peer in the document the members read from each peer could not be looked up.
    ASSERT_NE(doc.find("\"peers\":[{"), std::string::npos) << doc;

    auto members = [&](const std::regex &re)
    {
      // A set, because a script may read the same member in several places and the counts are
      // meant for distinct names.
      std::set<std::string> out;
      for (auto it = std::sregex_iterator(page.begin(), page.end(), re); it != std::sregex_iterator(); ++it) out.insert((*it)[1]);
      return out;
    };
    // Finds each use of the form doc.name in the script and keeps the name. The peer members are
    // found the same way, so the scan depends on these two variable names in the pages.
    const std::set<std::string> shown = members(std::regex(R"(\bdoc\.([a-z_0-9]+))"));
    const std::set<std::string> perPeer = members(std::regex(R"(\bpeer\.([a-z_0-9]+))"));
    EXPECT_GE(shown.size(), c.docMembers) << c.file;
    EXPECT_GE(perPeer.size(), c.peerMembers) << c.file;
    for (const std::set<std::string> *names : {&shown, &perPeer})
      for (const std::string &m : *names) EXPECT_NE(doc.find("\"" + m + "\":"), std::string::npos) << c.file << ": " << m;
  }
}

namespace
{
// The JSON string that starts at `at` (just after its opening quote), decoded.
std::string json_string(const std::string &s, size_t at)
{
  std::string out;
  // Appends one code point as UTF-8 in one to four bytes. U+00E9 becomes C3 A9: the top bits go
  // into the lead byte and six bits into each byte that follows.
  auto put = [&](unsigned c)
  {
    if (c < 0x80)
      out += char(c);
    else if (c < 0x800)
      out += char(0xC0 | c >> 6), out += char(0x80 | (c & 0x3F));
    else if (c < 0x10000)
      out += char(0xE0 | c >> 12), out += char(0x80 | (c >> 6 & 0x3F)), out += char(0x80 | (c & 0x3F));
    else
      out += char(0xF0 | c >> 18), out += char(0x80 | (c >> 12 & 0x3F)), out += char(0x80 | (c >> 6 & 0x3F)),
          out += char(0x80 | (c & 0x3F));
  };
  // Stops at the first quote that is not escaped. An escaped one is consumed together with its
  // backslash below, so it never reaches this test.
  for (size_t i = at; i < s.size() && s[i] != '"'; i++)
  {
    // A backslash that is the last character has nothing to escape and is copied as it is.
    if (s[i] != '\\' || i + 1 >= s.size())
    {
      out += s[i];
      continue;
    }
    const char e = s[++i];
    if (e == 'n')
      out += '\n';
    else if (e == 't')
      out += '\t';
    else if (e == 'r')
      out += '\r';
    else if (e == 'u' && i + 4 < s.size())
    {
      unsigned c = unsigned(std::stoul(s.substr(i + 1, 4), nullptr, 16));
      // Moves to the last hex digit; the loop's own step then leads to the next character.
      i += 4;
      if (c >= 0xD800 && c < 0xDC00 && i + 6 < s.size() && s[i + 1] == '\\' && s[i + 2] == 'u')
      {
        const unsigned lo = unsigned(std::stoul(s.substr(i + 3, 4), nullptr, 16));
        // Each half carries ten bits. D83D and DE00 give 10000 + F400 + 200, which is 1F600 in
        // hex.
        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
        i += 6;
      }
      put(c);
    }
    else
      out += e;
  }
  return out;
}

// A GET of Chromium's debugging server, which answers HTTP/1.1 only: the
// body, or "" when nothing answered within a few seconds.
std::string devtools_get(int port, const char *path)
{
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return "";
  // The limit holds for each single send or receive, not for the whole exchange.
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string in;
  if (connect(fd, (sockaddr *)&a, sizeof(a)) == 0)
  {
    const std::string req =
        std::string("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
    // MSG_NOSIGNAL turns a connection closed by the other side into an error; otherwise SIGPIPE
    // would end the test program.
    if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) == ssize_t(req.size()))
    {
      char buf[4096];
      // Ends when the peer closes, on an error or timeout, or as soon as the announced length has
      // arrived, so a server that keeps the connection open does not cost the full timeout.
      for (ssize_t n; (n = recv(fd, buf, sizeof(buf), 0)) > 0;)
      {
        in.append(buf, size_t(n));
        const size_t head = in.find("\r\n\r\n");
        const size_t len = in.find("Content-Length:");
        // The length counts only if it stands before the blank line, that is, in the header. The
        // name with its colon is 15 characters long, and the body starts 4 after the start of the
        // blank line.
        if (head != std::string::npos && len != std::string::npos && len < head &&
            in.size() >= head + 4 + std::stoul(in.substr(len + 15)))
          break;
      }
    }
  }
  close(fd);
  const size_t head = in.find("\r\n\r\n");
  // Any status other than 200 is treated like no answer, so the caller simply tries again.
  return in.compare(0, 12, "HTTP/1.1 200") == 0 && head != std::string::npos ? in.substr(head + 4) : "";
}

// Headless Chromium on the status page, driven over its debugging socket:
// one browser for every look. dom() loads the page anew and returns its DOM
// as its script first drew a socket's answer (the next is asked for a
// second later), taken in the page by an observer set up before each
// document loads. A virtual-time dump would race the socket and lose on a
// loaded machine; this waits in real time, each step bounded.
class StatusPageBrowser
{
public:
  // Starts the browser, finds the debugging address of its blank page and installs the observer.
  // Each failure returns early with ready still false, and dom() then gives an empty string, so
  // the test reports it.
  explicit StatusPageBrowser(int port) : url("http://127.0.0.1:" + std::to_string(port) + "/")
  {
    if (!mkdtemp(profile)) return;
    const int debugPort = wstest::free_port();
    // Chromium does not run as root with its sandbox on, hence the flag that turns it off. It also
    // refuses debugging sockets from unknown origins, so the origin that the client below sends is
    // allowed here by name.
    std::vector<std::string> args = {"chromium",
                                     "--headless",
                                     "--no-sandbox",
                                     "--disable-gpu",
                                     "--no-first-run",
                                     std::string("--user-data-dir=") + profile,
                                     "--remote-debugging-port=" + std::to_string(debugPort),
                                     "--remote-allow-origins=http://127.0.0.1:" + std::to_string(port),
                                     "about:blank"};
    std::vector<char *> argv;
    // The pointers lead into the strings of args, which must stay unchanged until the process has
    // been spawned.
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    spawned = posix_spawnp(&pid, "chromium", &fa, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&fa);
    if (!spawned) return;

    // One deadline covers the search for the debugger and the first commands, because leftMs()
    // counts down to it in both.
    until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The debugger's address of the blank page.
    const std::regex pageRe("\"webSocketDebuggerUrl\": *\"ws://127\\.0\\.0\\.1:[0-9]+(/devtools/page/[^\"]+)\"");
    std::string pagePath;
    while (pagePath.empty() && leftMs() > 0)
    {
      const std::string list = devtools_get(debugPort, "/json/list");
      const size_t at = list.find("\"url\": \"about:blank\"");
      // Cuts out the one entry around the blank page's URL by the nearest braces on both sides, so
      // the address of another target is not picked up. A URL that was not found passes through as
      // npos and leaves the entry empty.
      const size_t from = at == std::string::npos ? at : list.rfind('{', at);
      const size_t to = at == std::string::npos ? at : list.find('}', at);
      std::smatch m;
      const std::string entry = from == std::string::npos || to == std::string::npos ? "" : list.substr(from, to - from);
      if (std::regex_search(entry, m, pageRe))
        pagePath = m[1];
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (pagePath.empty()) return;
    // An origin has no path, so the final slash of the URL is dropped.
    cdp = std::make_unique<wstest::WsClient>(debugPort, pagePath.c_str(), url.substr(0, url.size() - 1).c_str());
    // The script keeps the whole DOM the first time the state text no longer says "connecting",
    // then disconnects, so later answers cannot replace that first draw.
    const std::string observe =
        R"js({"source":"new MutationObserver((l, o) => { const s = document.getElementById('state');)js"
        R"js( if (s && s.textContent.indexOf('connecting') < 0) { window.firstDraw = document.documentElement.outerHTML;)js"
        R"js( o.disconnect(); } }).observe(document, {subtree: true, childList: true, characterData: true});"})js";
    // Both commands must succeed before the first navigation. The second makes the observer run in
    // each new document ahead of the page's own scripts.
    ready = cdp->connected() && call("Page.enable", "{}").find("\"result\"") != std::string::npos &&
            call("Page.addScriptToEvaluateOnNewDocument", observe).find("\"result\"") != std::string::npos;
  }

  ~StatusPageBrowser()
  {
    // The debugging socket is closed before the browser it is connected to is told to end.
    cdp.reset();
    if (spawned)
    {
      kill(pid, SIGTERM);
      int st = 0;
      // Waits up to 100 times 50 ms, about 5 seconds, for the browser to end by itself. The loop
      // stops early once waitpid has collected it.
      for (int i = 0; i < 100 && waitpid(pid, &st, WNOHANG) == 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      // Gives 0 only if the browser is still running. If the loop already collected it, this call
      // fails with -1 and no signal goes to a process id that is no longer ours.
      if (waitpid(pid, &st, WNOHANG) == 0)
      {
        kill(pid, SIGKILL);
        waitpid(pid, &st, 0);
      }
    }
    // Removed after the process is gone, since a running browser still writes to its profile.
    std::filesystem::remove_all(profile);
  }

  // The page's first drawn DOM, or "" when it did not come in time.
  std::string dom()
  {
    if (!ready) return "";
    // Each look gets a fresh 60 seconds, independent of how long the start or an earlier look
    // took.
    until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The last document keeps its draw until the new one replaces it: what
    // a look meets there first is cleared.
    const std::string clear = R"js({"expression":"window.firstDraw = ''"})js";
    // The "or empty" part turns an undefined variable into an empty string, so the reply has a
    // string value whether or not the page has drawn.
    const std::string look = R"js({"returnByValue":true,"expression":"window.firstDraw || ''"})js";
    std::string dom;
    if (call("Runtime.evaluate", clear).find("\"result\"") != std::string::npos &&
        call("Page.navigate", "{\"url\":\"" + url + "\"}").find("\"result\"") != std::string::npos)
      while (dom.empty() && leftMs() > 0)
      {
        const std::string reply = call("Runtime.evaluate", look);
        const size_t v = reply.find("\"value\":\"");
        // The search text is 9 characters long, so the decoder starts just after the opening
        // quote. An empty value means that nothing has been drawn yet, and the loop asks again.
        if (v != std::string::npos) dom = json_string(reply, v + 9);
        if (dom.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    return dom;
  }

private:
  // Turns zero or negative once the deadline has passed, which is why the callers compare with 0.
  int leftMs() const
  {
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
  }

  // Sends a command and returns its reply, skipping any event between.
  std::string call(const std::string &method, const std::string &params)
  {
    // The comma belongs to the tag: without it, a search for id 1 would also match a message with
    // id 12.
    const std::string tag = "\"id\":" + std::to_string(++id) + ",";
    if (!cdp->send("{" + tag + "\"method\":\"" + method + "\",\"params\":" + params + "}")) return std::string();
    // Events carry no such id and are passed over. An empty message means a timeout or a closed
    // socket and ends the wait, so callers find no result in the reply and take it as a failure.
    for (std::string r; leftMs() > 0;)
      if ((r = cdp->next(std::max(leftMs(), 1))).find(tag) != std::string::npos || r.empty()) return r;
    return std::string();
  }

  const std::string url;
  // An array and not a constant, because mkdtemp writes the final name over the X characters.
  char profile[32] = "/tmp/statWebChromium.XXXXXX";
  pid_t pid = -1;
  // spawned says that there is a process to end, ready that the debugging socket has accepted the
  // setup. The first can be true without the second.
  bool spawned = false, ready = false;
  // Set anew by the constructor and by each dom(), and read through leftMs() by whatever waits in
  // between.
  std::chrono::steady_clock::time_point until;
  std::unique_ptr<wstest::WsClient> cdp;
  int id = 0;
};

// The text of the row headed by `name` in the figures table, or "absent".
std::string figure(const std::string &dom, const std::string &name)
{
  std::smatch m;
  // The name goes into the expression as it is, so it must hold no characters that are special
  // there. The word "absent" keeps a missing row apart from a row whose cell is empty.
  if (std::regex_search(dom, m, std::regex("<th>" + name + "</th><td>([^<]*)</td>"))) return m[1];
  return "absent";
}
} // namespace

// The status page's script in a real browser: each state shows its own
// figures, and the bar is drawn at the document's value from the first load.
TEST_F(StatWebServerTest, TheStatusPageShowsEachStateTruthfully)
{
  std::ifstream in(std::string(ZARVO_LAUNCHER_RES_DIR) + "/webui.html", std::ios::binary);
  pages.files["webui.html"] = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A missing browser fails the test with a hint; it is not skipped.
  ASSERT_EQ(system("command -v chromium >/dev/null"), 0) << "chromium is not installed (scripts/install-deps.sh)";
  projects.project = &project;
  // A local object, so the browser is closed at the end of the test body, before TearDown stops
  // the server that its page talks to.
  StatusPageBrowser browser(port);

  struct Case
  {
    int state;
    float progress;
    int eta, finished;
    // What the page must show: the state text, the start of the bar's style and two figures, where
    // "absent" stands for a row that is not drawn.
    const char *text, *bar, *timeLeft, *finishedFor;
  };
  // The same time left of -1 reads "unknown" during a download and has no row in the other states.
  // The times check the splitting into minutes: 90 gives "1m 30s", 75 gives "1m 15s" and 3 only
  // "3s".
  const Case cases[] = {
      {KOVALA2_DL_DOWNLOADING, 0.25f, 90, 0, "Downloading", "width: 25%", "1m 30s", "absent"},
      {KOVALA2_DL_DOWNLOADING, 0.5f, -1, 0, "Downloading", "width: 50%", "unknown", "absent"},
      {KOVALA2_DL_SEEDING, 1.0f, -1, 75, "Seeding", "width: 100%", "absent", "1m 15s"},
      {KOVALA2_DL_FINISHED, 1.0f, -1, 3, "Finished", "width: 100%", "absent", "3s"},
      {KOVALA2_DL_CHECKING, 0.0f, -1, 0, "Checking", "width: 0%", "absent", "absent"},
  };
  for (const Case &c : cases)
  {
    project.state = c.state;
    // Reset first, so no figure of the case before is carried over.
    project.status = {};
    project.status.progress = c.progress;
    project.status.wanted = 64 << 20;
    project.status.eta = c.eta;
    project.status.finishedTime = c.finished;
    // Loads the page anew, so each case is judged on a first draw and not on an update of the last
    // one.
    const std::string dom = browser.dom();
    // An assertion that ends the test: without a page each later case would wait out its own time
    // as well.
    ASSERT_NE(dom.find("<span id=\"state\">"), std::string::npos) << "no page from chromium: " << dom;
    EXPECT_NE(dom.find(std::string("<span id=\"state\">") + c.text + "</span>"), std::string::npos) << c.text << dom;
    EXPECT_NE(dom.find(std::string("<div id=\"bar\" style=\"") + c.bar + ";\""), std::string::npos) << c.text << dom;
    // No transition on the first draw: the bar does not grow from 0.
    EXPECT_EQ(dom.find("class=\"moving\""), std::string::npos) << c.text;
    EXPECT_EQ(figure(dom, "Time left"), c.timeLeft) << c.text;
    EXPECT_EQ(figure(dom, "Finished for"), c.finishedFor) << c.text;
    // 64 shifted by 20 bits is 67108864 bytes, exactly 64 MiB. While checking, the document
    // carries no sizes, so the row must be missing instead of showing zero.
    EXPECT_EQ(figure(dom, "Wanted"), c.state == KOVALA2_DL_CHECKING ? "absent" : "64.00 MiB") << c.text;
    EXPECT_NE(dom.find("<span id=\"link\"></span>"), std::string::npos) << c.text;
  }
}
