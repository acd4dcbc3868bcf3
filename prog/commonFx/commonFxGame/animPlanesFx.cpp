// AnimPlanesFx, and what it shares with AnimPlanes2Fx.
//
//   1. the description records and their loaders
//   2. the shared base: copies, parameters, the blob, curves, the start of
//      an appearance, the frame's set-up and hand-over (the drawing loop is
//      in animPlanesDraw.h)
//   3. AnimPlanesFx: its factory, update with the box, and drawing with
//      the texture rectangle
#include <commonFx/animPlanesFx.h>

#include "animPlanesDraw.h"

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

using namespace animplanes;

namespace
{
// Advances the caller's seed in place and returns bits 16 to 30 of it, a number from 0 to 32767.
// The product is taken unsigned because it is meant to wrap, which a signed int may not do. A seed
// of 1 becomes 1103527590 and returns 16838.
inline int step_rnd(int &seed)
{
  seed = (int)((uint32_t)seed * 1103515245u + 12345u);
  return ((uint32_t)seed >> 16) & 0x7FFF;
}

// Maps 0..32767 onto [0, 1): 16384 gives 0.5, and 32767 stays just short of 1.
inline float urnd(int r)
{
  return r / 32768.f;
}
// Maps 0..32767 onto [-1, 1): 0 gives -1, 16384 gives 0, and 1 itself is not reached.
inline float srnd(int r)
{
  return (2 * r - 32768) / 32768.f;
}

// Guards the acquire and release calls, so the -1 left by releaseTexture, or an id of 0, is not
// counted as a reference.
bool tex_id_valid(int id)
{
  return id >= 1 && id <= 0xFFFF;
}

// Copies the bytes without running constructors, into memory the caller must free with
// memfree_default. A null or empty source gives null, from which the copy constructor derives a
// count of 0.
template<typename T> T *alloc_copy(const T *src, int n)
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
  // Dividing by the squared length here lets callers pass a quaternion of arbitrary length: (0, 0,
  // 0, 0.7071) gives n = 0.5, s = 4 and identity axes.
  const float s = n > 0 ? 2.f / n : 0.f;
  m.setcol(0, 1 - s * (y * y + z * z), s * (x * y + w * z), s * (x * z - w * y));
  m.setcol(1, s * (x * y - w * z), 1 - s * (x * x + z * z), s * (y * z + w * x));
  m.setcol(2, s * (x * z + w * y), s * (y * z - w * x), 1 - s * (x * x + y * y));
}

// y along the normal, the plane turned about it by 2 theta: the shortest
// turn of y onto the normal after the turn about y.
void axes_on_normal(TMatrix &m, const Point3 &normal, float theta)
{
  // A rotation of nothing, kept when the normal is too short to have a direction; quat_axes evens
  // out its length.
  float ax = 0, ay = 0, az = 0, aw = 0.70710677f;
  const float l2 = normal.lengthSq();
  if (l2 > TINY_SQ)
  {
    const Point3 n = normal * (1.f / sqrtf(l2));
    // Near straight down 1 + n.y goes to 0 and the division by s below would blow up.
    if (n.y < -0.9999f)
      ax = 1, aw = 0; // straight down: the half turn about x
    else
    {
      // The half-angle form of the shortest turn from y to n. For n = (1, 0, 0), s is 1.414, az is
      // -0.7071 and aw is 0.7071: a quarter turn about z that takes y to x.
      const float s = sqrtf(2 * (1 + n.y));
      ax = n.z / s, az = -n.x / s, aw = s / 2;
    }
  }
  // The turn about y is the right-hand factor of the product, so it happens first and leaves y
  // alone; column 1 is therefore the normal whatever theta is.
  const float ry = sinf(theta), rw = cosf(theta);
  quat_axes(m, ax * rw - az * ry, aw * ry + ay * rw, az * rw + ax * ry, aw * rw - ay * ry);
}

