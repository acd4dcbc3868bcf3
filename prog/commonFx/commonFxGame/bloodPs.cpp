// The blood drops both blood classes share (pools, blob fields, spawning,
// ballistic flight traced against the host, splashes and drawing), and the
// BloodPs class itself. Blood2Ps is in blood2Ps.cpp.
#include <commonFx/bloodPs.h>

#include "fxSimCommon.h"

#include <commonFx/effectRayTracer.h>
#include <commonFx/fxBlobReader.h>
#include <commonFx/fxParams.h>

#include <3d/texMgr.h>
#include <gameRes/effectGameRes.h>
#include <gameRes/gameResources.h>
#include <libFx/effectsInterface.h>
#include <math/matrix.h>
#include <memory/memAlloc.h>
#include <shaders/shaderGlobal.h>

#include <limits.h>
#include <math.h>
#include <string.h>

using namespace fxsim;

namespace
{
// Attempts a spawn request may make beyond the pool's size: attempts whose
// flight time is 0 leave their slot free, so a huge request on such a blob
// would otherwise spin on draws and traces.
const int64_t MAX_EXTRA_SPAWN_ATTEMPTS = 1 << 12;
const float DEG_TO_RAD = 0.017453292f;

// a(r): an angle in [0, pi).
inline float angle_of(int r)
{
  return r * 9.58738e-05f;
}

inline float clamp01(float v)
{
  v = v > 0 ? v : 0.f;
  return v < 1 ? v : 1.f;
}

// 255 from 1 up, 0 from 0 down (and for NaN); else floor(256 c) as the
// single-precision sum 1 + c holds it.
inline unsigned pack_channel(float c)
{
  if (c >= 1) return 255;
  if (!(c > 0)) return 0;
  const int b = (int)(((1.f + c) - 1.f) * 256.f);
  return b > 255 ? 255u : (unsigned)b;
}

inline E3DCOLOR pack(float r, float g, float b, float a)
{
  return E3DCOLOR::make(pack_channel(r), pack_channel(g), pack_channel(b), pack_channel(a));
}

// Time to fall `h` below the start with vertical speed `vy` under `g`.
float flight_time(float vy, float h, float g)
{
  if (g != 0)
  {
    const float d = vy * vy + 2 * h * g;
    if (d >= 0) return (sqrtf(d) + vy) / g;
  }
  if (vy != 0) return h / fabsf(vy);
  return 0;
}

inline Point3 drop_pos(const BloodDrop &d, float a)
{
  return d.origin + (d.velocity + d.accel * a) * a;
}
inline Point3 drop_vel(const BloodDrop &d, float a)
{
  return d.velocity + d.accel * (2 * a);
}

// The quad's half-axes on the surface of unit normal `n`, turned by 2a
// about it: the x and y axes under the rotation that takes +z onto n.
void floor_axes(const Point3 &n, float a, float size, Point3 &u, Point3 &v)
{
  float qx, qy, qw;
  if (n.z >= -0.9999f)
  {
    const float k2 = 2 * (1 + n.z), k = sqrtf(k2);
    qx = k2 <= TINY_SQ ? 0.f : -n.y / k;
    qy = k2 <= TINY_SQ ? 0.f : n.x / k;
    qw = k / 2;
  }
  else
    qx = 0, qy = 1, qw = 0; // the half turn about y
  const float ca = cosf(a), sa = sinf(a);
  const float x = qx * ca + qy * sa, y = qy * ca - qx * sa, z = qw * sa, w = qw * ca;
  if (x == 0 && y == 0 && z == 0 && w == 0)
  {
    u = {size, 0, 0}, v = {0, size, 0};
    return;
  }
  u = Point3{2 * (w * w + x * x) - 1, 2 * (x * y + w * z), 2 * (x * z - w * y)} * size;
  v = Point3{2 * (x * y - w * z), 2 * (w * w + y * y) - 1, 2 * (y * z + w * x)} * size;
}

bool load_scaled_curve(FxBlobReader &rd, float &scale, CubicCurveSampler &c)
{
  if (!FX_BLOB_VERSION(rd, 1)) return false;
  scale = rd.readReal();
  return rd.ok() && c.load(rd);
}

template<typename T> T *alloc_zeroed(int64_t n)
{
  if (n <= 0) return nullptr;
  T *p = (T *)memalloc_default(sizeof(T) * (size_t)n);
  memset((void *)p, 0, sizeof(T) * (size_t)n);
  return p;
}

template<typename T> T *copy_of(const T *src, int64_t n)
{
  if (!src || n <= 0) return nullptr;
  T *p = (T *)memalloc_default(sizeof(T) * (size_t)n);
  memcpy((void *)p, src, sizeof(T) * (size_t)n);
  return p;
}

// The shader block keeps only managed texture ids.
void release_tex(int &id)
{
  if (tex_id_valid(id)) release_managed_tex(id);
  id = -1;
}

// What a drop's record takes besides the drop: the camera, the streak's
// curves, colour and texture cell, and the depth row when sorted.
struct DropLook
{
  Point3 cam;
  LocalCurve lengthC, widthC;
  float length, width;
  E3DCOLOR color;
  Point2 cell;
  float du, dv;
  bool sorted;
  float g0, g1, g2, g3;
};

// Fills record i from drop i for the n drops, a dead one only with the
// sort key 0; the count of live ones.
int64_t fill_drop_records(const DropLook &look, const BloodDrop *drops, int64_t n, StandardFxParticle *out)
{
  const DropLook k = look; // locals: stores into the records cannot alias them
  int64_t live = 0;
  for (int64_t i = 0; i < n; i++)
  {
    const BloodDrop &d = drops[i];
    StandardFxParticle &q = out[i];
    if (!(d.life > 0))
    {
      q.sortKey = 0;
      continue;
    }
    live++;
    const float t = d.age / d.life;
    const Point3 pos = drop_pos(d, d.age), u = drop_vel(d, d.age);
    const Point3 along = u * (k.length * k.lengthC.at(t));
    const Point3 side = unit_or_zero((pos - k.cam) % u) * (k.width * k.widthC.at(t));
    q.pos = pos + along;
    q.xAxis = side;
    q.yAxis = along;
    q.color = k.color;
    q.u = k.cell.x, q.v = k.cell.y, q.dUx = k.du, q.dVx = 0, q.dUy = 0, q.dVy = k.dv;
    if (k.sorted)
    {
      const float z = q.pos.x * k.g0 + q.pos.y * k.g1 + q.pos.z * k.g2 + k.g3;
      q.sortKey = z < 0 ? 0.f : z;
    }
    else
      q.sortKey = 1;
  }
  return live;
}

struct BloodPsFactory final : BaseEffectFactory
{
  BaseParamScript *createObject() override { return new BloodPsEffect; }
  void destroyFactory() override {}
  const char *getClassName() override { return "BloodPs"; }
} blood_ps_factory;
} // namespace

