// The progress element: the fill that its behaviour hands over, drawn from
// the foreground picture over part of the inner box under the children.
#include <zaGUI/reProgress.h>

#include <gui/stdGuiRender.h>

#include <math.h>

#include "layoutValues.h"

namespace zagui
{
bool RendElemProgress::specDataIo(int op, const void *in, void *out)
{
  if (op != RE_OP_PROGRESS_FILL || !in || !out) return false;
  fillFromStart = *(const int32_t *)in > 0;
  fill = *(const Point2 *)out;
  return true;
}

void RendElemProgress::renderBg(int alpha)
{
  RendElemBase::renderBg(alpha);
  renderFgUnderChilds(alpha);
}

void RendElemProgress::renderFgUnderChilds(int alpha)
{
  if (!size.x || !size.y) return;
  Point2 t0, t1;
  fgTexCorners(t0, t1);
  E3DCOLOR c = fgColor;
  if (alpha != 100 && c.u) c = scale_color(c, alpha, 100);
  if (!c.u) return;
  // The renderer's blend mode stays as it is.
  StdGuiRender::set_textures(fgPic.texId, BAD_TEXTUREID);
  StdGuiRender::set_color(c);
  int iw = layout_sub(size.x, padding.left + padding.right), ih = layout_sub(size.y, padding.top + padding.bottom);
  int fw = (int)floorf(iw * fill.x + 0.5f), fh = (int)floorf(ih * fill.y + 0.5f);
  Point2 from = t0, to = t1;
  if (fgDrawMode() == DRAW_STRETCH)
  {
    // Cut against the whole box, not the inner one.
    Point2 cut{t0.x + fw * (t1.x - t0.x) / size.x, t0.y + fh * (t1.y - t0.y) / size.y};
    (fillFromStart ? to : from) = cut;
  }
  Point2 lt, rb, sz;
  if (fillFromStart)
  {
    lt = Point2{(float)((int64_t)pos.x + padding.left), (float)((int64_t)pos.y + padding.top)};
    sz = Point2{(float)fw, (float)fh};
    rb = lt + sz;
  }
  else
  {
    lt = Point2{(float)((int64_t)pos.x + padding.left + fw), (float)((int64_t)pos.y + padding.top + fh)};
    rb = Point2{(float)((int64_t)pos.x + size.x - padding.right), (float)((int64_t)pos.y + size.y - padding.bottom)};
    sz = Point2{(float)(iw - fw), (float)(ih - fh)};
  }
  draw_rect(fgDrawMode(), lt, rb, fgBorders, &from, &to, fgTcBorderRb, fgTcBorderLt, sz, fgPic.size);
}
} // namespace zagui
