// The packer against a plain restatement of its rules (a linear choice scan
// and a quadratic join pass over a vector): random runs of single and batch
// inserts under every heuristic, with and without joining and turning, frees,
// outside free area, direct edits of the list and re-initialisation must
// give the same placements, free list (contents and order) and maxima.
#include <binPack2D/guillotineBinPack.h>

#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <random>
#include <vector>

using rbp::GuillotineBinPack;
using rbp::Rect;
using rbp::RectResult;
using rbp::RectSizeRequest;

namespace
{
using Choice = GuillotineBinPack::FreeRectChoiceHeuristic;
using Split = GuillotineBinPack::GuillotineSplitHeuristic;
constexpr Choice FitBestArea = GuillotineBinPack::FitBestArea, FitBestShortSide = GuillotineBinPack::FitBestShortSide,
                 FitBestLongSide = GuillotineBinPack::FitBestLongSide, FitWorstArea = GuillotineBinPack::FitWorstArea,
                 FitWorstShortSide = GuillotineBinPack::FitWorstShortSide, FitWorstLongSide = GuillotineBinPack::FitWorstLongSide;
constexpr Split SplitByShorterLeftover = GuillotineBinPack::SplitByShorterLeftover,
                SplitByLongerLeftover = GuillotineBinPack::SplitByLongerLeftover,
                SplitMinimisingArea = GuillotineBinPack::SplitMinimisingArea,
                SplitMaximisingArea = GuillotineBinPack::SplitMaximisingArea,
                SplitAcrossShorterSide = GuillotineBinPack::SplitAcrossShorterSide,
                SplitAcrossLongerSide = GuillotineBinPack::SplitAcrossLongerSide;
using FreeRectChoiceHeuristic = Choice;
using GuillotineSplitHeuristic = Split;

// The order of freeRects is part of the behaviour: equal scores go to the earlier entry, and
// joining depends on which entry comes first. Every change to the list must therefore keep the
// same order as the packer, not merely the same set.
struct Reference
{
  explicit Reference(int w, int h) { Init(w, h); }
  void Init(int w, int h);
  Rect Insert(int w, int h, bool merge, Choice rect_choice, Split split, bool allow_rotate);
  void Insert(std::vector<RectSizeRequest> &requests, std::vector<RectResult> &placed, bool merge, Choice rect_choice,
              Split split, bool allow_rotate);
  Rect FindPositionForNewNode(int w, int h, Choice rect_choice, int *free_index, bool allow_rotate);
  void SplitFreeRectByHeuristic(const Rect &free_rect, const Rect &placed, Split method);
  void SplitFreeRectAlongAxis(const Rect &free_rect, const Rect &placed, bool split_horizontal);
  void MergeFreeList();
  void freeUsedRect(const Rect &r, bool merge);
  void addFreeRect(const Rect &r);
  uint32_t freeSpaceArea() const;
  static int ScoreByHeuristic(int w, int h, const Rect &free_rect, Choice rect_choice);
  void refreshMaxFree();

