// CompoundPs: the load of its children and their placement, and the
// passing on of every run-time operation to them.
#include <commonFx/compoundPs.h>

#include <commonFx/fxBlobReader.h>
#include <commonFx/fxParams.h>
#include <commonFx/stdEmitter.h>

#include <3d/texMgr.h>
#include <gameRes/effectGameRes.h>
#include <gameRes/gameResources.h>
#include <kernel/assertion.h>
#include <kernel/log.h>
#include <math/bbox.h>

#include <math.h>
#include <string.h>

namespace
{
// Plays up to SLOTS child effects as one, with a place, delay, emission time and spin for each
// slot. loadParamsData clones the children from the referenced effects; update, render, setParam
// and getParam then pass the work on to them. A child's matrix starts in makeLocalTm, is spun into
// curTm by update, and is multiplied by the emitter's matrix when children are placed one by one.
// With shareEmitter on they hold the compound's emitter itself and follow its matrix instead.
// Delays, durations and spins are measured on curTime, which a successful load sets back to zero.
struct CompoundPsFactory final : BaseEffectFactory
{
  BaseParamScript *createObject() override { return new CompoundPsEffect; }
  void destroyFactory() override {}
  const char *getClassName() override { return "CompoundPs"; }
} compound_ps_factory;

// Spin speeds below this on all three axes count as standing still, so update skips the matrix
// rebuild for that slot.
const float MIN_SPIN = 1.1920929e-7f;
const float TWO_PI = 6.2831855f;

// The rotations by their axes (columns): Rx has y axis (0, c, -s), z axis
// (0, s, c); Ry x axis (c, 0, s), z axis (-s, 0, c); Rz x axis (c, -s, 0),
// y axis (s, c, 0). A zero angle is skipped: exactly the identity.
TMatrix rot3(const Point3 &a)
{
  // Factors are appended on the right, giving Rx * Ry * Rz, so a vector is turned about z first,
  // then y, then x.
  TMatrix r = TMatrix::IDENT;
  if (a.x != 0)
  {
    TMatrix m = TMatrix::IDENT;
    const float c = cosf(a.x), s = sinf(a.x);
    m.setcol(1, 0, c, -s);
    m.setcol(2, 0, s, c);
    r = r * m;
  }
  if (a.y != 0)
  {
    TMatrix m = TMatrix::IDENT;
    const float c = cosf(a.y), s = sinf(a.y);
    m.setcol(0, c, 0, s);
    m.setcol(2, -s, 0, c);
    r = r * m;
  }
  if (a.z != 0)
  {
    TMatrix m = TMatrix::IDENT;
    const float c = cosf(a.z), s = sinf(a.z);
    m.setcol(0, c, -s, 0);
    m.setcol(1, s, c, 0);
    r = r * m;
  }
  return r;
}

Point3 read_point(FxBlobReader &rd)
{
  Point3 p;
  p.x = rd.readReal();
  p.y = rd.readReal();
  p.z = rd.readReal();
  return p;
}

// The effect object a slot's reference stands for: only a resource the
// effect factory itself holds, never a texture id or a stray pointer.
BaseEffectObject *slot_effect(void *ref)
{
  GameResource *res = (GameResource *)ref;
  if (gameres_ptr_is_none(res) || gameres_ptr_tex_id(res)) return nullptr;
  GameResourceFactory *f = find_gameres_factory(EFFECT_GAMERES_CLASSID);
  if (!f || !f->checkResPtr(res)) return nullptr;
  return fx_from_gameres(res);
}
// The reference a load resolved: a texture id's through the texture
// manager, an effect resource's through the registry.
void give_back(void *&ref)
{
  if (const int id = gameres_ptr_tex_id((GameResource *)ref))
  {
    release_managed_tex(id);
    ref = nullptr;
  }
  else
    fx_release_ref(ref);
}
} // namespace

bool register_compound_ps_fx_factory()
{
  return register_effect_factory(&compound_ps_factory);
}

CompoundPsEffect::CompoundPsEffect()
{
  for (int n = 0; n < SLOTS; n++) localTm[n] = curTm[n] = TMatrix::IDENT;
}

// A copy shares nothing with its source: its own children and emitter.
CompoundPsEffect::CompoundPsEffect(const CompoundPsEffect &o)
    : BaseParticleEffect(o), par(o.par), curTime(o.curTime), shareEmitter(o.shareEmitter), anyRotating(o.anyRotating),
      visSphere(o.visSphere)
{
  if (o.emitter) BaseParticleFxEmitter::attach(emitter, o.emitter->clone());
  for (int n = 0; n < SLOTS; n++)
  {
    // curTm and curTime come along too, so the copy's spin goes on from the source's angle.
    localTm[n] = o.localTm[n];
    curTm[n] = o.curTm[n];
    rotating[n] = o.rotating[n];
    // par was copied whole with its resource pointers; the copy holds no reference on them, so
    // they are cleared.
    par.fx[n].fx = nullptr;
    subFx[n] = o.subFx[n] ? o.subFx[n]->clone() : nullptr;
    if (subFx[n] && shareEmitter) subFx[n]->setParam(FX_PARAM_EMITTER, emitter);
  }
}

