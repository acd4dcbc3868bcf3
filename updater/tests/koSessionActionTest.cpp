// The action frame: running slots, reporting threads, transfer failures,
// the failback resend of authentication requests, and free() with actions
// in flight.
#include "koLogCapture.h"
#include "koSessionAction.h"
#include "koSessionStatus.h"
#include "koSessionTestKit.h"
#include "koVersion.h"
#include "support/fakeWebService.h"
#include "support/manualClock.h"

#include <atomic>
#include <chrono>
#include <future>

using kotest::FakeKopmaster;
using kotest::HttpReply;
using kotest::HttpServer;
using kotest::ResultLog;

namespace
{
// An authentication request as the login and tag operations make it: a form
// POST whose JSON status word is the result.
class TestAuthAction : public AuthFailbackAction
{
public:
  static constexpr uint32_t actionId = 24;
  static constexpr Kovala2Msg message = 24;

  TestAuthAction(KoSession &session, IKovala2Cb *callback) : AuthFailbackAction(session, callback, actionId, message) {}

  bool run(const std::string &url, bool multipart)
  {
    prepare(multipart);
    return send(url);
  }
  Kovala2Status runSync(const std::string &url, bool multipart)
  {
    prepare(multipart);
    KoBytes body;
    Kovala2Status status = KOVALA2_ERROR;
    if (!sendSync(url, body, status)) return status;
    KoParserVal root;
    return KoSessionStatus::fromJson(body, root);
  }

protected:
  void onAuthResponse(const std::string &, const KoBytes &body) override
  {
    KoParserVal root;
    report(KoSessionStatus::fromJson(body, root), nullptr);
  }

private:
  void prepare(bool multipart)
  {
    path = "/tag.php";
    if (multipart)
      form["tag"] = "beta";
    else
      fields["tag"] = "beta";
  }
};

size_t countLines(const KoLogCapture &log, const std::string &line)
{
  size_t n = 0;
  for (const std::string &l : log.lines()) n += l == line;
  return n;
}

HttpReply slowText(const std::string &body)
{
  HttpReply r = HttpReply::text(200, body);
  r.trickleBytes = 1;
  r.trickleMs = 150;
  return r;
}
} // namespace

class KoSessionActions : public kotest::SessionFixture
{
protected:
  void SetUp() override
  {
    SessionFixture::SetUp();
    ASSERT_EQ(session->setOptionStringSync(KOVALA2_OPT_GAME_VERSION_URL, km.versionUrl().c_str()), 0u);
    ASSERT_EQ(session->setOptionStringSync(KOVALA2_OPT_KOP_URL, km.kopUrl().c_str()), 0u);
  }

  FakeKopmaster km;
};

TEST_F(KoSessionActions, OneRunPerActionIdUntilItsEnd)
{
  km.versionReply(slowText("1.0"));
  ResultLog results;
  Kovala2AsyncCall call{&results, nullptr};
  ASSERT_EQ(session->getRemoteVersionAsync("game", nullptr, &call), 0u);
  ASSERT_NE(call.handle, nullptr);
  Kovala2AsyncCall second{&results, nullptr};
  EXPECT_EQ(session->getRemoteVersionAsync("game", nullptr, &second), 1u);
  EXPECT_EQ(second.handle, nullptr);
  IKovala2String *out = nullptr;
  EXPECT_EQ(session->getRemoteVersionSync("game", nullptr, &out), 1u) << "both forms share the slot";
  EXPECT_EQ(out, nullptr);
  // Another operation has its own slot.
  Kovala2AsyncCall kop{&results, nullptr};
  EXPECT_EQ(session->getCurrentKopAsync("game", &kop), 0u);

  // Still inside its own callback the operation occupies its slot.
  std::vector<Kovala2Status> restarts;
  results.hook = [&](const ResultLog::Entry &e)
  {
    if (e.msg != KOVALA2_MSG_REMOTE_VERSION) return;
    Kovala2AsyncCall again{nullptr, nullptr};
    restarts.push_back(session->getRemoteVersionAsync("game", nullptr, &again));
  };
  ASSERT_TRUE(results.waitCount(2, 10000));
  ASSERT_TRUE(waitIdle(GetVersionAction::actionId));
  EXPECT_EQ(restarts, std::vector<Kovala2Status>{1u});
  results.hook = nullptr;

  km.versionReply(HttpReply::text(200, "1.1"));
  ASSERT_EQ(session->getRemoteVersionAsync("game", nullptr, &call), 0u);
  ASSERT_TRUE(results.waitCount(3, 10000));
  EXPECT_EQ(km.count(FakeKopmaster::versionPath), 2u);
}

