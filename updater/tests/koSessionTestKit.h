// Shared pieces of the session tests: a fixture that owns one session and
// puts the process-wide HTTP client back as it found it, a callback that
// records what the session reports, and a fixture that points every service
// of the session at a fake web service on loopback.
#pragma once

#include "kovala2.h"
#include "koHttp.h"
#include "koSession.h"
#include "support/downloaderKit.h"
#include "support/fakeWebService.h"
#include "support/httpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kotest
{

// The wall clock in whole seconds as the session reads it: time() runs on
// the coarse clock and can lag it by a tick, a whole second at a boundary.
inline int64_t wallSeconds()
{
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return int64_t(now.tv_sec);
}

// Records every onResult, decoding the result by its message.
class ResultLog : public IKovala2Cb
{
public:
  struct Entry
  {
    Kovala2Msg msg = 0;
    Kovala2Handle handle = nullptr;
    Kovala2Status status = 0;
    bool hasResult = false;
    std::string text;  // string or bytes of the result
    bool flag = false; // the check-version flag
    int number = 0;    // a purchase count
    float rate = 0;    // the gold rate, read at the report
    void *pointer = nullptr;
    // Result objects (user, item, purchase and statistics information),
    // released when the last copy of the entry goes.
    std::shared_ptr<void> object;
    std::thread::id thread;

    template<class T> T *as() const { return static_cast<T *>(object.get()); }
  };

  void onResult(Kovala2Msg msg, Kovala2Handle handle, Kovala2Status status, void *result) override
  {
    Entry e;
    e.msg = msg;
    e.handle = handle;
    e.status = status;
    e.hasResult = result != nullptr;
    e.thread = std::this_thread::get_id();
    if (result) decode(e, result);
    if (hook) hook(e);
    std::lock_guard<std::mutex> guard(lock);
    entries.push_back(e);
    changed.notify_all();
  }

  bool waitCount(size_t n, int ms)
  {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, std::chrono::milliseconds(ms), [&] { return entries.size() >= n; });
  }
  std::vector<Entry> all()
  {
    std::lock_guard<std::mutex> guard(lock);
    return entries;
  }
  Entry first()
  {
    std::lock_guard<std::mutex> guard(lock);
    return entries.empty() ? Entry() : entries.front();
  }

  // Runs inside onResult, on the reporting thread.
  std::function<void(const Entry &)> hook;

private:
  template<class T> static std::shared_ptr<void> own(void *result)
  {
    return std::shared_ptr<void>(result, [](void *p) { static_cast<T *>(p)->free(); });
  }

  static void decode(Entry &e, void *result)
  {
    e.pointer = result;
    switch (e.msg)
    {
      case KOVALA2_MSG_REMOTE_VERSION:
      case KOVALA2_MSG_USER_STOKEN:
      case KOVALA2_MSG_LOGGED_URL:
      case KOVALA2_MSG_STEAM_LINK_TOKEN:
      {
        IKovala2String *s = static_cast<IKovala2String *>(result);
        e.text.assign(s->string(), s->length());
        s->free();
        break;
      }
      case KOVALA2_MSG_GET_KOP:
      case KOVALA2_MSG_LOCAL_VERSION:
      case KOVALA2_MSG_GAME_DATA:
      {
        IKovala2Binary *b = static_cast<IKovala2Binary *>(result);
        e.text.assign(b->data(), b->size());
        b->free();
        break;
      }
      case KOVALA2_MSG_CHECK_VERSION:
        e.flag = *static_cast<bool *>(result);
        break;
      case KOVALA2_MSG_PURCHASES_COUNT:
        e.number = *static_cast<int *>(result);
        break;
      case KOVALA2_MSG_HARCOVE_GOLD_RATE:
        e.rate = *static_cast<float *>(result);
        break;
      case KOVALA2_MSG_USER_INFO:
      case KOVALA2_MSG_BASIC_USER_INFO:
        e.object = own<IKovala2UserInfo>(result);
        break;
      case KOVALA2_MSG_ITEM_INFO:
        e.object = own<IKovala2ItemInfo>(result);
        break;
      case KOVALA2_MSG_MULTI_ITEMS_INFO:
        e.object = own<IKovala2ItemsInfo>(result);
        break;
      case KOVALA2_MSG_MULTI_PURCHASES_COUNT:
        e.object = own<IKovala2ItemPurchases>(result);
        break;
      case KOVALA2_MSG_GET_USER_STATS:
        e.object = own<IKovala2UserStats>(result);
        break;
      default:
        break;
    }
  }

  std::mutex lock;
  std::condition_variable changed;
  std::vector<Entry> entries;
};

class SessionFixture : public ::testing::Test
{
protected:
  void SetUp() override { session = static_cast<KoSession *>(kovala2_create_session(nullptr)); }
  void TearDown() override
  {
    endSession();
    KoHttp &c = KoHttp::self();
    c.connectTimeout = 15;
    c.totalTimeout = 0;
    c.lowSpeedLimit = 64;
    c.lowSpeedTime = 10000;
    c.verbose = false;
    c.caCertificates.clear();
    c.dnsServers.clear();
    c.userAgentText.clear();
  }

  // Waits for an asynchronous action to leave its slot (its end handler).
  bool waitIdle(uint32_t actionId, int ms = 10000)
  {
    return eventually([&] { return !session->running(actionId); }, ms);
  }

