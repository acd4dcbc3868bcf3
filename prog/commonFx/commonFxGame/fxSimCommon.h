// Small helpers the particle classes share: the effects' own random
// sequences (the step of the engine's global one), the identity curve a
// factory starts with, and the texture id an effect holds.
#pragma once

#include <commonFx/cubicCurve.h>
#include <math/point3.h>
#include <startup/globals.h>
#include <gameRes/gameResources.h>
#include <gameRes/paramScript.h>
#include <memory/memAlloc.h>

#include <string.h>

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
} // namespace fxsim
