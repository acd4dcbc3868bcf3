// FlowPs drawing: live particles to flat quads (curves at the normalised
// age, camera- or velocity-facing axes, motion stretch, atlas frames),
// handed to the effects renderer (unsorted ones a run at a time as they are
// filled, four particles at a time); and the optional statistics.
#include <commonFx/flowPs.h>
#include <commonFx/fxSinCos.h>

#include "fxSimCommon.h"

#include <gameRes/gameResources.h>
#include <kernel/refTime.h>
#include <libFx/effectsInterface.h>
#include <libFx/fxClones.h>
#include <math/matrix.h>
#include <memory/memAlloc.h>
#include <shaders/shaderGlobal.h>

#include <limits.h>
#include <math.h>
#include <string.h>

namespace
{
const float TINY_SQ = 1.5999999e-37f;
const int MAX_FRAME_TABLE = 256;

bool gather = false;
DynTab<StatFlowPs> stats(midmem);

// In this form the compiler keeps it to a max and a min without branches;
// a NaN comes out as 0.
inline float clamp01(float v)
{
  v = v > 0 ? v : 0.f;
  return v < 1 ? v : 1.f;
}

// floor(256 k) for k in [0, 1), 255 for 1.
inline unsigned to_byte(float k)
{
  const int b = (int)(clamp01(k) * 256.f);
  return b > 255 ? 255u : (unsigned)b;
}

// A curve's coefficients held in the render loop's own locals: stores into
// the render array cannot alias them, so they stay in registers. Segmented
// curves are sampled through their owner.
struct LocalCurve
{
  int n;
  float c0, c1, c2, c3;
  const CubicCurveSampler *src;
  explicit LocalCurve(const CubicCurveSampler &c) : n(c.n), c0(c.c[0]), c1(c.c[1]), c2(c.c[2]), c3(c.c[3]), src(&c)
  {
    if (n >= 2 && c.segments)
      n = 2;
    else if (n >= 1)
      n = 1;
  }
  template<bool CUBIC = false> float at(float x) const
  {
    if (CUBIC) return c0 + x * (c1 + x * (c2 + x * c3));
    if (n <= 0) return c0;
    if (n == 1) return c0 + x * (c1 + x * (c2 + x * c3));
    return src->sample(x);
  }
};

inline Point3 unit_or_zero(const Point3 &v)
{
  const float l2 = v.lengthSq();
  return l2 > TINY_SQ ? v * (1.f / sqrtf(l2)) : Point3{0, 0, 0};
}

inline Point3 cross(const Point3 &a, const Point3 &b)
{
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline float dot(const Point3 &a, const Point3 &b)
{
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
} // namespace

namespace
{
// Everything the fill loop reads besides the pools, gathered once a frame.
struct FillParams
{
  Point3 R, U, C;
  TMatrix4 G;
  TMatrix pm;
  Color4 cm;
  float br, bg, bb, ba, S, alphaK, halfSize, pscale, stretch, stretchK, animCycles, du, dv;
  int F, columns;
  bool colorMultOn, quarterAlpha, aligned;
  const float *frameUv;
  LocalCurve redC, greenC, blueC, alphaC, sizeC;
};

// A frame index brought into 0..F-1. One cycle over (a random phase within
// one cycle) needs no division.
inline int wrap_frame(int fi, int F)
{
  if ((unsigned)fi < (unsigned)F) return fi;
  if (fi >= F && fi < 2 * F) return fi - F;
  fi %= F;
  return fi < 0 ? fi + F : fi;
}

// One drawn particle's record; c and sn the cosine and sine of its angle.
template<bool SORTED, bool NEED_W, bool CUBIC>
inline void write_record(const FillParams &k, const FlowParticle &p, StandardFxParticle &q, float c, float sn)
{
  q.pos = k.pm * p.pos;
  if (SORTED)
  {
    const float depth = q.pos.x * k.G.m[0][2] + q.pos.y * k.G.m[1][2] + q.pos.z * k.G.m[2][2] + k.G.m[3][2];
    q.sortKey = depth < 0 ? 0.f : depth;
  }
  else
    q.sortKey = 1;
  const float t = 1 - p.lifeLeft / p.lifeTotal;

  float r = clamp01(k.redC.at<CUBIC>(t) * k.br) * k.S, g = clamp01(k.greenC.at<CUBIC>(t) * k.bg) * k.S,
        b = clamp01(k.blueC.at<CUBIC>(t) * k.bb) * k.S, a = clamp01(k.alphaC.at<CUBIC>(t) * k.ba);
  if (k.colorMultOn) r *= k.cm.r, g *= k.cm.g, b *= k.cm.b, a *= k.cm.a;
  if (k.quarterAlpha) a *= k.alphaK;
  q.color = E3DCOLOR::make(to_byte(r), to_byte(g), to_byte(b), to_byte(a));

  const float size = k.sizeC.at<CUBIC>(t) * k.halfSize * k.pscale;
  Point3 u, v;
  if (NEED_W)
  {
    const Point3 W = k.pm % p.vel;
    Point3 P = k.R, Q = k.U;
    if (k.aligned)
    {
      const float ax = fabsf(W.x), ay = fabsf(W.y), az = fabsf(W.z);
      Point3 aux;
      if (ay > ax)
        aux = az > ax ? Point3{1, 0, 0} : Point3{0, 0, 1};
      else
        aux = az > ay ? Point3{0, 1, 0} : Point3{1, 0, 1};
      P = unit_or_zero(cross(W, aux));
      Q = unit_or_zero(cross(W, P));
    }
    u = (P * c + Q * sn) * size, v = (P * sn - Q * c) * size;
    if (k.stretch != 0)
    {
      const Point3 nv = unit_or_zero(k.C - q.pos);
      const Point3 V = W * k.stretchK;
      const Point3 Vp = V - nv * dot(nv, V);
      const float l2 = Vp.lengthSq();
      if (l2 != 0)
      {
        const Point3 w = Vp * (1.f / sqrtf(sqrtf(l2)));
        u += w * dot(w, u);
        v += w * dot(w, v);
      }
    }
  }
  else
    u = (k.R * c + k.U * sn) * size, v = (k.R * sn - k.U * c) * size;
  q.xAxis = u, q.yAxis = v;

  const int F = k.F;
  const int fi = wrap_frame((int)floorf((t * k.animCycles + p.phase) * F), F);
  q.dUx = k.du, q.dVx = 0, q.dUy = 0, q.dVy = k.dv;
  if (k.frameUv)
    q.u = k.frameUv[2 * fi], q.v = k.frameUv[2 * fi + 1];
  else
    q.u = (fi % k.columns) * k.du, q.v = (fi / k.columns) * k.dv;
}

// The loop once per combination of the depth sort and the velocity-facing
// work, so the common frame tests neither per particle; CUBIC when all five
// curves are single cubics, evaluated without the choice of form.
template<bool SORTED, bool NEED_W, bool CUBIC>
int fill_quads(const FillParams &in, const FlowParticle *const pool, const int count, StandardFxParticle *const out)
{
  // A copy held here (see LocalCurve): stores into `out` cannot alias it.
  const FillParams k = in;
  // The rotations of a block first: a call to sinf and cosf clobbers every
  // vector register, and the quad loop then keeps its state in them.
  enum
  {
    BLOCK = 64
  };
  float cosBlock[BLOCK], sinBlock[BLOCK];
  int n = 0;
  for (int i = 0; i < count; i++)
  {
    const int slot = i % BLOCK;
    if (slot == 0)
      for (int j = i, e = count - i < BLOCK ? count : i + BLOCK; j < e; j++)
        if (pool[j].lifeLeft != 0) cosBlock[j - i] = cosf(pool[j].angle), sinBlock[j - i] = sinf(pool[j].angle);
    const FlowParticle &p = pool[i];
    StandardFxParticle &q = out[n];
    if (p.lifeLeft == 0)
    {
      if (SORTED) q.sortKey = 0, n++;
      continue;
    }
    write_record<SORTED, NEED_W, CUBIC>(k, p, q, cosBlock[slot], sinBlock[slot]);
    n++;
  }
  return n;
}

// Where a batched fill stands in the pool, kept across the calls of one
// drawing: the next particle and the rotations of the block it is in.
struct QuadCursor
{
  enum
  {
    BLOCK = 64,
    ANGLE_STRIDE = sizeof(FlowParticle) / sizeof(float)
  };
  int next = 0, blockStart = 0, blockEnd = 0;
  float cosBlock[BLOCK], sinBlock[BLOCK];
};

// fill_quads<SORTED, false, true> on four drawn particles at a time (the
// rest one by one), bit for bit: records 0..cap-1 of `out` from the
// cursor's particle on; answers the records written.
template<bool SORTED>
inline __attribute__((always_inline)) int fill_quads_batched(const FillParams &k, const FlowParticle *const pool, const int count,
                                                             QuadCursor &cur, StandardFxParticle *const out, const int cap)
{
  using namespace fxsim::simd;
  static_assert(sizeof(FlowParticle) == 11 * sizeof(float) && sizeof(StandardFxParticle) == 18 * sizeof(float));
  const Tm4 M(k.pm);
  const __m128 zero = _mm_setzero_ps(), one = splat(1.f);
  const __m128 g0 = splat(k.G.m[0][2]), g1 = splat(k.G.m[1][2]), g2 = splat(k.G.m[2][2]), g3 = splat(k.G.m[3][2]);
  const __m128 br = splat(k.br), bg = splat(k.bg), bb = splat(k.bb), ba = splat(k.ba), S = splat(k.S);
  const __m128 cmr = splat(k.cm.r), cmg = splat(k.cm.g), cmb = splat(k.cm.b), cma = splat(k.cm.a), alphaK = splat(k.alphaK);
  const __m128 halfSize = splat(k.halfSize), pscale = splat(k.pscale), animCycles = splat(k.animCycles);
  const __m128 frames = splat((float)k.F), cols = splat((float)k.columns), du = splat(k.du), dv = splat(k.dv);
  const V3 R{splat(k.R.x), splat(k.R.y), splat(k.R.z)}, U{splat(k.U.x), splat(k.U.y), splat(k.U.z)};
  const Cubic4 red(k.redC), green(k.greenC), blue(k.blueC), alphaC(k.alphaC), sizeC(k.sizeC);
  // Frame indices come out of a float division exactly below 2^24 frames.
  const bool vectorFrames = k.F < (1 << 24);
  const __m128i Fi = _mm_set1_epi32(k.F), twoF = _mm_set1_epi32(vectorFrames ? 2 * k.F : 0);
  const __m128i intMin = _mm_set1_epi32(INT_MIN);

  float pc[4], ps[4];
  int pend[4], po[4], np = 0;
  int w = 0, i = cur.next;
  for (; i < count && w < cap; i++)
  {
    if (i >= cur.blockEnd)
    {
      // Free slots are turned too: four lanes cost less than skipping them.
      cur.blockStart = i, cur.blockEnd = count - i < QuadCursor::BLOCK ? count : i + QuadCursor::BLOCK;
      fxsim::sincos_strided(&pool[i].angle, QuadCursor::ANGLE_STRIDE, cur.blockEnd - i, cur.sinBlock, cur.cosBlock);
    }
    if (pool[i].lifeLeft == 0)
    {
      if (SORTED) out[w++].sortKey = 0;
      continue;
    }
    pc[np] = cur.cosBlock[i - cur.blockStart], ps[np] = cur.sinBlock[i - cur.blockStart];
    pend[np] = i, po[np++] = w++;
    if (np < 4) continue;
    np = 0;
    const float *r[4] = {(const float *)&pool[pend[0]], (const float *)&pool[pend[1]], (const float *)&pool[pend[2]],
                         (const float *)&pool[pend[3]]};
    // Floats 0..3, 4..7 and 7..10 of each record: the last row stays inside it.
    __m128 px, py, pz, vx, vy, vz, lifeLeft, lifeTotal, lifeTotal2, angle, spin, phase;
    load_rows(r[0], r[1], r[2], r[3], 0, px, py, pz, vx);
    load_rows(r[0], r[1], r[2], r[3], 4, vy, vz, lifeLeft, lifeTotal);
    load_rows(r[0], r[1], r[2], r[3], 7, lifeTotal2, angle, spin, phase);
    (void)vx, (void)vy, (void)vz, (void)lifeTotal2, (void)angle, (void)spin;

    const V3 pos = M.point(V3{px, py, pz});
    __m128 key = one;
    if (SORTED)
    {
      const __m128 depth = add(add(add(mul(pos.x, g0), mul(pos.y, g1)), mul(pos.z, g2)), g3);
      key = _mm_andnot_ps(_mm_cmplt_ps(depth, zero), depth);
    }
    const __m128 t = sub(one, div(lifeLeft, lifeTotal));
    __m128 rr = mul(clamp01_4(mul(red.at(t), br)), S), gg = mul(clamp01_4(mul(green.at(t), bg)), S),
           bl = mul(clamp01_4(mul(blue.at(t), bb)), S), al = clamp01_4(mul(alphaC.at(t), ba));
    if (k.colorMultOn) rr = mul(rr, cmr), gg = mul(gg, cmg), bl = mul(bl, cmb), al = mul(al, cma);
    if (k.quarterAlpha) al = mul(al, alphaK);
    const __m128 color =
        _mm_castsi128_ps(_mm_or_si128(_mm_or_si128(_mm_slli_epi32(to_byte4(al), 24), _mm_slli_epi32(to_byte4(rr), 16)),
                                      _mm_or_si128(_mm_slli_epi32(to_byte4(gg), 8), to_byte4(bl))));

    const __m128 size = mul(mul(sizeC.at(t), halfSize), pscale);
    const __m128 c = _mm_loadu_ps(pc), s = _mm_loadu_ps(ps);
    const V3 x = mul(add(mul(R, c), mul(U, s)), size), y = mul(sub(mul(R, s), mul(U, c)), size);

    // (int)floorf(f): truncated, one less where that rounded up; out of
    // range stays at INT_MIN as the scalar conversion gives.
    const __m128 f = mul(add(mul(t, animCycles), phase), frames);
    __m128i fi = _mm_cvttps_epi32(f);
    fi = _mm_add_epi32(fi, _mm_andnot_si128(_mm_cmpeq_epi32(fi, intMin), _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(fi), f))));
    __m128 u, v;
    const __m128i inTwo = _mm_andnot_si128(_mm_cmplt_epi32(fi, _mm_setzero_si128()), _mm_cmplt_epi32(fi, twoF));
    if (_mm_movemask_ps(_mm_castsi128_ps(inTwo)) == 15)
    {
      fi = _mm_sub_epi32(fi, _mm_and_si128(_mm_cmpgt_epi32(fi, _mm_sub_epi32(Fi, _mm_set1_epi32(1))), Fi));
      const __m128 ff = _mm_cvtepi32_ps(fi), row = _mm_cvtepi32_ps(_mm_cvttps_epi32(div(ff, cols)));
      u = mul(sub(ff, mul(row, cols)), du), v = mul(row, dv);
    }
    else
    {
      alignas(16) int fr[4];
      alignas(16) float fu[4], fv[4];
      _mm_store_si128((__m128i *)fr, fi);
      const int F = k.F;
      for (int j = 0; j < 4; j++)
      {
        const int e = wrap_frame(fr[j], F);
        fu[j] = (e % k.columns) * k.du, fv[j] = (e / k.columns) * k.dv;
      }
      u = _mm_load_ps(fu), v = _mm_load_ps(fv);
    }

    float *o[4] = {(float *)&out[po[0]], (float *)&out[po[1]], (float *)&out[po[2]], (float *)&out[po[3]]};
    store_rows(o[0], o[1], o[2], o[3], 0, pos.x, pos.y, pos.z, x.x);
    store_rows(o[0], o[1], o[2], o[3], 4, x.y, x.z, y.x, y.y);
    store_rows(o[0], o[1], o[2], o[3], 8, y.z, color, du, zero);
    store_rows(o[0], o[1], o[2], o[3], 12, zero, dv, u, v);
    alignas(16) float ks[4];
    _mm_store_ps(ks, key);
    for (int j = 0; j < 4; j++) o[j][17] = ks[j]; // w is left as it is
  }
  for (int j = 0; j < np; j++) write_record<SORTED, false, true>(k, pool[pend[j]], out[po[j]], pc[j], ps[j]);
  cur.next = i;
  return w;
}

// The two forms the frame uses, each built for AVX2 too.
FX_AVX2_CLONE int fill_quads_unsorted(const FillParams &k, const FlowParticle *const pool, const int count, QuadCursor &cur,
                                      StandardFxParticle *const out, const int cap)
{
  return fill_quads_batched<false>(k, pool, count, cur, out, cap);
}
FX_AVX2_CLONE int fill_quads_sorted(const FillParams &k, const FlowParticle *const pool, const int count, QuadCursor &cur,
                                    StandardFxParticle *const out, const int cap)
{
  return fill_quads_batched<true>(k, pool, count, cur, out, cap);
}

struct QuadRun
{
  const FillParams *k;
  const FlowParticle *pool;
  int count;
  QuadCursor cur;
};
int fill_quad_run(void *ctx, StandardFxParticle *parts, int from, int to)
{
  QuadRun &r = *(QuadRun *)ctx;
  return from + fill_quads_unsorted(*r.k, r.pool, r.count, r.cur, parts + from, to - from);
}
} // namespace

