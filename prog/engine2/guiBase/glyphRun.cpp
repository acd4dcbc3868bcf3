// The glyph-run kernel (glyphRun.h): the tight loop of a string's glyphs
// with the run's state in SSE2 lanes, and its plain twin, one drawGlyph per
// character.
#include "glyphRun.h"

#include <gui/stdGuiRender.h>

#include <kernel/assertion.h>

#include <math.h>

#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace StdGuiRender
{
template<typename Ch> void GuiContext::glyphRunPlain(float s, const Ch *str, int count)
{
  ZarvoFontBinDump &f = *curRenderFont.font;
  int tex_set = -1;
  for (int i = 0; count < 0 || i < count; i++)
  {
    const Ch c = str[i];
    if (!c) break;
    if (c <= 31) continue; // control codes take no room
    const uint32_t code = (uint32_t)c & 0xFFFF;
    drawGlyph(f.getGlyphU(code), code, s, tex_set);
  }
}

#if defined(__SSE2__)
namespace
{
#define INLINE_ALWAYS __attribute__((always_inline))

// (floor_fast(v) / 4, 0, 0, 0), the floor drawGlyph takes of a glyph's
// left edge, the same value for every input: the truncating conversion
// answers INT_MIN for a NaN and anything out of the int range, and every
// float at or past 2^23 is whole.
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

// What the glyph steps of a run read, made once per run.
struct RunLanes
{
  __m128 boxScale, yLanes, clipLo, clipHi, mul, add;
  __m128i col, tc1;
  float kern, sx, clipRight;
  int fastTex;
  const ZarvoFontBinDump::DrawGlyph *ascii;
};

// x0 x1 y0 y1 of glyph d at x in q, and the cursor after it; false when
// the clip test drops the glyph. drawGlyph's arithmetic lane by lane.
template<bool CLIP>
INLINE_ALWAYS inline bool glyph_corners(const RunLanes &r, const ZarvoFontBinDump::DrawGlyph &d, float x, __m128 &q,
                                        float &next_x)
{
  // Keep lanes x1 y0 y0, and lane y1: added to the sums that lack them,
  // where the other lanes take a zero (which changes no value, at most
  // the sign of a zero, and no conversion or comparison below tells them apart).
  const __m128 keep123 = _mm_castsi128_ps(_mm_setr_epi32(0, -1, -1, -1)), keep3 = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
  next_x = x + (d.dx + r.kern) * r.sx;
  const __m128 m = _mm_mul_ps(_mm_load_ps(d.box), r.boxScale);
  const __m128 x0v = quarter_floor((x + _mm_cvtss_f32(m) + 0.05f) * 4);
  // Past the right edge the four-lane test below cannot pass either:
  // the tail of a clipped line skips the rest of the corners.
  if (CLIP && r.clipRight < _mm_cvtss_f32(x0v)) return false;
  // x1 = x0 + m1, y0 = y + m2, y1 = y0 + m3.
  const __m128 p = _mm_add_ps(_mm_add_ps(_mm_and_ps(_mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 2, 1, 0)), keep123), r.yLanes),
                              _mm_unpacklo_ps(x0v, x0v));
  q = _mm_add_ps(p, _mm_and_ps(m, keep3));
  // The clip test four lanes at once, each lane's comparison the one
  // drawGlyph makes (false for a NaN).
  if (CLIP)
  {
    const __m128 same = _mm_cmpeq_ps(q, _mm_shuffle_ps(q, q, _MM_SHUFFLE(2, 3, 0, 1)));
    const __m128 out = _mm_or_ps(_mm_cmplt_ps(q, r.clipLo), _mm_cmplt_ps(r.clipHi, q));
    if (_mm_movemask_ps(_mm_or_ps(same, out))) return false;
  }
  return true;
}

