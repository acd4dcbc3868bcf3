// The quad lanes and their plain twins (quadLanes.h).
#include "quadLanes.h"

namespace StdGuiRender
{
void quad_vertices_plain(GuiVertex v[4], const GuiVertexTransform &tm, const Point2 p[4], const Point2 tc[4], E3DCOLOR c,
                         const int16_t mode_tc[2])
{
  for (int i = 0; i < 4; i++)
  {
    v[i].setPos(tm, p[i]);
    v[i].color = c;
    v[i].setTc0(tc[i]);
    v[i].tc1u = mode_tc[0], v[i].tc1v = mode_tc[1];
  }
}

#if defined(__SSE2__)
void quad_vertices_tuned(GuiVertex v[4], const GuiVertexTransform &tm, const Point2 p[4], const Point2 tc[4], E3DCOLOR c,
                         const int16_t mode_tc[2])
{
  // Each corner through setPos's products and sums in its order (no fused
  // steps on this target) and the same conversions.
  const __m128 a = _mm_loadu_ps(&p[0].x), b = _mm_loadu_ps(&p[2].x); // x0 y0 x1 y1, x2 y2 x3 y3
  const __m128 xs = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)), ys = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
  const __m128 fx = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(tm.vtm[0][0]), xs), _mm_mul_ps(_mm_set1_ps(tm.vtm[0][1]), ys)),
                               _mm_set1_ps(tm.vtm[0][2]));
  const __m128 fy = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(tm.vtm[1][0]), xs), _mm_mul_ps(_mm_set1_ps(tm.vtm[1][1]), ys)),
                               _mm_set1_ps(tm.vtm[1][2]));
  const __m128i pos = _mm_unpacklo_epi16(GuiVertex::posFromFloat4(fx), GuiVertex::posFromFloat4(fy));
  const __m128i tcs =
      _mm_unpacklo_epi64(GuiVertex::tcFromFloat4(_mm_loadu_ps(&tc[0].x)), GuiVertex::tcFromFloat4(_mm_loadu_ps(&tc[2].x)));
  const __m128i m = _mm_set1_epi32((int)((uint16_t)mode_tc[0] | ((uint32_t)(uint16_t)mode_tc[1] << 16)));
  GuiVertex::storeQuad(v, pos, _mm_set1_epi32((int)c.u), tcs, m);
}

bool quad_visible_tuned(const GuiViewPort &vp, Point2 p0, Point2 p1, Point2 p2, Point2 p3)
{
  // The corners paired as isVisible's nested minima and maxima pair them
  // (which the lane forms match for numbers); a corner that is not a
  // number goes to isVisible, whose order then decides.
  const __m128 a = _mm_setr_ps(p0.x, p0.y, p1.x, p1.y), b = _mm_setr_ps(p2.x, p2.y, p3.x, p3.y);
  if (_mm_movemask_ps(_mm_or_ps(_mm_cmpunord_ps(a, a), _mm_cmpunord_ps(b, b)))) return vp.isVisible(p0, p1, p2, p3);
  // (x0 y0 x2 y2) against (x1 y1 x3 y3), then the two halves.
  const __m128 e = _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 1, 0)), o = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 2, 3, 2));
  __m128 lo = _mm_min_ps(e, o), hi = _mm_max_ps(e, o);
  lo = _mm_min_ps(lo, _mm_movehl_ps(lo, lo)), hi = _mm_max_ps(hi, _mm_movehl_ps(hi, hi));
  const float x0 = _mm_cvtss_f32(lo), y0 = _mm_cvtss_f32(_mm_shuffle_ps(lo, lo, 1));
  const float x1 = _mm_cvtss_f32(hi), y1 = _mm_cvtss_f32(_mm_shuffle_ps(hi, hi, 1));
  return vp.isVisibleBox(x0, y0, x1, y1);
}

bool grid_vertices_tuned(GuiVertex cells[9][4], const GuiVertexTransform &tm, const float xs[4], const float ys[4],
                         const float us[4], const float vs[4], E3DCOLOR c, const int16_t mode_tc[2])
{
  // Rising edges make every cell a box the right way round.
  auto rising = [](__m128 e)
  {
    // e0 < e1 < e2 < e3, every one finite: false for a NaN anywhere.
    const __m128 inf = _mm_set1_ps(__builtin_huge_valf()), prev = _mm_shuffle_ps(e, e, _MM_SHUFFLE(2, 1, 0, 0));
    return _mm_movemask_ps(_mm_cmplt_ps(prev, e)) == 0xE &&
           _mm_movemask_ps(_mm_and_ps(_mm_cmplt_ps(e, inf), _mm_cmpgt_ps(e, _mm_sub_ps(_mm_setzero_ps(), inf)))) == 0xF;
  };
  const __m128 x = _mm_loadu_ps(xs), y = _mm_loadu_ps(ys);
  if (tm.vtm[0][1] != 0 || tm.vtm[1][0] != 0 || !rising(x) || !rising(y)) return false;
  const __m128i px = GuiVertex::posFromFloat4(_mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(tm.vtm[0][0])), _mm_set1_ps(tm.vtm[0][2])));
  const __m128i py = GuiVertex::posFromFloat4(_mm_add_ps(_mm_mul_ps(y, _mm_set1_ps(tm.vtm[1][1])), _mm_set1_ps(tm.vtm[1][2])));
  const __m128i tu = GuiVertex::tcFromFloat4(_mm_loadu_ps(us)), tv = GuiVertex::tcFromFloat4(_mm_loadu_ps(vs));
  alignas(16) int16_t ex[8], ey[8], eu[8], ev[8];
  _mm_store_si128((__m128i *)ex, px), _mm_store_si128((__m128i *)ey, py);
  _mm_store_si128((__m128i *)eu, tu), _mm_store_si128((__m128i *)ev, tv);
  const __m128i col = _mm_set1_epi32((int)c.u);
  const __m128i m = _mm_set1_epi32((int)((uint16_t)mode_tc[0] | ((uint32_t)(uint16_t)mode_tc[1] << 16)));
  auto lanes = [](const int16_t *a, const int16_t *b, int i, int j)
  { return _mm_setr_epi16(a[i], a[i + 1], b[j], b[j + 1], 0, 0, 0, 0); };
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      GuiVertex::storeQuad(cells[3 * i + j], GuiVertex::boxCorners(lanes(ex, ey, i, j)), col,
                           GuiVertex::boxCorners(lanes(eu, ev, i, j)), m);
  return true;
}
#else
void quad_vertices_tuned(GuiVertex v[4], const GuiVertexTransform &tm, const Point2 p[4], const Point2 tc[4], E3DCOLOR c,
                         const int16_t mode_tc[2])
{
  quad_vertices_plain(v, tm, p, tc, c, mode_tc);
}
bool quad_visible_tuned(const GuiViewPort &vp, Point2 p0, Point2 p1, Point2 p2, Point2 p3)
{
  return quad_visible_plain(vp, p0, p1, p2, p3);
}
bool grid_vertices_tuned(GuiVertex cells[9][4], const GuiVertexTransform &tm, const float xs[4], const float ys[4],
                         const float us[4], const float vs[4], E3DCOLOR c, const int16_t mode_tc[2])
{
  return grid_vertices_plain(cells, tm, xs, ys, us, vs, c, mode_tc);
}
#endif
} // namespace StdGuiRender