// Plain comparisons: the same for any point, and they stay inline.
inline void grow_cube(BBox3 &b, const Point3 &c, float half)
{
  const float x0 = c.x - half, y0 = c.y - half, z0 = c.z - half, x1 = c.x + half, y1 = c.y + half, z1 = c.z + half;
  Point3 &lo = b.lim[0], &hi = b.lim[1];
  lo.x = x0 < lo.x ? x0 : lo.x, lo.y = y0 < lo.y ? y0 : lo.y, lo.z = z0 < lo.z ? z0 : lo.z;
  hi.x = x1 > hi.x ? x1 : hi.x, hi.y = y1 > hi.y ? y1 : hi.y, hi.z = z1 > hi.z ? z1 : hi.z;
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
  // A failed version check returns before a field is touched. The reads that follow must keep the
  // blob's order; they are not tested one by one, as rd.ok() answers for them together.
  if (!FX_BLOB_VERSION(rd, 1)) return false;
  timeScale = rd.readReal();
  offsetFrom = rd.readReal();
  offsetTo = rd.readReal();
  mode = rd.readInt();
  return rd.ok();
}

bool AnimPlaneCurve::load(FxBlobReader &rd)
{
  // The chain stops at the first part that fails, so a later part is not read from a wrong
  // position.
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

// Reads from a bare pointer and length. Both move past the record only on success; on failure the
// caller's position stays put, though some fields may already be overwritten.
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
  return FX_BLOB_VERSION(rd, 3) && loadFields(rd, true);
}

// Shared by record layouts with and without the keep flag. Without it the && skips the read, so no
// byte is consumed and repeatWithoutEmitter is false.
bool AnimPlaneLife::loadFields(FxBlobReader &rd, bool with_keep_flag)
{
  life = rd.readReal();
  lifeVar = rd.readReal();
  startDelay = rd.readReal();
  startDelayVar = rd.readReal();
  repeat = rd.readBool();
  repeatWithoutEmitter = with_keep_flag && rd.readBool();
  repeatDelay = rd.readReal();
  repeatDelayVar = rd.readReal();
  return rd.ok();
}

bool AnimPlanePlacement::load(FxBlobReader &rd)
{
  return FX_BLOB_VERSION(rd, 1) && loadFields(rd, true);
}

bool AnimPlanePlacement::loadFields(FxBlobReader &rd, bool with_spin_flag)
{
  texLeft = rd.readReal();
  texTop = rd.readReal();
  texWidth = rd.readReal();
  texHeight = rd.readReal();
  useEmitterPos = rd.readBool();
  alignToNormal = rd.readBool();
  // The flag is read only from layouts that hold it; otherwise it is true and the reader does not
  // move.
  randomSpinOnNormal = with_spin_flag ? rd.readBool() : true;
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
  // The list gives the order of the scalars in the blob, so reordering it would swap their values
  // without an error.
  for (AnimPlaneScalar *s : {&size, &width, &height, &rotateX, &rotateZ, &spin, &offsetX, &offsetY, &offsetZ})
    if (!s->load(rd)) return false;
  return true;
}

bool AnimPlaneParams::load(FxBlobReader &rd)
{
  // The base is named in full, since a plain load(rd) would call this method again.
  return FX_BLOB_VERSION(rd, VERSION) && life.load(rd) && AnimPlaneLook::load(rd) && placement.load(rd);
}

// --- 2. the shared base -----------------------------------------------------

AnimPlanesFxBase::AnimPlanesFxBase() : seed(step_rnd(g_rnd_seed)), tm(TMatrix::IDENT) {}

// A clone: its own arrays, a fresh seed, its own emitter copy held once,
// and its own reference on the texture.
AnimPlanesFxBase::AnimPlanesFxBase(const AnimPlanesFxBase &o)
    : BaseEffectObject(o), seed(step_rnd(g_rnd_seed)), shaderParams(o.shaderParams), visSphere(o.visSphere), tm(o.tm),
      scale(o.scale), colorMult(o.colorMult), planes(alloc_copy(o.planes, o.planeCount)), planeCount(planes ? o.planeCount : 0),
      flatParts(alloc_copy(o.flatParts, o.flatPartCount)), flatPartCount(flatParts ? o.flatPartCount : 0),
      sortOrder(alloc_copy(o.sortOrder, o.sortOrderCount)), sortOrderCount(sortOrder ? o.sortOrderCount : 0)
{
  if (o.emitter) BaseParticleFxEmitter::attach(emitter, o.emitter->clone());
  // The destructor releases this id, so without a reference of its own a dying clone would drop
  // the one the source holds.
  if (tex_id_valid(shaderParams.texture)) acquire_managed_tex(shaderParams.texture);
}

