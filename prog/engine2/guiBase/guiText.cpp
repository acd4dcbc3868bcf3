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
// The tight glyph loop's steps, written once, inline in each of its copies.
#define INLINE_ALWAYS __attribute__((always_inline))

// (floor_fast(v) / 4, 0, 0, 0) for the tight glyph loop, the same value for
// every input: the truncating conversion answers INT_MIN for a NaN and
// anything out of the int range, and every float at or past 2^23 is whole.
inline __m128 quarter_floor(float v)
{
  const int i = _mm_cvttss_si32(_mm_set_ss(v));
  __m128 t;
  if (i == INT32_MIN) [[unlikely]]
    t = _mm_set_ss(floorf(v));
  else
  {
    t = _mm_cvtsi32_ss(_mm_setzero_ps(), i);
    if (_mm_cvtss_f32(t) > v) t = _mm_sub_ss(t, _mm_set_ss(1));
  }
  return _mm_mul_ss(t, _mm_set_ss(0.25f));
}

// Out of line: an entry is made once per glyph and change of glyph data.
[[gnu::noinline]] void make_draw_glyph(ZarvoFontBinDump::DrawGlyph &d, const ZarvoFontBinDump::GlyphData &g, uint32_t gi, int ox,
                                       int oy)
{
  d.box[0] = (float)(ox + g.x0), d.box[1] = (float)(g.x1 - g.x0);
  d.box[2] = (float)(oy + g.y0), d.box[3] = (float)(g.y1 - g.y0);
  const __m128i t = GuiVertex::tcFromFloat4(_mm_loadu_ps(&g.u0));
  // (u0 v0) (u1 v0) (u1 v1) (u0 v1).
  const __m128i c =
      _mm_unpacklo_epi16(_mm_shufflelo_epi16(t, _MM_SHUFFLE(0, 2, 2, 0)), _mm_shufflelo_epi16(t, _MM_SHUFFLE(3, 3, 1, 1)));
  _mm_store_si128((__m128i *)d.tc, c);
  d.dx = (float)g.dx;
  d.texIdx = g.texIdx;
  d.fxSize = (uint16_t)(int16_t)(g.x1 - g.x0) | (uint32_t)(uint16_t)(int16_t)(g.y1 - g.y0) << 16;
  d.glyphIdx = (uint16_t)gi;
  d.stamp = ZarvoFontBinDump::glyphEpoch;
}

// What the tight loop of a byte run reads, made once per run.
struct RunLanes
{
  __m128 boxScale, yLanes, clipLo, clipHi, mul, add;
  __m128i col, tc1;
  float kern, sx, clipRight;
  int fastTex;
  const ZarvoFontBinDump::DrawGlyph *ascii;
};

// The glyphs of ASCII bytes from p on that change no state, up to the first
// that does (its texture is not the one set, or the quad cache is full),
// which is returned, or the end. A leaf: what it reads stays in registers,
// copied out of `r` since the vertex stores may alias any memory.
// Where a tight loop stopped: the byte, the cursor and the quad cache.
struct RunStop
{
  const unsigned char *p;
  float x;
  __m128i *dst;
};

