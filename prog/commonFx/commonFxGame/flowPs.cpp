// FlowPs: loading, spawning, simulation, cloning and parameters. Drawing
// and the statistics are in flowPsRender.cpp.
#include <commonFx/flowPs.h>

#include <commonFx/fxBlobReader.h>
#include <commonFx/fxParams.h>
#include <commonFx/stdEmitter.h>

#include "fxHoldings.h"
#include "fxSimCommon.h"

#include <3d/texMgr.h>
#include <gameRes/effectGameRes.h>
#include <gameRes/gameResources.h>
#include <kernel/assertion.h>
#include <libFx/effectsInterface.h>
#include <libFx/fxClones.h>
#include <math/mathBase.h>
#include <memory/memAlloc.h>
#include <startup/globals.h>

#include <limits.h>
#include <math.h>
#include <string.h>

namespace
{
// A box is empty while its lower corner lies above its upper one, so the lower starts at this
// limit and the upper at its negative. Their difference, about 1.7e38, still fits in a float.
const float EMPTY_LIM = 8.5070587e37f;
const float TINY_SQ = 1.5999999e-37f;

void set_empty(BBox3 &b)
{
  b.lim[0] = {EMPTY_LIM, EMPTY_LIM, EMPTY_LIM};
  b.lim[1] = {-EMPTY_LIM, -EMPTY_LIM, -EMPTY_LIM};
}

// Plain comparisons rather than fminf/fmaxf: the same for any point (a NaN
// coordinate leaves the bound), and they stay inline in the update loop.
inline float min_of(float a, float b)
{
  return b < a ? b : a;
}
inline float max_of(float a, float b)
{
  return b > a ? b : a;
}

// Grows the box by one point. From the empty box the first point replaces both corners: (1, 2, 3)
// gives a box from (1, 2, 3) to (1, 2, 3), so callers need no first-point case.
inline void include_point(BBox3 &b, const Point3 &p)
{
  b.lim[0] = {min_of(b.lim[0].x, p.x), min_of(b.lim[0].y, p.y), min_of(b.lim[0].z, p.z)};
  b.lim[1] = {max_of(b.lim[1].x, p.x), max_of(b.lim[1].y, p.y), max_of(b.lim[1].z, p.z)};
}

using fxsim::global_seed_draw;
using fxsim::step_rnd;

// For a draw from 0 to 32767 the result lies in [0, 1): 16384 gives 0.5, and 1 itself is not
// reached.
inline float urnd(int r)
{
  return r / 32768.f;
}
// The signed counterpart, in [-1, 1): a draw of 0 gives -1, 16384 gives 0 and 32767 gives 32766 /
// 32768.
inline float srnd(int r)
{
  return (2 * r - 32768) / 32768.f;
}

void cubic_identity(CubicCurveSampler &c)
{
  c = CubicCurveSampler();
  c.n = 1;
  c.c[0] = 0, c.c[1] = 1, c.c[2] = 0, c.c[3] = 0;
}

struct FlowPsFactory final : BaseEffectFactory
{
  BaseParamScript *createObject() override { return new FlowPsEffect; }
  void destroyFactory() override {}
  const char *getClassName() override { return "FlowPs"; }
} flow_ps_factory;
} // namespace

bool register_flow_ps_fx_factory()
{
  return register_effect_factory(&flow_ps_factory);
}

// No pool exists until a load sizes it. The curves get a defined shape, the seed comes from the
// global sequence, and the empty box is what FX_PARAM_BBOX answers before a first spawn or update.
FlowPsEffect::FlowPsEffect() : placement(TMatrix::IDENT)
{
  cubic_identity(settings.color.redOverLife);
  cubic_identity(settings.color.greenOverLife);
  cubic_identity(settings.color.blueOverLife);
  cubic_identity(settings.color.alphaOverLife);
  cubic_identity(settings.size.sizeOverLife);
  settings.randomSeed = global_seed_draw();
  set_empty(bounds);
}

