// GUI primitives of a context: colour, blend, texture and mask selection,
// quads, boxes, frames, lines, textured rectangles and the raw paths.
// Every primitive is one quad of four vertices in the context's quad cache.
#include <gui/stdGuiRender.h>

#include <3d/drv3d.h>
#include <kernel/assertion.h>
#include <kernel/log.h>

#include <math.h>

namespace StdGuiRender
{
namespace
{
const float EPS = 1.1920929e-7f;
}

void GuiContext::setTexturesSlow(TEXTUREID tex, TEXTUREID tex2, bool font, bool font_flag)
{
  LayerParams &p = params;
  bool changed = false, fxActive;
  if (!font)
  {
    modeTc[0] = tex == BAD_TEXTUREID ? 1 : 0, modeTc[1] = 1;
    if (p.texId != tex || p.texId2 != tex2)
    {
      p.texId = tex, p.texId2 = tex2;
      opaqueColorBlend = PREMULTIPLIED;
      p.blendMode = PREMULTIPLIED;
      changed = true;
    }
    if (fontTexMode) fontTexMode = false, changed = true;
    fxActive = false;
  }
  else
  {
    modeTc[0] = 1, modeTc[1] = 0;
    const int f = font_flag ? tex : (tex | FONT_TEX_FLAG);
    if (p.fontTexId != f)
    {
      p.fontTexId = f, p.texId2 = tex2;
      opaqueColorBlend = PREMULTIPLIED;
      p.blendMode = PREMULTIPLIED;
      changed = true;
    }
    if (!fontTexMode) fontTexMode = true, changed = true;
    fxActive = p.fontFxType != 0;
  }
  if (p.fontFxActive != fxActive) p.fontFxActive = fxActive, changed = true;
  if (!p.combinedColTexFontShader)
  {
    if (font && p.texId != BAD_TEXTUREID) p.texId = p.texId2 = BAD_TEXTUREID, changed = true;
    if (!font && p.fontTexId != BAD_TEXTUREID) p.fontTexId = BAD_TEXTUREID, changed = true;
  }
  if (changed) dirty |= 1;
}

void GuiContext::set_mask_texture(TEXTUREID tex, const Point3 &row0, const Point3 &row1)
{
  const float m[2][3] = {{row0.x, row0.y, row0.z}, {row1.x, row1.y, row1.z}};
  bool same = params.maskTexId == tex;
  for (int r = 0; r < 2 && same; r++)
    for (int c = 0; c < 3; c++) same = same && params.maskMatrix[r][c] == m[r][c];
  if (same) return;
  params.maskTexId = tex;
  for (int r = 0; r < 2; r++)
    for (int c = 0; c < 3; c++) params.maskMatrix[r][c] = m[r][c];
  dirty |= 1;
}

void *GuiContext::qCacheAllocSlow(int num)
{
  ZAR_ASSERT_RETURN(num <= qCacheCapacity(), nullptr);
  if (dirty || qCacheUsed + num > qCacheCap) qCacheFlush(false);
  void *p = qCache + (size_t)qCacheUsed * qCacheStride * 4;
  qCacheUsed += num;
  return p;
}

void GuiContext::emitQuad(const Point2 p[4], const Point2 tc[4])
{
  GuiVertex *v = qCacheAllocT<GuiVertex>(1);
  if (!v) return;
#if defined(__SSE2__)
  // The four corners in the lanes, each through setPos's products and sums
  // in its order (no fused steps on this target) and the same conversions.
  const GuiVertexTransform &tm = viewTm;
  const __m128 a = _mm_loadu_ps(&p[0].x), b = _mm_loadu_ps(&p[2].x); // x0 y0 x1 y1, x2 y2 x3 y3
  const __m128 xs = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)), ys = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
  const __m128 fx = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(tm.vtm[0][0]), xs), _mm_mul_ps(_mm_set1_ps(tm.vtm[0][1]), ys)),
                               _mm_set1_ps(tm.vtm[0][2]));
  const __m128 fy = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(tm.vtm[1][0]), xs), _mm_mul_ps(_mm_set1_ps(tm.vtm[1][1]), ys)),
                               _mm_set1_ps(tm.vtm[1][2]));
  const __m128i pos = _mm_unpacklo_epi16(GuiVertex::posFromFloat4(fx), GuiVertex::posFromFloat4(fy));
  const __m128i tcs =
      _mm_unpacklo_epi64(GuiVertex::tcFromFloat4(_mm_loadu_ps(&tc[0].x)), GuiVertex::tcFromFloat4(_mm_loadu_ps(&tc[2].x)));
  const __m128i m = _mm_set1_epi32((int)((uint16_t)modeTc[0] | ((uint32_t)(uint16_t)modeTc[1] << 16)));
  GuiVertex::storeQuad(v, pos, _mm_set1_epi32((int)color.u), tcs, m);
