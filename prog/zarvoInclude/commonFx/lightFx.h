// LightFx: a dynamic point light that draws nothing. Its colour and radius
// follow curves over a period and it sits at the translation of the last
// transform given; the host reads it through getParam and lights its own
// scene with it. A repeating light cycles through [0, period]; a one-shot
// light goes dark after one period, until its colour is set again.
#pragma once

#include <commonFx/baseEffect.h>
#include <commonFx/lightFx_decl.h>
#include <math/matrix.h>
#include <math/point3.h>

enum : unsigned
{
  FX_PARAM_LIGHT_COLOR_RADIUS = 0x1971045Du, // red, green, blue, radius (four floats)
  FX_PARAM_LIGHT_POS = 0x1FF30453u,          // Point3, read only
  FX_PARAM_LIGHT_CACH = 0x48434143u,         // "CACH": answered non-null by the light
};

class LightEffect : public BaseEffectObject
{
public:
  LightEffect();

  LightEffect *clone() override;
  bool loadParamsData(const char *data, int len, BaseParamScriptLoadCB *cb) override;
  void setParam(unsigned id, void *value) override;
  void *getParam(unsigned id, void *value) override;
  void setTm(const TMatrix *tm) override;
  void setEmitterTm(const TMatrix *tm) override { setTm(tm); }
  void update(float dt) override;
  void render(unsigned) override {}

  float time = 0;
  // Red, green, blue and the radius, in this order: the four floats that
  // FX_PARAM_LIGHT_COLOR_RADIUS reads and writes.
  float lightColor[3] = {0, 0, 0};
  float lightRadius = 0;
  Point3 pos{0, 0, 0};
  LightFxParams par;
  // What getParam answers for the transform ids: the identity at pos.
  TMatrix placedTm = TMatrix::IDENT;
};

// Registers the "LightFx" class with the effect resource factory.
bool register_light_fx_factory();
