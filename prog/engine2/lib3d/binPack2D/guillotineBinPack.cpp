// Guillotine packer. The free list's order decides ties, so every change
// keeps it: pieces are appended, removals close the gap.
#include <binPack2D/guillotineBinPack.h>

#include <kernel/assertion.h>

#include <limits.h>
#include <stdlib.h>

#include <algorithm>

namespace rbp
{
static uint16_t cut16(int v)
{
  return (uint16_t)v;
}

void GuillotineBinPack::Init(int w, int h)
{
  usedArea = 0;
  maxFreeW = cut16(w);
  maxFreeH = cut16(h);
  freeRects.clear();
  freeRects.push_back(Rect{0, 0, w, h});
}

int GuillotineBinPack::ScoreByHeuristic(int w, int h, const Rect &f, FreeRectChoiceHeuristic rect_choice)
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
  ZAR_ASSERT(false);
  return INT_MAX;
}

void GuillotineBinPack::refreshMaxFree()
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

Rect GuillotineBinPack::FindPositionForNewNode(int w, int h, FreeRectChoiceHeuristic rect_choice, int *free_index,
                                               bool allow_rotate)
{
  Rect best;
  int bestScore = INT_MAX;
  const int n = (int)freeRects.size();
  for (int i = 0; i < n; i++)
  {
    const Rect &f = freeRects[i];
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
  refreshMaxFree();
  return best;
}

void GuillotineBinPack::SplitFreeRectByHeuristic(const Rect &f, const Rect &placed, GuillotineSplitHeuristic method)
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
      ZAR_ASSERT(false);
      horizontal = true;
  }
  SplitFreeRectAlongAxis(f, placed, horizontal);
}

void GuillotineBinPack::SplitFreeRectAlongAxis(const Rect &f, const Rect &placed, bool horizontal)
{
  const Rect bottom{f.x, f.y + placed.height, horizontal ? f.width : placed.width, f.height - placed.height};
  const Rect right{f.x + placed.width, f.y, f.width - placed.width, horizontal ? placed.height : f.height};
  if (bottom.width > 0 && bottom.height > 0) freeRects.push_back(bottom);
  if (right.width > 0 && right.height > 0) freeRects.push_back(right);
}

Rect GuillotineBinPack::Insert(int w, int h, bool merge, FreeRectChoiceHeuristic rect_choice, GuillotineSplitHeuristic split,
                               bool allow_rotate)
{
  if (!allow_rotate ? (maxFreeW < w || maxFreeH < h) : (std::max(maxFreeW, maxFreeH) < std::max(w, h))) return Rect{};
  int freeIndex = 0;
  Rect placed = FindPositionForNewNode(w, h, rect_choice, &freeIndex, allow_rotate);
  if (placed.height == 0) return Rect{};

  // The cut appends its pieces before the chosen rectangle is taken out, so
  // the copy must not point into the list.
  const Rect f = freeRects[freeIndex];
  SplitFreeRectByHeuristic(f, placed, split);
  freeRects.erase(freeRects.begin() + freeIndex);
  if (merge) MergeFreeList();
  usedArea += placed.width * placed.height;
  return placed;
}

void GuillotineBinPack::Insert(std::vector<RectSizeRequest> &requests, std::vector<RectResult> &placed, bool merge,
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
    if (bestFree < 0) return;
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

void GuillotineBinPack::MergeFreeList()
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

void GuillotineBinPack::freeUsedRect(const Rect &r, bool merge)
{
  if (r.width * r.height < 1) return;
  usedArea -= r.width * r.height;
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

void GuillotineBinPack::addFreeRect(const Rect &r)
{
  freeRects.push_back(r);
  maxFreeW = std::max<uint16_t>(maxFreeW, cut16(r.width));
  maxFreeH = std::max<uint16_t>(maxFreeH, cut16(r.height));
}

uint32_t GuillotineBinPack::freeSpaceArea() const
{
  uint32_t s = 0;
  for (const Rect &f : freeRects) s += uint32_t(f.width) * uint32_t(f.height);
  return s;
}
} // namespace rbp