  // Frees the session, then waits (on the real clock, bounded) until the
  // threads of its requests have left the pool: past that point none of
  // them reads the library clock or calls a listener again.
  void endSession()
  {
    if (session) session->free();
    session = nullptr;
    EXPECT_TRUE(eventually([] { return KoHttp::self().pool.getThreadsCount() == 0; }, 10000)) << "requests still running";
  }
  // Ends the session when it goes. A test declares it after its own clock
  // and listeners, so that they outlive every thread of the session also
  // when an assertion ends the test early.
  struct SessionEnd
  {
    explicit SessionEnd(SessionFixture *fixture) : fixture(fixture) {}
    SessionEnd(const SessionEnd &) = delete;
    SessionEnd &operator=(const SessionEnd &) = delete;
    ~SessionEnd() { fixture->endSession(); }
    SessionFixture *const fixture;
  };
  [[nodiscard]] SessionEnd endsFirst() { return SessionEnd{this}; }

  KoSession *session = nullptr;
};

// A session whose every address is on `web`, a plain-http fake web service
// on 127.0.0.1 (each endpoint at its default path, the Pendra login host at
// "/pendra/login.php", the fixed services at the server's root), and whose
// failback address is `failback`, an https server with a throw-away CA. The
// online site keeps its default address: nothing ever contacts it, and its
// host is on the default sign-in list.
class ServiceFixture : public SessionFixture
{
public:
  static constexpr const char *pendraPath = "/pendra/login.php";

protected:
  static void SetUpTestSuite() { ca = new TestCa(); }
  static void TearDownTestSuite()
  {
    delete ca;
    ca = nullptr;
  }

  void SetUp() override
  {
    SessionFixture::SetUp();
    const std::pair<int, const char *> endpoints[] = {
        {KOVALA2_OPT_LOGIN_URL, "/login.php"},
        {KOVALA2_OPT_TOKEN_LOGIN_URL, "/login_token.php"},
        {KOVALA2_OPT_PSN_LOGIN_URL, "/login_psn.php"},
        {KOVALA2_OPT_GAME_VERSION_URL, "/koitem/get_version.php"},
        {KOVALA2_OPT_KOP_URL, "/koitem/get_kop.php"},
        {KOVALA2_OPT_SHORT_TOKEN_URL, "/user_stoken.php"},
        {KOVALA2_OPT_SHORT_TOKEN_LOGIN_URL, "/login_stoken.php"},
        {KOVALA2_OPT_TAG_USER_URL, "/tag.php"},
        {KOVALA2_OPT_PENDRA_LOGIN_URL, pendraPath},
        {KOVALA2_OPT_STEAM_LOGIN_URL, "/login_steam.php"},
        {KOVALA2_OPT_STEAM_LINK_URL, "/steam_link.php"},
        {KOVALA2_OPT_HARCOVE_PURCHASE_GOLD_URL, "/purchase_gold.php"},
        {KOVALA2_OPT_HARCOVE_PAYMENT_CONF_URL, "/payment_conf.php"},
        {KOVALA2_OPT_OSTREL_LOGIN_URL, "/login_ostrel.php"},
    };
    for (const auto &[option, path] : endpoints)
      session->setOptionStringSync(Kovala2SessionOptions(option), web.url(path).c_str());
    for (KoSession::Service s : {KoSession::SVC_API, KoSession::SVC_PURCHASE, KoSession::SVC_STATS})
      session->setServiceBase(s, web.url("").c_str());

    HttpServerOptions tls;
    tls.tls = true;
    tls.cert = ca->issueServer({"IP:127.0.0.1"});
    failback = std::make_unique<HttpServer>(tls);
    const std::string address = "127.0.0.1:" + std::to_string(failback->port());
    ASSERT_EQ(session->setOptionStringSync(KOVALA2_OPT_FAILBACK_IP, address.c_str()), 0u);
    const char *caPair[] = {"127.0.0.1", ca->caFile().c_str()};
    ASSERT_EQ(session->setOptionStringsSync(KOVALA2_OPT_CA_CERTIFICATE, caPair, 2), 0u);
  }

  // A JSON reply with the status word and further members ("\"a\":1,...").
  static HttpReply json(const std::string &status, const std::string &members = {})
  {
    return HttpReply::text(200, "{\"status\":\"" + status + "\"" + (members.empty() ? "" : "," + members) + "}");
  }
  void reply(const std::string &path, HttpReply r) { web.reply(path, std::move(r)); }

  std::vector<HttpRequest> requestsTo(const HttpServer &server, const std::string &path) const
  {
    std::vector<HttpRequest> found;
    for (const HttpRequest &r : server.requests())
      if (r.path == path) found.push_back(r);
    return found;
  }
  size_t count(const std::string &path) const { return requestsTo(web, path).size(); }
  // The fields of the last request to path: form, query or multipart.
  std::map<std::string, std::string> lastFields(const std::string &path, const HttpServer *server = nullptr) const
  {
    const std::vector<HttpRequest> all = requestsTo(server ? *server : web, path);
    if (all.empty()) return {};
    const HttpRequest &r = all.back();
    if (r.header("Content-Type").find("multipart/") == 0) return multipartFields(r);
    return formFields(r.method == "GET" ? r.query : r.body);
  }

  // A successful password login with the given reply members.
  void logIn(const std::string &members)
  {
    reply("/login.php", json("OK", members));
    ASSERT_EQ(session->loginSync("player", "secret-pass", false), 0u);
  }

  // An address where nobody listens: the connection is refused.
  static std::string refusedUrl(const std::string &path)
  {
    uint16_t port;
    {
      HttpServer gone;
      port = gone.port();
    }
    return "http://127.0.0.1:" + std::to_string(port) + path;
  }

  inline static TestCa *ca = nullptr;
  HttpServer web;
  std::unique_ptr<HttpServer> failback;
};

} // namespace kotest