bool register_blood_ps_fx_factory()
{
  return register_effect_factory(&blood_ps_factory);
}

// ---- the shared machinery ----------------------------------------------------

BloodDropSim::BloodDropSim()
{
  cubic_identity(par.dropLengthCurve);
  cubic_identity(par.dropWidthCurve);
  cubic_identity(par.color.splashRedCurve);
  cubic_identity(par.color.splashGreenCurve);
  cubic_identity(par.color.splashBlueCurve);
  cubic_identity(par.color.splashAlphaCurve);
  cubic_identity(par.splashSizeCurve);
  par.seed = global_seed_draw();
}

BloodDropSim::BloodDropSim(const BloodDropSim &o)
    : par(o.par), shader(o.shader), cosMaxAngle(o.cosMaxAngle), cosWallAngle(o.cosWallAngle), rayTracer(o.rayTracer),
      particleCB(o.particleCB), drops(copy_of(o.drops, o.dropSlots)), dropSlots(drops ? o.dropSlots : 0),
      splashes(copy_of(o.splashes, o.splashSlots)), splashSlots(splashes ? o.splashSlots : 0),
      flatParts(copy_of(o.flatParts, o.flatCount)), flatCount(flatParts ? o.flatCount : 0),
      sortOrder(copy_of(o.sortOrder, o.sortCount)), sortCount(sortOrder ? o.sortCount : 0), colorMult(o.colorMult),
      spawnPos(o.spawnPos), spawnDir(o.spawnDir)
{
  if (tex_id_valid(shader.texture)) acquire_managed_tex(shader.texture);
}

BloodDropSim::~BloodDropSim()
{
  release_tex(shader.texture);
  freePools();
}

int BloodDropSim::rnd()
{
  return step_rnd(par.seed);
}