CompoundPsEffect::~CompoundPsEffect()
{
  for (BaseEffectObject *&c : subFx)
  {
    delete c;
    c = nullptr;
  }
  BaseParticleFxEmitter::attach(emitter, nullptr);
}

CompoundPsEffect *CompoundPsEffect::clone()
{
  return new CompoundPsEffect(*this);
}

TMatrix CompoundPsEffect::makeLocalTm(const Point3 &offset, const Point3 &scale, const Point3 &rot)
{
  TMatrix s = TMatrix::IDENT;
  s.setcol(0, scale.x, 0, 0);
  s.setcol(1, 0, scale.y, 0);
  s.setcol(2, 0, 0, scale.z);
  // Scale acts first, along the child's own axes, then the rotation. The offset is set last, so
  // neither of them changes it.
  TMatrix m = rot3(rot) * s;
  m.setcol(3, offset);
  return m;
}

bool CompoundPsEffect::loadParamsData(const char *data, int len, BaseParamScriptLoadCB *cb)
{
  FxBlobReader rd(data, len, "CompoundPs");
  if (len < CompoundPsParams::BLOB_SIZE) return rd.fail("blob shorter than 556 bytes");
  if (!FX_BLOB_VERSION(rd, 2) || !FX_BLOB_VERSION(rd, 8)) return false;

  CompoundPsParams p;
  for (CompoundPsSubFx &s : p.fx)
  {
    // readRef resolves the reference at once, so a failure from here on has to go through the
    // give_back loop below.
    s.fx = rd.readRef(cb);
    s.offset = read_point(rd);
    s.scale = read_point(rd);
    s.rot = read_point(rd);
    s.rotSpeed = read_point(rd);
    s.delay = rd.readReal();
    s.emitDuration = rd.readReal();
  }
  p.shareEmitter = rd.readBool();
  p.reserved1 = rd.readReal();
  p.reserved2 = rd.readReal();
  p.reserved3 = rd.readReal();

  // The sphere and the emitter are read before anything changes, so a bad
  // tail leaves the effect as it was.
  StaticVisSphere sphere;
  StdParticleEmitter *e = nullptr;
  if (rd.ok() && sphere.load(rd))
  {
    e = new StdParticleEmitter;
    if (!e->load(rd))
    {
      delete e;
      e = nullptr;
    }
  }
  if (!e)
  {
    for (CompoundPsSubFx &s : p.fx) give_back(s.fx);
    return false;
  }

  par = p;
  anyRotating = false;
  for (int n = 0; n < SLOTS; n++)
  {
    delete subFx[n];
    subFx[n] = nullptr;
    const CompoundPsSubFx &s = par.fx[n];
    if (!s.fx) continue;
    BaseEffectObject *proto = slot_effect(s.fx);
    if (!proto)
    {
      logerr("CompoundPs: slot %d references no effect resource", n);
      continue;
    }
    subFx[n] = proto->clone();
    localTm[n] = curTm[n] = makeLocalTm(s.offset, s.scale, s.rot);
    rotating[n] = fabsf(s.rotSpeed.x) >= MIN_SPIN || fabsf(s.rotSpeed.y) >= MIN_SPIN || fabsf(s.rotSpeed.z) >= MIN_SPIN;
    if (rotating[n]) anyRotating = true;
  }
  curTime = 0;
  visSphere = sphere;
  BaseParticleFxEmitter::attach(emitter, e);

  shareEmitter = par.shareEmitter;
  // This comes after attach, so the children get the new emitter and not the one it replaced.
  if (shareEmitter)
    for (BaseEffectObject *c : subFx)
      if (c) c->setParam(FX_PARAM_EMITTER, emitter);

  for (CompoundPsSubFx &s : par.fx) give_back(s.fx);

  if (!shareEmitter)
  {
    TMatrix ident = TMatrix::IDENT;
    // Children with emitters of their own have not been placed yet; an identity parent puts them
    // at their local matrices.
    setParam(FX_PARAM_EMITTER_TM, &ident);
  }
  return true;
}

