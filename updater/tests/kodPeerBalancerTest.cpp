// The peer balancer on a scripted torrent: speed texts, the bounded speed
// history and its 64-bit averages, the downloading-only count, the first
// foreign check, the foreign-CDN time-out, the high-band seed's rotation
// and removal, and seeds added and dropped around the desired speed.
#include "kodHttpSeeds.h"
#include "kodPeerBalancer.h"
#include "koLogCapture.h"
#include "support/scriptedTorrent.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using Balancer = KodProject::Download::PeerBalancer;
using SpeedStats = KodProject::Download::SpeedStats;

constexpr uint32_t MiB = 1024 * 1024;

class PeerBalancerTest : public ::testing::Test
{
protected:
  std::unique_ptr<Balancer> make(uint32_t minSpeed, uint32_t desiredSpeed, uint32_t foreignCdnTimeout, uint32_t firstCheck)
  {
    Balancer::Settings s;
    s.minSpeed = minSpeed;
    s.desiredSpeed = desiredSpeed;
    s.foreignCdnTimeout = foreignCdnTimeout;
    s.firstForeignCheckTimeout = firstCheck;
    return std::make_unique<Balancer>(torrent, seeds, "proj", "1.0", s);
  }
  void ticks(Balancer &b, int n)
  {
    for (int i = 0; i < n; ++i) b.tick();
  }
  size_t linesWith(const std::string &part) const
  {
    size_t n = 0;
    for (const std::string &l : log.lines())
      if (l.find(part) != std::string::npos) ++n;
    return n;
  }
  // Seeds the C library's generator so that the registry's next random pick
  // among n candidates is the one at `index`.
  static void nextPick(size_t index, size_t n)
  {
    unsigned s = 1;
    while (srand(s), size_t(rand()) % n != index) ++s;
    srand(s);
  }

  KoLogCapture log;
  KodHttpSeeds seeds;
  std::shared_ptr<kotest::ScriptedTorrent> torrent = std::make_shared<kotest::ScriptedTorrent>();
};

TEST(PeerBalancerFormat, SpeedTexts)
{
  struct Row
  {
    uint64_t rate;
    const char *text;
  } rows[] = {
      {0, "0 B/sec"},
      {1, "1B/sec"},
      {512, "512B/sec"},
      {513, "0.5KB/sec"},
      {1000, "1.0KB/sec"},
      {524288, "512.0KB/sec"},
      {524289, "0.5MB/sec"},
      {200 * uint64_t(MiB), "200.0MB/sec"},
      {536870912, "512.0MB/sec"},
      {536870913, "0.5GB/sec"},
      {0xFFFFFFFFu, "4.0GB/sec"},
      {12 * (uint64_t(1) << 30), "12.0GB/sec"}, // a 64-bit total
  };
  for (const Row &r : rows) EXPECT_EQ(Balancer::formatSpeed(r.rate), r.text) << r.rate;
}

TEST(PeerBalancerSpeedStats, BoundedHistoryAndAverages)
{
  SpeedStats one;
  EXPECT_EQ(one.capacity(), 1u);
  EXPECT_EQ(one.avg().total(), 0u);
  EXPECT_EQ(one.maxHttp().total(), 0u);
  one.push(1, 2);
  one.push(3, 4);
  EXPECT_EQ(one.count(), 1u);
  EXPECT_EQ(one.avg().p2p, 3u);

  SpeedStats s(3);
  s.push(10, 5);
  s.push(20, 5); // equal http: the newer wins
  s.push(5, 1);
  EXPECT_EQ(s.maxHttp().p2p, 20u);
  EXPECT_EQ(s.maxP2p().http, 5u);
  EXPECT_EQ(s.avg().p2p, 35u / 3);
  s.push(0, 0); // (10, 5) goes
  EXPECT_EQ(s.count(), 3u);
  EXPECT_EQ(s.avg().p2p, 25u / 3);
  EXPECT_EQ(s.avg(5).p2p, 25u / 5);

  // A minute at 200 MB/s sums past 32 bits.
  SpeedStats minute(60);
  for (int i = 0; i < 60; ++i) minute.push(150 * MiB, 50 * MiB);
  EXPECT_EQ(minute.avg().p2p, 150 * MiB);
  EXPECT_EQ(minute.avg().http, 50 * MiB);
  EXPECT_EQ(minute.avg().total(), 200u * MiB);
}

