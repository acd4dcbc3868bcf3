// Logged URLs (which host signs the user in, and that a short token goes to
// the service's own https hosts only), the stages of an item page, and the
// Steam link token.
#include "koLogCapture.h"
#include "koLoggedUrl.h"
#include "koSessionTestKit.h"
#include "support/manualClock.h"

#include <future>

using kotest::HttpReply;
using kotest::ResultLog;

namespace
{
const char *const online = "https://online.torvex.example";
// The short token of the replies and its form encoding.
const char *const stoken = "s t/1";
const char *const stokenEncoded = "s+t%2f1";

std::string signIn(const std::string &site, const std::string &returnTo)
{
  return site + "/kovala/token_login.php?stoken=" + stokenEncoded + "&ret=" + KoUrl::urlencode(returnTo);
}
} // namespace

class KoSessionLoggedUrl : public kotest::ServiceFixture
{
protected:
  void SetUp() override
  {
    ServiceFixture::SetUp();
    session->onLogin("player", "Nick", "5", "tok-1", "", "en", 0);
    reply("/user_stoken.php", json("OK", std::string("\"stoken\":\"") + stoken + "\""));
  }
};

TEST_F(KoSessionLoggedUrl, SignInHostAndPlainTargets)
{
  struct Row
  {
    const char *target;
    const char *host;
    std::string expected;
    bool signs; // a short token was asked for
  };
  const Row rows[] = {
      // The target's host, the online site's scheme.
      {"https://api.torvex.example/a/b?x=1&y=2", nullptr,
       signIn("https://api.torvex.example", "https://api.torvex.example/a/b?x=1&y=2"), true},
      {"http://api.torvex.example/p", "", signIn("https://api.torvex.example", "http://api.torvex.example/p"), true},
      {"https://API.Torvex.example/p", "", signIn("https://API.Torvex.example", "https://API.Torvex.example/p"), true},
      // No protocol: the online site itself.
      {"/news/1", nullptr, signIn(online, "/news/1"), true},
      // The host argument wins over any target.
      {"https://elsewhere.example/p", "auth.torvex.example", signIn("https://auth.torvex.example", "https://elsewhere.example/p"),
       true},
      // Off the sign-in list: the plain target, and no short token made.
      {"https://evil.example/p?q=1", nullptr, "https://evil.example/p?q=1", false},
      {"/news/1", "evil.example", "/news/1", false},
      {"https://api.torvex.example.evil.example/", nullptr, "https://api.torvex.example.evil.example/", false},
      {"https://api.torvex.example@evil.example/", nullptr, "https://api.torvex.example@evil.example/", false},
      {"/p", "api.torvex.example:8443", signIn("https://api.torvex.example:8443", "/p"), true},
      {"/p", "api.torvex.example:@evil.example", "/p", false},
      // The token goes where the user signs in, never into the return address.
      {"https://api.torvex.example:@evil.example/p", nullptr,
       signIn("https://api.torvex.example", "https://api.torvex.example:@evil.example/p"), true},
      {"/p", "api.torvex.example\\@evil.example", "/p", false},
  };
  for (const Row &row : rows)
  {
    SCOPED_TRACE(row.target);
    const size_t asked = count("/user_stoken.php");
    IKovala2String *out = nullptr;
    ASSERT_EQ(session->getLoggedUrlSync(row.target, &out, row.host), 0u);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(out->string(), out->length()), row.expected);
    out->free();
    EXPECT_EQ(count("/user_stoken.php"), asked + (row.signs ? 1 : 0));
  }
  EXPECT_EQ(lastFields("/user_stoken.php"), (std::map<std::string, std::string>{{"token", "tok-1"}}));
}

