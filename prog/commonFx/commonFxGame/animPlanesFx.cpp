// AnimPlanesFx, and what it shares with AnimPlanes2Fx.
//
//   1. the description records and their loaders
//   2. the shared base: copies, parameters, the blob, curves, the start of
//      an appearance, drawing
//   3. AnimPlanesFx: its factory, update with the box, and texture rectangle
#include <commonFx/animPlanesFx.h>

#include <commonFx/fxBlobReader.h>
#include <commonFx/fxParams.h>
#include <commonFx/stdEmitter.h>

#include <3d/texMgr.h>
#include <gameRes/effectGameRes.h>
#include <kernel/assertion.h>
#include <libFx/effectsInterface.h>
#include <math/mathBase.h>
#include <shaders/shaderGlobal.h>
#include <startup/globals.h>

#include <math.h>
#include <string.h>

#include <initializer_list>

namespace
{
const float TINY_SQ = 1.6e-37f;
const float TWO_PI = 6.2831855f;

inline int step_rnd(int &seed)
{
  seed = (int)((uint32_t)seed * 1103515245u + 12345u);
  return ((uint32_t)seed >> 16) & 0x7FFF;
}

inline float urnd(int r) { return r / 32768.f; }
inline float srnd(int r) { return (2 * r - 32768) / 32768.f; }

bool tex_id_valid(int id) { return id >= 1 && id <= 0xFFFF; }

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

template <typename T> T *alloc_copy(const T *src, int n)
{
  if (!src || n <= 0) return nullptr;
  T *p = (T *)memalloc_default(sizeof(T) * (size_t)n);
  memcpy((void *)p, src, sizeof(T) * (size_t)n);
  return p;
}

// The columns of the rotation of quaternion (x, y, z, w), scaled to unit
// length first; all zeros give identity axes.
void quat_axes(TMatrix &m, float x, float y, float z, float w)
{
  const float n = x * x + y * y + z * z + w * w;
  const float s = n > 0 ? 2.f / n : 0.f;
  m.setcol(0, 1 - s * (y * y + z * z), s * (x * y + w * z), s * (x * z - w * y));
  m.setcol(1, s * (x * y - w * z), 1 - s * (x * x + z * z), s * (y * z + w * x));
  m.setcol(2, s * (x * z + w * y), s * (y * z - w * x), 1 - s * (x * x + y * y));
}

// y along the normal, the plane turned about it by 2 theta: the shortest
// turn of y onto the normal after the turn about y.
void axes_on_normal(TMatrix &m, const Point3 &normal, float theta)
{
  float ax = 0, ay = 0, az = 0, aw = 0.70710677f;
  const float l2 = normal.lengthSq();
  if (l2 > TINY_SQ)
  {
    const Point3 n = normal * (1.f / sqrtf(l2));
    if (n.y < -0.9999f)
      ax = 1, aw = 0; // straight down: the half turn about x
    else
    {
      const float s = sqrtf(2 * (1 + n.y));
      ax = n.z / s, az = -n.x / s, aw = s / 2;
    }
  }
  const float ry = sinf(theta), rw = cosf(theta);
  quat_axes(m, ax * rw - az * ry, aw * ry + ay * rw, az * rw + ax * ry, aw * rw - ay * ry);
}

inline float scalar_at(const AnimPlaneScalar &s, float f, float rnd)
{
  return s.value * AnimPlanesFxBase::evalCurve(s.curve, s.time, f, rnd);
}

void grow_cube(BBox3 &b, const Point3 &c, float half)
{
  b += Point3{c.x - half, c.y - half, c.z - half};
  b += Point3{c.x + half, c.y + half, c.z + half};
}

struct AnimPlanesFxFactory final : BaseEffectFactory
{
  BaseParamScript *createObject() override { return new AnimPlanesFxEffect; }
  void destroyFactory() override {}
  const char *getClassName() override { return "AnimPlanesFx"; }
} anim_planes_fx_factory;
} // namespace

