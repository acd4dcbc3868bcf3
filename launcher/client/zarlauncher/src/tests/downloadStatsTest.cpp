// The download-speed history.
#include "downloadStats.h"

#include <gtest/gtest.h>

TEST(DownloadStats, AggregatesOverTheNewestSamples)
{
  DownloadStats s;
  for (int32_t f : {s.p2pAvg(0), s.httpMin(5), s.totalMax(-1)}) EXPECT_EQ(f, 0) << "an empty history gives 0";
  // The totals are 100 + 9 * i, from 109 up to 190, which gives the expected values below.
  for (int i = 1; i <= 10; i++) s.push(i * 10, 100 - i);
  // Newest first: the last push (100, 90) leads.
  EXPECT_EQ(s.p2pAvg(2), 95);
  EXPECT_EQ(s.p2pAvg(60), 55) << "a window larger than the history takes what is held";
  EXPECT_EQ(s.p2pAvg(0), 55);
  EXPECT_EQ(s.httpAvg(3), 91);
  // The ten totals average 149.5, and the integer result drops the fraction.
  EXPECT_EQ(s.totalAvg(0), 149);
  EXPECT_EQ(s.p2pMin(3), 80);
  EXPECT_EQ(s.p2pMax(-1), 100);
  EXPECT_EQ(s.httpMin(0), 90);
  EXPECT_EQ(s.httpMax(0), 99);
  EXPECT_EQ(s.totalMin(0), 109);
  EXPECT_EQ(s.totalMax(1), 190);
  // This sample totals -4, so the newest two average (190 - 4) / 2 = 93.
  s.push(-7, 3);
  EXPECT_EQ(s.p2pMin(0), -7) << "signed comparison";
  EXPECT_EQ(s.totalAvg(2), (190 + (-4)) / 2);
}

TEST(DownloadStats, HoldsTwelveHours)
{
  DownloadStats s;
  s.push(1000000, 0);
  // These pushes fill the history to its limit, so the 1000000 must be dropped.
  for (int i = 0; i < DownloadStats::MAX_SAMPLES; i++) s.push(1, 1);
  EXPECT_EQ(s.count(), 43200);
  EXPECT_EQ(s.p2pMax(0), 1) << "the first sample is gone";
}
