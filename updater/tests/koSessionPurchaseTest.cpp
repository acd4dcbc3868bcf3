// Purchases: counts of one and several items, buying an item, and the
// Harcove gold rate (kept once read) and gold purchase. Nothing that spends
// money is sent twice: a purchase goes to the failback address only when its
// first attempt never reached the server.
#include "koLogCapture.h"
#include "koPurchase.h"
#include "koSessionTestKit.h"
#include "koUserInfo.h"
#include "support/manualClock.h"

#include <curl/curl.h>

#include <future>

using kotest::HttpReply;
using kotest::ResultLog;
using Fields = std::map<std::string, std::string>;

class KoSessionPurchases : public kotest::ServiceFixture
{
protected:
  void logIn() { session->onLogin("player", "Nick", "5", "tok-1", "", "en", 0); }

  // An asynchronous gold purchase run to its end: the status it reported.
  Kovala2Status buyGoldAsync(uint32_t amount)
  {
    ResultLog results;
    Kovala2AsyncCall call{&results, nullptr};
    const Kovala2Status started = session->buyHarcoveGoldAsync(amount, &call);
    EXPECT_EQ(started, 0u) << "not started";
    if (started != 0u) return started;
    EXPECT_TRUE(results.waitCount(1, 10000));
    EXPECT_TRUE(waitIdle(HarcoveBuyGoldAction::actionId));
    EXPECT_EQ(results.all().size(), 1u);
    EXPECT_EQ(results.first().msg, 29u);
    return results.first().status;
  }
};

TEST_F(KoSessionPurchases, NeedALoginButTheRateDoesNot)
{
  int n = -1;
  IKovala2ItemPurchases *p = nullptr;
  const char *guids[] = {"g"};
  Kovala2AsyncCall call{nullptr, nullptr};
  EXPECT_EQ(session->getPurchasesCountSync("g", &n), 4u);
  EXPECT_EQ(session->getMultiPurchasesCountSync(guids, 1, &p), 4u);
  EXPECT_EQ(session->buyItemSync("g", KOVALA2_PAY_QIWI), 4u);
  EXPECT_EQ(session->buyItemAsync("g", KOVALA2_PAY_QIWI, &call), 4u);
  EXPECT_EQ(session->buyHarcoveGoldSync(10), 4u);
  EXPECT_EQ(web.requestCount(), 0u);
  reply("/payment_conf.php", json("OK", "\"itc_vorns\":2"));
  float rate = 0;
  EXPECT_EQ(session->getHarcoveGoldRateSync(&rate), 0u);
  EXPECT_FLOAT_EQ(rate, 2);

  logIn();
  EXPECT_EQ(session->getPurchasesCountSync("", &n), 2u);
  EXPECT_EQ(session->getPurchasesCountSync("g", nullptr), 2u);
  EXPECT_EQ(session->getMultiPurchasesCountSync(guids, 0, &p), 2u);
  EXPECT_EQ(session->buyItemSync(nullptr, KOVALA2_PAY_QIWI), 2u);
  EXPECT_EQ(session->buyHarcoveGoldSync(0), 2u);
  EXPECT_EQ(session->buyHarcoveGoldAsync(5, nullptr), 2u);
  EXPECT_EQ(session->getHarcoveGoldRateSync(nullptr), 2u);
}

TEST_F(KoSessionPurchases, CountOfOneItem)
{
  logIn();
  struct Row
  {
    const char *guid;
    std::string body;
    Kovala2Status status;
    int count; // -1: left as it was
  };
  const Row rows[] = {
      {"abc", "{\"status\":\"OK\",\"items\":{\"ABC\":2}}", 0, 2},
      {"ab", "{\"status\":\"OK\",\"items\":{\"ABC\":2}}", 0, 0},
      {"g", "{\"status\":\"OK\",\"items\":{\"G\":\"7\"}}", 0, 7},
      {"g", "{\"status\":\"OK\",\"items\":{\"G\":3.9}}", 0, 3},
      {"g", "{\"status\":\"OK\",\"items\":{\"a\":1,\"G\":4,\"g\":5}}", 0, 4},
      {"g", "{\"status\":\"OK\"}", 0, 0},
      {"g", "{\"status\":\"LOGINERROR\",\"items\":{\"g\":1}}", 3, -1},
      {"g", "[]", 65535, -1},
  };
  for (const Row &row : rows)
  {
    SCOPED_TRACE(row.body);
    reply("/check_purchase.php", HttpReply::text(200, row.body));
    int n = -1;
    EXPECT_EQ(session->getPurchasesCountSync(row.guid, &n), row.status);
    EXPECT_EQ(n, row.count);
    EXPECT_EQ(lastFields("/check_purchase.php"), (Fields{{"guid", row.guid}, {"token", "tok-1"}}));

    ResultLog results;
    Kovala2AsyncCall call{&results, nullptr};
    ASSERT_EQ(session->getPurchasesCountAsync(row.guid, &call), 0u);
    ASSERT_TRUE(results.waitCount(1, 10000));
    EXPECT_EQ(results.first().msg, 3u);
    EXPECT_EQ(results.first().status, row.status);
    EXPECT_TRUE(results.first().hasResult) << "a read reply always reports a count";
    EXPECT_EQ(results.first().number, row.count < 0 ? 0 : row.count);
    ASSERT_TRUE(waitIdle(PurchCountAction::actionId));
  }
}