// --- 1. description records -------------------------------------------------

bool AnimPlaneCurveTime::load(FxBlobReader &rd)
{
  if (!FX_BLOB_VERSION(rd, 1)) return false;
  timeScale = rd.readReal();
  offsetFrom = rd.readReal();
  offsetTo = rd.readReal();
  mode = rd.readInt();
  return rd.ok();
}

bool AnimPlaneCurve::load(FxBlobReader &rd)
{
  return FX_BLOB_VERSION(rd, 1) && curve.load(rd) && time.load(rd);
}

bool AnimPlaneColor::load(FxBlobReader &rd)
{
  if (!FX_BLOB_VERSION(rd, 2)) return false;
  color.u = rd.readWord();
  alphaFactor = rd.readReal();
  return rd.ok() && alphaCurve.load(rd) && brightnessCurve.load(rd);
}

bool AnimPlaneRgbCurves::load(FxBlobReader &rd)
{
  return FX_BLOB_VERSION(rd, 1) && red.load(rd) && green.load(rd) && blue.load(rd) && time.load(rd);
}

bool AnimPlaneScalar::load(FxBlobReader &rd)
{
  if (!FX_BLOB_VERSION(rd, 1)) return false;
  value = rd.readReal();
  return rd.ok() && curve.load(rd) && time.load(rd);
}

bool AnimPlaneScalar::load(const char *&ptr, int &len, BaseParamScriptLoadCB *)
{
  FxBlobReader rd(ptr, len, "AnimPlaneScalar");
  if (!load(rd)) return false;
  ptr += rd.offset();
  len -= rd.offset();
  return true;
}

bool AnimPlaneLife::load(FxBlobReader &rd)
{
  if (!FX_BLOB_VERSION(rd, 3)) return false;
  life = rd.readReal();
  lifeVar = rd.readReal();
  startDelay = rd.readReal();
  startDelayVar = rd.readReal();
  repeat = rd.readBool();
  repeatWithoutEmitter = rd.readBool();
  repeatDelay = rd.readReal();
  repeatDelayVar = rd.readReal();
  return rd.ok();
}

bool AnimPlanePlacement::load(FxBlobReader &rd)
{
  if (!FX_BLOB_VERSION(rd, 1)) return false;
  texLeft = rd.readReal();
  texTop = rd.readReal();
  texWidth = rd.readReal();
  texHeight = rd.readReal();
  useEmitterPos = rd.readBool();
  alignToNormal = rd.readBool();
  randomSpinOnNormal = rd.readBool();
  attachToEmitter = rd.readBool();
  startAngle = rd.readReal();
  startAngleVar = rd.readReal();
  randomSpinDir = rd.readBool();
  offset.x = rd.readReal();
  offset.y = rd.readReal();
  offset.z = rd.readReal();
  facing = rd.readInt();
  cameraOffset = rd.readReal();
  return rd.ok();
}

bool AnimPlaneLook::load(FxBlobReader &rd)
{
  if (!color.load(rd) || !rgb.load(rd)) return false;
  for (AnimPlaneScalar *s : {&size, &width, &height, &rotateX, &rotateZ, &spin, &offsetX, &offsetY, &offsetZ})
    if (!s->load(rd)) return false;
  return true;
}

bool AnimPlaneParams::load(FxBlobReader &rd)
{
  return FX_BLOB_VERSION(rd, VERSION) && life.load(rd) && AnimPlaneLook::load(rd) && placement.load(rd);
}

// --- 2. the shared base -----------------------------------------------------

AnimPlanesFxBase::AnimPlanesFxBase() : seed(step_rnd(g_rnd_seed)), tm(TMatrix::IDENT) {}

