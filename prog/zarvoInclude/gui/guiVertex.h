// The one vertex of GUI drawing, the 2D view transform that turns pixels into
// its quarter-pixel positions, and the clip rectangle of the GUI context.
//
// Positions are signed 16-bit quarter pixels: the transform carries the factor
// 4 and half a quarter pixel, so the floor taken by setPos rounds to the
// nearest quarter pixel. Texture coordinates are int16 x 4096.
#pragma once

#include <math/color.h>
#include <math/point2.h>
#include <shaders/shaderVdecl.h>

#include <stdint.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// fminf and fmaxf as comparisons the compiler keeps inline: a NaN operand
// gives the other one. Of two zeros either may come back, as from the
// library; the callers' comparisons and conversions read both alike.
inline float gui_fmin(float a, float b)
{
  return a < b || b != b ? a : b;
}
inline float gui_fmax(float a, float b)
{
  return a > b || b != b ? a : b;
}

struct GuiVertexTransform
{
  float vtm[2][3]; // rows (m00 m01 m02) and (m10 m11 m12)

  GuiVertexTransform() { resetViewTm(); }

  void resetViewTm();
  void setViewTm(const float m[2][3]);
  // The images of the x axis, the y axis and the origin, in pixels.
  void setViewTm(Point2 ax, Point2 ay, Point2 ofs);
  // The same map applied before the current transform.
  void addViewTm(Point2 ax, Point2 ay, Point2 ofs);
  // With `pixels` the inverse of the set forms: linear part / 4, translation (t - 0.5) / 4.
  void getViewTm(float m[2][3], bool pixels = false) const;
  static void inverseViewTm(float dst[2][3], const float src[2][3]);
  // Rotation about (cx, cy) in pixels, the y axis turned by angle + skew;
  // `rot` gets (c2, c1, s2, -s1) / (c1 c2 + s1 s2) for the second text texture.
  void setRotViewTm(Color4 &rot, float cx, float cy, float angle, float skew, bool add);
};

struct GuiVertex
{
  int16_t px, py;
  E3DCOLOR color;
  int16_t tc0u, tc0v;
  int16_t tc1u, tc1v;