AnimPlanesFxBase::~AnimPlanesFxBase()
{
  releaseTexture();
  freePlanes();
  BaseParticleFxEmitter::attach(emitter, nullptr);
}

int AnimPlanesFxBase::rnd()
{
  return step_rnd(seed);
}

void AnimPlanesFxBase::releaseTexture()
{
  if (tex_id_valid(shaderParams.texture)) release_managed_tex(shaderParams.texture);
  // Marks the reference as given back, so a second call releases nothing.
  shaderParams.texture = -1;
}

void AnimPlanesFxBase::freePlanes()
{
  if (planes) memfree_default(planes);
  if (flatParts) memfree_default(flatParts);
  if (sortOrder) memfree_default(sortOrder);
  // Cleared pointers and counts let this run again on an effect that is already empty, as
  // resetPlanes and the destructor may do.
  planes = nullptr, flatParts = nullptr, sortOrder = nullptr;
  planeCount = flatPartCount = sortOrderCount = 0;
}

void AnimPlanesFxBase::resetPlanes(int n)
{
  freePlanes();
  if (n < 1) return;
  planes = (AnimPlane *)memalloc_default(sizeof(AnimPlane) * (size_t)n);
  // The memory is raw, so the constructor has to run on each plane before update reads its life.
  for (int i = 0; i < n; i++) new (planes + i) AnimPlane();
  // Zero-filled: the third texture coordinate is never written.
  flatParts = (StandardFxParticle *)memalloc_default(sizeof(StandardFxParticle) * (size_t)n);
  memset((void *)flatParts, 0, sizeof(StandardFxParticle) * (size_t)n);
  // The draw order stays empty here; begin_draw sees that its count differs and builds it when
  // sorting is on.
  planeCount = flatPartCount = n;
}

// Reads into locals and installs them only once the whole blob is good. The descriptions are the
// exception: they are replaced on the way, so a failure leaves the effect with no descriptions and
// no planes, but with its former texture, seed, sphere and emitter.
bool AnimPlanesFxBase::loadParamsData(const char *data, int len, BaseParamScriptLoadCB *cb)
{
  FxBlobReader rd(data, len, blobName());
  StdFxShaderParams sp;
  StaticVisSphere sphere;
  // Owned here until attach takes it over; the failure path deletes it.
  StdParticleEmitter *e = new StdParticleEmitter;
  int newSeed = 0, count = 0;
  bool ok = FX_BLOB_VERSION(rd, 2) && FX_BLOB_VERSION(rd, 1);
  if (ok) newSeed = rd.readInt();
  ok = ok && rd.ok() && sp.load(rd, cb);
  // Remembers that sp may hold a texture reference, which a later failure must give back.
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
    // Planes and descriptions are paired by index in update and fill_planes, so they have to be
    // emptied together.
    resetPlanes(0);
    return false;
  }
  // Has to come before the assignment below, which overwrites the id it releases.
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
    case FX_PARAM_EMITTER:
      BaseParticleFxEmitter::attach(emitter, (BaseParticleFxEmitter *)value);
      break;
    case FX_PARAM_EMITTER_TM:
      if (emitter) emitter->setParam(FX_PARAM_TM, value);
      break;
    case FX_PARAM_COLOR_MULT:
      colorMult = *(const Color3 *)value;
      break;
    case FX_PARAM_SEED:
      seed = *(const int *)value;
      break;
    case FX_PARAM_TM:
      tm = *(const TMatrix *)value;
      // The scale is the length of the x axis alone, so it stands for the whole placement when
      // that is scaled evenly: an axis of (0, 3, 4) gives 5.
      scale = tm.getcol(0).length();
      break;
    default:
      break;
  }
}

