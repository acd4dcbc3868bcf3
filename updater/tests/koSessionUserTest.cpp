// The logged-in user: the user-information snapshot, the token and its
// renewal, short tokens, user tags, and that no credential of any operation
// reaches the log.
#include "koLogCapture.h"
#include "koSessionTestKit.h"
#include "koUserInfo.h"
#include "support/manualClock.h"

#include <ctime>

using kotest::HttpReply;
using kotest::ResultLog;

class KoSessionUser : public kotest::ServiceFixture
{
protected:
  void storeIdentity(const std::string &userId, const std::string &tags)
  {
    session->onLogin("player", "Nick", userId, "tok-1", tags, "en", 0);
  }
};

// ---------------------------------------------------------------- user information

TEST_F(KoSessionUser, UserInformationNeedsALogin)
{
  IKovala2UserInfo *info = nullptr;
  Kovala2AsyncCall call{nullptr, nullptr};
  EXPECT_EQ(session->getUserInfoSync(&info), 4u);
  EXPECT_EQ(session->getBasicUserInfoSync(&info), 4u);
  EXPECT_EQ(session->getUserInfoAsync(&call), 4u);
  EXPECT_EQ(session->getBasicUserInfoAsync(&call), 4u);
  EXPECT_EQ(session->getUserInfoSync(nullptr), 2u);
  EXPECT_EQ(session->getUserInfoAsync(nullptr), 2u);
  EXPECT_EQ(info, nullptr);
}

TEST_F(KoSessionUser, UserInformationFromTheStoredIdentity)
{
  struct Row
  {
    const char *userId;
    const char *tags;
    int64_t id;
    uint32_t payment;
    std::vector<std::string> tagList;
  };
  const Row rows[] = {
      {"12345", "autopay_yam,vip", 12345, 2, {"autopay_yam", "vip"}},
      {"abc", "", 0, 0, {}},
      {"  -42x", "autopay_yam,autopay_qiwi,autopay_yam", -42, 3, {"autopay_qiwi", "autopay_yam"}},
      {"99999999999999999999", "b,,a", INT64_MAX, 0, {"", "a", "b"}},
      {"7", "autopay_qiwi2, autopay_yam", 7, 0, {" autopay_yam", "autopay_qiwi2"}},
  };
  for (const Row &row : rows)
  {
    SCOPED_TRACE(row.userId);
    storeIdentity(row.userId, row.tags);
    IKovala2UserInfo *info = nullptr;
    ASSERT_EQ(session->getUserInfoSync(&info), 0u);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->getId(), row.id);
    EXPECT_STREQ(info->getNick(), "Nick");
    EXPECT_STREQ(info->getToken(), "tok-1");
    EXPECT_EQ(info->getPaymentMethods(), row.payment);
    IKovala2Strings *tags = info->getTags();
    std::vector<std::string> list;
    for (uint32_t i = 0; i < tags->count(); ++i) list.push_back(tags->get(i));
    EXPECT_EQ(list, row.tagList);
    EXPECT_EQ(tags->get(tags->count()), nullptr);
    tags->free();
    // A snapshot: later changes of the session do not reach it.
    session->onNewTags("changed");
    EXPECT_EQ(info->getPaymentMethods(), row.payment);
    info->free();
  }
  EXPECT_EQ(web.requestCount(), 0u) << "built without a request";
}

TEST_F(KoSessionUser, UserInformationReportsBeforeTheCallReturns)
{
  storeIdentity("5", "autopay_qiwi");
  for (const auto &[msg, start] :
       {std::pair<Kovala2Msg, Kovala2Status (KoSession::*)(Kovala2AsyncCall *)>{2, &KoSession::getUserInfoAsync},
        {16, &KoSession::getBasicUserInfoAsync}})
  {
    ResultLog results;
    Kovala2AsyncCall call{&results, nullptr};
    ASSERT_EQ((session->*start)(&call), 0u);
    ASSERT_EQ(results.all().size(), 1u);
    const ResultLog::Entry e = results.first();
    EXPECT_EQ(e.msg, msg);
    EXPECT_EQ(e.status, 0u);
    EXPECT_EQ(e.handle, call.handle);
    EXPECT_EQ(e.thread, std::this_thread::get_id());
    ASSERT_NE(e.as<IKovala2UserInfo>(), nullptr);
    EXPECT_EQ(e.as<IKovala2UserInfo>()->getId(), 5);
    EXPECT_EQ(e.as<IKovala2UserInfo>()->getPaymentMethods(), 1u);
    Kovala2AsyncCall quiet{nullptr, nullptr};
    EXPECT_EQ((session->*start)(&quiet), 0u) << "the slot is free again; without a callback nothing is built";
  }
}

