// Logins: the request of every kind as the server sees it, the failback
// resend per kind, the login reply and what it stores, the Pendra switch of
// later logins, the Harcove login, argument checks and running slots.
#include "koLogCapture.h"
#include "koLogin.h"
#include "koSessionTestKit.h"
#include "koSystem.h"
#include "support/manualClock.h"

#include <chrono>
#include <ctime>
#include <future>

using kotest::HttpReply;
using kotest::ResultLog;

namespace
{
using Fields = std::map<std::string, std::string>;

const std::string ticket("\x01\x00\xfeTICKET-BYTES", 15);

struct LoginKind
{
  const char *name;
  int option; // the endpoint's option
  const char *path;
  const char *failbackPath; // empty: never resent
  bool multipart;
  const char *sessionToken; // a token the session holds before the login
  Fields fields;
  uint32_t actionId;
  Kovala2Msg msg;
  std::function<Kovala2Status(KoSession &)> sync;
  std::function<Kovala2Status(KoSession &, Kovala2AsyncCall *)> async;
};

// Names the case in test lists instead of its bytes.
void PrintTo(const LoginKind &kind, std::ostream *os)
{
  *os << kind.name;
}

std::vector<LoginKind> loginKinds()
{
  const std::string client = KoSystem::getSystemId();
  return {
      {"Password",
       6,
       "/login.php",
       "/login.php",
       false,
       "",
       {{"login", "player"}, {"password", "pw"}},
       0,
       1,
       [](KoSession &s) { return s.loginSync("player", "pw", false); },
       [](KoSession &s, Kovala2AsyncCall *c) { return s.loginAsync("player", "pw", false, c); }},
      {"PasswordWithClient",
       6,
       "/login.php",
       "/login.php",
       false,
       "",
       {{"client", client}, {"login", "player"}, {"password", "pw"}},
       0,
       1,
       [](KoSession &s) { return s.loginSync("player", "pw", true); },
       [](KoSession &s, Kovala2AsyncCall *c) { return s.loginAsync("player", "pw", true, c); }},
      {"TwoStep",
       6,
       "/login.php",
       "/login.php",
       false,
       "",
       {{"2step", "123456"}, {"client", client}, {"login", "player"}, {"password", "pw"}},
       23,
       23,
       [](KoSession &s) { return s.twoStepLoginSync("player", "pw", "123456", true); },
       [](KoSession &s, Kovala2AsyncCall *c) { return s.twoStepLoginAsync("player", "pw", "123456", true, c); }},
      {"Token",
       7,
       "/login_token.php",
       "/login_token.php",
       false,
       "",
       {{"token", "tok-1"}},
       17,
       18,
       [](KoSession &s) { return s.tokenLoginSync("tok-1"); },
       [](KoSession &s, Kovala2AsyncCall *c) { return s.tokenLoginAsync("tok-1", c); }},
      {"ShortToken",
       12,
       "/login_stoken.php",
       "",
       false,
       "",
       {{"stoken", "st-1"}},
       22,
       22,
       [](KoSession &s) { return s.stokenLoginSync("st-1"); },
       [](KoSession &s, Kovala2AsyncCall *c) { return s.stokenLoginAsync("st-1", c); }},
      {"Psn",
       8,
       "/login_psn.php",
       "/login_psn.php",
       false,
       "",
       {{"code", "psn-code"}, {"issuer", "-1"}, {"lang", ""}, {"title_id", "T1"}},
       20,
       21,
       [](KoSession &s) { return s.psnLoginSync("psn-code", "T1", -1, nullptr); },
       [](KoSession &s, Kovala2AsyncCall *c) { return s.psnLoginAsync("psn-code", "T1", -1, nullptr, c); }},
      {"Steam",
       19,
       "/login_steam.php",
       "/login_steam.php",
       true,
       "sess-tok",
       {{"app_id", "480"}, {"code", ticket}, {"lang", "en"}, {"nick", "Nick"}, {"token", ""}},
       28,
       28,
       [](KoSession &s) { return s.steamLoginSync(false, ticket.data(), uint32_t(ticket.size()), 480, "Nick", "en"); },
       [](KoSession &s, Kovala2AsyncCall *c)
       { return s.steamLoginAsync(false, ticket.data(), uint32_t(ticket.size()), 480, "Nick", "en", c); }},
      {"SteamWithSessionToken",
       19,
       "/login_steam.php",
       "/login_steam.php",
       true,
       "sess-tok",
       {{"app_id", "-7"}, {"code", ticket}, {"lang", "de"}, {"nick", "Nick"}, {"token", "sess-tok"}},
       28,
       28,
       [](KoSession &s) { return s.steamLoginSync(true, ticket.data(), uint32_t(ticket.size()), -7, "Nick", "de"); },
       [](KoSession &s, Kovala2AsyncCall *c)
       { return s.steamLoginAsync(true, ticket.data(), uint32_t(ticket.size()), -7, "Nick", "de", c); }},
      {"Ostrel",
       23,
       "/login_ostrel.php",
       "/login_ostrel.php",
       false,
       "sess-tok",
       {{"app_id", "app9"}, {"ostrel_id", "o1"}, {"ostrel_token", "ot"}},
       32,
       32,
       [](KoSession &s) { return s.ostrelLoginSync(false, "o1", "ot", "app9"); },
       [](KoSession &s, Kovala2AsyncCall *c) { return s.ostrelLoginAsync(false, "o1", "ot", "app9", c); }},
      {"OstrelWithSessionToken",
       23,
       "/login_ostrel.php",
       "/login_ostrel.php",
       false,
       "sess-tok",
       {{"app_id", "app9"}, {"ostrel_id", "o1"}, {"ostrel_token", "ot"}, {"token", "sess-tok"}},
       32,
       32,
       [](KoSession &s) { return s.ostrelLoginSync(true, "o1", "ot", "app9"); },
       [](KoSession &s, Kovala2AsyncCall *c) { return s.ostrelLoginAsync(true, "o1", "ot", "app9", c); }},
      {"OstrelWithoutASessionToken",
       23,
       "/login_ostrel.php",
       "/login_ostrel.php",
       false,
       "",
       {{"app_id", "app9"}, {"ostrel_id", "o1"}, {"ostrel_token", "ot"}},
       32,
       32,
       [](KoSession &s) { return s.ostrelLoginSync(true, "o1", "ot", "app9"); },
       [](KoSession &s, Kovala2AsyncCall *c) { return s.ostrelLoginAsync(true, "o1", "ot", "app9", c); }},
      {"Pendra",
       14,
       kotest::ServiceFixture::pendraPath,
       "",
       false,
       "",
       {{"hash", kotest::md5Hex("pw")}, {"login", "player"}},
       26,
       26,
       [](KoSession &s) { return s.pendraLoginSync("player", "pw"); },
       [](KoSession &s, Kovala2AsyncCall *c) { return s.pendraLoginAsync("player", "pw", c); }},
  };
}

const char *const identityMembers = "\"login\":\"player\",\"nick\":\"Nick\",\"user_id\":\"12345\",\"token\":\"srv-token\","
                                    "\"tags\":\"a,b\",\"lang\":\"en\",\"token_exp\":600";

size_t countLines(const KoLogCapture &log, const std::string &line)
{
  size_t n = 0;
  for (const std::string &l : log.lines()) n += l == line;
  return n;
}
} // namespace