TEST_F(KoSessionPurchases, CountsOfSeveralItems)
{
  logIn();
  reply("/check_purchase.php", json("OK", "\"items\":{\"Y\":3}"));
  const char *guids[] = {"y", "x", "y"};
  IKovala2ItemPurchases *p = nullptr;
  ASSERT_EQ(session->getMultiPurchasesCountSync(guids, 3, &p), 0u);
  EXPECT_EQ(lastFields("/check_purchase.php"), (Fields{{"guids[0]", "x"}, {"guids[1]", "y"}, {"token", "tok-1"}}));
  EXPECT_EQ(p->purchaseCount("y"), 3);
  EXPECT_EQ(p->purchaseCount("x"), 0);
  EXPECT_EQ(p->purchaseCount("Y"), 0);
  EXPECT_EQ(p->purchaseCount(nullptr), 0);
  EXPECT_EQ(p->getGuidsCount(), 2u);
  EXPECT_STREQ(p->getGuid(0), "x");
  EXPECT_EQ(p->getGuid(2), nullptr);
  p->free();

  ResultLog results;
  Kovala2AsyncCall call{&results, nullptr};
  reply("/check_purchase.php", json("ERASED"));
  ASSERT_EQ(session->getMultiPurchasesCountAsync(guids, 1, &call), 0u);
  ASSERT_TRUE(results.waitCount(1, 10000));
  EXPECT_EQ(results.first().msg, 15u);
  EXPECT_EQ(results.first().status, 14u);
  EXPECT_FALSE(results.first().hasResult);
}

TEST_F(KoSessionPurchases, BuyingAnItem)
{
  logIn();
  const std::pair<uint32_t, const char *> methods[] = {{1, "qiwi"}, {2, "yam"}, {0, nullptr}, {3, nullptr}};
  reply("/item_purchase.php", json("OK"));
  for (const auto &[method, pay] : methods)
  {
    ASSERT_EQ(session->buyItemSync("sword", Kovala2PaymentMethods(method)), 0u);
    Fields expected{{"guid", "sword"}, {"token", "tok-1"}};
    if (pay) expected["pay"] = pay;
    EXPECT_EQ(lastFields("/item_purchase.php"), expected) << "method " << method;
  }
  for (const auto &[word, status] : {std::pair<const char *, Kovala2Status>{"NOMONEY", 10},
                                     {"BADPAYMENT", 19},
                                     {"PAYLIMIT", 28},
                                     {"ALREADY", 6},
                                     {"DONE", 65535}})
  {
    reply("/item_purchase.php", json(word));
    EXPECT_EQ(session->buyItemSync("sword", KOVALA2_PAY_DEFAULT), status) << word;
    ResultLog results;
    Kovala2AsyncCall call{&results, nullptr};
    ASSERT_EQ(session->buyItemAsync("sword", KOVALA2_PAY_DEFAULT, &call), 0u);
    ASSERT_TRUE(results.waitCount(1, 10000));
    EXPECT_EQ(results.first().msg, 11u);
    EXPECT_EQ(results.first().status, status);
    ASSERT_TRUE(waitIdle(PurchaseAction::actionId));
  }
}