TEST_F(KoSessionUser, TheViewsReachTheSameOperations)
{
  IKovala2UserInfo *info = nullptr;
  EXPECT_EQ(session->user()->getUserInfoSync(&info), 4u);
  storeIdentity("77", "");
  ASSERT_EQ(session->user()->getBasicUserInfoSync(&info), 0u);
  EXPECT_EQ(info->getId(), 77);
  info->free();
  reply("/item_info.php", json("NOTFOUND"));
  IKovala2ItemInfo *item = nullptr;
  EXPECT_EQ(session->item()->getItemInfoSync("g", &item), 7u);
  reply("/get_title_data.php", HttpReply::text(200, "FROZEN"));
  IKovala2Binary *data = nullptr;
  EXPECT_EQ(session->game()->getGameDataSync("t", &data), 11u);
  EXPECT_EQ(count("/item_info.php") + count("/get_title_data.php"), 2u);
}

// ---------------------------------------------------------------- token

TEST_F(KoSessionUser, TokenBeforeAnyLogin)
{
  IKovala2String *token = session->getUserTokenSync();
  ASSERT_NE(token, nullptr);
  EXPECT_EQ(token->length(), 0u);
  EXPECT_STREQ(token->string(), "");
  token->free();
  EXPECT_EQ(session->getUserTokenExpirationTime(), 0);
  EXPECT_EQ(session->renewUserTokenSync(), 4u);
  Kovala2AsyncCall call{nullptr, nullptr};
  EXPECT_EQ(session->renewUserTokenAsync(&call), 4u);
  EXPECT_EQ(session->renewUserTokenAsync(nullptr), 2u);
}

TEST_F(KoSessionUser, RenewalReplacesTokenAndExpiryOnly)
{
  storeIdentity("5", "vip");
  reply("/login_token.php", json("OK", "\"token\":\"tok-2\",\"token_exp\":600,\"tags\":\"other\""));
  const int64_t before = kotest::wallSeconds();
  ASSERT_EQ(session->renewUserTokenSync(), 0u);
  EXPECT_EQ(lastFields("/login_token.php"), (std::map<std::string, std::string>{{"token", "tok-1"}}));
  IKovala2String *token = session->getUserTokenSync();
  EXPECT_STREQ(token->string(), "tok-2");
  token->free();
  EXPECT_GE(session->getUserTokenExpirationTime(), int64_t(before) + 600);
  EXPECT_LE(session->getUserTokenExpirationTime(), kotest::wallSeconds() + 600);
  EXPECT_EQ(session->identity().tags, "vip");

  // A reply that is not OK keeps what was there; bruteforce texts are not
  // refined here.
  const int64_t expiry = session->getUserTokenExpirationTime();
  for (const auto &[body, status] : {std::pair<std::string, Kovala2Status>{"{\"status\":\"EXPIRED\"}", 9},
                                     {"{\"status\":\"FROZEN\",\"error\":\"Account bruteforce\"}", 11},
                                     {"not json", 65535}})
  {
    reply("/login_token.php", HttpReply::text(200, body));
    EXPECT_EQ(session->renewUserTokenSync(), status) << body;
    EXPECT_EQ(session->token(), "tok-2");
    EXPECT_EQ(session->getUserTokenExpirationTime(), expiry);
  }

  // The asynchronous form stores without a listener, and reports with one.
  reply("/login_token.php", json("OK", "\"token\":\"tok-3\""));
  Kovala2AsyncCall quiet{nullptr, nullptr};
  ASSERT_EQ(session->renewUserTokenAsync(&quiet), 0u);
  ASSERT_TRUE(waitIdle(RenewTokenAction::actionId));
  EXPECT_EQ(session->token(), "tok-3");
  reply("/login_token.php", json("LOGINERROR"));
  ResultLog results;
  Kovala2AsyncCall call{&results, nullptr};
  ASSERT_EQ(session->renewUserTokenAsync(&call), 0u);
  ASSERT_TRUE(results.waitCount(1, 10000));
  EXPECT_EQ(results.first().msg, 12u);
  EXPECT_EQ(results.first().status, 3u);
  EXPECT_FALSE(results.first().hasResult);
}

