// The download statistics plugin on a scripted torrent, its metrics read by
// a statsd receiver on 127.0.0.1: the stuck threshold, host speeds with
// their names, the downloading count that a pause or another state starts
// again, hosts dropped after a minute of nothing, the seeder counter, and
// a plugin that leaves the client to its owner.
#include "kodDownloadStats.h"
#include "koLogCapture.h"
#include "statSender.h"
#include "statsd.h"
#include "support/scriptedTorrent.h"
#include "support/udpReceiver.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
using Stats = KodProject::Download::Stats;

const std::string P = "production.launcher.linux.proj.";

class DownloadStatsTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    const char *const keys[] = {"production", "launcher.linux", nullptr};
    ASSERT_TRUE(statsd::init(&logger, keys, "127.0.0.1", server.port()));
  }
  void TearDown() override
  {
    statsd::shutdown();
    statsd::forget_logger(&logger);
  }
  void ticks(Stats &s, int n)
  {
    for (int i = 0; i < n; ++i) s.tick();
  }
  // The next datagram after a marker has been sent behind what the test
  // did: the marker alone means nothing went out before it.
  std::string nextWithMarker()
  {
    statsd::counter("marker", 1);
    return server.next();
  }
  const std::string marker = "production.launcher.linux.marker:1|c";

  kotest::UdpReceiver server;
  StatsLogger logger;
  KoLogCapture log;
  std::shared_ptr<kotest::ScriptedTorrent> torrent = std::make_shared<kotest::ScriptedTorrent>();
};

TEST_F(DownloadStatsTest, StuckBelow1KiBAndHostSpeedsEachMinute)
{
  struct Row
  {
    uint32_t p2p, http;
    bool stuck;
    const char *gauge;
  } rows[] = {
      {0, 1023, true, ":+0|g"},
      {1000, 23, true, ":+0|g"},
      {0, 1024, false, ":+1|g"},
      {5000, 3 * 1024 + 1023, false, ":+3|g"},
  };
  const std::string seed = "http://cdn.eu-1.example.com:8080/base/proj/1.0";
  for (const Row &r : rows)
  {
    torrent->p2p = {r.p2p};
    torrent->seeds = {seed};
    torrent->rates = {{seed, r.http}};
    Stats stats(torrent, "proj");
    ticks(stats, 59);
    EXPECT_EQ(nextWithMarker(), marker);
    stats.tick();
    if (r.stuck)
    {
      EXPECT_EQ(server.next(), P + "error.stuck:1|c");
    }
    // Every dot of the host becomes "_": the name keeps only its own.
    EXPECT_EQ(server.next(), P + "http.hosts.cdn_eu-1_example_com.speed" + r.gauge);
    EXPECT_EQ(nextWithMarker(), marker);
  }
  EXPECT_TRUE(log.has("Stats \"proj.error.stuck\" sent"));
  EXPECT_TRUE(log.has("Stats \"proj.http.hosts.cdn_eu-1_example_com.speed\" 3 sent"));
}

TEST_F(DownloadStatsTest, APauseOrAnotherStateStartsTheMinuteAgain)
{
  Stats stats(torrent, "proj");
  ticks(stats, 59);
  stats.paused();
  torrent->isPaused = true;
  ticks(stats, 10);
  torrent->isPaused = false;
  ticks(stats, 59);
  torrent->currentState = KodAlert::CHECKING_FILES;
  stats.tick();
  torrent->currentState = KodAlert::DOWNLOADING;
  ticks(stats, 59);
  EXPECT_EQ(nextWithMarker(), marker);
  stats.tick();
  EXPECT_EQ(server.next(), P + "error.stuck:1|c");
}

// A host seen once and then without a connection goes at the tick of its
// 60th zero sample; one connected all along without a byte goes at each
// 60th zero sample too, before that minute's gauges.
TEST_F(DownloadStatsTest, HostsWithoutTrafficForAMinuteAreDropped)
{
  const std::string a = "http://a.example/proj/1.0", b = "http://b.example/proj/1.0";
  torrent->p2p = {2000};
  torrent->seeds = {a, b};
  torrent->rates = {{a, 5000}, {b, 0}};
  Stats stats(torrent, "proj");
  stats.tick();
  EXPECT_EQ(stats.hostCount(), 2u);
  torrent->rates.erase(a);
  ticks(stats, 59);
  EXPECT_EQ(stats.hostCount(), 1u);
  EXPECT_EQ(server.next(), P + "http.hosts.a_example.speed:+0|g"); // 5000 / 60 B/s
  EXPECT_EQ(nextWithMarker(), marker);
  stats.tick(); // a goes; b, still connected, is seen anew
  EXPECT_EQ(stats.hostCount(), 1u);
  ticks(stats, 59); // and goes again with its 60th zero, before the gauges
  EXPECT_EQ(stats.hostCount(), 0u);
  EXPECT_EQ(nextWithMarker(), marker);
}

TEST_F(DownloadStatsTest, SeederCounterFromTheFifthMinute)
{
  Stats stats(torrent, "proj");
  torrent->currentState = KodAlert::SEEDING;
  ticks(stats, 150);
  torrent->currentState = KodAlert::FINISHED; // counts on
  ticks(stats, 149);
  EXPECT_EQ(nextWithMarker(), marker);
  stats.tick(); // 300
  EXPECT_EQ(server.next(), P + "p2p.seeder:1|c");
  ticks(stats, 59);
  EXPECT_EQ(nextWithMarker(), marker);
  stats.tick(); // 360
  EXPECT_EQ(server.next(), P + "p2p.seeder:1|c");
  // Downloading starts it again; seeding does not count as downloading.
  torrent->currentState = KodAlert::DOWNLOADING;
  stats.tick();
  torrent->currentState = KodAlert::SEEDING;
  ticks(stats, 299);
  EXPECT_EQ(nextWithMarker(), marker);
}

TEST_F(DownloadStatsTest, DownloadsPerHostAndSpeeds)
{
  torrent->p2p = {100, 200};
  torrent->seeds = {"http://h.example/a/", "http://h.example/b/", "http://x.example/", "http://y.example:81/"};
  torrent->rates = {{"http://h.example/a/", 10}, {"http://h.example/b/", 20}, {"http://y.example:81/", 5}};
  Stats stats(torrent, "proj");
  const std::map<std::string, uint32_t> d = stats.getDownloads();
  EXPECT_EQ(d, (std::map<std::string, uint32_t>{{"h.example", 20}, {"y.example", 5}}));
  uint64_t p2p = 1, http = 2;
  stats.getSpeed(p2p, http);
  EXPECT_EQ(p2p, 301u);
  EXPECT_EQ(http, 37u);
}

// The action's events are counters under the project; the plugin neither
// starts nor ends the process-wide client.
TEST_F(DownloadStatsTest, CountersAndTheClientsOwner)
{
  {
    Stats stats(torrent, "proj");
    stats.counter("error.finish");
    EXPECT_EQ(server.next(), P + "error.finish:1|c");
    EXPECT_TRUE(log.has("Stats \"proj.error.finish\" sent"));
  }
  statsd::counter("after", 1);
  EXPECT_EQ(server.next(), "production.launcher.linux.after:1|c");
}
} // namespace
