// The check-box element: its caption's font, colours and shade from the
// styles, its size from its pictures and caption, the caption shortened to
// the room beside the pictures, the pictures centred at the left edge.
#include <zaGUI/reCheck.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>

#include <3d/picMgr.h>
#include <gui/guiFonts.h>
#include <gui/stdGuiRender.h>
#include <kernel/assertion.h>
#include <memory/memAlloc.h>

#include "reBaseDraw.h"
#include "textBlend.h"

#include <string.h>

namespace zagui
{
// The shortened caption of every check box (main thread only).
static char pared_check_buf[2048];

RendElemCheck::~RendElemCheck()
{
  hold_text(text, nullptr);
}

void RendElemCheck::update(Object *o)
{
  // The base goes first because it sets colorFactor, which the shade and text colours below are
  // read with.
  RendElemBaseFg::update(o);
  const ObjDynProps &f = o->finalProps;
  const char *font_name = f.getProp(PROPID_FONT);
  int id = font_name ? StdGuiRender::get_font_id(font_name) : 0;
  // Compared before font is overwritten, and with the same fallback: an id of -1 counts as font 0,
  // so an element already on font 0 reports no change to update_pare_mode.
  bool font_changed = (id < 0 ? 0 : id) != font;
  font = id < 0 ? 0 : id;
  int factor;
  shadeType = resolveFontFx(f.getProp(PROPID_TEXT_SHADE), factor);
  shadeFactor = (uint8_t)factor;
  int v;
  shadeX = (uint8_t)(o->stProps.getPropEx(PROPID_TEXT_SHADE_X, v) ? v : f.getPropInt(PROPID_TEXT_SHADE_X, 1));
  shadeY = (uint8_t)(o->stProps.getPropEx(PROPID_TEXT_SHADE_Y, v) ? v : f.getPropInt(PROPID_TEXT_SHADE_Y, 1));
  shadeColor = read_prop_color(o, PROPID_TEXT_SHADE_COLOR, E3DCOLOR{0xFF000000}, colorFactor);
  textColor = read_prop_color(o, PROPID_COLOR, E3DCOLOR{0xFF000000}, colorFactor);
  kerning = (uint8_t)getFontKerning(o);
  update_pare_mode(o, flags, fontOnly(), font_changed);
}

// Sizes the element in two steps: the pictures settle each side first, then the caption widens or
// heightens the sides that no style gave. It also leaves the alignment in stProps, where updatePos
// reads it.
bool RendElemCheck::updateData(Object *o)
{
  bool res = RendElemBaseFg::updateData(o);
  // The pictures fit a given size; without one the element fits the pictures.
  auto fit = [](bool given, float &a, float &b, int &dim)
  {
    // With a given height of 20, a picture 32 high is cut to 20 and one 16 high stays. Without a
    // given height, pictures of 16 and 20 make the element 20 high.
    if (given)
    {
      if (a > dim) a = (float)dim;
      if (b > dim) b = (float)dim;
    }
    else
      dim = (int)(a > b ? a : b);
  };
  fit(flags & FLAG_HEIGHT_GIVEN, bgPic.size.y, fgPic.size.y, size.y);
  fit(flags & FLAG_WIDTH_GIVEN, bgPic.size.x, fgPic.size.x, size.x);

  const char *src = nullptr;
  // The shortened caption that an earlier updatePos stored goes before the styles' own one, so the
  // text stays shortened from pass to pass.
  if (flags & FLAG_PARE_TEXT) src = o->props.getProp(PROPID_PARED_TEXT);
  if (!src) src = o->finalProps.getProp(PROPID_TEXT);
  const uint32_t both = FLAG_WIDTH_GIVEN | FLAG_HEIGHT_GIVEN;
  if (src && (flags & both) != both)
  {
    // The caption stands beside the pictures, so widths add up and heights do not: a picture 16
    // wide and a caption 50 wide give 66, while the height is the larger of the two.
    IPoint2 ts = get_text_size_full(src, fontOnly());
    if (!(flags & FLAG_WIDTH_GIVEN)) size.x += ts.x;
    if (!(flags & FLAG_HEIGHT_GIVEN) && ts.y > size.y) size.y = ts.y;
  }
  if (hold_text(text, src)) res = true;
  TextAlignType align = resolveTextAlign(o->finalProps.getProp(PROPID_TEXT_ALIGN));
  // No alignment is stored as left, so updatePos gets a definite one to pass to align_text.
  o->stProps.setProp(PROPID_TEXT_ALIGN, align == TEXT_ALIGN_NONE ? TEXT_ALIGN_LEFT : align);
  return res;
}

// Places the element, then fits the caption into the room right of the picture column, shortening
// it if the mode asks for that. The result is true if the base's step said so or the caption's
// offset changed.
bool RendElemCheck::updatePos(const IPoint2 &origin, Object *o, int extra_x, int extra_y)
{
  bool res = IRenderElem::updatePos(origin, o, extra_x, extra_y);
  FontAttr fa = fontOnly();
  IPoint2 ts = get_text_size(text, fa, false);
  int descent = StdGuiRender::get_font(font) ? (int)StdGuiRender::get_font_descent(font) : 0;
  IPoint2 box = getSize();
  int column = pictureColumn();
  box.x -= column;

  const char *full = o->finalProps.getProp(PROPID_TEXT);
  if (!full) full = "";
  // Mostly the caption itself: measured once.
  int full_w = full == text || (text && !strcmp(full, text)) ? ts.x : get_text_size(full, fa, false).x;
  // The test uses the full caption's width, not that of the held text, which may already be
  // shortened; otherwise a box grown wide enough would never get its full caption back. With a
  // room of 80, a full width of 120 and dots 9 wide, pareText gets 71. Once the caption fits, the
  // stored short one is cleared and the next updateData takes the full one.
  if ((flags & FLAG_PARE_TEXT) && box.x < full_w)
  {
    int dots;
    // The width of the dots is measured once and kept in stProps; -1 there means it has to be
    // measured again.
    if (!o->stProps.getPropEx(PROPID_3POINT_SIZE, dots) || dots == -1)
    {
      dots = dots_width(fa);
      o->stProps.setProp(PROPID_3POINT_SIZE, dots);
    }
    pareText(full, (int)strlen(full), full_w, box.x - dots, fa, pared_check_buf, sizeof(pared_check_buf));
    // If the stored short caption is the same, updateData has already taken it as the text, and
    // the size measured above still holds.
    if (!o->props.cmpProp(PROPID_PARED_TEXT, pared_check_buf))
    {
      o->props.setProp(PROPID_PARED_TEXT, pared_check_buf);
      hold_text(text, pared_check_buf);
      ts = get_text_size(text, fa, false);
    }
  }
  else if (o->props.getProp(PROPID_PARED_TEXT))
    o->props.setProp(PROPID_PARED_TEXT, (const char *)nullptr);

  int align = (int)o->stProps.getProp(PROPID_TEXT_ALIGN, TEXT_ALIGN_LEFT);
  // box is already narrowed by the picture column, so the offset is relative to the column's right
  // edge and the column is added back after.
  IPoint2 ofs = align_text((TextAlignType)align, Point2{(float)ts.x, (float)ts.y}, box, this, descent);
  ofs.x += column;
  if (ofs == textOfs) return res;
  textOfs = ofs;
  return true;
}

void RendElemCheck::renderBg(int alpha)
{
  // Recorded ahead of the early returns, so an element without size or background still has its
  // view port noted.
  record_view_port(*this);
  Point2 lt, rb;
  if (!bg_box(*this, lt, rb)) return;
  if (!bg_fill(*this, StdGuiRender::std_context(), alpha)) return;
  Point2 tlt{0, 0}, trb{1, 1};
  if (bgPic.picId != PictureManager::BAD_PICTUREID) PictureManager::get_picture_data(bgPic.picId, tlt, trb);
  // Centres the picture by height at its own size: with pos.y 10, an element 30 high and a picture
  // 16 high, the top is at 17.
  Point2 plt{(float)pos.x, pos.y + (size.y - bgPic.size.y) / 2};
  draw_rect(bgDrawMode(), plt, plt + bgPic.size, bgBorders, &tlt, &trb, tcBorderRb, tcBorderLt, bgPic.size, bgPic.size);
  StdGuiRender::set_alpha_blend(1);
}

void RendElemCheck::renderFg(int alpha)
{
  if (!size.x || !size.y) return;
  E3DCOLOR c = fgColor;
  if (alpha != 100 && c.u) c = scale_color(c, alpha, 100);
  if (!c.u) return;
  Point2 tlt, trb;
  fgTexCorners(tlt, trb);
  StdGuiRender::set_textures(fgPic.texId, BAD_TEXTUREID);
  StdGuiRender::set_color(c);
  // The half difference is cut to a whole pixel: 21 less 16 gives 2.5, which becomes 2.
  Point2 plt{(float)pos.x, (float)((int64_t)pos.y + (int)((size.y - fgPic.size.y) / 2))};
  draw_rect(fgDrawMode(), plt, plt + fgPic.size, fgBorders, &tlt, &trb, fgTcBorderRb, fgTcBorderLt, fgPic.size, fgPic.size);
}

void RendElemCheck::renderText(int alpha)
{
  E3DCOLOR c = textColor;
  if (!c.u) return;
  if (alpha != 100) c = scale_color(c, alpha, 100);
  draw_text(Point2{(float)((int64_t)pos.x + textOfs.x), (float)((int64_t)pos.y + textOfs.y)}, c, fontOnly(),
            (TextShadeType)shadeType, shadeX, shadeY, shadeColor, shadeFactor, text ? text : "");
}

void *RendElemCheck::getBlendBuffer()
{
  BlendState *s = (BlendState *)defaultmem->alloc(sizeof(BlendState));
  store_text_look(*s, *this);
  // Only the kerning of this element goes into the font part, and the font id is left at 0.
  s->font = FontAttr{};
  s->font.font = 0;
  s->font.kerning = kerning;
  s->fgColor = fgColor;
  return s;
}

void RendElemCheck::delBlendBuffer(void *buf)
{
  memfree_anywhere(buf);
}

void RendElemCheck::blendBuffers(Object *o, void *begin, void *end, float t)
{
  ZAR_ASSERT_RETURN(begin && "begin_buf");
  ZAR_ASSERT_RETURN(end && "end_buf");
  const BlendState &a = *(const BlendState *)begin, &b = *(const BlendState *)end;
  // The step is cut to a whole number: from 2 to 5 at t 0.5 it is 1.5, cut to 1, which gives 3.
  // The end value is reached at t 1.
  kerning = (uint8_t)(a.font.kerning + (int)(t * (b.font.kerning - a.font.kerning)));
  o->stProps.setProp(PROPID_FONT_KERNING, kerning);
  blend_text_look(o, *this, a, b, t);
  fgColor = blend_color(a.fgColor, b.fgColor, t);
  o->stProps.setProp(PROPID_FG_COLOR, (long)fgColor.u);
}
} // namespace zagui
