// EmitterFlowPs: loading with its template, the slot table, spawning and
// the per-frame motion of the slots, their emitters' frames, and the
// sub-effects they drive and draw.
#include <commonFx/emitterFlowPs.h>

#include "fxSimCommon.h"

#include <commonFx/fxBlobReader.h>
#include <commonFx/fxParams.h>
#include <commonFx/stdEmitter.h>

#include <3d/texMgr.h>
#include <gameRes/effectGameRes.h>
#include <gameRes/gameResources.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>

#include <limits.h>
#include <math.h>
#include <new>

using namespace fxsim;

namespace
{
// Keeps a fixed table of moving slots that carry clones of one FlowPs2 effect and emitters that
// travel with them. loadParamsData reads the record, builds the table and prepares tmpl, which
// giveSubFx clones. update starts slots through spawn or a burst, both ending in fillSlot, then
// moves them, and placeEmitter passes position and direction to their emitters. When a slot's life
// is over its sub-effect loses the emitter but runs on until its particles are gone; then slotFree
// lets the slot be used again. Random draws step par.seed, so their number and order decide the
// outcome.
const float PI = 3.1415927f;
const float TWO_PI = 6.2831855f;
const int TURB_SLICES = 20;

struct EmitterFlowPsFactory final : BaseEffectFactory
{
  BaseParamScript *createObject() override { return new EmitterFlowPsEffect; }
  void destroyFactory() override {}
  const char *getClassName() override { return "EmitterFlowPs"; }
} emitter_flow_ps_factory;

Point3 read_point(FxBlobReader &rd)
{
  Point3 p;
  p.x = rd.readReal();
  p.y = rd.readReal();
  p.z = rd.readReal();
  return p;
}

// The flow-2 effect a resolved reference stands for: only a resource the
// effect factory holds; null for none, a texture or another class.
FlowPs2Effect *flow2_of(void *ref)
{
  GameResource *res = (GameResource *)ref;
  if (gameres_ptr_is_none(res) || gameres_ptr_tex_id(res)) return nullptr;
  GameResourceFactory *f = find_gameres_factory(EFFECT_GAMERES_CLASSID);
  if (!f || !f->checkResPtr(res)) return nullptr;
  return dynamic_cast<FlowPs2Effect *>(fx_from_gameres(res));
}

// Gives back what the callback handed over: a texture's reference through
// the texture manager, an effect resource's through the registry.
void give_back(void *ref)
{
  if (const int id = gameres_ptr_tex_id((GameResource *)ref))
    release_managed_tex(id);
  else
    fx_release_ref(ref);
}

EmitterFlowSlot *new_slots(int n)
{
  if (n <= 0) return nullptr;
  // Raw memory with placement new: freeSlots has to run the destructors itself before it frees the
  // block.
  EmitterFlowSlot *s = (EmitterFlowSlot *)memalloc_default(sizeof(EmitterFlowSlot) * (size_t)n);
  for (int i = 0; i < n; i++) new (&s[i]) EmitterFlowSlot;
  return s;
}
} // namespace

bool register_emitterflow_ps_fx_factory()
{
  return register_effect_factory(&emitter_flow_ps_factory);
}

int emitter_flow_ps_max_slots()
{
  return INT_MAX / (int)sizeof(EmitterFlowSlot);
}

bool EmitterFlowPsEffect::loadParams(FxBlobReader &rd, EmitterFlowPsParams &p)
{
  if (!FX_BLOB_VERSION(rd, EmitterFlowPsParams::VERSION)) return false;
  // Just a number at this point; loadParamsData resolves it after the whole blob has been read.
  p.subFxRef = rd.readInt();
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
  p.slotCount = rd.readInt();
  p.seed = rd.readInt();
  p.externalSpawnFactor = rd.readReal();
  p.turbScale = rd.readReal();
  p.turbTimeSpeed = rd.readReal();
  p.turbStrength = rd.readReal();
  p.reserved1 = rd.readReal();
  p.burst = rd.readBool();
  for (float &f : p.reserved2) f = rd.readReal();
  if (!rd.ok()) return false;
  if (p.slotCount > emitter_flow_ps_max_slots()) return rd.fail("slot count too large");
  return true;
}

EmitterFlowPsEffect::EmitterFlowPsEffect() : tm(TMatrix::IDENT)
{
  par.seed = global_seed_draw();
}

