// The session object: option numbers and their effects, endpoint defaults
// and overrides, the process-wide client tables, the user-agent text, the
// manifest path and a release with nothing running.
#include "koLogCapture.h"
#include "koSessionTestKit.h"
#include "support/httpServer.h"
#include "support/tempFolder.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

class KoSessionOptions : public kotest::SessionFixture
{
};

namespace
{
Kovala2SessionOptions opt(int n)
{
  return Kovala2SessionOptions(n);
}
} // namespace

TEST_F(KoSessionOptions, FreshSessionState)
{
  EXPECT_EQ(session->getStateSync(), 0);
  EXPECT_EQ(static_cast<void *>(session->item()), static_cast<void *>(static_cast<IKovala2ItemProc *>(session)));
  EXPECT_NE(session->user(), nullptr);
  EXPECT_NE(session->game(), nullptr);
  for (uint32_t id = 0; id < KoSession::actionCount; ++id) EXPECT_FALSE(session->running(id));
  EXPECT_TRUE(session->failbackEnabled());
  EXPECT_EQ(session->blockingTimeout(), KoSession::defaultBlockingTimeout);
  EXPECT_EQ(session->endpoint(KoSession::EP_HARCOVE_APP_DATA), "");
  EXPECT_EQ(session->endpoint(KoSession::EP_HARCOVE_PURCHASE_GOLD), "");
  EXPECT_EQ(session->endpoint(KoSession::EP_HARCOVE_PAYMENT_CONF), "");
  // Every address default is https on its service's path.
  const std::pair<KoSession::Endpoint, const char *> paths[] = {
      {KoSession::EP_LOGIN, "/login.php"},
      {KoSession::EP_TOKEN_LOGIN, "/login_token.php"},
      {KoSession::EP_PSN_LOGIN, "/login_psn.php"},
      {KoSession::EP_GAME_VERSION, "/koitem/get_version.php"},
      {KoSession::EP_KOP, "/koitem/get_kop.php"},
      {KoSession::EP_SHORT_TOKEN, "/user_stoken.php"},
      {KoSession::EP_SHORT_TOKEN_LOGIN, "/login_stoken.php"},
      {KoSession::EP_TAG_USER, "/tag.php"},
      {KoSession::EP_PENDRA_LOGIN, "/login.php"},
      {KoSession::EP_STEAM_LOGIN, "/login_steam.php"},
      {KoSession::EP_STEAM_LINK, "/steam_link.php"},
      {KoSession::EP_OSTREL_LOGIN, "/login_ostrel.php"},
  };
  for (const auto &[which, path] : paths)
  {
    const std::string url = session->endpoint(which);
    EXPECT_EQ(url.rfind("https://", 0), 0u) << url;
    EXPECT_EQ(url.substr(url.size() - strlen(path)), path) << url;
  }
  const std::string failback = session->endpoint(KoSession::EP_FAILBACK_IP);
  EXPECT_EQ(failback.find('/'), std::string::npos) << failback;
}

TEST_F(KoSessionOptions, IntOptions)
{
  KoHttp &http = KoHttp::self();
  EXPECT_EQ(session->setOptionIntSync(KOVALA2_OPT_CONNECT_TIMEOUT, 7), 0u);
  EXPECT_EQ(http.connectTimeout, 7u);
  EXPECT_EQ(session->requestConnectTimeout(), 7u);
  EXPECT_EQ(session->setOptionIntSync(KOVALA2_OPT_TOTAL_TIMEOUT, 40), 0u);
  EXPECT_EQ(http.totalTimeout, 40u);
  EXPECT_EQ(session->requestTotalTimeout(), 40u);
  // The client's total time-out caps the blocking limit when it is shorter.
  EXPECT_EQ(session->blockingTimeout(), 40u);

  EXPECT_EQ(session->setOptionIntSync(KOVALA2_OPT_REQUEST_CONNECT_TIMEOUT, 3), 0u);
  EXPECT_EQ(session->setOptionIntSync(KOVALA2_OPT_REQUEST_TOTAL_TIMEOUT, 4), 0u);
  EXPECT_EQ(session->requestConnectTimeout(), 3u);
  EXPECT_EQ(session->requestTotalTimeout(), 4u);
  EXPECT_EQ(http.connectTimeout, 7u);
  EXPECT_EQ(http.totalTimeout, 40u);

  EXPECT_EQ(session->setOptionIntSync(KOVALA2_OPT_VERBOSE, 9), 0u);
  EXPECT_TRUE(http.verbose);
  EXPECT_EQ(session->setOptionIntSync(KOVALA2_OPT_VERBOSE, 0), 0u);
  EXPECT_FALSE(http.verbose);

  EXPECT_EQ(session->setOptionIntSync(KOVALA2_OPT_FAILBACK, 0), 0u);
  EXPECT_FALSE(session->failbackEnabled());
  EXPECT_EQ(session->setOptionIntSync(KOVALA2_OPT_FAILBACK, 5), 0u);
  EXPECT_TRUE(session->failbackEnabled());

  EXPECT_EQ(session->setOptionIntSync(KOVALA2_OPT_TOTAL_TIMEOUT, 0), 0u);
  EXPECT_EQ(session->setOptionIntSync(KOVALA2_OPT_BLOCKING_TIMEOUT, 12), 0u);
  EXPECT_EQ(session->blockingTimeout(), 12u);
  // The blocking limit never becomes "no limit": 0 is the default again.
  EXPECT_EQ(session->setOptionIntSync(KOVALA2_OPT_BLOCKING_TIMEOUT, 0), 0u);
  EXPECT_EQ(session->blockingTimeout(), KoSession::defaultBlockingTimeout);
  EXPECT_EQ(session->setOptionIntSync(KOVALA2_OPT_BLOCKING_TIMEOUT, -1), 2u);

  // Numbers that are no int option change nothing.
  for (int n : {0, 6, 10, 15, 16, 18, 23, 25, 100, -5}) EXPECT_EQ(session->setOptionIntSync(opt(n), 1), 2u) << "option " << n;
  EXPECT_EQ(http.connectTimeout, 7u);
}

