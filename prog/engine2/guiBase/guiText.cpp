// Text on a GUI context: the text cursor and font, the font effect and the
// second text texture, and the drawing of characters and strings as one
// glyph quad each from the font's stored or run-time atlases. A glyph still
// without pixels only moves the cursor and is queued for generation, so it
// shows from a later frame on. The free forms work on the standard context.
#include "glyphRun.h"

#include <gui/stdGuiRender.h>

#include <3d/baseTexture.h>
#include <3d/texMgr.h>
#include <kernel/assertion.h>
#include <util/zarvoSafeArg.h>

#include <math.h>

#include <vector>

namespace StdGuiRender
{
int GuiContext::set_font(int font_id, int kerning)
{
  const int prev = curFontId;
  curRenderFont.kerning = kerning;
  curRenderFont.font = get_font(font_id);
  curFontId = curRenderFont.font ? font_id : -1;
  return prev;
}

void GuiContext::set_draw_str_attr(int type, int ofs_x, int ofs_y, E3DCOLOR c, int factor)
{
  LayerParams &p = params;
  if (p.fontFxType == type && p.fontFxOfsX == ofs_x && p.fontFxOfsY == ofs_y && p.fontFxColor == c && p.fontFxFactor == factor)
    return;
  p.fontFxType = type, p.fontFxOfsX = ofs_x, p.fontFxOfsY = ofs_y, p.fontFxColor = c, p.fontFxFactor = factor;
  fontAttr.fxTexIdx = -1;
  dirty |= 1;
}

void GuiContext::set_draw_str_texture(TEXTUREID tex, int w, int h, int ofs_y)
{
  FontFxAttr &a = fontAttr;
  if (a.tex2Id == tex && a.tex2W == w && a.tex2H == h && a.tex2OfsY == ofs_y) return;
  if (a.tex2Id == tex && tex == BAD_TEXTUREID)
  {
    a.tex2W = w, a.tex2H = h, a.tex2OfsY = ofs_y;
    dirty |= 1;
    return;
  }
  qCacheFlush(true);
  a.tex2Id = tex, a.tex2W = w, a.tex2H = h, a.tex2OfsY = ofs_y;
  dirty |= 1;
  if (tex == BAD_TEXTUREID) return;
  a.tex2SU = a.tex2SV = 0;
  if (BaseTexture *t = acquire_managed_tex(tex))
  {
    TextureInfo ti;
    if (t->restype() == RES3D_TEX && static_cast<Texture *>(t)->getinfo(ti) && ti.w && ti.h)
    {
      const float tw = ti.w, th = ti.h;
      a.tex2SU = w ? 4 / (tw * w) : th / tw;
      a.tex2SV = h ? 4 / (th * h) : 0.125f;
    }
    release_managed_tex(tex);
  }
}

void GuiContext::start_font_str(float s)
{
  const FontFxAttr &a = fontAttr;
  if (a.tex2Id == BAD_TEXTUREID || !curRenderFont.font) return;
  qCacheFlush(true);
  const ZarvoFontBinDump &f = *curRenderFont.font;
  const float asc = (float)f.ascent, desc = (float)f.descent;
  const float m = 0.125f / (s * (asc + desc));
  // A zero size stretches the texture over the text height.
  const float su = a.tex2W ? a.tex2SU : a.tex2SU * m;
  const float sv = a.tex2H ? a.tex2SV : m;
  extState.setFontTex2Ofs(viewTm, su, sv, textPos.x, textPos.y - s * (asc + a.tex2OfsY));
  dirty |= 2;
}

namespace
{
// Not infinite and not NaN.
inline bool finite4(float a, float b, float c, float d)
{
  return a - a == 0.f && b - b == 0.f && c - c == 0.f && d - d == 0.f;
}

// floorf through an int where the value fits one (no libm call on the
// baseline instruction set); only the sign of a zero result may differ.
inline float floor_fast(float v)
{
  if (!(fabsf(v) < 8388608.f)) return floorf(v); // already whole, infinite or NaN
  const float t = (float)(int)v;
  return t > v ? t - 1 : t;
}
} // namespace

void GuiContext::drawGlyph(const ZarvoFontBinDump::GlyphData &g, uint32_t code, float s, int &tex_set)
{
  ZarvoFontBinDump &f = *curRenderFont.font;
  const float sx = s * textScaleX;
  const float next_x = textPos.x + (g.dx + curRenderFont.kerning) * sx;
  if (g.texIdx >= f.tex.size())
  {
    if (g.dynGrpIdx > 0 && code) f.reqCharGen(code);
    textPos.x = next_x;
    return;
  }
  const float x0 = floor_fast((textPos.x + (f.originX + g.x0) * sx + 0.05f) * 4) / 4;
  const float y0 = textPos.y + (f.originY + g.y0) * s;
  const float x1 = x0 + (g.x1 - g.x0) * sx, y1 = y0 + (g.y1 - g.y0) * s;
  textPos.x = next_x;
  if (viewportPreClip &&
      (x0 == x1 || y0 == y1 || x1 < viewport.left || y1 < viewport.top || x0 > viewport.right || y0 > viewport.bottom))
    return;
  if (params.fontFxType && (g.texIdx != fontAttr.fxTexIdx || &f != fontAttr.fxFont))
  {
    // The effect needs the size of the texture the glyph comes from.
    fontAttr.fxTexIdx = g.texIdx;
    fontAttr.fxFont = &f;
    dirty |= 1;
  }
  // Setting the texture the previous glyph of the run set changes nothing.
  if (tex_set != g.texIdx)
  {
    set_textures(f.tex[g.texIdx].id, BAD_TEXTUREID, true, f.texKindFlag != 0);
    tex_set = g.texIdx;
  }
  GuiVertex *v = qCacheAllocT<GuiVertex>(1);
  if (!v) return;
  const bool fx = params.fontFxType != 0;
  const int16_t w = (int16_t)(g.x1 - g.x0), h = (int16_t)(g.y1 - g.y0);
  const int16_t tc1u = modeTc[0], tc1v = modeTc[1];
  const float uvf[4] = {g.u0, g.v0, g.u1, g.v1};
  int16_t uv[4];
  GuiVertex::tcFromFloat4(uvf, uv);
  const int16_t u0 = uv[0], v0 = uv[1], u1 = uv[2], v1 = uv[3];
  const E3DCOLOR c = color;
  const GuiVertexTransform &tm = viewTm;
  // Without rotation or skew each corner's x depends on x alone (0 * y adds
  // nothing for a finite y): two conversions per axis serve all four corners.
  if (tm.vtm[0][1] == 0 && tm.vtm[1][0] == 0 && finite4(x0, y0, x1, y1))
  {
    const float pf[4] = {tm.vtm[0][0] * x0 + tm.vtm[0][2], tm.vtm[0][0] * x1 + tm.vtm[0][2], tm.vtm[1][1] * y0 + tm.vtm[1][2],
                         tm.vtm[1][1] * y1 + tm.vtm[1][2]};
    int16_t pp[4];
    GuiVertex::posFromFloat4(pf, pp);
    const int16_t px0 = pp[0], px1 = pp[1], py0 = pp[2], py1 = pp[3];
    if (fx)
    {
      const int16_t nw = (int16_t)-w, nh = (int16_t)-h;
      v[0] = GuiVertex{px0, py0, c, u0, v0, nw, nh};
      v[1] = GuiVertex{px1, py0, c, u1, v0, w, nh};
      v[2] = GuiVertex{px1, py1, c, u1, v1, w, h};
      v[3] = GuiVertex{px0, py1, c, u0, v1, nw, h};
    }
    else
    {
      v[0] = GuiVertex{px0, py0, c, u0, v0, tc1u, tc1v};
      v[1] = GuiVertex{px1, py0, c, u1, v0, tc1u, tc1v};
      v[2] = GuiVertex{px1, py1, c, u1, v1, tc1u, tc1v};
      v[3] = GuiVertex{px0, py1, c, u0, v1, tc1u, tc1v};
    }
    return;
  }
  const Point2 p[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  const int16_t tcs[4][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
  const int16_t sign[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (int i = 0; i < 4; i++)
  {
    v[i].setPos(tm, p[i]);
    v[i].color = c;
    v[i].tc0u = tcs[i][0], v[i].tc0v = tcs[i][1];
    if (fx)
      v[i].tc1u = (int16_t)(sign[i][0] * w), v[i].tc1v = (int16_t)(sign[i][1] * h);
    else
      v[i].tc1u = tc1u, v[i].tc1v = tc1v;
  }
}

template<typename Ch> void GuiContext::drawRun(float s, const Ch *str, int count)
{
  ZAR_ASSERT_RETURN(curRenderFont.font);
  if (!str) return;
  ZarvoFontBinDump &f = *curRenderFont.font;
  if (viewportPreClip && (viewport.right <= textPos.x || viewport.bottom <= textPos.y - f.ascent)) return;
  if (fontAttr.tex2Id != BAD_TEXTUREID) start_font_str(s);
  glyphRun(s, str, count);
}

void GuiContext::draw_str_scaled_u(float s, const wchar_t *str, int count)
{
  drawRun(s, str, count);
}

void GuiContext::draw_str_scaled(float s, const char *str, int len)
{
  ZAR_ASSERT_RETURN(curRenderFont.font);
  if (!str) return;
  // Plain ASCII is its own characters in either mode: drawn without a copy.
  const unsigned char *b = (const unsigned char *)str;
  const int limit = len < 0 ? MAX_STR_BYTES + 1 : len;
  int n = 0;
  while (n < limit && b[n] && b[n] < 0x80) n++;
  if (n <= MAX_STR_BYTES && (n == limit || !b[n]))
  {
    drawRun(s, b, n);
    return;
  }
  // Kept from call to call: no allocation per string.
  static thread_local std::vector<wchar_t> w;
  convert_str(str, len, w);
  drawRun(s, w.data(), -1);
}

void GuiContext::draw_char(char ch)
{
  ZAR_ASSERT_RETURN(curRenderFont.font);
  const unsigned char b = (unsigned char)ch;
  if (b >= 0x80) return;
  if (fontAttr.tex2Id != BAD_TEXTUREID) start_font_str(1);
  int tex_set = -1;
  drawGlyph(curRenderFont.font->getGlyph8(b), b, 1, tex_set);
}

void GuiContext::draw_char_u(wchar_t ch)
{
  ZAR_ASSERT_RETURN(curRenderFont.font);
  if (fontAttr.tex2Id != BAD_TEXTUREID) start_font_str(1);
  const uint32_t code = (uint32_t)ch & 0xFFFF;
  int tex_set = -1;
  drawGlyph(curRenderFont.font->getGlyphU(code), code, 1, tex_set);
}

void GuiContext::draw_strv(float s, const char *fmt, const ZarvoSafeArg *args, int count)
{
  char buf[2048];
  ZarvoSafeArg::print_fmt(buf, sizeof(buf), fmt, args, count);
  draw_str_scaled(s, buf, -1);
}

void GuiContext::draw_timestr(unsigned ms)
{
  const ZarvoSafeArg a[] = {ZarvoSafeArg(int(ms / 3600000)), ZarvoSafeArg(int(ms / 60000 % 60)),
                            ZarvoSafeArg(int(ms / 1000 % 60)), ZarvoSafeArg(int(ms % 1000))};
  draw_strv(1, "%02d:%02d:%02d.%04d", a, 4);
}

// --- free forms on the standard context

void set_draw_str_texture(TEXTUREID tex, int w, int h, int ofs_y)
{
  get_stdgui_context()->set_draw_str_texture(tex, w, h, ofs_y);
}
void start_font_str(float scale)
{
  get_stdgui_context()->start_font_str(scale);
}
void draw_char(char ch)
{
  get_stdgui_context()->draw_char(ch);
}
void draw_char_u(wchar_t ch)
{
  get_stdgui_context()->draw_char_u(ch);
}
void draw_strv(float scale, const char *fmt, const ZarvoSafeArg *args, int count)
{
  get_stdgui_context()->draw_strv(scale, fmt, args, count);
}
void draw_timestr(unsigned ms)
{
  get_stdgui_context()->draw_timestr(ms);
}
} // namespace StdGuiRender
