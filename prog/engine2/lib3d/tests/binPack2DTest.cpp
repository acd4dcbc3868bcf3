// The guillotine and skyline packers: the worked cases of both rules, then
// random inserts and frees checked for overlap and containment.
#include <binPack2D/guillotineBinPack.h>
#include <binPack2D/skylineBinPack.h>

#include <gtest/gtest.h>

#include <random>
#include <vector>

using rbp::GuillotineBinPack;
using rbp::Rect;
using rbp::SkylineBinPack;

namespace
{
constexpr auto BSSF = GuillotineBinPack::FitBestShortSide;
constexpr auto MINAS = GuillotineBinPack::SplitMinimisingArea;

bool same(const Rect &a, const Rect &b)
{
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
// Edges are half open, so rectangles that merely touch do not overlap: one covering x 0 to 10 and
// one starting at x = 10 fail the test 10 < 10.
bool overlap(const Rect &a, const Rect &b)
{
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}
// The text of r is pasted into the message as well as the check. The message is evaluated only on
// failure, so an Insert passed as r runs once when the check holds.
#define EXPECT_RECT(r, X, Y, W, H)                                                                                               \
  EXPECT_TRUE(same(r, Rect{X, Y, W, H})) << r.x << "," << r.y << " " << r.width << "x" << r.height

// Taking the whole bin leaves the recorded maxima at 256 although the free list is empty. The next
// request passes the quick check, finds nothing in its scan, and that failed scan is what lowers
// the maxima to 0.
TEST(GuillotineBinPack, PerfectFitEmptiesTheListWithoutRescanning)
{
  GuillotineBinPack p(256, 256);
  EXPECT_EQ(p.freeSpaceArea(), 256u * 256u);
  EXPECT_RECT(p.Insert(256, 256, false, BSSF, MINAS, false), 0, 0, 256, 256);
  EXPECT_TRUE(p.GetFreeRectangles().empty());
  EXPECT_EQ(p.getMaxFreeW(), 256);
  EXPECT_EQ(p.getMaxFreeH(), 256);
  EXPECT_RECT(p.Insert(1, 1, false, BSSF, MINAS, false), 0, 0, 0, 0);
  EXPECT_EQ(p.getMaxFreeW(), 0);
  EXPECT_EQ(p.getMaxFreeH(), 0);
}

// The rectangle is as high as the bin, so nothing remains below it and the free list holds just
// the 70 wide piece at x = 30.
TEST(GuillotineBinPack, SplitLeavesTheRightPiece)
{
  GuillotineBinPack p(100, 50);
  EXPECT_RECT(p.Insert(30, 50, true, BSSF, MINAS, false), 0, 0, 30, 50);
  ASSERT_EQ(p.GetFreeRectangles().size(), 1u);
  EXPECT_RECT(p.GetFreeRectangles()[0], 30, 0, 70, 50);
  EXPECT_EQ(p.getUsedArea(), 1500);
}

TEST(GuillotineBinPack, RecordedMaximaRefuseQuicklyUntilSomethingIsGivenBack)
{
  GuillotineBinPack p(20, 40);
  EXPECT_RECT(p.Insert(25, 10, false, BSSF, MINAS, false), 0, 0, 0, 0); // full scan records 20 x 40
  EXPECT_EQ(p.getMaxFreeW(), 20);
  // Plant a wider free rectangle behind the packer's back: the quick refusal
  // still answers without looking at it.
  p.GetFreeRectangles().push_back(Rect{0, 100, 30, 10});
  EXPECT_RECT(p.Insert(21, 10, false, BSSF, MINAS, false), 0, 0, 0, 0);
  // A 1 x 1 rectangle cannot hold 21 x 10. It is given back for its side effect: the maxima return
  // to 0xFFFF, so the next Insert scans again and finds the planted rectangle.
  p.freeUsedRect(Rect{0, 200, 1, 1}, false);
  EXPECT_EQ(p.getMaxFreeW(), 0xFFFF);
  EXPECT_RECT(p.Insert(21, 10, false, BSSF, MINAS, false), 0, 100, 21, 10);
}

TEST(GuillotineBinPack, FreedRectanglesJoinOnlyWithMerge)
{
  GuillotineBinPack p(64, 64);
  const Rect a = p.Insert(64, 16, true, BSSF, MINAS, false); // free: (0, 16, 64, 48)
  EXPECT_RECT(a, 0, 0, 64, 16);
  // The copy lets both ways of freeing start from one and the same state.
  GuillotineBinPack q = p;
  p.freeUsedRect(a, true); // directly above the free rectangle, same width and x
  ASSERT_EQ(p.GetFreeRectangles().size(), 1u);
  EXPECT_RECT(p.GetFreeRectangles()[0], 0, 0, 64, 64);
  q.freeUsedRect(a, false);
  EXPECT_EQ(q.GetFreeRectangles().size(), 2u);
  EXPECT_EQ(q.freeSpaceArea(), 64u * 64u);
  // MergeFreeList joins side-by-side rectangles of one height too.
  q.GetFreeRectangles() = {Rect{0, 0, 10, 5}, Rect{10, 0, 6, 5}, Rect{0, 5, 12, 3}};
  q.MergeFreeList();
  ASSERT_EQ(q.GetFreeRectangles().size(), 2u);
  // The first two make 10 + 6 = 16 wide and 5 high. The third lies directly below but is 12 wide,
  // so it cannot join, and the maxima are then taken from what remains.
  EXPECT_RECT(q.GetFreeRectangles()[0], 0, 0, 16, 5);
  EXPECT_EQ(q.getMaxFreeW(), 16);
  EXPECT_EQ(q.getMaxFreeH(), 5);
}

TEST(GuillotineBinPack, RotationTurnsAPerfectFit)
{
  GuillotineBinPack p(40, 10);
  EXPECT_RECT(p.Insert(10, 40, false, BSSF, MINAS, false), 0, 0, 0, 0);
  // Standing, 40 does not fit the height of 10. With the last argument true the request is laid
  // down, and the result carries the swapped sides.
  EXPECT_RECT(p.Insert(10, 40, false, BSSF, MINAS, true), 0, 0, 40, 10);
}

TEST(GuillotineBinPack, BatchPlacesBestPairsAndKeepsIds)
{
  GuillotineBinPack p(64, 64);
  std::vector<rbp::RectSizeRequest> req = {{10, 10, 1}, {64, 32, 2}, {100, 1, 3}};
  std::vector<rbp::RectResult> placed;
  // The best pair goes first whatever the order of the requests: 64 x 32 leaves 0 on its short
  // side, 10 x 10 leaves 54. Placed requests leave req, so it ends up holding the one that is too
  // wide.
  p.Insert(req, placed, true, BSSF, MINAS, false);
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed[0].id, 2); // the width matches exactly: the best short side
  EXPECT_EQ(placed[1].id, 1);
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0].id, 3);
  EXPECT_FALSE(overlap(placed[0].rect, placed[1].rect));
}