TEST_F(KoSessionOptions, StringOptionsOverrideRestoreAndLog)
{
  struct Row
  {
    int option;
    KoSession::Endpoint which;
    const char *log;
    Kovala2Status status;
  };
  const Row rows[] = {
      {6, KoSession::EP_LOGIN, "Overrided login URL: ", 0},
      {7, KoSession::EP_TOKEN_LOGIN, "Overrided token login URL: ", 0},
      {8, KoSession::EP_PSN_LOGIN, "Overrided PSN login URL: ", 0},
      {9, KoSession::EP_GAME_VERSION, "Overrided game version URL: ", 0},
      {10, KoSession::EP_KOP, "Overrided .kop download URL: ", 0},
      {11, KoSession::EP_SHORT_TOKEN, "Overrided short token URL: ", 0},
      {12, KoSession::EP_SHORT_TOKEN_LOGIN, "Overrided short token login URL: ", 0},
      {13, KoSession::EP_TAG_USER, "Overrided tag user URL: ", 0},
      {14, KoSession::EP_PENDRA_LOGIN, "Overrided Pendra login URL: ", 0},
      {18, KoSession::EP_FAILBACK_IP, "Overrided failback IP: ", 0},
      {19, KoSession::EP_STEAM_LOGIN, "Overrided Steam login URL: ", 0},
      {20, KoSession::EP_STEAM_LINK, "Overrided Steam link URL: ", 0},
      {21, KoSession::EP_HARCOVE_PURCHASE_GOLD, "Overrided Harcove purchase gold URL: ", 2},
      {22, KoSession::EP_HARCOVE_PAYMENT_CONF, "Overrided Harcove payment conf URL: ", 2},
      {23, KoSession::EP_OSTREL_LOGIN, "Overrided Ostrel login URL: ", 0},
  };
  for (const Row &r : rows)
  {
    SCOPED_TRACE(r.option);
    const std::string def = KoSession::defaultEndpoint(r.which);
    const std::string value = "http://127.0.0.1:9/not validated " + std::to_string(r.option);
    KoLogCapture log;
    EXPECT_EQ(session->setOptionStringSync(opt(r.option), value.c_str()), r.status);
    EXPECT_EQ(session->endpoint(r.which), value);
    EXPECT_TRUE(log.has(r.log + value));
    EXPECT_EQ(session->setOptionStringSync(opt(r.option), ""), r.status);
    EXPECT_EQ(session->endpoint(r.which), def);
    EXPECT_TRUE(log.has(r.log + def));
    session->setOptionStringSync(opt(r.option), value.c_str());
    EXPECT_EQ(session->setOptionStringSync(opt(r.option), nullptr), r.status);
    EXPECT_EQ(session->endpoint(r.which), def);
  }
  for (int n : {0, 1, 5, 15, 16, 17, 24, 99}) EXPECT_EQ(session->setOptionStringSync(opt(n), "x"), 2u) << "option " << n;
}

