// Skyline packer. Segments stay ordered by x and cover the bin's width
// without gaps; equal neighbours are merged after every placement, which
// keeps the searches short.
#include <binPack2D/skylineBinPack.h>

#include <limits.h>

#include <algorithm>

namespace rbp
{
// Resets the packer to an empty bin and can be called again to reuse the object. The skyline
// starts as one segment at height 0 that spans the full width, so every x from 0 to w is covered
// before the first search.
void SkylineBinPack::Init(int w, int h, bool with_waste_map)
{
  binW = w;
  binH = h;
  usedSurface = 0;
  skyline.clear();
  skyline.push_back(SkylineNode{0, 0, w});
  withWasteMap = with_waste_map;
  // Without the waste map the old one is cleared too, so that a packer made
  // again for another use does not hand out area of its earlier life.
  waste.Init(w, h);
  waste.clearFreeRects();
}

// Tests a rectangle whose left edge sits at the start of segment index. It must rest on the
// highest segment beneath it, so y grows to the maximum while the loop uses up the width. With
// segments 4 wide at heights 2 and 5, a 6x3 rectangle gets y = 5 and needs a bin at least 8 high.
// On failure y may hold a partial result, so read it after a true return.
bool SkylineBinPack::RectangleFits(int index, int w, int h, int &y) const
{
  const int x = skyline[index].x;
  if (x + w > binW) return false;
  int left = w;
  int i = index;
  y = skyline[index].y;
  while (left > 0)
  {
    if (i >= (int)skyline.size()) return false;
    y = std::max(y, skyline[i].y);
    if (y + h > binH) return false;
    left -= skyline[i].width;
    i++;
  }
  return true;
}

bool SkylineBinPack::RectangleFits(int index, int w, int h, int &y, int &waste_area) const
{
  if (!RectangleFits(index, w, h, y)) return false;
  waste_area = (int)ComputeWastedArea(index, w, h, y);
  return true;
}

// Sums the gaps between the rectangle's bottom y and the segments under it, clipping the last one
// at the right edge. y has to come from RectangleFits, which makes it no lower than any covered
// segment, so the unsigned differences cannot wrap. A width of 6 over segments 4 wide at heights 0
// and 3 gives y = 3 and 4*3 + 2*0 = 12.
uint32_t SkylineBinPack::ComputeWastedArea(int index, int w, int, int y) const
{
  uint32_t area = 0;
  const int left = skyline[index].x, right = left + w;
  for (int i = index; i < (int)skyline.size() && skyline[i].x < right && skyline[i].x + skyline[i].width > left; i++)
    area += uint32_t(std::min(right, skyline[i].x + skyline[i].width) - skyline[i].x) * uint32_t(y - skyline[i].y);
  return area;
}

void SkylineBinPack::AddWasteMapArea(int index, int w, int, int y)
{
  const int left = skyline[index].x, right = left + w;
  // A segment level with the rectangle's bottom encloses nothing; such empty
  // pieces could never hold a rectangle and would only lengthen every scan.
  for (int i = index; i < (int)skyline.size() && skyline[i].x < right && skyline[i].x + skyline[i].width > left; i++)
    if (y > skyline[i].y)
      waste.addFreeRect(
          Rect{skyline[i].x, skyline[i].y, std::min(right, skyline[i].x + skyline[i].width) - skyline[i].x, y - skyline[i].y});
}

void SkylineBinPack::AddSkylineLevel(int index, const Rect &placed, bool)
{
  // The gaps have to be recorded before the insert below, because they are measured against the
  // old segments starting at index.
  if (withWasteMap) AddWasteMapArea(index, placed.width, placed.height, placed.y);
  skyline.insert(skyline.begin() + index, SkylineNode{placed.x, placed.y + placed.height, placed.width});
  const int end = placed.x + placed.width;
  // Trims what the new segment now covers. If it ends at x = 6, an old segment from 0 to 4 gets
  // width -2 and is erased, while one from 4 to 10 becomes 6 to 10 and ends the loop.
  for (size_t i = index + 1; i < skyline.size();)
  {
    SkylineNode &s = skyline[i];
    if (s.x >= end) break;
    const int shrink = end - s.x;
    s.x += shrink;
    s.width -= shrink;
    if (s.width > 0) break;
    skyline.erase(skyline.begin() + i);
  }
  MergeSkylines();
}

void SkylineBinPack::MergeSkylines()
{
  // The index stays put after a merge, so a run of equal heights collapses into one segment:
  // widths 2, 3 and 4 become 9.
  for (size_t i = 0; i + 1 < skyline.size();)
    if (skyline[i].y == skyline[i + 1].y)
    {
      skyline[i].width += skyline[i + 1].width;
      skyline.erase(skyline.begin() + i + 1);
    }
    else
      i++;
}

// Tries the rectangle at the start of each segment and keeps the lowest top edge, then the
// narrower segment. Comparisons are strict, so on a full tie the leftmost position wins, and
// upright wins over rotated. If nothing fits, best_index stays -1.
Rect SkylineBinPack::FindPositionForNewNodeBottomLeft(int w, int h, int &best_top, int &best_segment_width, int &best_index,
                                                      bool allow_rotate) const
{
  best_top = best_segment_width = INT_MAX;
  best_index = -1;
  Rect best;
  for (int i = 0; i < (int)skyline.size(); i++)
  {
    int y;
    if (RectangleFits(i, w, h, y) && (y + h < best_top || (y + h == best_top && skyline[i].width < best_segment_width)))
    {
      best_top = y + h, best_segment_width = skyline[i].width, best_index = i;
      best = Rect{skyline[i].x, y, w, h};
    }
    if (allow_rotate && RectangleFits(i, h, w, y) &&
        (y + w < best_top || (y + w == best_top && skyline[i].width < best_segment_width)))
    {
      best_top = y + w, best_segment_width = skyline[i].width, best_index = i;
      best = Rect{skyline[i].x, y, h, w};
    }
  }
  return best;
}

// Here the wasted area decides first and the top edge breaks ties, so a higher spot can win if it
// encloses less space.
Rect SkylineBinPack::FindPositionForNewNodeMinWaste(int w, int h, int &best_top, int &best_waste, int &best_index,
                                                    bool allow_rotate) const
{
  best_top = best_waste = INT_MAX;
  best_index = -1;
  Rect best;
  for (int i = 0; i < (int)skyline.size(); i++)
  {
    int y, a;
    if (RectangleFits(i, w, h, y, a) && (a < best_waste || (a == best_waste && y + h < best_top)))
    {
      best_top = y + h, best_waste = a, best_index = i;
      best = Rect{skyline[i].x, y, w, h};
    }
    if (allow_rotate && RectangleFits(i, h, w, y, a) && (a < best_waste || (a == best_waste && y + w < best_top)))
    {
      best_top = y + w, best_waste = a, best_index = i;
      best = Rect{skyline[i].x, y, h, w};
    }
  }
  return best;
}

Rect SkylineBinPack::InsertBottomLeft(int w, int h, bool allow_rotate)
{
  int top, width, index;
  const Rect r = FindPositionForNewNodeBottomLeft(w, h, top, width, index, allow_rotate);
  if (index < 0) return Rect{};
  AddSkylineLevel(index, r, false);
  // Width times height is the same for either orientation, so the requested size can be counted
  // even when r is rotated.
  usedSurface += uint64_t(w) * uint64_t(h);
  return r;
}

Rect SkylineBinPack::InsertMinWaste(int w, int h, bool allow_rotate)
{
  int top, wasted, index;
  const Rect r = FindPositionForNewNodeMinWaste(w, h, top, wasted, index, allow_rotate);
  if (index < 0) return Rect{};
  AddSkylineLevel(index, r, false);
  usedSurface += uint64_t(w) * uint64_t(h);
  return r;
}

Rect SkylineBinPack::Insert(int w, int h, LevelChoiceHeuristic method, bool allow_rotate)
{
  if (withWasteMap)
  {
    // Gaps under earlier rectangles are tried first. A hit there leaves the skyline untouched; a
    // miss, seen as height 0, falls through to the skyline search.
    const Rect r =
        waste.Insert(w, h, true, GuillotineBinPack::FitBestShortSide, GuillotineBinPack::SplitMinimisingArea, allow_rotate);
    if (r.height != 0)
    {
      usedSurface += uint64_t(w) * uint64_t(h);
      return r;
    }
  }
  switch (method)
  {
    case LevelBottomLeft:
      return InsertBottomLeft(w, h, allow_rotate);
    case LevelMinWasteFit:
      return InsertMinWaste(w, h, allow_rotate);
  }
  return Rect{};
}

// Places requests greedily: each round scores all remaining ones against the current skyline,
// commits the best and removes it from requests. Scores cannot be carried over, since each
// placement changes the segments and their indices. On return requests holds what was not placed,
// so the caller can pass it to another bin; an unknown method leaves it whole.
void SkylineBinPack::Insert(std::vector<RectSizeRequest> &requests, std::vector<RectResult> &placed, LevelChoiceHeuristic method,
                            bool allow_rotate)
{
  placed.clear();
  if (method != LevelBottomLeft && method != LevelMinWasteFit) return;
  while (!requests.empty())
  {
    Rect best;
    int bestScore1 = INT_MAX, bestScore2 = INT_MAX, bestIndex = -1, bestReq = -1;
    for (int j = 0; j < (int)requests.size(); j++)
    {
      int s1, s2, index;
      // The swapped s2, s1 in the second call puts waste in the primary score, whereas the first
      // call puts the top edge there.
      const Rect r = method == LevelBottomLeft
                         ? FindPositionForNewNodeBottomLeft(requests[j].width, requests[j].height, s1, s2, index, allow_rotate)
                         : FindPositionForNewNodeMinWaste(requests[j].width, requests[j].height, s2, s1, index, allow_rotate);
      if (r.height == 0) continue;
      if (s1 < bestScore1 || (s1 == bestScore1 && s2 < bestScore2))
      {
        best = r, bestScore1 = s1, bestScore2 = s2, bestIndex = index, bestReq = j;
      }
    }
    if (bestReq < 0) return;
    AddSkylineLevel(bestIndex, best, false);
    usedSurface += uint64_t(requests[bestReq].width) * uint64_t(requests[bestReq].height);
    placed.push_back(RectResult{best, requests[bestReq].id});
    requests.erase(requests.begin() + bestReq);
  }
}

float SkylineBinPack::Occupancy() const
{
  // Guards the division for a bin without area. The product is formed in double, so large bins do
  // not overflow int.
  if (binW <= 0 || binH <= 0) return 0.f;
  return float(double(usedSurface) / (double(binW) * double(binH)));
}
} // namespace rbp