// The glyph's quad at dst from its corners q; answers the next quad's place.
template<bool FX>
INLINE_ALWAYS inline __m128i *glyph_write(const RunLanes &r, const ZarvoFontBinDump::DrawGlyph &d, __m128 q, __m128i *dst)
{
  // GuiVertex::posFromFloat4 with its lanes at hand.
  const __m128 v =
      _mm_max_ps(_mm_min_ps(_mm_add_ps(_mm_mul_ps(q, r.mul), r.add), GuiVertex::kTop.get()), GuiVertex::kBottom.get());
  const __m128i i = _mm_cvttps_epi32(v);
  const __m128i fl = _mm_add_epi32(i, _mm_castps_si128(_mm_cmplt_ps(v, _mm_cvtepi32_ps(i))));
  const __m128i pos = _mm_packs_epi32(fl, fl);
  // (-w -h) (w -h) (w h) (-w h): the effect's corner offsets.
  const __m128i t1 = FX ? _mm_mullo_epi16(_mm_set1_epi32((int)d.fxSize), _mm_setr_epi16(-1, -1, 1, -1, 1, 1, -1, 1)) : r.tc1;
  GuiVertex::storeQuad((GuiVertex *)dst, GuiVertex::boxCorners(pos), r.col, _mm_load_si128((const __m128i *)d.tc), t1);
  return dst + 4;
}

// Where a tight loop stopped: the byte, the cursor and the quad cache.
struct RunStop
{
  const unsigned char *p;
  float x;
  __m128i *dst;
};

// The glyphs of ASCII bytes from p on that change no state, up to the first
// that does (its texture is not the one set, or the quad cache is full),
// which is returned, or the end. A leaf: what it reads stays in registers,
// copied out of `r` since the vertex stores may alias any memory.
template<bool FX, bool CLIP>
[[gnu::noinline]] RunStop tight_ascii(const RunLanes &r, const unsigned char *p, const unsigned char *end, float x, __m128i *dst,
                                      __m128i *dst_end)
{
  const RunLanes L = r;
  for (; p != end; p++)
  {
    const uint32_t code = *p;
    if (code <= 31) continue; // control codes take no room
    const ZarvoFontBinDump::DrawGlyph &d = L.ascii[code];
    if (d.texIdx != L.fastTex) break;
    __m128 q;
    float next_x;
    if (!glyph_corners<CLIP>(L, d, x, q, next_x))
    {
      x = next_x;
      continue;
    }
    if (dst == dst_end) break;
    dst = glyph_write<FX>(L, d, q, dst);
    x = next_x;
  }
  return RunStop{p, x, dst};
}
} // namespace
#endif

template<typename Ch> void GuiContext::glyphRunTuned(float s, const Ch *str, int count)
{
#if defined(__SSE2__)
  ZarvoFontBinDump &f = *curRenderFont.font;
  int tex_set = -1;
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
  if (qCacheStride == sizeof(GuiVertex) && viewTm.vtm[0][1] == 0 && viewTm.vtm[1][0] == 0 && kern >= -(1 << 24) &&
      kern <= 1 << 24 && (sizeof(Ch) != 1 || bounded))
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
    auto finite = [](__m128 q) INLINE_ALWAYS { return _mm_movemask_ps(_mm_cmpeq_ps(_mm_sub_ps(q, q), _mm_setzero_ps())) == 0xF; };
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
        if (!glyph_corners<decltype(clip_c)::value>(L, d, x, q, next_x))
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
          dst = glyph_write<decltype(fx_c)::value>(L, d, q, dst);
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
            if (!glyph_corners<decltype(clip_c)::value>(L, d, x, q, next_x))
            {
              x = next_x;
              continue;
            }
            if (dst != dstEnd && finite(q))
            {
              dst = glyph_write<decltype(fx_c)::value>(L, d, q, dst);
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
  glyphRunPlain(s, str, count);
}

template void GuiContext::glyphRunTuned(float, const unsigned char *, int);
template void GuiContext::glyphRunTuned(float, const wchar_t *, int);
template void GuiContext::glyphRunPlain(float, const unsigned char *, int);
template void GuiContext::glyphRunPlain(float, const wchar_t *, int);
} // namespace StdGuiRender