TEST_F(KoSessionLoggedUrl, TheSignInListIsASetting)
{
  const char *hosts[] = {"Shop.Example"};
  ASSERT_EQ(session->setOptionStringsSync(KOVALA2_OPT_SIGN_IN_HOSTS, hosts, 1), 0u);
  IKovala2String *out = nullptr;
  ASSERT_EQ(session->getLoggedUrlSync("https://shop.example/x", &out, nullptr), 0u);
  EXPECT_EQ(std::string(out->string()), signIn("https://shop.example", "https://shop.example/x"));
  out->free();
  ASSERT_EQ(session->getLoggedUrlSync("https://api.torvex.example/x", &out, nullptr), 0u);
  EXPECT_EQ(std::string(out->string()), "https://api.torvex.example/x") << "no longer listed";
  out->free();

  const char *bad[] = {"a", nullptr};
  EXPECT_EQ(session->setOptionStringsSync(KOVALA2_OPT_SIGN_IN_HOSTS, bad, 2), 2u);
  EXPECT_TRUE(session->signInAllowed("https://shop.example/")) << "a refused list changes nothing";
  ASSERT_EQ(session->setOptionStringsSync(KOVALA2_OPT_SIGN_IN_HOSTS, hosts, 0), 0u);
  EXPECT_FALSE(session->signInAllowed("https://shop.example/"));

  // A site that is not https never gets a token.
  const char *ours[] = {"online.torvex.example"};
  ASSERT_EQ(session->setOptionStringsSync(KOVALA2_OPT_SIGN_IN_HOSTS, ours, 1), 0u);
  session->setServiceBase(KoSession::SVC_ONLINE, "http://online.torvex.example");
  ASSERT_EQ(session->getLoggedUrlSync("/news", &out, nullptr), 0u);
  EXPECT_EQ(std::string(out->string()), "/news");
  out->free();
}

TEST_F(KoSessionLoggedUrl, AsyncFormAndFailures)
{
  ResultLog results;
  Kovala2AsyncCall call{&results, nullptr};
  ASSERT_EQ(session->getLoggedUrlAsync("/news/1", &call, nullptr), 0u);
  ASSERT_TRUE(results.waitCount(1, 10000));
  EXPECT_EQ(results.first().msg, 20u);
  EXPECT_EQ(results.first().status, 0u);
  EXPECT_EQ(results.first().text, signIn(online, "/news/1"));
  ASSERT_TRUE(waitIdle(LoggedUrlAction::actionId));

  // A plain target needs no request: reported before the call returns.
  ResultLog plain;
  Kovala2AsyncCall direct{&plain, nullptr};
  ASSERT_EQ(session->getLoggedUrlAsync("https://evil.example/", &direct, nullptr), 0u);
  ASSERT_EQ(plain.all().size(), 1u);
  EXPECT_EQ(plain.first().text, "https://evil.example/");
  EXPECT_EQ(plain.first().thread, std::this_thread::get_id());

  reply("/user_stoken.php", json("OK"));
  IKovala2String *out = nullptr;
  EXPECT_EQ(session->getLoggedUrlSync("/news", &out, nullptr), 65535u);
  reply("/user_stoken.php", json("EXPIRED"));
  EXPECT_EQ(session->getLoggedUrlSync("/news", &out, nullptr), 9u);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(session->getLoggedUrlSync("", &out, nullptr), 2u);
  EXPECT_EQ(session->getLoggedUrlSync("/news", nullptr, nullptr), 2u);
  EXPECT_EQ(session->getLoggedUrlAsync("/news", nullptr, nullptr), 2u);

  KoSession *fresh = static_cast<KoSession *>(kovala2_create_session(nullptr));
  EXPECT_EQ(fresh->getLoggedUrlSync("/news", &out, nullptr), 4u);
  fresh->free();
}

// ---------------------------------------------------------------- item page

class KoSessionItemPage : public kotest::ServiceFixture, public ::testing::WithParamInterface<bool>
{
protected:
  void SetUp() override
  {
    ServiceFixture::SetUp();
    session->setPageOpener(
        [this](const std::string &address)
        {
          std::lock_guard<std::mutex> guard(openedLock);
          opened.push_back(address);
        });
  }

  static std::string itemReply(const std::string &url)
  {
    return "{\"status\":\"OK\",\"items\":{\"g1\":{\"url\":\"" + url + "\"}}}";
  }

  // Opens the page of g1 in the form under test; the asynchronous form must
  // report exactly once.
  Kovala2Status open()
  {
    if (!GetParam()) return session->openItemPageSync("g1");
    ResultLog results;
    Kovala2AsyncCall call{&results, nullptr};
    const Kovala2Status started = session->openItemPageAsync("g1", &call);
    if (started) return started;
    EXPECT_TRUE(results.waitCount(1, 10000));
    EXPECT_TRUE(waitIdle(OpenItemPageAction::actionId));
    const std::vector<ResultLog::Entry> all = results.all();
    EXPECT_EQ(all.size(), 1u);
    if (all.empty()) return 0xdead;
    EXPECT_EQ(all[0].msg, 17u);
    EXPECT_FALSE(all[0].hasResult);
    return all[0].status;
  }