class KoSessionLoginKinds : public kotest::ServiceFixture, public ::testing::WithParamInterface<std::tuple<LoginKind, bool>>
{
protected:
  const LoginKind &kind() const { return std::get<0>(GetParam()); }
  bool async() const { return std::get<1>(GetParam()); }

  void SetUp() override
  {
    ServiceFixture::SetUp();
    if (*kind().sessionToken) session->onLogin("", "", "", kind().sessionToken, "", "", 0);
  }

  // Runs the kind's login in the form under test; the async form's one
  // report must carry the kind's message and no result.
  Kovala2Status runLogin()
  {
    if (!async()) return kind().sync(*session);
    ResultLog results;
    Kovala2AsyncCall call{&results, nullptr};
    const Kovala2Status started = kind().async(*session, &call);
    if (started != 0) return started;
    EXPECT_TRUE(results.waitCount(1, 10000));
    EXPECT_TRUE(waitIdle(kind().actionId));
    const std::vector<ResultLog::Entry> all = results.all();
    EXPECT_EQ(all.size(), 1u);
    if (all.empty()) return 0xdead;
    EXPECT_EQ(all[0].msg, kind().msg);
    EXPECT_EQ(all[0].handle, call.handle);
    EXPECT_FALSE(all[0].hasResult);
    return all[0].status;
  }
};

