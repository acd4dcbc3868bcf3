// InsectsPs: a fixed swarm of small camera-facing quads that wander. Each
// insect flies a cubic Hermite segment to a target taken from the emitter
// (or from the cube -1..1 around the effect's origin without one) and
// arrives with a new random velocity, so its path stays continuous in
// position and velocity. No insect is born or dies; the count is the blob's.
//
// Blob: class version 1, then InsectsPsSettings version 4 (60 bytes) and
// the emitter block: 96 bytes. A bad blob logs one error and leaves the
// effect as it was; a reload with the same count keeps the paths.
// Simulation is in the effect's own space; the placement applies when
// drawing, in pass 2.
#pragma once

#include <commonFx/baseEffect.h>
#include <math/color.h>
#include <math/matrix.h>
#include <math/point3.h>

struct StandardFxParticle;

struct InsectsPsSettings
{
  float flySpeed = 0, flySpeedVar = 0;
  float insectSize = 0, insectSizeVar = 0;
  int insectCount = 0;
  int randomSeed = 0;
  E3DCOLOR baseColor{0xFFFFFFFFu};
  float alphaBrightness = 0;
  int textureRef = -1; // the managed texture id the reference resolved to, -1 for none
  int shaderKind = 0;
  bool depthSorted = false;
  float lightingPower = 0, sunLightPower = 0, ambientLightPower = 0;
};

// Position at t: ((k3 t + k2) t + k1) t + k0.
struct InsectState
{
  Point3 k3, k2, k1, k0;
  float t, duration;
  float size;
};

class InsectsPsEffect final : public BaseEffectObject
{
public:
  enum
  {
    BLOB_SIZE = 96,
  };

  InsectsPsEffect();
  InsectsPsEffect(const InsectsPsEffect &o);
  ~InsectsPsEffect() override;
  InsectsPsEffect &operator=(const InsectsPsEffect &) = delete;

  InsectsPsEffect *clone() override;
  bool loadParamsData(const char *data, int len, BaseParamScriptLoadCB *cb) override;
  void setParam(unsigned id, void *value) override;
  void *getParam(unsigned id, void *value) override;
  void update(float dt) override;
  void render(unsigned render_type) override;

  // One draw from the effect's own sequence: 0..32767.
  int rnd();
  // A new segment from where insect `s` is at the end of its current one.
  void startSegment(InsectState &s);

  InsectsPsSettings settings;
  BaseParticleFxEmitter *emitter = nullptr; // one reference held
  TMatrix placement;
  float placementScale = 1;
  E3DCOLOR drawColor{0xFFFFFFFFu};
  InsectState *insects = nullptr;
  int insectCount = 0;
  StandardFxParticle *quads = nullptr;
  int quadCount = 0;
  int *drawOrder = nullptr;
  int drawOrderCount = 0;

private:
  Point3 targetPoint();
  Point3 arrivalVelocity();
  void freeArrays();
};

// Registers the "InsectsPs" class with the effect resource factory.
bool register_insects_ps_fx_factory();
