// FlowPs2: loading, parameters, cloning, spawning, the per-frame
// simulation with its turbulence, drawing and the statistics.
//
//   1. blob records and load
//   2. object, clone, parameters
//   3. spawning and update
//   4. render records and drawing
#include <commonFx/flowPs2.h>

#include "fxHoldings.h"
#include "fxSimCommon.h"

#include <commonFx/fxBlobReader.h>
#include <commonFx/fxParams.h>
#include <commonFx/fxSinCos.h>
#include <commonFx/stdEmitter.h>

#include <3d/baseTexture.h>
#include <3d/texMgr.h>
#include <gameRes/effectGameRes.h>
#include <gameRes/gameResources.h>
#include <kernel/log.h>
#include <libFx/effectsInterface.h>
#include <libFx/fxClones.h>
#include <math/perlinNoise.h>
#include <memory/memAlloc.h>
#include <shaders/shaderGlobal.h>

#include <limits.h>
#include <math.h>
#include <string.h>

using namespace fxsim;

namespace
{
const float EMPTY_LIM = 8.5070587e37f;
const float PI = 3.1415927f;
const float TWO_PI = 6.2831855f;
// The number of parts the pool is split into for turbulence. One part is handled per update, which
// spreads the cost of the noise over 50 updates.
const int TURB_SLICES = 50;

// Counters shared by the effects of this type. They add up across updates and draws until
// reset_flowps2_info clears them.
struct Flow2Stats
{
  int renderCalls, slotsOffered, drawn, visited, spawned, turbSamples;
  int64_t reserved1, reserved2;
} stats;

void set_empty(BBox3 &b)
{
  b.lim[0] = {EMPTY_LIM, EMPTY_LIM, EMPTY_LIM};
  b.lim[1] = {-EMPTY_LIM, -EMPTY_LIM, -EMPTY_LIM};
}

inline float min_of(float a, float b)
{
  return b < a ? b : a;
}
inline float max_of(float a, float b)
{
  return b > a ? b : a;
}

inline void include_point(BBox3 &b, const Point3 &p)
{
  b.lim[0] = {min_of(b.lim[0].x, p.x), min_of(b.lim[0].y, p.y), min_of(b.lim[0].z, p.z)};
  b.lim[1] = {max_of(b.lim[1].x, p.x), max_of(b.lim[1].y, p.y), max_of(b.lim[1].z, p.z)};
}

// A NaN fails the first comparison and comes out as 0, so what follows works on a number from 0 to
// 1.
inline float clamp01(float v)
{
  v = v > 0 ? v : 0.f;
  return v < 1 ? v : 1.f;
}

// 0 at or below 0, 255 at or above 1, else floor(v * 256).
inline unsigned to_byte(float v)
{
  // Clamping before the cast keeps the value within an int's range. An input of 0.5 gives 128; an
  // input of 1 gives 256 and is brought down to 255.
  const int b = (int)(clamp01(v) * 256.f);
  return b > 255 ? 255u : (unsigned)b;
}

inline float dot(const Point3 &a, const Point3 &b)
{
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Three statements rather than three constructor arguments, whose order of evaluation C++ may
// leave open, so x, y and z are read in blob order.
Point3 read_point(FxBlobReader &rd)
{
  Point3 p;
  p.x = rd.readReal();
  p.y = rd.readReal();
  p.z = rd.readReal();
  return p;
}

// The texture object is needed just for this call, so the acquire is paired with a release, also
// when no object came back. The reference the effect itself holds is not touched.
void set_tex_filter(int id)
{
  if (!tex_id_valid(id)) return;
  if (BaseTexture *t = acquire_managed_tex(id)) t->texfilter(2);
  release_managed_tex(id);
}

struct FlowPs2Factory final : BaseEffectFactory
{
  BaseParamScript *createObject() override { return new FlowPs2Effect; }
  void destroyFactory() override {}
  const char *getClassName() override { return "FlowPs2"; }
} flow_ps2_factory;
} // namespace

// One switch for the effects of this type. When false, fillRecords() builds the records one
// particle at a time, even where four at a time would do.
bool FlowPs2Effect::batchedRender = true;

bool register_flow_ps_2_fx_factory()
{
  return register_effect_factory(&flow_ps2_factory);
}

// The noise is called through a pointer so that another function with the same signature can be
// put in its place; flow_ps2_turbulence reads it afresh on each call.
float (*flow_ps2_noise4)(float, float, float, float) = perlin_noise::noise4;

// Makes a vector from one scalar noise by sampling it at three times, 10 apart, so the components
// differ at the same point. A second layer with x and time doubled is added at half weight for
// finer variation.
Point3 flow_ps2_turbulence(const Point3 &p, float t)
{
  float (*const n4)(float, float, float, float) = flow_ps2_noise4;
  const float x1 = n4(p.x, p.y, p.z, t), y1 = n4(p.x, p.y, p.z, t + 10), z1 = n4(p.x, p.y, p.z, t + 20);
  const float x2 = n4(2 * p.x, p.y, p.z, 2 * t), y2 = n4(2 * p.x, p.y, p.z, 2 * (t + 10)),
              z2 = n4(2 * p.x, p.y, p.z, 2 * (t + 20));
  return {x1 + 0.5f * x2, y1 + 0.5f * y2, z1 + 0.5f * z2};
}

// Keeps the time small so that a float still resolves the small steps added to it. Values up to
// 1000 pass unchanged, 1500 becomes 500, 2500 becomes 500, and 3000 becomes 1000 rather than 0.
// Above 1000 the result lies above 0 and at most at 1000.
double wrap_noise_time(double t)
{
  if (!(t > 1000)) return t;
  if (t <= 2000) return t - 1000;
  const double r = fmod(t, 1000.0);
  return r == 0 ? 1000.0 : r;
}

// The largest pool whose records can be measured in bytes with an int: at 72 bytes a record,
// 29826161.
int flow_ps2_max_particles()
{
  return INT_MAX / (int)sizeof(StandardFxParticle);
}

bool isFlowPs2Active(const FlowPs2Effect *fx)
{
  return fx && fx->aliveCount > 0;
}

void get_flowps2_info(int &render_calls, int &slots_offered, int &drawn, int &visited, int &spawned, int &turbulence_samples,
                      int64_t &reserved1, int64_t &reserved2)
{
  render_calls = stats.renderCalls, slots_offered = stats.slotsOffered, drawn = stats.drawn;
  visited = stats.visited, spawned = stats.spawned, turbulence_samples = stats.turbSamples;
  reserved1 = stats.reserved1, reserved2 = stats.reserved2;
}

void reset_flowps2_info()
{
  stats = {};
}

// --- 1. blob records and load ----------------------------------------------

bool FlowPs2Effect::loadColor(FxBlobReader &rd, FlowPsColor2 &c)
{
  if (!FX_BLOB_VERSION(rd, FlowPsColor2::VERSION)) return false;
  c.color1.u = rd.readWord();
  c.color2.u = rd.readWord();
  c.scale = rd.readReal();
  c.additiveAlphaFactor = rd.readReal();
  // The order of this list is the order of the curves in the blob. The reader is tested before
  // each curve, so none is loaded from a reader that has already failed.
  for (CubicCurveSampler *k : {&c.red, &c.green, &c.blue, &c.alpha, &c.param})
    if (!rd.ok() || !k->load(rd)) return false;
  return rd.ok();
}

bool FlowPs2Effect::loadSize(FxBlobReader &rd, FlowPsSize2 &s)
{
  if (!FX_BLOB_VERSION(rd, FlowPsSize2::VERSION)) return false;
  s.halfSize = rd.readReal();
  s.velocityStretch = rd.readReal();
  return rd.ok() && s.sizeOverLife.load(rd);
}

// Fills the caller's record in blob order. A failure can leave it half filled, so it should be a
// temporary. Textures are read as plain reference numbers here; no texture is taken until the
// whole load has succeeded.
bool FlowPs2Effect::loadParams(FxBlobReader &rd, FlowPs2Params &p)
{
  if (!FX_BLOB_VERSION(rd, FlowPs2Params::VERSION)) return false;
  p.framesX = rd.readInt();
  p.framesY = rd.readInt();
  if (!rd.ok() || !loadColor(rd, p.color) || !loadSize(rd, p.size)) return false;
  p.life = rd.readReal();
  p.lifeVar = rd.readReal();
  p.randomVel = rd.readReal();
  p.normalVel = rd.readReal();
  p.startVel = read_point(rd);
  p.gravity = rd.readReal();
  p.velDamping = rd.readReal();
  p.angleSpread = rd.readReal();
  p.rotSpeed = rd.readReal();
  p.rotDamping = rd.readReal();
  p.randomPhase = rd.readReal();
  p.animSpeed = rd.readReal();
  p.particleCount = rd.readInt();
  p.seed = rd.readInt();
  p.texRef = rd.readInt();
  p.normalMapRef = rd.readInt();
  p.shader = rd.readInt();
  p.normalMapMode = rd.readInt();
  p.sorted = rd.readBool();
  p.useColorMult = rd.readBool();
  p.colorMultMode = rd.readInt();
  p.burst = rd.readBool();
  p.externalSpawnFactor = rd.readReal();
  p.turbScale = rd.readReal();
  p.turbTimeSpeed = rd.readReal();
  p.turbStrength = rd.readReal();
  p.windInfluence = rd.readReal();
  p.lightingPower = rd.readReal();
  p.sunLightPower = rd.readReal();
  p.ambientLightPower = rd.readReal();
  p.lateStage = rd.readBool();
  p.softness = rd.readReal();
  // These flags still have to be read, since the visibility sphere follows directly after them in
  // the blob.
  for (bool &f : p.reserved) f = rd.readBool();
  if (!rd.ok()) return false;
  // Just the upper limit is tested here; rebuildPool() answers a count below 1 by making no pool.
  if (p.particleCount > flow_ps2_max_particles()) return rd.fail("particle count too large");
  return true;
}

bool FlowPs2Effect::loadParamsData(const char *data, int len, BaseParamScriptLoadCB *cb)
{
  FxBlobReader rd(data, len, "FlowPs2");
  if (!FX_BLOB_VERSION(rd, 2)) return false;
  const int oldCount = par.particleCount;
  const float oldLife = par.life;
  // On a first load the blob may match the constructed count and life, and comparing those alone
  // would then leave the effect without a pool or a spawn rate.
  const bool fresh = !parts && !records && partCount == 0 && !emitter;

  // Everything is read before anything changes, so a bad blob leaves the
  // effect as it was and takes no reference.
  FlowPs2Params p;
  StaticVisSphere sphere;
  if (!loadParams(rd, p)) return false;
  if (!sphere.load(rd)) return rd.ok() ? rd.fail("bad visibility sphere") : false;
  // Owned by this function until replace_holdings receives it, so a failed load has to delete it.
  StdParticleEmitter *e = new StdParticleEmitter;
  if (!e->load(rd))
  {
    delete e;
    return rd.ok() ? rd.fail("bad emitter") : false;
  }

  p.texture = take_tex_ref(cb, p.texRef);
  p.normalMap = take_tex_ref(cb, p.normalMapRef);
  set_tex_filter(p.texture);
  set_tex_filter(p.normalMap);
  // par still names the old textures at this point, so this has to precede the assignment of the
  // new parameters.
  replace_holdings(emitter, e, {par.texture, par.normalMap});
  par = p;
  visSphere = sphere;
  // The blob counts turns per second and update() adds radians. The factor is applied once, to the
  // value just read.
  par.rotSpeed *= TWO_PI;
  // The draw divides by both frame counts and takes remainders by the first, so neither may be
  // zero or less.
  if (par.framesX < 1) par.framesX = 1;
  if (par.framesY < 1) par.framesY = 1;

  // Otherwise the pool survives and live particles continue under the new parameters. Both values
  // compared may have been changed by setParam since the last load.
  if (fresh || par.particleCount != oldCount || par.life != oldLife)
  {
    rebuildPool(par.particleCount);
    spawnRate = baseSpawnRate = par.life != 0 ? par.particleCount / par.life : 0;
  }
  burstDone = false;
  return true;
}

// --- 2. object, clone, parameters ------------------------------------------

FlowPs2Effect::FlowPs2Effect() : tm(TMatrix::IDENT)
{
  for (CubicCurveSampler *c :
       {&par.color.red, &par.color.green, &par.color.blue, &par.color.alpha, &par.color.param, &par.size.sizeOverLife})
    cubic_identity(*c);
  par.seed = global_seed_draw();
  set_empty(bounds);
}

// Each count is set from the pointer beside it, so a missing array has a count of 0. Members
// initialise in declaration order, so an array must be declared before its count. The spawn
// fraction, noise time, slice and search start are copied too, and the clone continues where the
// original stands.
FlowPs2Effect::FlowPs2Effect(const FlowPs2Effect &o)
    : BaseParticleEffect(o), par(o.par), visSphere(o.visSphere), tm(o.tm), tmScale(o.tmScale), aliveCount(o.aliveCount),
      bounds(o.bounds), localWind(o.localWind), twoPlane(o.twoPlane), parts(dup_array(o.parts, o.partCount)),
      partCount(parts ? o.partCount : 0), records(dup_array(o.records, o.recordCount)), recordCount(records ? o.recordCount : 0),
      order(dup_array(o.order, o.orderCount)), orderCount(order ? o.orderCount : 0), colorMult(o.colorMult), spawnAcc(o.spawnAcc),
      spawnRate(o.spawnRate), baseSpawnRate(o.baseSpawnRate), startPhase(o.startPhase), burstDone(o.burstDone),
      noiseTime(o.noiseTime), turbSlice(o.turbSlice), freeFrom(o.freeFrom)
{
  // The copied parameters carry the same texture ids, and the clone's destructor will release them
  // along with the emitter, so the clone needs holds of its own.
  hold_as_clone(par.seed, emitter, o.emitter, {par.texture, par.normalMap});
}

FlowPs2Effect::~FlowPs2Effect()
{
  release_holdings(emitter, {&par.texture, &par.normalMap});
  freePool();
}

FlowPs2Effect *FlowPs2Effect::clone()
{
  return new FlowPs2Effect(*this);
}

int FlowPs2Effect::rnd()
{
  return step_rnd(par.seed);
}

void FlowPs2Effect::freePool()
{
  if (parts) memfree_default(parts);
  if (records) memfree_default(records);
  if (order) memfree_default(order);
  parts = nullptr, records = nullptr, order = nullptr;
  partCount = recordCount = orderCount = 0;
}

// Drops the live particles and makes a pool of free ones; a count below 1 leaves no pool. The
// alive count, spawn fraction and search start describe the old pool and must be reset with it.
bool FlowPs2Effect::rebuildPool(int count)
{
  freePool();
  if (count >= 1)
  {
    parts = (FlowPs2Particle *)memalloc_default(sizeof(FlowPs2Particle) * (size_t)count);
    memset((void *)parts, 0, sizeof(FlowPs2Particle) * (size_t)count);
    for (int i = 0; i < count; i++) parts[i].lifeLeft = -1;
    // Zero-filled: a record the render has not written has sort key 0.
    records = (StandardFxParticle *)memalloc_default(sizeof(StandardFxParticle) * (size_t)count);
    memset((void *)records, 0, sizeof(StandardFxParticle) * (size_t)count);
    partCount = recordCount = count;
  }
  aliveCount = 0;
  spawnAcc = 0;
  freeFrom = 0;
  return true;
}

// The id decides the type value points at. Null is ignored except for the emitter, where it is
// passed on to attach.
void FlowPs2Effect::setParam(unsigned id, void *value)
{
  if (!value && id != FX_PARAM_EMITTER) return;
  switch (id)
  {
    case FX_PARAM_BURST:
    {
      const bool on = *(const bool *)value;
      burstDone = !on;
      if (on)
      {
        // The flags, the alive count and the search start must change together: update() ends its
        // walk by the count, and spawning trusts that no slot below freeFrom is free.
        for (int i = 0; i < partCount; i++) parts[i].alive = false, parts[i].lifeLeft = 0;
        aliveCount = 0;
        freeFrom = 0;
      }
      break;
    }
    case FX_PARAM_COLOR4_MULT:
      colorMult = *(const Color4 *)value;
      break;
    case FX_PARAM_WIND:
    {
      // Into the effect's own space: the inverse of the 3x3 part.
      TMatrix m = tm;
      m.setcol(3, 0, 0, 0);
      // A matrix that flattens space has no inverse, so the wind is then taken as zero. The result
      // depends on the matrix of this moment: a later FX_PARAM_TM does not recompute it, so the
      // matrix has to be set before the wind.
      const float d = m.det();
      localWind = d != 0 && isfinite(d) ? m.inverse() % *(const Point3 *)value : Point3{0, 0, 0};
      break;
    }
    case FX_PARAM_START_PHASE:
      startPhase = *(const float *)value;
      break;
    case FX_PARAM_CLOU:
      twoPlane = *(const unsigned char *)value != 0;
      break;
    case FX_PARAM_NUM_PARTS:
    {
      const int n = *(const int *)value;
      if (n > flow_ps2_max_particles())
      {
        logerr("FlowPs2: particle count %d too large", n);
        break;
      }
      // A new count empties the pool even when it equals the old one. The spawn rates stay as they
      // were.
      par.particleCount = n;
      rebuildPool(n);
      break;
    }
    case FX_PARAM_RANDOM_PHASE:
      par.randomPhase = *(const float *)value;
      break;
    case FX_PARAM_EMITTER:
      BaseParticleFxEmitter::attach(emitter, (BaseParticleFxEmitter *)value);
      break;
    case FX_PARAM_EMITTER_TM:
      if (emitter) emitter->setParam(FX_PARAM_TM, value);
      break;
    case FX_PARAM_VIS_SPHERE:
    {
      // This case writes to the caller: five floats, namely centre, radius and squared radius.
      float *f = (float *)value;
      f[0] = visSphere.center.x, f[1] = visSphere.center.y, f[2] = visSphere.center.z;
      f[3] = visSphere.radius, f[4] = visSphere.radius * visSphere.radius;
      break;
    }
    case FX_PARAM_COLOR_MULT:
    {
      const Color3 &c = *(const Color3 *)value;
      colorMult = {c.r, c.g, c.b, 1};
      break;
    }
    case FX_PARAM_LIFE:
    {
      // Never above the loaded rate: a shorter life does not overfeed the pool.
      const float life = *(const float *)value;
      par.life = life;
      // With 100 particles loaded for 2 seconds the base rate is 50: a life of 4 lowers it to 25,
      // and a life of 1 is held at 50.
      spawnRate = life != 0 ? par.particleCount / life : 0;
      if (spawnRate > baseSpawnRate) spawnRate = baseSpawnRate;
      break;
    }
    case FX_PARAM_SEED:
      par.seed = *(const int *)value;
      break;
    case FX_PARAM_VELOCITY:
      if (emitter) emitter->setParam(FX_PARAM_VELOCITY, value);
      break;
    case FX_PARAM_SPAWN_RATE:
      // A factor on the loaded rate, so repeated calls do not build on one another. It replaces a
      // rate derived from FX_PARAM_LIFE and is not capped.
      spawnRate = *(const float *)value * baseSpawnRate;
      break;
    case FX_PARAM_TM:
      tm = *(const TMatrix *)value;
      tmScale = tm.getcol(0).length();
      break;
    default:
      break;
  }
}

void *FlowPs2Effect::getParam(unsigned id, void *value)
{
  switch (id)
  {
    case FX_PARAM_BURST:
      return &par.burst;
    case FX_PARAM_BBOX:
      if (!value) return nullptr;
      *(BBox3 *)value = bounds;
      return value;
    case FX_PARAM_BURST_DONE:
    {
      // True whenever nothing is alive, so also before the burst has begun.
      if (!value) return nullptr;
      *(bool *)value = aliveCount == 0;
      return value;
    }
    case FX_PARAM_EMITTER:
      return emitter;
    case FX_PARAM_EMITTER_TM:
      if (emitter && value) emitter->getParam(FX_PARAM_TM, value);
      return nullptr;
    case FX_PARAM_COLOR_MULT:
      if (!value) return nullptr;
      *(Color3 *)value = {colorMult.r, colorMult.g, colorMult.b};
      return value;
    case FX_PARAM_VELOCITY:
      if (emitter && value) emitter->getParam(FX_PARAM_VELOCITY, value);
      return nullptr;
    case FX_PARAM_SPAWN_RATE:
      if (!value) return nullptr;
      *(float *)value = spawnRate;
      return value;
    case FX_PARAM_TM:
      if (value) *(TMatrix *)value = tm;
      return nullptr;
    default:
      return nullptr;
  }
}

// --- 3. spawning and update ------------------------------------------------

void FlowPs2Effect::spawnOne(BaseParticleFxEmitter *e, int slot)
{
  // One spawn costs eleven draws, three for the emission point and eight below. They are made in
  // fixed order before use, so the later formulas can be rearranged without changing what a seed
  // produces.
  const int d1 = rnd(), d2 = rnd(), d3 = rnd();
  Point3 pos, normal, evel;
  e->emitPoint(pos, normal, evel, urnd(d3), urnd(d2), urnd(d1));

  int u[8];
  for (int &v : u) v = rnd();
  const Point3 r{srnd(u[2]), srnd(u[1]), srnd(u[0])};
  FlowPs2Particle &p = parts[slot];
  p.vel = normal * par.normalVel + evel + par.startVel;
  const float r2 = r.lengthSq();
  if (r2 > TINY_SQ) p.vel += r * (par.randomVel / sqrtf(r2));
  // Moves the start forward by the length that the stretch will add to the quad when seen from the
  // side. A half size of 0.5, a size curve starting at 1, a stretch of 0.2 and a speed of 10 give
  // 1 unit.
  p.pos = pos + p.vel * (par.size.halfSize * par.size.sizeOverLife.sample(0) * par.size.velocityStretch);
  // The alive count is left to the callers: spawnParts adds one per call, and a burst sets it for
  // the whole pool.
  p.alive = true;
  p.lifeLeft = p.lifeTotal = par.life + srnd(u[3]) * par.lifeVar;
  p.angle = srnd(u[6]) * par.angleSpread * PI;
  p.rotSpeed = srnd(u[5]) * par.rotSpeed;
  p.phase = urnd(u[4]) * par.randomPhase + startPhase;

  // One weight for the four channels keeps the colour on the line between the two given ones. With
  // 200 and 100 in a channel and a weight of 0.25, the mix is 175, stored as 175 / 255.
  const float m = urnd(u[7]);
  const E3DCOLOR c1 = par.color.color1, c2 = par.color.color2;
  p.r = (c1.r() * (1 - m) + c2.r() * m) / 255.f;
  p.g = (c1.g() * (1 - m) + c2.g() * m) / 255.f;
  p.b = (c1.b() * (1 - m) + c2.b() * m) / 255.f;
  p.a = (c1.a() * (1 - m) + c2.a() * m) / 255.f;
  // In mode 1 the multiplier of this moment is fixed into the particle. In other modes
  // fillRecords() applies the current one at each draw, so it is not applied twice.
  if (par.useColorMult && par.colorMultMode == 1) p.r *= colorMult.r, p.g *= colorMult.g, p.b *= colorMult.b, p.a *= colorMult.a;

  // Covers particles added after an update; the next update() gathers the box anew. It holds
  // centres, without the size of the quads.
  include_point(bounds, p.pos);
  stats.spawned++;
}

void FlowPs2Effect::spawnParticles(BaseParticleFxEmitter *e, float amount)
{
  spawnParts(e, amount * par.externalSpawnFactor);
}

void FlowPs2Effect::spawnParts(BaseParticleFxEmitter *e, float amount)
{
  if (!e || !(amount > 0)) return;
  spawnAcc += amount;
  // Units beyond the free slots are dropped, so a full pool builds up no backlog to be released at
  // once. With 98 of 100 alive, an amount of 5 is cut to 2.
  const float room = (float)(partCount - aliveCount);
  if (spawnAcc > room) spawnAcc = room;
  while (spawnAcc >= 1)
  {
    spawnAcc -= 1;
    // No slot below freeFrom is free, so the search can begin there. If it is 3 and slots 3 and 4
    // are alive, slot 5 is taken and the next search begins at 6.
    int i = freeFrom;
    while (i < partCount && parts[i].alive) i++;
    freeFrom = i;
    if (i >= partCount) continue; // no free slot: the unit is spent
    spawnOne(e, i);
    aliveCount++;
    freeFrom = i + 1;
  }
}

namespace
{
// Carries values both ways: the step factors and toVisit go in, while visited, died and the box
// come out. firstDead does both: it enters as the lowest slot that may be free and leaves lowered
// if an earlier one died.
struct AdvanceStep
{
  float dt, kv, kr, g;
  Point3 w;
  int toVisit, visited, died, firstDead;
  BBox3 box;
};

// One step of every alive particle's motion, spin and life; the box of the
// new positions and the count and first slot of those that died.
FX_AVX2_CLONE void advance_particles(FlowPs2Particle *parts, const int count, AdvanceStep &st)
{
  const float dt = st.dt, kv = st.kv, kr = st.kr, g = st.g;
  const Point3 w = st.w;
  // Gathered in locals so the loop keeps the box in registers.
  BBox3 box;
  set_empty(box);
  // The walk ends once it has met as many alive particles as there were at the start, so ten at
  // the front of a pool of a thousand cost ten slots.
  const int toVisit = st.toVisit;
  int visited = 0, died = 0, firstDead = st.firstDead;
  for (int i = 0; i < count && visited < toVisit; i++)
  {
    FlowPs2Particle &p = parts[i];
    if (!p.alive) continue;
    visited++;
    // The wind moves the position directly and is not added to the velocity, so damping does not
    // wear it down. It already includes the time step.
    p.pos += p.vel * dt + w;
    include_point(box, p.pos);
    p.vel.x *= kv, p.vel.z *= kv;
    // Gravity comes off after the damping, so the speed gained in this step is not damped until
    // the next one.
    p.vel.y = p.vel.y * kv - g;
    p.angle += p.rotSpeed * dt;
    p.rotSpeed *= kr;
    p.lifeLeft -= dt;
    // Exactly 0 left still counts as alive: a life of 1 in steps of 0.5 goes to 0.5, then 0, and
    // ends in the third step at -0.5.
    if (p.lifeLeft < 0)
    {
      p.alive = false;
      died++;
      if (i < firstDead) firstDead = i;
    }
  }
  st.box = box;
  st.visited = visited, st.died = died, st.firstDead = firstDead;
}
} // namespace

// Spawning comes first, because the walk needs the final alive count and search start. The motion
// step then frees expired slots, and turbulence last changes velocities that take effect in the
// next update.
void FlowPs2Effect::update(float dt)
{
  if (par.burst)
  {
    if (emitter && !burstDone)
    {
      burstDone = true;
      // A burst overwrites the whole pool, alive or not. Afterwards each slot is taken, which the
      // count and the search start must say.
      for (int i = 0; i < partCount; i++) spawnOne(emitter, i);
      aliveCount = partCount;
      freeFrom = partCount;
    }
  }
  else
    spawnParts(emitter, dt * spawnRate);

  // Held at 0 so that a long step halts a particle rather than turning it round: a damping of 4
  // gives 0.6 for a step of 0.1, and 0 for a step of 0.5.
  const float kv = dt * par.velDamping > 1 ? 0.f : 1 - dt * par.velDamping;
  const float kr = dt * par.rotDamping > 1 ? 0.f : 1 - dt * par.rotDamping;
  const Point3 w = localWind * (par.windInfluence * dt);
  const float g = dt * par.gravity;

  AdvanceStep st{dt, kv, kr, g, w, aliveCount, 0, 0, freeFrom, {}};
  advance_particles(parts, partCount, st);
  bounds = st.box;
  aliveCount -= st.died;
  freeFrom = st.firstDead;
  stats.visited += st.visited;

  // Without turbulence the noise time and the slice stand still and resume from there if the
  // strength is raised later.
  if (!(par.turbStrength > 0)) return;
  noiseTime += dt * par.turbTimeSpeed;
  noiseTime = (float)wrap_noise_time(noiseTime);
  const int64_t n = partCount;
  // The end of one slice is the start of the next, so 50 updates cover each slot once even if the
  // count does not divide evenly. With 120 slots the first slices are 0 to 1, 2 to 3 and 4 to 6.
  const int from = (int)(n * turbSlice / TURB_SLICES), to = (int)(n * (turbSlice + 1) / TURB_SLICES);
  turbSlice = (turbSlice + 1) % TURB_SLICES;
  // A slot has its turn once in 50 updates, so the push is 50 times that of a single step and the
  // average effect stays the same.
  const float k = par.turbStrength * dt * TURB_SLICES;
  const Point3 origin = tm.getcol(3);
  for (int i = from; i < to; i++)
  {
    FlowPs2Particle &p = parts[i];
    if (!p.alive) continue;
    // The matrix's translation is added but its rotation is not, so moving the effect carries its
    // particles through the noise field.
    p.vel += flow_ps2_turbulence((p.pos + origin) * par.turbScale, noiseTime) * k;
    stats.turbSamples++;
  }
}

// --- 4. render records and drawing ----------------------------------------

namespace
{
// The plane axes of one particle and the weight of its alpha.
struct PlaneSet
{
  Point3 A, B;
  float weight;
};

// Turns a phase in whole cycles into a frame from 0 to n - 1, repeating in both directions. With 4
// frames, 0.3 gives 1, 1.3 gives frame 5 and so 1, and -0.25 gives -1 and so 3.
inline int atlas_frame(float x, int n)
{
  const float f = floorf(x * n);
  if (f >= 0 && f < (float)n) return (int)f;
  // NaN and huge values take frame 0, as they could not be wrapped and cast to an int
  // meaningfully.
  if (!(fabsf(f) < 1e9f)) return 0;
  int k = (int)fmodf(f, (float)n);
  if (k < 0) k += n;
  return k < n ? k : 0;
}

// A curve held by value in the fill loop (stores into the records cannot
// alias it); constants and single cubics as one cubic, segmented curves
// through their owner.
struct FillCurve
{
  float c0, c1, c2, c3;
  const CubicCurveSampler *seg;
  explicit FillCurve(const CubicCurveSampler &c)
  {
    // Points at the caller's sampler instead of copying its segments, so the sampler has to
    // outlive this object.
    seg = c.n >= 2 && c.segments ? &c : nullptr;
    c0 = c.c[0];
    c1 = c.n >= 1 ? c.c[1] : 0.f, c2 = c.n >= 1 ? c.c[2] : 0.f, c3 = c.n >= 1 ? c.c[3] : 0.f;
  }
  template<bool CUBIC> float at(float x) const
  {
    // With CUBIC true the test disappears from the loop. That form may be used just when no curve
    // has segments, which fillRecords() checks beforehand.
    if (!CUBIC && seg) return seg->sample(x);
    return c0 + x * (c1 + x * (c2 + x * c3));
  }
};

// Everything the fill loop reads besides the pool, gathered once a frame.
struct FillCtx
{
  TMatrix m;
  TMatrix4 G;
  PlaneSet sets[2];
  Point3 camPos;
  float cr, cg, cb, ca, halfSize, stretchK, animSpeed, du, dv;
  int framesX, N;
  bool sorted;
  FillCurve red, green, blue, alpha, param, size;
};

// One alive particle's record; c and s the cosine and sine of its angle.
template<bool STRETCH, bool CUBIC>
inline void fill_one(const FillCtx &k, const FlowPs2Particle &p, StandardFxParticle &q, int i, float c, float s)
{
  const Point3 wp = k.m * p.pos;
  q.pos = wp;
  // Without sorting, an alive record gets 1, which keeps it apart from the 0 written for free
  // slots.
  q.sortKey = k.sorted ? clip_depth_key(wp, k.G) : 1.f;
  // The age as a fraction, 0 at birth and 1 at the end: 0.5 left of a life of 2 gives 0.75. The
  // curves are sampled at this value.
  const float a = 1 - p.lifeLeft / p.lifeTotal;

  const float r = clamp01(k.red.at<CUBIC>(a) * p.r) * k.cr, g = clamp01(k.green.at<CUBIC>(a) * p.g) * k.cg,
              b = clamp01(k.blue.at<CUBIC>(a) * p.b) * k.cb, al = clamp01(clamp01(k.alpha.at<CUBIC>(a) * p.a) * k.ca);
  // Even slots use the first plane and odd ones the second. A particle keeps its slot for life and
  // so does not switch planes.
  const PlaneSet &ps = k.sets[i & 1];
  q.color = E3DCOLOR::make(to_byte(r), to_byte(g), to_byte(b), to_byte(al * ps.weight));

  const float hs = k.halfSize * k.size.at<CUBIC>(a);
  Point3 x = (ps.A * c + ps.B * s) * hs, y = (ps.A * s - ps.B * c) * hs;
  if (STRETCH)
  {
    Point3 v = (k.m % p.vel) * k.stretchK;
    const Point3 d = unit_or_zero(k.camPos - wp);
    // Removes the part of the motion towards or away from the camera, leaving the part that is
    // visible as a streak.
    v -= d * dot(d, v);
    const float l2 = v.lengthSq();
    // Leaves v with the square root of its length, so that v * dot(v, x) adds the full length
    // along the motion. A length of 9 becomes 3, and an axis parallel to it grows from 1 to 1 + 9
    // = 10 times its size.
    if (l2 != 0) v *= 1.f / sqrtf(sqrtf(l2));
    x += v * dot(v, x);
    y += v * dot(v, y);
  }
  q.xAxis = x, q.yAxis = y;
  q.w = k.param.at<CUBIC>(a);

  const int frame = k.N == 1 ? 0 : atlas_frame(a * k.animSpeed + p.phase, k.N);
  q.dUx = k.du, q.dVx = 0, q.dUy = 0, q.dVy = k.dv;
  // Frames run along a row and then down. In an atlas of 4 by 2, frame 5 is column 1 of row 1,
  // which gives u 0.25 and v 0.5.
  q.u = (frame % k.framesX) * k.du;
  q.v = (frame / k.framesX) * k.dv;
}

// The loop once per combination of the velocity stretch and the curve
// forms, so the common frame tests neither per particle. Writes one record
// per visited slot; answers the records written.
template<bool STRETCH, bool CUBIC>
int fill_records(const FillCtx &in, const FlowPs2Particle *const pool, const int count, const int alive,
                 StandardFxParticle *const out, int &drawn_out)
{
  const FillCtx k = in;
  // The rotations of a block first: a call to sincosf clobbers every vector
  // register, and the record loop keeps its state in them.
  enum
  {
    BLOCK = 64
  };
  float cosBlock[BLOCK], sinBlock[BLOCK];
  int drawn = 0, i = 0;
  // Ends after the last alive particle. The returned slot is how many records the caller may draw;
  // records beyond it keep old contents.
  for (; i < count && drawn < alive; i++)
  {
    const int slot = i % BLOCK;
    if (slot == 0)
      for (int j = i, e = count - i < BLOCK ? count : i + BLOCK; j < e; j++)
        if (pool[j].alive) sincosf(pool[j].angle, &sinBlock[j - i], &cosBlock[j - i]);
    const FlowPs2Particle &p = pool[i];
    StandardFxParticle &q = out[i];
    if (!p.alive)
    {
      // Free slots before the last alive one fall inside the range handed to the renderer, so
      // their old keys must be overwritten.
      q.sortKey = 0;
      continue;
    }
    drawn++;
    fill_one<STRETCH, CUBIC>(k, p, q, i, cosBlock[slot], sinBlock[slot]);
  }
  drawn_out = drawn;
  return i;
}

// fill_records<false, true> on four alive particles at a time (the rest one
// by one), with the same sines and cosines.
// Slots from..to-1; `drawn` counts the alive ones seen so far and the walk
// stops once it reaches `alive`. Answers the slot after the last visited.
FX_AVX2_CLONE int fill_records_batched(const FillCtx &k, const FlowPs2Particle *const pool, const int from, const int count,
                                       const int alive, StandardFxParticle *const out, int &drawn_out)
{
  using namespace simd;
  // Particles are read below as four rows of four floats, and records written as four rows and a
  // pair. The assertion guards the sizes alone: if fields are reordered, the load and store
  // offsets have to follow.
  static_assert(sizeof(FlowPs2Particle) == 16 * sizeof(float) && sizeof(StandardFxParticle) == 18 * sizeof(float));
  enum
  {
    BLOCK = 64,
    ANGLE_STRIDE = sizeof(FlowPs2Particle) / sizeof(float)
  };
  const Tm4 M(k.m);
  const F4 zero = _mm_setzero_ps(), one = splat(1.f);
  const F4 g0 = splat(k.G.m[0][2]), g1 = splat(k.G.m[1][2]), g2 = splat(k.G.m[2][2]), g3 = splat(k.G.m[3][2]);
  const F4 cr = splat(k.cr), cg = splat(k.cg), cb = splat(k.cb), ca = splat(k.ca), halfSize = splat(k.halfSize);
  const F4 du = splat(k.du), dv = splat(k.dv);
  const V3 A0{splat(k.sets[0].A.x), splat(k.sets[0].A.y), splat(k.sets[0].A.z)},
      A1{splat(k.sets[1].A.x), splat(k.sets[1].A.y), splat(k.sets[1].A.z)},
      B0{splat(k.sets[0].B.x), splat(k.sets[0].B.y), splat(k.sets[0].B.z)},
      B1{splat(k.sets[1].B.x), splat(k.sets[1].B.y), splat(k.sets[1].B.z)};
  const F4 w0 = splat(k.sets[0].weight), w1 = splat(k.sets[1].weight);
  const Cubic4 red(k.red), green(k.green), blue(k.blue), alphaC(k.alpha), param(k.param), size(k.size);

  float cosBlock[BLOCK], sinBlock[BLOCK];
  float pc[4], ps[4];
  // The pending particles' indices, and their slots and records as
  // addresses: no index arithmetic per group.
  int pend[4], np = 0;
  const float *r[4];
  float *o[4];
  int drawn = drawn_out, i = from;
  for (; i < count && drawn < alive; i++)
  {
    // Counted from the start of this run and not of the pool, since a run may begin at a slot that
    // is no multiple of 64.
    const int slot = (i - from) % BLOCK;
    // Free slots' angles are turned too: four lanes cost less than skipping them.
    if (slot == 0) sincos_strided(&pool[i].angle, ANGLE_STRIDE, (count - i < BLOCK ? count : i + BLOCK) - i, sinBlock, cosBlock);
    if (!pool[i].alive)
    {
      out[i].sortKey = 0;
      continue;
    }
    drawn++;
    pc[np] = cosBlock[slot], ps[np] = sinBlock[slot];
    r[np] = (const float *)&pool[i], o[np] = (float *)&out[i];
    pend[np++] = i;
    // Free slots are skipped, so a group may consist of scattered slots; the work below starts
    // once four are waiting.
    if (np < 4) continue;
    np = 0;
    F4 px, py, pz, vx, vy, vz, angle, rot, phase, flag, lifeLeft, lifeTotal, pr, pg, pb, pa;
    load_rows(r[0], r[1], r[2], r[3], 0, px, py, pz, vx);
    load_rows(r[0], r[1], r[2], r[3], 4, vy, vz, angle, rot);
    load_rows(r[0], r[1], r[2], r[3], 8, phase, flag, lifeLeft, lifeTotal);
    load_rows(r[0], r[1], r[2], r[3], 12, pr, pg, pb, pa);
    (void)vx, (void)vy, (void)vz, (void)angle, (void)rot, (void)flag, (void)phase;

    const V3 wp = M.point(V3{px, py, pz});
    F4 key = one;
    if (k.sorted)
    {
      const F4 depth = add(add(add(mul(wp.x, g0), mul(wp.y, g1)), mul(wp.z, g2)), g3);
      // The comparison yields a mask that keeps a depth above 0 and turns the rest, NaN included,
      // into 0.
      key = _mm_and_ps(_mm_cmpgt_ps(depth, zero), depth);
    }
    const F4 a = sub(one, div(lifeLeft, lifeTotal));
    const F4 rr = mul(clamp01_4(mul(red.at(a), pr)), cr), gg = mul(clamp01_4(mul(green.at(a), pg)), cg),
             bb = mul(clamp01_4(mul(blue.at(a), pb)), cb), al = clamp01_4(mul(clamp01_4(mul(alphaC.at(a), pa)), ca));
    // The plane follows from the parity of the pool slot, not of the lane, to match what fill_one
    // picks for the same particle.
    const F4 odd =
        _mm_castsi128_ps(_mm_setr_epi32(pend[0] & 1 ? -1 : 0, pend[1] & 1 ? -1 : 0, pend[2] & 1 ? -1 : 0, pend[3] & 1 ? -1 : 0));
    const V3 A = sel(odd, A1, A0), B = sel(odd, B1, B0);
    const F4 weight = sel(odd, w1, w0);
    const __m128i argb =
        _mm_or_si128(_mm_or_si128(_mm_slli_epi32(to_byte4(mul(al, weight)), 24), _mm_slli_epi32(to_byte4(rr), 16)),
                     _mm_or_si128(_mm_slli_epi32(to_byte4(gg), 8), to_byte4(bb)));
    const F4 color = _mm_castsi128_ps(argb);

    const F4 hs = mul(halfSize, size.at(a));
    const F4 c = _mm_loadu_ps(pc), s = _mm_loadu_ps(ps);
    const V3 x = mul(add(mul(A, c), mul(B, s)), hs), y = mul(sub(mul(A, s), mul(B, c)), hs);
    const F4 w = param.at(a);

    F4 u = zero, v = zero;
    if (k.N != 1)
    {
      alignas(16) float fx[4], fa[4];
      _mm_store_ps(fa, a);
      for (int j = 0; j < 4; j++)
      {
        // fa enters with the ages and leaves with the atlas rows; the age is read here before its
        // place is overwritten.
        const int frame = atlas_frame(fa[j] * k.animSpeed + pool[pend[j]].phase, k.N);
        fx[j] = (float)(frame % k.framesX);
        fa[j] = (float)(frame / k.framesX);
      }
      u = mul(_mm_load_ps(fx), du), v = mul(_mm_load_ps(fa), dv);
    }

    store_rows(o[0], o[1], o[2], o[3], 0, wp.x, wp.y, wp.z, x.x);
    store_rows(o[0], o[1], o[2], o[3], 4, x.y, x.z, y.x, y.y);
    store_rows(o[0], o[1], o[2], o[3], 8, y.z, color, du, zero);
    store_rows(o[0], o[1], o[2], o[3], 12, zero, dv, u, v);
    // w and the sort key, a pair of floats per record.
    const F4 wk01 = _mm_unpacklo_ps(w, key), wk23 = _mm_unpackhi_ps(w, key);
    _mm_storel_pi((__m64 *)(o[0] + 16), wk01), _mm_storeh_pi((__m64 *)(o[1] + 16), wk01);
    _mm_storel_pi((__m64 *)(o[2] + 16), wk23), _mm_storeh_pi((__m64 *)(o[3] + 16), wk23);
  }
  // Up to three particles remain when the walk ends. Their cosines and sines were saved in pc and
  // ps, as the block arrays may have been refilled since.
  for (int j = 0; j < np; j++) fill_one<false, true>(k, pool[pend[j]], out[pend[j]], pend[j], pc[j], ps[j]);
  drawn_out = drawn;
  return i;
}
// What has to survive between the renderer's calls of fill_flow_run. drawn grows from run to run,
// so the walk ends at the last alive particle of the whole pool and not of one run.
struct FlowRun
{
  const FillCtx *k;
  const FlowPs2Particle *pool;
  int alive, drawn;
};
int fill_flow_run(void *ctx, StandardFxParticle *parts, int from, int to)
{
  FlowRun &r = *(FlowRun *)ctx;
  return fill_records_batched(*r.k, r.pool, from, to, r.alive, parts, r.drawn);
}

// The renderer calls around the records' draw.
void begin_draw(const FlowPs2Params &par)
{
  const int nm = tex_id_valid(par.normalMap) ? par.normalMap : -1;
  EffectsInterface::setStdParticleShader(par.shader);
  EffectsInterface::setStdParticleTexture(par.texture, 0);
  EffectsInterface::setStdParticleTexture(nm, 1);
  EffectsInterface::setStdParticleNormalMap(nm, par.normalMapMode);
  EffectsInterface::setLightingParams(par.lightingPower, par.sunLightPower, par.ambientLightPower);
}
// Clears the normal map and texture slot 1, so that whatever is drawn next through the same
// interface does not inherit them.
void end_draw()
{
  EffectsInterface::setStdParticleNormalMap(-1, 0);
  EffectsInterface::setStdParticleTexture(-1, 1);
}
} // namespace

// Gathers what is constant for the frame and picks the loop to run. Returns the number of records
// left to draw, 0 for none, or -1 when they have been drawn here already.
int FlowPs2Effect::fillRecords()
{
  TMatrix vtm;
  EffectsInterface::getViewToWorldTm(vtm);
  TMatrix4 G = TMatrix4::ZERO;
  if (par.sorted) EffectsInterface::getGlobTm(G);
  if (softness_distance_var_id != -1) ShaderGlobal::set_real(softness_distance_var_id, par.softness);

  PlaneSet sets[2];
  if (!twoPlane)
    sets[0] = sets[1] = {vtm.getcol(0), vtm.getcol(1), 1};
  else
  {
    const Point3 f = unit_or_zero(vtm.getcol(2));
    const float h2 = f.x * f.x + f.z * f.z, g2 = f.z * f.z + f.y * f.y;
    // Both planes face the viewer, one oriented by the vertical axis and the other by x. Their
    // weights add up to 1: a level view shows the first alone, a view straight down the second,
    // and f.y of 0.8 gives 0.2 and 0.8.
    sets[0] = {{0, 0, 0}, {0, 0, 0}, 1 - fabsf(f.y)};
    // Looking straight up or down, the vertical axis gives no direction in the view plane. The
    // axes then stay zero and the weight is zero or close to it.
    if (h2 > TINY_SQ)
    {
      const float h = sqrtf(h2);
      sets[0].A = Point3{-f.z, 0, f.x} * (1 / h);
      sets[0].B = {-f.y * f.x / h, h, -f.y * f.z / h};
    }
    sets[1] = {{0, 0, 0}, {0, 0, 0}, 0};
    if (g2 > TINY_SQ)
    {
      const float g = sqrtf(g2);
      sets[1] = {Point3{0, f.z, -f.y} * (1 / g), {g, -f.x * f.y / g, -f.x * f.z / g}, fabsf(f.y)};
    }
  }

  const float colorScale = par.color.scale * EffectsInterface::getColorScale();
  const bool multAtRender = par.useColorMult && par.colorMultMode != 1;
  const bool additive = par.shader == 1 || par.shader == 2 || par.shader == 4;
  const float alphaK = additive ? par.color.additiveAlphaFactor * 0.25f : 1.f;
  // Sizes are multiplied by the matrix scale, but the stretch is divided by it, since the velocity
  // is scaled when it passes through the matrix. At scale 2 a speed of 3 becomes 6 and a stretch
  // of 0.5 becomes 0.25: 1.5 either way.
  const FillCtx k{tm,
                  G,
                  {sets[0], sets[1]},
                  vtm.getcol(3),
                  multAtRender ? colorScale * colorMult.r : colorScale,
                  multAtRender ? colorScale * colorMult.g : colorScale,
                  multAtRender ? colorScale * colorMult.b : colorScale,
                  (multAtRender ? colorMult.a : 1.f) * alphaK,
                  par.size.halfSize * tmScale,
                  tmScale != 0 ? par.size.velocityStretch / tmScale : 0.f,
                  par.animSpeed,
                  1.f / par.framesX,
                  1.f / par.framesY,
                  par.framesX,
                  par.framesX * par.framesY,
                  par.sorted,
                  FillCurve(par.color.red),
                  FillCurve(par.color.green),
                  FillCurve(par.color.blue),
                  FillCurve(par.color.alpha),
                  FillCurve(par.color.param),
                  FillCurve(par.size.sizeOverLife)};
  // A single segmented curve is enough to send the particles through the general form.
  const bool cubic = !k.red.seg && !k.green.seg && !k.blue.seg && !k.alpha.seg && !k.param.seg && !k.size.seg;
  const bool stretch = par.size.velocityStretch != 0;
  // The batched fill has no stretch and no segments, and sorting needs the finished records of the
  // whole pool before drawing can begin.
  if (batchedRender && cubic && !stretch && !par.sorted)
  {
    // Unsorted, the records are drawn a run at a time as they are filled.
    if (aliveCount <= 0) return 0;
    begin_draw(par);
    FlowRun run{&k, parts, aliveCount, 0};
    EffectsInterface::renderStdFlatParticlesFilled(records, partCount, fill_flow_run, &run);
    end_draw();
    stats.drawn += run.drawn;
    return -1;
  }
  int drawn = 0, n;
  if (stretch)
    n = cubic ? fill_records<true, true>(k, parts, partCount, aliveCount, records, drawn)
              : fill_records<true, false>(k, parts, partCount, aliveCount, records, drawn);
  else
    n = cubic ? (batchedRender ? fill_records_batched(k, parts, 0, partCount, aliveCount, records, drawn)
                               : fill_records<false, true>(k, parts, partCount, aliveCount, records, drawn))
              : fill_records<false, false>(k, parts, partCount, aliveCount, records, drawn);
  stats.drawn += drawn;
  return n;
}

// Draws in one stage, 6 or 2 according to lateStage, and ignores other stages. A result of 0 or
// less from fillRecords() means that nothing is left to draw here.
void FlowPs2Effect::render(unsigned stage)
{
  if (stage != (par.lateStage ? 6u : 2u)) return;
  stats.renderCalls++;
  stats.slotsOffered += partCount;
  const int n = partCount > 0 ? fillRecords() : 0;
  if (n <= 0) return;
  int *list = nullptr;
  if (par.sorted)
  {
    // Sized for the whole pool and not for this frame's records, so it is allocated again just
    // when the pool size changes.
    if (orderCount != partCount)
    {
      if (order) memfree_default(order);
      order = (int *)memalloc_default(sizeof(int) * (size_t)partCount);
      orderCount = partCount;
    }
    // The renderer reorders the list in place; only the records written
    // this frame may be named, so the list is renewed for them.
    for (int i = 0; i < n; i++) order[i] = i;
    list = order;
  }
  begin_draw(par);
  EffectsInterface::renderStdFlatParticles(records, n, list);
  end_draw();
}
