// Rectangle packing on a skyline: the upper outline of everything placed,
// as segments from left to right. A rectangle sits on the skyline where the
// level rule puts it; area it encloses underneath can be kept in a waste map
// (a guillotine packer) that every single Insert asks first.
#pragma once

#include <binPack2D/guillotineBinPack.h>

namespace rbp
{
class SkylineBinPack
{
public:
  enum LevelChoiceHeuristic
  {
    LevelBottomLeft,  // the lowest top; ties go to the narrower segment
    LevelMinWasteFit, // the least enclosed area; ties go to the lower top
  };

  struct SkylineNode
  {
    int x, y, width;
  };

  SkylineBinPack() = default;
  SkylineBinPack(int w, int h, bool with_waste_map) { Init(w, h, with_waste_map); }

  void Init(int w, int h, bool with_waste_map);
  Rect Insert(int w, int h, LevelChoiceHeuristic method, bool allow_rotate);
  void Insert(std::vector<RectSizeRequest> &requests, std::vector<RectResult> &placed, LevelChoiceHeuristic method,
              bool allow_rotate);
  Rect InsertBottomLeft(int w, int h, bool allow_rotate);
  Rect InsertMinWaste(int w, int h, bool allow_rotate);

  Rect FindPositionForNewNodeBottomLeft(int w, int h, int &best_top, int &best_segment_width, int &best_index,
                                        bool allow_rotate) const;
  Rect FindPositionForNewNodeMinWaste(int w, int h, int &best_top, int &best_waste, int &best_index, bool allow_rotate) const;
  bool RectangleFits(int index, int w, int h, int &y) const;
  bool RectangleFits(int index, int w, int h, int &y, int &waste) const;
  uint32_t ComputeWastedArea(int index, int w, int h, int y) const;
  void AddWasteMapArea(int index, int w, int h, int y);
  void AddSkylineLevel(int index, const Rect &placed, bool);
  void MergeSkylines();

  float Occupancy() const;
  const std::vector<SkylineNode> &GetSkyline() const { return skyline; }
  const GuillotineBinPack &GetWasteMap() const { return waste; }
  uint64_t getUsedSurface() const { return usedSurface; }

private:
  int binW = 0, binH = 0;
  std::vector<SkylineNode> skyline;
  uint64_t usedSurface = 0;
  bool withWasteMap = false;
  GuillotineBinPack waste;
};
} // namespace rbp