EmitterFlowPsEffect::EmitterFlowPsEffect(const EmitterFlowPsEffect &o)
    : BaseParticleEffect(o), tm(o.tm), tmScale(o.tmScale), burstDone(o.burstDone), turbSlice(o.turbSlice), par(o.par),
      visSphere(o.visSphere), spawnAcc(o.spawnAcc), spawnRate(o.spawnRate), baseSpawnRate(o.baseSpawnRate),
      startPhase(o.startPhase), noiseTime(o.noiseTime)
{
  if (o.emitter) BaseParticleFxEmitter::attach(emitter, o.emitter->clone());
  // A new seed, or the copy would repeat the source's random draws one for one.
  par.seed = global_seed_draw();
  if (o.tmpl)
  {
    tmpl = o.tmpl->clone();
    // tmplEmitter points at the template's own emitter and holds no reference of its own, which is
    // why it is cleared together with tmpl.
    tmplEmitter = (BaseParticleFxEmitter *)tmpl->getParam(FX_PARAM_EMITTER, nullptr);
  }
  slots = new_slots(o.slotCount);
  slotCount = slots ? o.slotCount : 0;
  for (int i = 0; i < slotCount; i++)
  {
    const EmitterFlowSlot &src = o.slots[i];
    EmitterFlowSlot &s = slots[i];
    s.pos = src.pos, s.vel = src.vel, s.frame = src.frame;
    s.lifeLeft = src.lifeLeft, s.lifeTotal = src.lifeTotal;
    s.angle = src.angle, s.rotSpeed = src.rotSpeed, s.phase = src.phase;
    // Each slot of the copy restarts from the source's template.
    if (o.tmpl) s.subFx = o.tmpl->clone();
    if (o.tmplEmitter)
    {
      BaseParticleFxEmitter::attach(s.emitter, o.tmplEmitter->clone());
      if (s.subFx) s.subFx->setParam(FX_PARAM_EMITTER, s.emitter);
    }
  }
}

EmitterFlowPsEffect::~EmitterFlowPsEffect()
{
  delete tmpl;
  tmpl = nullptr, tmplEmitter = nullptr;
  freeSlots();
  BaseParticleFxEmitter::attach(emitter, nullptr);
}

EmitterFlowPsEffect *EmitterFlowPsEffect::clone()
{
  return new EmitterFlowPsEffect(*this);
}

int EmitterFlowPsEffect::rnd()
{
  return step_rnd(par.seed);
}

bool EmitterFlowPsEffect::slotFree(const EmitterFlowSlot &s) const
{
  // Both must be over: refilling a slot deletes its sub-effect, and with it any particles still
  // alive.
  return s.lifeLeft <= 0 && !isFlowPs2Active(s.subFx);
}

void EmitterFlowPsEffect::freeSlots()
{
  for (int i = 0; i < slotCount; i++)
  {
    delete slots[i].subFx;
    BaseParticleFxEmitter::attach(slots[i].emitter, nullptr);
    slots[i].~EmitterFlowSlot();
  }
  if (slots) memfree_default(slots);
  slots = nullptr;
  slotCount = 0;
}