void BloodDropSim::freePools()
{
  if (drops) memfree_default(drops);
  if (splashes) memfree_default(splashes);
  if (flatParts) memfree_default(flatParts);
  if (sortOrder) memfree_default(sortOrder);
  drops = nullptr, splashes = nullptr, flatParts = nullptr, sortOrder = nullptr;
  dropSlots = splashSlots = flatCount = sortCount = 0;
}

bool BloodDropSim::readDrops(FxBlobReader &rd, BloodPsParams &p)
{
  if (!FX_BLOB_VERSION(rd, 1)) return false; // drop block
  p.dropColor.u = rd.readWord();
  if (!load_scaled_curve(rd, p.dropLength, p.dropLengthCurve) || !load_scaled_curve(rd, p.dropWidth, p.dropWidthCurve))
    return false;
  p.gravity = rd.readReal();
  p.speed = rd.readReal();
  p.speedSpread = rd.readReal();
  p.spread = rd.readReal();
  p.fallHeight = rd.readReal();
  p.splashLead = rd.readReal();
  if (!FX_BLOB_VERSION(rd, 1) || !FX_BLOB_VERSION(rd, 1)) return false; // splash block, its colour
  p.color.splashColor.u = rd.readWord();
  if (!rd.ok() || !p.color.splashRedCurve.load(rd) || !p.color.splashGreenCurve.load(rd) || !p.color.splashBlueCurve.load(rd) ||
      !p.color.splashAlphaCurve.load(rd))
    return false;
  if (!load_scaled_curve(rd, p.splashSize, p.splashSizeCurve)) return false;
  p.splashOffset = rd.readReal();
  p.splashLife = rd.readReal();
  p.splashLifeSpread = rd.readReal();
  return rd.ok();
}

bool BloodDropSim::readCounts(FxBlobReader &rd, BloodPsParams &p, StdFxShaderParams &sh, BaseParamScriptLoadCB *cb)
{
  p.dropCount = rd.readInt();
  p.splashCount = rd.readInt();
  if (!rd.ok()) return false;
  if (p.dropCount < 0) return rd.fail("negative drop count");
  if (p.splashCount < 0) return rd.fail("negative splash count");
  // The render array holds both pools and is drawn with an int count.
  if (((int64_t)p.dropCount + p.splashCount) * (int64_t)sizeof(StandardFxParticle) > INT_MAX)
    return rd.fail("drop and splash counts too large");
  p.seed = rd.readInt();
  return rd.ok() && sh.load(rd, cb);
}

void BloodDropSim::takeLoad(BloodPsParams &p, const StdFxShaderParams &sh)
{
  const int oldDrops = par.dropCount, oldSplashes = par.splashCount;
  // The earlier load's texture reference goes before the new one is kept.
  release_tex(shader.texture);
  shader = sh;
  par = p;
  if (par.framesX < 1) par.framesX = 1;
  if (par.framesY < 1) par.framesY = 1;
  if (par.floorFrames < 1) par.floorFrames = 1;
  if (par.wallFrames < 1) par.wallFrames = 1;
  cosMaxAngle = cosf(par.maxSurfaceAngle * DEG_TO_RAD);
  cosWallAngle = cosf(par.wallAngle * DEG_TO_RAD);
  if (par.dropCount == oldDrops && par.splashCount == oldSplashes) return;

  freePools();
  dropSlots = par.dropCount, splashSlots = par.splashCount;
  drops = alloc_zeroed<BloodDrop>(dropSlots);
  splashes = alloc_zeroed<BloodSplash>(splashSlots);
  // Zero-filled: the third texture coordinate, never written, reads 0.
  flatCount = dropSlots + splashSlots;
  flatParts = alloc_zeroed<StandardFxParticle>(flatCount);
  for (int64_t i = 0; i < dropSlots; i++) drops[i].life = -1;
  for (int64_t i = 0; i < splashSlots; i++) splashes[i].life = -1;
}

int64_t BloodDropSim::spawnAttempts(float amount) const
{
  const float n = amount * par.spawnRate;
  if (!(n >= 1)) return 0;
  const int64_t most = dropSlots + MAX_EXTRA_SPAWN_ATTEMPTS;
  return n >= (float)most ? most : (int64_t)n;
}

