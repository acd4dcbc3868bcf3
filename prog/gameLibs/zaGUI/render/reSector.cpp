// The sector element: the angles from the styles, and the background
// drawn quadrant by quadrant as rectangles, quads and triangles from the
// box centre, with the same sector of the picture.
#include <zaGUI/reSector.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>

#include <3d/picMgr.h>
#include <gui/stdGuiRender.h>

#include <math.h>
#include <string.h>

#include "reBaseDraw.h"

namespace zagui
{
static int16_t sector_angle(Object *o, int id)
{
  int v = o->finalProps.getPropInt(id, -90) - 90;
  while (v > 270) v -= 360;
  while (v < -90) v += 360;
  return (int16_t)v;
}

bool RendElemSector::updateData(Object *o)
{
  bool res = RendElemBase::updateData(o);
  startAngle = sector_angle(o, PROPID_ANGLE_1);
  endAngle = sector_angle(o, PROPID_ANGLE_2);
  return res;
}

double RendElemSector::tangentDirect(short a)
{
  return tan((double)(a * 3.1415927f * (1.f / 180.f)));
}

// Angles are whole degrees, and a sector asks up to eight times a frame: the
// same values, worked out once for every angle a turn either way.
[[gnu::always_inline]] static inline double tangent_of(short a)
{
  static const struct Table
  {
    double v[721];
    Table()
    {
      for (int i = 0; i < 721; i++) v[i] = RendElemSector::tangentDirect((short)(i - 360));
    }
  } table;
  return a >= -360 && a <= 360 ? table.v[a + 360] : RendElemSector::tangentDirect(a);
}

double RendElemSector::tangent(short a)
{
  return tangent_of(a);
}

// calcQuadPoint inline in the quadrants, which ask it for the screen and the
// texture box at once.
[[gnu::always_inline]] static inline void quad_point(short a, double k, const Point2 &c, const Point2 &lt, const Point2 &size,
                                                     Point2 &out)
{
  if (a < -45)
    out = Point2{(float)(c.x - size.x / (2 * k)), lt.y};
  else if (a <= 44)
    out = Point2{lt.x + size.x, (float)(c.y + 0.5 * k * size.y)};
  else if (a <= 134)
    out = Point2{(float)(c.x + size.x / (2 * k)), lt.y + size.y};
  else if (a <= 224)
    out = Point2{lt.x, (float)(c.y - 0.5 * k * size.y)};
  else if (a <= 270)
    out = Point2{(float)(c.x - size.x / (2 * k)), lt.y};
}

void RendElemSector::calcQuadPoint(short a, double k, const Point2 &c, const Point2 &lt, const Point2 &size, Point2 &out)
{
  quad_point(a, k, c, lt, size, out);
}

// Quadrant q spans [-90 + 90 q, 90 q]: its outer corner and the middle of
// the edge where it ends, as fractions (0 left/top, 0.5 centre, 1 right/bottom).
static const float CORNER[4][2] = {{1, 0}, {1, 1}, {0, 1}, {0, 0}};
static const float END[4][2] = {{1, 0.5f}, {0.5f, 1}, {0, 0.5f}, {0.5f, 0}};

// One body per quadrant, so that its corner, its end and its fractions
// are constants there.
template<int q>
[[gnu::always_inline]] inline void RendElemSector::drawQuadrant(Pieces &out, short from, short to, const Point2 &tc,
                                                                const Point2 &c, const Point2 &t_lt, const Point2 &t_size)
{
  const short s = (short)(-90 + 90 * q), e = (short)(s + 90), m = (short)(s + 45);
  if (from > e && to > e) return;
  const Point2 lt{(float)pos.x, (float)pos.y}, sz{(float)size.x, (float)size.y};
  // A point of the box by fractions: the centre is the element's own (whole pixels).
  auto at = [&](const float f[2]) {
    return Point2{f[0] == 0.5f ? c.x : lt.x + f[0] * sz.x, f[1] == 0.5f ? c.y : lt.y + f[1] * sz.y};
  };
  auto t_at = [&](const float f[2]) { return Point2{t_lt.x + f[0] * t_size.x, t_lt.y + f[1] * t_size.y}; };
  Point2 k = at(CORNER[q]), tk = t_at(CORNER[q]);
  if (from <= s && to >= e)
  {
    out.rect(gui_fmin(c.x, k.x), gui_fmin(c.y, k.y), gui_fmax(c.x, k.x), gui_fmax(c.y, k.y),
             Point2{gui_fmin(tc.x, tk.x), gui_fmin(tc.y, tk.y)}, Point2{gui_fmax(tc.x, tk.x), gui_fmax(tc.y, tk.y)});
    return;
  }
  Point2 p1 = c, t1 = tc, p2, t2;
  double kf = tangent_of(from);
  quad_point(from, kf, c, lt, sz, p1);
  quad_point(from, kf, tc, t_lt, t_size, t1);
  bool beyond = q == 0 ? to >= 0 : to > e;
  if (beyond)
    p2 = at(END[q]), t2 = t_at(END[q]);
  else
  {
    double kt = tangent_of(to);
    p2 = c, t2 = tc;
    quad_point(to, kt, c, lt, sz, p2);
    quad_point(to, kt, tc, t_lt, t_size, t2);
  }
  bool corner = from < m && m < to;
  out.quad(c, p1, corner ? k : p2, p2, tc, t1, corner ? tk : t2, t2);
}

void RendElemSector::Pieces::draw() const
{
  StdGuiRender::GuiContext &ctx = StdGuiRender::std_context();
  for (int i = 0; i < count; i++)
  {
    const Point2 *p = piece[i].p;
    if (piece[i].quad)
      ctx.render_quad(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
    else
      ctx.render_rect_t(p[0].x, p[0].y, p[1].x, p[1].y, p[2], p[3]);
  }
}

void RendElemSector::drawSector1(short from, short to, const Point2 &tc, const Point2 &c, const Point2 &t_lt,
                                 const Point2 &t_size)
{
  Pieces out;
  drawQuadrant<0>(out, from, to, tc, c, t_lt, t_size);
  out.draw();
}
void RendElemSector::drawSector2(short from, short to, const Point2 &tc, const Point2 &c, const Point2 &t_lt,
                                 const Point2 &t_size)
{
  Pieces out;
  drawQuadrant<1>(out, from, to, tc, c, t_lt, t_size);
  out.draw();
}
void RendElemSector::drawSector3(short from, short to, const Point2 &tc, const Point2 &c, const Point2 &t_lt,
                                 const Point2 &t_size)
{
  Pieces out;
  drawQuadrant<2>(out, from, to, tc, c, t_lt, t_size);
  out.draw();
}
void RendElemSector::drawSector4(short from, short to, const Point2 &tc, const Point2 &c, const Point2 &t_lt,
                                 const Point2 &t_size)
{
  Pieces out;
  drawQuadrant<3>(out, from, to, tc, c, t_lt, t_size);
  out.draw();
}

template<int q>
[[gnu::always_inline]] inline void RendElemSector::drawParts(Pieces &out, const Point2 &tc, const Point2 &centre,
                                                             const Point2 &t0, const Point2 &ts)
{
  const int start = startAngle, end = endAngle;
  const int s = -90 + 90 * q, e = s + 90;
  auto part = [&](int from, int to) __attribute__((always_inline))
  {
    drawQuadrant<q>(out, (short)from, (short)to, tc, centre, t0, ts);
  };
  if (end >= start)
  {
    if (start < e && end > s) part(start > s ? start : s, end < e ? end : e);
  }
  else if (s < start && start < e && s < end && end < e)
  {
    // Both ends inside: the part up to the end, then the part from the start.
    part(s, end);
    part(start, e);
  }
  else if (start < e)
    part(start > s ? start : s, e);
  else if (end > s)
    part(s, end < e ? end : e);
}

void RendElemSector::renderBg(int alpha)
{
  Point2 lt, rb;
  if (!bg_box(*this, lt, rb)) return;
  Point2 t0{0, 0}, t1{1, 1};
  if (bgPic.picId != PictureManager::BAD_PICTUREID) PictureManager::get_picture_data(bgPic.picId, t0, t1);
  StdGuiRender::GuiContext &ctx = StdGuiRender::std_context();
  if (!bg_fill(*this, ctx, alpha)) return;
  if (endAngle - startAngle == 360)
    ctx.render_rect_t(lt.x, lt.y, rb.x, rb.y, t0, t1);
  else
  {
    // Compared by their bits: the pieces are made from exactly these.
    Drawn now = {pos, size, t0, t1, startAngle, endAngle, true};
    if (memcmp(&now, &drawn, sizeof(now)))
    {
      Point2 centre{(float)((int64_t)pos.x + size.x / 2), (float)((int64_t)pos.y + size.y / 2)};
      Point2 tc{(t0.x + t1.x) * 0.5f, (t0.y + t1.y) * 0.5f}, ts = t1 - t0;
      pieces.count = 0;
      drawParts<0>(pieces, tc, centre, t0, ts);
      drawParts<1>(pieces, tc, centre, t0, ts);
      drawParts<2>(pieces, tc, centre, t0, ts);
      drawParts<3>(pieces, tc, centre, t0, ts);
      drawn = now;
    }
    pieces.draw();
  }
  ctx.set_alpha_blend(1);
}
} // namespace zagui