TEST(SkylineBinPack, WorkedCases)
{
  SkylineBinPack s(64, 64, false);
  EXPECT_RECT(s.Insert(64, 10, SkylineBinPack::LevelMinWasteFit, false), 0, 0, 64, 10);
  ASSERT_EQ(s.GetSkyline().size(), 1u);
  EXPECT_EQ(s.GetSkyline()[0].y, 10);
  // 64 * 10 used out of 64 * 64 is 640 / 4096 = 0.15625. The next request would need 10 + 60 = 70
  // rows of 64 and is refused.
  EXPECT_FLOAT_EQ(s.Occupancy(), 0.15625f);
  EXPECT_RECT(s.Insert(64, 60, SkylineBinPack::LevelMinWasteFit, false), 0, 0, 0, 0);

  s.Init(100, 100, false);
  s.Insert(30, 30, SkylineBinPack::LevelBottomLeft, false);
  // Beside the first rectangle the top would be at 10, on it at 40, so the lower place wins. The
  // skyline then has steps at 30, 10 and 0.
  EXPECT_RECT(s.Insert(30, 10, SkylineBinPack::LevelBottomLeft, false), 30, 0, 30, 10);
  ASSERT_EQ(s.GetSkyline().size(), 3u);

  s.Init(40, 20, false);
  EXPECT_RECT(s.Insert(10, 40, SkylineBinPack::LevelBottomLeft, true), 0, 0, 40, 10);
}