  std::vector<std::string> takeOpened()
  {
    std::lock_guard<std::mutex> guard(openedLock);
    return std::exchange(opened, {});
  }

  std::mutex openedLock;
  std::vector<std::string> opened;
};

TEST_P(KoSessionItemPage, Stages)
{
  const std::string page = "https://online.torvex.example/shop/1";
  const std::string signedPage = signIn("https://online.torvex.example", page);
  struct Row
  {
    const char *name;
    const char *token; // the session's; empty: no login
    std::string item;  // the item-information reply
    std::string stokenReply;
    Kovala2Status status;
    std::string opened; // empty: nothing opened
    size_t stokenRequests;
  };
  const std::string stokenOk = std::string("{\"status\":\"OK\",\"stoken\":\"") + stoken + "\"}";
  const Row rows[] = {
      {"without a login", "", itemReply(page), stokenOk, 0, page, 0},
      {"signed in", "tok-1", itemReply(page), stokenOk, 0, signedPage, 1},
      {"restricted account", "tok-1", itemReply(page), "{\"status\":\"PSN_RESTRICTED\"}", 16, "", 1},
      {"short token refused", "tok-1", itemReply(page), "{\"status\":\"LOGINERROR\"}", 0, page, 1},
      {"empty short token", "tok-1", itemReply(page), "{\"status\":\"OK\",\"stoken\":\"\"}", 0, page, 1},
      {"no such item", "tok-1", "{\"status\":\"NOITEM\"}", stokenOk, 65535, "", 0},
      {"no page address", "tok-1", itemReply(""), stokenOk, 65535, "", 0},
      {"item reply not json", "tok-1", "<html>", stokenOk, 65535, "", 0},
      {"page off the service's hosts", "tok-1", itemReply("https://shop.example/1"), stokenOk, 0, "https://shop.example/1", 0},
      {"page with user information", "tok-1", itemReply("https://online.torvex.example:@evil.example/1"), stokenOk, 0,
       "https://online.torvex.example:@evil.example/1", 0},
      {"page over http", "tok-1", itemReply("http://online.torvex.example/shop/1"), stokenOk, 0,
       "http://online.torvex.example/shop/1", 0},
  };
  for (const Row &row : rows)
  {
    SCOPED_TRACE(row.name);
    session->onNewToken(row.token, 0);
    reply("/item_info.php", HttpReply::text(200, row.item));
    reply("/user_stoken.php", HttpReply::text(200, row.stokenReply));
    const size_t items = count("/item_info.php"), stokens = count("/user_stoken.php");
    EXPECT_EQ(open(), row.status);
    EXPECT_EQ(count("/item_info.php"), items + 1);
    EXPECT_EQ(count("/user_stoken.php"), stokens + row.stokenRequests);
    std::map<std::string, std::string> expected{{"guid", "g1"}};
    if (*row.token) expected["token"] = row.token;
    EXPECT_EQ(lastFields("/item_info.php"), expected);
    if (row.stokenRequests)
    {
      EXPECT_EQ(lastFields("/user_stoken.php").at("token"), row.token);
    }
    const std::vector<std::string> pages = takeOpened();
    EXPECT_EQ(pages, row.opened.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.opened});
  }
}