// A deep copy: the pool, its records and the order list are duplicated so that original and clone
// can be updated and destroyed independently. The emitter and the texture go through
// hold_as_clone, because the clone's destructor releases both as well.
FlowPsEffect::FlowPsEffect(const FlowPsEffect &o)
    : BaseParticleEffect(o), settings(o.settings), visSphere(o.visSphere), placement(o.placement),
      placementScale(o.placementScale), bounds(o.bounds), statIndex(o.statIndex),
      particles(fxsim::dup_array(o.particles, o.particleCount)), particleCount(o.particleCount),
      quads(fxsim::dup_array(o.quads, o.quadCount)), quadCount(o.quadCount),
      drawOrder(fxsim::dup_array(o.drawOrder, o.drawOrderCount)), drawOrderCount(o.drawOrderCount), colorMult(o.colorMult),
      spawnCarry(o.spawnCarry), spawnRate(o.spawnRate), baseSpawnRate(o.baseSpawnRate), startPhase(o.startPhase),
      burstSpawned(o.burstSpawned)
{
  if (!drawOrder) drawOrderCount = 0;
  fxsim::hold_as_clone(settings.randomSeed, emitter, o.emitter, {settings.texture});
}

FlowPsEffect::~FlowPsEffect()
{
  fxsim::release_holdings(emitter, {&settings.texture});
  freePool();
}

FlowPsEffect *FlowPsEffect::clone()
{
  return new FlowPsEffect(*this);
}

// Advances the seed kept in the settings. Later values depend on how many draws came before, so
// adding, removing or reordering a draw changes the particles that follow for a given seed.
int FlowPsEffect::rnd()
{
  return step_rnd(settings.randomSeed);
}

// Clearing the pointers and counts makes a second call harmless and lets the loops over
// particleCount run zero times until a new pool is made.
void FlowPsEffect::freePool()
{
  if (particles) memfree_default(particles);
  if (quads) memfree_default(quads);
  if (drawOrder) memfree_default(drawOrder);
  particles = nullptr, quads = nullptr, drawOrder = nullptr;
  particleCount = quadCount = drawOrderCount = 0;
}

static bool load_curve(FxBlobReader &rd, CubicCurveSampler &c)
{
  return rd.ok() && c.load(rd);
}

// Reads the fields in the blob's own order, with a version ahead of the main, colour and size
// groups. The plain reads are not checked one by one: rd.ok() after the last decides whether they
// count. On failure s may be half filled, so the caller passes a copy.
bool FlowPsEffect::loadSettings(FxBlobReader &rd, FlowPsSettings &s, int &tex_ref)
{
  if (!FX_BLOB_VERSION(rd, 9)) return false;
  s.frameColumns = rd.readInt();
  s.frameRows = rd.readInt();
  if (!FX_BLOB_VERSION(rd, 2)) return false;
  s.color.baseColor.u = rd.readWord();
  s.color.brightness = rd.readReal();
  s.color.alphaBrightness = rd.readReal();
  if (!load_curve(rd, s.color.redOverLife) || !load_curve(rd, s.color.greenOverLife) || !load_curve(rd, s.color.blueOverLife) ||
      !load_curve(rd, s.color.alphaOverLife))
    return rd.fail("bad colour curve");
  if (!FX_BLOB_VERSION(rd, 1)) return false;
  s.size.halfSize = rd.readReal();
  s.size.motionStretch = rd.readReal();
  if (!load_curve(rd, s.size.sizeOverLife)) return rd.fail("bad size curve");
  s.lifeTime = rd.readReal();
  s.lifeTimeVar = rd.readReal();
  s.spreadSpeed = rd.readReal();
  s.emitSpeed = rd.readReal();
  s.baseVelocity.x = rd.readReal();
  s.baseVelocity.y = rd.readReal();
  s.baseVelocity.z = rd.readReal();
  s.gravityAccel = rd.readReal();
  s.velocityDamping = rd.readReal();
  s.startAngleSpread = rd.readReal();
  s.spinSpeed = rd.readReal();
  s.spinDamping = rd.readReal();
  s.phaseSpread = rd.readReal();
  s.animCycles = rd.readReal();
  s.particleCount = rd.readInt();
  s.randomSeed = rd.readInt();
  const int32_t texRef = rd.readInt();
  s.shaderKind = rd.readInt();
  s.reservedInt = rd.readInt();
  s.alignToVelocity = rd.readBool();
  s.depthSorted = rd.readBool();
  s.applyColorMult = rd.readBool();
  s.isBurst = rd.readBool();
  s.useAltPass = rd.readBool();
  s.softnessDistance = rd.readReal();
  s.reservedFlag = rd.readBool();
  s.spawnRateScale = rd.readReal();
  s.lightingPower = rd.readReal();
  s.sunLightPower = rd.readReal();
  s.ambientLightPower = rd.readReal();
  if (!rd.ok()) return false;
  // The pool and its render array must be addressable with int counts.
  if (s.particleCount < 0) return rd.fail("negative particle count");
  // Multiplied in 64 bits because the product can exceed an int. With a record of 72 bytes,
  // 29826161 particles pass and one more is refused.
  if ((int64_t)s.particleCount * (int64_t)sizeof(StandardFxParticle) > INT_MAX) return rd.fail("particle count too large");
  tex_ref = texRef;
  return true;
}

