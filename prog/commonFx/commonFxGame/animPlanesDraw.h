// The drawing of the animated-planes classes: the per-frame state, the
// curve reading and colour packing they share, and the loop that turns
// each visible plane into a drawing record, a template over the class's
// descriptions and its texture coordinates so that neither costs a call.
#pragma once

#include <commonFx/animPlanesFx.h>

#include <libFx/effectsInterface.h>
#include <math/matrix.h>

#include <math.h>

namespace animplanes
{
const float TINY_SQ = 1.6e-37f;
const float TWO_PI = 6.2831855f;

// A NaN comes out as 0.
inline float clamp01(float v)
{
  v = v > 0 ? v : 0.f;
  return v < 1 ? v : 1.f;
}

// 0 at or below 0, 255 at or above 1, else floor(256 c).
inline unsigned to_byte(float c)
{
  const int b = (int)(clamp01(c) * 256.f);
  return b > 255 ? 255u : (unsigned)b;
}

// The plane's time on a curve, and the curve read at it by the time's
// mode. Forced inline: a frame reads twelve curves a plane.
[[gnu::always_inline]] inline float curve_time(const AnimPlaneCurveTime &time, float life_frac, float rnd)
{
  return life_frac * time.timeScale - time.offsetFrom + rnd * (time.offsetFrom - time.offsetTo);
}

// floorf without a library call: below 2^23 through an int, above it t is
// whole already (a NaN stays one).
[[gnu::always_inline]] inline float floor_of(float t)
{
  if (!(fabsf(t) < 8388608.f)) return t;
  const float f = (float)(int)t;
  return f > t ? f - 1 : f;
}

[[gnu::always_inline]] inline float sample_by_mode(const CubicCurveSampler &curve, int mode, float t)
{
  if (mode == AnimPlaneCurveTime::MODE_ACCUMULATE)
  {
    // A rising curve keeps rising from period to period.
    const float n = floor_of(t);
    return curve.sample(t - n) + n * (curve.sample(1) - curve.sample(0));
  }
  // Repeat, clamp or unbounded: one sample. The clamp has no branches (a
  // NaN time reads the curve at 0).
  if (mode == AnimPlaneCurveTime::MODE_CLAMP)
    t = clamp01(t);
  else if (mode == AnimPlaneCurveTime::MODE_REPEAT)
    t -= floor_of(t);
  // Single cubics, what most curves hold, first.
  const float *c = curve.c;
  if (curve.n == 1) return c[0] + t * (c[1] + t * (c[2] + t * c[3]));
  return curve.sample(t);
}

[[gnu::always_inline]] inline float curve_at(const CubicCurveSampler &curve, const AnimPlaneCurveTime &time, float f, float rnd)
{
  return sample_by_mode(curve, time.mode, curve_time(time, f, rnd));
}

[[gnu::always_inline]] inline float scalar_at(const AnimPlaneScalar &s, float f, float rnd)
{
  return s.value * curve_at(s.curve, s.time, f, rnd);
}

// k / 255 for each byte, exactly as the division gives it.
struct ByteFractions
{
  float v[256];
  constexpr ByteFractions() : v()
  {
    for (int i = 0; i < 256; i++) v[i] = i / 255.f;
  }
};
inline constexpr ByteFractions byte_fraction;

// What one frame's drawing reads besides the planes.
struct DrawFrame
{
  Point3 R, Up, C; // camera right, up and position
  bool sorted;
  TMatrix4 G; // view-projection, when sorted
  bool hasEmitter;
  TMatrix B;       // the placement times the emitter's, with an emitter
  float halfScale; // half the placement's scale
  float colorScale;
  bool useColorMult, quarterAlpha;
  Color3 colorMult;
};

// Reads the view and the emitter and sizes the draw order.
void begin_draw(AnimPlanesFxBase &fx, DrawFrame &fr);
// Sets the shader block's state and hands the records over.
void end_draw(AnimPlanesFxBase &fx);

// Fills fx.flatParts from the planes and `descs` (one a plane); a record
// not drawn gets sort key 0. `tex_coords(record, description, life
// fraction)` sets the texture rectangle of a drawn one.
template<typename Params, typename TexFn>
void fill_planes(AnimPlanesFxBase &fx, const DrawFrame &frame, const Params *descs, const TexFn &tex_coords)
{
  using AnimPlane = AnimPlanesFxBase::AnimPlane;
  // Everything the loop reads but the planes and descriptions, in locals:
  // stores into the records cannot alias them, so they stay in registers.
  const DrawFrame fr = frame;
  const TMatrix tm = fx.tm;
  const AnimPlane *const planes = fx.planes;
  StandardFxParticle *const out = fx.flatParts;
  const int count = fx.planeCount;
  for (int i = 0; i < count; i++)
  {
    const AnimPlane &p = planes[i];
    StandardFxParticle &r = out[i];
    const Params &d = descs[i];
    const AnimPlanePlacement &pl = d.placement;
    r.sortKey = 0;
    if (!(p.life > 0) || p.age < 0 || (pl.attachToEmitter && !fr.hasEmitter)) continue;
    const float f = p.age / p.life;
    const float h = fr.halfScale * scalar_at(d.size, f, p.rnd[0]);
    if (!(h > 0)) continue;

    // W = P * the plane's matrix, P the emitter's placement for attached
    // planes. A plane not aligned to a normal started with identity axes.
    const TMatrix &P = pl.attachToEmitter ? fr.B : tm;
    const Point3 P0 = P.getcol(0), P1 = P.getcol(1), P2 = P.getcol(2);
    const auto turned = [&](const Point3 &v) { return P0 * v.x + P1 * v.y + P2 * v.z; };
    const bool ident = !pl.alignToNormal;
    const Point3 X = ident ? P0 : turned(p.tm.getcol(0)), Y = ident ? P1 : turned(p.tm.getcol(1)),
                 Z = ident ? P2 : turned(p.tm.getcol(2));
    const float lx = scalar_at(d.offsetX, f, p.rnd[8]) + pl.offset.x, ly = scalar_at(d.offsetY, f, p.rnd[8]) + pl.offset.y,
                lz = scalar_at(d.offsetZ, f, p.rnd[8]) + pl.offset.z;
    Point3 pos = turned(p.tm.getcol(3)) + P.getcol(3) + X * lx + Y * ly + Z * lz;
    if (fabsf(pl.cameraOffset) >= 1.1920929e-07f)
    {
      const Point3 toCam = fr.C - pos;
      const float l2 = toCam.lengthSq();
      if (l2 > TINY_SQ) pos += toCam * (pl.cameraOffset / sqrtf(l2));
    }
    r.pos = pos;
    if (fr.sorted)
    {
      const float depth = pos.x * fr.G.m[0][2] + pos.y * fr.G.m[1][2] + pos.z * fr.G.m[2][2] + fr.G.m[3][2];
      r.sortKey = depth > 0 ? depth : 0.f;
    }
    else
      r.sortKey = 1;

    const E3DCOLOR base = d.color.color;
    const AnimPlaneRgbCurves &rgb = d.rgb;
    const float trgb = curve_time(rgb.time, f, p.rnd[3]);
    float cr = clamp01(byte_fraction.v[base.r()] * sample_by_mode(rgb.red, rgb.time.mode, trgb));
    float cg = clamp01(byte_fraction.v[base.g()] * sample_by_mode(rgb.green, rgb.time.mode, trgb));
    float cb = clamp01(byte_fraction.v[base.b()] * sample_by_mode(rgb.blue, rgb.time.mode, trgb));
    float ca = clamp01(curve_at(d.color.alphaCurve.curve, d.color.alphaCurve.time, f, p.rnd[1]) * byte_fraction.v[base.a()]);
    const float br = fr.colorScale * curve_at(d.color.brightnessCurve.curve, d.color.brightnessCurve.time, f, p.rnd[2]);
    cr *= br, cg *= br, cb *= br;
    if (fr.useColorMult) cr *= fr.colorMult.r, cg *= fr.colorMult.g, cb *= fr.colorMult.b;
    if (fr.quarterAlpha) ca = d.color.alphaFactor * 0.25f * ca;
    r.color = E3DCOLOR::make(to_byte(cr), to_byte(cg), to_byte(cb), to_byte(ca));

    const float phi = TWO_PI * (p.startAngle + p.spinSign * scalar_at(d.spin, f, p.rnd[5]));
    const float c = cosf(phi), s = sinf(phi);
    Point3 U, V;
    if (pl.facing == AnimPlanePlacement::FACING_CAMERA)
    {
      U = (fr.R * c + fr.Up * s) * h;
      V = (fr.R * s - fr.Up * c) * h;
    }
    else
    {
      const float ax = TWO_PI * scalar_at(d.rotateX, f, p.rnd[4]), az = TWO_PI * scalar_at(d.rotateZ, f, p.rnd[4]);
      const float cx = cosf(ax), sx = sinf(ax), cz = cosf(az), sz = sinf(az);
      // About z first, then about x.
      auto turn = [&](const Point3 &v)
      {
        const Point3 a{v.x * cz + v.y * sz, -v.x * sz + v.y * cz, v.z};
        return Point3{a.x, a.y * cx + a.z * sx, -a.y * sx + a.z * cx};
      };
      if (pl.facing == AnimPlanePlacement::FACING_AXIS)
      {
        // Keeps the turned y axis and faces the camera about it.
        const Point3 A = turn(Y) * h;
        Point3 N = (pos - fr.C) % A;
        const float n2 = N.lengthSq();
        N = n2 > TINY_SQ ? N * (h / sqrtf(n2)) : Point3{0, 0, 0};
        U = N * c + A * s;
        V = A * c - N * s;
      }
      else
      {
        const Point3 A = turn(X) * h, D = turn(Z) * h;
        U = A * c + D * s;
        V = D * c - A * s;
      }
    }
    r.xAxis = U * scalar_at(d.width, f, p.rnd[6]);
    r.yAxis = V * scalar_at(d.height, f, p.rnd[7]);
    tex_coords(r, d, f);
  }
}
} // namespace animplanes