TEST_P(KoSessionItemPage, TimeOuts)
{
  const std::string page = "https://online.torvex.example/shop/1";
  ASSERT_EQ(session->setOptionIntSync(KOVALA2_OPT_TOTAL_TIMEOUT, 1), 0u);
  session->onNewToken("tok-1", 0);
  kotest::ManualClock clock;

  // A short-token request that times out shows the plain page.
  reply("/item_info.php", HttpReply::text(200, itemReply(page)));
  reply("/user_stoken.php", kotest::silentReply());
  std::future<Kovala2Status> status = std::async(std::launch::async, [&] { return open(); });
  ASSERT_TRUE(kotest::eventually([&] { return count("/user_stoken.php") == 1; }, 5000));
  clock.advance(1000);
  ASSERT_EQ(status.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(status.get(), 0u);
  EXPECT_EQ(takeOpened(), std::vector<std::string>{page});

  // An item request that times out is 23, and the next page may start.
  reply("/item_info.php", kotest::silentReply());
  status = std::async(std::launch::async, [&] { return open(); });
  ASSERT_TRUE(kotest::eventually([&] { return count("/item_info.php") == 2; }, 5000));
  clock.advance(1000);
  ASSERT_EQ(status.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(status.get(), 23u);
  EXPECT_TRUE(takeOpened().empty());
  reply("/item_info.php", HttpReply::text(200, itemReply(page)));
  session->onNewToken("", 0);
  EXPECT_EQ(open(), 0u);
}

TEST_P(KoSessionItemPage, ChecksAndSlot)
{
  Kovala2AsyncCall call{nullptr, nullptr};
  EXPECT_EQ(session->openItemPageSync(""), 2u);
  EXPECT_EQ(session->openItemPageSync(nullptr), 2u);
  EXPECT_EQ(session->openItemPageAsync("g1", nullptr), 2u);
  HttpReply slow = HttpReply::text(200, itemReply("https://online.torvex.example/1"));
  slow.trickleBytes = 16;
  slow.trickleMs = 100;
  reply("/item_info.php", slow);
  ASSERT_EQ(session->openItemPageAsync("g1", &call), 0u);
  EXPECT_EQ(session->openItemPageSync("g1"), 1u);
  ASSERT_TRUE(waitIdle(OpenItemPageAction::actionId));
}

INSTANTIATE_TEST_SUITE_P(BothForms, KoSessionItemPage, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Async" : "Sync"; });

// ---------------------------------------------------------------- Steam link token

class KoSessionSteamLink : public kotest::ServiceFixture
{
};

TEST_F(KoSessionSteamLink, PartsRepliesAndFailback)
{
  const std::string ticket("\x00\x01TICKET\xff", 9);
  IKovala2String *out = nullptr;
  EXPECT_EQ(session->getSteamLinkTokenSync(ticket.data(), uint32_t(ticket.size()), 480, &out), 4u);
  session->onLogin("player", "Nick", "5", "tok-1", "", "en", 0);
  EXPECT_EQ(session->getSteamLinkTokenSync(ticket.data(), uint32_t(ticket.size()), 480, nullptr), 2u);
  EXPECT_EQ(session->getSteamLinkTokenSync(nullptr, 4, 480, &out), 2u) << "no bytes to read";
  EXPECT_EQ(session->getSteamLinkTokenAsync(ticket.data(), 1, 480, nullptr), 2u);

  reply("/steam_link.php", json("OK", "\"token\":\"link-1\""));
  ASSERT_EQ(session->getSteamLinkTokenSync(ticket.data(), uint32_t(ticket.size()), 480, &out), 0u);
  EXPECT_STREQ(out->string(), "link-1");
  out->free();
  const std::map<std::string, std::string> parts{{"app_id", "480"}, {"code", ticket}, {"token", "tok-1"}};
  EXPECT_EQ(lastFields("/steam_link.php"), parts);
  ASSERT_EQ(session->getSteamLinkTokenSync(nullptr, 0, -1, &out), 0u);
  out->free();
  EXPECT_EQ(lastFields("/steam_link.php").at("code"), "") << "no ticket sends an empty code";

  out = nullptr;
  reply("/steam_link.php", json("OK", "\"token\":\"\""));
  EXPECT_EQ(session->getSteamLinkTokenSync(ticket.data(), 1, 480, &out), 65535u);
  reply("/steam_link.php", json("NOTOWNER"));
  EXPECT_EQ(session->getSteamLinkTokenSync(ticket.data(), 1, 480, &out), 13u);
  EXPECT_EQ(out, nullptr);

  // Resent once with the same parts when the first request fails.
  session->setOptionStringSync(KOVALA2_OPT_STEAM_LINK_URL, refusedUrl("/steam_link.php").c_str());
  failback->reply("/steam_link.php", json("OK", "\"token\":\"link-2\""));
  KoLogCapture log;
  ResultLog results;
  Kovala2AsyncCall call{&results, nullptr};
  ASSERT_EQ(session->getSteamLinkTokenAsync(ticket.data(), uint32_t(ticket.size()), 480, &call), 0u);
  ASSERT_TRUE(results.waitCount(1, 10000));
  ASSERT_TRUE(waitIdle(SteamLinkTokenAction::actionId));
  EXPECT_EQ(results.all().size(), 1u);
  EXPECT_EQ(results.first().msg, 31u);
  EXPECT_EQ(results.first().status, 0u);
  EXPECT_EQ(results.first().text, "link-2");
  EXPECT_TRUE(log.has("Couldn't work with /steam_link.php, doing failback call"));
  EXPECT_EQ(lastFields("/steam_link.php", failback.get()), parts);
}