// Reads settings, sphere and emitter into locals first, so a failure at any of them leaves the
// effect unchanged. The new emitter belongs to this function until replace_holdings receives it,
// hence the delete on a failed load.
bool FlowPsEffect::loadParamsData(const char *data, int len, BaseParamScriptLoadCB *cb)
{
  FxBlobReader rd(data, len, "FlowPs");
  if (!FX_BLOB_VERSION(rd, 2)) return false;
  const int oldCount = settings.particleCount;
  const float oldLife = settings.lifeTime;

  FlowPsSettings s = settings;
  StaticVisSphere sphere;
  int texRef = -1;
  if (!loadSettings(rd, s, texRef)) return false;
  if (!sphere.load(rd)) return rd.ok() ? rd.fail("bad visibility sphere") : false;
  StdParticleEmitter *e = new StdParticleEmitter;
  if (!e->load(rd))
  {
    delete e;
    return false;
  }

  // Everything read: the one reference the load takes, kept only when it
  // is a managed texture; then take the rest over.
  s.texture = fxsim::take_tex_ref(cb, texRef);
  // Must come before the settings are assigned: settings.texture still names the old texture here,
  // and the assignment overwrites it.
  fxsim::replace_holdings(emitter, e, {settings.texture});
  settings = s;
  visSphere = sphere;
  // The blob gives turns per second while update() adds radians: 0.5 becomes about 3.14.
  settings.spinSpeed *= 6.2831855f;
  if (settings.frameColumns < 1) settings.frameColumns = 1;
  if (settings.frameRows < 1) settings.frameRows = 1;

  // With the same count and life the pool is kept, and live particles carry on under the new
  // settings. The life compared is the current one, so a value set through FX_PARAM_LIFE that
  // differs from the blob's also causes a rebuild.
  if (settings.particleCount != oldCount || settings.lifeTime != oldLife)
  {
    freePool();
    const int n = settings.particleCount;
    if (n >= 1)
    {
      particles = (FlowParticle *)memalloc_default(sizeof(FlowParticle) * (size_t)n);
      // Zero bytes also mean lifeLeft 0, the mark of a free record, so the new pool starts out
      // free.
      memset((void *)particles, 0, sizeof(FlowParticle) * (size_t)n);
      // Zero-filled: records the load does not write stay defined.
      quads = (StandardFxParticle *)memalloc_default(sizeof(StandardFxParticle) * (size_t)n);
      memset((void *)quads, 0, sizeof(StandardFxParticle) * (size_t)n);
    }
    particleCount = quadCount = n;
    // The rate that just refills the pool within one life time: 100 particles living 2 seconds
    // give 50 a second. A zero life gives no flow instead of a division by zero.
    spawnRate = baseSpawnRate = settings.lifeTime != 0 ? n / settings.lifeTime : 0;
    spawnCarry = 0;
  }
  burstSpawned = false;
  return true;
}

// Starts one particle in a given record, whether or not it was free. It makes seven draws of its
// own; held in separate statements, they keep a fixed order. The unnamed arguments are the
// caller's three emission draws.
void FlowPsEffect::spawnInto(FlowParticle &p, float, float, float, const Point3 &pos, const Point3 &normal, const Point3 &evel)
{
  const FlowPsSettings &s = settings;
  p.pos = pos;
  const float dp = srnd(rnd()), dq = srnd(rnd()), dr = srnd(rnd());
  const Point3 d{dr, dq, dp};
  p.vel = normal * s.emitSpeed + evel + s.baseVelocity;
  const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
  // Scales the random vector to length spreadSpeed, so the draws decide its direction and not its
  // speed. A vector too short to normalise adds nothing.
  if (d2 > TINY_SQ) p.vel += d * (s.spreadSpeed / sqrtf(d2));
  const float l = srnd(rnd());
  // A life time of 2 with a variation of 0.5 gives lives from 1.5 up to just below 2.5. lifeTotal
  // keeps the starting value while lifeLeft counts down.
  p.lifeLeft = p.lifeTotal = s.lifeTime + s.lifeTimeVar * l;
  const float f = urnd(rnd()), g = srnd(rnd()), h = srnd(rnd());
  p.phase = f * s.phaseSpread + startPhase;
  p.spin = g * s.spinSpeed;
  p.angle = h * (float)M_PI * s.startAngleSpread;
  // Lets the box cover particles spawned between updates; the next update() replaces it with one
  // gathered from the live particles.
  if (s.size.halfSize >= 0)
  {
    const float hs = s.size.halfSize;
    include_point(bounds, {pos.x - hs, pos.y - hs, pos.z - hs});
    include_point(bounds, {pos.x + hs, pos.y + hs, pos.z + hs});
  }
}

