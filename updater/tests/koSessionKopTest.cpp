// The kop manifest fetch against a fake kop master and its mirrors: digest
// checks, retries that name the failed addresses, the attempt limit, broken
// service replies, cancellation and the blocking limit.
#include "koKopmasterGetFile.h"
#include "koLogCapture.h"
#include "koSessionTestKit.h"
#include "support/dnsResponder.h"
#include "support/fakeWebService.h"
#include "support/manualClock.h"

#include <chrono>
#include <future>

using kotest::FakeKopmaster;
using kotest::HttpReply;
using kotest::md5Hex;
using kotest::ResultLog;

namespace
{
const std::string manifest = "d3:kopd7:version5:1.2.34:infod4:name4:gameeee";

std::string upper(std::string s)
{
  for (char &c : s)
    if (c >= 'a' && c <= 'f') c = char(c - 'a' + 'A');
  return s;
}
} // namespace

class KoSessionKop : public kotest::SessionFixture
{
protected:
  void SetUp() override
  {
    SessionFixture::SetUp();
    ASSERT_EQ(session->setOptionStringSync(KOVALA2_OPT_KOP_URL, km.kopUrl().c_str()), 0u);
  }

  // The manifest bytes of a blocking fetch, or the status.
  Kovala2Status fetch(std::string &bytes, const char *tag = nullptr)
  {
    IKovala2Binary *out = nullptr;
    const Kovala2Status status =
        tag ? session->getTagCurrentKopSync("game", tag, &out) : session->getCurrentKopSync("game", &out);
    if (out)
    {
      bytes.assign(out->data(), out->size());
      out->free();
    }
    EXPECT_TRUE(status == 0 || !out) << "a failed fetch leaves no result";
    return status;
  }

  FakeKopmaster km;
};

TEST_F(KoSessionKop, CorruptDownloadThenAGoodOne)
{
  const std::string bad = km.publish("/mirror-a/game.kop", manifest.substr(0, 20));
  const std::string good = km.publish("/mirror-b/game.kop", manifest);
  km.kopReplies({FakeKopmaster::kopReply(md5Hex(manifest), bad), FakeKopmaster::kopReply(md5Hex(manifest), good)});
  KoLogCapture log;
  std::string bytes;
  ASSERT_EQ(fetch(bytes, "beta"), 0u);
  EXPECT_EQ(bytes, manifest);
  EXPECT_TRUE(log.has(bad + " hash " + md5Hex(manifest.substr(0, 20)) + " won't match hash " + md5Hex(manifest)));

  const auto forms = km.forms(FakeKopmaster::kopPath);
  ASSERT_EQ(forms.size(), 2u);
  EXPECT_EQ(forms[0], (std::map<std::string, std::string>{{"proj", "game"}, {"tag", "beta"}, {"consist", "1"}}));
  EXPECT_EQ(forms[1],
            (std::map<std::string, std::string>{{"proj", "game"}, {"tag", "beta"}, {"consist", "1"}, {"ignore[0]", bad}}));
  EXPECT_EQ(km.count("/mirror-a/game.kop"), 1u);
  EXPECT_EQ(km.count("/mirror-b/game.kop"), 1u);
  EXPECT_FALSE(session->running(GetKopAction::actionId));
}

TEST_F(KoSessionKop, FailedAddressesAreIgnoredInSortedOrder)
{
  // Both broken mirrors fail in a different way: an error status, a cut-off body.
  const std::string z = km.publish("/z/game.kop", HttpReply::text(503, "busy"));
  HttpReply cut = HttpReply::text(200, manifest);
  cut.closeAfter = 5;
  const std::string a = km.publish("/a/game.kop", cut);
  const std::string good = km.publish("/good/game.kop", manifest);
  const std::string digest = md5Hex(manifest);
  km.kopReplies({FakeKopmaster::kopReply(digest, z), FakeKopmaster::kopReply(digest, a), FakeKopmaster::kopReply(digest, good)});
  KoLogCapture log;
  std::string bytes;
  ASSERT_EQ(fetch(bytes), 0u);
  EXPECT_EQ(bytes, manifest);
  const auto forms = km.forms(FakeKopmaster::kopPath);
  ASSERT_EQ(forms.size(), 3u);
  EXPECT_EQ(forms[0].at("tag"), "");
  EXPECT_EQ(forms[1].at("ignore[0]"), z);
  EXPECT_EQ(forms[1].count("ignore[1]"), 0u);
  EXPECT_EQ(forms[2].at("ignore[0]"), a) << "sorted, not in the order they failed";
  EXPECT_EQ(forms[2].at("ignore[1]"), z);
  EXPECT_TRUE(log.hasPart("An error 22 occured ("));
}

