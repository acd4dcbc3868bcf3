// Rectangle packing by guillotine cuts: the bin's free area is a list of
// free rectangles; a placement takes the left-top corner of one and cuts the
// rest into at most two with one straight cut. Placed rectangles can be given
// back, and the largest free width and height of the last full scan refuse a
// request that cannot fit without scanning.
//
// A result of all zeros means "did not fit" (callers test width or height).
#pragma once

#include <stdint.h>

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
  void clearFreeRects() { freeRects.clear(); }
  const std::vector<Rect> &GetFreeRectangles() const { return freeRects; }
  std::vector<Rect> &GetFreeRectangles() { return freeRects; }
  int getUsedArea() const { return usedArea; }
  int getMaxFreeW() const { return maxFreeW; }
  int getMaxFreeH() const { return maxFreeH; }

private:
  static int ScoreByHeuristic(int w, int h, const Rect &free_rect, FreeRectChoiceHeuristic rect_choice);
  void refreshMaxFree();

  int usedArea = 0;
  uint16_t maxFreeW = 0, maxFreeH = 0;
  std::vector<Rect> freeRects;
};
} // namespace rbp
