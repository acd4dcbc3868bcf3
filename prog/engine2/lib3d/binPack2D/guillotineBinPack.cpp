// Guillotine packer. The free list's order decides ties, so every change
// keeps it: pieces are appended, removals leave a dead slot that compaction
// drops later. Joins and the best short side are found through buckets of
// equal width and of equal height instead of scanning the list, and only
// rectangles known to have a later partner start a join.
#include <binPack2D/guillotineBinPack.h>

#include <kernel/assertion.h>

#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <utility>

namespace rbp
{
static uint16_t cut16(int v)
{
  return (uint16_t)v;
}

// Whether b joins a, and a grown over b when it does.
static bool joinInto(Rect &a, const Rect &b)
{
  // Two rectangles join only along a whole shared edge, so that the result is again a rectangle.
  // For example, {0,0,4,3} and {0,3,4,2} have equal width and x and meet at y = 3, giving
  // {0,0,4,5}.
  if (a.width == b.width && a.x == b.x)
  {
    if (a.y == b.y + b.height)
    {
      // Here b lies above a, so the origin moves up as well as the height growing.
      a.y -= b.height, a.height += b.height;
      return true;
    }
    if (a.y + a.height == b.y)
    {
      a.height += b.height;
      return true;
    }
  }
  else if (a.height == b.height && a.y == b.y)
  {
    if (a.x == b.x + b.width)
    {
      a.x -= b.width, a.width += b.width;
      return true;
    }
    if (a.x + a.width == b.x)
    {
      a.width += b.width;
      return true;
    }
  }
  return false;
}

// Sides the quick choice indexes; other rectangles make it fall back to the scan.
static bool ordinary(const Rect &r)
{
  // The upper limit bounds the size of the bucket arrays, which are indexed directly by side
  // length.
  return r.width > 0 && r.height > 0 && r.width < 0x10000 && r.height < 0x10000;
}

// Takes a by value, so the trial join grows only a copy.
static bool joinable(Rect a, const Rect &b)
{
  return joinInto(a, b);
}

void GuillotineBinPack::Init(int w, int h)
{
  usedArea = 0;
  maxFreeW = cut16(w);
  maxFreeH = cut16(h);
  rebuild({Rect{0, 0, w, h}});
}

void GuillotineBinPack::rebuild(const std::vector<Rect> &list)
{
  // Every index is emptied before the first append, because append uses slots.size() as the slot
  // number and fills the other tables to match. Slot numbers therefore restart at 0 in list order.
  slots.clear();
  ofWidth.clear();
  ofHeight.clear();
  tallest = widest = Reach{};
  oddSlots.clear();
  dead.clear();
  live = 0;
  pending.clear();
  widths.clear();
  heights.clear();
  wideW.clear();
  wideH.clear();
  topW = topH = 0;
  listEdited = false;
  listStale = true;
  for (const Rect &r : list) append(r);
}

void GuillotineBinPack::prepare()
{
  // Edits made through the list, or too many dead slots: start again from the list.
  if (listEdited || slots.size() > 2 * size_t(live) + 64)
  {
    // as_const selects the overload that does not mark the list as edited.
    const std::vector<Rect> list = std::as_const(*this).GetFreeRectangles();
    rebuild(list);
  }
}

const std::vector<Rect> &GuillotineBinPack::GetFreeRectangles() const
{
  // The list is a cache, refilled only after the slots have changed. Leaving out dead slots keeps
  // the order of the live ones.
  if (listStale)
  {
    freeRects.clear();
    for (size_t s = 0; s < slots.size(); s++)
      if (!dead[s]) freeRects.push_back(slots[s]);
    listStale = false;
  }
  return freeRects;
}

std::vector<Rect> &GuillotineBinPack::GetFreeRectangles()
{
  static_cast<const GuillotineBinPack *>(this)->GetFreeRectangles();
  // The caller may write through the reference, so the next prepare rebuilds everything from this
  // list. Edits made through a reference kept beyond that point are lost unless this method is
  // called again first.
  listEdited = true;
  return freeRects;
}

void GuillotineBinPack::clearFreeRects()
{
  rebuild({});
}

// Adds (d = 1) or removes (d = -1) the sides of a rectangle in the tallies from which
// refreshMaxFree reads the largest free width and height.
void GuillotineBinPack::count(const Rect &r, int d)
{
  auto one = [d](int v, std::vector<uint32_t> &small, std::multiset<int> &wide, int &top)
  {
    if (v <= 0) return;
    if (v >= 0x10000)
    {
      if (d > 0)
        wide.insert(v);
      else
        wide.erase(wide.find(v));
      return;
    }
    if (size_t(v) >= small.size()) small.resize(size_t(v) + 1, 0);
    // The counter is unsigned, so adding -1 wraps around and subtracts one.
    small[v] += d;
    // The top is only raised here. Removals leave it too high, and refreshMaxFree walks it down
    // when needed.
    if (d > 0) top = std::max(top, v);
  };
  one(r.width, widths, wideW, topW);
  one(r.height, heights, wideH, topH);
}

void GuillotineBinPack::link(uint32_t s)
{
  const Rect &r = slots[s];
  if (!ordinary(r))
    oddSlots.push_back(s);
  else
  {
    if (size_t(r.width) >= ofWidth.size()) ofWidth.resize(size_t(r.width) + 1);
    if (size_t(r.height) >= ofHeight.size()) ofHeight.resize(size_t(r.height) + 1);
    // Each entry keeps the position and the other side next to the slot number, so searches need
    // not read the slots. A 20 by 10 rectangle at (5,7) is stored as {s, 5, 10} under width 20 and
    // as {s, 7, 20} under height 10.
    ofWidth[r.width].push_back(Side{s, r.x, r.height});
    ofHeight[r.height].push_back(Side{s, r.y, r.width});
    // tallest holds, for each width, the greatest height present, and widest the greatest width
    // for each height.
    tallest.raise(r.width, r.height);
    widest.raise(r.height, r.width);
  }
}

void GuillotineBinPack::unlink(uint32_t s)
{
  // The sizes still stored in the slot select the buckets, so this must run before the slot is
  // overwritten.
  const Rect &r = slots[s];
  auto drop = [s](std::vector<uint32_t> &v)
  {
    for (uint32_t &e : v)
      if (e == s)
      {
        // Filling the gap with the last entry disturbs the bucket's order. That is harmless
        // because searches pick the smallest slot number, not the first entry.
        e = v.back();
        v.pop_back();
        return;
      }
  };
  if (!ordinary(r))
  {
    drop(oddSlots);
    return;
  }
  auto dropSide = [s](std::vector<Side> &v)
  {
    // One pass both removes the entry and finds the greatest remaining side, which is 0 for an
    // emptied bucket.
    int most = 0;
    for (size_t i = 0; i < v.size(); i++)
      if (v[i].slot == s)
      {
        v[i] = v.back();
        v.pop_back();
        // The entry moved into the gap will not be visited again, so it is counted here, unless
        // the removed one was last and nothing moved.
        if (i < v.size()) most = std::max(most, v[i].other);
      }
      else
        most = std::max(most, v[i].other);
    return most;
  };
  tallest.set(r.width, dropSide(ofWidth[r.width]));
  widest.set(r.height, dropSide(ofHeight[r.height]));
}

// Rectangles joining a share its width and left edge, or its height and top
// edge: they are in the side buckets of a, or among the odd ones.
template<typename F> void GuillotineBinPack::eachCandidate(const Rect &a, F f) const
{
  // The callback may see slots in any order, the rectangle's own slot, and an identical rectangle
  // twice, once from each bucket. The size checks matter because a may have grown past the widest
  // bucket.
  if (a.width > 0 && size_t(a.width) < ofWidth.size())
    for (const Side &e : ofWidth[a.width])
      if (e.at == a.x) f(e.slot);
  if (a.height > 0 && size_t(a.height) < ofHeight.size())
    for (const Side &e : ofHeight[a.height])
      if (e.at == a.y) f(e.slot);
  for (uint32_t s : oddSlots) f(s);
}

uint32_t GuillotineBinPack::firstPartner(const Rect &a, uint32_t from) const
{
  // NONE also serves as the starting maximum, so it must be larger than any slot number. Dead
  // slots cannot turn up, as kill removes them from the buckets.
  uint32_t best = NONE;
  eachCandidate(a,
                [&](uint32_t s)
                {
                  if (s >= from && s < best && joinable(a, slots[s])) best = s;
                });
  return best;
}

// Keeps pending complete: it must hold every slot that has a partner later in the list. If slot 2
// can join slots 0 and 5, then 0 and 2 are entered. An entry whose partner has since gone is
// harmless, as the merge finds nothing for it.
void GuillotineBinPack::notePartners(uint32_t s)
{
  const Rect a = slots[s];
  bool later = false;
  eachCandidate(a,
                [&](uint32_t p)
                {
                  if (p == s || !joinable(a, slots[p])) return;
                  if (p < s)
                    pending.insert(p);
                  else
                    later = true;
                });
  if (later) pending.insert(s);
}

// Returns a slot number that holds until the next rebuild. The argument must not refer into slots,
// because push_back may move the array and r is read again afterwards.
uint32_t GuillotineBinPack::append(const Rect &r)
{
  const uint32_t s = uint32_t(slots.size());
  slots.push_back(r);
  dead.push_back(0);
  live++;
  link(s);
  count(r, 1);
  notePartners(s);
  listStale = true;
  return s;
}

void GuillotineBinPack::kill(uint32_t s)
{
  // unlink and count read the old size, so both come before it is overwritten.
  unlink(s);
  count(slots[s], -1);
  pending.erase(s);
  dead[s] = 1;
  // A size of INT_MIN fails the fit tests for ordinary requests, so the scan rarely needs to look
  // at the dead flag. The slot itself stays, which keeps all other numbers and the order intact.
  slots[s].width = slots[s].height = INT_MIN;
  live--;
  listStale = true;
}

// Gives a rectangle a new shape in the same slot, so it keeps its place in the list and its rank
// in ties. The new shape may touch other neighbours, hence the fresh search for partners.
void GuillotineBinPack::change(uint32_t s, const Rect &r)
{
  unlink(s);
  count(slots[s], -1);
  slots[s] = r;
  link(s);
  count(r, 1);
  notePartners(s);
  listStale = true;
}

int GuillotineBinPack::ScoreByHeuristic(int w, int h, const Rect &f, FreeRectChoiceHeuristic rect_choice)
{
  // Lower is better, so the "worst" choices are the "best" ones negated. For 3 by 4 in 10 by 6 the
  // area score is 60 - 12 = 48, the short side min(7, 2) = 2 and the long side 7.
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
  auto top = [](const std::vector<uint32_t> &small, const std::multiset<int> &wide, int &t)
  {
    // Any entry here is at least 65536 and so exceeds all sides tallied in the array.
    if (!wide.empty()) return *wide.rbegin();
    while (t > 0 && small[t] == 0) t--;
    // t refers to the stored top, so the steps walked down are not repeated by the next call.
    return t;
  };
  maxFreeW = cut16(top(widths, wideW, topW));
  maxFreeH = cut16(top(heights, wideH, topH));
}

uint32_t GuillotineBinPack::findSlot(int w, int h, FreeRectChoiceHeuristic rect_choice, bool allow_rotate, Rect &best)
{
  uint32_t found = NONE;
  int bestScore = INT_MAX;
  const uint32_t n = uint32_t(slots.size());
  const Rect *r = slots.data();
  // The bucket search cannot see odd rectangles and uses w and h as indices, so it is taken only
  // when there are none of the first and both sides are positive.
  if (rect_choice == FitBestShortSide && !allow_rotate && oddSlots.empty() && w > 0 && h > 0) return bestShortSide(w, h, best);
  {
    for (uint32_t i = 0; i < n; i++)
    {
      const Rect &f = r[i];
      // A perfect fit ends the search at once, in whichever orientation comes first in the list,
      // and skips the refresh of the limits below.
      if (w == f.width && h == f.height)
      {
        if (dead[i]) continue;
        best = Rect{f.x, f.y, w, h};
        return i;
      }
      if (allow_rotate && h == f.width && w == f.height)
      {
        if (dead[i]) continue;
        best = Rect{f.x, f.y, h, w};
        return i;
      }
      // The turned position is tried only if the upright one does not fit, so a rectangle that
      // would take both is scored upright.
      if (w <= f.width && h <= f.height)
      {
        if (dead[i]) continue;
        const int score = ScoreByHeuristic(w, h, f, rect_choice);
        // The strict comparison leaves ties with the earlier rectangle.
        if (score < bestScore)
        {
          best = Rect{f.x, f.y, w, h};
          bestScore = score;
          found = i;
        }
      }
      else if (allow_rotate && h <= f.width && w <= f.height)
      {
        if (dead[i]) continue;
        const int score = ScoreByHeuristic(h, w, f, rect_choice);
        if (score < bestScore)
        {
          best = Rect{f.x, f.y, h, w};
          bestScore = score;
          found = i;
        }
      }
    }
  }
  refreshMaxFree();
  return found;
}

// The best short side without turning, from the side buckets: a perfect fit
// is the earliest rectangle of both sides; otherwise the best score s is the
// smaller of the least fitting width and the least fitting height less the
// request, and the choice is the earliest rectangle scoring s.
void GuillotineBinPack::Reach::set(int i, int v)
{
  if (size_t(i) >= most.size())
  {
    most.resize(size_t(i) + 1, 0);
    chunk.resize(most.size() / CHUNK + 1, 0);
  }
  const int old = most[i];
  most[i] = v;
  // chunk keeps the maximum of each run of CHUNK entries. Raising an entry can only lift it;
  // lowering the entry that held the maximum forces a rescan of that run, while lowering another
  // changes nothing.
  int &c = chunk[i / CHUNK];
  if (v >= c)
    c = v;
  else if (old == c)
  {
    c = 0;
    const size_t b = size_t(i) / CHUNK * CHUNK, e = std::min(most.size(), b + CHUNK);
    for (size_t k = b; k < e; k++) c = std::max(c, most[k]);
  }
}

void GuillotineBinPack::Reach::raise(int i, int v)
{
  // Used when a rectangle is added, so it must not lower the value; unlink calls set with the
  // exact new maximum instead.
  if (size_t(i) >= most.size() || most[i] < v) set(i, v);
}

int GuillotineBinPack::Reach::first(int from, int v) const
{
  const size_t n = most.size();
  size_t i = size_t(from);
  // Finds the least index not below from whose value reaches v, or -1. It steps singly to a chunk
  // boundary, skips chunks whose maximum is too small, then searches the chunk that qualifies. v
  // must be positive, since unused entries hold 0.
  for (; i < n && i % CHUNK; i++)
    if (most[i] >= v) return int(i);
  for (; i < n && chunk[i / CHUNK] < v; i += CHUNK)
    ;
  for (size_t e = std::min(n, i + CHUNK); i < e; i++)
    if (most[i] >= v) return int(i);
  return -1;
}

uint32_t GuillotineBinPack::bestShortSide(int w, int h, Rect &best)
{
  auto take = [&](uint32_t s)
  {
    best = Rect{slots[s].x, slots[s].y, w, h};
    return s;
  };
  uint32_t found = NONE;
  if (size_t(w) < ofWidth.size())
    for (const Side &e : ofWidth[w])
      if (e.other == h) found = std::min(found, e.slot);
  if (found != NONE) return take(found);

  // For a 4 by 5 request with free 10 by 6 and 7 by 9 rectangles, the least fitting width is 7 and
  // the least fitting height 6. The score is min(3, 1) = 1, and height bucket 6 yields the 10 by 6
  // one.
  const int leastW = tallest.first(w, h), leastH = widest.first(h, w);
  refreshMaxFree();
  if (leastW < 0 || leastH < 0) return NONE;
  const int score = std::min(leastW - w, leastH - h);
  if (size_t(w + score) < ofWidth.size())
    for (const Side &e : ofWidth[w + score])
      if (e.other >= h + score) found = std::min(found, e.slot);
  if (size_t(h + score) < ofHeight.size())
    for (const Side &e : ofHeight[h + score])
      if (e.other >= w + score) found = std::min(found, e.slot);
  // The rectangle that produced the smaller minimum is in one of the two buckets, so found is a
  // real slot here.
  return take(found);
}

Rect GuillotineBinPack::FindPositionForNewNode(int w, int h, FreeRectChoiceHeuristic rect_choice, int *free_index,
                                               bool allow_rotate)
{
  prepare();
  Rect best;
  const uint32_t s = findSlot(w, h, rect_choice, allow_rotate, best);
  if (s != NONE && free_index)
  {
    int index = 0;
    // Callers see the list without dead slots, so the slot number is turned into a count of live
    // ones before it: with slot 1 dead, slot 3 has index 2. If nothing fits, free_index is left
    // untouched.
    for (uint32_t i = 0; i < s; i++) index += !dead[i];
    *free_index = index;
  }
  return best;
}

bool GuillotineBinPack::splitHorizontal(const Rect &f, const Rect &placed, GuillotineSplitHeuristic method) const
{
  // True makes the lower piece span the full width; false makes the right piece span the full
  // height. For 4 by 5 placed in 10 by 6 the leftovers are 6 and 1, so the shorter-leftover rule
  // gives false, with pieces of 4 by 1 and 6 by 6.
  const int lw = f.width - placed.width, lh = f.height - placed.height;
  switch (method)
  {
    case SplitByShorterLeftover:
      return lw <= lh;
    case SplitByLongerLeftover:
      return lw > lh;
    case SplitMinimisingArea:
      return placed.width * lh > lw * placed.height;
    case SplitMaximisingArea:
      return placed.width * lh <= lw * placed.height;
    case SplitAcrossShorterSide:
      return f.width <= f.height;
    case SplitAcrossLongerSide:
      return f.width > f.height;
  }
  ZAR_ASSERT(false);
  return true;
}

void GuillotineBinPack::splitInto(const Rect &f, const Rect &placed, bool horizontal)
{
  const Rect bottom{f.x, f.y + placed.height, horizontal ? f.width : placed.width, f.height - placed.height};
  const Rect right{f.x + placed.width, f.y, f.width - placed.width, horizontal ? placed.height : f.height};
  // The lower piece goes first, and this order later decides ties. Empty pieces are dropped. The
  // rectangle being cut is not removed here; that is left to the caller.
  if (bottom.width > 0 && bottom.height > 0) append(bottom);
  if (right.width > 0 && right.height > 0) append(right);
}

void GuillotineBinPack::SplitFreeRectByHeuristic(const Rect &f, const Rect &placed, GuillotineSplitHeuristic method)
{
  prepare();
  splitInto(f, placed, splitHorizontal(f, placed, method));
}

void GuillotineBinPack::SplitFreeRectAlongAxis(const Rect &f, const Rect &placed, bool horizontal)
{
  prepare();
  splitInto(f, placed, horizontal);
}

Rect GuillotineBinPack::Insert(int w, int h, bool merge, FreeRectChoiceHeuristic rect_choice, GuillotineSplitHeuristic split,
                               bool allow_rotate)
{
  // A cheap refusal before any search. The two limits may come from different rectangles, so
  // passing it does not promise a fit. With turning allowed only the longer sides are compared.
  if (!allow_rotate ? (maxFreeW < w || maxFreeH < h) : (std::max(maxFreeW, maxFreeH) < std::max(w, h))) return Rect{};
  prepare();
  Rect placed;
  const uint32_t s = findSlot(w, h, rect_choice, allow_rotate, placed);
  // findSlot leaves placed as it was when nothing fits, which shows here as zero height.
  if (placed.height == 0) return Rect{};

  // The cut appends its pieces before the chosen rectangle is taken out.
  const Rect f = slots[s];
  splitInto(f, placed, splitHorizontal(f, placed, split));
  kill(s);
  // Merging waits until the used rectangle is gone, or it could be joined with its own pieces.
  if (merge) MergeFreeList();
  usedArea += placed.width * placed.height;
  return placed;
}

void GuillotineBinPack::Insert(std::vector<RectSizeRequest> &requests, std::vector<RectResult> &placed, bool merge,
                               FreeRectChoiceHeuristic rect_choice, GuillotineSplitHeuristic split, bool allow_rotate)
{
  prepare();
  while (!requests.empty() && live > 0)
  {
    // Each round picks the best pair of free rectangle and request over all of both. Ties go to
    // the earlier rectangle, then to the earlier request.
    uint32_t bestFree = NONE;
    int bestReq = -1, bestScore = INT_MAX;
    bool bestTurned = false;
    for (uint32_t i = 0; i < (uint32_t)slots.size(); i++)
    {
      if (dead[i]) continue;
      const Rect &f = slots[i];
      for (int j = 0; j < (int)requests.size(); j++)
      {
        const int w = requests[j].width, h = requests[j].height;
        if (w == f.width && h == f.height)
        {
          bestFree = i, bestReq = j, bestTurned = false, bestScore = INT_MIN;
          // A perfect fit cannot be bettered, so both loops are left at once.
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
    // Requests that fit nowhere stay in the caller's vector.
    if (bestFree == NONE) return;
    // Copied because splitInto may move the slots and the request is erased below.
    const Rect f = slots[bestFree];
    const RectSizeRequest req = requests[bestReq];
    const Rect r = bestTurned ? Rect{f.x, f.y, req.height, req.width} : Rect{f.x, f.y, req.width, req.height};
    splitInto(f, r, splitHorizontal(f, r, split));
    kill(bestFree);
    requests.erase(requests.begin() + bestReq);
    if (merge) MergeFreeList();
    usedArea += r.width * r.height;
    placed.push_back(RectResult{r, req.id});
  }
}

void GuillotineBinPack::MergeFreeList()
{
  // One pass in list order: each rectangle absorbs, in order, the later ones
  // that join it as it grows. Only rectangles with a later partner can do
  // anything, and those are the pending ones.
  prepare();
  uint32_t cursor = 0;
  for (;;)
  {
    // change may enter slots in pending during the pass, but only ones behind the cursor, so they
    // wait for the next call. With slots {0,0,4,2}, {4,0,4,4} and {0,2,4,2}, slot 0 absorbs slot 2
    // and becomes 4 by 4; it then matches slot 1, which this pass has already gone by.
    const auto it = pending.lower_bound(cursor);
    if (it == pending.end()) break;
    const uint32_t i = *it;
    pending.erase(it);
    cursor = i + 1;
    Rect a = slots[i];
    bool grown = false;
    for (uint32_t from = i + 1;;)
    {
      const uint32_t j = firstPartner(a, from);
      if (j == NONE) break;
      joinInto(a, slots[j]);
      kill(j);
      from = j + 1;
      grown = true;
    }
    // The growth is kept in the local copy and indexed once, after the last join.
    if (grown) change(i, a);
  }
  refreshMaxFree();
}

void GuillotineBinPack::freeUsedRect(const Rect &r, bool merge)
{
  if (r.width * r.height < 1) return;
  prepare();
  usedArea -= r.width * r.height;
  // The returned space may raise the real limits, so they are opened fully until the next refresh;
  // otherwise Insert could refuse a request that now fits.
  maxFreeW = maxFreeH = 0xFFFF;
  if (merge)
  {
    // Only the first partner in the list is joined, and it keeps its slot. Further joins that this
    // makes possible are noted by change and left to MergeFreeList.
    const uint32_t s = firstPartner(r, 0);
    if (s != NONE)
    {
      Rect f = slots[s];
      joinInto(f, r);
      change(s, f);
      return;
    }
  }
  append(r);
}

void GuillotineBinPack::addFreeRect(const Rect &r)
{
  prepare();
  append(r);
  // The limits are only raised, so a larger rectangle elsewhere still counts. usedArea is not
  // touched, unlike in freeUsedRect.
  maxFreeW = std::max<uint16_t>(maxFreeW, cut16(r.width));
  maxFreeH = std::max<uint16_t>(maxFreeH, cut16(r.height));
}

uint32_t GuillotineBinPack::freeSpaceArea() const
{
  uint32_t s = 0;
  // The sum is taken modulo 2^32, and areas covered by more than one listed rectangle count
  // repeatedly.
  for (const Rect &f : GetFreeRectangles()) s += uint32_t(f.width) * uint32_t(f.height);
  return s;
}
} // namespace rbp