TEST_F(KoSessionKop, UpperCaseDigestExhaustsTheAttempts)
{
  const std::string mirror = km.publish("/m/game.kop", manifest);
  km.kopReplies({FakeKopmaster::kopReply(upper(md5Hex(manifest)), mirror)});
  std::string bytes;
  EXPECT_EQ(fetch(bytes), 65535u);
  EXPECT_EQ(km.count(FakeKopmaster::kopPath), 5u);
  EXPECT_EQ(km.count("/m/game.kop"), 5u);
  const auto forms = km.forms(FakeKopmaster::kopPath);
  // The same address failing again stays one entry.
  EXPECT_EQ(forms.back().at("ignore[0]"), mirror);
  EXPECT_EQ(forms.back().count("ignore[1]"), 0u);
}

TEST_F(KoSessionKop, UnusableServiceRepliesEndAtOnce)
{
  const std::string mirror = km.publish("/m/game.kop", manifest);
  const std::string replies[] = {
      md5Hex(manifest),                                  // one line
      md5Hex(manifest) + "\n\n",                         // an empty address
      md5Hex(manifest).substr(1) + "\n" + mirror + "\n", // 31 digits
      md5Hex(manifest) + "\r\n" + mirror + "\r\n",       // the CR counts as a digit
      "",
  };
  for (const std::string &reply : replies)
  {
    SCOPED_TRACE(reply);
    const size_t before = km.count(FakeKopmaster::kopPath);
    km.kopReplies({reply});
    std::string bytes;
    EXPECT_EQ(fetch(bytes), 65535u);
    EXPECT_EQ(km.count(FakeKopmaster::kopPath), before + 1);
  }
  EXPECT_EQ(km.count("/m/game.kop"), 0u);

  // A failed service request is never retried either.
  km.server().reply(FakeKopmaster::kopPath, HttpReply::text(500, ""));
  std::string bytes;
  EXPECT_EQ(fetch(bytes), 65535u);
  EXPECT_EQ(km.count(FakeKopmaster::kopPath), 6u);
}

TEST_F(KoSessionKop, VerifiedBodiesThatAreNoManifest)
{
  struct Row
  {
    std::string body;
    Kovala2Status status;
  };
  const Row rows[] = {
      {"", 65535}, // the digest of nothing matches, but there is no manifest
      {"ERROR: gone", 65535},
      {"FORBIDDEN", 8},
      {"DONE", 65535}, // no manifest, so no success
      {"NOITEM", 5},
  };
  for (const Row &r : rows)
  {
    SCOPED_TRACE(r.body);
    km.kopReplies({FakeKopmaster::kopReply(md5Hex(r.body), km.publish("/m/game.kop", r.body))});
    std::string bytes;
    EXPECT_EQ(fetch(bytes), r.status);
    EXPECT_TRUE(bytes.empty());
  }
}

