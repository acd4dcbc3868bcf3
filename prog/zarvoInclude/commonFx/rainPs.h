// RainPs: drops falling from the emitter under gravity, drawn as streaks
// along their velocity turned towards the camera; where a drop ends (its
// fall height below the start, or a surface the ray tracer finds) it leaves
// a splash lying on the surface, animated through the atlas and coloured by
// curves. Drops and splashes live in two fixed pools with stacks of free
// indices; everything is drawn in pass 2.
//
// A bad blob logs one error and leaves the effect as it was (inert when
// new). A reload that keeps both counts and the drop life keeps what is in
// flight.
#pragma once

#include <commonFx/baseEffect.h>
#include <commonFx/rainPs_decl.h>
#include <math/matrix.h>
#include <math/point3.h>

struct StandardFxParticle;
class IEffectRayTracer;

// Position at age t: start + vel t + halfAcc t^2.
struct RainDrop
{
  Point3 start, vel, halfAcc;
  float age, life; // life 0: free
  Point3 normal;   // world space
};

struct RainSplash
{
  Point3 pos;              // world space
  float phase, phaseSpeed; // phase speed 0: free
  Point3 side, up;
};

// A stack of free pool indices, sized once per load.
struct RainFreeStack
{
  int *idx = nullptr;
  int count = 0, cap = 0;
};

class RainPsEffect final : public BaseEffectObject
{
public:
  RainPsEffect();
  RainPsEffect(const RainPsEffect &o);
  ~RainPsEffect() override;
  RainPsEffect &operator=(const RainPsEffect &) = delete;

  RainPsEffect *clone() override;
  bool loadParamsData(const char *data, int len, BaseParamScriptLoadCB *cb) override;
  void setParam(unsigned id, void *value) override;
  void *getParam(unsigned id, void *value) override;
  void update(float dt) override;
  void render(unsigned render_type) override;

  int rnd();
  // The life of a drop starting at vertical speed v that falls h under g.
  static float drop_life(float v, float g, float h);

  RainPsParams par;
  float lightingPower = 0, sunLightPower = 0, ambientLightPower = 0;
  BaseParticleFxEmitter *emitter = nullptr; // one reference held
  IEffectRayTracer *rayTracer = nullptr;    // not owned
  TMatrix tm;
  float tmScale = 1;
  RainDrop *drops = nullptr;
  RainSplash *splashes = nullptr;
  StandardFxParticle *parts = nullptr; // drops, then splashes
  int dropCount = 0, splashCount = 0;
  RainFreeStack freeDrops, freeSplashes;
  float dropLife = 0;
  float spawnCarry = 0, spawnRate = 0, spawnRateMult = 1;
  // Quads written by the last render.
  int drawnCount = 0;
  // Off: drops are made into records one at a time, the reference the
  // four-at-a-time loop is held to.
  static bool batchedRender;

private:
  void spawnDrop();
  void splashAt(const RainDrop &d);
  void freeArrays();
};

// Registers the "RainPs" class with the effect resource factory.
bool register_rain_ps_fx_factory();