// The entry for spawning from outside, with an emitter the caller chooses. spawnRateScale applies
// here and not to the effect's own flow, which calls spawnParts directly.
void FlowPsEffect::spawnParticles(BaseParticleFxEmitter *e, float amount)
{
  spawnParts(e, amount * settings.spawnRateScale);
}

void FlowPsEffect::spawnParts(BaseParticleFxEmitter *e, float amount)
{
  if (!e || !(amount > 0)) return;
  // The fraction is carried between calls. An amount of 1.5 per call spawns one particle and keeps
  // 0.5; the next call reaches 2 and spawns two.
  spawnCarry += amount;
  // No more spawns of one call can land than the pool has records: the rest
  // would only spend draws, and a carry beyond float's integers (a tiny life
  // time gives a huge rate) would never count down.
  if (spawnCarry >= (float)particleCount + 1) spawnCarry = (float)particleCount + (spawnCarry - floorf(spawnCarry));
  int from = 0;
  while (spawnCarry >= 1)
  {
    spawnCarry -= 1;
    const float a = urnd(rnd()), b = urnd(rnd()), c = urnd(rnd());
    Point3 pos, normal, evel;
    e->emitPoint(pos, normal, evel, c, b, a);
    // Free records are searched from the start; records before `from` were
    // found taken in this call already.
    int i = from;
    while (i < particleCount && particles[i].lifeLeft != 0) i++;
    from = i;
    if (i >= particleCount) continue; // dropped: the three draws are spent
    spawnInto(particles[i], a, b, c, pos, normal, evel);
    from = i + 1;
  }
}

namespace
{
// One step of every live particle's motion, spin and life; answers the box
// of the new positions.
FX_AVX2_CLONE BBox3 advance_particles(FlowParticle *particles, const int count, const float dt, const float fall, const float kv,
                                      const float kr)
{
  // The box is gathered in locals so the loop keeps it in registers.
  BBox3 box;
  set_empty(box);
  for (int i = 0; i < count; i++)
  {
    FlowParticle &p = particles[i];
    if (p.lifeLeft == 0) continue;
    // The position moves with the velocity from before this step's gravity and damping. A particle
    // that runs out in this step is still included in the box.
    p.pos += p.vel * dt;
    include_point(box, p.pos);
    p.vel.y -= fall;
    p.angle += dt * p.spin;
    // Stops at exactly 0, the value that marks a free record: 0.05 left and a step of 0.1 give 0,
    // not -0.05, which would read as taken.
    p.lifeLeft = dt >= p.lifeLeft ? 0.f : p.lifeLeft - dt;
    p.vel *= kv;
    p.spin *= kr;
  }
  return box;
}
} // namespace

// Spawns first and then advances, so new particles already move in the step that made them.
void FlowPsEffect::update(float dt)
{
  const FlowPsSettings &s = settings;
  if (s.isBurst)
  {
    // The burst waits for an emitter and a pool, then refills the whole pool once, overwriting
    // records still alive. A load or FX_PARAM_BURST with true arms it again.
    if (emitter && !burstSpawned && particleCount > 0)
    {
      burstSpawned = true;
      for (int i = 0; i < particleCount; i++)
      {
        const float a = urnd(rnd()), b = urnd(rnd()), c = urnd(rnd());
        Point3 pos, normal, evel;
        emitter->emitPoint(pos, normal, evel, c, b, a);
        spawnInto(particles[i], a, b, c, pos, normal, evel);
      }
    }
  }
  else
    spawnParts(emitter, dt * spawnRate);

  // Held at 0 so that a long step stops a particle instead of reversing it: a damping of 3 gives
  // 0.7 for a step of 0.1, and 0 for a step of 0.5.
  const float kv = dt * s.velocityDamping > 1 ? 0.f : 1 - dt * s.velocityDamping;
  const float kr = dt * s.spinDamping > 1 ? 0.f : 1 - dt * s.spinDamping;
  bounds = advance_particles(particles, particleCount, dt, dt * s.gravityAccel, kv, kr);
  // The gathered box holds centres, so it is widened by the half size. An empty box is left alone
  // and stays recognisable as empty.
  if (!bounds.isempty())
  {
    const float hs = s.size.halfSize;
    bounds.lim[0] -= Point3{hs, hs, hs};
    bounds.lim[1] += Point3{hs, hs, hs};
  }
}

