// Small helpers the particle classes share: the effects' own random
// sequences (the step of the engine's global one), the identity curve a
// factory starts with, and the texture id an effect holds.
#pragma once

#include <commonFx/cubicCurve.h>
#include <math/matrix.h>
#include <math/point3.h>
#include <startup/globals.h>
#include <gameRes/gameResources.h>
#include <gameRes/paramScript.h>
#include <memory/memAlloc.h>

#include <string.h>
#include <emmintrin.h>

#include <stdint.h>

namespace fxsim
{
// Below this squared length a vector has no direction.
const float TINY_SQ = 1.5999999e-37f;

// seed = seed * 1103515245 + 12345 (mod 2^32); the draw is bits 16..30.
inline int step_rnd(int &seed)
{
  seed = (int)((uint32_t)seed * 1103515245u + 12345u);
  return ((uint32_t)seed >> 16) & 0x7FFF;
}
// A fresh seed: one draw of the engine's global sequence.
inline int global_seed_draw()
{
  return step_rnd(g_rnd_seed);
}

inline float urnd(int r)
{
  return r / 32768.f;
}
inline float srnd(int r)
{
  return (2 * r - 32768) / 32768.f;
}

inline Point3 unit_or_zero(const Point3 &v)
{
  const float l2 = v.lengthSq();
  return l2 > TINY_SQ ? v * (1.f / sqrtf(l2)) : Point3{0, 0, 0};
}

// The single cubic that yields its argument.
inline void cubic_identity(CubicCurveSampler &c)
{
  c = CubicCurveSampler();
  c.n = 1;
  c.c[0] = 0, c.c[1] = 1, c.c[2] = 0, c.c[3] = 0;
}

// A colour channel as a byte: 0 from 0 down (and for NaN), 255 from 1 up,
// else floor(256 c).
inline unsigned unit_to_byte(float c)
{
  if (!(c > 0)) return 0;
  if (c >= 1) return 255;
  const int b = (int)(256.f * c);
  return b > 255 ? 255u : (unsigned)b;
}

inline bool tex_id_valid(int id)
{
  return id >= 1 && id <= 0xFFFF;
}

// A curve's coefficients copied into a render loop's locals: stores into the
// render records cannot alias them, so they stay in registers. Segmented
// curves are sampled through their owner.
struct LocalCurve
{
  int n;
  float c0, c1, c2, c3;
  const CubicCurveSampler *src;
  explicit LocalCurve(const CubicCurveSampler &c) : n(c.n), c0(c.c[0]), c1(c.c[1]), c2(c.c[2]), c3(c.c[3]), src(&c)
  {
    n = n >= 2 && c.segments ? 2 : (n >= 1 ? 1 : 0);
  }
  float at(float x) const
  {
    if (n <= 0) return c0;
    if (n == 1) return c0 + x * (c1 + x * (c2 + x * c3));
    return src->sample(x);
  }
};
// A copy of n records from memalloc_default, null for none.
template<typename T> T *dup_array(const T *src, int n)
{
  if (!src || n <= 0) return nullptr;
  T *p = (T *)memalloc_default(sizeof(T) * (size_t)n);
  memcpy((void *)p, src, sizeof(T) * (size_t)n);
  return p;
}

// Resolves a blob's texture reference through `cb`, keeping the one
// reference only when it is a managed texture: its id, else -1.
inline int take_tex_ref(BaseParamScriptLoadCB *cb, int ref_index)
{
  GameResource *ref = cb ? (GameResource *)cb->getReference(ref_index) : nullptr;
  const int id = gameres_ptr_tex_id(ref);
  if (!id && !gameres_ptr_is_none(ref)) release_gameres_or_texres(ref);
  return id ? id : -1;
}
// A sorted particle's key: the clip-space depth of its world position
// under the global matrix (row vectors), at least 0.
inline float clip_depth_key(const Point3 &p, const TMatrix4 &G)
{
  const float z = p.x * G.m[0][2] + p.y * G.m[1][2] + p.z * G.m[2][2] + G.m[3][2];
  return z > 0 ? z : 0.f;
}

// --- four particles at a time -------------------------------------------
// The batched render loops run the scalar loops' operations on four
// particles per instruction, in the same order: SSE's add, multiply, divide
// and square root round as the scalar ones do, so the records come out bit
// for bit as the one-particle loops write them.
namespace simd
{
typedef __m128 F4;
inline F4 splat(float v)
{
  return _mm_set1_ps(v);
}
// m ? a : b, lane by lane.
inline F4 sel(F4 m, F4 a, F4 b)
{
  return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b));
}
inline F4 add(F4 a, F4 b)
{
  return _mm_add_ps(a, b);
}
inline F4 sub(F4 a, F4 b)
{
  return _mm_sub_ps(a, b);
}
inline F4 mul(F4 a, F4 b)
{
  return _mm_mul_ps(a, b);
}
inline F4 div(F4 a, F4 b)
{
  return _mm_div_ps(a, b);
}
inline F4 abs(F4 a)
{
  return _mm_andnot_ps(_mm_set1_ps(-0.f), a);
}
inline F4 bits(uint32_t u)
{
  return _mm_castsi128_ps(_mm_set1_epi32((int)u));
}