TEST_F(KoSessionKop, ArgumentsAndTheRunningSlot)
{
  IKovala2Binary *out = nullptr;
  EXPECT_EQ(session->getCurrentKopSync("", &out), 2u);
  EXPECT_EQ(session->getCurrentKopSync("game", nullptr), 2u);
  EXPECT_EQ(session->getTagCurrentKopSync("game", "", &out), 2u);
  EXPECT_EQ(session->getTagCurrentKopSync("game", nullptr, &out), 2u);
  Kovala2AsyncCall call;
  EXPECT_EQ(session->getTagCurrentKopAsync("game", "", &call), 2u);
  EXPECT_EQ(session->getCurrentKopAsync(nullptr, &call), 2u);
  EXPECT_EQ(km.server().requestCount(), 0u);

  km.kopReplies({FakeKopmaster::kopReply(md5Hex(manifest), km.publish("/m/game.kop", kotest::silentReply()))});
  ResultLog results;
  Kovala2AsyncCall first{&results, nullptr};
  ASSERT_EQ(session->getCurrentKopAsync("game", &first), 0u);
  EXPECT_EQ(session->getTagCurrentKopSync("game", "beta", &out), 1u);
  Kovala2AsyncCall second{&results, nullptr};
  EXPECT_EQ(session->getTagCurrentKopAsync("game", "beta", &second), 1u);
  // The callback must outlive the fetch it hears about.
  session->free();
  session = nullptr;
  EXPECT_EQ(results.all().size(), 1u);
}

TEST_F(KoSessionKop, AsyncFetchReportsTheVerifiedManifest)
{
  const std::string bad = km.publish("/a/game.kop", "d3:kopdee");
  const std::string good = km.publish("/b/game.kop", manifest);
  km.kopReplies({FakeKopmaster::kopReply(md5Hex(manifest), bad), FakeKopmaster::kopReply(md5Hex(manifest), good)});
  ResultLog results;
  Kovala2AsyncCall call{&results, nullptr};
  ASSERT_EQ(session->getTagCurrentKopAsync("game", "beta", &call), 0u);
  ASSERT_TRUE(results.waitCount(1, 10000));
  ASSERT_TRUE(waitIdle(GetKopAction::actionId));
  ASSERT_EQ(results.all().size(), 1u);
  const ResultLog::Entry e = results.first();
  EXPECT_EQ(e.msg, 9u);
  EXPECT_EQ(e.handle, call.handle);
  EXPECT_EQ(e.status, 0u);
  EXPECT_EQ(e.text, manifest);
  EXPECT_NE(e.thread, std::this_thread::get_id());

  // The limit, a broken reply and a manifest that is a status word, all 65535
  // but for the word.
  const std::pair<std::vector<std::string>, Kovala2Status> cases[] = {
      {{FakeKopmaster::kopReply(upper(md5Hex(manifest)), good)}, 65535},
      {{"only one line"}, 65535},
      {{FakeKopmaster::kopReply(md5Hex("EMPTY"), km.publish("/c/game.kop", "EMPTY"))}, 5},
  };
  size_t n = 1;
  for (const auto &[replies, status] : cases)
  {
    km.kopReplies(replies);
    ASSERT_EQ(session->getCurrentKopAsync("game", &call), 0u);
    ASSERT_TRUE(results.waitCount(++n, 10000));
    ASSERT_TRUE(waitIdle(GetKopAction::actionId));
    EXPECT_EQ(results.all().back().status, status);
    EXPECT_FALSE(results.all().back().hasResult);
  }
  EXPECT_EQ(results.all().size(), n);
}

TEST_F(KoSessionKop, StoppedDownloadIsNotRetried)
{
  km.kopReplies({FakeKopmaster::kopReply(md5Hex(manifest), km.publish("/m/game.kop", kotest::silentReply()))});
  ResultLog results;
  Kovala2AsyncCall call{&results, nullptr};
  ASSERT_EQ(session->getCurrentKopAsync("game", &call), 0u);
  ASSERT_TRUE(km.server().waitRequests(2, 10000));
  KoLogCapture log;
  session->free();
  session = nullptr;
  ASSERT_EQ(results.all().size(), 1u);
  EXPECT_EQ(results.first().status, 65535u);
  EXPECT_TRUE(log.has("This kopmaster request was terminated, we'll not retry it anymore"));
  EXPECT_EQ(km.count(FakeKopmaster::kopPath), 1u);
}

