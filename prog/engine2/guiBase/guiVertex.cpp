// GUI vertices, view transforms and clip rectangles.
#include <gui/guiVertex.h>

#include <kernel/log.h>

#include <math.h>

#if defined(__SSE2__)
// Builds and combines the 2x3 transforms that turn GUI positions into vertex positions, and does
// the rectangle arithmetic for clipping and culling. The setters that take axes and an offset in
// pixels store them scaled by 4 with 0.5 added to the offset; addViewTm composes on that stored
// form, so it must not scale again. Clipping works in place on its argument and marks a result
// without area as empty.
const GuiVertex::Lanes GuiVertex::kTop = {{32767.f, 32767.f, 32767.f, 32767.f}};
const GuiVertex::Lanes GuiVertex::kBottom = {{-32768.f, -32768.f, -32768.f, -32768.f}};
const GuiVertex::Lanes GuiVertex::kTcScale = {{4096.f, 4096.f, 4096.f, 4096.f}};
#endif

const CompiledShaderChannelId GuiVertex::channels[4] = {
    {SCTYPE_SHORT2, SCUSAGE_POS, 0},
    {SCTYPE_E3DCOLOR, SCUSAGE_VCOL, 0},
    {SCTYPE_SHORT2, SCUSAGE_TC, 0},
    {SCTYPE_SHORT2, SCUSAGE_TC, 1},
};

void GuiVertexTransform::resetViewTm()
{
  // Four units make one pixel, and the half turns the floor of the later conversion into rounding:
  // x = 10.3 gives 41.7, stored as 41, the nearest to 41.2.
  vtm[0][0] = 4, vtm[0][1] = 0, vtm[0][2] = 0.5f;
  vtm[1][0] = 0, vtm[1][1] = 4, vtm[1][2] = 0.5f;
}

void GuiVertexTransform::setViewTm(const float m[2][3])
{
  // Taken as it stands: m must already hold the factor 4 and the half, as getViewTm gives it with
  // pixels false.
  for (int r = 0; r < 2; r++)
    for (int c = 0; c < 3; c++) vtm[r][c] = m[r][c];
}

void GuiVertexTransform::setViewTm(Point2 ax, Point2 ay, Point2 ofs)
{
  vtm[0][0] = 4 * ax.x, vtm[0][1] = 4 * ay.x, vtm[0][2] = 4 * ofs.x + 0.5f;
  vtm[1][0] = 4 * ax.y, vtm[1][1] = 4 * ay.y, vtm[1][2] = 4 * ofs.y + 0.5f;
}

void GuiVertexTransform::addViewTm(Point2 ax, Point2 ay, Point2 ofs)
{
  // The new transform acts on a point first and the stored one after it. A temporary is needed, as
  // every column of a row reads the old row.
  float m[2][3];
  for (int r = 0; r < 2; r++)
  {
    m[r][0] = vtm[r][0] * ax.x + vtm[r][1] * ax.y;
    m[r][1] = vtm[r][0] * ay.x + vtm[r][1] * ay.y;
    m[r][2] = vtm[r][0] * ofs.x + vtm[r][1] * ofs.y + vtm[r][2];
  }
  setViewTm(m);
}

void GuiVertexTransform::getViewTm(float m[2][3], bool pixels) const
{
  for (int r = 0; r < 2; r++)
    for (int c = 0; c < 3; c++) m[r][c] = vtm[r][c];
  if (!pixels) return;
  for (int r = 0; r < 2; r++)
  {
    // Undoes the stored scaling: an offset of 40.5 comes back as 10.
    m[r][0] /= 4, m[r][1] /= 4;
    m[r][2] = (m[r][2] - 0.5f) / 4;
  }
}

void GuiVertexTransform::inverseViewTm(float dst[2][3], const float src[2][3])
{
  // The determinant must not be zero. Results go through r, so dst and src may be the same array.
  const float d = src[0][0] * src[1][1] - src[0][1] * src[1][0];
  float r[2][3];
  r[0][0] = src[1][1] / d;
  r[0][1] = -src[0][1] / d;
  r[0][2] = (src[0][1] * src[1][2] - src[1][1] * src[0][2]) / d;
  r[1][0] = -src[1][0] / d;
  r[1][1] = src[0][0] / d;
  r[1][2] = (src[1][0] * src[0][2] - src[0][0] * src[1][2]) / d;
  for (int i = 0; i < 2; i++)
    for (int c = 0; c < 3; c++) dst[i][c] = r[i][c];
}

void GuiVertexTransform::setRotViewTm(Color4 &rot, float cx, float cy, float angle, float skew, bool add)
{
  const float c1 = cosf(angle), s1 = sinf(angle), c2 = cosf(angle + skew), s2 = sinf(angle + skew);
  // Equals cos(skew), so a skew of a quarter turn has no usable inverse. rot receives the inverse
  // of this rotation alone, diagonal first, even when it is added to another transform.
  const float det = c1 * c2 + s1 * s2;
  rot = Color4{c2, c1, s2, -s1} * (1.f / det);
  // R = (c1, -s2; s1, c2), fixed point t = c - R c
  const Point2 t = {cx - (c1 * cx - s2 * cy), cy - (s1 * cx + c2 * cy)};
  if (add)
    addViewTm(Point2{c1, s1}, Point2{-s2, c2}, t);
  else
    setViewTm(Point2{c1, s1}, Point2{-s2, c2}, t);
}

void GuiViewPort::normalize()
{
  if (left > right)
  {
    const float t = left;
    left = right, right = t;
  }
  if (top > bottom)
  {
    const float t = top;
    top = bottom, bottom = t;
  }
}

bool GuiViewPort::isVisible(Point2 p0, Point2 p1, Point2 p2, Point2 p3) const
{
  // Reduced to the bounding box, so a turned quad may pass although its own area lies outside.
  const float x0 = gui_fmin(gui_fmin(p0.x, p1.x), gui_fmin(p2.x, p3.x)),
              x1 = gui_fmax(gui_fmax(p0.x, p1.x), gui_fmax(p2.x, p3.x));
  const float y0 = gui_fmin(gui_fmin(p0.y, p1.y), gui_fmin(p2.y, p3.y)),
              y1 = gui_fmax(gui_fmax(p0.y, p1.y), gui_fmax(p2.y, p3.y));
  return isVisibleBox(x0, y0, x1, y1);
}

void GuiViewPort::clipView(GuiViewPort &o) const
{
  o.normalize();
  // Touching edges still count here; the strict test after the intersection rejects them. A (0
  // 0)-(100 100) view cuts (90 -10)-(150 50) to (90 0)-(100 50).
  const bool overlap = left <= o.right && o.bottom >= top && o.left <= right && o.top <= bottom;
  if (!isNull && overlap)
  {
    o.left = fmaxf(o.left, left), o.top = fmaxf(o.top, top);
    o.right = fminf(o.right, right), o.bottom = fminf(o.bottom, bottom);
    if (o.top < o.bottom && o.left < o.right)
    {
      o.isNull = false;
      return;
    }
  }
  o.setEmpty();
}

void GuiViewPort::dump(const char *name) const
{
  if (name)
    debug("%s: (%.4f %.4f)-(%.4f %.4f)", name, left, top, right, bottom);
  else
    debug("view(%.4f %.4f)-(%.4f %.4f)", left, top, right, bottom);
}
