// HTTP seed tiers: registering and re-tiering, handing out by tier with the
// project and version appended, prefix matching, and taking seeds back.
#include "kodHttpSeeds.h"
#include "koLogCapture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{
const uint32_t NONE = KodHttpSeeds::NONE;

std::set<std::string> take(KodHttpSeeds &s, int n)
{
  std::set<std::string> out;
  for (int i = 0; i < n; ++i) out.insert(s.getSeed("proj", "1.0"));
  return out;
}

TEST(KodHttpSeeds, AddAndReAdd)
{
  KodHttpSeeds s;
  s.add("cdn.example/base", 0);
  EXPECT_EQ(s.address(0), "http://cdn.example/base");
  EXPECT_EQ(s.tierOf(0), 1);
  EXPECT_EQ(s.getMaxTier(), 1);
  s.add("cdn.example/base", 3);
  EXPECT_EQ(s.address(1), "");
  EXPECT_EQ(s.tierOf(0), 3);
  EXPECT_EQ(s.getMaxTier(), 3);
  EXPECT_EQ(s.getFreeSeedId(1), NONE); // the emptied tier stays, without seeds

  s.add("https://tls.example/", -5);
  EXPECT_EQ(s.address(1), "https://tls.example/");
  EXPECT_EQ(s.tierOf(1), 1);
  s.add("", 2);
  s.addHigh("");
  EXPECT_EQ(s.address(2), "");
  s.addHigh("fast.example");
  EXPECT_EQ(s.tierOf(2), 0);
  s.addSeed("http://forced.example", KodHttpSeeds::FORCED_TIER);
  EXPECT_EQ(s.tierOf(3), -1);
  EXPECT_EQ(s.getMaxTier(), 3);

  s.retierSeed(2, 7);
  EXPECT_EQ(s.tierOf(2), 7);
  EXPECT_EQ(s.getMaxTier(), 3);
  s.retierSeed(99, 1);
  EXPECT_EQ(s.tierOf(99), KodHttpSeeds::NO_TIER);
  EXPECT_EQ(s.getFreeSeedId(1), 1u);
}

TEST(KodHttpSeeds, HandOutByTier)
{
  KodHttpSeeds s;
  s.add("http://a.example", 1);
  s.add("http://b.example/cdn/", 1);
  s.add("http://c.example", 2);
  s.addHigh("http://high.example");
  EXPECT_EQ(take(s, 2), (std::set<std::string>{"http://a.example/proj/1.0", "http://b.example/cdn/proj/1.0"}));
  EXPECT_EQ(s.getSeed("proj", "1.0"), "http://c.example/proj/1.0");
  EXPECT_EQ(s.getSeed("proj", "1.0"), ""); // never the high-band seed
  EXPECT_EQ(s.recall("http://b.example/cdn/proj/1.0"), 1u);
  EXPECT_EQ(s.getSeed("other", "2"), "http://b.example/cdn/other/2");

  EXPECT_EQ(s.getHighSeed("proj", "1.0"), "http://high.example/proj/1.0");
  EXPECT_EQ(s.getHighSeed("proj", "1.0"), "");
  EXPECT_TRUE(s.isHighSeed("http://high.example/proj/1.0"));
  EXPECT_FALSE(s.isHighSeed("http://a.example/proj/1.0"));
  EXPECT_EQ(s.recall("http://high.example/proj/1.0"), 3u);
  EXPECT_EQ(s.getFreeSeedId(0), 3u);
  EXPECT_EQ(s.getFreeSeed(5, "p", "v"), "");

  // Forced seeds come before every other tier.
  s.addSeed("http://forced.example", KodHttpSeeds::FORCED_TIER);
  EXPECT_EQ(s.getSeed("proj", "1.0"), "http://forced.example/proj/1.0");
  EXPECT_EQ(s.getSeed("proj", "1.0"), "");

  KodHttpSeeds highOnly;
  highOnly.addHigh("http://high.example");
  EXPECT_EQ(highOnly.getSeed("p", "v"), "");
  EXPECT_FALSE(KodHttpSeeds().isHighSeed("http://high.example"));
}

