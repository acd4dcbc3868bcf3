// FlareFx: loading, parameters and the one quad.
#include <commonFx/flareFx.h>

#include "fxSimCommon.h"

#include <commonFx/fxBlobReader.h>
#include <commonFx/fxParams.h>

#include <3d/drv3d.h>
#include <3d/texMgr.h>
#include <gameRes/effectGameRes.h>
#include <libFx/effectsInterface.h>

#include <math.h>

using namespace fxsim;

// Draws one camera-facing quad, sized, tinted and faded by where the camera is. loadParamsData
// fills params, setParam supplies the matrix and colour factor, and render submits the quad if
// buildQuad finds one to show. Column 3 of the matrix gives the place, column 2 the direction, and
// the length of column 0 the scale; the global here stretches the quads of all flares. The effect
// holds a reference on its texture, which copying, loading and destruction each have to account
// for.
Point2 flareFxEffectScale{1, 1};

namespace
{
struct FlareFxFactory final : BaseEffectFactory
{
  BaseParamScript *createObject() override { return new FlareFxEffect; }
  void destroyFactory() override {}
  const char *getClassName() override { return "FlareFx"; }
} flare_fx_factory;

const float PI = 3.14159265f;

// Degrees to a half-angle in radians, within [0, pi] (NaN reads as 0).
float half_angle(float deg)
{
  // The factor is pi / 360, so a full cone of 90 degrees becomes 0.785.
  const float a = deg * 0.008726646f;
  if (!(a > 0)) return 0;
  return a < PI ? a : PI;
}
} // namespace

bool register_flare_fx_factory()
{
  return register_effect_factory(&flare_fx_factory);
}

FlareFxEffect::FlareFxEffect() : tm(TMatrix::IDENT) {}

FlareFxEffect::FlareFxEffect(const FlareFxEffect &o) : BaseEffectObject(o), params(o.params), tm(o.tm), colorMult(o.colorMult)
{
  // Both objects release the texture when they go, so the copy needs a reference of its own.
  if (tex_id_valid(params.shaderParams.texture)) acquire_managed_tex(params.shaderParams.texture);
}

FlareFxEffect::~FlareFxEffect()
{
  if (tex_id_valid(params.shaderParams.texture)) release_managed_tex(params.shaderParams.texture);
}

FlareFxEffect *FlareFxEffect::clone()
{
  return new FlareFxEffect(*this);
}

bool FlareFxEffect::loadParamsData(const char *data, int len, BaseParamScriptLoadCB *cb)
{
  FxBlobReader rd(data, len, "FlareFx");
  if (!FX_BLOB_VERSION(rd, 1) || !FX_BLOB_VERSION(rd, 3)) return false;
  FlareFxParams p;
  p.size = rd.readReal();
  p.color.u = rd.readWord();
  p.innerAngle = half_angle(rd.readReal());
  p.outerAngle = half_angle(rd.readReal());
  p.fadeNear = rd.readReal();
  p.fadeFar = rd.readReal();
  p.minScreenSize = rd.readReal();
  p.cameraOffset = rd.readReal();
  if (!rd.ok() || !p.shaderParams.loadRecord(rd, cb)) return false;
  p.lightingPower = rd.readReal();
  p.sunLightPower = rd.readReal();
  p.ambientLightPower = rd.readReal();
  if (!rd.ok())
  {
    // loadRecord has taken the texture by now, and p is about to be dropped.
    if (tex_id_valid(p.shaderParams.texture)) release_managed_tex(p.shaderParams.texture);
    return false;
  }
  // The new texture is already held, so loading the same one again does not bring its count to
  // zero in between.
  if (tex_id_valid(params.shaderParams.texture)) release_managed_tex(params.shaderParams.texture);
  params = p;
  return true;
}