void FlowPsEffect::setParam(unsigned id, void *value)
{
  switch (id)
  {
    case FX_PARAM_TM:
      placement = *(const TMatrix *)value;
      // The first column's length stands for the scale of the whole matrix, which fits a matrix
      // that scales its axes equally.
      placementScale = placement.getcol(0).length();
      break;
    case FX_PARAM_EMITTER_TM:
      if (emitter) emitter->setParam(FX_PARAM_TM, value);
      break;
    case FX_PARAM_VELOCITY:
      if (emitter) emitter->setParam(FX_PARAM_VELOCITY, value);
      break;
    case FX_PARAM_EMITTER:
      BaseParticleFxEmitter::attach(emitter, (BaseParticleFxEmitter *)value);
      break;
    case FX_PARAM_COLOR_MULT:
    {
      const Color3 &c = *(const Color3 *)value;
      colorMult = {c.r, c.g, c.b, 1};
      break;
    }
    case FX_PARAM_COLOR4_MULT:
      colorMult = *(const Color4 *)value;
      break;
    case FX_PARAM_SEED:
      settings.randomSeed = *(const int *)value;
      break;
    case FX_PARAM_START_PHASE:
      startPhase = *(const float *)value;
      break;
    case FX_PARAM_RANDOM_PHASE:
      settings.phaseSpread = *(const float *)value;
      break;
    case FX_PARAM_BURST:
    {
      const bool on = *(const bool *)value;
      // True arms the burst and empties the pool; false marks the burst as done, so update()
      // starts none.
      burstSpawned = !on;
      if (on)
        for (int i = 0; i < particleCount; i++) particles[i].lifeLeft = 0;
      break;
    }
    case FX_PARAM_LIFE:
    {
      // The rate is capped at the one the load set: a longer life thins the
      // flow, a shorter one never overfeeds the pool.
      const float life = *(const float *)value;
      settings.lifeTime = life;
      // With 100 particles loaded for 2 seconds the cap is 50 a second: a life of 4 gives 25, a
      // life of 1 would give 100 and is held at 50.
      spawnRate = life != 0 ? particleCount / life : 0;
      if (spawnRate > baseSpawnRate) spawnRate = baseSpawnRate;
      break;
    }
    case FX_PARAM_SPAWN_RATE:
      spawnRate = baseSpawnRate * *(const float *)value;
      break;
    default:
      break;
  }
}

// The result comes back in different ways: some ids fill value and return null, some return value,
// and the emitter and burst ids return a pointer into the effect's own data without touching
// value.
void *FlowPsEffect::getParam(unsigned id, void *value)
{
  switch (id)
  {
    case FX_PARAM_TM:
      *(TMatrix *)value = placement;
      return nullptr;
    case FX_PARAM_EMITTER_TM:
    case FX_PARAM_VELOCITY:
      if (!emitter) return nullptr;
      return emitter->getParam(id == FX_PARAM_EMITTER_TM ? FX_PARAM_TM : FX_PARAM_VELOCITY, value);
    case FX_PARAM_EMITTER:
      return emitter;
    case FX_PARAM_VIS_SPHERE:
    {
      float *f = (float *)value;
      f[0] = visSphere.center.x, f[1] = visSphere.center.y, f[2] = visSphere.center.z;
      f[3] = visSphere.radius, f[4] = visSphere.radius * visSphere.radius;
      return nullptr;
    }
    case FX_PARAM_BURST:
      return &settings.isBurst;
    case FX_PARAM_BURST_DONE:
    {
      if (!value) return nullptr;
      bool done = true;
      // Done means that no record is alive, which is also the answer before a burst has started or
      // when there is no pool.
      for (int i = 0; i < particleCount && done; i++)
        if (particles[i].lifeLeft != 0) done = false;
      *(bool *)value = done;
      return value;
    }
    case FX_PARAM_COLOR_MULT:
      if (!value) return nullptr;
      *(Color3 *)value = {colorMult.r, colorMult.g, colorMult.b};
      return value;
    case FX_PARAM_BBOX:
      if (!value)
      {
        ZAR_ASSERT_FAIL("value");
        return nullptr;
      }
      *(BBox3 *)value = bounds;
      return value;
    default:
      return nullptr;
  }
}