bool BloodDropSim::spawnDrop(int64_t &from)
{
  while (from < dropSlots && drops[from].life > 0) from++;
  if (from >= dropSlots) return false;
  BloodDrop *d = &drops[from];

  const BloodPsParams &p = par;
  const int r1 = rnd(), r2 = rnd(), r3 = rnd(), r4 = rnd();
  const Point3 v = spawnDir * (p.speed + p.speedSpread * srnd(r4)) + Point3{srnd(r3), srnd(r2), srnd(r1)} * p.spread;
  d->origin = spawnPos;
  d->velocity = v;
  d->accel = {0, -0.5f * p.gravity, 0};
  d->age = 0;
  float T = flight_time(v.y, p.fallHeight, p.gravity);
  d->life = T;
  const Point3 disp{v.x * T, v.y * T - 0.5f * p.gravity * T * T, v.z * T};
  const Point3 dir = T == 0 ? Point3{0, 0, 0} : unit_or_zero(disp);
  d->normal = {0, 0, 0};
  if (rayTracer)
  {
    float dist = 2 * p.fallHeight;
    Point3 n{0, 0, 0};
    if (rayTracer->traceRay(spawnPos, dir, dist, &n))
    {
      T = flight_time(v.y, dist, p.gravity);
      d->life = T;
      d->normal = n;
      // Aimed so that the drop is at the hit point at age T.
      if (T > 0.001f) d->velocity = (spawnPos + dir * dist - d->origin) / T - d->accel * T;
    }
  }
  d->hitTime = d->life - p.splashLead;
  return true;
}

void BloodDropSim::makeSplash(const BloodDrop &d, bool floor_and_wall, int64_t &from)
{
  while (from < splashSlots && splashes[from].life > 0) from++;
  if (from >= splashSlots) return;
  BloodSplash *s = &splashes[from];

  const BloodPsParams &p = par;
  const Point3 &n = d.normal;
  const int r1 = rnd();
  s->pos = drop_pos(d, d.life) + n * p.splashOffset;
  s->age = 0;
  s->life = p.splashLife + p.splashLifeSpread * srnd(r1);
  s->reported = false;
  s->frame = 0;
  if (floor_and_wall && fabsf(n.y) < cosWallAngle)
  {
    // Standing on the wall: one axis horizontal along it, the other upright.
    const float h2 = n.x * n.x + n.z * n.z;
    s->axisU = h2 <= TINY_SQ ? Point3{0, 0, 0} : Point3{n.z, 0, -n.x} * (p.splashSize / sqrtf(h2));
    s->axisV = unit_or_zero(unit_or_zero(s->axisU) % n) * p.splashSize;
    const int r2 = rnd();
    const int64_t f = (int64_t)p.floorFrames + r2 % p.wallFrames + 1;
    s->frame = f > INT_MAX ? INT_MAX : (int)f;
    return;
  }
  const int r2 = rnd();
  floor_axes(unit_or_zero(n), angle_of(r2), p.splashSize, s->axisU, s->axisV);
  if (floor_and_wall) s->frame = rnd() % p.floorFrames + 1;
}

void BloodDropSim::advance(float dt, bool floor_and_wall)
{
  // Splashes are only made here, never freed: the first free slot only moves on.
  int64_t freeSplash = 0;
  for (int64_t i = 0; i < dropSlots; i++)
  {
    BloodDrop &d = drops[i];
    if (!(d.life > 0)) continue;
    const float a1 = d.age + dt;
    if (d.age <= d.hitTime && d.hitTime < a1 && d.normal != Point3{0, 0, 0} && splashSlots > 0 &&
        (floor_and_wall || fabsf(d.normal.y) >= cosMaxAngle))
      makeSplash(d, floor_and_wall, freeSplash);
    d.age = a1;
    if (a1 >= d.life) d.life = -1;
  }
  for (int64_t i = 0; i < splashSlots; i++)
  {
    BloodSplash &s = splashes[i];
    if (!(s.life > 0)) continue;
    s.age += dt;
    if (s.age >= s.life) s.life = -1, s.reported = false;
  }
}