TEST(SkylineBinPack, WasteMapGivesBackTheGapUnderAWideRectangle)
{
  SkylineBinPack s(100, 100, true);
  s.Insert(50, 20, SkylineBinPack::LevelBottomLeft, false); // skyline: 0..50 at 20, 50..100 at 0
  s.Insert(50, 5, SkylineBinPack::LevelBottomLeft, false);  // 50..100 at 5
  // 100 wide sits at 20 and encloses 50 x 15 at (50, 5).
  EXPECT_RECT(s.Insert(100, 10, SkylineBinPack::LevelBottomLeft, false), 0, 20, 100, 10);
  EXPECT_RECT(s.Insert(40, 12, SkylineBinPack::LevelBottomLeft, false), 50, 5, 40, 12);

  // A packer made again without the waste map hands out nothing of its earlier one.
  s.Init(100, 100, false);
  EXPECT_TRUE(s.GetWasteMap().GetFreeRectangles().empty());
  s.Insert(50, 20, SkylineBinPack::LevelBottomLeft, false);
  s.Insert(50, 5, SkylineBinPack::LevelBottomLeft, false);
  s.Insert(100, 10, SkylineBinPack::LevelBottomLeft, false);
  // The skyline is level at 30 after the wide rectangle, and without the waste map the gap under
  // it stays lost, so the same request that went to (50, 5) now goes on top.
  EXPECT_RECT(s.Insert(40, 12, SkylineBinPack::LevelBottomLeft, false), 0, 30, 40, 12);
}

TEST(SkylineBinPack, BatchTakesTheLowestTopFirst)
{
  SkylineBinPack s(64, 64, false);
  std::vector<rbp::RectSizeRequest> req = {{32, 40, 7}, {32, 8, 8}, {80, 8, 9}};
  std::vector<rbp::RectResult> placed;
  // At the floor the tops would be 40 for id 7 and 8 for id 8, so the second request is placed
  // first. The 80 wide one fits nowhere and stays in req.
  s.Insert(req, placed, SkylineBinPack::LevelBottomLeft, false);
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed[0].id, 8);
  EXPECT_EQ(placed[1].id, 7);
  ASSERT_EQ(req.size(), 1u);
}

// Random inserts and frees: what is placed stays inside the bin and never
// overlaps anything else placed.
TEST(BinPackRandom, NoOverlapAllInside)
{
  // A fixed seed repeats the same engine sequence on each run, so a failing step number can be
  // reached again.
  std::mt19937 rng(47);
  std::uniform_int_distribution<int> side(1, 40);
  const int W = 512, H = 512;

  GuillotineBinPack g(W, H);
  std::vector<Rect> live;
  for (int step = 0; step < 10000; step++)
  {
    if (!live.empty() && rng() % 3 == 0)
    {
      const size_t k = rng() % live.size();
      g.freeUsedRect(live[k], true);
      live.erase(live.begin() + k);
      continue;
    }
    const Rect r = g.Insert(side(rng), side(rng), true, BSSF, MINAS, step % 2 == 0);
    // Height 0 is how Insert reports that there was no room.
    if (r.height == 0) continue;
    ASSERT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.width <= W && r.y + r.height <= H) << step;
    for (const Rect &o : live) ASSERT_FALSE(overlap(r, o)) << step;
    // The placed area must also be cut out of the free list, or a later Insert could hand it out
    // twice.
    for (const Rect &f : g.GetFreeRectangles()) ASSERT_FALSE(overlap(r, f)) << step;
    live.push_back(r);
  }
  int used = 0;
  for (const Rect &r : live) used += r.width * r.height;
  // The packer's running total has to survive the mixture of inserts, frees and merges, so it is
  // compared with a fresh sum over what is still live.
  EXPECT_EQ(g.getUsedArea(), used);

  // The waste map hands out places below the skyline, which a plain skyline does not do, so the
  // overlap check runs in both modes.
  for (bool waste : {false, true})
  {
    SkylineBinPack s(W, H, waste);
    std::vector<Rect> placed;
    for (int step = 0; step < 10000; step++)
    {
      const Rect r = s.Insert(side(rng), side(rng), step % 2 ? SkylineBinPack::LevelBottomLeft : SkylineBinPack::LevelMinWasteFit,
                              step % 3 == 0);
      if (r.height == 0) continue;
      ASSERT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.width <= W && r.y + r.height <= H) << step;
      for (const Rect &o : placed) ASSERT_FALSE(overlap(r, o)) << step << (waste ? " with waste map" : "");
      placed.push_back(r);
    }
    // With sides of 1 to 40 the requests add up to about 4.2 million pixels, some sixteen times
    // the bin, so inserting goes on long after the bin is crowded.
    EXPECT_GT(s.Occupancy(), 0.5f);
  }
}
} // namespace