TEST_P(KoSessionLoginKinds, SendsItsFieldsAndStoresTheReply)
{
  reply(kind().path, json("OK", identityMembers));
  const int64_t before = kotest::wallSeconds();
  ASSERT_EQ(runLogin(), 0u);

  const std::vector<kotest::HttpRequest> sent = requestsTo(web, kind().path);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].header("Content-Type").find(kind().multipart ? "multipart/form-data" : "application/x-www-form-urlencoded"),
            0u);
  EXPECT_EQ(lastFields(kind().path), kind().fields);
  EXPECT_EQ(web.requestCount(), 1u) << "one request and no other";

  EXPECT_EQ(session->getStateSync(), 1);
  const KoSession::Identity who = session->identity();
  EXPECT_EQ(who.login, "player");
  EXPECT_EQ(who.nick, "Nick");
  EXPECT_EQ(who.userId, "12345");
  EXPECT_EQ(who.token, "srv-token");
  EXPECT_EQ(who.tags, "a,b");
  EXPECT_EQ(who.language, "en");
  EXPECT_GE(session->getUserTokenExpirationTime(), int64_t(before) + 600);
  EXPECT_LE(session->getUserTokenExpirationTime(), kotest::wallSeconds() + 600);
}

TEST_P(KoSessionLoginKinds, FailbackWhereTheKindHasOne)
{
  session->setOptionStringSync(Kovala2SessionOptions(kind().option), refusedUrl(kind().path).c_str());
  const bool resent = *kind().failbackPath != 0;
  if (resent) failback->reply(kind().failbackPath, json("OK", identityMembers));
  {
    KoLogCapture log;
    const Kovala2Status status = runLogin();
    if (resent)
    {
      EXPECT_EQ(status, 0u);
      EXPECT_EQ(countLines(log, std::string("Couldn't work with ") + kind().failbackPath + ", doing failback call"), 1u);
      ASSERT_EQ(requestsTo(*failback, kind().failbackPath).size(), 1u);
      EXPECT_EQ(lastFields(kind().failbackPath, failback.get()), kind().fields) << "the same request again";
      EXPECT_EQ(session->getStateSync(), 1);
    }
    else
    {
      EXPECT_EQ(status, 65535u) << "a refused connection, not resent";
      EXPECT_FALSE(log.hasPart("doing failback call"));
    }
  }

  // With failback off no kind is resent.
  ASSERT_EQ(session->setOptionIntSync(KOVALA2_OPT_FAILBACK, 0), 0u);
  const size_t before = failback->requestCount();
  KoLogCapture log;
  EXPECT_EQ(runLogin(), 65535u);
  EXPECT_EQ(failback->requestCount(), before);
  EXPECT_FALSE(log.hasPart("doing failback call"));
}

INSTANTIATE_TEST_SUITE_P(AllKinds, KoSessionLoginKinds, ::testing::Combine(::testing::ValuesIn(loginKinds()), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<LoginKind, bool>> &info)
                         { return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "Async" : "Sync"); });

// ---------------------------------------------------------------- the reply

class KoSessionLoginReply : public kotest::ServiceFixture
{
};