// A clone: its own arrays, a fresh seed, its own emitter copy held once,
// and its own reference on the texture.
AnimPlanesFxBase::AnimPlanesFxBase(const AnimPlanesFxBase &o) :
    BaseEffectObject(o),
    seed(step_rnd(g_rnd_seed)),
    shaderParams(o.shaderParams),
    visSphere(o.visSphere),
    tm(o.tm),
    scale(o.scale),
    colorMult(o.colorMult),
    planes(alloc_copy(o.planes, o.planeCount)),
    planeCount(planes ? o.planeCount : 0),
    flatParts(alloc_copy(o.flatParts, o.flatPartCount)),
    flatPartCount(flatParts ? o.flatPartCount : 0),
    sortOrder(alloc_copy(o.sortOrder, o.sortOrderCount)),
    sortOrderCount(sortOrder ? o.sortOrderCount : 0)
{
  if (o.emitter) BaseParticleFxEmitter::attach(emitter, o.emitter->clone());
  if (tex_id_valid(shaderParams.texture)) acquire_managed_tex(shaderParams.texture);
}

AnimPlanesFxBase::~AnimPlanesFxBase()
{
  releaseTexture();
  freePlanes();
  BaseParticleFxEmitter::attach(emitter, nullptr);
}

int AnimPlanesFxBase::rnd() { return step_rnd(seed); }

void AnimPlanesFxBase::releaseTexture()
{
  if (tex_id_valid(shaderParams.texture)) release_managed_tex(shaderParams.texture);
  shaderParams.texture = -1;
}

void AnimPlanesFxBase::freePlanes()
{
  if (planes) memfree_default(planes);
  if (flatParts) memfree_default(flatParts);
  if (sortOrder) memfree_default(sortOrder);
  planes = nullptr, flatParts = nullptr, sortOrder = nullptr;
  planeCount = flatPartCount = sortOrderCount = 0;
}

void AnimPlanesFxBase::resetPlanes(int n)
{
  freePlanes();
  if (n < 1) return;
  planes = (AnimPlane *)memalloc_default(sizeof(AnimPlane) * (size_t)n);
  for (int i = 0; i < n; i++) new (planes + i) AnimPlane();
  // Zero-filled: the third texture coordinate is never written.
  flatParts = (StandardFxParticle *)memalloc_default(sizeof(StandardFxParticle) * (size_t)n);
  memset((void *)flatParts, 0, sizeof(StandardFxParticle) * (size_t)n);
  planeCount = flatPartCount = n;
}

bool AnimPlanesFxBase::loadParamsData(const char *data, int len, BaseParamScriptLoadCB *cb)
{
  FxBlobReader rd(data, len, blobName());
  StdFxShaderParams sp;
  StaticVisSphere sphere;
  StdParticleEmitter *e = new StdParticleEmitter;
  int newSeed = 0, count = 0;
  bool ok = FX_BLOB_VERSION(rd, 2) && FX_BLOB_VERSION(rd, 1);
  if (ok) newSeed = rd.readInt();
  ok = ok && rd.ok() && sp.load(rd, cb);
  const bool tookTex = ok;
  // The descriptions held so far go first, whatever the rest holds.
  clearDescs();
  ok = ok && rd.readCount(descMinSize(), count) && readDescs(rd, count);
  ok = ok && sphere.load(rd) && e->load(rd) && rd.ok();
  if (!ok)
  {
    rd.fail("bad record");
    if (tookTex && tex_id_valid(sp.texture)) release_managed_tex(sp.texture);
    delete e;
    clearDescs();
    resetPlanes(0);
    return false;
  }
  releaseTexture();
  shaderParams = sp;
  seed = newSeed;
  visSphere = sphere;
  BaseParticleFxEmitter::attach(emitter, e);
  resetPlanes(count);
  return true;
}

void AnimPlanesFxBase::setParam(unsigned id, void *value)
{
  switch (id)
  {
    case FX_PARAM_EMITTER: BaseParticleFxEmitter::attach(emitter, (BaseParticleFxEmitter *)value); break;
    case FX_PARAM_EMITTER_TM:
      if (emitter) emitter->setParam(FX_PARAM_TM, value);
      break;
    case FX_PARAM_COLOR_MULT: colorMult = *(const Color3 *)value; break;
    case FX_PARAM_SEED: seed = *(const int *)value; break;
    case FX_PARAM_TM:
      tm = *(const TMatrix *)value;
      scale = tm.getcol(0).length();
      break;
    default: break;
  }
}

