// The tab-bar element: its background from the tab position onwards, its
// foreground over the element.
#include <zaGUI/reTable.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>

#include <gui/stdGuiRender.h>

namespace zagui
{
bool RendElemTabs::updateData(Object *o)
{
  bool res = RendElemBaseFg::updateData(o);
  int x, y;
  tabPos = o->stProps.getProp2x16(PROPID_TABPOS, x, y) ? IPoint2{x, y} : IPoint2{0, 0};
  return res;
}

void RendElemTabs::renderBg(int alpha)
{
  if (!size.x || !size.y) return;
  Point2 lt{(float)((int64_t)pos.x + tabPos.x), (float)((int64_t)pos.y + tabPos.y)},
      rb{(float)((int64_t)pos.x + size.x), (float)((int64_t)pos.y + size.y)};
  if ((flags & FLAG_BORDER) && borderColor.u) draw_frame(lt, rb, 0, borderColor);
  Point2 tlt, trb;
  picture_corners(bgPic, tlt, trb);
  if (!beginBgFill(alpha)) return;
  StdGuiRender::render_rect_t(lt.x, lt.y, rb.x, rb.y, tlt, trb);
  StdGuiRender::set_alpha_blend(1);
}

void RendElemTabs::renderFg(int alpha)
{
  if (!size.x || !size.y) return;
  E3DCOLOR c = fgColor;
  if (alpha != 100)
  {
    StdGuiRender::set_alpha_blend(1);
    c = scale_color(c, alpha, 100);
  }
  if (!c.u) return;
  Point2 tlt, trb;
  picture_corners(fgPic, tlt, trb);
  StdGuiRender::set_alpha_blend(1);
  StdGuiRender::set_textures(fgPic.texId, BAD_TEXTUREID);
  StdGuiRender::set_color(c);
  // Over the element itself: drawn 200 pixels lower it would fall outside the bar.
  StdGuiRender::render_rect_t((float)pos.x, (float)pos.y, (float)((int64_t)pos.x + size.x), (float)((int64_t)pos.y + size.y), tlt,
                              trb);
}
} // namespace zagui