void BloodDropSim::draw(unsigned render_type, bool fixed_frames)
{
  if (render_type != 2) return;
  const BloodPsParams &p = par;
  const StdFxShaderParams &sh = shader;
  TMatrix vtm;
  EffectsInterface::getViewToWorldTm(vtm);
  const Point3 cam = vtm.getcol(3);
  TMatrix4 G;
  if (sh.sorted) EffectsInterface::getGlobTm(G);
  if (softness_distance_var_id != -1) ShaderGlobal::set_real(softness_distance_var_id, sh.softness);
  if (sh.sorted && sortCount != flatCount)
  {
    if (sortOrder) memfree_default(sortOrder);
    sortOrder = flatCount > 0 ? (int *)memalloc_default(sizeof(int) * (size_t)flatCount) : nullptr;
    sortCount = flatCount;
    for (int64_t i = 0; i < sortCount; i++) sortOrder[i] = (int)i;
  }
  const bool sorted = sh.sorted;
  const float g0 = sorted ? G.m[0][2] : 0, g1 = sorted ? G.m[1][2] : 0, g2 = sorted ? G.m[2][2] : 0, g3 = sorted ? G.m[3][2] : 0;
  auto sortKey = [sorted, g0, g1, g2, g3](const Point3 &c)
  {
    if (!sorted) return 1.f;
    const float z = c.x * g0 + c.y * g1 + c.z * g2 + g3;
    return z < 0 ? 0.f : z;
  };

  const int64_t frames = (int64_t)p.framesX * p.framesY;
  const int64_t columns = p.framesX;
  const float fu = 1.f / p.framesX, fv = 1.f / p.framesY;
  const float scale = EffectsInterface::getColorScale();
  const Color3 cm = sh.useColorMult ? colorMult : Color3{1, 1, 1};
  // The texture origin of frame f: the whole texture for a grid of one cell.
  auto cellOf = [frames, columns, fu, fv](int64_t f)
  {
    if (frames < 2) return Point2{0, 0};
    // A frame number within 32 bits takes the cheaper division.
    const int64_t c = f >= 0 && f <= INT32_MAX ? (int64_t)((uint32_t)f % (uint32_t)columns) : f % columns;
    const int64_t r = f >= 0 && f <= INT32_MAX ? (int64_t)((uint32_t)f / (uint32_t)columns) : f / columns;
    return Point2{(float)c * fu, (float)r * fv};
  };
  const float du = frames < 2 ? 1.f : fu, dv = frames < 2 ? 1.f : fv;

  // The loops read only locals: stores into the records cannot alias them.
  const float dr = p.dropColor.r() / 255.f, dg = p.dropColor.g() / 255.f, db = p.dropColor.b() / 255.f,
              da = p.dropColor.a() / 255.f;
  const E3DCOLOR dropColor = pack(clamp01(dr * cm.r * scale), clamp01(dg * cm.g * scale), clamp01(db * cm.b * scale), da);
  const LocalCurve lengthC(p.dropLengthCurve), widthC(p.dropWidthCurve);
  StandardFxParticle *const out = flatParts;
  const int64_t nDrops = dropSlots, nSplashes = splashSlots;
  const DropLook look{cam, lengthC, widthC, p.dropLength, p.dropWidth, dropColor, cellOf(0), du, dv, sorted, g0, g1, g2, g3};

  const int64_t liveDrops = fill_drop_records(look, drops, nDrops, out);

  const BloodPsColor &sc = p.color;
  const float sr = sc.splashColor.r() / 255.f, sg = sc.splashColor.g() / 255.f, sb = sc.splashColor.b() / 255.f,
              sa = sc.splashColor.a() / 255.f;
  const LocalCurve redC(sc.splashRedCurve), greenC(sc.splashGreenCurve), blueC(sc.splashBlueCurve), alphaC(sc.splashAlphaCurve),
      sizeC(p.splashSizeCurve);
  const float rk = scale * cm.r, gk = scale * cm.g, bk = scale * cm.b;
  void *texRef = tex_id_valid(sh.texture) ? (void *)(intptr_t)sh.texture : nullptr;
  int liveSplashes = 0;
  for (int64_t j = 0; j < nSplashes; j++)
  {
    BloodSplash &s = splashes[j];
    StandardFxParticle &q = out[nDrops + j];
    if (!(s.life > 0))
    {
      q.sortKey = 0;
      continue;
    }
    liveSplashes++;
    const float t = s.age / s.life;
    const float r = clamp01(clamp01(sr * redC.at(t)) * rk);
    const float g = clamp01(clamp01(sg * greenC.at(t)) * gk);
    const float b = clamp01(clamp01(sb * blueC.at(t)) * bk);
    const float a = clamp01(sa * alphaC.at(t));
    const float k = sizeC.at(t);
    q.pos = s.pos;
    q.xAxis = s.axisU * k;
    q.yAxis = s.axisV * k;
    q.color = pack(r, g, b, a);
    int64_t f = s.frame;
    if (!fixed_frames)
    {
      // Frame 0 is the drops'; a splash runs through 1 .. frames - 1.
      const float ft = floorf(clamp01(t) * (float)(frames - 1));
      f = (ft < (float)(frames - 2) ? (int64_t)ft : frames - 2) + 1;
    }
    const Point2 uv0 = cellOf(f);
    q.u = uv0.x, q.v = uv0.y, q.dUx = du, q.dVx = 0, q.dUy = 0, q.dVy = dv;
    q.sortKey = sortKey(q.pos);
    if (particleCB && !s.reported && s.age > s.life * 0.5f)
    {
      s.reported = true;
      particleCB->addDecal(s.pos, q.xAxis, q.yAxis, uv0, Point2{uv0.x + du, uv0.y + dv}, q.color, texRef);
    }
  }

  EffectsInterface::setStdParticleShader(sh.shader);
  EffectsInterface::setStdParticleTexture(sh.texture, 0);
  EffectsInterface::setLightingParams(sh.lightingPower, sh.sunLightPower, sh.ambientLightPower);
  if (sorted)
  {
    EffectsInterface::renderStdFlatParticles(flatParts, (int)flatCount, sortOrder);
    return;
  }
  // Unsorted, every live drop and splash is drawn in record order: their
  // quads go straight into the renderer, as the flat-particle drawing would
  // make them of the records, without its scan for the drawn ones.
  EffectsInterface::FlatQuadWriter writer((int)flatCount, (int)(liveDrops + liveSplashes));
  EffectsInterface::FlatQuadWriter::Run run{nullptr, 0};
  for (int64_t i = 0; i < flatCount; i++)
  {
    if (!(out[i].sortKey != 0)) continue;
    if (!run.count) run = writer.nextRun();
    EffectsInterface::write_flat_quad(run.quads, out[i]);
    run.quads += 4, run.count--;
  }
  writer.finish();
}

