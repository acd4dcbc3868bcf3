// Blood2Ps: the blood drops of bloodPs.cpp fed by emitters (its own, made
// by the load when the blob asks, spawning in every update), with floor and
// wall splashes of one random frame each.
#include <commonFx/bloodPs.h>

#include "fxSimCommon.h"

#include <commonFx/fxBlobReader.h>
#include <commonFx/fxParams.h>
#include <commonFx/stdEmitter.h>

#include <3d/texMgr.h>
#include <gameRes/effectGameRes.h>

using namespace fxsim;

namespace
{
struct Blood2PsFactory final : BaseEffectFactory
{
  BaseParamScript *createObject() override { return new Blood2PsEffect; }
  void destroyFactory() override {}
  const char *getClassName() override { return "Blood2Ps"; }
} blood2_ps_factory;
} // namespace

bool register_blood2_ps_fx_factory()
{
  return register_effect_factory(&blood2_ps_factory);
}

// A clone draws its own drops: a fresh seed and its own emitter.
Blood2PsEffect::Blood2PsEffect(const Blood2PsEffect &o) : BaseParticleEffect(o), BloodDropSim(o)
{
  par.seed = global_seed_draw();
  if (o.emitter) BaseParticleFxEmitter::attach(emitter, o.emitter->clone());
}

Blood2PsEffect::~Blood2PsEffect()
{
  BaseParticleFxEmitter::attach(emitter, nullptr);
}

Blood2PsEffect *Blood2PsEffect::clone()
{
  return new Blood2PsEffect(*this);
}

bool Blood2PsEffect::loadParamsData(const char *data, int len, BaseParamScriptLoadCB *cb)
{
  FxBlobReader rd(data, len, "Blood2Ps");
  if (!FX_BLOB_VERSION(rd, 2) || !FX_BLOB_VERSION(rd, 3)) return false;
  BloodPsParams p;
  p.framesX = rd.readInt();
  p.framesY = rd.readInt();
  p.floorFrames = rd.readInt();
  p.wallFrames = rd.readInt();
  p.wallAngle = rd.readReal();
  if (!readDrops(rd, p)) return false;
  p.spawnRate = rd.readReal();
  p.useEmitter = rd.readBool();
  StdFxShaderParams sh;
  if (!readCounts(rd, p, sh, cb)) return false;
  StdParticleEmitter *e = nullptr;
  if (p.useEmitter)
  {
    e = new StdParticleEmitter;
    if (!e->load(rd))
    {
      delete e;
      if (tex_id_valid(sh.texture)) release_managed_tex(sh.texture);
      return false;
    }
  }
  takeLoad(p, sh);
  if (e) BaseParticleFxEmitter::attach(emitter, e);
  return true;
}

void Blood2PsEffect::spawnParticles(BaseParticleFxEmitter *e, float amount)
{
  const int64_t n = spawnAttempts(amount);
  int64_t from = 0;
  for (int64_t i = 0; i < n; i++)
  {
    if (e)
    {
      // The emitter moves the spawn point and direction for this drop and
      // every later one.
      const int r1 = rnd(), r2 = rnd(), r3 = rnd();
      Point3 vel;
      e->emitPoint(spawnPos, spawnDir, vel, urnd(r3), urnd(r2), urnd(r1));
    }
    if (!spawnDrop(from)) break; // no free slot ends the request
  }
}

void Blood2PsEffect::setParam(unsigned id, void *value)
{
  switch (id)
  {
    case FX_PARAM_SPAWN:
      if (value) spawnParticles(nullptr, *(const float *)value);
      break;
    case FX_PARAM_EMITTER:
      BaseParticleFxEmitter::attach(emitter, (BaseParticleFxEmitter *)value);
      break;
    case FX_PARAM_EMITTER_TM:
      if (emitter) emitter->setParam(FX_PARAM_TM, value);
      break;
    case FX_PARAM_VELOCITY:
      if (emitter) emitter->setParam(FX_PARAM_VELOCITY, value);
      break;
    default:
      setCommonParam(id, value);
      break;
  }
}

void *Blood2PsEffect::getParam(unsigned id, void *value)
{
  switch (id)
  {
    case FX_PARAM_EMITTER:
      return emitter;
    case FX_PARAM_EMITTER_TM:
      return emitter ? emitter->getParam(FX_PARAM_TM, value) : nullptr;
    case FX_PARAM_VELOCITY:
      return emitter ? emitter->getParam(FX_PARAM_VELOCITY, value) : nullptr;
    default:
      return getCommonParam(id, value);
  }
}

void Blood2PsEffect::update(float dt)
{
  if (par.useEmitter) spawnParticles(emitter, dt);
  advance(dt, true);
}

void Blood2PsEffect::render(unsigned render_type)
{
  draw(render_type, true);
}