bool FlareFxEffect::buildQuad(StandardFxParticle &q) const
{
  TMatrix cam;
  EffectsInterface::getViewToWorldTm(cam);
  const Point3 R = cam.getcol(0), Y = cam.getcol(1), F = cam.getcol(2), C = cam.getcol(3);
  TMatrix4 G;
  EffectsInterface::getGlobTm(G);
  const Point3 P = tm.getcol(3), A = tm.getcol(2);
  const float clipW = P.x * G.m[0][3] + P.y * G.m[1][3] + P.z * G.m[2][3] + G.m[3][3];
  // A point behind the camera has w at or below zero; a NaN is turned away too.
  if (!(clipW > 0)) return false;

  float theta = PI / 2;
  const float a2 = A.lengthSq();
  if (a2 > TINY_SQ)
  {
    // c is the cosine between the flare's axis and the direction against the view: facing the
    // camera gives 1 and theta 0. Rounding can carry c past 1, where acosf would return NaN.
    const float c = -(F * A) / sqrtf(a2);
    theta = c >= 1 ? 0.f : (c <= -1 ? PI : acosf(c));
  }
  if (!(theta < params.outerAngle)) return false;

  const Point3 D = P - C;
  const float d2 = D.lengthSq();
  // The quad is pulled cameraOffset towards the camera below and must not end up behind it.
  if (!(d2 > params.cameraOffset * params.cameraOffset)) return false;

  const float z = D * F;
  float s = tm.getcol(0).length() * params.size;
  Driver3dPerspective persp;
  if (d3d::getpersp(persp) && persp.yScale > 0.001f)
  {
    // The projected size goes as s * yScale / z, so this is the least s that meets minScreenSize:
    // z 100, 0.02 and yScale 2 give 1.
    const float minS = z * params.minScreenSize / persp.yScale;
    if (minS > s) s = minS;
  }
  q.xAxis = R * (s * flareFxEffectScale.x);
  q.yAxis = -(Y * (s * flareFxEffectScale.y));
  q.pos = d2 > TINY_SQ ? P - D * (params.cameraOffset / sqrtf(d2)) : P;

  const E3DCOLOR c = params.color;
  float ch[4] = {c.r() / 255.f, c.g() / 255.f, c.b() / 255.f, c.a() / 255.f};
  if (theta > params.innerAngle)
  {
    // theta lies strictly between the two angles here, so the divisor is positive. Inner 0.5,
    // outer 1 and theta 0.75 give 0.5.
    const float k = (params.outerAngle - theta) / (params.outerAngle - params.innerAngle);
    for (float &v : ch) v *= k;
  }
  // Equal fade depths leave the distance alone.
  const float span = params.fadeFar - params.fadeNear;
  // fadeNear 50 and fadeFar 100 give 0.5 at depth 75, full strength up to 50 and nothing past 100.
  // With the two swapped the span is negative and the flare fades in with depth instead.
  float fade = span != 0 ? (params.fadeFar - z) / span : 1.f;
  if (fade < 0)
    q.color.u = 0;
  else
  {
    if (!(fade < 1)) fade = 1;
    const float mult[4] = {colorMult.r, colorMult.g, colorMult.b, colorMult.a};
    unsigned b[4];
    for (int i = 0; i < 4; i++) b[i] = unit_to_byte(ch[i] * fade * mult[i]);
    q.color = E3DCOLOR::make(b[0], b[1], b[2], b[3]);
  }
  q.u = q.v = 0;
  q.dUx = 1, q.dVx = 0, q.dUy = 0, q.dVy = 1;
  q.w = 0;
  q.sortKey = 1;
  return true;
}

void FlareFxEffect::render(unsigned stage)
{
  if (stage != 2 && stage != 5) return;
  StandardFxParticle q;
  // Built before startStdRender, so returning early leaves no render block open.
  if (!buildQuad(q)) return;
  if (stage == 2) EffectsInterface::startStdRender();
  EffectsInterface::setStdParticleShader(params.shaderParams.shader);
  EffectsInterface::setStdParticleTexture(params.shaderParams.texture, 0);
  EffectsInterface::setLightingParams(params.lightingPower, params.sunLightPower, params.ambientLightPower);
  if (stage == 5)
    EffectsInterface::renderBatchFlatParticles(&q, 1, nullptr);
  else
  {
    EffectsInterface::renderStdFlatParticles(&q, 1, nullptr);
    EffectsInterface::endStdRender();
  }
}

void FlareFxEffect::setParam(unsigned id, void *value)
{
  if (!value) return;
  switch (id)
  {
    case FX_PARAM_TM:
      tm = *(const TMatrix *)value;
      break;
    case FX_PARAM_COLOR4_MULT:
      colorMult = *(const Color4 *)value;
      break;
    default:
      break;
  }
}

void *FlareFxEffect::getParam(unsigned id, void *value)
{
  switch (id)
  {
    case FX_PARAM_TM:
      if (value) *(TMatrix *)value = tm;
      return nullptr;
    case FX_PARAM_TEXTURE:
      if (value) *(int *)value = params.shaderParams.texture;
      // The id itself comes back as a pointer value, with no reference added; it is not an address
      // to read from.
      return (void *)(intptr_t)params.shaderParams.texture;
    case FX_PARAM_COLOR4_MULT:
      if (!value) return nullptr;
      *(Color4 *)value = colorMult;
      return value;
    default:
      return nullptr;
  }
}