TEST(KodHttpSeeds, PrefixMatch)
{
  KodHttpSeeds s;
  s.add("http://cdn.example/a", 1);
  s.add("http://cdn.example/ab", 1);
  const std::set<std::string> both = take(s, 2);
  ASSERT_EQ(both.count("http://cdn.example/ab/proj/1.0"), 1u);
  // The address handed out for the second seed matches the first one too; the first wins.
  EXPECT_EQ(s.recall("http://cdn.example/ab/proj/1.0"), 0u);
  EXPECT_EQ(s.getSeed("proj", "1.0"), "http://cdn.example/a/proj/1.0");
  EXPECT_EQ(s.recall("http://elsewhere.example/a/proj/1.0"), NONE);
}

TEST(KodHttpSeeds, RecallLowerTier)
{
  KoLogCapture log;
  KodHttpSeeds s;
  s.add("http://t1.example", 1);
  s.add("http://t2.example", 2);
  s.add("http://t3.example", 3);
  s.addSeed("http://forced.example", KodHttpSeeds::FORCED_TIER);
  s.addHigh("http://high.example");

  s.recallLowerTier("http://t2.example/proj/1.0");
  EXPECT_EQ(s.tierOf(1), 5);
  s.recallLowerTier("http://forced.example/proj/1.0");
  EXPECT_EQ(s.tierOf(3), 2);
  s.recallLowerTier("http://high.example/proj/1.0");
  EXPECT_EQ(s.tierOf(4), 0);
  EXPECT_TRUE(log.has("Error: try to reall highband seed http://high.example/proj/1.0"));
  s.recallLowerTier("http://unknown.example/proj/1.0");
  EXPECT_TRUE(log.has("Unknown HTTP seed http://unknown.example/proj/1.0"));
  EXPECT_EQ(s.getMaxTier(), 3);

  // The mark is taken back as well: the moved seed is offered from its new tier.
  KodHttpSeeds one;
  one.add("http://only.example", 1);
  EXPECT_EQ(one.getSeed("p", "v"), "http://only.example/p/v");
  one.recallLowerTier("http://only.example/p/v");
  EXPECT_EQ(one.tierOf(0), 2);
  EXPECT_EQ(one.getSeed("p", "v"), "http://only.example/p/v");
}

TEST(KodHttpSeeds, MarksAcrossReAdds)
{
  KodHttpSeeds s;
  s.add("http://a.example", 1);
  ASSERT_EQ(s.getSeed("p", "v"), "http://a.example/p/v");
  s.add("http://a.example", 2); // marks stay with the tier they were made for
  ASSERT_EQ(s.getSeed("p", "v"), "http://a.example/p/v");

  // Handed out for tiers 1 and 2: a recall takes back only the lowest mark.
  EXPECT_EQ(s.recall("http://a.example/p/v"), 0u);
  s.add("http://a.example", 1);
  EXPECT_EQ(s.getFreeSeedId(1), 0u);
  s.add("http://a.example", 2);
  EXPECT_EQ(s.getFreeSeedId(2), NONE);
  EXPECT_EQ(s.recall("http://a.example/p/v"), 0u);
  EXPECT_EQ(s.getFreeSeedId(2), 0u);
}

TEST(KodHttpSeeds, ReTieredSeedsDoNotHideFreeOnes)
{
  KodHttpSeeds s;
  s.add("http://a.example", 1);
  s.add("http://b.example", 1);
  const std::string first = s.getSeed("p", "v");
  const bool tookA = first == "http://a.example/p/v";
  const std::string movedAddress = tookA ? "http://a.example" : "http://b.example";
  const std::string other = tookA ? "http://b.example/p/v" : "http://a.example/p/v";
  // Tier 1 now holds one seed and one mark, but the mark is the moved seed's.
  s.add(movedAddress, 3);
  EXPECT_EQ(s.getSeed("p", "v"), other);
  EXPECT_EQ(s.getSeed("p", "v"), movedAddress + "/p/v");
  EXPECT_EQ(s.getSeed("p", "v"), "");
}
} // namespace
