// The text render element: font, scale, colours and shade from the styles,
// the text and its measured size from the object, the shortened text and
// its aligned offset after placement, and the text drawn over the base
// element's background.
#include <zaGUI/reText.h>
#include <zaGUI/objScene.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>

#include <gui/guiFonts.h>
#include <gui/stdGuiRender.h>
#include <kernel/assertion.h>
#include <memory/memAlloc.h>

#include "layoutValues.h"
#include "propsMemo.h"
#include "reBaseInline.h"
#include "textBlend.h"
#include "textMetrics.h"

#include <string.h>

namespace zagui
{
namespace
{
// The shortened text of every text element (main thread only).
char pared_buf[2048];

// The first value of an expression text; false when absent or it does not parse.
bool expr_value(Object *o, const char *text, float &out)
{
  // On false, out is not written here, so a caller can go on to its next source.
  if (!text) return false;
  Calculator &calc = *o->scene->getCalculator();
  const Calculator::StrEntry &e = calc.getStrEntry(text);
  if (e.idx[0] < 0 || (e.failed & 1)) return false;
  out = layout_value(calc, e, 0, o);
  return true;
}

// A numeric property other than -1 read as a float.
bool num_float(Object *o, int id, float &out)
{
  // -1 counts as unset, so the caller falls back to the style's text.
  int v;
  return o->stProps.getPropEx(id, v) && v != -1 && o->stProps.getPropFloatEx(id, out);
}

int shade_offset(Object *o, int id)
{
  // A value in stProps wins over the style's, and without either the offset is 1.
  int v;
  if (o->stProps.getPropEx(id, v)) return v;
  return o->finalProps.getPropInt(id, 1);
}

} // namespace

int dots_width(const FontAttr &fa)
{
  return get_text_size("...", fa, false).x;
}

// Null and empty text are both held as null. Returns true only when the content changes; an equal
// text keeps its old copy and pointer, which spares a new measurement.
bool hold_text(char *&text, const char *src)
{
  if (!src || !*src)
  {
    if (!text) return false;
    strmem->free(text);
    text = nullptr;
    return true;
  }
  if (text && !strcmp(text, src)) return false;
  if (text) strmem->free(text);
  text = str_dup(src, strmem);
  return true;
}

void update_pare_mode(Object *o, uint32_t &flags, const FontAttr &fa, bool font_changed)
{
  // Runs while the flag still shows the previous state, so a new font refreshes a width already in
  // use. When the mode has just been switched on, updatePos measures the dots on first need.
  if (font_changed && (flags & RendElemBase::FLAG_PARE_TEXT)) o->stProps.setProp(PROPID_3POINT_SIZE, dots_width(fa));
  if (o->finalProps.cmpProp(PROPID_STR_PARE, BSID_yes))
    flags |= RendElemBase::FLAG_PARE_TEXT;
  else if (flags & RendElemBase::FLAG_PARE_TEXT)
  {
    // Leaving the mode drops the dots' width and the shortened text, so that updateData goes back
    // to the full text.
    flags &= ~RendElemBase::FLAG_PARE_TEXT;
    o->stProps.delProp(PROPID_3POINT_SIZE);
    o->props.setProp(PROPID_PARED_TEXT, (const char *)nullptr);
  }
}

RendElemText::~RendElemText()
{
  // Releases the font texture if there is one, then the held text through setText.
  if (fontTex != BAD_TEXTUREID) update_font_tex(nullptr, fontTex);
  setText(nullptr);
}

bool RendElemText::setText(const char *src)
{
  // Cleared even if the content turns out equal, so updateData cannot take its shortcut until it
  // has recorded a source again. The measurement is dropped only for new content.
  heldFrom = nullptr;
  if (!hold_text(text, src)) return false;
  measuredValid = false;
  return true;
}

inline bool RendElemText::heldIs(const Object *o, const char *src) const
{
  // An equal pointer alone proves little, since a property set may change behind it. Both stamps
  // must also match those recorded with the text.
  return src && src == heldFrom && heldFinalStamp == o->finalProps.stamp && heldPropsStamp == o->props.stamp;
}

inline IPoint2 RendElemText::heldTextSize()
{
  // Measured on first use and kept until the text, font, scale or kerning changes, so the content
  // size and the placement share one measurement.
  if (!measuredValid)
  {
    measured = get_text_size(text, fontAttr, false);
    measuredValid = true;
  }
  return measured;
}

inline bool RendElemText::writtenStands(const Object *o) const
{
  // An unchanged stamp means that stProps still holds what updateData wrote last, so equal values
  // need not be written again.
  return written.valid && written.stStamp == o->stProps.stamp;
}

void RendElemText::readTextLook(Object *o, int font, bool memo_ok)
{
  const ObjDynProps &f = o->finalProps;
  TextLook &l = textLook;
  float v;
  // The first source that works sets the scale. A number under the height property is used as the
  // scale itself; a height expression is divided by the font's line spacing, so 30 over 20 gives
  // 1.5, and needs a font with a spacing other than zero. The scale expression comes next, and 1
  // is the fallback.
  l.scale = 1.f;
  if (num_float(o, PROPID_FONT_HT, v))
    l.scale = v;
  else if (expr_value(o, f.getProp(PROPID_FONT_HT), v) && StdGuiRender::get_font(font) &&
           StdGuiRender::get_font_line_spacing(font) != 0)
    l.scale = v / StdGuiRender::get_font_line_spacing(font);
  else if (expr_value(o, f.getProp(PROPID_FONT_SCALE), v))
    l.scale = v;
  l.angle = 0.f;
  // Whatever a failed read left in the field, the angle ends at 0.
  if (!num_float(o, PROPID_FONT_ANGLE, l.angle) && !expr_value(o, f.getProp(PROPID_FONT_ANGLE), l.angle)) l.angle = 0.f;
  l.texSu = f.getPropInt(PROPID_FONT_TEX_SU, 0);
  l.texSv = f.getPropInt(PROPID_FONT_TEX_SV, 0);
  l.texOv = f.getPropInt(PROPID_FONT_TEX_OV, 0);
  l.color = read_prop_color(o, PROPID_COLOR, E3DCOLOR{0xFF000000}, colorFactor);
  int factor;
  l.shadeType = (uint8_t)resolveFontFx(f.getProp(PROPID_TEXT_SHADE), factor);
  l.shadeFactor = (uint8_t)factor;
  l.shadeX = (uint8_t)shade_offset(o, PROPID_TEXT_SHADE_X);
  l.shadeY = (uint8_t)shade_offset(o, PROPID_TEXT_SHADE_Y);
  l.shadeColor = read_prop_color(o, PROPID_TEXT_SHADE_COLOR, E3DCOLOR{0xFF000000}, colorFactor);
  l.kerning = getFontKerning(o);
  // The memo is taken only when the look depends on nothing beyond the property sets; otherwise it
  // is made invalid and the next update reads again.
  if (memo_ok)
    textLookMemo.take(o, 0);
  else
    textLookMemo.valid = false;
}

void RendElemText::update(Object *o)
{
  updateInline(o);
  // A frozen element keeps its present look; only the base part of the update has run.
  if (flags & FLAG_FROZEN) return;
  const ObjDynProps &f = o->finalProps;

  const char *font_name = f.getProp(PROPID_FONT);
  int font = font_name ? StdGuiRender::get_font_id(font_name) : 0;
  // An unknown font name falls back to font 0, as does no name.
  if (font < 0) font = 0;

  // An expression's value may read more than the sets: those are read every time.
  constexpr uint64_t expr_ids = (uint64_t(1) << (PROPID_FONT_HT & 63)) | (uint64_t(1) << (PROPID_FONT_SCALE & 63)) |
                                (uint64_t(1) << (PROPID_FONT_ANGLE & 63));
  // The mask is a quick filter on the low six bits of the ids. Ids 6 and 70 would share a bit, so
  // a clear bit proves absence, while a set one has to be confirmed by the lookups.
  const bool memo_ok = !(f.presentMask & expr_ids) ||
                       (!f.getProp(PROPID_FONT_HT) && !f.getProp(PROPID_FONT_SCALE) && !f.getProp(PROPID_FONT_ANGLE));
  if (!memo_ok || !textLookMemo.same(o, 0)) readTextLook(o, font, memo_ok);
  const TextLook &l = textLook;

  // Compared before fontAttr is overwritten. Kerning is handled apart further down: it drops the
  // measurement but does not count as a font change for the dots' width.
  bool font_changed = font != fontAttr.font || l.scale != fontAttr.scale;
  if (font_changed)
  {
    measuredValid = false;
    fontAttr.font = font;
    fontAttr.scale = l.scale;
  }
  fontAttr.angle = l.angle;

  // When the style no longer names a font texture, the one held is released.
  if (const char *ft = f.getProp(PROPID_FONT_TEX))
    update_font_tex(ft, fontTex);
  else if (fontTex != BAD_TEXTUREID)
    update_font_tex(nullptr, fontTex);
  fontTexSu = l.texSu;
  fontTexSv = l.texSv;
  fontTexOv = l.texOv;

  textColor = l.color;
  shadeType = l.shadeType;
  shadeFactor = l.shadeFactor;
  shadeX = l.shadeX;
  shadeY = l.shadeY;
  shadeColor = l.shadeColor;
  if (l.kerning != fontAttr.kerning) measuredValid = false;
  fontAttr.kerning = l.kerning;

  // "..." is as wide as a new font makes it.
  // Without the mode and its keyword there is nothing to set or drop.
  if ((flags & FLAG_PARE_TEXT) || f.getProp(PROPID_STR_PARE)) update_pare_mode(o, flags, fontAttr, font_changed);
}

bool RendElemText::updateData(Object *o)
{
  bool res = updateDataInline(o);
  const bool pare = flags & FLAG_PARE_TEXT;
  const char *src;
  int align;
  // While the sets stand, so do the text and the alignment they gave.
  if (heldFrom && heldFinalStamp == o->finalProps.stamp && heldPropsStamp == o->props.stamp && heldPare == pare)
    src = heldFrom, align = heldAlign;
  else
  {
    // In shortening mode the shortened text is preferred; before one exists, the full text is
    // used.
    src = pare ? o->props.getProp(PROPID_PARED_TEXT) : nullptr;
    if (!src) src = o->finalProps.getProp(PROPID_TEXT);
    // The held text is the source from here on, so one measurement serves
    // the content size and the placement.
    if (!heldIs(o, src) && setText(src)) res = true;
    align = resolveTextAlign(o->finalProps.getProp(PROPID_TEXT_ALIGN));
    // Must follow setText, which clears heldFrom.
    heldFrom = src;
    heldFinalStamp = o->finalProps.stamp, heldPropsStamp = o->props.stamp;
    heldPare = pare, heldAlign = align;
  }
  // Asked before the writes below, which may move the stamp it compares.
  const bool kept = writtenStands(o);
  IPoint2 ts = {0, 0};
  if (src)
  {
    ts = heldTextSize();
    // The descent belongs to the reported content height only; the cached measurement stays
    // without it.
    ts.y += text_descent(fontAttr);
    if (!kept || !written.hasSize || written.sizeX != ts.x || written.sizeY != ts.y)
    {
      o->stProps.setProp(PROPID_TEXT_SIZE_X, ts.x);
      o->stProps.setProp(PROPID_TEXT_SIZE_Y, ts.y);
    }
    // Limits from the box memo when it holds: they are not among the writes above.
    auto clamp = [&](int dim, int mn, int mx)
    {
      // The upper limit is applied last and so wins over the lower: with 50 and 40 the result is
      // 40. An upper limit of 0 or less means none.
      if (mn > dim) dim = mn;
      if (mx > 0 && mx < dim) dim = mx;
      return dim;
    };
    if (flags & FLAG_WIDTH_AUTO)
    {
      // The flag is cleared as the text is added, since a second call would otherwise add it
      // again. A width of 0 with text of 80 and paddings of 5 and 5 becomes 80 + 10 + 10 = 100.
      flags &= ~FLAG_WIDTH_AUTO;
      // The size may be anywhere in int (a huge or negative given width).
      const int w = layout_add(size.x, ts.x, padding.left + padding.right + 10);
      size.x = boxFromSets ? clamp(w, box.minW, box.maxW) : clampTo(o, w, PROPID_MIN_WIDTH, PROPID_MAX_WIDTH);
    }
    if (flags & FLAG_HEIGHT_AUTO)
    {
      flags &= ~FLAG_HEIGHT_AUTO;
      const int h = layout_add(size.y, ts.y, padding.top + padding.bottom + 2);
      size.y = boxFromSets ? clamp(h, box.minH, box.maxH) : clampTo(o, h, PROPID_MIN_HEIGHT, PROPID_MAX_HEIGHT);
    }
  }
  else if (!kept || written.hasSize)
  {
    o->stProps.delProp(PROPID_TEXT_SIZE_X);
    o->stProps.delProp(PROPID_TEXT_SIZE_Y);
  }
  if (!kept || written.align != align) o->stProps.setProp(PROPID_TEXT_ALIGN, align);
  // The stamp is taken after the last write, so it covers this method's own changes.
  written = Written{o->stProps.stamp, ts.x, ts.y, align, src != nullptr, true};
  return res;
}

bool RendElemText::updatePos(const IPoint2 &origin, Object *o, int, int)
{
  bool res = RendElemBase::updatePos(origin, o, -1, -1);
  IPoint2 ts = heldTextSize();
  int descent = text_descent(fontAttr);

  // Whether to shorten is decided on the whole text, not on a shortened one
  // held from an earlier placement, which always fits: deciding on that
  // would drop and restore the shortening on every other layout pass.
  const char *full = o->finalProps.getProp(PROPID_TEXT);
  if (!full) full = "";
  // Measures the full text only when it is not the held one; comparing pointers and stamps first
  // often spares the string comparison.
  int full_w = full == text || heldIs(o, full) || (text && !strcmp(full, text)) ? ts.x : get_text_size(full, fontAttr, false).x;
  // The full text is compared with the whole width of the box, while the room for the shortened
  // one leaves out the padding and the dots: 100 with paddings of 5 and 5 and dots of 12 leaves
  // 78.
  if ((flags & FLAG_PARE_TEXT) && size.x < full_w)
  {
    int dots;
    if (!o->stProps.getPropEx(PROPID_3POINT_SIZE, dots) || dots == -1)
    {
      dots = dots_width(fontAttr);
      o->stProps.setProp(PROPID_3POINT_SIZE, dots);
    }
    int avail = layout_sub(layout_sub(size.x, padding.left + padding.right), dots);
    pareText(full, (int)strlen(full), full_w, avail, fontAttr, pared_buf, sizeof(pared_buf));
    // Written only when the shortened text differs, so a stable layout does not keep changing
    // props and making the held text stale.
    if (!o->props.cmpProp(PROPID_PARED_TEXT, pared_buf))
    {
      o->props.setProp(PROPID_PARED_TEXT, pared_buf);
      setText(pared_buf);
      ts = heldTextSize();
    }
  }
  else if (o->props.getProp(PROPID_PARED_TEXT))
    o->props.setProp(PROPID_PARED_TEXT, (const char *)nullptr);

  IPoint2 box = getSize();
  // Taken from the record of the last updateData while stProps is unchanged, and looked up
  // otherwise.
  int align = writtenStands(o) ? written.align : (int)o->stProps.getProp(PROPID_TEXT_ALIGN, TEXT_ALIGN_NONE);
  Aligned &a = aligned;
  // The offset is worked out again only if one of its inputs changed; a new one that equals
  // textOfs does not report a change.
  if (!a.valid || a.ts != ts || a.box != box || a.descent != descent || a.align != align || a.padLeft != padding.left ||
      a.padTop != padding.top)
  {
    a.ofs = align_text((TextAlignType)align, Point2{(float)ts.x, (float)ts.y}, box, this, descent);
    a.ts = ts, a.box = box, a.descent = descent, a.align = align;
    a.padLeft = padding.left, a.padTop = padding.top;
    a.valid = true;
  }
  const IPoint2 ofs = a.ofs;
  if (ofs != textOfs)
  {
    textOfs = ofs;
    res = true;
  }
  return res;
}

void RendElemText::renderText(int alpha)
{
  if (!text || !*text) return;
  E3DCOLOR c = textColor, sc = shadeColor;
  if (alpha != 100)
  {
    if (c.u) c = scale_color(c, alpha, 100);
    if (sc.u) sc = scale_color(sc, alpha, 100);
    StdGuiRender::set_alpha_blend(1);
  }
  // Leaves before the font texture is set, so a skipped draw has nothing to reset.
  if (!c.u) return;
  if (fontTex != BAD_TEXTUREID) StdGuiRender::set_draw_str_texture(fontTex, fontTexSu, fontTexSv, fontTexOv);
  draw_text(Point2{(float)((int64_t)pos.x + textOfs.x), (float)((int64_t)pos.y + textOfs.y)}, c, fontAttr,
            (TextShadeType)shadeType, shadeX, shadeY, sc, shadeFactor, text);
  // Puts the string texture back, or texts drawn later would use this element's.
  if (fontTex != BAD_TEXTUREID) StdGuiRender::set_draw_str_texture(BAD_TEXTUREID, 32, 32, 0);
}

void *RendElemText::getBlendBuffer()
{
  // Allocated from defaultmem, which derived classes rely on when they enlarge the block with
  // realloc. The caller owns it until delBlendBuffer.
  BlendState *s = (BlendState *)defaultmem->alloc(sizeof(BlendState));
  store_text_look(*s, *this);
  s->font = fontAttr;
  return s;
}

void RendElemText::delBlendBuffer(void *buf)
{
  memfree_anywhere(buf);
}

void RendElemText::blendBuffers(Object *o, void *begin, void *end, float t)
{
  ZAR_ASSERT_RETURN(begin && "begin_buf");
  ZAR_ASSERT_RETURN(end && "end_buf");
  const BlendState &a = *(const BlendState *)begin, &b = *(const BlendState *)end;
  // The font blends separately from the colours and shade, just as getBlendBuffer stores them
  // separately.
  fontAttr.blend(o, a.font, b.font, t);
  blend_text_look(o, *this, a, b, t);
}
} // namespace zagui
