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

  // What a drawn sector sends the renderer: at most five pieces (one
  // quadrant may hold both ends), a rectangle (its corners, then its texture
  // corners) or a quad (four points, then four texture points).
  struct Pieces
  {
    struct Piece
    {
      Point2 p[8];
      bool quad;
    };
    Piece piece[5];
    int count = 0;

    void rect(float l, float t, float r, float b, Point2 tlt, Point2 trb)
    {
      piece[count++] = Piece{{Point2{l, t}, Point2{r, b}, tlt, trb}, false};
    }
    void quad(Point2 p0, Point2 p1, Point2 p2, Point2 p3, Point2 t0, Point2 t1, Point2 t2, Point2 t3)
    {
      piece[count++] = Piece{{p0, p1, p2, p3, t0, t1, t2, t3}, true};
    }
    void draw() const;
  };

private:
  template<int q>
  void drawQuadrant(Pieces &out, short from, short to, const Point2 &tc_centre, const Point2 &centre, const Point2 &tc_lt,
                    const Point2 &tc_size);
  // The parts of the sector inside quadrant q.
  template<int q>
  void drawParts(Pieces &out, const Point2 &tc_centre, const Point2 &centre, const Point2 &tc_lt, const Point2 &tc_size);

  // The pieces of the last drawn sector and what they were worked out from:
  // the same box, angles and picture corners give the same pieces.
  struct Drawn
  {
    IPoint2 pos, size;
    Point2 t0, t1;
    int16_t startAngle, endAngle;
    int32_t valid; // no padding: compared whole
  };
  static_assert(sizeof(Drawn) == 2 * sizeof(IPoint2) + 2 * sizeof(Point2) + 8, "Drawn has no padding");
  Drawn drawn = {};
  Pieces pieces;
};
} // namespace zagui