TEST_F(KoSessionKop, BlockingFetchEndsAtTheSessionLimit)
{
  // Every mirror stalls; the attempts alone would take minutes.
  km.kopReplies({FakeKopmaster::kopReply(md5Hex(manifest), km.publish("/m/game.kop", kotest::silentReply()))});
  ASSERT_EQ(session->setOptionIntSync(KOVALA2_OPT_BLOCKING_TIMEOUT, 60), 0u);
  // The limit is the session's, not the low-speed rule's ten seconds.
  KoHttp::self().lowSpeedLimit = 0;
  kotest::ManualClock clock;
  std::string bytes;
  std::future<Kovala2Status> status = std::async(std::launch::async, [&] { return fetch(bytes); });
  // The service has answered and the download stalls; the fetch waits on the
  // clock for its limit.
  ASSERT_TRUE(km.server().waitRequests(2, 5000));
  ASSERT_TRUE(clock.settle(1));
  clock.advance(59999);
  ASSERT_TRUE(clock.settle(1)) << "still waiting a millisecond before the limit";
  clock.advance(1);
  ASSERT_EQ(status.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(status.get(), 65535u);
  EXPECT_FALSE(session->running(GetKopAction::actionId));
  EXPECT_EQ(km.count(FakeKopmaster::kopPath), 1u);
}

TEST_F(KoSessionKop, MirrorByNameThroughTheSessionsDnsAndCa)
{
  // The service names a mirror by host name over https: the name resolves
  // through the session's DNS server and the certificate verifies against
  // the session's CA for that host. A name under "localhost" keeps even a
  // failed lookup on this machine, and is in no hosts file.
  const std::string host = "kop-mirror.localhost";
  kotest::TestCa ca;
  kotest::HttpServerOptions tls;
  tls.tls = true;
  tls.cert = ca.issueServer({"DNS:" + host});
  kotest::HttpServer mirror(tls);
  mirror.reply("/game.kop", HttpReply::text(200, manifest));
  DnsResponder dns;
  ASSERT_TRUE(dns.ok());
  dns.addA(host, {"127.0.0.1"});
  const std::string server = dns.server();
  const char *serverList[] = {server.c_str()};
  ASSERT_EQ(session->setOptionStringsSync(KOVALA2_OPT_DNS_SERVERS, serverList, 1), 0u);
  const char *caPair[] = {host.c_str(), ca.caFile().c_str()};
  ASSERT_EQ(session->setOptionStringsSync(KOVALA2_OPT_CA_CERTIFICATE, caPair, 2), 0u);

  const std::string address = "https://" + host + ":" + std::to_string(mirror.port()) + "/game.kop";
  km.kopReplies({FakeKopmaster::kopReply(md5Hex(manifest), address)});
  std::string bytes;
  ASSERT_EQ(fetch(bytes), 0u);
  EXPECT_EQ(bytes, manifest);
  EXPECT_GE(dns.queryCount(host), 1u);
  EXPECT_TRUE(mirror.lastRequest().tls);
  EXPECT_EQ(mirror.lastRequest().header("Host"), host + ":" + std::to_string(mirror.port()));
}

TEST(KoKopmasterGetFile, ReadinessAndDigest)
{
  EXPECT_EQ(KopmasterGetFile::md5Hex({}), "d41d8cd98f00b204e9800998ecf8427e");
  const std::string text = "The quick brown fox jumps over the lazy dog";
  EXPECT_EQ(KopmasterGetFile::md5Hex(KoBytes(text.begin(), text.end())), "9e107d9d372bb6826bd81d3542a419d6");

  KoLogCapture log;
  KopmasterGetFile *idle = new KopmasterGetFile(5);
  EXPECT_FALSE(idle->readyForRequest(nullptr));
  EXPECT_TRUE(log.has("There is no reason to download a file without callback"));
  EXPECT_EQ(idle->post("http://127.0.0.1:9/", {}, nullptr), nullptr);
  // Refused for want of a callback, it still belongs to its owner.
  delete idle;
}
