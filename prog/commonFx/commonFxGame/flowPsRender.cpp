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
  float at(float x) const
  {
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

int FlowPsEffect::fillQuads()
{
  const FlowPsSettings &s = settings;
  TMatrix vtm;
  EffectsInterface::getViewToWorldTm(vtm);
  const Point3 R = vtm.getcol(0), U = vtm.getcol(1), C = vtm.getcol(3);
  TMatrix4 G;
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

  const float S = EffectsInterface::getColorScale() * s.color.brightness;
  const bool quarterAlpha = s.shaderKind == 1 || s.shaderKind == 2 || s.shaderKind == 4;
  const E3DCOLOR base = s.color.baseColor;
  const float br = base.r() / 255.f, bg = base.g() / 255.f, bb = base.b() / 255.f, ba = base.a() / 255.f;
  const bool needW = s.alignToVelocity || s.size.motionStretch != 0;
  // Everything the loop reads, in locals (see LocalCurve).
  const LocalCurve redC(s.color.redOverLife), greenC(s.color.greenOverLife), blueC(s.color.blueOverLife),
    alphaC(s.color.alphaOverLife), sizeC(s.size.sizeOverLife);
  const TMatrix pm = placement;
  const Color4 cm = colorMult;
  const bool sorted = s.depthSorted, colorMultOn = s.applyColorMult, aligned = s.alignToVelocity;
  const float alphaK = 0.25f * s.color.alphaBrightness, halfSize = s.size.halfSize, pscale = placementScale,
              stretch = s.size.motionStretch, stretchK = s.size.motionStretch / placementScale, animCycles = s.animCycles;
  const int columns = s.frameColumns;
  const FlowParticle *const pool = particles;
  StandardFxParticle *const out = quads;
  const int count = particleCount;
  int n = 0;
  for (int i = 0; i < count; i++)
  {
    const FlowParticle &p = pool[i];
    StandardFxParticle &q = out[n];
    if (p.lifeLeft == 0)
    {
      if (sorted) q.sortKey = 0, n++;
      continue;
    }
    q.pos = pm * p.pos;
    if (sorted)
    {
      const float depth = q.pos.x * G.m[0][2] + q.pos.y * G.m[1][2] + q.pos.z * G.m[2][2] + G.m[3][2];
      q.sortKey = depth < 0 ? 0.f : depth;
    }
    else
      q.sortKey = 1;
    const float t = 1 - p.lifeLeft / p.lifeTotal;

    float r = clamp01(redC.at(t) * br) * S, g = clamp01(greenC.at(t) * bg) * S, b = clamp01(blueC.at(t) * bb) * S,
          a = clamp01(alphaC.at(t) * ba);
    if (colorMultOn) r *= cm.r, g *= cm.g, b *= cm.b, a *= cm.a;
    if (quarterAlpha) a *= alphaK;
    q.color = E3DCOLOR::make(to_byte(r), to_byte(g), to_byte(b), to_byte(a));

    const float size = sizeC.at(t) * halfSize * pscale;
    Point3 W{0, 0, 0};
    if (needW) W = pm % p.vel;
    Point3 P = R, Q = U;
    if (aligned)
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
    const float c = cosf(p.angle), sn = sinf(p.angle);
    Point3 u = (P * c + Q * sn) * size, v = (P * sn - Q * c) * size;
    if (stretch != 0)
    {
      const Point3 nv = unit_or_zero(C - q.pos);
      const Point3 V = W * stretchK;
      const Point3 Vp = V - nv * dot(nv, V);
      const float l2 = Vp.lengthSq();
      if (l2 != 0)
      {
        const Point3 w = Vp * (1.f / sqrtf(sqrtf(l2)));
        u += w * dot(w, u);
        v += w * dot(w, v);
      }
    }
    q.xAxis = u, q.yAxis = v;

    int fi = (int)floorf((t * animCycles + p.phase) * F);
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
    q.dUx = du, q.dVx = 0, q.dUy = 0, q.dVy = dv;
    if (frameUv)
      q.u = frameUv[2 * fi], q.v = frameUv[2 * fi + 1];
    else
      q.u = (fi % columns) * du, q.v = (fi / columns) * dv;
    n++;
  }
  return n;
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