bool FlowPsEffect::batchedRender = true;

// The quads' records; `drawn` when they were drawn already, as filled.
int FlowPsEffect::fillQuads(bool &drawn)
{
  drawn = false;
  const FlowPsSettings &s = settings;
  TMatrix vtm;
  EffectsInterface::getViewToWorldTm(vtm);
  TMatrix4 G = TMatrix4::ZERO;
  if (s.depthSorted) EffectsInterface::getGlobTm(G);
  if (softness_distance_var_id != -1) ShaderGlobal::set_real(softness_distance_var_id, s.softnessDistance);

  const int F = s.frameColumns * s.frameRows;
  const float du = 1.f / s.frameColumns, dv = 1.f / s.frameRows;
  // First-corner coordinates of each frame, so the loop does no division;
  // atlases beyond the table take the arithmetic.
  float frameUvTable[2 * MAX_FRAME_TABLE];
  const float *frameUv = nullptr;
  if (F <= MAX_FRAME_TABLE)
  {
    for (int i = 0; i < F; i++)
      frameUvTable[2 * i] = (i % s.frameColumns) * du, frameUvTable[2 * i + 1] = (i / s.frameColumns) * dv;
    frameUv = frameUvTable;
  }
  if (s.depthSorted && drawOrderCount != particleCount)
  {
    if (drawOrder) memfree_default(drawOrder);
    drawOrder = particleCount > 0 ? (int *)memalloc_default(sizeof(int) * (size_t)particleCount) : nullptr;
    drawOrderCount = particleCount;
    for (int i = 0; i < particleCount; i++) drawOrder[i] = i;
  }

  const E3DCOLOR base = s.color.baseColor;
  const FillParams k{vtm.getcol(0),
                     vtm.getcol(1),
                     vtm.getcol(3),
                     G,
                     placement,
                     colorMult,
                     base.r() / 255.f,
                     base.g() / 255.f,
                     base.b() / 255.f,
                     base.a() / 255.f,
                     EffectsInterface::getColorScale() * s.color.brightness,
                     0.25f * s.color.alphaBrightness,
                     s.size.halfSize,
                     placementScale,
                     s.size.motionStretch,
                     s.size.motionStretch / placementScale,
                     s.animCycles,
                     du,
                     dv,
                     F,
                     s.frameColumns,
                     s.applyColorMult,
                     s.shaderKind == 1 || s.shaderKind == 2 || s.shaderKind == 4,
                     s.alignToVelocity,
                     frameUv,
                     LocalCurve(s.color.redOverLife),
                     LocalCurve(s.color.greenOverLife),
                     LocalCurve(s.color.blueOverLife),
                     LocalCurve(s.color.alphaOverLife),
                     LocalCurve(s.size.sizeOverLife)};
  const bool needW = s.alignToVelocity || s.size.motionStretch != 0;
  const bool cubic = k.redC.n == 1 && k.greenC.n == 1 && k.blueC.n == 1 && k.alphaC.n == 1 && k.sizeC.n == 1;
  const bool batched = batchedRender && cubic && !needW;
  if (batched && !s.depthSorted)
  {
    // Unsorted, the quads are drawn a run at a time as they are filled.
    int first = 0;
    while (first < particleCount && particles[first].lifeLeft == 0) first++;
    if (first == particleCount) return 0;
    EffectsInterface::setStdParticleShader(s.shaderKind);
    EffectsInterface::setStdParticleTexture(s.texture, 0);
    EffectsInterface::setLightingParams(s.lightingPower, s.sunLightPower, s.ambientLightPower);
    QuadRun run{&k, particles, particleCount, {}};
    run.cur.next = first;
    drawn = true;
    return EffectsInterface::renderStdFlatParticlesFilled(quads, particleCount, fill_quad_run, &run);
  }
  if (batched)
  {
    QuadCursor cur;
    return fill_quads_sorted(k, particles, particleCount, cur, quads, particleCount);
  }
  if (s.depthSorted)
  {
    if (needW) return fill_quads<true, true, false>(k, particles, particleCount, quads);
    return cubic ? fill_quads<true, false, true>(k, particles, particleCount, quads)
                 : fill_quads<true, false, false>(k, particles, particleCount, quads);
  }
  if (needW) return fill_quads<false, true, false>(k, particles, particleCount, quads);
  return cubic ? fill_quads<false, false, true>(k, particles, particleCount, quads)
               : fill_quads<false, false, false>(k, particles, particleCount, quads);
}

