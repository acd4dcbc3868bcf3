// The sector element ("sector"): the base element whose background fills
// only the angular sector of its box between `sector-angle-1` and
// `sector-angle-2` around the box centre, the picture mapped onto it as the
// same sector of the picture. Angles count in the box's normalised square:
// the ray at 45 degrees meets the corner whatever the aspect.
#pragma once

#include <zaGUI/reBase.h>

namespace zagui
{
class RendElemSector : public RendElemBase
{
public:
  // Unlike other elements the sector starts placed at the origin.
  RendElemSector() { pos = IPoint2{0, 0}; }

  void renderBg(int alpha) override;
  bool updateData(Object *obj) override;

  // The border point of the ray at `angle` (degrees, 0 to the right,
  // clockwise, in the box's normalised square) with k its tangent; out
  // stays for an angle above 270.
  static void calcQuadPoint(short angle, double k, const Point2 &centre, const Point2 &lt, const Point2 &size, Point2 &out);
  // The tangent of a whole angle in degrees as calcQuadPoint takes it: from
  // a table over a turn either way, else, like tangentDirect, from tan.
  static double tangent(short angle);
  static double tangentDirect(short angle);
  void drawSector1(short from, short to, const Point2 &tc_centre, const Point2 &centre, const Point2 &tc_lt,
                   const Point2 &tc_size);
  void drawSector2(short from, short to, const Point2 &tc_centre, const Point2 &centre, const Point2 &tc_lt,
                   const Point2 &tc_size);
  void drawSector3(short from, short to, const Point2 &tc_centre, const Point2 &centre, const Point2 &tc_lt,
                   const Point2 &tc_size);
  void drawSector4(short from, short to, const Point2 &tc_centre, const Point2 &centre, const Point2 &tc_lt,
                   const Point2 &tc_size);

  // In [-90, 270] of the element's own convention above; a property p
  // (0 up, clockwise) is stored as p - 90.
  int16_t startAngle = 0, endAngle = 0;

private:
  template<int q>
  void drawQuadrant(short from, short to, const Point2 &tc_centre, const Point2 &centre, const Point2 &tc_lt,
                    const Point2 &tc_size);
  // The parts of the sector inside quadrant q.
  template<int q> void drawParts(const Point2 &tc_centre, const Point2 &centre, const Point2 &tc_lt, const Point2 &tc_size);
};
} // namespace zagui