  // Inline: every vertex of every glyph passes here.
  void setPos(const GuiVertexTransform &tm, float x, float y)
  {
    px = posFromFloat(tm.vtm[0][0] * x + tm.vtm[0][1] * y + tm.vtm[0][2]);
    py = posFromFloat(tm.vtm[1][0] * x + tm.vtm[1][1] * y + tm.vtm[1][2]);
  }
  void setPos(const GuiVertexTransform &tm, Point2 p) { setPos(tm, p.x, p.y); }
  // The floor of a transformed coordinate into int16, saturating; NaN reads
  // as the top of the range.
  static int16_t posFromFloat(float f)
  {
    if (!(f < 32767.f)) return 32767;
    if (f <= -32768.f) return -32768;
    // floor without a libm call: truncate, then step down for negative fractions.
    const int i = (int)f;
    return (int16_t)(f < (float)i ? i - 1 : i);
  }
  // Clamped to the int16 range, never wrapped (8.0 gives 32767).
  static int16_t tcFromFloat(float t)
  {
    const float f = t * 4096.f;
    if (!(f < 32767.f)) return f != f ? 0 : 32767;
    if (f <= -32768.f) return -32768;
    return (int16_t)f; // truncated towards zero
  }
  // posFromFloat and tcFromFloat of four values at once, with the same results.
#if defined(__SSE2__)
  // Lane constants read from memory, as operands of the instructions that
  // use them: built in registers they cost two instructions at every use
  // in a loop that has no register to keep them in.
  struct alignas(16) Lanes
  {
    float v[4];
    __m128 get() const { return _mm_load_ps(v); }
  };
  // 32767, -32768 and 4096 in every lane (guiVertex.cpp): values the
  // compiler does not see, so that it cannot rebuild them in registers.
  static const Lanes kTop, kBottom, kTcScale;
  // The four results in the low four 16-bit lanes (and again in the high four).
  static __m128i posFromFloat4(__m128 v)
  {
    v = _mm_min_ps(v, kTop.get()); // a NaN gives the second operand
    v = _mm_max_ps(v, kBottom.get());
    __m128i i = _mm_cvttps_epi32(v);
    // -1 where truncating went up, which makes it the floor.
    i = _mm_add_epi32(i, _mm_castps_si128(_mm_cmplt_ps(v, _mm_cvtepi32_ps(i))));
    return _mm_packs_epi32(i, i);
  }
  static __m128i tcFromFloat4(__m128 t)
  {
    __m128 v = _mm_mul_ps(t, kTcScale.get());
    v = _mm_and_ps(v, _mm_cmpord_ps(v, v)); // a NaN reads 0
    v = _mm_max_ps(_mm_min_ps(v, kTop.get()), kBottom.get());
    const __m128i i = _mm_cvttps_epi32(v);
    return _mm_packs_epi32(i, i);
  }
  // The four vertices of a quad from 32-bit corner words: positions, colours,
  // texture coordinates 0 and 1, corner k in lane k of each.
  static void storeQuad(GuiVertex *v, __m128i pos, __m128i color, __m128i tc0, __m128i tc1)
  {
    const __m128i a0 = _mm_unpacklo_epi32(pos, color), b0 = _mm_unpacklo_epi32(tc0, tc1);
    const __m128i a1 = _mm_unpackhi_epi32(pos, color), b1 = _mm_unpackhi_epi32(tc0, tc1);
    _mm_storeu_si128((__m128i *)v, _mm_unpacklo_epi64(a0, b0));
    _mm_storeu_si128((__m128i *)(v + 1), _mm_unpackhi_epi64(a0, b0));
    _mm_storeu_si128((__m128i *)(v + 2), _mm_unpacklo_epi64(a1, b1));
    _mm_storeu_si128((__m128i *)(v + 3), _mm_unpackhi_epi64(a1, b1));
  }
  // Corner words (x0 y0) (x1 y0) (x1 y1) (x0 y1) of the lanes x0 x1 y0 y1.
  static __m128i boxCorners(__m128i p)
  {
    return _mm_unpacklo_epi16(_mm_shufflelo_epi16(p, _MM_SHUFFLE(0, 1, 1, 0)), _mm_shufflelo_epi16(p, _MM_SHUFFLE(3, 3, 2, 2)));
  }
#endif
  static void posFromFloat4(const float f[4], int16_t out[4])
  {
#if defined(__SSE2__)
    _mm_storel_epi64((__m128i *)out, posFromFloat4(_mm_loadu_ps(f)));
#else
    for (int k = 0; k < 4; k++) out[k] = posFromFloat(f[k]);
#endif
  }
  static void tcFromFloat4(const float t[4], int16_t out[4])
  {
#if defined(__SSE2__)
    _mm_storel_epi64((__m128i *)out, tcFromFloat4(_mm_loadu_ps(t)));
#else
    for (int k = 0; k < 4; k++) out[k] = tcFromFloat(t[k]);
#endif
  }
  void setTc0(float u, float v)
  {
    tc0u = tcFromFloat(u), tc0v = tcFromFloat(v);
  }
  void setTc0(Point2 t)
  {
    setTc0(t.x, t.y);
  }

  // The standard context's transform (stdGuiRender.cpp).
  static void resetViewTm();
  static void setViewTm(const float m[2][3]);
  static void setViewTm(Point2 ax, Point2 ay, Point2 ofs, bool add);
  static void getViewTm(float m[2][3], bool pixels = false);
  static void inverseViewTm(float dst[2][3], const float src[2][3])
  {
    GuiVertexTransform::inverseViewTm(dst, src);
  }
  static void setRotViewTm(float cx, float cy, float angle, float skew, bool add);

  // Position short2, colour, texture coordinates 0 and 1 as short2.
  static const CompiledShaderChannelId channels[4];
};
static_assert(sizeof(GuiVertex) == 16);

// A clip rectangle in logical pixels; an empty one has all four at 0.
struct GuiViewPort
{
  float left = 0, top = 0, right = 0, bottom = 0;
  bool applied = false; // a device viewport for it has been recorded
  bool isNull = true;

  void normalize();
  void setEmpty() { left = top = right = bottom = 0, isNull = true; }
  // The bounding box of the four points touches the rectangle (isNull not consulted).
  bool isVisible(Point2 p0, Point2 p1, Point2 p2, Point2 p3) const;
  bool isVisibleBox(float l, float t, float r, float b) const { return r >= left && b >= top && l <= right && t <= bottom; }
  // Cuts `other` (normalised first) to this rectangle; empty when they miss.
  void clipView(GuiViewPort &other) const;
  void dump(const char *name = nullptr) const;
  bool sameRect(const GuiViewPort &o) const { return left == o.left && top == o.top && right == o.right && bottom == o.bottom; }
};