TEST_F(KoSessionActions, NullCallRecordAndNullCallback)
{
  EXPECT_EQ(session->getRemoteVersionAsync("game", nullptr, nullptr), 2u);
  EXPECT_EQ(session->getCurrentKopAsync("game", nullptr), 2u);
  Kovala2AsyncCall quiet{nullptr, nullptr};
  ASSERT_EQ(session->getRemoteVersionAsync("game", nullptr, &quiet), 0u);
  EXPECT_NE(quiet.handle, nullptr);
  ASSERT_TRUE(km.server().waitRequests(1, 10000));
  EXPECT_TRUE(waitIdle(GetVersionAction::actionId));
}

TEST_F(KoSessionActions, TransferFailuresBecomeStatuses)
{
  // A port with nobody listening, an error status, a server whose
  // certificate nobody vouches for, an unreadable CA file.
  uint16_t closedPort;
  {
    HttpServer gone;
    closedPort = gone.port();
  }
  kotest::TestCa ca;
  kotest::HttpServerOptions tls;
  tls.tls = true;
  tls.cert = ca.issueServer({"IP:127.0.0.1"});
  HttpServer secure(tls);
  secure.reply("/v", HttpReply::text(200, "1.0"));

  IKovala2String *out = nullptr;
  session->setOptionStringSync(KOVALA2_OPT_GAME_VERSION_URL, ("http://127.0.0.1:" + std::to_string(closedPort) + "/v").c_str());
  EXPECT_EQ(session->getRemoteVersionSync("game", nullptr, &out), 65535u);
  km.versionReply(HttpReply::text(404, "1.0"));
  session->setOptionStringSync(KOVALA2_OPT_GAME_VERSION_URL, km.versionUrl().c_str());
  EXPECT_EQ(session->getRemoteVersionSync("game", nullptr, &out), 65535u);
  session->setOptionStringSync(KOVALA2_OPT_GAME_VERSION_URL, secure.url("/v").c_str());
  EXPECT_EQ(session->getRemoteVersionSync("game", nullptr, &out), 25u);
  const char *badCa[] = {"127.0.0.1", "/nonexistent/ca.pem"};
  ASSERT_EQ(session->setOptionStringsSync(KOVALA2_OPT_CA_CERTIFICATE, badCa, 2), 0u);
  EXPECT_EQ(session->getRemoteVersionSync("game", nullptr, &out), 26u);
  const char *goodCa[] = {"127.0.0.1", ca.caFile().c_str()};
  ASSERT_EQ(session->setOptionStringsSync(KOVALA2_OPT_CA_CERTIFICATE, goodCa, 2), 0u);
  ASSERT_EQ(session->getRemoteVersionSync("game", nullptr, &out), 0u);
  out->free();

  // The asynchronous form reports the same mapping.
  ResultLog results;
  Kovala2AsyncCall call{&results, nullptr};
  km.versionReply(kotest::silentReply());
  session->setOptionStringSync(KOVALA2_OPT_GAME_VERSION_URL, km.versionUrl().c_str());
  ASSERT_EQ(session->setOptionIntSync(KOVALA2_OPT_TOTAL_TIMEOUT, 1), 0u);
  kotest::ManualClock clock;
  const auto ends = endsFirst();
  const size_t asked = km.server().requestCount();
  ASSERT_EQ(session->getRemoteVersionAsync("game", nullptr, &call), 0u);
  ASSERT_TRUE(km.server().waitRequests(asked + 1, 5000));
  clock.advance(1000);
  ASSERT_TRUE(results.waitCount(1, 10000));
  EXPECT_EQ(results.first().status, 23u);
  EXPECT_FALSE(results.first().hasResult);
}