TEST_F(KoSessionLoginReply, StatusAndWhatIsStored)
{
  struct Row
  {
    const char *name;
    std::string body;
    Kovala2Status password; // the password login's status
    Kovala2Status token;    // the token login's status for the same reply
  };
  const Row rows[] = {
      {"ok", std::string("{\"status\":\"OK\",") + identityMembers + "}", 0, 0},
      {"frozen by guessing", "{\"status\":\"FROZEN\",\"error\":\"Sorry: Account bruteforce detected, wait\"}", 12, 12},
      {"frozen otherwise", "{\"status\":\"FROZEN\",\"error\":\"account bruteforce\"}", 11, 11},
      {"lower-case ok", "{\"status\":\"ok\",\"token\":\"t\"}", 65535, 65535},
      {"not json", "OK", 65535, 65535},
      {"no status", "{\"token\":\"t\"}", 65535, 65535},
      {"unknown word", "{\"status\":\"MAYBE\"}", 65535, 65535},
      {"login error", "{\"status\":\"LOGINERROR\"}", 3, 3},
      {"two-step needed", "{\"status\":\"2STEP\"}", 18, 18},
      {"two-step wrong", "{\"status\":\"2STEPERROR\"}", 22, 22},
      {"psn unknown", "{\"status\":\"PSNUNKNOWN\"}", 15, 15},
      {"no eula", "{\"status\":\"NOEULA\"}", 17, 17},
      {"psn restricted", "{\"status\":\"OK\",\"token\":\"t\",\"tags\":\"vip,psnrestricted,beta\"}", 16, 0},
      {"look-alike tags", "{\"status\":\"OK\",\"token\":\"t\",\"tags\":\"psnrestricted2, psnrestricted\"}", 0, 0},
  };
  for (const Row &row : rows)
  {
    SCOPED_TRACE(row.name);
    IKovala2Session *fresh = kovala2_create_session(nullptr);
    KoSession *s = static_cast<KoSession *>(fresh);
    s->setOptionStringSync(KOVALA2_OPT_LOGIN_URL, web.url("/login.php").c_str());
    s->setOptionStringSync(KOVALA2_OPT_TOKEN_LOGIN_URL, web.url("/login_token.php").c_str());
    s->setOptionIntSync(KOVALA2_OPT_FAILBACK, 0);
    reply("/login.php", HttpReply::text(200, row.body));
    reply("/login_token.php", HttpReply::text(200, row.body));

    EXPECT_EQ(s->loginSync("player", "pw", false), row.password);
    EXPECT_EQ(s->getStateSync(), row.password == 0 ? 1 : 0);
    if (row.password != 0)
    {
      EXPECT_EQ(s->identity().token, "") << "nothing stored";
    }
    EXPECT_EQ(s->tokenLoginSync("tok"), row.token);
    EXPECT_EQ(s->getStateSync(), row.password == 0 || row.token == 0 ? 1 : 0);
    if (row.token == 0)
    {
      EXPECT_NE(s->identity().token, "");
    }
    fresh->free();
  }
}

TEST_F(KoSessionLoginReply, ExpiryTokenAndEarlierIdentity)
{
  // No "token_exp": the expiry is the time of the reply; a decimal text counts.
  reply("/login.php", json("OK", "\"token\":\"t1\""));
  int64_t before = kotest::wallSeconds();
  ASSERT_EQ(session->loginSync("player", "pw", false), 0u);
  EXPECT_GE(session->getUserTokenExpirationTime(), int64_t(before));
  EXPECT_LE(session->getUserTokenExpirationTime(), kotest::wallSeconds());

  reply("/login.php", json("OK", "\"token_exp\":\"3600\",\"nick\":\"N\""));
  before = kotest::wallSeconds();
  ASSERT_EQ(session->loginSync("player", "pw", false), 0u);
  EXPECT_GE(session->getUserTokenExpirationTime(), int64_t(before) + 3600);
  EXPECT_LE(session->getUserTokenExpirationTime(), kotest::wallSeconds() + 3600);
  EXPECT_EQ(session->identity().token, "") << "a reply without a token logs in with none";

  // A later failure leaves the identity and the state.
  reply("/login.php", json("LOGINERROR"));
  EXPECT_EQ(session->loginSync("player", "pw", false), 3u);
  EXPECT_EQ(session->getStateSync(), 1);
  EXPECT_EQ(session->identity().nick, "N");
}

TEST_F(KoSessionLoginReply, AsyncReplyIsStoredWithoutACallback)
{
  reply("/login_token.php", json("OK", identityMembers));
  Kovala2AsyncCall quiet{nullptr, nullptr};
  ASSERT_EQ(session->tokenLoginAsync("tok", &quiet), 0u);
  ASSERT_TRUE(waitIdle(TokenLoginAction::actionId));
  EXPECT_EQ(session->getStateSync(), 1);
  EXPECT_EQ(session->identity().userId, "12345");
}