bool EmitterFlowPsEffect::loadParamsData(const char *data, int len, BaseParamScriptLoadCB *cb)
{
  FxBlobReader rd(data, len, "EmitterFlowPs");
  if (!FX_BLOB_VERSION(rd, 2)) return false;
  const int oldCount = par.slotCount;
  const float oldLife = par.life;
  const bool fresh = !slots && !emitter;

  // All of it is read before anything changes or any reference is taken.
  EmitterFlowPsParams p;
  StaticVisSphere sphere;
  if (!loadParams(rd, p)) return false;
  if (!sphere.load(rd)) return rd.ok() ? rd.fail("bad visibility sphere") : false;
  StdParticleEmitter *e = new StdParticleEmitter;
  if (!e->load(rd))
  {
    delete e;
    return rd.ok() ? rd.fail("bad emitter") : false;
  }

  // From here on the load can no longer fail, so the reference is resolved only when it will be
  // used.
  void *res = cb ? cb->getReference(p.subFxRef) : nullptr;
  par = p;
  visSphere = sphere;
  BaseParticleFxEmitter::attach(emitter, e);
  // The blob holds turns per second; 0.5 becomes pi radians per second. fillSlot relies on this
  // having been done once per load.
  par.rotSpeed *= TWO_PI;

  // With count and life unchanged the table stays, and running slots go on with their positions
  // and lives.
  if (fresh || par.slotCount != oldCount || par.life != oldLife)
  {
    freeSlots();
    slots = new_slots(par.slotCount);
    slotCount = slots ? par.slotCount : 0;
    // The rate that just keeps the table in use: 100 slots with a life of 2 give 50 per second.
    spawnRate = baseSpawnRate = par.life != 0 ? par.slotCount / par.life : 0;
    spawnAcc = 0;
  }

  delete tmpl;
  tmpl = nullptr, tmplEmitter = nullptr;
  if (gameres_ptr_is_none((GameResource *)res)) return true;
  FlowPs2Effect *src = flow2_of(res);
  if (!src)
  {
    // Only flow-2 effects tell when their last particle is gone, which is
    // when a slot may be reused.
    logerr("EmitterFlowPs: the sub-effect is no FlowPs2 effect; the flow stays empty");
    give_back(res);
    for (int i = 0; i < slotCount; i++)
    {
      delete slots[i].subFx;
      slots[i].subFx = nullptr;
      BaseParticleFxEmitter::attach(slots[i].emitter, nullptr);
    }
    return true;
  }
  tmpl = src->clone();
  give_back(res);

  float rate = 0;
  if (!tmpl->getParam(FX_PARAM_SPAWN_RATE, &rate)) rate = 0;
  // The template's pool holds what one slot's life emits.
  const double want = (double)rate * par.life;
  int count = want >= 0 && want < (double)INT_MAX ? (int)want : 0;
  if (!(want < (double)INT_MAX)) count = INT_MAX;
  tmpl->setParam(FX_PARAM_NUM_PARTS, &count);

  tmplEmitter = (BaseParticleFxEmitter *)tmpl->getParam(FX_PARAM_EMITTER, nullptr);
  if (!tmplEmitter) return true;
  for (int i = 0; i < slotCount; i++) giveSubFx(slots[i]);
  burstDone = false;
  return true;
}

void EmitterFlowPsEffect::giveSubFx(EmitterFlowSlot &s)
{
  delete s.subFx;
  s.subFx = tmpl->clone();
  BaseParticleFxEmitter *e = tmplEmitter->clone();
  // The slot holds the same emitter as its sub-effect, which is how placeEmitter moves the point
  // where particles come out. Both tmpl and tmplEmitter must be set.
  s.subFx->setParam(FX_PARAM_EMITTER, e);
  BaseParticleFxEmitter::attach(s.emitter, e);
}