template<bool FX, bool CLIP>
[[gnu::noinline]] RunStop tight_ascii(const RunLanes &r, const unsigned char *p, const unsigned char *end, float x, __m128i *dst,
                                      __m128i *dst_end)
{
  const __m128 boxScale = r.boxScale, yLanes = r.yLanes, clipLo = r.clipLo, clipHi = r.clipHi, mul = r.mul, add = r.add;
  const __m128i col = r.col, tc1 = r.tc1;
  const __m128 top = GuiVertex::kTop.get(), bottom = GuiVertex::kBottom.get();
  const __m128 keep123 = _mm_castsi128_ps(_mm_setr_epi32(0, -1, -1, -1)), keep3 = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
  const __m128i fxSign = _mm_setr_epi16(-1, -1, 1, -1, 1, 1, -1, 1);
  const float kern = r.kern, sx = r.sx, clipRight = r.clipRight;
  const int fastTex = r.fastTex;
  const ZarvoFontBinDump::DrawGlyph *ascii = r.ascii;
  for (; p != end; p++)
  {
    const uint32_t code = *p;
    if (code <= 31) continue; // control codes take no room
    const ZarvoFontBinDump::DrawGlyph &d = ascii[code];
    if (d.texIdx != fastTex) break;
    const float next_x = x + (d.dx + kern) * sx;
    const __m128 m = _mm_mul_ps(_mm_load_ps(d.box), boxScale);
    const __m128 x0v = quarter_floor((x + _mm_cvtss_f32(m) + 0.05f) * 4);
    // Past the right edge the four-lane test below cannot pass either:
    // the tail of a clipped line skips the rest of the corners.
    if (CLIP && clipRight < _mm_cvtss_f32(x0v))
    {
      x = next_x;
      continue;
    }
    // x0 x1 y0 y1 with x1 = x0 + m1, y0 = y + m2, y1 = y0 + m3.
    const __m128 q = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_and_ps(_mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 2, 1, 0)), keep123), yLanes),
                                           _mm_unpacklo_ps(x0v, x0v)),
                                _mm_and_ps(m, keep3));
    // The clip test four lanes at once, each lane's comparison the one
    // drawGlyph makes.
    if (CLIP)
    {
      const __m128 same = _mm_cmpeq_ps(q, _mm_shuffle_ps(q, q, _MM_SHUFFLE(2, 3, 0, 1)));
      const __m128 out = _mm_or_ps(_mm_cmplt_ps(q, clipLo), _mm_cmplt_ps(clipHi, q));
      if (_mm_movemask_ps(_mm_or_ps(same, out)))
      {
        x = next_x;
        continue;
      }
    }
    if (dst == dst_end) break;
    // GuiVertex::posFromFloat4 with its lanes at hand.
    const __m128 v = _mm_max_ps(_mm_min_ps(_mm_add_ps(_mm_mul_ps(q, mul), add), top), bottom);
    const __m128i i = _mm_cvttps_epi32(v);
    const __m128i fl = _mm_add_epi32(i, _mm_castps_si128(_mm_cmplt_ps(v, _mm_cvtepi32_ps(i))));
    const __m128i pos = _mm_packs_epi32(fl, fl);
    // (-w -h) (w -h) (w h) (-w h): the effect's corner offsets.
    const __m128i t1 = FX ? _mm_mullo_epi16(_mm_set1_epi32((int)d.fxSize), fxSign) : tc1;
    GuiVertex::storeQuad((GuiVertex *)dst, GuiVertex::boxCorners(pos), col, _mm_load_si128((const __m128i *)d.tc), t1);
    dst += 4;
    x = next_x;
  }
  return RunStop{p, x, dst};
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
  // unturned transform, finite corners, room in the quad cache) are written
  // in a tight loop with the run's font, scale, clip, transform and colour
  // held in registers. Any other glyph leaves that loop for one that sets
  // the glyph's texture or flushes a full cache as the general path does
  // and sends the rest through drawGlyph, which does the same arithmetic
  // and also handles what changes state.
  // A kerning a float holds exactly: the advance and it add up as floats to
  // what their int sum converts to.
  const int kern = curRenderFont.kerning;
  const float sx = s * textScaleX;
  // ASCII runs (at most MAX_STR_BYTES glyphs) that start at a point and a
  // scale of at most 2^60 cannot reach an infinite corner: they skip the
  // finite test of each glyph.
  const bool bounded = sizeof(Ch) == 1 && _mm_movemask_ps(_mm_cmple_ps(_mm_and_ps(_mm_setr_ps(textPos.x, textPos.y, s, sx),
                                                                                  _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF))),
                                                                       _mm_set1_ps(0x1p60f))) == 0xF;
  if (fastGlyphRuns && qCacheStride == sizeof(GuiVertex) && viewTm.vtm[0][1] == 0 && viewTm.vtm[1][0] == 0 &&
      kern >= -(1 << 24) && kern <= 1 << 24 && (sizeof(Ch) != 1 || bounded))
  {
    using DrawGlyph = ZarvoFontBinDump::DrawGlyph;
    const ZarvoFontBinDump::GlyphData *glyphs = f.glyph.data();
    const size_t glyphCount = f.glyph.size();
    // Sizes compared in bytes (an entry is twice a glyph record): no divisions.
    static_assert(sizeof(DrawGlyph) == 2 * sizeof(ZarvoFontBinDump::GlyphData));
    DrawGlyph *drawn = f.drawGlyphs.data();
    if ((size_t)((const char *)(drawn + f.drawGlyphs.size()) - (const char *)drawn) !=
        2 * (size_t)((const char *)(glyphs + glyphCount) - (const char *)glyphs) +
            ZarvoFontBinDump::DRAW_ASCII_CODES * sizeof(DrawGlyph))
    {
      f.drawGlyphs.assign(glyphCount + ZarvoFontBinDump::DRAW_ASCII_CODES, DrawGlyph{});
      drawn = f.drawGlyphs.data();
    }
    const uint32_t epoch = ZarvoFontBinDump::glyphEpoch;
    const int texCount = (int)f.tex.size();
    const int ox = f.originX, oy = f.originY;
    DrawGlyph *const ascii = drawn + glyphCount;
    if constexpr (sizeof(Ch) == 1)
      // The codes a byte run draws, 32 to 127, made together; the entry of
      // code 0, never drawn from here, carries the stamp of the whole set.
      if (ascii[0].stamp != epoch) [[unlikely]]
      {
        for (uint32_t code = 32; code < (uint32_t)ZarvoFontBinDump::DRAW_ASCII_CODES; code++)
        {
          const uint32_t gi = (uint32_t)(&f.getGlyphU(code) - glyphs);
          make_draw_glyph(ascii[code], glyphs[gi], gi, ox, oy);
        }
        ascii[0].stamp = epoch;
      }
    RunLanes L;
    L.kern = (float)kern, L.sx = sx;
    // A glyph's box offsets scaled by (sx sx s s): the same int sums and
    // products as drawGlyph's, lane by lane.
    L.boxScale = _mm_setr_ps(sx, sx, s, s);
    L.yLanes = _mm_setr_ps(0, 0, textPos.y, textPos.y);
    const bool fx = params.fontFxType != 0, preClip = viewportPreClip;
    // Lanes x0 x1 y0 y1: x1 < left, y1 < top, right < x0, bottom < y0.
    const float inf = __builtin_inff();
    const __m128 vp = _mm_loadu_ps(&viewport.left); // left top right bottom
    L.clipLo = _mm_unpacklo_ps(_mm_set1_ps(-inf), vp), L.clipHi = _mm_unpackhi_ps(vp, _mm_set1_ps(inf));
    L.clipRight = viewport.right;
    // (m00 m00 m11 m11) and (m02 m02 m12 m12) of the rows m00 m01 m02 and m10 m11 m12.
    const __m128 row0 = _mm_loadu_ps(&viewTm.vtm[0][0]), row1 = _mm_loadu_ps(&viewTm.vtm[0][2]);
    L.mul = _mm_shuffle_ps(row0, row1, _MM_SHUFFLE(2, 2, 0, 0));
    L.add = _mm_shuffle_ps(row1, row1, _MM_SHUFFLE(3, 3, 0, 0));
    L.col = _mm_set1_epi32((int)color.u);
    L.ascii = ascii;
    const __m128i fxSign = _mm_setr_epi16(-1, -1, 1, -1, 1, 1, -1, 1);
    const __m128 top = GuiVertex::kTop.get(), bottom = GuiVertex::kBottom.get();
    // Keep lanes x1 y0 y0, and lane y1: added to the sums that lack them,
    // where the other lanes take a zero (which changes no value, at most
    // the sign of a zero, and no conversion or comparison below tells them apart).
    const __m128 keep123 = _mm_castsi128_ps(_mm_setr_epi32(0, -1, -1, -1));
    const __m128 keep3 = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
    float x = 0;
    __m128i *dst = nullptr, *dstEnd = nullptr;
    __m128i *const cache = (__m128i *)qCache;
    // What a glyph through drawGlyph may have changed.
    auto reload = [&]
    {
      x = textPos.x;
      L.fastTex = tex_set >= 0 && (!fx || (fontAttr.fxFont == &f && fontAttr.fxTexIdx == tex_set)) ? tex_set : -1;
      dst = cache + (size_t)qCacheUsed * 4;
      dstEnd = dirty ? dst : cache + (size_t)qCacheCap * 4;
      L.tc1 = _mm_set1_epi32((int)((uint16_t)modeTc[0] | ((uint32_t)(uint16_t)modeTc[1] << 16)));
    };
    auto commit = [&]
    {
      textPos.x = x;
      qCacheUsed = (uint8_t)((size_t)(dst - cache) / 4);
    };
    reload();
    // x0 x1 y0 y1 of a glyph at x, and the cursor after it; false when
    // the clip test drops the glyph.
    auto corners = [&](auto clip_c, const DrawGlyph &d, __m128 &q, float &next_x) INLINE_ALWAYS
    {
      next_x = x + (d.dx + L.kern) * sx;
      const __m128 m = _mm_mul_ps(_mm_load_ps(d.box), L.boxScale);
      const __m128 x0v = quarter_floor((x + _mm_cvtss_f32(m) + 0.05f) * 4);
      // Past the right edge the four-lane test below cannot pass either:
      // the tail of a clipped line skips the rest of the corners.
      if constexpr (decltype(clip_c)::value)
        if (L.clipRight < _mm_cvtss_f32(x0v)) return false;
      // x1 = x0 + m1, y0 = y + m2, y1 = y0 + m3.
      const __m128 p = _mm_add_ps(_mm_add_ps(_mm_and_ps(_mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 2, 1, 0)), keep123), L.yLanes),
                                  _mm_unpacklo_ps(x0v, x0v));
      q = _mm_add_ps(p, _mm_and_ps(m, keep3));
      // The clip test four lanes at once, each lane's comparison the one
      // drawGlyph makes (false for a NaN).
      if constexpr (decltype(clip_c)::value)
      {
        const __m128 same = _mm_cmpeq_ps(q, _mm_shuffle_ps(q, q, _MM_SHUFFLE(2, 3, 0, 1)));
        const __m128 out = _mm_or_ps(_mm_cmplt_ps(q, L.clipLo), _mm_cmplt_ps(L.clipHi, q));
        if (_mm_movemask_ps(_mm_or_ps(same, out))) return false;
      }
      return true;
    };
    auto finite = [](__m128 q) INLINE_ALWAYS { return _mm_movemask_ps(_mm_cmpeq_ps(_mm_sub_ps(q, q), _mm_setzero_ps())) == 0xF; };
    auto write = [&](auto fx_c, const DrawGlyph &d, __m128 q) INLINE_ALWAYS
    {
      // GuiVertex::posFromFloat4 with its lanes at hand.
      const __m128 v = _mm_max_ps(_mm_min_ps(_mm_add_ps(_mm_mul_ps(q, L.mul), L.add), top), bottom);
      const __m128i i = _mm_cvttps_epi32(v);
      const __m128i fl = _mm_add_epi32(i, _mm_castps_si128(_mm_cmplt_ps(v, _mm_cvtepi32_ps(i))));
      const __m128i pos = _mm_packs_epi32(fl, fl);
      const __m128i tc0 = _mm_load_si128((const __m128i *)d.tc);
      __m128i t1 = L.tc1;
      if constexpr (decltype(fx_c)::value)
        // (-w -h) (w -h) (w h) (-w h): the effect's corner offsets.
        t1 = _mm_mullo_epi16(_mm_set1_epi32((int)d.fxSize), fxSign);
      GuiVertex::storeQuad((GuiVertex *)dst, GuiVertex::boxCorners(pos), L.col, tc0, t1);
      dst += 4;
    };
    // A glyph the tight loop left: its texture set, a full cache flushed,
    // or drawGlyph.
    auto other = [&](auto fx_c, auto clip_c, const DrawGlyph &d, uint32_t code)
    {
      // Without an effect, a glyph of another texture of the font is set
      // here as drawGlyph sets it (after its clip test, before its room).
      if (d.texIdx == L.fastTex || (!decltype(fx_c)::value && d.texIdx < texCount && qCacheCap > 0))
      {
        __m128 q;
        float next_x;
        if (!corners(clip_c, d, q, next_x))
        {
          x = next_x;
          return;
        }
        if (d.texIdx != L.fastTex)
        {
          commit();
          set_textures(f.tex[d.texIdx].id, BAD_TEXTUREID, true, f.texKindFlag != 0);
          tex_set = d.texIdx;
          if (dirty || qCacheUsed + 1 > qCacheCap) qCacheFlush(false);
          reload();
        }
        const bool fin = finite(q);
        if (fin && dst == dstEnd && qCacheCap > 0)
        {
          // A full cache is flushed here as drawGlyph's allocation would,
          // so that long runs stay in the loop past every 16th glyph.
          commit();
          qCacheFlush(false);
          reload();
        }
        if (dst != dstEnd && fin)
        {
          write(fx_c, d, q);
          x = next_x;
          return;
        }
      }
      commit();
      drawGlyph(glyphs[d.glyphIdx], code, s, tex_set);
      reload();
    };
    // The effect and clip branches decided per run, not per glyph: fewer
    // live values in the loop, fewer of them kept on the stack.
    auto loop = [&](auto fx_c, auto clip_c)
    {
      if constexpr (sizeof(Ch) == 1)
      {
        // ASCII bytes, counted and none 0 (draw_str_scaled), all within
        // bounds (no corner can be infinite).
        const Ch *p = str, *const end = str + count;
        // A run that sets its texture first goes to it straight away.
        if (L.fastTex < 0)
          while (p != end && *p <= 31) p++;
        for (bool tight = L.fastTex >= 0;; tight = true)
        {
          if (tight)
          {
            const RunStop stop = tight_ascii<decltype(fx_c)::value, decltype(clip_c)::value>(L, p, end, x, dst, dstEnd);
            p = stop.p, x = stop.x, dst = stop.dst;
          }
          if (p == end) break;
          other(fx_c, clip_c, ascii[*p], *p);
          p++;
        }
      }
      else
      {
        const ZarvoFontBinDump::Range *ranges = f.range.data();
        const size_t rangeCount = f.range.size();
        for (int i = 0; count < 0 || i < count; i++)
        {
          const Ch c = str[i];
          if (!c) break;
          if (c <= 31) continue; // control codes take no room
          const uint32_t code = (uint32_t)c & 0xFFFF;
          uint32_t gi = 0; // what getGlyphU answers
          const uint32_t hi = code >> 8;
          if (hi < rangeCount)
          {
            const ZarvoFontBinDump::Range &r = ranges[hi];
            const int64_t at = (int64_t)(code & 0xFF) - r.first;
            if (r.tab && at >= 0 && at < r.count) gi = r.tab[at];
          }
          DrawGlyph &d = drawn[gi];
          if (d.stamp != epoch) [[unlikely]]
            make_draw_glyph(d, glyphs[gi], gi, ox, oy);
          if (d.texIdx == L.fastTex)
          {
            __m128 q;
            float next_x;
            if (!corners(clip_c, d, q, next_x))
            {
              x = next_x;
              continue;
            }
            if (dst != dstEnd && finite(q))
            {
              write(fx_c, d, q);
              x = next_x;
              continue;
            }
          }
          other(fx_c, clip_c, d, code);
        }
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