// The expiry is kept on the library clock and answered as the local time
// plus what is left: it follows that clock, so a step of the wall clock can
// neither end nor revive the token.
TEST_F(KoSessionUser, TokenExpiryRunsOnTheSessionClock)
{
  kotest::ManualClock clock;
  storeIdentity("5", "");
  reply("/login_token.php", json("OK", "\"token\":\"tok-2\",\"token_exp\":600"));
  ASSERT_EQ(session->renewUserTokenSync(), 0u);
  auto left = [&] { return session->getUserTokenExpirationTime() - kotest::wallSeconds(); };
  EXPECT_NEAR(left(), 600, 1);
  clock.advance(599 * 1000);
  EXPECT_NEAR(left(), 1, 1);
  clock.advance(2 * 1000);
  EXPECT_LE(left(), -1) << "ended on the session's clock";
  session->onLogin("player", "Nick", "5", "tok-3", "", "en", 30);
  EXPECT_NEAR(left(), 30, 1) << "a login sets it the same way";
}

TEST_F(KoSessionUser, RenewalFailsBack)
{
  storeIdentity("5", "");
  session->setOptionStringSync(KOVALA2_OPT_TOKEN_LOGIN_URL, refusedUrl("/login_token.php").c_str());
  failback->reply("/login_token.php", json("OK", "\"token\":\"tok-fb\""));
  KoLogCapture log;
  ASSERT_EQ(session->renewUserTokenSync(), 0u);
  EXPECT_TRUE(log.has("Couldn't work with /login_token.php, doing failback call"));
  EXPECT_EQ(session->token(), "tok-fb");
}

// ---------------------------------------------------------------- short token

TEST_F(KoSessionUser, ShortTokenReplies)
{
  IKovala2String *out = nullptr;
  EXPECT_EQ(session->getUserStokenSync(&out), 4u);
  EXPECT_EQ(session->getUserStokenSync(nullptr), 2u);
  storeIdentity("5", "");
  struct Row
  {
    std::string body;
    Kovala2Status status;
    const char *stoken; // null: no object
  };
  const Row rows[] = {
      {"{\"status\":\"OK\",\"stoken\":\"st-9\"}", 0, "st-9"},
      {"{\"status\":\"OK\",\"stoken\":\"\"}", 65535, nullptr},
      {"{\"status\":\"OK\"}", 65535, nullptr},
      {"{\"status\":\"LOGINERROR\"}", 3, nullptr},
      {"<html>", 65535, nullptr},
  };
  for (const Row &row : rows)
  {
    SCOPED_TRACE(row.body);
    reply("/user_stoken.php", HttpReply::text(200, row.body));
    out = nullptr;
    EXPECT_EQ(session->getUserStokenSync(&out), row.status);
    if (row.stoken)
    {
      ASSERT_NE(out, nullptr);
      EXPECT_STREQ(out->string(), row.stoken);
      out->free();
    }
    else
      EXPECT_EQ(out, nullptr);

    ResultLog results;
    Kovala2AsyncCall call{&results, nullptr};
    ASSERT_EQ(session->getUserStokenAsync(&call), 0u);
    ASSERT_TRUE(results.waitCount(1, 10000));
    EXPECT_EQ(results.first().msg, 22u);
    EXPECT_EQ(results.first().status, row.status);
    EXPECT_EQ(results.first().hasResult, row.stoken != nullptr);
    if (row.stoken)
    {
      EXPECT_EQ(results.first().text, row.stoken);
    }
    ASSERT_TRUE(waitIdle(GetStokenAction::actionId));
  }
  EXPECT_EQ(lastFields("/user_stoken.php"), (std::map<std::string, std::string>{{"token", "tok-1"}}));
}

TEST_F(KoSessionUser, ShortTokenHasNoFailback)
{
  storeIdentity("5", "");
  session->setOptionStringSync(KOVALA2_OPT_SHORT_TOKEN_URL, refusedUrl("/user_stoken.php").c_str());
  IKovala2String *out = nullptr;
  EXPECT_EQ(session->getUserStokenSync(&out), 65535u);
  Kovala2AsyncCall quiet{nullptr, nullptr};
  ASSERT_EQ(session->getUserStokenAsync(&quiet), 0u);
  ASSERT_TRUE(waitIdle(GetStokenAction::actionId));
  EXPECT_EQ(failback->requestCount(), 0u);
}

// ---------------------------------------------------------------- tags

