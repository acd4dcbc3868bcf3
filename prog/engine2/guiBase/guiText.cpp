// Text on a GUI context: the text cursor and font, the font effect and the
// second text texture, and the drawing of characters and strings as one
// glyph quad each from the font's stored or run-time atlases. A glyph still
// without pixels only moves the cursor and is queued for generation, so it
// shows from a later frame on. The free forms work on the standard context.
#include <gui/stdGuiRender.h>

#include <3d/baseTexture.h>
#include <3d/texMgr.h>
#include <kernel/assertion.h>
#include <util/zarvoSafeArg.h>

#include <math.h>

#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// Out of line: an entry is made once per glyph and change of glyph data.
[[gnu::noinline]] void make_draw_glyph(ZarvoFontBinDump::DrawGlyph &d, const ZarvoFontBinDump::GlyphData &g, int ox, int oy)
{
  d.box[0] = (float)(ox + g.x0), d.box[1] = (float)(g.x1 - g.x0);
  d.box[2] = (float)(oy + g.y0), d.box[3] = (float)(g.y1 - g.y0);
  const __m128i t = GuiVertex::tcFromFloat4(_mm_loadu_ps(&g.u0));
  // (u0 v0) (u1 v0) (u1 v1) (u0 v1).
  const __m128i c =
      _mm_unpacklo_epi16(_mm_shufflelo_epi16(t, _MM_SHUFFLE(0, 2, 2, 0)), _mm_shufflelo_epi16(t, _MM_SHUFFLE(3, 3, 1, 1)));
  _mm_store_si128((__m128i *)d.tc, c);
  d.dx = g.dx;
  d.texIdx = g.texIdx;
  d.stamp = ZarvoFontBinDump::glyphEpoch;
}
#endif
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
  int tex_set = -1;
