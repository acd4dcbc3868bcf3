// LightFx: loading, the light's cycle and its parameters.
#include <commonFx/lightFx.h>

#include "fxSimCommon.h"

#include <commonFx/fxBlobReader.h>
#include <commonFx/fxParams.h>
#include <commonFx/staticVisSphere.h>

#include <gameRes/effectGameRes.h>
#include <math/matrix.h>

#include <math.h>
#include <string.h>

namespace
{
struct LighFxFactory final : BaseEffectFactory
{
  BaseParamScript *createObject() override { return new LightEffect; }
  // The factory is a static object, so there is nothing to delete.
  void destroyFactory() override {}
  const char *getClassName() override { return "LightFx"; }
} light_fx_factory;

// Never negative and never NaN; no upper bound.
inline float non_negative(float v)
{
  // NaN compares false with 0 and so ends up as 0. Writing the test as v < 0 would let it through.
  return v > 0 ? v : 0;
}

const bool light_answers_true = true;
} // namespace

bool register_light_fx_factory()
{
  return register_effect_factory(&light_fx_factory);
}

LightEffect::LightEffect()
{
  fxsim::cubic_identity(par.color.rFunc);
  fxsim::cubic_identity(par.color.gFunc);
  fxsim::cubic_identity(par.color.bFunc);
  fxsim::cubic_identity(par.color.intensityFunc);
  fxsim::cubic_identity(par.radiusFunc);
}

LightEffect *LightEffect::clone()
{
  return new LightEffect(*this);
}

bool LightEffect::loadParamsData(const char *data, int len, BaseParamScriptLoadCB *)
{
  // The blob is read into p, and par changes only after the last check. The running time and the
  // current colour are not reset by a load.
  FxBlobReader rd(data, len, "LightFx");
  LightFxParams p;
  if (!FX_BLOB_VERSION(rd, 1) || !FX_BLOB_VERSION(rd, 2)) return false;
  p.period = rd.readReal();
  p.oneShot = rd.readBool();
  if (!FX_BLOB_VERSION(rd, 1)) return false;
  p.color.color.u = rd.readWord();
  p.color.scale = rd.readReal();
  if (!p.color.rFunc.load(rd) || !p.color.gFunc.load(rd) || !p.color.bFunc.load(rd) || !p.color.intensityFunc.load(rd))
    return false;
  if (!FX_BLOB_VERSION(rd, 1)) return false;
  p.radius = rd.readReal();
  if (!p.radiusFunc.load(rd)) return false;
  // The sphere is read only to check that the blob is complete, and its value is dropped.
  StaticVisSphere sphere;
  if (!sphere.load(rd) || !rd.ok()) return false;
  par = p;
  return true;
}

void LightEffect::update(float dt)
{
  time += dt;
  if (time > par.period)
  {
    // With a period of 2, a one-shot light goes dark once time passes 2 and is parked at 3, so
    // later steps forward land here again. A repeating light restarts at 0 and drops the
    // overshoot: 1.9 plus a step of 0.3 gives 0, not 0.2.
    if (par.oneShot)
    {
      lightColor[0] = lightColor[1] = lightColor[2] = lightRadius = 0;
      time = par.period + 1;
      return;
    }
    time = 0;
  }
  // A light of no period stays at the start of its curves.
  const float t = par.period > 0 ? time / par.period : 0.f;
  const LightFxColor &c = par.color;
  // Bytes become factors here: red 51 with scale 2 gives 0.4 before the curves and alpha. Alpha
  // and the intensity curve dim the colour but leave the radius alone.
  const float a = c.color.a() / 255.f, s = c.scale / 255.f;
  const float k = c.intensityFunc.sample(t) * a;
  lightColor[0] = non_negative(k * c.rFunc.sample(t) * (c.color.r() * s));
  lightColor[1] = non_negative(k * c.gFunc.sample(t) * (c.color.g() * s));
  lightColor[2] = non_negative(k * c.bFunc.sample(t) * (c.color.b() * s));
  lightRadius = non_negative(par.radius * par.radiusFunc.sample(t));
}

void LightEffect::setTm(const TMatrix *tm)
{
  if (tm) pos = tm->getcol(3);
}

void LightEffect::setParam(unsigned id, void *value)
{
  switch (id)
  {
    case FX_PARAM_LIGHT_COLOR_RADIUS:
      if (!value) break;
      // The value must hold four floats, three of colour and then the radius. They last until the
      // next update, which computes both again from the curves. Resetting the time restarts the
      // cycle, even for a one-shot light that has ended.
      memcpy(lightColor, value, sizeof(float) * 3);
      memcpy(&lightRadius, (const float *)value + 3, sizeof(float));
      time = 0;
      break;
    case FX_PARAM_TM:
    case FX_PARAM_EMITTER_TM:
      setTm((const TMatrix *)value);
      break;
    default:
      break;
  }
}

void *LightEffect::getParam(unsigned id, void *value)
{
  switch (id)
  {
    case FX_PARAM_LIGHT_COLOR_RADIUS:
      // This points at the live member, so what the caller sees changes with each update.
      return lightColor;
    case FX_PARAM_LIGHT_POS:
      return &pos;
    case FX_PARAM_TM:
    case FX_PARAM_EMITTER_TM:
      // Only the position is kept by setTm, so the matrix returned has no rotation or scale from
      // the one passed in. The pointer refers to a member that the next such call rewrites.
      placedTm = TMatrix::IDENT;
      placedTm.setcol(3, pos);
      if (value) *(TMatrix *)value = placedTm;
      return &placedTm;
    case FX_PARAM_LIGHT_CACH:
      // The const is cast away only to fit the return type, so callers may read this flag but must
      // not write it.
      return (void *)&light_answers_true;
    default:
      return nullptr;
  }
}
