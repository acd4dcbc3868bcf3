// TrailFlowFx: a small particle system whose particles leave ribbons. Each
// particle is one slot of a fixed table: born at a random spot of the
// emitter, it emits a point from that spot every update while it lives;
// the points fly off under gravity and friction and form the slot's trail
// path (StdTrailPath), drawn as a camera-facing ribbon whose width and
// colour follow curves over the points' age. Particles come at a rate or
// all at once in burst mode.
//
// Blob (class version 2): the parameters (version 4), the colour block
// (version 2), the width block (version 1), twelve motion values, the
// 40-byte shader record with burst, rate and lighting powers, the
// visibility sphere and the emitter block. A bad blob logs one error and
// leaves the effect as it was.
#pragma once

#include "trailFx_decl.h"

#include <commonFx/staticVisSphere.h>
#include <math/bbox.h>
#include <math/matrix.h>

struct TrailFlowFxColor
{
  E3DCOLOR color{0xFFFFFFFFu};
  float scale = 1, additiveAlphaScale = 1;
  CubicCurveSampler rFunc, gFunc, bFunc, aFunc;
};

struct TrailFlowFxParams : TrailParamsHead
{
  TrailFlowFxColor color;
  float width = 0;
  CubicCurveSampler widthFunc;
  float particleLife = 0, particleLifeVar = 0;
  float emitterVelScale = 0, wanderSpeed = 0, wanderFreq = 0, normalSpeed = 0;
  Point3 startVel{0, 0, 0};
  float gravity = 0, friction = 0;
  int seed = 0;
};

class TrailFlowFxEffect final : public BaseParticleEffect
{
public:
  struct Trail : StdTrailPath
  {
    float vStart = 0, vEnd = 1, uOffset = 0;
    float emitU = 0, emitV = 0, emitW = 0;
    float lifeLeft = 0;
    Point3 wanderFrom{0, 0, 0}, wanderTo{0, 0, 0};
    float wanderPhase = 0;
  };

  TrailFlowFxEffect();
  TrailFlowFxEffect(const TrailFlowFxEffect &o);
  ~TrailFlowFxEffect() override;
  TrailFlowFxEffect &operator=(const TrailFlowFxEffect &) = delete;

  TrailFlowFxEffect *clone() override;
  bool loadParamsData(const char *data, int len, BaseParamScriptLoadCB *cb) override;
  void setParam(unsigned id, void *value) override;
  void *getParam(unsigned id, void *value) override;
  void update(float dt) override;
  void render(unsigned stage) override;
  void spawnParticles(BaseParticleFxEmitter *emitter, float dt) override;
  virtual void spawnParts(BaseParticleFxEmitter *emitter, float amount);

  int rnd() { return fxRnd(rndState); }
  static int fxRnd(int &state);

  TrailFlowFxParams par;
  StdFxShaderParams shaderParams;
  bool burst = false;
  float spawnParticlesRate = 0;
  float lightingPower = 0, sunLightPower = 0, ambientLightPower = 0;
  StaticVisSphere visSphere;

  BaseParticleFxEmitter *emitter = nullptr; // one reference held
  TMatrix tm;
  float tmScale = 1;
  BBox3 box;
  int numTrails = 0;
  Trail *trails = nullptr;
  Color4 colorMult{1, 1, 1, 1};
  float spawnAcc = 0, spawnRate = 0, maxSpawnRate = 0;
  bool burstDone = false;
  int rndState = 0;

private:
  void newParticle(Trail &t, BaseParticleFxEmitter *e, float w, float v, float u);
  void emitPoint(Trail &t, BaseParticleFxEmitter *e);
  Point3 randomUnit();
};

// Registers the "TrailFlowFx" class with the effect resource factory.
bool register_trail_flow_fx_factory();