  int usedArea = 0;
  // Upper bounds for the widest and tallest free rectangle, used to refuse requests early. They
  // may be larger than the truth, for example after an insert without joining, but the packer must
  // show the same loose values.
  uint16_t maxFreeW = 0, maxFreeH = 0;
  std::vector<Rect> freeRects;
};

// Keeps the low 16 bits. The bins in these tests are at most 1024 a side, so nothing is lost.
uint16_t cut16(int v)
{
  return (uint16_t)v;
}

void Reference::Init(int w, int h)
{
  usedArea = 0;
  maxFreeW = cut16(w);
  maxFreeH = cut16(h);
  freeRects.clear();
  freeRects.push_back(Rect{0, 0, w, h});
}

// Lower is better. The worst-fit choices are the best-fit scores negated, so one minimising loop
// serves all six. For 10 x 4 in a free 16 x 8 the area score is 128 - 40 = 88, the short side
// min(6, 4) = 4 and the long side 6. For a turned placement the caller passes the sides already
// swapped.
int Reference::ScoreByHeuristic(int w, int h, const Rect &f, FreeRectChoiceHeuristic rect_choice)
{
  switch (rect_choice)
  {
    case FitBestArea:
      return f.width * f.height - w * h;
    case FitBestShortSide:
      return std::min(abs(f.width - w), abs(f.height - h));
    case FitBestLongSide:
      return std::max(abs(f.width - w), abs(f.height - h));
    case FitWorstArea:
      return w * h - f.width * f.height;
    case FitWorstShortSide:
      return -std::min(abs(f.width - w), abs(f.height - h));
    case FitWorstLongSide:
      return -std::max(abs(f.width - w), abs(f.height - h));
  }
  // An unknown choice scores INT_MAX, which is never below the starting best, so only a perfect
  // fit could be chosen.
  return INT_MAX;
}

// Width and height are taken separately and may come from different rectangles: 10 x 2 and 3 x 8
// give 10 and 8, though neither holds 10 x 8. Passing the early check thus does not promise a fit.
// An empty list gives 0 and 0.
void Reference::refreshMaxFree()
{
  int mw = 0, mh = 0;
  for (const Rect &f : freeRects)
  {
    mw = std::max(mw, f.width);
    mh = std::max(mh, f.height);
  }
  maxFreeW = cut16(mw);
  maxFreeH = cut16(mh);
}

Rect Reference::FindPositionForNewNode(int w, int h, FreeRectChoiceHeuristic rect_choice, int *free_index, bool allow_rotate)
{
  Rect best;
  int bestScore = INT_MAX;
  const int n = (int)freeRects.size();
  for (int i = 0; i < n; i++)
  {
    const Rect &f = freeRects[i];
    // A perfect fit ends the scan at once, whatever the heuristic, and skips the refresh of the
    // maxima at the end. That difference shows in the compared maxima.
    if (w == f.width && h == f.height)
    {
      if (free_index) *free_index = i;
      return Rect{f.x, f.y, w, h};
    }
    if (allow_rotate && h == f.width && w == f.height)
    {
      if (free_index) *free_index = i;
      return Rect{f.x, f.y, h, w};
    }
    if (w <= f.width && h <= f.height)
    {
      const int score = ScoreByHeuristic(w, h, f, rect_choice);
      // The strict comparison leaves ties with the earlier free rectangle.
      if (score < bestScore)
      {
        best = Rect{f.x, f.y, w, h};
        bestScore = score;
        if (free_index) *free_index = i;
      }
    }
    else if (allow_rotate && h <= f.width && w <= f.height)
    {
      const int score = ScoreByHeuristic(h, w, f, rect_choice);
      if (score < bestScore)
      {
        best = Rect{f.x, f.y, h, w};
        bestScore = score;
        if (free_index) *free_index = i;
      }
    }
  }
  // Runs whether or not a place was found, and before Insert cuts the chosen rectangle, so the
  // maxima describe the list as it was before the cut.
  refreshMaxFree();
  return best;
}

// Placing 10 x 4 in 16 x 8 leaves lw = 6 and lh = 4. The shorter-leftover rule then cuts
// vertically and the longer one horizontally. The area rules compare the space below, 10 * 4 = 40,
// with the space beside, 6 * 4 = 24; minimising cuts horizontally and leaves pieces of 64 and 24
// rather than 40 and 48. Each pair of rules is an exact opposite, ties included.
void Reference::SplitFreeRectByHeuristic(const Rect &f, const Rect &placed, GuillotineSplitHeuristic method)
{
  const int lw = f.width - placed.width, lh = f.height - placed.height;
  bool horizontal;
  switch (method)
  {
    case SplitByShorterLeftover:
      horizontal = lw <= lh;
      break;
    case SplitByLongerLeftover:
      horizontal = lw > lh;
      break;
    case SplitMinimisingArea:
      horizontal = placed.width * lh > lw * placed.height;
      break;
    case SplitMaximisingArea:
      horizontal = placed.width * lh <= lw * placed.height;
      break;
    case SplitAcrossShorterSide:
      horizontal = f.width <= f.height;
      break;
    case SplitAcrossLongerSide:
      horizontal = f.width > f.height;
      break;
    default:
      horizontal = true;
  }
  SplitFreeRectAlongAxis(f, placed, horizontal);
}

// A horizontal cut gives the bottom piece the full width, a vertical one gives the right piece the
// full height. The pieces never overlap and, with the placed part, fill the free rectangle: 64 +
// 24 + 40 = 128 in the example above. Empty pieces are dropped, so a perfect fit adds nothing.
// Bottom goes in before right, which fixes later ties.
void Reference::SplitFreeRectAlongAxis(const Rect &f, const Rect &placed, bool horizontal)
{
  const Rect bottom{f.x, f.y + placed.height, horizontal ? f.width : placed.width, f.height - placed.height};
  const Rect right{f.x + placed.width, f.y, f.width - placed.width, horizontal ? placed.height : f.height};
  if (bottom.width > 0 && bottom.height > 0) freeRects.push_back(bottom);
  if (right.width > 0 && right.height > 0) freeRects.push_back(right);
}

Rect Reference::Insert(int w, int h, bool merge, FreeRectChoiceHeuristic rect_choice, GuillotineSplitHeuristic split,
                       bool allow_rotate)
{
  // Refuses without a scan and leaves the list and maxima untouched. With turning allowed only the
  // longest side can be ruled out, since the request may lie either way.
  if (!allow_rotate ? (maxFreeW < w || maxFreeH < h) : (std::max(maxFreeW, maxFreeH) < std::max(w, h))) return Rect{};
  int freeIndex = 0;
  Rect placed = FindPositionForNewNode(w, h, rect_choice, &freeIndex, allow_rotate);
  if (placed.height == 0) return Rect{};

  // The cut appends its pieces before the chosen rectangle is taken out, so
  // the copy must not point into the list.
  const Rect f = freeRects[freeIndex];
  SplitFreeRectByHeuristic(f, placed, split);
  // The index still holds because the cut only appended at the end. Erasing keeps the order of the
  // rest, which a swap with the last entry would not.
  freeRects.erase(freeRects.begin() + freeIndex);
  if (merge) MergeFreeList();
  usedArea += placed.width * placed.height;
  return placed;
}

// Each round looks at every pair of free rectangle and request and places the best one, so
// requests are not served in their given order. The id ties a result to its request. Ties go to
// the earlier free rectangle, then to the earlier request. Unlike the single insert, this does not
// consult the maxima, and without joining it does not refresh them either.
void Reference::Insert(std::vector<RectSizeRequest> &requests, std::vector<RectResult> &placed, bool merge,
                       FreeRectChoiceHeuristic rect_choice, GuillotineSplitHeuristic split, bool allow_rotate)
{
  while (!requests.empty() && !freeRects.empty())
  {
    int bestFree = -1, bestReq = -1, bestScore = INT_MAX;
    bool bestTurned = false;
    for (int i = 0; i < (int)freeRects.size(); i++)
    {
      const Rect &f = freeRects[i];
      for (int j = 0; j < (int)requests.size(); j++)
      {
        const int w = requests[j].width, h = requests[j].height;
        if (w == f.width && h == f.height)
        {
          bestFree = i, bestReq = j, bestTurned = false, bestScore = INT_MIN;
          goto chosen;
        }
        if (allow_rotate && h == f.width && w == f.height)
        {
          bestFree = i, bestReq = j, bestTurned = true, bestScore = INT_MIN;
          goto chosen;
        }
        if (w <= f.width && h <= f.height)
        {
          const int score = ScoreByHeuristic(w, h, f, rect_choice);
          if (score < bestScore) bestFree = i, bestReq = j, bestTurned = false, bestScore = score;
        }
        else if (allow_rotate && h <= f.width && w <= f.height)
        {
          const int score = ScoreByHeuristic(h, w, f, rect_choice);
          if (score < bestScore) bestFree = i, bestReq = j, bestTurned = true, bestScore = score;
        }
      }
    }
  chosen:
    // Nothing left fits anywhere. The unplaced requests stay in the caller's vector.
    if (bestFree < 0) return;
    // Copies, because the cut and the erasures below change both vectors.
    const Rect f = freeRects[bestFree];
    const RectSizeRequest req = requests[bestReq];
    const Rect r = bestTurned ? Rect{f.x, f.y, req.height, req.width} : Rect{f.x, f.y, req.width, req.height};
    SplitFreeRectByHeuristic(f, r, split);
    freeRects.erase(freeRects.begin() + bestFree);
    requests.erase(requests.begin() + bestReq);
    if (merge) MergeFreeList();
    usedArea += r.width * r.height;
    placed.push_back(RectResult{r, req.id});
  }
}

// One pass over the pairs, in which the earlier entry absorbs the later. An entry that has grown
// is not tried again against those already passed: with 4 x 4 at (0,0), 4 x 8 at (4,0) and 4 x 4
// at (0,4), the first and third join into 4 x 8, and only another call joins that with the second.
// The packer has to stop at the same point.
void Reference::MergeFreeList()
{
  // Quadratic in the list, and run after every placement with merging on:
  // the loop works on the raw array and closes gaps itself.
  Rect *r = freeRects.data();
  size_t n = freeRects.size();
  for (size_t i = 0; i < n; i++)
  {
    Rect &a = r[i];
    for (size_t j = i + 1; j < n;)
    {
      const Rect &b = r[j];
      bool joined = false;
      if (a.width == b.width && a.x == b.x)
      {
        if (a.y == b.y + b.height)
          a.y -= b.height, a.height += b.height, joined = true;
        else if (a.y + a.height == b.y)
          a.height += b.height, joined = true;
      }
      else if (a.height == b.height && a.y == b.y)
      {
        if (a.x == b.x + b.width)
          a.x -= b.width, a.width += b.width, joined = true;
        else if (a.x + a.width == b.x)
          a.width += b.width, joined = true;
      }
      if (joined)
      {
        // Closing the gap keeps the order. j stays put, since it now indexes the next untested
        // entry.
        for (size_t k = j + 1; k < n; k++) r[k - 1] = r[k];
        n--;
      }
      else
        j++;
    }
  }
  freeRects.resize(n);
  refreshMaxFree();
}

// Joins with at most one neighbour, the first in list order that shares a full edge, and does not
// look for further joins the grown rectangle would allow. Without a neighbour, or without merging,
// the rectangle goes to the end of the list.
void Reference::freeUsedRect(const Rect &r, bool merge)
{
  if (r.width * r.height < 1) return;
  usedArea -= r.width * r.height;
  // The returned space may make a free rectangle larger than the known maxima, so the early
  // refusal is opened fully until a complete scan or a merge measures the list again.
  maxFreeW = maxFreeH = 0xFFFF;
  if (merge)
    for (Rect &f : freeRects)
    {
      if (f.width == r.width && f.x == r.x)
      {
        if (f.y == r.y + r.height)
        {
          f.y -= r.height, f.height += r.height;
          return;
        }
        if (f.y + f.height == r.y)
        {
          f.height += r.height;
          return;
        }
      }
      else if (f.height == r.height && f.y == r.y)
      {
        if (f.x == r.x + r.width)
        {
          f.x -= r.width, f.width += r.width;
          return;
        }
        if (f.x + f.width == r.x)
        {
          f.width += r.width;
          return;
        }
      }
    }
  freeRects.push_back(r);
}

// The used area stays as it is, since this space was never placed. The maxima can only rise here,
// and no joining is tried.
void Reference::addFreeRect(const Rect &r)
{
  freeRects.push_back(r);
  maxFreeW = std::max<uint16_t>(maxFreeW, cut16(r.width));
  maxFreeH = std::max<uint16_t>(maxFreeH, cut16(r.height));
}

uint32_t Reference::freeSpaceArea() const
{
  uint32_t s = 0;
  for (const Rect &f : freeRects) s += uint32_t(f.width) * uint32_t(f.height);
  return s;
}

bool operator==(const Rect &a, const Rect &b)
{
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// The sizes are compared first so that the loop cannot index past the shorter list. A failed
// ASSERT leaves only this function, so callers must check for fatal failures themselves.
void expectSame(const GuillotineBinPack &p, const Reference &ref, int step)
{
  const std::vector<Rect> &got = p.GetFreeRectangles();
  ASSERT_EQ(got.size(), ref.freeRects.size()) << "step " << step;
  for (size_t i = 0; i < got.size(); i++) ASSERT_TRUE(got[i] == ref.freeRects[i]) << "step " << step << " free " << i;
  ASSERT_EQ(p.getMaxFreeW(), ref.maxFreeW) << "step " << step;
  ASSERT_EQ(p.getMaxFreeH(), ref.maxFreeH) << "step " << step;
  ASSERT_EQ(p.getUsedArea(), ref.usedArea) << "step " << step;
  ASSERT_EQ(p.freeSpaceArea(), ref.freeSpaceArea()) << "step " << step;
}

// Sides from a few multiples of a grain make edges meet often, so joins,
// perfect fits and ties all come up.
struct Run
{
  std::mt19937 rng;
  int grain, top;
  int side() { return grain * std::uniform_int_distribution<int>(1, top)(rng); }
  // Gives 0 to n - 1, so n must be at least 1; callers with a list check that it is not empty.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
};

// Applies each random operation to both packers and compares their full state after it. The seed
// also sets the sizes: seed 10 gives grain 3 and top 4, so sides of 3, 6, 9 or 12 and bins of 18
// to 72 a side.
void runSequence(uint32_t seed, bool only_quick_choice)
{
  Run run{std::mt19937(seed), 1 + int(seed % 4), 3 + int(seed % 9)};
  const int binW = run.side() * 6, binH = run.side() * 6;
  GuillotineBinPack p(binW, binH);
  Reference ref(binW, binH);
  // Rectangles handed out and not yet returned. Only these are freed, each once.
  std::vector<Rect> used;
  for (int step = 0; step < 400; step++)
  {
    const bool merge = run.pick(4) != 0, rotate = only_quick_choice ? false : run.pick(2) == 0;
    const Choice choice = only_quick_choice ? FitBestShortSide : Choice(run.pick(6));
    const Split split = Split(run.pick(6));
    // Out of 100: 60 single inserts, 10 batches, 20 frees, 3 additions of outside area, 2 merges,
    // 2 list edits, 2 copies and 1 restart. A free with nothing in use falls through to adding
    // area, and a list edit with an empty list falls through to the copy.
    const int op = run.pick(100);
    if (op < 60)
    {
      const int w = run.side(), h = run.side();
      const Rect a = p.Insert(w, h, merge, choice, split, rotate), b = ref.Insert(w, h, merge, choice, split, rotate);
      ASSERT_TRUE(a == b) << "step " << step;
      if (a.width) used.push_back(a);
    }
    else if (op < 70)
    {
      std::vector<RectSizeRequest> reqA;
      // The id is the vector's size before the push, so ids count up from 0.
      for (int n = 1 + run.pick(6); n--;) reqA.push_back(RectSizeRequest{run.side(), run.side(), int(reqA.size())});
      std::vector<RectSizeRequest> reqB = reqA;
      std::vector<RectResult> placedA, placedB;
      p.Insert(reqA, placedA, merge, choice, split, rotate);
      ref.Insert(reqB, placedB, merge, choice, split, rotate);
      ASSERT_EQ(placedA.size(), placedB.size()) << "step " << step;
      for (size_t i = 0; i < placedA.size(); i++)
      {
        ASSERT_TRUE(placedA[i].rect == placedB[i].rect && placedA[i].id == placedB[i].id) << "step " << step;
        used.push_back(placedA[i].rect);
      }
      ASSERT_EQ(reqA.size(), reqB.size()) << "step " << step;
    }
    else if (op < 90 && !used.empty())
    {
      const int k = run.pick(int(used.size()));
      p.freeUsedRect(used[k], merge);
      ref.freeUsedRect(used[k], merge);
      used.erase(used.begin() + k);
    }
    else if (op < 93)
    {
      // Outside free area, now and then empty or degenerate.
      const Rect r{run.side() - run.grain, run.side(), run.side() - run.grain * run.pick(2), run.side()};
      p.addFreeRect(r);
      ref.addFreeRect(r);
    }
    else if (op < 95)
    {
      p.MergeFreeList();
      ref.MergeFreeList();
    }
    else if (op < 97 && !ref.freeRects.empty())
    {
      // Edits through the list reference, then a choice through the public scan.
      const int k = run.pick(int(ref.freeRects.size()));
      std::vector<Rect> &list = p.GetFreeRectangles();
      // The swap changes which entry wins a tie, so anything the packer remembers about the list's
      // order must not outlive an edit made through this reference.
      std::swap(list[k], list.back());
      std::swap(ref.freeRects[k], ref.freeRects.back());
      const int w = run.side(), h = run.side();
      int ia = -1, ib = -1;
      const Rect a = p.FindPositionForNewNode(w, h, choice, &ia, rotate),
                 b = ref.FindPositionForNewNode(w, h, choice, &ib, rotate);
      ASSERT_TRUE(a == b) << "step " << step;
      // Both indices start at -1, so this also checks that the index is left alone when nothing
      // fits.
      ASSERT_EQ(ia, ib) << "step " << step;
    }
    else if (op < 99)
    {
      // A round trip through copy construction and assignment; the steps that follow show whether
      // the packer still works from its own list.
      const GuillotineBinPack copy = p;
      p = copy;
    }
    else
    {
      const int w = run.side() * 5, h = run.side() * 5;
      p.Init(w, h);
      ref.Init(w, h);
      // Rectangles of the old bin must not be freed into the new one.
      used.clear();
    }
    expectSame(p, ref, step);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(GuillotineBinPack, MatchesTheReferenceOnRandomRuns)
{
  for (uint32_t seed = 1; seed <= 300; seed++)
  {
    // Adds the seed to any failure message, so that one sequence can be run again alone.
    SCOPED_TRACE(seed);
    runSequence(seed, false);
    if (HasFatalFailure()) return;
  }
}

TEST(GuillotineBinPack, MatchesTheReferenceOnTheAtlasChoice)
{
  // Best short side without turning takes the indexed choice, not the scan.
  for (uint32_t seed = 1000; seed <= 1300; seed++)
  {
    SCOPED_TRACE(seed);
    runSequence(seed, true);
    if (HasFatalFailure()) return;
  }
}

TEST(GuillotineBinPack, MatchesTheReferenceOnALargeSortedRun)
{
  // Many small rectangles, tallest first, into one large bin: long free lists.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> side(4, 40);
  std::vector<std::pair<int, int>> sizes(3000);
  for (auto &s : sizes) s = {side(rng), side(rng)};
  // Stable, so sizes of equal height keep the order in which they were drawn.
  std::stable_sort(sizes.begin(), sizes.end(), [](auto &a, auto &b) { return a.second > b.second; });
  for (bool merge : {true, false})
  {
    GuillotineBinPack p(1024, 1024);
    Reference ref(1024, 1024);
    int step = 0;
    for (auto [w, h] : sizes)
    {
      const Rect a = p.Insert(w, h, merge, FitBestShortSide, SplitMinimisingArea, false);
      const Rect b = ref.Insert(w, h, merge, FitBestShortSide, SplitMinimisingArea, false);
      // Results and maxima are compared at each step, the whole list only after the last one, as
      // walking a long list 3000 times would be slow. Sides average 22, so the sizes add up to
      // about 1.45 million against a bin of 1.05 million, and refusals are covered too.
      ASSERT_TRUE(a == b) << step;
      ASSERT_EQ(p.getMaxFreeW(), ref.maxFreeW) << step;
      ASSERT_EQ(p.getMaxFreeH(), ref.maxFreeH) << step;
      step++;
    }
    expectSame(p, ref, step);
  }
}
} // namespace