void CompoundPsEffect::setParam(unsigned id, void *value)
{
  if (id == FX_PARAM_EMITTER_TM)
  {
    if (emitter)
    {
      emitter->setParam(FX_PARAM_TM, value);
      // Children that share this emitter already have the matrix through it; sending them m *
      // curTm could overwrite it with one child's placement.
      if (shareEmitter) return;
    }
    const TMatrix &m = *(const TMatrix *)value;
    for (int n = 0; n < SLOTS; n++)
      if (subFx[n])
      {
        TMatrix tm = m * curTm[n];
        subFx[n]->setParam(FX_PARAM_EMITTER_TM, &tm);
      }
    return;
  }
  if (id == FX_PARAM_EMITTER)
  {
    BaseParticleFxEmitter::attach(emitter, (BaseParticleFxEmitter *)value);
    if (!shareEmitter) return;
  }
  for (BaseEffectObject *c : subFx)
    if (c) c->setParam(id, value);
}

void *CompoundPsEffect::getParam(unsigned id, void *value)
{
  switch (id)
  {
    case FX_PARAM_EMITTER_TM:
      if (emitter) return emitter->getParam(FX_PARAM_TM, value);
      break;
    case FX_PARAM_EMITTER:
      return emitter;
    case FX_PARAM_VIS_SPHERE:
    {
      float *v = (float *)value;
      // value must have room for five floats: centre, radius and squared radius.
      v[0] = visSphere.center.x, v[1] = visSphere.center.y, v[2] = visSphere.center.z;
      v[3] = visSphere.radius;
      v[4] = visSphere.radius * visSphere.radius;
      return nullptr;
    }
    case FX_PARAM_BBOX:
    {
      if (!value)
      {
        ZAR_ASSERT_FAIL("value");
        return nullptr;
      }
      BBox3 &out = *(BBox3 *)value;
      out.setempty();
      for (BaseEffectObject *c : subFx)
      {
        if (!c) continue;
        BBox3 b;
        // b starts out empty, so a child that does not answer can be told apart and leaves the
        // union alone.
        b.setempty();
        c->getParam(FX_PARAM_BBOX, &b);
        if (b.isempty()) continue;
        out.lim[0] = {fminf(out.lim[0].x, b.lim[0].x), fminf(out.lim[0].y, b.lim[0].y), fminf(out.lim[0].z, b.lim[0].z)};
        out.lim[1] = {fmaxf(out.lim[1].x, b.lim[1].x), fmaxf(out.lim[1].y, b.lim[1].y), fmaxf(out.lim[1].z, b.lim[1].z)};
      }
      return value;
    }
    default:
      break;
  }
  // Children are asked in slot order and the first non-null answer wins; one that fills value but
  // returns null does not stop the search.
  for (BaseEffectObject *c : subFx)
    if (c)
      if (void *r = c->getParam(id, value)) return r;
  return nullptr;
}

void CompoundPsEffect::spawnParticles(BaseParticleFxEmitter *em, float amount)
{
  if (!em || !(amount > 0)) return;
  // Each started child gets the full amount, not a share of it. The class check has to come before
  // the cast, which checks nothing itself.
  for (int n = 0; n < SLOTS; n++)
    if (subFx[n] && started(n) && subFx[n]->isSubOf(BASE_PARTICLE_EFFECT_CID))
      static_cast<BaseParticleEffect *>(subFx[n])->spawnParticles(em, amount);
}

void CompoundPsEffect::update(float dt)
{
  curTime += dt;
  const bool placeChildren = emitter && !shareEmitter;
  TMatrix e = TMatrix::IDENT;
  if (anyRotating && placeChildren) emitter->getParam(FX_PARAM_TM, &e);
  for (int n = 0; n < SLOTS; n++)
  {
    BaseEffectObject *c = subFx[n];
    if (!c) continue;
    const CompoundPsSubFx &s = par.fx[n];
    // w is the child's own time. With delay 0.5 and emitDuration 2 it is first updated at curTime
    // 0.5, and its spawn rate is zeroed once curTime passes 2.5. An emitDuration of 0 sets no end.
    const float w = curTime - s.delay;
    if (w < 0) continue;
    if (s.emitDuration > 0 && w > s.emitDuration)
    {
      float zero = 0;
      c->setParam(FX_PARAM_SPAWN_RATE, &zero);
    }
    if (rotating[n] && anyRotating)
    {
      // rotSpeed is in turns per second: 0.25 after 2 seconds gives 0.25 * 2 * 2 pi = pi, half a
      // turn. Working from w instead of adding up steps keeps rounding errors from piling up.
      const float k = TWO_PI * w;
      // The spin stands to the left of localTm, so it also swings the offset around the compound's
      // origin.
      curTm[n] = rot3(s.rotSpeed * k) * localTm[n];
      if (placeChildren)
      {
        TMatrix tm = e * curTm[n];
        c->setParam(FX_PARAM_EMITTER_TM, &tm);
      }
    }
    c->update(dt);
  }
}

void CompoundPsEffect::render(unsigned render_type)
{
  for (int n = 0; n < SLOTS; n++)
    if (subFx[n] && started(n)) subFx[n]->render(render_type);
}