void FlowPsEffect::render(unsigned render_type)
{
  if (render_type != (settings.useAltPass ? 6u : 2u)) return;
  const int64_t t0 = gather ? ref_time_ticks() : 0;
  bool drawn = false;
  const int n = particleCount > 0 ? fillQuads(drawn) : 0;
  if (n > 0 && !drawn)
  {
    EffectsInterface::setStdParticleShader(settings.shaderKind);
    EffectsInterface::setStdParticleTexture(settings.texture, 0);
    EffectsInterface::setLightingParams(settings.lightingPower, settings.sunLightPower, settings.ambientLightPower);
    EffectsInterface::renderStdFlatParticles(quads, n, settings.depthSorted ? drawOrder : nullptr);
  }
  if (!gather) return;
  if (statIndex < 0)
  {
    for (int i = 0; i < stats.size() && statIndex < 0; i++)
      if (stats[i].effectResId == resId) statIndex = i;
    if (statIndex < 0) statIndex = stats.push_back(StatFlowPs{resId, particleCount, 0, 0});
  }
  StatFlowPs &st = stats[statIndex];
  st.particlesRendered += n;
  st.renderTimeUsec += get_time_usec(t0);
}

void setGatherFlowPsStates(bool on)
{
  gather = on;
}

void resetFlowPsStates()
{
  if (!gather) return;
  for (StatFlowPs &s : stats) s.particlesRendered = 0, s.renderTimeUsec = 0;
}

void outputFlowPsStates(DynTab<String> &names, DynTab<int> &counts, DynTab<int> &times)
{
  if (!gather) return;
  names.reset(), counts.reset(), times.reset();
  for (const StatFlowPs &s : stats)
  {
    if (!s.particlesRendered) continue;
    int at = 0;
    while (at < times.size() && !(times[at] < s.renderTimeUsec)) at++;
    String name;
    get_real_game_res_name(s.effectResId, name);
    counts.insertOne(at, s.particlesRendered);
    names.insertOne(at, name);
    times.insertOne(at, s.renderTimeUsec);
  }
}