void EmitterFlowPsEffect::setParam(unsigned id, void *value)
{
  if (!value && id != FX_PARAM_EMITTER) return;
  switch (id)
  {
    case FX_PARAM_BURST:
    {
      const bool on = *(const bool *)value;
      // Switching on clears burstDone and ends the slots' lives, so the next update of a burst
      // flow fills the table anew.
      burstDone = !on;
      if (on)
        for (int i = 0; i < slotCount; i++) slots[i].lifeLeft = 0;
      break;
    }
    case FX_PARAM_START_PHASE:
      startPhase = *(const float *)value;
      break;
    case FX_PARAM_RANDOM_PHASE:
      par.randomPhase = *(const float *)value;
      break;
    case FX_PARAM_EMITTER:
      BaseParticleFxEmitter::attach(emitter, (BaseParticleFxEmitter *)value);
      break;
    case FX_PARAM_EMITTER_TM:
      if (emitter) emitter->setParam(FX_PARAM_TM, value);
      break;
    case FX_PARAM_LIFE:
    {
      const float life = *(const float *)value;
      par.life = life;
      spawnRate = life != 0 ? par.slotCount / life : 0;
      // Longer lives slow the spawning, but shorter ones do not raise it above the base: with 100
      // slots and a base rate of 50, life 4 gives 25, while life 1 would give 100 and is held at
      // 50.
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
      // value is a factor on the loaded rate, not a rate: 0.5 on 50 gives 25 per second.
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

void *EmitterFlowPsEffect::getParam(unsigned id, void *value)
{
  switch (id)
  {
    case FX_PARAM_BURST:
      return &par.burst;
    case FX_PARAM_BURST_DONE:
    {
      if (!value) return nullptr;
      // Done means that the burst has fired and that its last particles are gone as well.
      bool done = burstDone;
      for (int i = 0; i < slotCount && done; i++) done = slotFree(slots[i]);
      *(bool *)value = done;
      return value;
    }
    case FX_PARAM_EMITTER_TM:
      if (emitter && value) emitter->getParam(FX_PARAM_TM, value);
      return nullptr;
    case FX_PARAM_VIS_SPHERE:
      if (value)
      {
        float *f = (float *)value;
        f[0] = visSphere.center.x, f[1] = visSphere.center.y, f[2] = visSphere.center.z;
        f[3] = visSphere.radius, f[4] = visSphere.radius * visSphere.radius;
      }
      return nullptr;
    case FX_PARAM_VELOCITY:
      if (emitter && value) emitter->getParam(FX_PARAM_VELOCITY, value);
      return nullptr;
    case FX_PARAM_TM:
      if (value) *(TMatrix *)value = tm;
      return nullptr;
    default:
      return nullptr;
  }
}

void EmitterFlowPsEffect::fillSlot(EmitterFlowSlot &s, const Point3 &pos, const Point3 &normal, const Point3 &evel)
{
  int u[7];
  // Seven draws are made up front whatever the parameters, so the random sequence does not depend
  // on which of them are in use.
  for (int &v : u) v = rnd();
  s.pos = pos;
  const Point3 r{srnd(u[2]), srnd(u[1]), srnd(u[0])};
  s.vel = evel + par.startVel + normal * par.normalVel;
  const float r2 = r.lengthSq();
  // Dividing by the length makes the random part exactly randomVel long: r = (0.3, 0, 0.4) with
  // randomVel 2 adds (1.2, 0, 1.6). A near-zero r has no usable direction and is skipped.
  if (r2 > TINY_SQ) s.vel += r * (par.randomVel / sqrtf(r2));
  s.lifeLeft = s.lifeTotal = par.life + srnd(u[3]) * par.lifeVar;
  s.angle = srnd(u[4]) * par.angleSpread * PI;
  s.rotSpeed = srnd(u[5]) * par.rotSpeed;
  s.phase = urnd(u[6]) * par.randomPhase + startPhase;
  giveSubFx(s);
}

void EmitterFlowPsEffect::spawnParticles(BaseParticleFxEmitter *e, float amount)
{
  spawn(e, amount * par.externalSpawnFactor);
}

void EmitterFlowPsEffect::spawn(BaseParticleFxEmitter *e, float amount)
{
  if (!e || !(amount > 0) || !tmpl || !tmplEmitter) return;
  // The fraction is carried over: 50 per second at dt 0.03 adds 1.5, so one slot starts now and
  // 0.5 waits.
  spawnAcc += amount;
  // No call lands more units than the table has slots; a carry beyond
  // float's integers would never count down.
  if (spawnAcc >= (float)slotCount + 1) spawnAcc = (float)slotCount + (spawnAcc - floorf(spawnAcc));
  while (spawnAcc >= 1)
  {
    spawnAcc -= 1;
    // Drawn one by one because the order in which call arguments are evaluated is unspecified.
    // They come before the slot search, so a full table uses up the same draws.
    const int d1 = rnd(), d2 = rnd(), d3 = rnd();
    Point3 pos, normal, evel;
    e->emitPoint(pos, normal, evel, urnd(d3), urnd(d2), urnd(d1));
    int i = 0;
    while (i < slotCount && !slotFree(slots[i])) i++;
    if (i >= slotCount) continue; // no free slot: the unit is spent
    fillSlot(slots[i], pos, normal, evel);
  }
}

void EmitterFlowPsEffect::placeEmitter(EmitterFlowSlot &s)
{
  if (s.vel.x != 0 || s.vel.y != 0 || s.vel.z != 0)
  {
    // The third axis follows the velocity and the others are built square to it: n = (0, 0, 1)
    // gives f1 = (0, 1, 0) and f0 = (-1, 0, 0). A slot at rest keeps its last frame.
    const Point3 n = unit_or_zero(s.vel);
    const Point3 f1 = unit_or_zero(Point3{0, n.z, -n.y});
    const Point3 f0{n.y * f1.z - n.z * f1.y, n.z * f1.x - n.x * f1.z, n.x * f1.y - n.y * f1.x};
    s.frame.setcol(0, f0);
    s.frame.setcol(1, f1);
    s.frame.setcol(2, n);
    s.frame.setcol(3, 0, 0, 0);
  }
  const Point3 F0 = s.frame.getcol(0), F1 = s.frame.getcol(1);
  const float c = cosf(s.angle), sn = sinf(s.angle);
  TMatrix m;
  m.setcol(0, F0 * c - F1 * sn);
  m.setcol(1, F1 * c + F0 * sn);
  m.setcol(2, s.frame.getcol(2));
  // Slot positions are kept in the frame of tm and leave it here.
  m.setcol(3, tm * s.pos);
  s.emitter->setParam(FX_PARAM_TM, &m);
}

void EmitterFlowPsEffect::update(float dt)
{
  if (par.burst)
  {
    if (emitter && !burstDone)
    {
      burstDone = true;
      // A burst refills the whole table without asking slotFree.
      if (tmpl && tmplEmitter)
        for (int i = 0; i < slotCount; i++)
        {
          const int d1 = rnd(), d2 = rnd(), d3 = rnd();
          Point3 pos, normal, evel;
          emitter->emitPoint(pos, normal, evel, urnd(d3), urnd(d2), urnd(d1));
          fillSlot(slots[i], pos, normal, evel);
        }
    }
  }
  else
    spawn(emitter, dt * spawnRate);

  // Held at zero from below: dt 0.1 with damping 4 keeps 0.6 of the speed, while damping 20 would
  // give -1 and turn the motion round.
  const float kv = dt * par.velDamping > 1 ? 0.f : 1 - dt * par.velDamping;
  const float kr = dt * par.rotDamping > 1 ? 0.f : 1 - dt * par.rotDamping;
  for (int i = 0; i < slotCount; i++)
  {
    EmitterFlowSlot &s = slots[i];
    if (s.lifeLeft > 0)
    {
      s.pos += s.vel * dt;
      s.vel.x *= kv, s.vel.z *= kv;
      s.vel.y = s.vel.y * kv - dt * par.gravity;
      s.angle += s.rotSpeed * dt;
      s.rotSpeed *= kr;
      s.lifeLeft -= dt;
      if (s.emitter)
      {
        placeEmitter(s);
        if (s.subFx) s.subFx->update(dt);
      }
      if (s.lifeLeft <= 0)
      {
        // The sub-effect keeps its particles but emits no more.
        if (s.subFx) s.subFx->setParam(FX_PARAM_EMITTER, nullptr);
        BaseParticleFxEmitter::attach(s.emitter, nullptr);
      }
    }
    else if (isFlowPs2Active(s.subFx))
      s.subFx->update(dt);
  }

  if (!(par.turbStrength > 0)) return;
  noiseTime += (double)dt * par.turbTimeSpeed;
  // Counted in double and wrapped, so the float handed to the noise does not lose its fine steps
  // in a long run.
  noiseTime = wrap_noise_time(noiseTime);
  const int64_t n = slotCount;
  // Bounds worked out this way leave no gaps: with 50 slots, slice 0 takes 0 and 1, slice 1 takes
  // 2 to 4, and slice 19 ends at 50. The 64-bit n keeps the product from overflowing.
  const int from = (int)(n * turbSlice / TURB_SLICES), to = (int)(n * (turbSlice + 1) / TURB_SLICES);
  turbSlice = (turbSlice + 1) % TURB_SLICES;
  // A slot has its turn once in 20 updates, so the push is made 20 times larger to match.
  const float k = par.turbStrength * dt * TURB_SLICES;
  const Point3 origin = tm.getcol(3);
  for (int i = from; i < to; i++)
    if (slots[i].lifeLeft > 0) slots[i].vel += flow_ps2_turbulence((slots[i].pos + origin) * par.turbScale, (float)noiseTime) * k;
}

void EmitterFlowPsEffect::render(unsigned stage)
{
  // This goes by live particles, not by lifeLeft, so what ended slots left behind is still drawn.
  for (int i = 0; i < slotCount; i++)
    if (isFlowPs2Active(slots[i].subFx)) slots[i].subFx->render(stage);
}
