// FlowPs: a flowing particle system. A fixed pool of camera-facing (or
// velocity-facing) textured quads fed by its emitter continuously, at the
// rate that keeps the pool full, or in one burst; each particle lives a
// randomised time under a start velocity, gravity and damping, spins, and
// takes its colour and size from cubic curves over its normalised age.
//
// Blob (class version 2): the settings (version 9, holding the colour block,
// version 2, and the size block, version 1, with five curves), the
// visibility sphere and the emitter block. A blob of all single-cubic
// curves is 296 bytes. A bad blob logs one error and leaves the effect as
// it was (a new one stays inert).
//
// Simulation is in the effect's own space; the placement applies when
// drawing, in pass 2 (pass 6 with the alternative pass).
#pragma once

#include <commonFx/baseEffect.h>
#include <commonFx/cubicCurve.h>
#include <commonFx/staticVisSphere.h>
#include <generic/zar_dynTab.h>
#include <math/bbox.h>
#include <math/color.h>
#include <math/matrix.h>
#include <math/point3.h>
#include <util/str.h>

#include <stdint.h>

struct StandardFxParticle;
class FxBlobReader;

struct FlowPsColor
{
  E3DCOLOR baseColor{0xFFFFFFFFu};
  float brightness = 1, alphaBrightness = 1;
  CubicCurveSampler redOverLife, greenOverLife, blueOverLife, alphaOverLife;
};

struct FlowPsSizing
{
  float halfSize = 0, motionStretch = 0;
  CubicCurveSampler sizeOverLife;
};

struct FlowPsSettings
{
  int frameColumns = 1, frameRows = 1;
  FlowPsColor color;
  FlowPsSizing size;
  float lifeTime = 0, lifeTimeVar = 0;
  float spreadSpeed = 0, emitSpeed = 0;
  Point3 baseVelocity{0, 0, 0};
  float gravityAccel = 0, velocityDamping = 0;
  float startAngleSpread = 0, spinSpeed = 0, spinDamping = 0;
  float phaseSpread = 0, animCycles = 0;
  int particleCount = 0;
  int randomSeed = 0;
  int texture = -1; // managed texture id, -1 for none
  int shaderKind = 0;
  int reservedInt = 0;
  bool alignToVelocity = false, depthSorted = false, applyColorMult = false, isBurst = false, useAltPass = false;
  float softnessDistance = 0;
  bool reservedFlag = false;
  float spawnRateScale = 1;
  float lightingPower = 0, sunLightPower = 0, ambientLightPower = 0;
};

struct FlowParticle
{
  Point3 pos, vel;
  float lifeLeft, lifeTotal; // a record whose lifeLeft is +0 is free
  float angle, spin, phase;
};

class FlowPsEffect final : public BaseParticleEffect
{
public:
  FlowPsEffect();
  FlowPsEffect(const FlowPsEffect &o);
  ~FlowPsEffect() override;
  FlowPsEffect &operator=(const FlowPsEffect &) = delete;

  FlowPsEffect *clone() override;
  bool loadParamsData(const char *data, int len, BaseParamScriptLoadCB *cb) override;
  void setParam(unsigned id, void *value) override;
  void *getParam(unsigned id, void *value) override;
  void update(float dt) override;
  void render(unsigned render_type) override;
  void spawnParticles(BaseParticleFxEmitter *emitter, float amount) override;
  virtual void spawnParts(BaseParticleFxEmitter *emitter, float amount);

  // One draw from the effect's own sequence: 0..32767.
  int rnd();

  FlowPsSettings settings;
  BaseParticleFxEmitter *emitter = nullptr;
  StaticVisSphere visSphere;
  TMatrix placement;
  float placementScale = 1;
  BBox3 bounds;
  int statIndex = -1;
  FlowParticle *particles = nullptr;
  int particleCount = 0;
  StandardFxParticle *quads = nullptr;
  int quadCount = 0;
  int *drawOrder = nullptr;
  int drawOrderCount = 0;
  Color4 colorMult{1, 1, 1, 1};
  float spawnCarry = 0, spawnRate = 0, baseSpawnRate = 0;
  float startPhase = 0;
  bool burstSpawned = false;
  // Off: particles are made into quads one at a time, the reference the
  // four-at-a-time loop is held to.
  static bool batchedRender;

private:
  bool loadSettings(FxBlobReader &rd, FlowPsSettings &s, int &tex_ref);
  void freePool();
  void spawnInto(FlowParticle &p, float a, float b, float c, const Point3 &pos, const Point3 &normal, const Point3 &evel);
  int fillQuads(bool &drawn);
};

// Registers the "FlowPs" class with the effect resource factory.
bool register_flow_ps_fx_factory();

// Optional statistics: how many particles each FlowPs effect resource drew
// and how long its render took, since the last reset. Off at start; with
// the switch off render gathers nothing. Main thread only.
struct StatFlowPs
{
  int effectResId;
  int poolSize;
  int particlesRendered;
  int renderTimeUsec;
};
void setGatherFlowPsStates(bool on);
void resetFlowPsStates();
// The records that drew anything, longest time first (equal times in
// record order), as three parallel tables; untouched while off.
void outputFlowPsStates(DynTab<String> &names, DynTab<int> &counts, DynTab<int> &times);
