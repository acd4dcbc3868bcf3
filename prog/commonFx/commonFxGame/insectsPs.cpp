// InsectsPs: loading, Hermite paths between targets, parameters, cloning
// and drawing.
#include <commonFx/insectsPs.h>

#include "fxHoldings.h"
#include "fxSimCommon.h"

#include <commonFx/fxBlobReader.h>
#include <commonFx/fxParams.h>
#include <commonFx/stdEmitter.h>

#include <3d/texMgr.h>
#include <gameRes/effectGameRes.h>
#include <gameRes/gameResources.h>
#include <libFx/effectsInterface.h>
#include <memory/memAlloc.h>

#include <emmintrin.h>
#include <limits.h>
#include <math.h>
#include <string.h>

using namespace fxsim;

namespace
{
// A segment shorter than this (a target at the insect's own position) would
// divide by nearly zero: the insect holds still for HOLD_TIME instead.
const float MIN_SEGMENT = 1e-6f;
const float HOLD_TIME = 1e-3f;

inline Point3 pos_at(const InsectState &s, float t)
{
  return ((s.k3 * t + s.k2) * t + s.k1) * t + s.k0;
}
inline Point3 vel_at(const InsectState &s, float t)
{
  return s.k3 * (3 * t * t) + s.k2 * (2 * t) + s.k1;
}

inline bool finite3(const Point3 &p)
{
  return isfinite(p.x) && isfinite(p.y) && isfinite(p.z);
}

// floor(256 c), 0 from 0 down, 255 from 1 up.
inline unsigned alpha_byte(float c)
{
  if (c >= 1) return 255;
  if (!(c > 0)) return 0;
  const int b = (int)(256.f * c);
  return b > 255 ? 255u : (unsigned)b;
}

template<typename T> T *copy_of(const T *src, int n)
{
  if (!src || n <= 0) return nullptr;
  T *p = (T *)memalloc_default(sizeof(T) * (size_t)n);
  memcpy((void *)p, src, sizeof(T) * (size_t)n);
  return p;
}

struct InsectsPsFactory final : BaseEffectFactory
{
  BaseParamScript *createObject() override { return new InsectsPsEffect; }
  void destroyFactory() override {}
  const char *getClassName() override { return "InsectsPs"; }
} insects_ps_factory;
} // namespace

bool register_insects_ps_fx_factory()
{
  return register_effect_factory(&insects_ps_factory);
}

InsectsPsEffect::InsectsPsEffect() : placement(TMatrix::IDENT)
{
  settings.randomSeed = global_seed_draw();
}

// A clone continues the same paths but picks its own targets from a fresh
// seed, with its own emitter.
InsectsPsEffect::InsectsPsEffect(const InsectsPsEffect &o)
    : BaseEffectObject(o), settings(o.settings), placement(o.placement), placementScale(o.placementScale), drawColor(o.drawColor),
      insects(copy_of(o.insects, o.insectCount)), insectCount(o.insectCount), quads(copy_of(o.quads, o.quadCount)),
      quadCount(o.quadCount), drawOrder(copy_of(o.drawOrder, o.drawOrderCount)), drawOrderCount(drawOrder ? o.drawOrderCount : 0)
{
  hold_as_clone(settings.randomSeed, emitter, o.emitter, {settings.textureRef});
}

InsectsPsEffect::~InsectsPsEffect()
{
  release_holdings(emitter, {&settings.textureRef});
  freeArrays();
}

InsectsPsEffect *InsectsPsEffect::clone()
{
  return new InsectsPsEffect(*this);
}

int InsectsPsEffect::rnd()
{
  return step_rnd(settings.randomSeed);
}

void InsectsPsEffect::freeArrays()
{
  if (insects) memfree_default(insects);
  if (quads) memfree_default(quads);
  if (drawOrder) memfree_default(drawOrder);
  insects = nullptr, quads = nullptr, drawOrder = nullptr;
  insectCount = quadCount = drawOrderCount = 0;
}