#else
  for (int i = 0; i < 4; i++)
  {
    v[i].setPos(viewTm, p[i]);
    v[i].color = color;
    v[i].setTc0(tc[i]);
    v[i].tc1u = modeTc[0], v[i].tc1v = modeTc[1];
  }
#endif
}

// Inline in the boxes and rectangles, which call it once each: a plain box
// then builds no texture coordinates.
[[gnu::always_inline]] inline void GuiContext::emitBox(float l, float t, float r, float b, const Point2 tc[4])
{
  const GuiVertexTransform &tm = viewTm;
  // Without rotation or skew (and with finite corners, for which 0 * y adds
  // nothing) two conversions per axis serve all four corners.
#if defined(__SSE2__)
  const __m128 q = _mm_setr_ps(l, r, t, b);
  const bool finite = _mm_movemask_ps(_mm_cmpeq_ps(_mm_sub_ps(q, q), _mm_setzero_ps())) == 0xF;
#else
  const bool finite = l - l == 0.f && t - t == 0.f && r - r == 0.f && b - b == 0.f;
#endif
  if (tm.vtm[0][1] != 0 || tm.vtm[1][0] != 0 || !finite)
  {
    // Out of line, so that the corners are not laid out before the test.
    [this](float l, float t, float r, float b, const Point2 tc[4]) __attribute__((noinline))
    {
      const Point2 p[4] = {{l, t}, {r, t}, {r, b}, {l, b}}, zero[4] = {};
      emitQuad(p, tc ? tc : zero);
    }
    (l, t, r, b, tc);
    return;
  }
  // The room check inline, as for glyphs; qCacheAllocT asserts on another stride.
  GuiVertex *v = qCacheStride == sizeof(GuiVertex) ? (GuiVertex *)qCacheAlloc(1) : qCacheAllocT<GuiVertex>(1);
  if (!v) return;
#if defined(__SSE2__)
  // (m00 m01 m02 m10) and (m02 m10 m11 m12): the scales and offsets per lane by two shuffles.
  const __m128 r0 = _mm_loadu_ps(&tm.vtm[0][0]), r1 = _mm_loadu_ps(&tm.vtm[0][2]);
  const __m128 pf =
      _mm_add_ps(_mm_mul_ps(q, _mm_shuffle_ps(r0, r1, _MM_SHUFFLE(2, 2, 0, 0))), _mm_shuffle_ps(r1, r1, _MM_SHUFFLE(3, 3, 0, 0)));
  // No corners: the zeros their conversion would give.
  const __m128i tcs =
      tc ? _mm_unpacklo_epi64(GuiVertex::tcFromFloat4(_mm_loadu_ps(&tc[0].x)), GuiVertex::tcFromFloat4(_mm_loadu_ps(&tc[2].x)))
         : _mm_setzero_si128();
  const __m128i m = _mm_set1_epi32((int)((uint16_t)modeTc[0] | ((uint32_t)(uint16_t)modeTc[1] << 16)));
  GuiVertex::storeQuad(v, GuiVertex::boxCorners(GuiVertex::posFromFloat4(pf)), _mm_set1_epi32((int)color.u), tcs, m);
#else
  const float pf[4] = {tm.vtm[0][0] * l + tm.vtm[0][2], tm.vtm[0][0] * r + tm.vtm[0][2], tm.vtm[1][1] * t + tm.vtm[1][2],
                       tm.vtm[1][1] * b + tm.vtm[1][2]};
  const Point2 zero[4] = {}, *c4 = tc ? tc : zero;
  const float tf[8] = {c4[0].x, c4[0].y, c4[1].x, c4[1].y, c4[2].x, c4[2].y, c4[3].x, c4[3].y};
  int16_t p[4], q[8];
  GuiVertex::posFromFloat4(pf, p);
  GuiVertex::tcFromFloat4(tf, q);
  GuiVertex::tcFromFloat4(tf + 4, q + 4);
  const int16_t xs[4] = {p[0], p[1], p[1], p[0]}, ys[4] = {p[2], p[2], p[3], p[3]};
  // Read once: the vertex stores could alias the context for the compiler.
  const E3DCOLOR c = color;
  const int16_t m0 = modeTc[0], m1 = modeTc[1];
  for (int i = 0; i < 4; i++) v[i] = GuiVertex{xs[i], ys[i], c, q[2 * i], q[2 * i + 1], m0, m1};
#endif
}