void *AnimPlanesFxBase::getParam(unsigned id, void *value)
{
  switch (id)
  {
    case FX_PARAM_EMITTER: return emitter;
    case FX_PARAM_EMITTER_TM:
      if (emitter) emitter->getParam(FX_PARAM_TM, value);
      return nullptr;
    case FX_PARAM_VIS_SPHERE:
    {
      float *f = (float *)value;
      f[0] = visSphere.center.x, f[1] = visSphere.center.y, f[2] = visSphere.center.z;
      f[3] = visSphere.radius, f[4] = visSphere.radius * visSphere.radius;
      return nullptr;
    }
    case FX_PARAM_COLOR_MULT:
      if (value) *(Color3 *)value = colorMult;
      return value;
    case FX_PARAM_TM: *(TMatrix *)value = tm; return nullptr;
    default: return nullptr;
  }
}

float AnimPlanesFxBase::evalCurve(const CubicCurveSampler &curve, const AnimPlaneCurveTime &time, float life_frac, float rnd)
{
  const float t = life_frac * time.timeScale - time.offsetFrom + rnd * (time.offsetFrom - time.offsetTo);
  switch (time.mode)
  {
    case AnimPlaneCurveTime::MODE_REPEAT: return curve.sample(t - floorf(t));
    case AnimPlaneCurveTime::MODE_CLAMP: return curve.sample(t <= 0 ? 0.f : (t >= 1 ? 1.f : t));
    case AnimPlaneCurveTime::MODE_ACCUMULATE:
    {
      // A rising curve keeps rising from period to period.
      const float n = floorf(t);
      return curve.sample(t - n) + n * (curve.sample(1) - curve.sample(0));
    }
    default: return curve.sample(t);
  }
}

bool AnimPlanesFxBase::startPlane(AnimPlane &p, const AnimPlaneLife &life, const AnimPlanePlacement &pl, bool spin_on_normal,
                                  float delay, Point3 &emitted)
{
  if (!emitter) return false;
  const float u1 = urnd(rnd()), u2 = urnd(rnd()), u3 = urnd(rnd());
  Point3 pos, normal, vel;
  emitter->emitPoint(pos, normal, vel, u3, u2, u1);
  int k;
  if (!pl.alignToNormal)
  {
    p.tm = TMatrix::IDENT;
    k = rnd();
  }
  else if (!spin_on_normal)
  {
    // The raw normal: an upward one gives a zero x axis.
    k = rnd();
    p.tm.setcol(0, normal.z, 0, -normal.x);
    p.tm.setcol(1, 0, 1, 0);
    p.tm.setcol(2, normal);
  }
  else
  {
    axes_on_normal(p.tm, normal, rnd() * (float)M_PI / 32768.f);
    k = rnd();
  }
  p.tm.setcol(3, pl.useEmitterPos ? pos : Point3{0, 0, 0});
  p.age = -delay;
  p.life = life.life + srnd(k) * life.lifeVar;
  for (float &r : p.rnd) r = urnd(rnd());
  p.startAngle = pl.startAngle + srnd(rnd()) * pl.startAngleVar;
  p.spinSign = pl.randomSpinDir && !(rnd() & 2) ? -1.f : 1.f;
  emitted = pos;
  return true;
}

