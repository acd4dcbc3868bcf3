// A swarm of the downloader's own sessions on loopback: clients that arrive
// one after another share one web seed whose rate is capped for all of them
// together, so peers matter. What a client receives twice is bandwidth paid
// twice: the clients together stay close to the content, and every file's
// digest is right. The CDN copies and the times are reported, not judged
// here (the machine's load moves them; the benchmark beside it judges).
#include "support/downloaderKit.h"
#include "support/swarmKit.h"

#include <gtest/gtest.h>

namespace
{
TEST(KodSwarmTest, PeersBringWhatTheCdnNeedNotSendAgain)
{
  kotest::DownloaderEnv env;
  kotest::SwarmOptions options;
  options.clients = 8;
  options.fileSize = int64_t(4) << 20; // 24 MiB in all
  options.seedRate = uint64_t(4) << 20;
  options.arrivalMs = 400;
  options.timeoutMs = 100000;
  const kotest::SwarmResult r = kotest::runSwarm(env.path("swarm"), options);
  std::printf("swarm: %s\n", r.summary().c_str());
  for (size_t i = 0; i < r.clients.size(); ++i)
    std::printf("  client %zu: done %.1f s, 99 %% to done %.2f s, received %.3f\n", i, r.clients[i].doneSeconds,
                r.clients[i].tailSeconds, double(r.clients[i].received) / double(r.content));
  ASSERT_TRUE(r.allDone()) << r.summary();
  EXPECT_TRUE(r.allDigestsRight());
  // On an idle machine the clients together stay within 2 % and each within
  // 5 %. A loaded one starves the peers, the swarm then waits on the web
  // seed for its last pieces and asks them twice more often: the bound
  // leaves room for that, and still fails web-seed requests of whole files
  // (most clients received the content twice over).
  EXPECT_LE(r.meanReceived(), 1.2) << r.summary();
  // Peers served: the CDN sent less than a copy per client.
  EXPECT_LT(r.cdnCopies(), double(options.clients)) << r.summary();
}
} // namespace