TEST_F(KoSessionUser, TagsAreSentOnceInByteOrder)
{
  const char *none[] = {"a"};
  EXPECT_EQ(session->addUserTagsSync(none, 1), 4u);
  EXPECT_EQ(session->addUserTagSync("a"), 4u);
  storeIdentity("5", "old");
  const char *withEmpty[] = {"a", "", "c"};
  EXPECT_EQ(session->addUserTagsSync(withEmpty, 3), 2u);
  EXPECT_EQ(session->addUserTagsSync(none, 0), 2u);
  EXPECT_EQ(session->addUserTagsSync(nullptr, 1), 2u);
  EXPECT_EQ(session->addUserTagSync(""), 2u);
  EXPECT_EQ(session->addUserTagAsync("a", nullptr), 2u);
  EXPECT_EQ(count("/tag.php"), 0u);

  reply("/tag.php", json("OK", "\"tags\":\"x,y\""));
  const char *tags[] = {"b", "a", "b"};
  ASSERT_EQ(session->addUserTagsSync(tags, 3), 0u);
  EXPECT_EQ(lastFields("/tag.php"), (std::map<std::string, std::string>{{"tags[0]", "a"}, {"tags[1]", "b"}, {"token", "tok-1"}}));
  EXPECT_EQ(session->identity().tags, "x,y") << "the service's text, not a merge";

  // Eleven tags: position 10 goes out before position 1, and "token" last.
  const char *many[] = {"t00", "t01", "t02", "t03", "t04", "t05", "t06", "t07", "t08", "t09", "t10"};
  ASSERT_EQ(session->addUserTagsSync(many, 11), 0u);
  std::string body = requestsTo(web, "/tag.php").back().body;
  for (char &c : body) c = char(tolower((unsigned char)c));
  const size_t ten = body.find("tags%5b10%5d=t10"), one = body.find("tags%5b1%5d=t01"), token = body.find("token=");
  ASSERT_NE(ten, std::string::npos);
  ASSERT_NE(one, std::string::npos);
  EXPECT_LT(ten, one);
  EXPECT_LT(one, token);
}

TEST_F(KoSessionUser, TagReplies)
{
  storeIdentity("5", "old");
  reply("/tag.php", json("FROZEN", "\"error\":\"Account bruteforce\",\"tags\":\"n\""));
  EXPECT_EQ(session->addUserTagSync("a"), 11u);
  EXPECT_EQ(session->identity().tags, "old");
  reply("/tag.php", HttpReply::text(200, "tags=n"));
  EXPECT_EQ(session->addUserTagSync("a"), 65535u);
  EXPECT_EQ(session->identity().tags, "old");

  // Without a listener the reply is not read.
  reply("/tag.php", json("OK", "\"tags\":\"new\""));
  Kovala2AsyncCall quiet{nullptr, nullptr};
  ASSERT_EQ(session->addUserTagAsync("a", &quiet), 0u);
  ASSERT_TRUE(waitIdle(TagUserAction::actionId));
  EXPECT_EQ(count("/tag.php"), 3u);
  EXPECT_EQ(session->identity().tags, "old");

  // An OK without "tags" empties them.
  reply("/tag.php", json("OK"));
  ResultLog results;
  Kovala2AsyncCall call{&results, nullptr};
  ASSERT_EQ(session->addUserTagAsync("a", &call), 0u);
  ASSERT_TRUE(results.waitCount(1, 10000));
  EXPECT_EQ(results.first().msg, 24u);
  EXPECT_EQ(results.first().status, 0u);
  EXPECT_EQ(session->identity().tags, "");
  ASSERT_TRUE(waitIdle(TagUserAction::actionId));
  IKovala2UserInfo *info = nullptr;
  ASSERT_EQ(session->getUserInfoSync(&info), 0u);
  IKovala2Strings *list = info->getTags();
  EXPECT_EQ(list->count(), 0u);
  list->free();
  info->free();
}

TEST_F(KoSessionUser, OneTagOperationAtATime)
{
  storeIdentity("5", "");
  HttpReply slow = json("OK", "\"tags\":\"a\"");
  slow.trickleBytes = 8;
  slow.trickleMs = 100;
  reply("/tag.php", slow);
  const char *tags[] = {"a", "b"};
  Kovala2AsyncCall call{nullptr, nullptr};
  ASSERT_EQ(session->addUserTagsAsync(tags, 2, &call), 0u);
  EXPECT_EQ(session->addUserTagSync("c"), 1u);
  Kovala2AsyncCall second{nullptr, nullptr};
  EXPECT_EQ(session->addUserTagAsync("c", &second), 1u);
  ASSERT_TRUE(waitIdle(TagUserAction::actionId));
  EXPECT_EQ(count("/tag.php"), 1u);
}