// What comes back depends on the id: the emitter itself, the caller's pointer for the colour, and
// null for the others, whose answer is written through value.
void *AnimPlanesFxBase::getParam(unsigned id, void *value)
{
  switch (id)
  {
    case FX_PARAM_EMITTER:
      return emitter;
    case FX_PARAM_EMITTER_TM:
      if (emitter) emitter->getParam(FX_PARAM_TM, value);
      return nullptr;
    case FX_PARAM_VIS_SPHERE:
    {
      // The caller must provide room for five floats: centre, radius and squared radius.
      float *f = (float *)value;
      f[0] = visSphere.center.x, f[1] = visSphere.center.y, f[2] = visSphere.center.z;
      f[3] = visSphere.radius, f[4] = visSphere.radius * visSphere.radius;
      return nullptr;
    }
    case FX_PARAM_COLOR_MULT:
      if (value) *(Color3 *)value = colorMult;
      return value;
    case FX_PARAM_TM:
      *(TMatrix *)value = tm;
      return nullptr;
    default:
      return nullptr;
  }
}

float AnimPlanesFxBase::evalCurve(const CubicCurveSampler &curve, const AnimPlaneCurveTime &time, float life_frac, float rnd)
{
  return curve_at(curve, time, life_frac, rnd);
}

// Starts a plane at a point from the emitter. Without an emitter it returns false and leaves p and
// emitted untouched. The order of the random draws is part of the result: for a given seed, moving
// one changes the values that follow it.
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
    // Here the normal becomes the z axis, where axes_on_normal makes it the y axis.
    p.tm.setcol(0, normal.z, 0, -normal.x);
    p.tm.setcol(1, 0, 1, 0);
    p.tm.setcol(2, normal);
  }
  else
  {
    // The angle lies in [0, pi) and is doubled by the quaternion, so the turn covers a full
    // circle.
    axes_on_normal(p.tm, normal, rnd() * (float)M_PI / 32768.f);
    k = rnd();
  }
  p.tm.setcol(3, pl.useEmitterPos ? pos : Point3{0, 0, 0});
  // A negative age is the pause before the plane shows: fill_planes skips it until update has
  // raised it to 0.
  p.age = -delay;
  // A life of 2 with a variation of 0.5 lands in [1.5, 2.5). A variation above the life can give 0
  // or less, which callers test for.
  p.life = life.life + srnd(k) * life.lifeVar;
  // Drawn once a start, so the place a plane takes between a curve's two offsets holds for its
  // whole life instead of jumping from frame to frame.
  for (float &r : p.rnd) r = urnd(rnd());
  p.startAngle = pl.startAngle + srnd(rnd()) * pl.startAngleVar;
  // The draw happens only with randomSpinDir set, so this flag also shifts the numbers later
  // planes get.
  p.spinSign = pl.randomSpinDir && !(rnd() & 2) ? -1.f : 1.f;
  emitted = pos;
  return true;
}

void animplanes::begin_draw(AnimPlanesFxBase &fx, DrawFrame &fr)
{
  TMatrix vtm;
  EffectsInterface::getViewToWorldTm(vtm);
  fr.R = vtm.getcol(0), fr.Up = vtm.getcol(1), fr.C = vtm.getcol(3);
  fr.sorted = fx.shaderParams.sorted;
  fr.G = TMatrix4::IDENT;
  if (fr.sorted) EffectsInterface::getGlobTm(fr.G);
  fr.hasEmitter = fx.emitter != nullptr;
  fr.B = fx.tm;
  if (fx.emitter)
  {
    TMatrix E = TMatrix::IDENT;
    fx.emitter->getParam(FX_PARAM_TM, &E);
    fr.B = fx.tm * E;
  }
  // Rebuilt as 0, 1, 2... only when the number of planes has changed; otherwise the array is
  // carried from frame to frame.
  if (fr.sorted && fx.sortOrderCount != fx.planeCount)
  {
    if (fx.sortOrder) memfree_default(fx.sortOrder);
    fx.sortOrder = fx.planeCount > 0 ? (int *)memalloc_default(sizeof(int) * (size_t)fx.planeCount) : nullptr;
    fx.sortOrderCount = fx.planeCount;
    for (int i = 0; i < fx.planeCount; i++) fx.sortOrder[i] = i;
  }
  fr.halfScale = fx.scale * 0.5f;
  fr.colorScale = EffectsInterface::getColorScale();
  const int shader = fx.shaderParams.shader;
  // For these shaders fill_planes scales alpha by a quarter of alphaFactor: a factor of 2 turns
  // 0.8 into 0.4.
  fr.quarterAlpha = shader == 1 || shader == 2 || shader == 4;
  fr.useColorMult = fx.shaderParams.useColorMult;
  fr.colorMult = fx.colorMult;
}