Point3 InsectsPsEffect::targetPoint()
{
  if (emitter)
  {
    const float a = urnd(rnd()), b = urnd(rnd()), c = urnd(rnd());
    Point3 pos, normal, vel;
    emitter->emitPoint(pos, normal, vel, c, b, a);
    return pos;
  }
  const float p = srnd(rnd()), q = srnd(rnd()), r = srnd(rnd());
  return {r, q, p};
}

// Uniform over the unit sphere, at flySpeed varied by flySpeedVar.
Point3 InsectsPsEffect::arrivalVelocity()
{
  const int r1 = rnd();
  const float u = urnd(rnd()), v = srnd(rnd());
  const float phi = 6.2831855f * (r1 / 32768.f), s = 2.f * sqrtf(u * (1.f - u));
  return Point3{s * cosf(phi), s * sinf(phi), 1.f - 2.f * u} * (settings.flySpeed + settings.flySpeedVar * v);
}

void InsectsPsEffect::startSegment(InsectState &s)
{
  const Point3 P0 = pos_at(s, s.duration), V0 = vel_at(s, s.duration);
  const Point3 P1 = targetPoint(), V1 = arrivalVelocity();
  const float D = (P1 - P0).length(), v2 = V1.lengthSq();
  const float T = v2 >= 1e-6f ? D / sqrtf(v2) : D / 0.001f;
  s.t = 0;
  if (T >= MIN_SEGMENT)
  {
    const Point3 d = P1 - P0;
    const Point3 k2 = d * (3 / (T * T)) - (V0 * 2 + V1) / T;
    const Point3 k3 = d * (-2 / (T * T * T)) + (V0 + V1) / (T * T);
    if (finite3(k2) && finite3(k3))
    {
      s.k0 = P0, s.k1 = V0, s.k2 = k2, s.k3 = k3;
      s.duration = T;
      return;
    }
  }
  s.k0 = P0, s.k1 = s.k2 = s.k3 = {0, 0, 0};
  s.duration = HOLD_TIME;
}

bool InsectsPsEffect::loadParamsData(const char *data, int len, BaseParamScriptLoadCB *cb)
{
  FxBlobReader rd(data, len, "InsectsPs");
  if (!FX_BLOB_VERSION(rd, 1) || !FX_BLOB_VERSION(rd, 4)) return false;
  InsectsPsSettings s;
  s.flySpeed = rd.readReal();
  s.flySpeedVar = rd.readReal();
  s.insectSize = rd.readReal();
  s.insectSizeVar = rd.readReal();
  s.insectCount = rd.readInt();
  s.randomSeed = rd.readInt();
  s.baseColor.u = rd.readWord();
  s.alphaBrightness = rd.readReal();
  const int32_t texRef = rd.readInt();
  s.shaderKind = rd.readInt();
  s.depthSorted = rd.readBool();
  s.lightingPower = rd.readReal();
  s.sunLightPower = rd.readReal();
  s.ambientLightPower = rd.readReal();
  if (!rd.ok()) return false;
  if (s.insectCount < 0) return rd.fail("negative insect count");
  if ((int64_t)s.insectCount * (int64_t)sizeof(StandardFxParticle) > INT_MAX) return rd.fail("insect count too large");
  StdParticleEmitter *e = new StdParticleEmitter;
  if (!e->load(rd))
  {
    delete e;
    return false;
  }

  // Everything read: the one reference the load takes, kept only when it
  // is a managed texture; the earlier load's goes first.
  s.textureRef = take_tex_ref(cb, texRef);
  replace_holdings(emitter, e, {settings.textureRef});
  const int oldCount = settings.insectCount;
  settings = s;

  if (settings.insectCount != oldCount)
  {
    freeArrays();
    const int n = settings.insectCount;
    if (n >= 1)
    {
      insects = (InsectState *)memalloc_default(sizeof(InsectState) * (size_t)n);
      memset((void *)insects, 0, sizeof(InsectState) * (size_t)n);
      // Zero-filled: the third texture coordinate, never written, reads 0.
      quads = (StandardFxParticle *)memalloc_default(sizeof(StandardFxParticle) * (size_t)n);
      memset((void *)quads, 0, sizeof(StandardFxParticle) * (size_t)n);
    }
    insectCount = quadCount = n;
    for (int i = 0; i < n; i++)
    {
      InsectState &is = insects[i];
      is.size = settings.insectSize + settings.insectSizeVar * srnd(rnd());
      is.k0 = targetPoint();
      is.k1 = arrivalVelocity();
      is.k2 = is.k3 = {0, 0, 0};
      is.t = is.duration = 0;
      startSegment(is);
    }
  }

  drawColor = settings.baseColor;
  if (settings.shaderKind == 1 || settings.shaderKind == 2 || settings.shaderKind == 4)
    drawColor.u = (drawColor.u & 0x00FFFFFFu) | alpha_byte(0.25f * settings.alphaBrightness) << 24;
  // What every record holds whatever the insect does: written here, once a
  // load, so that a frame writes only the positions and axes.
  for (int i = 0; i < quadCount; i++)
  {
    StandardFxParticle &q = quads[i];
    q.color = drawColor;
    q.dUx = 1, q.dVx = 0, q.dUy = 0, q.dVy = 1;
    q.u = q.v = 0;
    q.sortKey = 1;
  }
  return true;
}