// Defaults (no speeds set) only measure and log; only downloading seconds
// of an unpaused torrent count, and the first minute's average is of its
// samples alone.
TEST_F(PeerBalancerTest, DefaultsOnlyMeasureDownloadingSeconds)
{
  auto b = make(0, 0, 300, 60);
  seeds.add("http://o1", 1);
  torrent->p2p = {150 * MiB};
  torrent->seeds = {"http://o1/proj/1.0"};
  torrent->rates["http://o1/proj/1.0"] = 50 * MiB;
  for (int32_t state : {KodAlert::CHECKING_FILES, KodAlert::FINISHED, KodAlert::SEEDING, KodAlert::QUEUED_FOR_CHECKING})
  {
    torrent->currentState = state;
    ticks(*b, 30);
  }
  torrent->currentState = KodAlert::DOWNLOADING;
  torrent->isPaused = true;
  ticks(*b, 30);
  EXPECT_EQ(b->getTicks(), 0u);

  torrent->isPaused = false;
  ticks(*b, 59);
  EXPECT_EQ(linesWith("Avg speed"), 0u);
  b->tick();
  EXPECT_TRUE(log.has("Avg speed: p2p: 150.0MB/sec; http: 50.0MB/sec; total: 200.0MB/sec. Desired speed: n/a"));
  ticks(*b, 60);
  EXPECT_EQ(linesWith("Avg speed"), 2u);
  EXPECT_EQ(linesWith("After "), 0u);
  EXPECT_TRUE(torrent->changes.empty());
  EXPECT_FALSE(b->isHighBandWanted());
}

// Fast enough at the first check: it only logs. Of the best samples the
// one with the larger total counts.
TEST_F(PeerBalancerTest, FirstCheckAboveTheMinimumOnlyLogs)
{
  seeds.addHigh("http://high1");
  auto b = make(100000, 0, 300, 5);
  torrent->seeds = {"http://o1/proj/1.0"};
  torrent->p2p = {80000};
  torrent->rates["http://o1/proj/1.0"] = 30000;
  ticks(*b, 4);
  torrent->p2p = {90000}; // the best p2p second, with no http
  torrent->rates["http://o1/proj/1.0"] = 0;
  b->tick();
  EXPECT_TRUE(log.has(
      "After 5 sec downloading max p2p: 78.1KB/sec; http: 29.3KB/sec; total: 107.4KB/sec that is more than minimal 97.7KB/sec"));
  EXPECT_FALSE(b->isHighBandOn());
  EXPECT_TRUE(torrent->changes.empty());
}

// Slow at the first check: the high-band seed is placed at once, replaced
// every 300 downloading seconds while wanted (the registry may pick the
// same one again), and removed at the next such step once the average
// reached the desired speed. Ordinary seeds come each slow minute while
// the registry has some and go, slowest first, once the speed is reached.
TEST_F(PeerBalancerTest, FirstCheckRotationAndRemovalOfTheHighBandSeed)
{
  seeds.addHigh("http://high1");
  seeds.add("http://o1", 1);
  seeds.add("http://o2", 1);
  seeds.addHigh("http://high2");
  auto b = make(100000, 200000, 1000, 10);
  torrent->p2p = {50000};
  ticks(*b, 9);
  EXPECT_FALSE(b->isHighBandOn());
  b->tick();
  EXPECT_TRUE(log.has(
      "After 10 sec downloading max p2p: 48.8KB/sec; http: 0 B/sec; total: 48.8KB/sec that is less than minimal 97.7KB/sec"));
  EXPECT_TRUE(log.has("Turned on high-band HTTP seed usage"));
  ASSERT_TRUE(b->isHighBandOn());
  const std::string first = b->getHighSeed();
  ASSERT_TRUE(seeds.isHighSeed(first)) << first;
  EXPECT_EQ(torrent->changes, std::vector<std::string>{"add " + first});
  EXPECT_TRUE(log.has("Current high-band HTTP seed changed from  to " + first));

  ticks(*b, 110); // minutes 1 and 2 add both ordinary seeds
  EXPECT_EQ(linesWith("HTTP seed http://o"), 2u);
  EXPECT_EQ(torrent->seeds.size(), 3u);
  ticks(*b, 189); // to second 309
  EXPECT_EQ(b->getHighSeed(), first);
  EXPECT_EQ(torrent->seeds.size(), 3u);

  // The high-band candidates are [high1, high2] by id.
  const bool firstIsHigh1 = first.rfind("http://high1", 0) == 0;
  nextPick(firstIsHigh1 ? 1 : 0, 2);
  torrent->changes.clear();
  b->tick(); // second 310
  const std::string second = b->getHighSeed();
  ASSERT_NE(second, first);
  EXPECT_TRUE(log.has("Current high-band HTTP seed changed from " + first + " to " + second));
  EXPECT_EQ(torrent->changes, (std::vector<std::string>{"remove " + first, "add " + second}));

  ticks(*b, 299);
  nextPick(firstIsHigh1 ? 1 : 0, 2); // the one just given back
  torrent->changes.clear();
  b->tick(); // second 610: the same seed again, nothing changes
  EXPECT_EQ(b->getHighSeed(), second);
  EXPECT_TRUE(torrent->changes.empty());
  EXPECT_EQ(linesWith("Current high-band HTTP seed changed"), 2u);

  torrent->p2p = {500000};
  ticks(*b, 50); // second 660: the average reaches the desired speed
  EXPECT_FALSE(b->isHighBandWanted());
  EXPECT_TRUE(b->isHighBandOn());
  EXPECT_TRUE(log.has("Slowest HTTP seed http://o1/proj/1.0 with average speed 0 B/sec"));
  EXPECT_TRUE(log.has("HTTP seed http://o1/proj/1.0 removed"));
  EXPECT_EQ(seeds.tierOf(1), 2);
  ticks(*b, 249);
  EXPECT_TRUE(b->isHighBandOn());
  b->tick(); // second 910: the next rotation step removes it
  EXPECT_FALSE(b->isHighBandOn());
  EXPECT_TRUE(log.has("High-band HTTP seed " + second + " removed"));
  EXPECT_FALSE(torrent->hasSeed(second));
  EXPECT_TRUE(b->getHighSeed().empty());
  EXPECT_NE(seeds.getFreeSeedId(KodHttpSeeds::HIGH_TIER), KodHttpSeeds::NONE);
  EXPECT_EQ(linesWith("Turned on high-band"), 1u);
}