void AnimPlanesFxBase::drawPlanes()
{
  TMatrix vtm;
  EffectsInterface::getViewToWorldTm(vtm);
  const Point3 R = vtm.getcol(0), Up = vtm.getcol(1), C = vtm.getcol(3);
  const bool sorted = shaderParams.sorted;
  TMatrix4 G = TMatrix4::IDENT;
  if (sorted) EffectsInterface::getGlobTm(G);
  TMatrix B = tm;
  if (emitter)
  {
    TMatrix E = TMatrix::IDENT;
    emitter->getParam(FX_PARAM_TM, &E);
    B = tm * E;
  }
  if (sorted && sortOrderCount != planeCount)
  {
    if (sortOrder) memfree_default(sortOrder);
    sortOrder = planeCount > 0 ? (int *)memalloc_default(sizeof(int) * (size_t)planeCount) : nullptr;
    sortOrderCount = planeCount;
    for (int i = 0; i < planeCount; i++) sortOrder[i] = i;
  }
  const float colorScale = EffectsInterface::getColorScale();
  const int shader = shaderParams.shader;
  const bool quarterAlpha = shader == 1 || shader == 2 || shader == 4;

  for (int i = 0; i < planeCount; i++)
  {
    const AnimPlane &p = planes[i];
    StandardFxParticle &r = flatParts[i];
    const AnimPlanePlacement &pl = placementOf(i);
    r.sortKey = 0;
    if (!(p.life > 0) || p.age < 0 || (pl.attachToEmitter && !emitter)) continue;
    const AnimPlaneLook &d = lookOf(i);
    const float f = p.age / p.life;
    const float h = scale * 0.5f * scalar_at(d.size, f, p.rnd[0]);
    if (!(h > 0)) continue;

    const TMatrix W = (pl.attachToEmitter ? B : tm) * p.tm;
    const Point3 X = W.getcol(0), Y = W.getcol(1), Z = W.getcol(2);
    const float lx = scalar_at(d.offsetX, f, p.rnd[8]) + pl.offset.x, ly = scalar_at(d.offsetY, f, p.rnd[8]) + pl.offset.y,
                lz = scalar_at(d.offsetZ, f, p.rnd[8]) + pl.offset.z;
    Point3 pos = W.getcol(3) + X * lx + Y * ly + Z * lz;
    if (fabsf(pl.cameraOffset) >= 1.1920929e-07f)
    {
      const Point3 toCam = C - pos;
      const float l2 = toCam.lengthSq();
      if (l2 > TINY_SQ) pos += toCam * (pl.cameraOffset / sqrtf(l2));
    }
    r.pos = pos;
    if (sorted)
    {
      const float depth = pos.x * G.m[0][2] + pos.y * G.m[1][2] + pos.z * G.m[2][2] + G.m[3][2];
      r.sortKey = depth > 0 ? depth : 0.f;
    }
    else
      r.sortKey = 1;

    const E3DCOLOR base = d.color.color;
    const AnimPlaneRgbCurves &rgb = d.rgb;
    float cr = clamp01(base.r() / 255.f * evalCurve(rgb.red, rgb.time, f, p.rnd[3]));
    float cg = clamp01(base.g() / 255.f * evalCurve(rgb.green, rgb.time, f, p.rnd[3]));
    float cb = clamp01(base.b() / 255.f * evalCurve(rgb.blue, rgb.time, f, p.rnd[3]));
    float ca = clamp01(evalCurve(d.color.alphaCurve.curve, d.color.alphaCurve.time, f, p.rnd[1]) * base.a() / 255.f);
    const float br = colorScale * evalCurve(d.color.brightnessCurve.curve, d.color.brightnessCurve.time, f, p.rnd[2]);
    cr *= br, cg *= br, cb *= br;
    if (shaderParams.useColorMult) cr *= colorMult.r, cg *= colorMult.g, cb *= colorMult.b;
    if (quarterAlpha) ca = d.color.alphaFactor * 0.25f * ca;
    r.color = E3DCOLOR::make(to_byte(cr), to_byte(cg), to_byte(cb), to_byte(ca));

    const float phi = TWO_PI * (p.startAngle + p.spinSign * scalar_at(d.spin, f, p.rnd[5]));
    const float c = cosf(phi), s = sinf(phi);
    Point3 U, V;
    if (pl.facing == AnimPlanePlacement::FACING_CAMERA)
    {
      U = (R * c + Up * s) * h;
      V = (R * s - Up * c) * h;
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
        Point3 N = (pos - C) % A;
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
    setTexCoords(r, i, f);
  }

  EffectsInterface::setStdParticleShader(shader);
  EffectsInterface::setStdParticleTexture(shaderParams.texture, 0);
  EffectsInterface::setLightingParams(shaderParams.lightingPower, shaderParams.sunLightPower, shaderParams.ambientLightPower);
  EffectsInterface::renderStdFlatParticles(flatParts, planeCount, sorted ? sortOrder : nullptr);
}

// --- 3. AnimPlanesFx --------------------------------------------------------

bool register_anim_planes_fx_factory()
{
  return register_effect_factory(&anim_planes_fx_factory);
}

AnimPlanesFxEffect::AnimPlanesFxEffect() { bbox.setempty(); }

AnimPlanesFxEffect *AnimPlanesFxEffect::clone() { return new AnimPlanesFxEffect(*this); }

bool AnimPlanesFxEffect::readDescs(FxBlobReader &rd, int n)
{
  descs.resize(n);
  for (int i = 0; i < descs.count; i++)
    if (!descs.data[i].load(rd)) return false;
  return true;
}

void *AnimPlanesFxEffect::getParam(unsigned id, void *value)
{
  if (id != FX_PARAM_BBOX) return AnimPlanesFxBase::getParam(id, value);
  if (!value)
  {
    ZAR_ASSERT_FAIL("value");
    return nullptr;
  }
  *(BBox3 *)value = bbox;
  return value;
}

void AnimPlanesFxEffect::spawnPart(AnimPlane &p, AnimPlaneParams &par, float delay)
{
  Point3 pos;
  if (!startPlane(p, par.life, par.placement, par.placement.randomSpinOnNormal, delay, pos)) return;
  if (par.size.value >= 0) grow_cube(bbox, pos, par.size.value);
}

void AnimPlanesFxEffect::update(float dt)
{
  bbox.setempty();
  for (int i = 0; i < planeCount; i++)
  {
    AnimPlane &p = planes[i];
    AnimPlaneParams &d = descs.data[i];
    const AnimPlaneLife &L = d.life;
    if (p.life > 0)
    {
      p.age += dt;
      if (!(p.age < p.life))
      {
        if (!L.repeat)
        {
          p.life = -1;
          continue;
        }
        if (!emitter && !L.repeatWithoutEmitter)
        {
          p.life = -2;
          continue;
        }
        // The overshoot past the old life counts against the pause. Without
        // an emitter the plane keeps its life and goes on ageing.
        const float s = srnd(rnd());
        spawnPart(p, d, p.life + L.repeatDelay + s * L.repeatDelayVar - p.age);
        if (!(p.life > 0)) continue;
      }
    }
    else if (p.life == -2)
    {
      const float s = srnd(rnd());
      spawnPart(p, d, L.startDelay + s * L.startDelayVar);
      if (!(p.life > 0)) continue;
    }
    else
      continue;
    if (d.size.value >= 0) grow_cube(bbox, p.tm.getcol(3), d.size.value);
  }
}

void AnimPlanesFxEffect::render(unsigned render_type)
{
  if (render_type != (shaderParams.useAltPass ? 6u : 2u)) return;
  if (softness_distance_var_id != -1) ShaderGlobal::set_real(softness_distance_var_id, shaderParams.softness);
  drawPlanes();
}

void AnimPlanesFxEffect::setTexCoords(StandardFxParticle &r, int i, float) const
{
  const AnimPlanePlacement &pl = descs.data[i].placement;
  r.u = pl.texLeft / 1024.f, r.v = pl.texTop / 1024.f;
  r.dUx = pl.texWidth / 1024.f, r.dVx = 0;
  r.dUy = 0, r.dVy = pl.texHeight / 1024.f;
}