namespace
{
// GuiViewPort::isVisible four lanes at once, pairing the corners as its
// nested minima and maxima do (which the lane forms match for numbers); a
// corner that is not a number goes to it, whose order then decides.
bool quad_visible(const GuiViewPort &vp, Point2 p0, Point2 p1, Point2 p2, Point2 p3)
{
#if defined(__SSE2__)
  const __m128 a = _mm_setr_ps(p0.x, p0.y, p1.x, p1.y), b = _mm_setr_ps(p2.x, p2.y, p3.x, p3.y);
  if (!_mm_movemask_ps(_mm_or_ps(_mm_cmpunord_ps(a, a), _mm_cmpunord_ps(b, b))))
  {
    // (x0 y0 x2 y2) against (x1 y1 x3 y3), then the two halves.
    const __m128 e = _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 1, 0)), o = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 2, 3, 2));
    __m128 lo = _mm_min_ps(e, o), hi = _mm_max_ps(e, o);
    lo = _mm_min_ps(lo, _mm_movehl_ps(lo, lo)), hi = _mm_max_ps(hi, _mm_movehl_ps(hi, hi));
    const float x0 = _mm_cvtss_f32(lo), y0 = _mm_cvtss_f32(_mm_shuffle_ps(lo, lo, 1));
    const float x1 = _mm_cvtss_f32(hi), y1 = _mm_cvtss_f32(_mm_shuffle_ps(hi, hi, 1));
    return vp.isVisibleBox(x0, y0, x1, y1);
  }
#endif
  return vp.isVisible(p0, p1, p2, p3);
}
} // namespace

void GuiContext::render_quad(Point2 p0, Point2 p1, Point2 p2, Point2 p3, Point2 t0, Point2 t1, Point2 t2, Point2 t3)
{
  if (viewportPreClip && !quad_visible(viewport, p0, p1, p2, p3)) return;
  const Point2 p[4] = {p0, p3, p2, p1}, tc[4] = {t0, t3, t2, t1};
  emitQuad(p, tc);
}

void GuiContext::render_quad_t(Point2 p0, Point2 p1, Point2 p2, Point2 p3, Point2 tlt, Point2 trb)
{
  render_quad(p0, p1, p2, p3, tlt, Point2{tlt.x, trb.y}, trb, Point2{trb.x, tlt.y});
}

void GuiContext::render_box(float l, float t, float r, float b)
{
  if (l > r)
  {
    const float x = l;
    l = r, r = x;
  }
  if (t > b)
  {
    const float y = t;
    t = b, b = y;
  }
  if (preClipped(l, t, r, b)) return;
  set_textures(BAD_TEXTUREID, BAD_TEXTUREID, false, true);
  emitBox(l, t, r, b, nullptr);
}

void GuiContext::render_frame(float l, float t, float r, float b, float th)
{
  if (fabsf(th) < EPS) return;
  render_box(l, t, r, t + th);
  render_box(l, b - th, r, b);
  render_box(l, t + th, l + th, b - th);
  render_box(r - th, t + th, r, b - th);
}

