// The geometry and text helpers of the render elements: picture rectangles
// in the seven draw modes, frames, and measuring, shortening, aligning and
// drawing text through the GUI renderer's fonts.
#include <zaGUI/rendElemUtils.h>
#include <zaGUI/controlUtils.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>

#include <gui/guiFonts.h>
#include <gui/stdGuiRender.h>
#include <util/unicodeConv.h>

#include "textMetrics.h"

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

namespace zagui
{
float patternSizeMul = 1.0f;

// --- picture rectangles ------------------------------------------------------------

namespace
{
// (int)v where that is defined; out of range it saturates, NaN gives 0. A box
// may span all of int, and its float sums then leave it.
inline int sat_int(float v)
{
  if (!(v == v)) return 0;
  if (v >= 2147483648.f) return 2147483647;
  if (v <= -2147483648.f) return -2147483647 - 1;
  return (int)v;
}

struct Tc
{
  Point2 lt, rb;
  // The coordinate at p of a tile of length s, along x or y.
  float u(float p, float s) const { return lt.x + (rb.x - lt.x) * p / s; }
  float v(float p, float s) const { return lt.y + (rb.y - lt.y) * p / s; }
};

inline void rect(float l, float t, float r, float b, Point2 tlt, Point2 trb)
{
  StdGuiRender::render_rect_t(l, t, r, b, tlt, trb);
}

// Tiles go to the renderer, which drops every one outside its clip. Runs of
// tiles therefore stop past the clip's far edge and step over the tiles
// before its near edge without drawing them: what reaches the screen is the
// same, and a size near the end of int (or a tile too small to move a float
// coordinate any further) no longer keeps the loops going. Past the caps
// nothing more of a run is drawn; no clip a renderer can hold reaches them.
constexpr int MAX_TILES = 1 << 14;   // drawn along one axis
constexpr int MAX_SKIPPED = 1 << 20; // stepped over before the clip, along one axis

// The coordinates along one axis that the renderer's clip lets through.
struct Span
{
  float lo, hi;
};

void visible_spans(Span &x, Span &y)
{
  const StdGuiRender::GuiContext *c = StdGuiRender::get_stdgui_context();
  if (!c || !c->viewportPreClip)
  {
    x = y = Span{-__builtin_huge_valf(), __builtin_huge_valf()};
    return;
  }
  const GuiViewPort &vp = c->get_viewport();
  x = Span{vp.left, vp.right}, y = Span{vp.top, vp.bottom};
}

// Steps p over the tiles of a run (from p by step while p <= last) that end
// before the clip; false when too many do, and the run is not drawn.
bool skip_tiles(float &p, float last, float step, const Span &vis)
{
  for (int n = 0; p <= last && p + step < vis.lo; p += step)
    if (++n > MAX_SKIPPED) return false;
  return true;
}

// The tiles of a run from p on: tile(p) for each one, by the same float steps
// as the renderer would be given them. Where the remainder starts, or NaN
// when the run ended past the clip or at the cap and nothing more is drawn.
template<typename F> float run_tiles(float p, float last, float step, const Span &vis, F &&tile)
{
  for (int n = 0; p <= last; p += step)
  {
    if (p > vis.hi || ++n > MAX_TILES) return __builtin_nanf("");
    tile(p);
  }
  return p;
}

// One row of tiles tw wide between l and r, the row's v range given; x0 is
// where the row's visible tiles start (skip_tiles from l).
void repeat_row(const Tc &tc, float x0, float l, float r, float t, float b, float tw, const Span &vis, float v0, float v1)
{
  if (r - l < tw)
  {
    rect(l, t, r, b, Point2{tc.lt.x, v0}, Point2{tc.u(r - l, tw), v1});
    return;
  }
  float x = run_tiles(x0, r - tw, tw, vis, [&](float p) { rect(p, t, p + tw, b, Point2{tc.lt.x, v0}, Point2{tc.rb.x, v1}); });
  if (x < r) rect(x, t, r, b, Point2{tc.lt.x, v0}, Point2{tc.u(r - x, tw), v1});
}
} // namespace

namespace
{
// Every mode but the plain stretch, which draw_rect draws itself: kept out of
// line, so that the common call does not pay for the others' frame.
[[gnu::noinline]] void draw_rect_tiled(int mode, const Point2 &lt, const Point2 &rb, const IRenderElem::Indentions &borders,
                                       const Tc &tc, const Point2 &tcBorderRb, const Point2 &tcBorderLt, const Point2 &size,
                                       const Point2 &picSize)
{
  const float L = lt.x + borders.left, T = lt.y + borders.top, R = rb.x - borders.right, B = rb.y - borders.bottom;
  switch (mode)
  {
    case DRAW_EXPAND:
    {
      int16_t bl = (int16_t)(borders.left * patternSizeMul), bt = (int16_t)(borders.top * patternSizeMul);
      int16_t br = (int16_t)(borders.right * patternSizeMul), bb = (int16_t)(borders.bottom * patternSizeMul);
      const float xs[4] = {lt.x, lt.x + bl, lt.x + size.x - br, lt.x + size.x};
      const float ys[4] = {lt.y, lt.y + bt, lt.y + size.y - bb, lt.y + size.y};
      const float us[4] = {tc.lt.x, tc.lt.x + tcBorderLt.x, tc.rb.x - tcBorderRb.x, tc.rb.x};
      const float vs[4] = {tc.lt.y, tc.lt.y + tcBorderLt.y, tc.rb.y - tcBorderRb.y, tc.rb.y};
      // Cell by cell as rect() would draw them, the edges converted once.
      StdGuiRender::render_rect_grid(xs, ys, us, vs);
      break;
    }
    case DRAW_REPEAT:
    {
      float tw = picSize.x * patternSizeMul, th = picSize.y * patternSizeMul;
      if (tw <= 0 || th <= 0) return;
      Span vx, vy;
      visible_spans(vx, vy);
      // Every row starts its visible tiles at the same place.
      float x0 = L, y = T;
      if (!skip_tiles(x0, R - tw, tw, vx) || !skip_tiles(y, B - th, th, vy)) return;
      y = run_tiles(y, B - th, th, vy, [&](float p) { repeat_row(tc, x0, L, R, p, p + th, tw, vx, tc.lt.y, tc.rb.y); });
      if (y < B) repeat_row(tc, x0, L, R, y, B, tw, vx, tc.lt.y, tc.v(B - y, th));
      break;
    }
    case DRAW_REPEAT_X:
    {
      if (picSize.x <= 0 || picSize.y <= 0) return;
      int tw = sat_int((B - T) * picSize.x / picSize.y + 0.5f);
      if (tw < 1) tw = 1;
      Span vx, vy;
      visible_spans(vx, vy);
      // truncf is the (int) conversion the end was compared through, defined everywhere.
      const float last = truncf(R - tw);
      float x = L;
      if (!skip_tiles(x, last, (float)tw, vx)) return;
      x = run_tiles(x, last, (float)tw, vx, [&](float p) { rect(p, T, p + tw, B, tc.lt, tc.rb); });
      if (x < R) rect(x, T, R, B, tc.lt, Point2{tc.u(R - x, tw), tc.rb.y});
      break;
    }
    case DRAW_REPEAT_Y:
    {
      if (picSize.x <= 0 || picSize.y <= 0) return;
      int th = sat_int((R - L) * picSize.y / picSize.x + 0.5f);
      if (th < 1) th = 1;
      Span vx, vy;
      visible_spans(vx, vy);
      const float last = truncf(B - th);
      float y = T;
      if (!skip_tiles(y, last, (float)th, vy)) return;
      y = run_tiles(y, last, (float)th, vy, [&](float p) { rect(L, p, R, p + th, tc.lt, tc.rb); });
      if (y < B) rect(L, y, R, B, tc.lt, Point2{tc.rb.x, tc.v(B - y, th)});
      break;
    }
    case DRAW_NO_REPEAT:
    {
      float x1 = L + picSize.x, y1 = T + picSize.y;
      Point2 trb = tc.rb;
      if (R < x1) trb.x = tc.u(R - L, picSize.x), x1 = R;
      if (B < y1) trb.y = tc.v(B - T, picSize.y), y1 = B;
      rect(L, T, x1, y1, tc.lt, trb);
      break;
    }
    case DRAW_ASPECT_RATIO:
    {
      if (picSize.x <= 0 || picSize.y <= 0) return;
      float w = R - L, h = B - T;
      float l = L, t = T, r = R, b = B;
      if (w / picSize.x <= h / picSize.y)
      {
        float hh = (float)(int)(w / picSize.x * picSize.y + 0.5f);
        t = (T + B - hh) * 0.5f, b = t + hh, h = hh;
      }
      else
      {
        float ww = (float)(int)(h / picSize.y * picSize.x + 0.5f);
        l = (L + R - ww) * 0.5f, r = l + ww, w = ww;
      }
      if (w <= 0 || h <= 0) return;
      rect(l, t, r, b, tc.lt, tc.rb);
      break;
    }
    default:
      rect(lt.x, lt.y, rb.x, rb.y, tc.lt, tc.rb);
      break;
  }
}
} // namespace

void draw_rect(int mode, const Point2 &lt, const Point2 &rb, const IRenderElem::Indentions &borders, const Point2 *tcLt,
               const Point2 *tcRb, const Point2 &tcBorderRb, const Point2 &tcBorderLt, const Point2 &size, const Point2 &picSize)
{
  if (rb.y - lt.y == 0 || rb.x - lt.x == 0) return;
  const Tc tc{tcLt ? *tcLt : Point2{0, 0}, tcRb ? *tcRb : Point2{1, 1}};
  if (mode != DRAW_STRETCH)
  {
    draw_rect_tiled(mode, lt, rb, borders, tc, tcBorderRb, tcBorderLt, size, picSize);
    return;
  }
  rect(lt.x + borders.left, lt.y + borders.top, rb.x - borders.right, rb.y - borders.bottom, tc.lt, tc.rb);
}

void draw_frame(const Point2 &lt, const Point2 &rb, int padding, E3DCOLOR color)
{
  StdGuiRender::set_color(color);
  float d = (float)((int)patternSizeMul - padding);
  StdGuiRender::render_frame(lt.x - d, lt.y - d, rb.x + d, rb.y + d, patternSizeMul);
}

// --- text ----------------------------------------------------------------------------

namespace
{
bool font_ctx(const FontAttr &fa, StdGuiFontContext &ctx)
{
  int k = fa.kerning;
  if (k < 1)
  {
    const StdGuiRender::GuiContext *c = StdGuiRender::get_stdgui_context();
    k = c ? c->get_kerning() : 0;
  }
  return StdGuiRender::get_font_context(ctx, fa.font, k) && ctx.font;
}

IPoint2 box_size(const BBox2 &b, float scale)
{
  if (b.lim[0].x > b.lim[1].x || b.lim[0].y > b.lim[1].y) return IPoint2{0, 0};
  return IPoint2{text_px((b.lim[1].x - b.lim[0].x) * scale), text_px((b.lim[1].y - b.lim[0].y) * scale)};
}

IPoint2 measure(const char *text, int len, const FontAttr &fa, bool visible = false)
{
  StdGuiFontContext ctx;
  if (!font_ctx(fa, ctx)) return IPoint2{0, 0};
  return box_size(visible ? StdGuiRender::get_str_visible_bbox(text, len, ctx) : StdGuiRender::get_str_bbox(text, len, ctx),
                  fa.scale);
}

inline bool is_cont(char c)
{
  return ((unsigned char)c & 0xC0) == 0x80;
}

// The first `keep` bytes of text and "...", within buffer_size bytes with
// the terminator; a cut falls on a character boundary.
void put_pared(const char *text, int keep, char *buffer, int buffer_size)
{
  if (!buffer || buffer_size <= 0) return;
  if (buffer_size < 4)
  {
    memcpy(buffer, "...", buffer_size - 1);
    buffer[buffer_size - 1] = 0;
    return;
  }
  if (keep > buffer_size - 4)
  {
    keep = buffer_size - 4;
    while (keep > 0 && is_cont(text[keep])) keep--;
  }
  if (keep < 0) keep = 0;
  memcpy(buffer, text, keep);
  memcpy(buffer + keep, "...", 4);
}
} // namespace

int get_text_descent(const FontAttr &fa)
{
  return text_descent(fa);
}

IPoint2 get_text_size(const char *text, const FontAttr &fa, bool visible)
{
  if (!text || !*text || fa.font < 0) return IPoint2{0, 0};
  return measure(text, -1, fa, visible);
}

IPoint2 get_text_size_full(const char *text, const FontAttr &fa)
{
  int d = get_text_descent(fa);
  if (!text || !*text || fa.font < 0) return IPoint2{0, d};
  IPoint2 s = measure(text, -1, fa);
  return IPoint2{s.x, s.y + d};
}

IPoint2 get_text_size_ex(const char *text, const FontAttr &fa, int &descent)
{
  descent = get_text_descent(fa);
  if (!text || !*text || fa.font < 0) return IPoint2{0, 0};
  return measure(text, -1, fa);
}

int get_text_width(int bytes, const char *text, const FontAttr &fa)
{
  if (!text || !*text) return 0;
  if (bytes >= 0) bytes = (int)strnlen(text, bytes);
  return measure(text, bytes, fa).x;
}

PrefixWidth::PrefixWidth(const char *text, const FontAttr &fa) : text(text), fa(fa)
{
  StdGuiFontContext ctx;
  if (font_ctx(fa, ctx)) font = ctx.font, kerning = ctx.kerning;
  utf8 = StdGuiRender::is_utf8_mode();
  reset(text);
}

void PrefixWidth::reset(const char *t)
{
  text = t;
  done = 0, broken = !text;
  x = 0, minX = MAX_REAL, maxX = -MAX_REAL;
}

// The same box arithmetic as the renderer's string box, one glyph a step.
int PrefixWidth::width(int bytes)
{
  if (!text || !*text || !font || bytes <= 0) return 0;
  // A prefix the renderer cuts (with its error line), or one with a
  // terminator inside, is measured whole as before.
  if (bytes > StdGuiRender::MAX_STR_BYTES) return get_text_width(bytes, text, fa);
  while (!broken && done < bytes)
  {
    const unsigned char b = (unsigned char)text[done];
    if (!b)
    {
      broken = true;
      break;
    }
    uint32_t code = b;
    int n = 1;
    if (utf8 && b >= 0x80)
    {
      n = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
      // A sequence cut by the prefix's end: the renderer drops the whole prefix.
      if (n && done + n > bytes)
      {
        for (int i = done + 1; i < bytes; i++)
          if (!text[i])
          {
            broken = true;
            break;
          }
        if (!broken) return 0;
        break;
      }
      wchar_t w[2];
      if (!n || utf8_to_wcs_ex(text + done, n, w, 2) != 1)
      {
        broken = true;
        break;
      }
      code = (uint32_t)w[0];
    }
    const ZarvoFontBinDump::GlyphData &g = font->getGlyphU(code);
    const float scale = 1.f;
    const float x1 = x + scale * g.dx;
    if (x <= x1 && font->ascent >= 0)
    {
      if (x < minX) minX = x;
      if (x > maxX) maxX = x;
      if (x1 < minX) minX = x1;
      if (x1 > maxX) maxX = x1;
    }
    x += scale * g.dx + kerning;
    done += n;
  }
  if (broken) return get_text_width(bytes, text, fa);
  if (minX > maxX) return 0;
  return text_px((maxX - minX) * fa.scale);
}

int get_text_width_utf8(int bytes, const char *text, const FontAttr &fa, int &used)
{
  used = 0;
  if (bytes <= 0 || !text) return 0;
  // Summed wide: each character is held within the limit, their sum is not.
  int64_t w = 0;
  if (StdGuiRender::is_utf8_mode())
  {
    int pos = 0;
    while (pos < bytes && text[pos])
    {
      int n = getNextCharOfs(text + pos);
      if (n <= 0) break;
      w += measure(text + pos, n, fa).x;
      pos += n;
    }
    used = pos;
  }
  else
  {
    for (int i = 0; i < bytes && text[i]; i++) w += measure(text + i, 1, fa).x;
    used = bytes;
  }
  return w > TEXT_PX_MAX ? TEXT_PX_MAX : w < -TEXT_PX_MAX ? -TEXT_PX_MAX : (int)w;
}

void draw_text(const Point2 &pos, const E3DCOLOR &color, const FontAttr &fa, TextShadeType shade, int shade_x, int shade_y,
               E3DCOLOR shade_color, int shade_factor, const char *text)
{
  if (!text || !*text) return;
  // Every text element draws through here each frame: the context once.
  StdGuiRender::GuiContext &ctx = *StdGuiRender::get_stdgui_context();
  ctx.set_font(fa.font, 0);
  int old_kerning = ctx.get_kerning();
  if (fa.kerning > 0) ctx.set_kerning(fa.kerning);
  ctx.set_alpha_blend(1);
  ctx.set_draw_str_attr(shade, shade_x, shade_y, shade_color, shade_factor);
  ctx.set_color(color);
  ctx.goto_xy(pos);
  ctx.draw_str_scaled(fa.scale, text, -1);
  ctx.set_kerning(old_kerning);
}

void pareText(const char *text, int length, int width, int max_width, const FontAttr &fa, char *buffer, int buffer_size)
{
  if (!text) length = 0;
  if (length > 0) length = (int)strnlen(text, length);
  int i = length - 1;
  if (i < 0) return put_pared(text, 0, buffer, buffer_size);
  // Wide: under a negative font scale every character taken off adds width.
  int64_t w = width;
  while (max_width < w)
  {
    int n = getPrevCharOfs(text + i, length);
    if (n > i + 1) n = i + 1;
    w -= measure(text + i - n + 1, n, fa).x;
    i -= n;
    if (i < 0) return put_pared(text, 0, buffer, buffer_size);
    length -= n;
  }
  put_pared(text, i + 1, buffer, buffer_size);
}

IPoint2 align_text(TextAlignType align, const Point2 &text_size, const IPoint2 &box_size, const IRenderElem *re, int descent)
{
  int pl = re->padding.left, x;
  if (align == TEXT_ALIGN_LEFT)
    x = pl;
  else if (align == TEXT_ALIGN_RIGHT)
    x = sat_int(pl + box_size.x - text_size.x);
  else
    x = sat_int(pl + (box_size.x - text_size.x) * 0.5f);
  if (x < 0) x = pl;
  int y = sat_int(floorf((box_size.y - descent + text_size.y) * 0.5f + re->padding.top + 0.5f));
  return IPoint2{x, y};
}

TextAlignType resolveTextAlign(const char *text)
{
  if (!text || !*text) return TEXT_ALIGN_NONE;
  if (!strcasecmp(text, "left")) return TEXT_ALIGN_LEFT;
  if (!strcasecmp(text, "center")) return TEXT_ALIGN_CENTER;
  if (!strcasecmp(text, "right")) return TEXT_ALIGN_RIGHT;
  return TEXT_ALIGN_NONE;
}

TextShadeType resolveFontFx(const char *text, int &factor)
{
  factor = 0;
  if (!text || !strcmp(text, "none")) return TEXT_SHADE_NONE;
  static const struct
  {
    const char *word;
    TextShadeType type;
  } fx[] = {{"smooth", TEXT_SHADE_SMOOTH}, {"glow", TEXT_SHADE_GLOW}, {"blur", TEXT_SHADE_BLUR}, {"outline", TEXT_SHADE_OUTLINE}};
  for (const auto &f : fx)
  {
    size_t n = strlen(f.word);
    if (strncmp(text, f.word, n)) continue;
    factor = text[n] == ':' ? (int)strtol(text + n + 1, nullptr, 10) : 48;
    return f.type;
  }
  factor = 32;
  return TEXT_SHADE_SMOOTH;
}

int getFontKerning(Object *o)
{
  int v;
  if (o->stProps.getPropEx(PROPID_FONT_KERNING, v) && v >= 0) return v;
  return o->finalProps.getPropInt(PROPID_FONT_KERNING, 0);
}

static long float_bits(float f)
{
  uint32_t u;
  memcpy(&u, &f, sizeof(u));
  return (long)u;
}

void FontAttr::blend(Object *o, const FontAttr &a, const FontAttr &b, float t)
{
  kerning = a.kerning + (int)(t * (b.kerning - a.kerning));
  scale = a.scale + (b.scale - a.scale) * t;
  angle = a.angle + (b.angle - a.angle) * t;
  o->stProps.setProp(PROPID_FONT_KERNING, kerning);
  o->stProps.setProp(PROPID_FONT_SCALE, float_bits(scale));
  o->stProps.setProp(PROPID_FONT_ANGLE, float_bits(angle));
}
} // namespace zagui