// Runs after begin_draw and fill_planes, whose draw order and records it passes on. The count
// covers hidden planes too.
void animplanes::end_draw(AnimPlanesFxBase &fx)
{
  const StdFxShaderParams &sp = fx.shaderParams;
  EffectsInterface::setStdParticleShader(sp.shader);
  EffectsInterface::setStdParticleTexture(sp.texture, 0);
  EffectsInterface::setLightingParams(sp.lightingPower, sp.sunLightPower, sp.ambientLightPower);
  EffectsInterface::renderStdFlatParticles(fx.flatParts, fx.planeCount, sp.sorted ? fx.sortOrder : nullptr);
}

// --- 3. AnimPlanesFx --------------------------------------------------------

bool register_anim_planes_fx_factory()
{
  return register_effect_factory(&anim_planes_fx_factory);
}

AnimPlanesFxEffect::AnimPlanesFxEffect()
{
  bbox.setempty();
}

AnimPlanesFxEffect *AnimPlanesFxEffect::clone()
{
  return new AnimPlanesFxEffect(*this);
}

void *AnimPlanesFxEffect::getParam(unsigned id, void *value)
{
  if (id != FX_PARAM_BBOX) return AnimPlanesFxBase::getParam(id, value);
  // A null pointer trips the assertion and then returns null, so nothing is written.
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
  // The cube reaches the full size to each side, so a size of 2 spans 4. A negative size adds
  // nothing.
  if (par.size.value >= 0) grow_cube(bbox, pos, par.size.value);
}

// Ages the planes and restarts them. A life above 0 is running or pausing, -2 waits for an
// emitter, and other values are finished until the planes are reset.
void AnimPlanesFxEffect::update(float dt)
{
  // The planes' box is gathered in a local, kept in registers; starts
  // (spawnPart) grow the member, and the two are joined at the end.
  bbox.setempty();
  BBox3 box;
  box.setempty();
  for (int i = 0; i < planeCount; i++)
  {
    AnimPlane &p = planes[i];
    AnimPlaneParams &d = descs.data[i];
    const AnimPlaneLife &L = d.life;
    if (p.life > 0)
    {
      p.age += dt;
      // Written as a negated comparison so that a NaN age also ends the life.
      if (!(p.age < p.life))
      {
        if (!L.repeat)
        {
          p.life = -1;
          continue;
        }
        if (!emitter && !L.repeatWithoutEmitter)
        {
          // From the next update on, the -2 branch below tries a start each frame, with the start
          // delay in place of the repeat delay; spawnPart does nothing until an emitter is
          // attached.
          p.life = -2;
          continue;
        }
        // The overshoot past the old life counts against the pause. Without
        // an emitter the plane keeps its life and goes on ageing.
        const float s = srnd(rnd());
        // With a life of 2, an age of 2.1 and a repeat delay of 0.5, the new delay is 0.4, so the
        // cycle does not drift with the frame time.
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
    if (d.size.value >= 0) grow_cube(box, p.tm.getcol(3), d.size.value);
  }
  bbox += box;
}

void AnimPlanesFxEffect::render(unsigned render_type)
{
  if (render_type != (shaderParams.useAltPass ? 6u : 2u)) return;
  // An id of -1 means there is no such shader variable to set.
  if (softness_distance_var_id != -1) ShaderGlobal::set_real(softness_distance_var_id, shaderParams.softness);
  DrawFrame fr;
  // Has to precede fill_planes, which reads fr, and end_draw, which passes on the sort order sized
  // here.
  begin_draw(*this, fr);
  // The texture rectangle, in 1/1024 of the texture.
  fill_planes(*this, fr, descs.data,
              [](StandardFxParticle &r, const AnimPlaneParams &d, float)
              {
                const AnimPlanePlacement &pl = d.placement;
                // A left edge of 256 gives u = 0.25. The zero cross terms keep the rectangle
                // unrotated.
                r.u = pl.texLeft / 1024.f, r.v = pl.texTop / 1024.f;
                r.dUx = pl.texWidth / 1024.f, r.dVx = 0;
                r.dUy = 0, r.dVy = pl.texHeight / 1024.f;
              });
  end_draw(*this);
}