void GuiContext::solid_frame(float l, float t, float r, float b, float th, E3DCOLOR fill, E3DCOLOR frame)
{
  if (r - th > l + th)
  {
    set_color(fill);
    render_box(l + th, t + th, r - th, b - th);
  }
  if (th > 0)
  {
    set_color(frame);
    render_frame(l, t, r, b, th);
  }
}

void GuiContext::draw_line(float x0, float y0, float x1, float y1, float th)
{
  if (fabsf(th) < EPS) return;
  const float h = th / 2;
  if (fabsf(x0 - x1) < EPS)
  {
    render_box(x0 - h, y0, x0 + h, y1);
    return;
  }
  if (fabsf(y0 - y1) < EPS)
  {
    render_box(x0, y0 - h, x1, y0 + h);
    return;
  }
  set_textures(BAD_TEXTUREID, BAD_TEXTUREID, false, true);
  const Point2 d = {x1 - x0, y1 - y0};
  const float l2 = d.x * d.x + d.y * d.y;
  Point2 n = {0, 0};
  if (l2 > 1.6e-37f) n = Point2{y0 - y1, x1 - x0} * (h / sqrtf(l2));
  const Point2 s = {x0, y0}, e = {x1, y1};
  render_quad(s - n, e - n, e + n, s + n, Point2{0, 0}, Point2{0, 1}, Point2{1, 1}, Point2{1, 0});
}

// The four corners' coordinates as given (left-top, right-top, right-bottom,
// left-bottom of the rectangle as passed), mirrored to the corners on screen.
namespace
{
void order_rect(float &l, float &t, float &r, float &b, Point2 tc[4])
{
  if (r < l)
  {
    const float x = l;
    l = r, r = x;
    Point2 s = tc[0];
    tc[0] = tc[1], tc[1] = s;
    s = tc[3], tc[3] = tc[2], tc[2] = s;
  }
  if (b < t)
  {
    const float y = t;
    t = b, b = y;
    Point2 s = tc[0];
    tc[0] = tc[3], tc[3] = s;
    s = tc[1], tc[1] = tc[2], tc[2] = s;
  }
}
} // namespace

void GuiContext::render_rect(float l, float t, float r, float b, Point2 t0, Point2 du, Point2 dv)
{
  if (params.texId == BAD_TEXTUREID)
  {
    render_box(l, t, r, b);
    return;
  }
  Point2 tc[4] = {t0, t0 + du, t0 + du + dv, t0 + dv};
  order_rect(l, t, r, b, tc);
  if (viewportPreClip && (l == r || t == b)) return;
  if (preClipped(l, t, r, b)) return;
  emitBox(l, t, r, b, tc);
}

void GuiContext::render_rect_t(float l, float t, float r, float b, Point2 tlt, Point2 trb)
{
  if (params.texId == BAD_TEXTUREID)
  {
    render_box(l, t, r, b);
    return;
  }
  Point2 tc[4] = {tlt, {trb.x, tlt.y}, trb, {tlt.x, trb.y}};
  order_rect(l, t, r, b, tc);
  if (viewportPreClip && (l == r || t == b)) return;
  if (preClipped(l, t, r, b)) return;
  emitBox(l, t, r, b, tc);
}