#if defined(__SSE2__)
  // The glyphs that change no state (same texture and effect texture, an
  // unturned transform, finite corners; a full quad cache is flushed as the
  // general path's allocation does) are written
  // here with the run's font, scale, clip, transform and colour held in
  // registers; every other glyph goes through drawGlyph, which does the
  // same arithmetic and also handles what changes state.
  if (fastGlyphRuns && qCacheStride == sizeof(GuiVertex) && viewTm.vtm[0][1] == 0 && viewTm.vtm[1][0] == 0)
  {
    const ZarvoFontBinDump::GlyphData *glyphs = f.glyph.data();
    if (f.drawGlyphs.size() != f.glyph.size()) f.drawGlyphs.assign(f.glyph.size(), ZarvoFontBinDump::DrawGlyph{});
    ZarvoFontBinDump::DrawGlyph *drawn = f.drawGlyphs.data();
    const uint32_t epoch = ZarvoFontBinDump::glyphEpoch;
    const ZarvoFontBinDump::Range *ranges = f.range.data();
    const size_t rangeCount = f.range.size();
    const ZarvoFontBinDump::Range range0 = rangeCount ? ranges[0] : ZarvoFontBinDump::Range{nullptr, 0, 0};
    // Codes below 256 can only land in range 0. There code - first, taken
    // unsigned, is below the count exactly when getGlyphU's signed test
    // passes; a missing table counts 0.
    const uint32_t first0 = (uint32_t)range0.first, count0 = range0.tab && range0.count > 0 ? (uint32_t)range0.count : 0;
    const int texCount = (int)f.tex.size();
    const int kern = curRenderFont.kerning, ox = f.originX, oy = f.originY;
    const float sx = s * textScaleX, y = textPos.y;
    // A glyph's box offsets scaled by (sx sx s s): the same int sums and
    // products as drawGlyph's, lane by lane.
    const __m128 boxScale = _mm_setr_ps(sx, sx, s, s), yLanes = _mm_set1_ps(y);
    const bool fx = params.fontFxType != 0, preClip = viewportPreClip;
    // Lanes x0 x1 y0 y1: x1 < left, y1 < top, right < x0, bottom < y0.
    const float inf = __builtin_inff();
    const __m128 clipLo = _mm_setr_ps(-inf, viewport.left, -inf, viewport.top);
    const __m128 clipHi = _mm_setr_ps(viewport.right, inf, viewport.bottom, inf);
    const float clipRight = viewport.right;
    const __m128 mul = _mm_setr_ps(viewTm.vtm[0][0], viewTm.vtm[0][0], viewTm.vtm[1][1], viewTm.vtm[1][1]);
    const __m128 add = _mm_setr_ps(viewTm.vtm[0][2], viewTm.vtm[0][2], viewTm.vtm[1][2], viewTm.vtm[1][2]);
    const __m128i col = _mm_set1_epi32((int)color.u);
    const __m128i fxSign = _mm_setr_epi16(-1, -1, 1, -1, 1, 1, -1, 1);
    float x = 0;
    int fastTex = -1, room = 0, added = 0;
    __m128i *dst = nullptr, tc1 = _mm_setzero_si128();
    // What a glyph through drawGlyph may have changed.
    auto reload = [&]
    {
      x = textPos.x;
      fastTex = tex_set >= 0 && (!fx || (fontAttr.fxFont == &f && fontAttr.fxTexIdx == tex_set)) ? tex_set : -1;
      room = dirty ? 0 : qCacheCap - qCacheUsed;
      dst = (__m128i *)(qCache + (size_t)qCacheUsed * sizeof(GuiVertex) * 4);
      tc1 = _mm_set1_epi32((int)((uint16_t)modeTc[0] | ((uint32_t)(uint16_t)modeTc[1] << 16)));
    };
    auto commit = [&]
    {
      textPos.x = x;
      qCacheUsed = (uint8_t)(qCacheUsed + added);
      added = 0;
    };
    reload();
    // The effect and clip branches decided per run, not per glyph: fewer
    // live values in the loop, fewer of them kept on the stack.
    auto loop = [&](auto fx_c, auto clip_c)
    {
      for (int i = 0; count < 0 || i < count; i++)
      {
        const Ch c = str[i];
        if (!c) break;
        if (c <= 31) continue; // control codes take no room
        const uint32_t code = (uint32_t)c & 0xFFFF;
        uint32_t gi = 0; // what getGlyphU answers
        if constexpr (sizeof(Ch) == 1)
        {
          const uint32_t at = code - first0;
          if (at < count0) gi = range0.tab[at];
        }
        else
        {
          const uint32_t hi = code >> 8;
          if (hi < rangeCount)
          {
            const ZarvoFontBinDump::Range &r = hi ? ranges[hi] : range0;
            const int64_t at = (int64_t)(code & 0xFF) - r.first;
            if (r.tab && at >= 0 && at < r.count) gi = r.tab[at];
          }
        }
        const ZarvoFontBinDump::GlyphData &g = glyphs[gi];
        ZarvoFontBinDump::DrawGlyph &d = drawn[gi];
        if (d.stamp != epoch) [[unlikely]]
          make_draw_glyph(d, g, ox, oy);
        // Without an effect, a glyph of another texture of the font is set
        // here as drawGlyph sets it (after its clip test, before its room).
        if (d.texIdx == fastTex || (!decltype(fx_c)::value && d.texIdx < texCount && qCacheCap > 0))
        {
          const float next_x = x + (d.dx + kern) * sx;
          const __m128 m = _mm_mul_ps(_mm_load_ps(d.box), boxScale);
          const float x0 = floor_fast((x + _mm_cvtss_f32(m) + 0.05f) * 4) / 4;
          // Past the right edge the four-lane test below cannot pass either:
          // the tail of a clipped line skips the rest of the corners.
          if constexpr (decltype(clip_c)::value)
            if (clipRight < x0)
            {
              x = next_x;
              continue;
            }
          // x0 x1 y0 y1 with x1 = x0 + m1, y0 = y + m2, y1 = y0 + m3, each
          // lane taken from the sum that makes it (no lane adds a zero).
          const __m128 x0v = _mm_set_ss(x0);
          const __m128 p =
              _mm_add_ps(_mm_shuffle_ps(x0v, yLanes, _MM_SHUFFLE(0, 0, 0, 0)), _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 2, 1, 0)));
          const __m128 p3 = _mm_add_ps(p, _mm_shuffle_ps(m, m, _MM_SHUFFLE(3, 3, 3, 3)));
          // x0 x1 y0 y1: the clip test and the finite test four lanes at once,
          // each lane's comparison the one drawGlyph makes (false for a NaN).
          const __m128 q = _mm_shuffle_ps(_mm_move_ss(p, x0v), _mm_unpackhi_ps(p, p3), _MM_SHUFFLE(3, 0, 1, 0));
          if constexpr (decltype(clip_c)::value)
          {
            const __m128 same = _mm_cmpeq_ps(q, _mm_shuffle_ps(q, q, _MM_SHUFFLE(2, 3, 0, 1)));
            const __m128 out = _mm_or_ps(_mm_cmplt_ps(q, clipLo), _mm_cmplt_ps(clipHi, q));
            if (_mm_movemask_ps(_mm_or_ps(same, out)))
            {
              x = next_x;
              continue;
            }
          }
          if (d.texIdx != fastTex)
          {
            commit();
            set_textures(f.tex[d.texIdx].id, BAD_TEXTUREID, true, f.texKindFlag != 0);
            tex_set = d.texIdx;
            if (dirty || qCacheUsed + 1 > qCacheCap) qCacheFlush(false);
            reload();
          }
          const bool finite = _mm_movemask_ps(_mm_cmpeq_ps(_mm_sub_ps(q, q), _mm_setzero_ps())) == 0xF;
          if (finite && room <= 0 && qCacheCap > 0)
          {
            // A full cache is flushed here as drawGlyph's allocation would,
            // so that long runs stay in the loop past every 16th glyph.
            commit();
            qCacheFlush(false);
            reload();
          }
          if (room > 0 && finite)
          {
            const __m128i p = GuiVertex::posFromFloat4(_mm_add_ps(_mm_mul_ps(q, mul), add));
            const __m128i tc0 = _mm_load_si128((const __m128i *)d.tc);
            __m128i t1 = tc1;
            if constexpr (decltype(fx_c)::value)
            {
              // (-w -h) (w -h) (w h) (-w h): the effect's corner offsets.
              const int16_t w = (int16_t)(g.x1 - g.x0), h = (int16_t)(g.y1 - g.y0);
              t1 = _mm_mullo_epi16(_mm_set1_epi32((int)((uint16_t)w | ((uint32_t)(uint16_t)h << 16))), fxSign);
            }
            GuiVertex::storeQuad((GuiVertex *)dst, GuiVertex::boxCorners(p), col, tc0, t1);
            dst += 4, room--, added++;
            x = next_x;
            continue;
          }
        }
        commit();
        drawGlyph(g, code, s, tex_set);
        reload();
      }
    };
    if (fx)
      preClip ? loop(std::true_type{}, std::true_type{}) : loop(std::true_type{}, std::false_type{});
    else
      preClip ? loop(std::false_type{}, std::true_type{}) : loop(std::false_type{}, std::false_type{});
    commit();
    return;
  }
#endif
  for (int i = 0; count < 0 || i < count; i++)
  {
    const Ch c = str[i];
    if (!c) break;
    if (c <= 31) continue; // control codes take no room
    const uint32_t code = (uint32_t)c & 0xFFFF;
    drawGlyph(f.getGlyphU(code), code, s, tex_set);
  }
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