TEST_F(KoSessionOptions, StringsOptionsReachTheClientTables)
{
  KoHttp &http = KoHttp::self();
  const char *ca[] = {"kop.example", "/etc/test-ca.pem"};
  EXPECT_EQ(session->setOptionStringsSync(KOVALA2_OPT_CA_CERTIFICATE, ca, 2), 0u);
  EXPECT_EQ(http.caCertificates["kop.example"].str(), "/etc/test-ca.pem");
  const char *replace[] = {"kop.example", nullptr};
  EXPECT_EQ(session->setOptionStringsSync(KOVALA2_OPT_CA_CERTIFICATE, replace, 2), 0u);
  EXPECT_TRUE(http.caCertificates["kop.example"].empty());
  EXPECT_EQ(session->setOptionStringsSync(KOVALA2_OPT_CA_CERTIFICATE, ca, 1), 2u);
  const char *noHost[] = {"", "/etc/test-ca.pem"};
  EXPECT_EQ(session->setOptionStringsSync(KOVALA2_OPT_CA_CERTIFICATE, noHost, 2), 2u);
  EXPECT_EQ(session->setOptionStringsSync(KOVALA2_OPT_CA_CERTIFICATE, nullptr, 2), 2u);
  EXPECT_EQ(http.caCertificates.size(), 1u);

  const char *servers[] = {"127.0.0.1:5353", "127.0.0.1:53"};
  EXPECT_EQ(session->setOptionStringsSync(KOVALA2_OPT_DNS_SERVERS, servers, 2), 0u);
  EXPECT_EQ(http.dnsServers, (std::set<std::string>{"127.0.0.1:53", "127.0.0.1:5353"}));
  const char *gap[] = {"127.0.0.2", "", "127.0.0.3"};
  EXPECT_EQ(session->setOptionStringsSync(KOVALA2_OPT_DNS_SERVERS, gap, 3), 2u);
  const char *hole[] = {"127.0.0.2", nullptr};
  EXPECT_EQ(session->setOptionStringsSync(KOVALA2_OPT_DNS_SERVERS, hole, 2), 2u);
  EXPECT_EQ(http.dnsServers.size(), 2u);
  EXPECT_EQ(session->setOptionStringsSync(KOVALA2_OPT_DNS_SERVERS, servers, 0), 0u);
  EXPECT_TRUE(http.dnsServers.empty());

  for (int n : {0, 6, 14, 17, 18, 24}) EXPECT_EQ(session->setOptionStringsSync(opt(n), servers, 2), 2u) << "option " << n;
}

TEST_F(KoSessionOptions, UserAgentTextIsProcessWideAndTheLastOneWins)
{
  KoHttp &http = KoHttp::self();
  IKovala2Session *a = kovala2_create_session("first");
  IKovala2Session *b = kovala2_create_session("second");
  EXPECT_EQ(http.userAgentText, "second");
  IKovala2Session *c = kovala2_create_session(nullptr);
  IKovala2Session *d = kovala2_create_session("");
  EXPECT_EQ(http.userAgentText, "second");

  kotest::HttpServer server;
  server.reply("/v", kotest::HttpReply::text(200, "1.0"));
  ASSERT_EQ(a->setOptionStringSync(KOVALA2_OPT_GAME_VERSION_URL, server.url("/v").c_str()), 0u);
  IKovala2String *version = nullptr;
  ASSERT_EQ(a->item()->getRemoteVersionSync("game", nullptr, &version), 0u);
  version->free();
  EXPECT_EQ(server.lastRequest().header("User-Agent"), "kovala2 lib / second");
  for (IKovala2Session *s : {a, b, c, d}) s->free();
}

TEST_F(KoSessionOptions, ManifestPathOfAProject)
{
  const kotest::TempFolder tmp("koSessionPath");
  const std::filesystem::path dir = tmp.path;
  std::filesystem::create_directories(dir / "v1.2");
  KoPath path;
  EXPECT_FALSE(session->getDescFilePath(dir.c_str(), "game", path));
  EXPECT_EQ(path.str(), (dir / "game.kop").string());
  std::ofstream(dir / "game.kop") << "x";
  EXPECT_TRUE(session->getDescFilePath(dir.c_str(), "game", path));
  // A dotted suffix of the project name gives way to ".kop"; a dot in the
  // folder does not count.
  EXPECT_TRUE(session->getDescFilePath(dir.c_str(), "game.beta", path));
  EXPECT_EQ(path.str(), (dir / "game.kop").string());
  session->getDescFilePath((dir / "v1.2").c_str(), "game", path);
  EXPECT_EQ(path.str(), (dir / "v1.2" / "game.kop").string());
  session->getDescFilePath((dir.string() + "/").c_str(), "game", path);
  EXPECT_EQ(path.str(), (dir / "game.kop").string());
}

TEST_F(KoSessionOptions, FreeWithNothingRunningReturnsAtOnce)
{
  KoLogCapture log;
  const auto start = std::chrono::steady_clock::now();
  session->free();
  session = nullptr;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_FALSE(log.hasPart("Action"));
}
