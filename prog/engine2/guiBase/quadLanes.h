// The quad lanes: the four vertices of a GUI quad, of a box and of the nine
// cells of a grid, and a quad's clip test, made with the four corners in the
// four SSE2 lanes. Each has a plain twin that takes one corner at a time (the
// grid's twin is no shortcut: the caller goes cell by cell). Both forms give
// the same vertex bytes and the same answer for every input, NaN and the
// infinities included: the lanes make setPos's products and sums in its
// order, with its clamps and floors. They save about a quarter of the
// instructions of a box or rectangle (about 260 against 310 for a plain box).
#pragma once

#include <gui/guiVertex.h>

#include <stdint.h>

namespace StdGuiRender
{
// Corner k from p[k] through the whole transform, tc[k] as its texture
// coordinates and mode_tc as its second pair.
void quad_vertices_tuned(GuiVertex v[4], const GuiVertexTransform &tm, const Point2 p[4], const Point2 tc[4], E3DCOLOR c,
                         const int16_t mode_tc[2]);
void quad_vertices_plain(GuiVertex v[4], const GuiVertexTransform &tm, const Point2 p[4], const Point2 tc[4], E3DCOLOR c,
                         const int16_t mode_tc[2]);

// The box l t r b (corners left-top, right-top, right-bottom, left-bottom)
// under a transform without rotation or skew and with finite corners, where
// two conversions per axis serve all four; tc null: all four zero. Inline:
// the boxes and rectangles call it once each.
#if defined(__SSE2__)
inline void box_vertices_tuned(GuiVertex v[4], const GuiVertexTransform &tm, float l, float t, float r, float b,
                               const Point2 tc[4], E3DCOLOR c, const int16_t mode_tc[2])
{
  const __m128 q = _mm_setr_ps(l, r, t, b);
  // (m00 m01 m02 m10) and (m02 m10 m11 m12): the scales and offsets per lane by two shuffles.
  const __m128 r0 = _mm_loadu_ps(&tm.vtm[0][0]), r1 = _mm_loadu_ps(&tm.vtm[0][2]);
  const __m128 pf =
      _mm_add_ps(_mm_mul_ps(q, _mm_shuffle_ps(r0, r1, _MM_SHUFFLE(2, 2, 0, 0))), _mm_shuffle_ps(r1, r1, _MM_SHUFFLE(3, 3, 0, 0)));
  // No corners: the zeros their conversion would give.
  const __m128i tcs =
      tc ? _mm_unpacklo_epi64(GuiVertex::tcFromFloat4(_mm_loadu_ps(&tc[0].x)), GuiVertex::tcFromFloat4(_mm_loadu_ps(&tc[2].x)))
         : _mm_setzero_si128();
  const __m128i m = _mm_set1_epi32((int)((uint16_t)mode_tc[0] | ((uint32_t)(uint16_t)mode_tc[1] << 16)));
  GuiVertex::storeQuad(v, GuiVertex::boxCorners(GuiVertex::posFromFloat4(pf)), _mm_set1_epi32((int)c.u), tcs, m);
}
#endif

inline void box_vertices_plain(GuiVertex v[4], const GuiVertexTransform &tm, float l, float t, float r, float b,
                               const Point2 tc[4], E3DCOLOR c, const int16_t mode_tc[2])
{
  const float pf[4] = {tm.vtm[0][0] * l + tm.vtm[0][2], tm.vtm[0][0] * r + tm.vtm[0][2], tm.vtm[1][1] * t + tm.vtm[1][2],
                       tm.vtm[1][1] * b + tm.vtm[1][2]};
  const Point2 zero[4] = {}, *c4 = tc ? tc : zero;
  const float tf[8] = {c4[0].x, c4[0].y, c4[1].x, c4[1].y, c4[2].x, c4[2].y, c4[3].x, c4[3].y};
  int16_t p[4], q[8];
  GuiVertex::posFromFloat4(pf, p);
  GuiVertex::tcFromFloat4(tf, q);
  GuiVertex::tcFromFloat4(tf + 4, q + 4);
  const int16_t xs[4] = {p[0], p[1], p[1], p[0]}, ys[4] = {p[2], p[2], p[3], p[3]};
  // Read once: the vertex stores could alias the arguments for the compiler.
  const int16_t m0 = mode_tc[0], m1 = mode_tc[1];
  for (int i = 0; i < 4; i++) v[i] = GuiVertex{xs[i], ys[i], c, q[2 * i], q[2 * i + 1], m0, m1};
}

// GuiViewPort::isVisible of the four corners.
bool quad_visible_tuned(const GuiViewPort &vp, Point2 p0, Point2 p1, Point2 p2, Point2 p3);
inline bool quad_visible_plain(const GuiViewPort &vp, Point2 p0, Point2 p1, Point2 p2, Point2 p3)
{
  return vp.isVisible(p0, p1, p2, p3);
}

// The nine cells of a textured grid (cell (c, r) at 3 c + r, from edges
// xs[c] ys[r] to xs[c + 1] ys[r + 1] with texture coordinates us vs on the
// same edges), each what box_vertices gives for it, made from the sixteen
// edges converted once. False, writing nothing, unless the transform is
// unturned and the edges of each axis rise, all finite.
bool grid_vertices_tuned(GuiVertex cells[9][4], const GuiVertexTransform &tm, const float xs[4], const float ys[4],
                         const float us[4], const float vs[4], E3DCOLOR c, const int16_t mode_tc[2]);
inline bool grid_vertices_plain(GuiVertex[9][4], const GuiVertexTransform &, const float[4], const float[4], const float[4],
                                const float[4], E3DCOLOR, const int16_t[2])
{
  return false;
}

// --- the build's choice of each
#if ZARVO_PLAIN_PATHS || !defined(__SSE2__)
#define QUAD_LANES(name) name##_plain
#else
#define QUAD_LANES(name) name##_tuned
#endif
inline void quad_vertices(GuiVertex v[4], const GuiVertexTransform &tm, const Point2 p[4], const Point2 tc[4], E3DCOLOR c,
                          const int16_t mode_tc[2])
{
  QUAD_LANES(quad_vertices)(v, tm, p, tc, c, mode_tc);
}
inline void box_vertices(GuiVertex v[4], const GuiVertexTransform &tm, float l, float t, float r, float b, const Point2 tc[4],
                         E3DCOLOR c, const int16_t mode_tc[2])
{
  QUAD_LANES(box_vertices)(v, tm, l, t, r, b, tc, c, mode_tc);
}
inline bool quad_visible(const GuiViewPort &vp, Point2 p0, Point2 p1, Point2 p2, Point2 p3)
{
  return QUAD_LANES(quad_visible)(vp, p0, p1, p2, p3);
}
inline bool grid_vertices(GuiVertex cells[9][4], const GuiVertexTransform &tm, const float xs[4], const float ys[4],
                          const float us[4], const float vs[4], E3DCOLOR c, const int16_t mode_tc[2])
{
  return QUAD_LANES(grid_vertices)(cells, tm, xs, ys, us, vs, c, mode_tc);
}
#undef QUAD_LANES
} // namespace StdGuiRender