void BloodDropSim::setCommonParam(unsigned id, void *value)
{
  switch (id)
  {
    case FX_PARAM_RAY_TRACER:
      rayTracer = (IEffectRayTracer *)value;
      break;
    case FX_PARAM_PARTICLE_CB:
      particleCB = (IFxParticleCB *)value;
      break;
    case FX_PARAM_SPAWN_POS:
      if (value) spawnPos = *(const Point3 *)value;
      break;
    case FX_PARAM_SPAWN_DIR:
      if (value) spawnDir = *(const Point3 *)value;
      break;
    case FX_PARAM_COLOR_MULT:
      if (value) colorMult = *(const Color3 *)value;
      break;
    case FX_PARAM_SEED:
      if (value) par.seed = *(const int *)value;
      break;
    default:
      break;
  }
}

void *BloodDropSim::getCommonParam(unsigned id, void *value)
{
  if (id == FX_PARAM_RAY_TRACER) return rayTracer;
  if (id == FX_PARAM_COLOR_MULT && value)
  {
    *(Color3 *)value = colorMult;
    return value;
  }
  return nullptr;
}

// ---- BloodPs -----------------------------------------------------------------

BloodPsEffect *BloodPsEffect::clone()
{
  return new BloodPsEffect(*this);
}

bool BloodPsEffect::loadParamsData(const char *data, int len, BaseParamScriptLoadCB *cb)
{
  FxBlobReader rd(data, len, "BloodPs");
  if (!FX_BLOB_VERSION(rd, 1) || !FX_BLOB_VERSION(rd, 3)) return false;
  BloodPsParams p;
  p.framesX = rd.readInt();
  p.framesY = rd.readInt();
  if (!readDrops(rd, p)) return false;
  p.spawnRate = rd.readReal();
  p.maxSurfaceAngle = rd.readReal();
  StdFxShaderParams sh;
  if (!readCounts(rd, p, sh, cb)) return false;
  takeLoad(p, sh);
  return true;
}

void BloodPsEffect::setParam(unsigned id, void *value)
{
  if (id != FX_PARAM_SPAWN)
  {
    setCommonParam(id, value);
    return;
  }
  if (!value) return;
  const int64_t n = spawnAttempts(*(const float *)value);
  int64_t from = 0;
  for (int64_t i = 0; i < n; i++)
    if (!spawnDrop(from)) break; // a full pool: the rest would change nothing
}

void *BloodPsEffect::getParam(unsigned id, void *value)
{
  return getCommonParam(id, value);
}

void BloodPsEffect::update(float dt)
{
  advance(dt, false);
}

void BloodPsEffect::render(unsigned render_type)
{
  draw(render_type, false);
}