// No first check (its time-out is a minute): a minute at or below the
// minimum makes the seed wanted, and it comes once the speed stayed low for
// the foreign-CDN time-out. Without a desired speed it stays wanted only
// while the average is below the minimum, and no ordinary seed is touched.
TEST_F(PeerBalancerTest, ForeignCdnTimeOutSwitchesTheHighBandSeedOn)
{
  seeds.addHigh("http://high1");
  seeds.add("http://o1", 1);
  auto b = make(100000, 0, 5, 60);
  torrent->p2p = {50000};
  ticks(*b, 60);
  EXPECT_TRUE(log.has("Avg speed: p2p: 48.8KB/sec; http: 0 B/sec; total: 48.8KB/sec. Desired speed: n/a"));
  EXPECT_TRUE(b->isHighBandWanted());
  EXPECT_FALSE(b->isHighBandOn());
  ticks(*b, 4);
  EXPECT_FALSE(b->isHighBandOn());
  b->tick(); // second 65
  EXPECT_TRUE(log.has("Couldn't reach average 97.7KB/sec and turned on high-band HTTP seed"));
  ASSERT_TRUE(b->isHighBandOn());
  EXPECT_EQ(torrent->changes, std::vector<std::string>{"add " + b->getHighSeed()});

  torrent->p2p = {1000000};
  ticks(*b, 55); // second 120: 5 slow and 55 fast samples
  EXPECT_FALSE(b->isHighBandWanted());
  ticks(*b, 244);
  EXPECT_TRUE(b->isHighBandOn());
  b->tick(); // second 365
  EXPECT_FALSE(b->isHighBandOn());
  EXPECT_EQ(torrent->changes.size(), 2u);
  EXPECT_TRUE(torrent->seeds.empty());
  EXPECT_EQ(linesWith("After "), 0u);
  EXPECT_EQ(linesWith("added"), 0u);
}

// With eight web seeds (the high-band one among them) and a slow minute,
// the slowest ordinary seed goes to a later tier and a free one takes its
// place; a fast minute drops the slowest without a new one.
TEST_F(PeerBalancerTest, EightSeedsSwapTheSlowestAndAFastMinuteDropsOne)
{
  for (int i = 1; i <= 9; ++i) seeds.add("http://s" + std::to_string(i), 1);
  seeds.addHigh("http://high");
  std::vector<std::string> given;
  for (int i = 0; i < 7; ++i) given.push_back(seeds.getSeed("proj", "1.0"));
  const std::string high = seeds.getHighSeed("proj", "1.0");
  for (size_t i = 0; i < given.size(); ++i)
  {
    torrent->seeds.push_back(given[i]);
    torrent->rates[given[i]] = uint32_t(1000 * (i + 2)); // given[0] is the slowest at 2000
  }
  torrent->seeds.push_back(high);
  torrent->rates[high] = 0;
  auto b = make(0, 10000000, 300, 60);
  torrent->p2p = {100000};
  ticks(*b, 60);
  EXPECT_TRUE(log.has("Slowest HTTP seed " + given[0] + " with average speed 2.0KB/sec"));
  ASSERT_EQ(torrent->changes.size(), 2u);
  EXPECT_EQ(torrent->changes[0], "remove " + given[0]);
  const std::string added = torrent->changes[1].substr(4);
  EXPECT_TRUE(log.has("HTTP seed " + added + " added"));
  for (const std::string &g : given) EXPECT_NE(added, g);
  EXPECT_EQ(torrent->seeds.size(), 8u);
  EXPECT_TRUE(torrent->hasSeed(high));
  int later = 0;
  for (uint32_t id = 0; id < 9; ++id)
    if (seeds.tierOf(id) == 2) ++later;
  EXPECT_EQ(later, 1);

  torrent->p2p = {20000000};
  torrent->changes.clear();
  ticks(*b, 60);
  // The new seed has no connection: the slowest at 0.
  EXPECT_EQ(torrent->changes, std::vector<std::string>{"remove " + added});
  EXPECT_TRUE(log.has("Avg speed: p2p: 19.1MB/sec; http: 32.2KB/sec; total: 19.1MB/sec. Desired speed: 9.5MB/sec"));
}
} // namespace