void GuiContext::render_rect_grid(const float xs[4], const float ys[4], const float us[4], const float vs[4])
{
#if defined(__SSE2__)
  // A textured grid under an unturned transform with finite edges, each
  // row and column of positive size: every cell is a box the right way
  // round, which emitBox would build from the same per-edge conversions.
  // Those are made once for the sixteen edges; a cell outside the clip is
  // left out as render_rect_t leaves it. Anything else goes cell by cell.
  const __m128 x = _mm_loadu_ps(xs), y = _mm_loadu_ps(ys);
  auto rising = [](__m128 e)
  {
    // e0 < e1 < e2 < e3, every one finite: false for a NaN anywhere.
    const __m128 inf = _mm_set1_ps(__builtin_huge_valf()), prev = _mm_shuffle_ps(e, e, _MM_SHUFFLE(2, 1, 0, 0));
    return _mm_movemask_ps(_mm_cmplt_ps(prev, e)) == 0xE &&
           _mm_movemask_ps(_mm_and_ps(_mm_cmplt_ps(e, inf), _mm_cmpgt_ps(e, _mm_sub_ps(_mm_setzero_ps(), inf)))) == 0xF;
  };
  const GuiVertexTransform &tm = viewTm;
  if (params.texId != BAD_TEXTUREID && tm.vtm[0][1] == 0 && tm.vtm[1][0] == 0 && qCacheStride == sizeof(GuiVertex) && rising(x) &&
      rising(y))
  {
    const __m128i px = GuiVertex::posFromFloat4(_mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(tm.vtm[0][0])), _mm_set1_ps(tm.vtm[0][2])));
    const __m128i py = GuiVertex::posFromFloat4(_mm_add_ps(_mm_mul_ps(y, _mm_set1_ps(tm.vtm[1][1])), _mm_set1_ps(tm.vtm[1][2])));
    const __m128i tu = GuiVertex::tcFromFloat4(_mm_loadu_ps(us)), tv = GuiVertex::tcFromFloat4(_mm_loadu_ps(vs));
    alignas(16) int16_t ex[8], ey[8], eu[8], ev[8];
    _mm_store_si128((__m128i *)ex, px), _mm_store_si128((__m128i *)ey, py);
    _mm_store_si128((__m128i *)eu, tu), _mm_store_si128((__m128i *)ev, tv);
    const __m128i col = _mm_set1_epi32((int)color.u);
    const __m128i m = _mm_set1_epi32((int)((uint16_t)modeTc[0] | ((uint32_t)(uint16_t)modeTc[1] << 16)));
    for (int c = 0; c < 3; c++)
      for (int r = 0; r < 3; r++)
      {
        if (preClipped(xs[c], ys[r], xs[c + 1], ys[r + 1])) continue;
        GuiVertex *v = (GuiVertex *)qCacheAlloc(1);
        if (!v) continue; // asserted, as each cell's own allocation would
        auto lanes = [](const int16_t *a, const int16_t *b, int i, int j)
        { return _mm_setr_epi16(a[i], a[i + 1], b[j], b[j + 1], 0, 0, 0, 0); };
        GuiVertex::storeQuad(v, GuiVertex::boxCorners(lanes(ex, ey, c, r)), col, GuiVertex::boxCorners(lanes(eu, ev, c, r)), m);
      }
    return;
  }
#endif
  for (int c = 0; c < 3; c++)
    for (int r = 0; r < 3; r++)
      render_rect_t(xs[c], ys[r], xs[c + 1], ys[r + 1], Point2{us[c], vs[r]}, Point2{us[c + 1], vs[r + 1]});
}

void GuiContext::draw_quads(const void *vertices, int count)
{
  qCacheFlush(true);
  if (viewport.isNull || count < 1) return;
  BufferedRenderer &r = *renderer;
  if (!drawRawLayer && bufferId == 0)
    r.qCache.addQuads(r.qCache.curParams, (const GuiVertex *)vertices, count);
  else if (r.copyQuads(vertices, count))
    r.drawPrims(DrawElem::DRAW_QUADS, count);
}

void GuiContext::draw_faces(const void *vertices, int vertex_count, const uint16_t *indices, int face_count)
{
  if (!drawRawLayer)
  {
    logerr("draw_faces requires raw_layer clause");
    return;
  }
  if (viewport.isNull || vertex_count < 1) return;
  qCacheFlush(true);
  if (renderer->copyFaces(vertices, vertex_count, indices, face_count * 3)) renderer->drawPrims(DrawElem::DRAW_FACES, face_count);
}

void GuiContext::draw_prims(int type, int count, const void *vertices, const uint16_t *indices)
{
  if (!drawRawLayer)
  {
    logerr("draw_prim requires raw_layer clause");
    return;
  }
  if (viewport.isNull || count < 1) return;
  qCacheFlush(true);
  if (type != PRIM_LINESTRIP) return;
  ZAR_ASSERT_RETURN(indices == NULL);
  if (renderer->copyFaces(vertices, count + 1, nullptr, 0)) renderer->drawPrims(DrawElem::DRAW_LINE_STRIP, count);
}
} // namespace StdGuiRender