TEST_F(KoSessionLoginReply, ATimedOutShortTokenLoginIsNotResent)
{
  reply("/login_stoken.php", kotest::silentReply());
  ASSERT_EQ(session->setOptionIntSync(KOVALA2_OPT_TOTAL_TIMEOUT, 1), 0u);
  kotest::ManualClock clock;
  std::future<Kovala2Status> status = std::async(std::launch::async, [&] { return session->stokenLoginSync("st"); });
  ASSERT_TRUE(web.waitRequests(1, 5000));
  clock.advance(1000);
  ASSERT_EQ(status.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(status.get(), 23u);
  EXPECT_EQ(failback->requestCount(), 0u);
}

// ---------------------------------------------------------------- partner logins

TEST_F(KoSessionLoginReply, PendraMovesLaterLoginsToItsHost)
{
  reply(pendraPath, json("OK", identityMembers));
  KoLogCapture log;
  ASSERT_EQ(session->pendraLoginSync("player", "pässword"), 0u);
  const std::string pendra = web.url(pendraPath);
  EXPECT_EQ(session->endpoint(KoSession::EP_LOGIN), pendra);
  EXPECT_EQ(session->endpoint(KoSession::EP_TOKEN_LOGIN), pendra);
  EXPECT_TRUE(log.has("Overrided login URL: " + pendra));
  EXPECT_TRUE(log.has("Overrided token login URL: " + pendra));
  const Fields sent = lastFields(pendraPath);
  EXPECT_EQ(sent.at("hash"), kotest::md5Hex("pässword"));
  EXPECT_EQ(sent.count("password"), 0u);

  EXPECT_EQ(session->loginSync("player", "pw", false), 0u);
  EXPECT_EQ(session->tokenLoginSync("tok"), 0u);
  EXPECT_EQ(session->renewUserTokenSync(), 0u);
  EXPECT_EQ(count(pendraPath), 4u);
  EXPECT_EQ(count("/login.php") + count("/login_token.php"), 0u);
}

TEST_F(KoSessionLoginReply, PendraHashIsTheLowerCaseMd5)
{
  EXPECT_EQ(PendraLoginAction::passwordHash("pw"), kotest::md5Hex("pw"));
  EXPECT_EQ(PendraLoginAction::passwordHash(""), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST_F(KoSessionLoginReply, HarcoveLoginAlwaysFailsAtOnce)
{
  ResultLog results;
  Kovala2AsyncCall call{&results, nullptr};
  EXPECT_EQ(session->harcoveLoginAsync(&call), 65535u);
  ASSERT_EQ(results.all().size(), 1u) << "reported before the call returned";
  EXPECT_EQ(results.first().msg, 25u);
  EXPECT_EQ(results.first().status, 65535u);
  EXPECT_EQ(results.first().thread, std::this_thread::get_id());
  EXPECT_EQ(call.handle, nullptr);
  EXPECT_FALSE(session->running(HarcoveLoginAction::actionId));
  EXPECT_EQ(session->harcoveLoginSync(), 65535u);
  EXPECT_EQ(session->harcoveLoginAsync(nullptr), 2u);
  EXPECT_EQ(session->getHarcoveZoneIdSync(), 0u);
  IKovala2String *data = session->getHarcoveAppDataSync();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->length(), 0u);
  data->free();
  EXPECT_EQ(web.requestCount(), 0u);
}

// ---------------------------------------------------------------- checks and slots

TEST_F(KoSessionLoginReply, MissingArgumentsSendNothing)
{
  Kovala2AsyncCall call{nullptr, nullptr};
  const char t[] = "x";
  const Kovala2Status refused[] = {
      session->loginSync("player", "", false),
      session->loginSync(nullptr, "pw", false),
      session->loginAsync("player", "pw", false, nullptr),
      session->twoStepLoginSync("player", "pw", "", false),
      session->twoStepLoginAsync("player", "pw", "1", false, nullptr),
      session->tokenLoginSync(""),
      session->tokenLoginAsync("t", nullptr),
      session->stokenLoginSync(nullptr),
      session->stokenLoginAsync("", &call),
      session->psnLoginSync("", "T1", 0, "en"),
      session->psnLoginSync("c", nullptr, 0, "en"),
      session->psnLoginAsync("c", "T1", 0, "en", nullptr),
      session->steamLoginSync(false, nullptr, 1, 1, "n", "en"),
      session->steamLoginSync(false, t, 0, 1, "n", "en"),
      session->steamLoginSync(false, t, 1, 1, "", "en"),
      session->steamLoginSync(false, t, 1, 1, "n", nullptr),
      session->steamLoginAsync(false, t, 1, 1, "n", "en", nullptr),
      session->ostrelLoginSync(false, "", "ot", "a"),
      session->ostrelLoginSync(false, "o", "", "a"),
      session->ostrelLoginSync(false, "o", "ot", ""),
      session->ostrelLoginAsync(false, "o", "ot", "a", nullptr),
      session->pendraLoginSync("player", ""),
      session->pendraLoginAsync("player", "pw", nullptr),
  };
  for (size_t i = 0; i < std::size(refused); ++i) EXPECT_EQ(refused[i], 2u) << "call " << i;
  EXPECT_EQ(web.requestCount(), 0u);
}

TEST_F(KoSessionLoginReply, OneRunPerKindAtATime)
{
  HttpReply slow = json("OK", identityMembers);
  slow.trickleBytes = 64;
  slow.trickleMs = 100;
  reply("/login.php", slow);
  reply("/login_token.php", json("OK", identityMembers));
  ResultLog results;
  Kovala2AsyncCall first{&results, nullptr}, second{&results, nullptr}, token{&results, nullptr};
  ASSERT_EQ(session->loginAsync("player", "pw", false, &first), 0u);
  EXPECT_EQ(session->loginAsync("player", "pw", false, &second), 1u);
  EXPECT_EQ(second.handle, nullptr);
  EXPECT_EQ(session->tokenLoginAsync("tok", &token), 0u) << "another kind has its own slot";
  ASSERT_TRUE(results.waitCount(2, 10000));
  ASSERT_TRUE(waitIdle(LoginAction::actionId));
  ASSERT_TRUE(waitIdle(TokenLoginAction::actionId));
  EXPECT_EQ(session->loginAsync("player", "pw", false, &second), 0u);
  ASSERT_TRUE(results.waitCount(3, 10000));
}

TEST_F(KoSessionLoginReply, OnlyThePsnLoginHasTheSessionsOwnTimeOuts)
{
  reply("/login_psn.php", kotest::silentReply());
  reply("/login_token.php", kotest::silentReply());
  ASSERT_EQ(session->setOptionIntSync(KOVALA2_OPT_FAILBACK, 0), 0u);
  ASSERT_EQ(session->setOptionIntSync(KOVALA2_OPT_REQUEST_TOTAL_TIMEOUT, 1), 0u);
  EXPECT_EQ(KoHttp::self().totalTimeout, 0u) << "the client's own limit stays";
  kotest::ManualClock clock;
  ResultLog results;
  // The token login runs on this clock and reports to this listener until
  // the session ends, also when an assertion below ends the test.
  const auto ends = endsFirst();
  Kovala2AsyncCall psn{&results, nullptr}, token{&results, nullptr};
  ASSERT_EQ(session->psnLoginAsync("c", "T1", 0, "en", &psn), 0u);
  ASSERT_EQ(session->tokenLoginAsync("tok", &token), 0u);
  ASSERT_TRUE(web.waitRequests(2, 5000));
  clock.advance(1000);
  ASSERT_TRUE(results.waitCount(1, 10000));
  EXPECT_EQ(results.first().msg, 21u);
  EXPECT_EQ(results.first().status, 23u);
  EXPECT_TRUE(session->running(TokenLoginAction::actionId)) << "the token login has no limit of a second";
  // The report comes before the action leaves its slot; until it has, a
  // second PSN login is refused as already running.
  ASSERT_TRUE(waitIdle(PsnLoginAction::actionId));

  std::future<Kovala2Status> blocking = std::async(std::launch::async, [&] { return session->psnLoginSync("c", "T1", 0, "en"); });
  ASSERT_TRUE(kotest::eventually([&] { return count("/login_psn.php") == 2; }, 5000));
  clock.advance(1000);
  ASSERT_EQ(blocking.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(blocking.get(), 23u);
  // The token login is stopped while its listener and the clock still live.
  endSession();
  EXPECT_EQ(results.all().size(), 2u);
}
