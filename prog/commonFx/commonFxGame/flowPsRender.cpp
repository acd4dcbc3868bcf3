// FlowPs drawing: live particles to flat quads (curves at the normalised
// age, camera- or velocity-facing axes, motion stretch, atlas frames),
// handed to the effects renderer in one call; and the optional statistics.
#include <commonFx/flowPs.h>

#include <gameRes/gameResources.h>
#include <kernel/refTime.h>
#include <libFx/effectsInterface.h>
#include <math/matrix.h>
#include <memory/memAlloc.h>
#include <shaders/shaderGlobal.h>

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
    if (n >= 2 && c.segments) n = 2;
    else if (n >= 1) n = 1;
  }
  template <bool CUBIC = false>
  float at(float x) const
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

inline float dot(const Point3 &a, const Point3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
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

// The loop once per combination of the depth sort and the velocity-facing
// work, so the common frame tests neither per particle; CUBIC when all five
// curves are single cubics, evaluated without the choice of form.
template <bool SORTED, bool NEED_W, bool CUBIC>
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
    const float c = cosBlock[slot], sn = sinBlock[slot];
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
    int fi = (int)floorf((t * k.animCycles + p.phase) * F);
    if ((unsigned)fi >= (unsigned)F)
    {
      // One cycle over (a random phase within one cycle) needs no division.
      if (fi >= F && fi < 2 * F)
        fi -= F;
      else
      {
        fi %= F;
        if (fi < 0) fi += F;
      }
    }
    q.dUx = k.du, q.dVx = 0, q.dUy = 0, q.dVy = k.dv;
    if (k.frameUv)
      q.u = k.frameUv[2 * fi], q.v = k.frameUv[2 * fi + 1];
    else
      q.u = (fi % k.columns) * k.du, q.v = (fi / k.columns) * k.dv;
    n++;
  }
  return n;
}
} // namespace

int FlowPsEffect::fillQuads()
{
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
  const int n = particleCount > 0 ? fillQuads() : 0;
  if (n > 0)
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

void setGatherFlowPsStates(bool on) { gather = on; }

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