struct V3
{
  F4 x, y, z;
};
inline V3 add(const V3 &a, const V3 &b)
{
  return {add(a.x, b.x), add(a.y, b.y), add(a.z, b.z)};
}
inline V3 sub(const V3 &a, const V3 &b)
{
  return {sub(a.x, b.x), sub(a.y, b.y), sub(a.z, b.z)};
}
inline V3 mul(const V3 &a, F4 k)
{
  return {mul(a.x, k), mul(a.y, k), mul(a.z, k)};
}
inline V3 sel(F4 m, const V3 &a, const V3 &b)
{
  return {sel(m, a.x, b.x), sel(m, a.y, b.y), sel(m, a.z, b.z)};
}
// Point3::lengthSq and the cross product %.
inline F4 length_sq(const V3 &a)
{
  return add(add(mul(a.x, a.x), mul(a.y, a.y)), mul(a.z, a.z));
}
inline V3 cross(const V3 &a, const V3 &b)
{
  return {sub(mul(a.y, b.z), mul(a.z, b.y)), sub(mul(a.z, b.x), mul(a.x, b.z)), sub(mul(a.x, b.y), mul(a.y, b.x))};
}
// unit_or_zero.
inline V3 unit_or_zero(const V3 &v)
{
  const F4 l2 = length_sq(v);
  const F4 k = div(splat(1.f), _mm_sqrt_ps(l2));
  const F4 m = _mm_cmpgt_ps(l2, splat(TINY_SQ));
  const F4 z = _mm_setzero_ps();
  return {sel(m, mul(v.x, k), z), sel(m, mul(v.y, k), z), sel(m, mul(v.z, k), z)};
}

// A TMatrix's twelve entries, each in all four lanes.
struct Tm4
{
  F4 m[4][3];
  explicit Tm4(const TMatrix &t)
  {
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 3; j++) m[i][j] = splat(t.m[i][j]);
  }
  // TMatrix * p, its row j alone.
  F4 row(int j, const V3 &p) const { return add(add(add(mul(m[0][j], p.x), mul(m[1][j], p.y)), mul(m[2][j], p.z)), m[3][j]); }
  V3 point(const V3 &p) const { return {row(0, p), row(1, p), row(2, p)}; }
  // TMatrix % v.
  F4 vecRow(int j, const V3 &v) const { return add(add(mul(m[0][j], v.x), mul(m[1][j], v.y)), mul(m[2][j], v.z)); }
  V3 vec(const V3 &v) const { return {vecRow(0, v), vecRow(1, v), vecRow(2, v)}; }
};

// A curve sampled as CubicCurveSampler::sample does, for curves that need
// no segment table (batchable()).
struct Curve4
{
  F4 c0, c1, c2, c3;
  bool constant;
  static bool batchable(const CubicCurveSampler &c) { return c.n <= 1 || !c.segments; }
  explicit Curve4(const CubicCurveSampler &c)
      : c0(splat(c.c[0])), c1(splat(c.c[1])), c2(splat(c.c[2])), c3(splat(c.c[3])), constant(c.n <= 0)
  {
  }
  F4 at(F4 x) const
  {
    if (constant) return c0;
    return add(c0, mul(x, add(c1, mul(x, add(c2, mul(x, c3))))));
  }
};

// A curve's cubic c0 + x (c1 + x (c2 + x c3)) in all four lanes, for the
// fill loops' curve records (members c0..c3).
struct Cubic4
{
  F4 c0, c1, c2, c3;
  template<class Curve> explicit Cubic4(const Curve &c) : c0(splat(c.c0)), c1(splat(c.c1)), c2(splat(c.c2)), c3(splat(c.c3)) {}
  F4 at(F4 x) const { return add(c0, mul(x, add(c1, mul(x, add(c2, mul(x, c3)))))); }
};
// Clamped to [0, 1] lane by lane; NaN gives 0.
inline F4 clamp01_4(F4 v)
{
  const F4 one = splat(1.f);
  v = _mm_and_ps(_mm_cmpgt_ps(v, _mm_setzero_ps()), v);
  return sel(_mm_cmplt_ps(v, one), v, one);
}
// A colour channel's byte: clamp01_4(v) * 256 truncated, at most 255.
inline __m128i to_byte4(F4 v)
{
  const __m128i b = _mm_cvttps_epi32(mul(clamp01_4(v), splat(256.f))), b255 = _mm_set1_epi32(255);
  const __m128i over = _mm_cmpgt_epi32(b, b255);
  return _mm_or_si128(_mm_and_si128(over, b255), _mm_andnot_si128(over, b));
}

// The first 4 x 4 floats of four records, stored as rows a..d are given in
// columns: lane i of every argument goes to record i.
inline void store_rows(float *r0, float *r1, float *r2, float *r3, int at, F4 a, F4 b, F4 c, F4 d)
{
  _MM_TRANSPOSE4_PS(a, b, c, d);
  _mm_storeu_ps(r0 + at, a);
  _mm_storeu_ps(r1 + at, b);
  _mm_storeu_ps(r2 + at, c);
  _mm_storeu_ps(r3 + at, d);
}
// Four rows of four floats at `at` in four records, as columns.
inline void load_rows(const float *r0, const float *r1, const float *r2, const float *r3, int at, F4 &a, F4 &b, F4 &c, F4 &d)
{
  a = _mm_loadu_ps(r0 + at), b = _mm_loadu_ps(r1 + at), c = _mm_loadu_ps(r2 + at), d = _mm_loadu_ps(r3 + at);
  _MM_TRANSPOSE4_PS(a, b, c, d);
}
} // namespace simd
} // namespace fxsim
