// DNS pre-resolution against the scripted responder on loopback.
#include "koCares.h"
#include "koLogCapture.h"
#include "support/dnsResponder.h"

#include <gtest/gtest.h>

#include <curl/curl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Strings = std::vector<std::string>;

// Takes the list apart and frees it.
Strings entries(curl_slist *list)
{
  // The texts are copied before the list is freed, and the caller must not use the list
  // afterwards. A null list gives an empty result.
  Strings result;
  for (curl_slist *p = list; p; p = p->next) result.push_back(p->data);
  curl_slist_free_all(list);
  return result;
}

// A loopback UDP port with nobody behind it.
std::string closedServer()
{
  // Binding to port 0 lets the kernel pick a free port, getsockname() tells which, and closing it
  // leaves nobody there. On loopback a query to it is refused at once, unlike one to a server that
  // stays silent.
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  bind(fd, (sockaddr *)&addr, sizeof(addr));
  getsockname(fd, (sockaddr *)&addr, &len);
  close(fd);
  return "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
}

class KoCaresTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(dns.ok());
    // c-ares' defaults wait over a minute for a silent server; its channel
    // reads a shorter first time-out (ms) and fewer tries from RES_OPTIONS.
    const char *old = getenv("RES_OPTIONS");
    // Kept apart from the text, so that a variable that was set but empty is put back as empty and
    // not removed.
    hadOptions = old != nullptr;
    if (old) oldOptions = old;
    setenv("RES_OPTIONS", "retrans:100 retry:2", 1);
    dns.addA("cdn.example.test", {"127.0.0.2", "127.0.0.3"});
  }
  void TearDown() override
  {
    if (hadOptions)
      setenv("RES_OPTIONS", oldOptions.c_str(), 1);
    else
      unsetenv("RES_OPTIONS");
  }

  Strings resolve(const std::set<std::string> &urls) { return entries(dns_resolve_cares(urls, {dns.server()})); }

  DnsResponder dns;
  bool hadOptions = false;
  std::string oldOptions;
};
} // namespace

TEST_F(KoCaresTest, AnswersBecomeEntriesWithThePortOfTheUrl)
{
  struct Case
  {
    const char *url;
    Strings expected;
  };
  // The port written in the URL wins, http gives 80, and https, a missing or an unknown scheme
  // give 443. The host keeps the spelling of the URL, capitals included.
  const Case cases[] = {
      {"https://cdn.example.test/a", {"cdn.example.test:443:127.0.0.2", "cdn.example.test:443:127.0.0.3"}},
      {"http://cdn.example.test/a", {"cdn.example.test:80:127.0.0.2", "cdn.example.test:80:127.0.0.3"}},
      {"cdn.example.test/a", {"cdn.example.test:443:127.0.0.2", "cdn.example.test:443:127.0.0.3"}},
      {"https://CDN.example.test", {"CDN.example.test:443:127.0.0.2", "CDN.example.test:443:127.0.0.3"}},
      {"https://cdn.example.test:8443/x", {"cdn.example.test:8443:127.0.0.2", "cdn.example.test:8443:127.0.0.3"}},
      {"unknownscheme://cdn.example.test/", {"cdn.example.test:443:127.0.0.2", "cdn.example.test:443:127.0.0.3"}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(resolve({c.url}), c.expected);
  }
  // Only IPv4 is asked for.
  for (const DnsResponder::Query &q : dns.queries()) EXPECT_EQ(q.type, 1u);
}

TEST_F(KoCaresTest, SeveralUrlsInOneCall)
{
  dns.addA("seed.example.test", {"127.0.0.9"});
  KoLogCapture log;
  // The name without an answer sits between two good ones: its failure is logged and must not cost
  // the others their entries. The set hands the URLs over sorted, which is the order expected
  // below.
  const Strings got = resolve({"https://cdn.example.test/a", "https://missing.example.test/", "https://seed.example.test/b"});
  EXPECT_EQ(got,
            (Strings{"cdn.example.test:443:127.0.0.2", "cdn.example.test:443:127.0.0.3", "seed.example.test:443:127.0.0.9"}));
  EXPECT_TRUE(log.has("https://missing.example.test/: Domain name not found"));
}

TEST_F(KoCaresTest, FailedLookupsLogAndGiveNoList)
{
  dns.addSilent("slow.example.test");
  struct Case
  {
    std::string url, server, line;
  };
  // Three different failures: a server that says the name does not exist, one that never answers,
  // and a port with no server.
  const Case cases[] = {
      {"https://missing.example.test/a", dns.server(), "https://missing.example.test/a: Domain name not found"},
      {"https://slow.example.test/a", dns.server(), "https://slow.example.test/a: Timeout while contacting DNS servers"},
      {"https://cdn.example.test/a", closedServer(), "https://cdn.example.test/a: Could not contact DNS servers"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.url);
    KoLogCapture log;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(dns_resolve_cares({c.url}, {c.server}), nullptr);
    // The shortened time-outs from SetUp() end the silent case well within this bound; the
    // library's defaults would not.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(log.lines(), Strings{c.line});
  }
  // Shows that the time-out came from a query that did reach the responder.
  EXPECT_GE(dns.queryCount("slow.example.test"), 1u);
}

// Calls with no URL, no server or an address form that is not handled must return null without a
// query and without a log line; the two checks at the end cover all of them together.
TEST_F(KoCaresTest, NothingToDoTouchesNoServer)
{
  KoLogCapture log;
  EXPECT_EQ(dns_resolve_cares({}, {dns.server()}), nullptr);
  EXPECT_EQ(dns_resolve_cares({"https://cdn.example.test/"}, {}), nullptr);
  // An empty server text must not fall back to the system's name servers.
  EXPECT_EQ(dns_resolve_cares({"https://cdn.example.test/"}, {""}), nullptr);
  // Authorities beyond host[:port] are left to libcurl's own resolver.
  for (const char *url : {"https://user:pw@cdn.example.test/", "https://cdn.example.test:99999/", "https://cdn.example.test:/",
                          "https://:443/", "https://"})
  {
    SCOPED_TRACE(url);
    EXPECT_EQ(dns_resolve_cares({url}, {dns.server()}), nullptr);
  }
  EXPECT_EQ(dns.queryCount(), 0u);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(KoCaresTest, EightThreadsResolveAtOnce)
{
  constexpr int COUNT = 8;
  for (int i = 0; i < COUNT; ++i) dns.addA("host" + std::to_string(i) + ".example.test", {"127.0.1." + std::to_string(i + 1)});
  // Sized before the threads start: each writes only its own element and the vector never grows,
  // so no lock is needed.
  std::vector<Strings> results(COUNT);
  std::vector<std::thread> threads;
  for (int i = 0; i < COUNT; ++i)
    threads.emplace_back(
        [&, i]
        {
          // Every thread asks for its own host and the shared one.
          results[i] = resolve({"https://host" + std::to_string(i) + ".example.test/", "https://cdn.example.test/"});
        });
  // All threads have to end before the results are read, and before TearDown() changes the
  // environment that lookups read.
  for (std::thread &t : threads) t.join();
  for (int i = 0; i < COUNT; ++i)
  {
    const std::string host = "host" + std::to_string(i) + ".example.test";
    EXPECT_EQ(results[i], (Strings{"cdn.example.test:443:127.0.0.2", "cdn.example.test:443:127.0.0.3",
                                   host + ":443:127.0.1." + std::to_string(i + 1)}));
  }
}