// ---------------------------------------------------------------- the log

TEST_F(KoSessionUser, NoCredentialReachesTheLog)
{
  // Every secret below carries the word SECRET; transfers are traced too.
  ASSERT_EQ(session->setOptionIntSync(KOVALA2_OPT_VERBOSE, 1), 0u);
  const std::string identity = "\"token\":\"srv-SECRET-token\",\"user_id\":\"5\"";
  for (const char *path : {"/login.php", "/login_token.php", "/login_stoken.php", "/login_psn.php", "/login_steam.php",
                           "/login_ostrel.php", pendraPath})
    reply(path, json("OK", identity));
  reply("/user_stoken.php", json("OK", "\"stoken\":\"short-SECRET\""));
  reply("/tag.php", json("OK", "\"tags\":\"a\""));
  reply("/steam_link.php", json("OK", "\"token\":\"link-SECRET\""));
  reply("/item_info.php", json("OK", "\"items\":{\"g\":{\"url\":\"https://online.torvex.example/g\"}}"));
  reply("/check_purchase.php", json("OK", "\"items\":{\"g\":1}"));
  reply("/item_purchase.php", json("OK"));
  reply("/purchase_gold.php", json("OK"));
  reply("/set_user_stats.php", HttpReply::text(200, "DONE"));
  reply("/get_user_stats.php", HttpReply::text(200, "wins=1"));
  failback->reply("/login.php", json("OK", identity));
  const std::string ticket = "steam-SECRET-ticket";

  KoLogCapture log;
  EXPECT_EQ(session->loginSync("player", "pw-SECRET", true), 0u);
  EXPECT_EQ(session->twoStepLoginSync("player", "pw-SECRET", "2step-SECRET", true), 0u);
  EXPECT_EQ(session->tokenLoginSync("tok-SECRET"), 0u);
  EXPECT_EQ(session->stokenLoginSync("st-SECRET"), 0u);
  EXPECT_EQ(session->psnLoginSync("psn-SECRET", "T1", 1, "en"), 0u);
  EXPECT_EQ(session->steamLoginSync(true, ticket.data(), uint32_t(ticket.size()), 480, "Nick", "en"), 0u);
  EXPECT_EQ(session->ostrelLoginSync(true, "o1", "ostrel-SECRET", "app"), 0u);
  EXPECT_EQ(session->pendraLoginSync("player", "pendra-SECRET"), 0u);
  // After the Pendra login the password login goes to its host; make that
  // fail so that the password goes out again, to the failback address.
  session->setOptionStringSync(KOVALA2_OPT_LOGIN_URL, refusedUrl("/login.php").c_str());
  EXPECT_EQ(session->loginSync("player", "pw-SECRET", false), 0u);
  EXPECT_EQ(session->renewUserTokenSync(), 0u);
  IKovala2String *text = nullptr;
  EXPECT_EQ(session->getUserStokenSync(&text), 0u);
  text->free();
  EXPECT_EQ(session->getLoggedUrlSync("/news", &text, nullptr), 0u);
  EXPECT_NE(std::string(text->string()).find("SECRET"), std::string::npos) << "signed in";
  text->free();
  EXPECT_EQ(session->getSteamLinkTokenSync(ticket.data(), uint32_t(ticket.size()), 480, &text), 0u);
  text->free();
  EXPECT_EQ(session->addUserTagSync("a"), 0u);
  EXPECT_EQ(session->openItemPageSync("g"), 0u);
  int n = 0;
  EXPECT_EQ(session->getPurchasesCountSync("g", &n), 0u);
  EXPECT_EQ(session->buyItemSync("g", KOVALA2_PAY_QIWI), 0u);
  EXPECT_EQ(session->buyHarcoveGoldSync(5), 0u);
  const Kovala2GameStatSet stat[] = {{KOVALA2_STAT_INC, "wins", 1}};
  EXPECT_EQ(session->setUserStatsSync("t1", stat, 1), 0u);
  const char *names[] = {"wins"};
  IKovala2UserStats *stats = nullptr;
  EXPECT_EQ(session->getUserStatsSync("t1", names, 1, &stats), 0u);
  stats->free();

  EXPECT_EQ(requestsTo(*failback, "/login.php").size(), 1u);
  const std::vector<std::string> lines = log.lines();
  EXPECT_GT(lines.size(), 50u) << "the transfers were traced";
  for (const std::string &line : lines) EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
  EXPECT_FALSE(log.hasPart(kotest::md5Hex("pendra-SECRET")));
}
