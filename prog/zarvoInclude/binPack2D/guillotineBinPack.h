// Rectangle packing by guillotine cuts: the bin's free area is a list of
// free rectangles; a placement takes the left-top corner of one and cuts the
// rest into at most two with one straight cut. Placed rectangles can be given
// back, and the largest free width and height of the last full scan refuse a
// request that cannot fit without scanning.
//
// A result of all zeros means "did not fit" (callers test width or height).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <set>
#include <vector>

namespace rbp
{
struct Rect
{
  int x = 0, y = 0, width = 0, height = 0;
};

struct RectSizeRequest
{
  int width = 0, height = 0, id = 0;
};

struct RectResult
{
  Rect rect;
  int id = 0;
};

class GuillotineBinPack
{
public:
  // Lower scores are better.
  enum FreeRectChoiceHeuristic
  {
    FitBestArea,
    FitBestShortSide,
    FitBestLongSide,
    FitWorstArea,
    FitWorstShortSide,
    FitWorstLongSide,
  };
  // When the rest of the chosen free rectangle is cut horizontally.
  enum GuillotineSplitHeuristic
  {
    SplitByShorterLeftover,
    SplitByLongerLeftover,
    SplitMinimisingArea,
    SplitMaximisingArea,
    SplitAcrossShorterSide,
    SplitAcrossLongerSide,
  };

  GuillotineBinPack() = default;
  GuillotineBinPack(int w, int h) { Init(w, h); }

  void Init(int w, int h);
  Rect Insert(int w, int h, bool merge, FreeRectChoiceHeuristic rect_choice, GuillotineSplitHeuristic split, bool allow_rotate);
  // Places as many requests as fit, the best pair first; placed requests move
  // from `requests` to the end of `placed`.
  void Insert(std::vector<RectSizeRequest> &requests, std::vector<RectResult> &placed, bool merge,
              FreeRectChoiceHeuristic rect_choice, GuillotineSplitHeuristic split, bool allow_rotate);

  Rect FindPositionForNewNode(int w, int h, FreeRectChoiceHeuristic rect_choice, int *free_index, bool allow_rotate);
  void SplitFreeRectByHeuristic(const Rect &free_rect, const Rect &placed, GuillotineSplitHeuristic method);
  void SplitFreeRectAlongAxis(const Rect &free_rect, const Rect &placed, bool split_horizontal);
  // One pass joining free rectangles that share a whole edge; records the real maxima.
  void MergeFreeList();
  // Gives a placed rectangle back; with `merge` one adjacent free rectangle of the same edge absorbs it.
  void freeUsedRect(const Rect &r, bool merge);
  uint32_t freeSpaceArea() const;

  // Adds free area from outside (the skyline's waste map), raising the
  // recorded maxima so that the quick refusal does not hide it.
  void addFreeRect(const Rect &r);
  // Drops the free list (the bin then refuses everything until Init).
  void clearFreeRects();
  const std::vector<Rect> &GetFreeRectangles() const;
  // Edits through this reference are taken in by the next call on the packer.
  std::vector<Rect> &GetFreeRectangles();
  int getUsedArea() const { return usedArea; }
  int getMaxFreeW() const { return maxFreeW; }
  int getMaxFreeH() const { return maxFreeH; }

private:
  static constexpr uint32_t NONE = ~0u;
  static int ScoreByHeuristic(int w, int h, const Rect &free_rect, FreeRectChoiceHeuristic rect_choice);
  void refreshMaxFree();

  // The free list lives in slots in list order; a removed rectangle leaves a
  // dead slot (both sides INT_MIN) until the next compaction. Rectangles that
  // may join, and the best short side, are found through buckets of equal
  // width and of equal height.
  void prepare();
  void rebuild(const std::vector<Rect> &list);
  uint32_t findSlot(int w, int h, FreeRectChoiceHeuristic rect_choice, bool allow_rotate, Rect &best);
  uint32_t append(const Rect &r);
  void kill(uint32_t s);
  void change(uint32_t s, const Rect &r);
  uint32_t bestShortSide(int w, int h, Rect &best);
  void link(uint32_t s);
  void unlink(uint32_t s);
  void count(const Rect &r, int d);
  void notePartners(uint32_t s);
  template<typename F> void eachCandidate(const Rect &a, F f) const;
  uint32_t firstPartner(const Rect &a, uint32_t from) const;
  void splitInto(const Rect &free_rect, const Rect &placed, bool split_horizontal);
  bool splitHorizontal(const Rect &free_rect, const Rect &placed, GuillotineSplitHeuristic method) const;

  int usedArea = 0;
  uint16_t maxFreeW = 0, maxFreeH = 0;
  std::vector<Rect> slots;
  // The largest value at each index, with chunk maxima to find the first
  // index from some point on whose value reaches a bound.
  struct Reach
  {
    static constexpr size_t CHUNK = 64;
    std::vector<int> most, chunk;
    void set(int i, int v);
    void raise(int i, int v);
    int first(int from, int v) const;
  };
  // Slots by width and by height, with the tallest of each width and the
  // widest of each height.
  struct Side
  {
    uint32_t slot;
    int at, other; // left edge and height by width; top edge and width by height
  };
  std::vector<std::vector<Side>> ofWidth, ofHeight;
  Reach tallest, widest;
  // Slots whose sides the buckets do not take (none, or too long).
  std::vector<uint32_t> oddSlots;
  std::vector<uint8_t> dead;
  uint32_t live = 0;
  // Slots that have a joinable partner later in the list.
  std::set<uint32_t> pending;
  // Rectangles of each width and height, for the maxima.
  std::vector<uint32_t> widths, heights;
  std::multiset<int> wideW, wideH;
  int topW = 0, topH = 0;
  mutable std::vector<Rect> freeRects;
  mutable bool listStale = false;
  bool listEdited = false;
};
} // namespace rbp