void InsectsPsEffect::update(float dt)
{
  for (int i = 0; i < insectCount; i++)
  {
    InsectState &s = insects[i];
    s.t += dt;
    // Time past the segment's end is dropped: the next one starts at 0.
    if (s.t >= s.duration) startSegment(s);
  }
}

void InsectsPsEffect::render(unsigned render_type)
{
  if (render_type != 2) return;
  TMatrix vtm;
  EffectsInterface::getViewToWorldTm(vtm);
  const Point3 R = vtm.getcol(0), U = vtm.getcol(1);
  const bool sorted = settings.depthSorted;
  TMatrix4 G;
  if (sorted)
  {
    EffectsInterface::getGlobTm(G);
    if (drawOrderCount != insectCount)
    {
      if (drawOrder) memfree_default(drawOrder);
      drawOrder = insectCount > 0 ? (int *)memalloc_default(sizeof(int) * (size_t)insectCount) : nullptr;
      drawOrderCount = insectCount;
      for (int i = 0; i < insectCount; i++) drawOrder[i] = i;
    }
  }
  // Locals: stores into the records cannot alias them.
  const TMatrix pm = placement;
  const Point3 c0 = pm.getcol(0), c1 = pm.getcol(1), c2 = pm.getcol(2), c3 = pm.getcol(3);
  const float scale = placementScale;
  const InsectState *const in = insects;
  StandardFxParticle *const out = quads;
  const int n = insectCount;
  EffectsInterface::setStdParticleShader(settings.shaderKind);
  EffectsInterface::setStdParticleTexture(settings.textureRef, 0);
  EffectsInterface::setLightingParams(settings.lightingPower, settings.sunLightPower, settings.ambientLightPower);
  if (!sorted)
  {
    // Every insect is drawn in its order: each is written straight into the
    // renderer's quads as the flat-particle drawing would write its record,
    // and the records (read only for sorting) are left alone.
    // Lane by lane the arithmetic of the records' drawing, four lanes at a
    // time: the results are the same to the bit, and a quad is seven
    // 16-byte stores instead of twenty.
    const __m128 C0 = _mm_setr_ps(c0.x, c0.y, c0.z, 0), C1 = _mm_setr_ps(c1.x, c1.y, c1.z, 0),
                 C2 = _mm_setr_ps(c2.x, c2.y, c2.z, 0), C3 = _mm_setr_ps(c3.x, c3.y, c3.z, 0);
    const __m128 RV = _mm_setr_ps(R.x, R.y, R.z, 0), UV = _mm_setr_ps(U.x, U.y, U.z, 0);
    float colBits;
    memcpy(&colBits, &drawColor, 4);
    const __m128 COL = _mm_set1_ps(colBits), ONE = _mm_set1_ps(1.f), ZERO = _mm_setzero_ps();
    const __m128 COL_ONE = _mm_setr_ps(colBits, 1.f, 0, 0), LAST = _mm_setr_ps(colBits, 0, 1.f, 0);
    EffectsInterface::FlatQuadWriter writer(quadCount, n);
    for (int i = 0; i < n;)
    {
      EffectsInterface::FlatQuadWriter::Run run = writer.nextRun();
      float *q = (float *)run.quads;
      for (const int end = n - i < run.count ? n : i + run.count; i < end; i++, q += 28)
      {
        const InsectState &s = in[i];
        // Lane 3 of each is the next field: unused.
        const __m128 k3 = _mm_loadu_ps(&s.k3.x), k2 = _mm_loadu_ps(&s.k2.x), k1 = _mm_loadu_ps(&s.k1.x),
                     k0 = _mm_loadu_ps(&s.k0.x), t = _mm_set1_ps(s.t);
        const __m128 p = _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(k3, t), k2), t), k1), t), k0);
        const __m128 P = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(C0, _mm_shuffle_ps(p, p, _MM_SHUFFLE(0, 0, 0, 0))),
                                                          _mm_mul_ps(C1, _mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 1, 1, 1)))),
                                               _mm_mul_ps(C2, _mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 2, 2, 2)))),
                                    C3);
        const float h = scale * s.size;
        const __m128 X = _mm_mul_ps(RV, _mm_set1_ps(h)), Y = _mm_mul_ps(UV, _mm_set1_ps(-h));
        const __m128 a = _mm_sub_ps(_mm_sub_ps(P, X), Y), b = _mm_sub_ps(_mm_add_ps(P, X), Y),
                     c = _mm_add_ps(_mm_add_ps(P, X), Y), d = _mm_add_ps(_mm_sub_ps(P, X), Y);
        // Corners a, b, c, d with this colour, the unit texture square and
        // w 0: x y z col u v w each.
        _mm_storeu_ps(q, _mm_shuffle_ps(a, _mm_unpackhi_ps(a, COL), _MM_SHUFFLE(1, 0, 1, 0)));
        _mm_storeu_ps(q + 4, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(b), 12)));
        _mm_storeu_ps(q + 8, _mm_shuffle_ps(b, COL_ONE, _MM_SHUFFLE(1, 0, 2, 1)));
        _mm_storeu_ps(q + 12, _mm_movelh_ps(ZERO, c));
        _mm_storeu_ps(q + 16, _mm_shuffle_ps(_mm_unpackhi_ps(c, COL), ONE, _MM_SHUFFLE(0, 0, 1, 0)));
        _mm_storeu_ps(q + 20, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(d), 4)));
        _mm_storeu_ps(q + 24, LAST);
      }
    }
    writer.finish();
    return;
  }
  for (int i = 0; i < n; i++)
  {
    const InsectState &s = in[i];
    StandardFxParticle &q = out[i];
    const Point3 p = pos_at(s, s.t);
    q.pos = c0 * p.x + c1 * p.y + c2 * p.z + c3;
    const float z = q.pos.x * G.m[0][2] + q.pos.y * G.m[1][2] + q.pos.z * G.m[2][2] + G.m[3][2];
    q.sortKey = z < 0 ? 0.f : z;
    const float h = scale * s.size;
    q.xAxis = R * h;
    q.yAxis = U * -h;
  }
  EffectsInterface::renderStdFlatParticles(quads, quadCount, drawOrder);
}

void InsectsPsEffect::setParam(unsigned id, void *value)
{
  switch (id)
  {
    case FX_PARAM_TM:
      if (!value) break;
      placement = *(const TMatrix *)value;
      placementScale = placement.getcol(0).length();
      break;
    case FX_PARAM_EMITTER_TM:
      if (emitter) emitter->setParam(FX_PARAM_TM, value);
      break;
    case FX_PARAM_EMITTER:
      BaseParticleFxEmitter::attach(emitter, (BaseParticleFxEmitter *)value);
      break;
    default:
      break;
  }
}

void *InsectsPsEffect::getParam(unsigned id, void *value)
{
  switch (id)
  {
    case FX_PARAM_TM:
      if (value) *(TMatrix *)value = placement;
      return nullptr;
    case FX_PARAM_EMITTER_TM:
      return emitter ? emitter->getParam(FX_PARAM_TM, value) : nullptr;
    case FX_PARAM_EMITTER:
      return emitter;
    default:
      return nullptr;
  }
}