TEST_F(KoSessionActions, BlockingRequestsEndAtTheSessionLimit)
{
  km.versionReply(kotest::silentReply());
  ASSERT_EQ(session->setOptionIntSync(KOVALA2_OPT_BLOCKING_TIMEOUT, 30), 0u);
  // The limit is the session's, not the low-speed rule's ten seconds.
  KoHttp::self().lowSpeedLimit = 0;
  kotest::ManualClock clock;
  IKovala2String *out = nullptr;
  std::future<Kovala2Status> status =
      std::async(std::launch::async, [&] { return session->getRemoteVersionSync("game", nullptr, &out); });
  ASSERT_TRUE(km.server().waitRequests(1, 5000));
  clock.advance(29999);
  EXPECT_NE(status.wait_for(std::chrono::milliseconds(200)), std::future_status::ready);
  clock.advance(1);
  ASSERT_EQ(status.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(status.get(), 23u);
  EXPECT_EQ(out, nullptr);
}

TEST_F(KoSessionActions, LockIsFreeOnceACallHasReturned)
{
  km.versionReply(HttpReply::text(200, "ERROR"));
  IKovala2String *out = nullptr;
  IKovala2Binary *bin = nullptr;
  bool differs = false;
  EXPECT_EQ(session->getRemoteVersionSync("game", nullptr, &out), 65535u);
  EXPECT_EQ(session->getRemoteVersionSync(nullptr, nullptr, &out), 2u);
  EXPECT_EQ(session->checkVersionSync("/nonexistent", "game", &differs), 7u);
  EXPECT_EQ(session->getCurrentKopSync("game", &bin), 65535u);
  std::future<int> other = std::async(std::launch::async, [&] { return session->getStateSync(); });
  ASSERT_EQ(other.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(other.get(), 0);
}

TEST_F(KoSessionActions, FreeStopsWhatIsInFlight)
{
  km.versionReply(kotest::silentReply());
  km.kopReplies({FakeKopmaster::kopReply(kotest::md5Hex("x"), km.publish("/m/game.kop", kotest::silentReply()))});
  ResultLog results;
  Kovala2AsyncCall version{&results, nullptr}, kop{&results, nullptr};
  ASSERT_EQ(session->getRemoteVersionAsync("game", nullptr, &version), 0u);
  ASSERT_EQ(session->getCurrentKopAsync("game", &kop), 0u);
  ASSERT_TRUE(km.server().waitRequests(3, 10000)) << "version, service and download requests";

  KoLogCapture log;
  const auto start = std::chrono::steady_clock::now();
  session->free();
  session = nullptr;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(log.has("Action 8 is active, stop it"));
  EXPECT_TRUE(log.has("Action 27 is active, stop it"));
  const std::vector<ResultLog::Entry> all = results.all();
  ASSERT_EQ(all.size(), 2u);
  for (const ResultLog::Entry &e : all)
  {
    EXPECT_EQ(e.status, 65535u) << "message " << e.msg;
    EXPECT_FALSE(e.hasResult);
  }
  EXPECT_EQ(km.count(FakeKopmaster::kopPath), 1u) << "a stopped download is not retried";
}

TEST_F(KoSessionActions, FreeWaitsForAnActionThatWillNotStop)
{
  // An action whose stop changes nothing: free() keeps waiting, and saying
  // so, until the action leaves its slot by itself.
  struct Stubborn : AsyncAction
  {
    using AsyncAction::AsyncAction;
    void stop() override { ++stops; }
    std::atomic<int> stops{0};
  };
  Stubborn *action = new Stubborn(*session, nullptr, 30, 30);
  EXPECT_TRUE(session->running(30));
  std::thread ender(
      [&]
      {
        std::this_thread::sleep_for(std::chrono::milliseconds(350));
        std::lock_guard<const KoCriticalSection> guard(session->lock);
        EXPECT_EQ(action->stops.load(), 1);
        delete action;
      });
  KoLogCapture log;
  session->free();
  session = nullptr;
  ender.join();
  EXPECT_TRUE(log.has("Action 30 is active, stop it"));
  EXPECT_GE(countLines(log, "Action 30 is still active, waiting more"), 2u);
}

// ---------------------------------------------------------------- failback

class KoSessionFailback : public kotest::SessionFixture
{
protected:
  static void SetUpTestSuite() { ca = new kotest::TestCa(); }
  static void TearDownTestSuite()
  {
    delete ca;
    ca = nullptr;
  }

  void SetUp() override
  {
    SessionFixture::SetUp();
    kotest::HttpServerOptions tls;
    tls.tls = true;
    tls.cert = ca->issueServer({"IP:127.0.0.1"});
    failback = std::make_unique<HttpServer>(tls);
    // The failback address is a bare address; the port rides along with it.
    const std::string address = "127.0.0.1:" + std::to_string(failback->port());
    ASSERT_EQ(session->setOptionStringSync(KOVALA2_OPT_FAILBACK_IP, address.c_str()), 0u);
    const char *caPair[] = {"127.0.0.1", ca->caFile().c_str()};
    ASSERT_EQ(session->setOptionStringsSync(KOVALA2_OPT_CA_CERTIFICATE, caPair, 2), 0u);
    EXPECT_EQ(session->getAuthFailbackUrl("/tag.php"), "https://" + address + "/tag.php");
  }

  Kovala2Status startAuth(ResultLog &results, bool multipart = false)
  {
    Kovala2AsyncCall call{&results, nullptr};
    return koStartAsync<TestAuthAction>(*session, false, &call, primary.url("/tag.php"), multipart);
  }

  static kotest::TestCa *ca;
  HttpServer primary;
  std::unique_ptr<HttpServer> failback;
};
kotest::TestCa *KoSessionFailback::ca = nullptr;

TEST_F(KoSessionFailback, OneResendAndOneReport)
{
  primary.reply("/tag.php", HttpReply::text(500, "down"));
  failback->reply("/tag.php", HttpReply::text(200, "{\"status\":\"ALREADY\"}"));
  for (bool multipart : {false, true})
  {
    SCOPED_TRACE(multipart ? "multipart" : "form fields");
    KoLogCapture log;
    ResultLog results;
    const size_t before = failback->requestCount();
    ASSERT_EQ(startAuth(results, multipart), 0u);
    ASSERT_TRUE(results.waitCount(1, 10000));
    ASSERT_TRUE(waitIdle(TestAuthAction::actionId));
    EXPECT_EQ(results.all().size(), 1u);
    EXPECT_EQ(results.first().status, 6u);
    EXPECT_EQ(countLines(log, "Couldn't work with /tag.php, doing failback call"), 1u);
    ASSERT_EQ(failback->requestCount(), before + 1);
    const kotest::HttpRequest resent = failback->lastRequest();
    EXPECT_TRUE(resent.tls);
    EXPECT_EQ(resent.path, "/tag.php");
    if (multipart)
      EXPECT_NE(resent.body.find("name=\"tag\"\r\n\r\nbeta\r\n"), std::string::npos);
    else
      EXPECT_EQ(kotest::formFields(resent.body).at("tag"), "beta");
  }
}

TEST_F(KoSessionFailback, ATimeoutIsResentAndASecondFailureReported)
{
  primary.reply("/tag.php", kotest::silentReply());
  failback->reply("/tag.php", HttpReply::text(502, ""));
  ASSERT_EQ(session->setOptionIntSync(KOVALA2_OPT_TOTAL_TIMEOUT, 1), 0u);
  KoLogCapture log;
  ResultLog results;
  kotest::ManualClock clock;
  const auto ends = endsFirst();
  ASSERT_EQ(startAuth(results), 0u);
  ASSERT_TRUE(primary.waitRequests(1, 5000));
  clock.advance(1000);
  ASSERT_TRUE(results.waitCount(1, 10000));
  ASSERT_TRUE(waitIdle(TestAuthAction::actionId));
  EXPECT_EQ(results.all().size(), 1u);
  EXPECT_EQ(results.first().status, 65535u) << "the failback request's own failure";
  EXPECT_EQ(countLines(log, "Couldn't work with /tag.php, doing failback call"), 1u);
  EXPECT_EQ(failback->requestCount(), 1u);
}

TEST_F(KoSessionFailback, DisabledFailbackReportsTheFirstFailure)
{
  primary.reply("/tag.php", kotest::silentReply());
  ASSERT_EQ(session->setOptionIntSync(KOVALA2_OPT_FAILBACK, 0), 0u);
  ASSERT_EQ(session->setOptionIntSync(KOVALA2_OPT_TOTAL_TIMEOUT, 1), 0u);
  KoLogCapture log;
  ResultLog results;
  kotest::ManualClock clock;
  const auto ends = endsFirst();
  ASSERT_EQ(startAuth(results), 0u);
  ASSERT_TRUE(primary.waitRequests(1, 5000));
  clock.advance(1000);
  ASSERT_TRUE(results.waitCount(1, 10000));
  ASSERT_TRUE(waitIdle(TestAuthAction::actionId));
  EXPECT_EQ(results.first().status, 23u);
  EXPECT_FALSE(log.hasPart("doing failback call"));
  EXPECT_EQ(failback->requestCount(), 0u);
}

TEST_F(KoSessionFailback, ACancelIsNotResent)
{
  primary.reply("/tag.php", kotest::silentReply());
  KoLogCapture log;
  ResultLog results;
  ASSERT_EQ(startAuth(results), 0u);
  ASSERT_TRUE(primary.waitRequests(1, 10000));
  session->free();
  session = nullptr;
  ASSERT_EQ(results.all().size(), 1u);
  EXPECT_EQ(results.first().status, 65535u);
  EXPECT_FALSE(log.hasPart("doing failback call"));
  EXPECT_EQ(failback->requestCount(), 0u);
}

TEST_F(KoSessionFailback, BlockingForm)
{
  primary.reply("/tag.php", HttpReply::text(500, "down"));
  failback->reply("/tag.php", HttpReply::text(200, "{\"status\":\"OK\"}"));
  KoLogCapture log;
  EXPECT_EQ(koRunSync<TestAuthAction>(*session, false, primary.url("/tag.php"), false), 0u);
  EXPECT_EQ(countLines(log, "Couldn't work with /tag.php, doing failback call"), 1u);
  EXPECT_EQ(failback->requestCount(), 1u);

  ASSERT_EQ(session->setOptionIntSync(KOVALA2_OPT_FAILBACK, 0), 0u);
  EXPECT_EQ(koRunSync<TestAuthAction>(*session, false, primary.url("/tag.php"), true), 65535u);
  EXPECT_EQ(failback->requestCount(), 1u);

  // A request that needs a login is refused before it is made.
  EXPECT_EQ(koRunSync<TestAuthAction>(*session, true, primary.url("/tag.php"), false), 4u);
  ResultLog results;
  Kovala2AsyncCall call{&results, nullptr};
  EXPECT_EQ(koStartAsync<TestAuthAction>(*session, true, &call, primary.url("/tag.php"), false), 4u);
  EXPECT_EQ(primary.requestCount(), 2u);
}