TEST_F(KoSessionPurchases, APurchaseThatTimesOutIsNotResent)
{
  logIn();
  reply("/item_purchase.php", kotest::silentReply());
  reply("/purchase_gold.php", kotest::silentReply());
  failback->reply("/purchase_gold.php", json("OK"));
  ASSERT_EQ(session->setOptionIntSync(KOVALA2_OPT_TOTAL_TIMEOUT, 1), 0u);
  kotest::ManualClock clock;
  KoLogCapture log;
  for (bool gold : {false, true})
  {
    SCOPED_TRACE(gold ? "gold" : "item");
    const char *path = gold ? "/purchase_gold.php" : "/item_purchase.php";
    std::future<Kovala2Status> sync =
        std::async(std::launch::async, [&] { return gold ? session->buyHarcoveGoldSync(100) : session->buyItemSync("g", {}); });
    ASSERT_TRUE(kotest::eventually([&] { return count(path) == 1; }, 5000));
    clock.advance(1000);
    ASSERT_EQ(sync.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(sync.get(), 23u);

    ResultLog results;
    Kovala2AsyncCall call{&results, nullptr};
    ASSERT_EQ(gold ? session->buyHarcoveGoldAsync(100, &call) : session->buyItemAsync("g", {}, &call), 0u);
    ASSERT_TRUE(kotest::eventually([&] { return count(path) == 2; }, 5000));
    clock.advance(1000);
    ASSERT_TRUE(results.waitCount(1, 10000));
    EXPECT_EQ(results.first().status, 23u);
    ASSERT_TRUE(waitIdle(gold ? HarcoveBuyGoldAction::actionId : PurchaseAction::actionId));
    EXPECT_EQ(count(path), 2u);
  }
  EXPECT_EQ(failback->requestCount(), 0u);
  EXPECT_FALSE(log.hasPart("doing failback call"));
}

TEST_F(KoSessionPurchases, GoldGoesToTheFailbackOnlyWhenNeverSent)
{
  logIn();
  // A broken reply reached the server: reported, not resent.
  reply("/purchase_gold.php", HttpReply::text(500, "oops"));
  failback->reply("/purchase_gold.php", json("OK"));
  EXPECT_EQ(session->buyHarcoveGoldSync(150), 65535u);
  EXPECT_EQ(lastFields("/purchase_gold.php"), (Fields{{"gold", "150"}, {"token", "tok-1"}}));
  EXPECT_EQ(buyGoldAsync(150), 65535u);
  EXPECT_EQ(failback->requestCount(), 0u);

  // A refused connection never reached it: one resend of the same fields.
  session->setOptionStringSync(KOVALA2_OPT_HARCOVE_PURCHASE_GOLD_URL, refusedUrl("/purchase_gold.php").c_str());
  KoLogCapture log;
  EXPECT_EQ(session->buyHarcoveGoldSync(150), 0u);
  EXPECT_EQ(buyGoldAsync(150), 0u);
  EXPECT_EQ(requestsTo(*failback, "/purchase_gold.php").size(), 2u);
  EXPECT_EQ(lastFields("/purchase_gold.php", failback.get()), (Fields{{"gold", "150"}, {"token", "tok-1"}}));
  size_t lines = 0;
  for (const std::string &l : log.lines()) lines += l == "Couldn't work with /purchase_gold.php, doing failback call";
  EXPECT_EQ(lines, 2u);
}

// A redirect's first hop reached the service: when a later hop cannot
// connect, the purchase may have been made, so it is reported, not resent.
TEST_F(KoSessionPurchases, ARedirectedGoldPurchaseIsNotResent)
{
  logIn();
  failback->reply("/purchase_gold.php", json("OK"));
  // A request with a token is followed only to https.
  const std::string dead = "https" + refusedUrl("/purchase_gold.php").substr(4);
  KoLogCapture log;
  size_t posts = 0;
  for (int status : {307, 303})
  {
    SCOPED_TRACE(status);
    reply("/purchase_gold.php", HttpReply::redirect(status, dead));
    EXPECT_EQ(session->buyHarcoveGoldSync(150), 65535u);
    EXPECT_EQ(count("/purchase_gold.php"), ++posts);
    EXPECT_EQ(buyGoldAsync(150), 65535u);
    EXPECT_EQ(count("/purchase_gold.php"), ++posts);
  }
  EXPECT_EQ(failback->requestCount(), 0u);
  EXPECT_FALSE(log.hasPart("doing failback call"));
}

TEST_F(KoSessionPurchases, WhichFailuresMayBeResent)
{
  // What spends money goes again only when no hop's request went out,
  // whatever the failure; the others resend any failure.
  HarcoveBuyGoldAction gold(*session, nullptr);
  TagUserAction tag(*session, nullptr);
  for (int code : {CURLE_COULDNT_CONNECT, CURLE_OPERATION_TIMEDOUT, CURLE_HTTP_RETURNED_ERROR, CURLE_SSL_CONNECT_ERROR})
    for (bool sent : {false, true})
    {
      EXPECT_EQ(gold.mayResend(code, true, sent), !sent) << code << " sent " << sent;
      EXPECT_EQ(gold.mayResend(code, false, sent), !sent) << code << " sent " << sent;
      EXPECT_TRUE(tag.mayResend(code, true, sent)) << code;
    }
  EXPECT_FALSE(tag.mayResend(CURLE_ABORTED_BY_CALLBACK, false, false)) << "but an asynchronous cancel";
}

// ---------------------------------------------------------------- gold rate

TEST_F(KoSessionPurchases, GoldRateIsReadOnceThenKept)
{
  reply("/payment_conf.php", json("OK", "\"itc_vorns\":6.5"));
  float rate = 0;
  ASSERT_EQ(session->getHarcoveGoldRateSync(&rate), 0u);
  EXPECT_FLOAT_EQ(rate, 6.5f);
  ASSERT_EQ(count("/payment_conf.php"), 1u);
  EXPECT_EQ(requestsTo(web, "/payment_conf.php")[0].method, "GET");

  rate = 0;
  ASSERT_EQ(session->getHarcoveGoldRateSync(&rate), 0u);
  EXPECT_FLOAT_EQ(rate, 6.5f);
  for (int i = 0; i < 2; ++i)
  {
    ResultLog results;
    Kovala2AsyncCall call{&results, nullptr};
    ASSERT_EQ(session->getHarcoveGoldRateAsync(&call), 0u);
    ASSERT_EQ(results.all().size(), 1u) << "answered before the call returned";
    EXPECT_EQ(results.first().msg, 30u);
    EXPECT_EQ(results.first().status, 0u);
    EXPECT_FLOAT_EQ(results.first().rate, 6.5f);
    EXPECT_EQ(results.first().pointer, session->harcoveGoldRateField());
    EXPECT_EQ(results.first().thread, std::this_thread::get_id());
  }
  EXPECT_EQ(count("/payment_conf.php"), 1u);
}

TEST_F(KoSessionPurchases, AMissingRateIsAskedForAgain)
{
  reply("/payment_conf.php", json("OK"));
  float rate = -1;
  ASSERT_EQ(session->getHarcoveGoldRateSync(&rate), 0u);
  EXPECT_EQ(rate, 0);
  reply("/payment_conf.php", json("NOITEM", "\"itc_vorns\":3"));
  rate = -1;
  EXPECT_EQ(session->getHarcoveGoldRateSync(&rate), 5u);
  EXPECT_EQ(rate, -1);
  ResultLog results;
  Kovala2AsyncCall call{&results, nullptr};
  reply("/payment_conf.php", json("OK", "\"itc_vorns\":\"1.25\""));
  ASSERT_EQ(session->getHarcoveGoldRateAsync(&call), 0u);
  ASSERT_TRUE(results.waitCount(1, 10000));
  EXPECT_EQ(results.first().status, 0u);
  EXPECT_FLOAT_EQ(results.first().rate, 1.25f);
  EXPECT_EQ(count("/payment_conf.php"), 3u);
  ASSERT_TRUE(waitIdle(HarcovePaymentConfAction::actionId));
}

TEST_F(KoSessionPurchases, RateWithoutAnAddressFailsBack)
{
  ASSERT_EQ(session->setOptionStringSync(KOVALA2_OPT_HARCOVE_PAYMENT_CONF_URL, nullptr), 2u);
  ASSERT_EQ(session->endpoint(KoSession::EP_HARCOVE_PAYMENT_CONF), "");
  failback->reply("/payment_conf.php", json("OK", "\"itc_vorns\":4"));
  KoLogCapture log;
  float rate = 0;
  ASSERT_EQ(session->getHarcoveGoldRateSync(&rate), 0u);
  EXPECT_FLOAT_EQ(rate, 4);
  EXPECT_TRUE(log.has("Couldn't work with /payment_conf.php, doing failback call"));
  const std::vector<kotest::HttpRequest> resent = requestsTo(*failback, "/payment_conf.php");
  ASSERT_EQ(resent.size(), 1u);
  EXPECT_EQ(resent[0].method, "POST");
  EXPECT_EQ(resent[0].body, "");

  ASSERT_EQ(session->setOptionIntSync(KOVALA2_OPT_FAILBACK, 0), 0u);
  KoSession *fresh = static_cast<KoSession *>(kovala2_create_session(nullptr));
  fresh->setOptionIntSync(KOVALA2_OPT_FAILBACK, 0);
  EXPECT_EQ(fresh->getHarcoveGoldRateSync(&rate), 65535u);
  fresh->free();
}
