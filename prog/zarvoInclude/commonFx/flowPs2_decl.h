// FlowPs2: a pooled flow of camera-facing quads. The parameter records of
// its blob and the effect object.
//
// Blob (class version 2): the parameters (version 13) holding the colour
// block (version 4, five curves) and the size block (version 1, one curve),
// then the visibility sphere and the emitter block. Fields, in order:
//   frames x, y; colour: color1, color2, scale, additive alpha factor,
//   red, green, blue, alpha and parameter curves; size: half size,
//   velocity stretch, size curve; life, life variance, random velocity,
//   normal velocity, start velocity (3), gravity, velocity damping, angle
//   spread, rotation speed (turns/s), rotation damping, random phase,
//   animation speed, particle count, seed, texture ref, normal-map ref,
//   shader, normal-map mode, sorted, colour multiplier used, multiplier
//   mode, burst, external spawn factor, turbulence scale, time speed and
//   strength, wind influence, lighting, sun and ambient powers, late stage,
//   softness, four reserved flags.
// A bad blob logs one error and leaves the effect as it was (a new one
// stays inert); nothing is read past its end.
//
// The simulation is in the effect's own space: the transform applies when
// drawing, in stage 2 (stage 6 with the late-stage flag).
#pragma once

#include <commonFx/baseEffect.h>
#include <commonFx/cubicCurve.h>
#include <commonFx/flowPs2.h>
#include <commonFx/staticVisSphere.h>
#include <math/bbox.h>
#include <math/color.h>
#include <math/matrix.h>
#include <math/point3.h>

#include <stdint.h>

struct StandardFxParticle;
class FxBlobReader;

struct FlowPsColor2
{
  enum
  {
    VERSION = 4
  };
  E3DCOLOR color1{0xFFFFFFFFu}, color2{0xFFFFFFFFu};
  float scale = 1, additiveAlphaFactor = 1;
  CubicCurveSampler red, green, blue, alpha, param;

  bool load(FxBlobReader &rd);
};

struct FlowPsSize2
{
  enum
  {
    VERSION = 1
  };
  float halfSize = 0, velocityStretch = 0;
  CubicCurveSampler sizeOverLife;

  bool load(FxBlobReader &rd);
};

struct FlowPs2Params
{
  enum
  {
    VERSION = 13
  };
  int framesX = 1, framesY = 1;
  FlowPsColor2 color;
  FlowPsSize2 size;
  float life = 0, lifeVar = 0;
  float randomVel = 0, normalVel = 0;
  Point3 startVel{0, 0, 0};
  float gravity = 0, velDamping = 0;
  float angleSpread = 0, rotSpeed = 0, rotDamping = 0;
  float randomPhase = 0, animSpeed = 0;
  int particleCount = 0;
  int seed = 0;
  int texRef = -1, normalMapRef = -1; // reference numbers as read
  int texture = -1, normalMap = -1;   // managed texture ids, -1 for none
  int shader = 0, normalMapMode = 0;
  bool sorted = false, useColorMult = false;
  int colorMultMode = 0; // 1: applied at spawn; else at render
  bool burst = false;
  float externalSpawnFactor = 1;
  float turbScale = 0, turbTimeSpeed = 0, turbStrength = 0;
  float windInfluence = 0;
  float lightingPower = 0, sunLightPower = 0, ambientLightPower = 0;
  bool lateStage = false;
  float softness = 0;
  bool reserved[4] = {};

  // The record at the reader's position; references stay unresolved.
  bool load(FxBlobReader &rd);
};

struct FlowPs2Particle
{
  Point3 pos, vel;
  float angle, rotSpeed, phase;
  bool alive;
  float lifeLeft, lifeTotal;
  float r, g, b, a;
};

class FlowPs2Effect final : public BaseParticleEffect
{
public:
  FlowPs2Effect();
  FlowPs2Effect(const FlowPs2Effect &o);
  ~FlowPs2Effect() override;
  FlowPs2Effect &operator=(const FlowPs2Effect &) = delete;

  FlowPs2Effect *clone() override;
  bool loadParamsData(const char *data, int len, BaseParamScriptLoadCB *cb) override;
  void setParam(unsigned id, void *value) override;
  void *getParam(unsigned id, void *value) override;
  void update(float dt) override;
  void render(unsigned stage) override;
  void spawnParticles(BaseParticleFxEmitter *emitter, float amount) override;
  virtual void spawnParts(BaseParticleFxEmitter *emitter, float amount);

  int rnd();

  FlowPs2Params par;
  BaseParticleFxEmitter *emitter = nullptr;
  StaticVisSphere visSphere;
  TMatrix tm;
  float tmScale = 1;
  int aliveCount = 0;
  BBox3 bounds;
  Point3 localWind{0, 0, 0};
  bool twoPlane = false;
  FlowPs2Particle *parts = nullptr;
  int partCount = 0;
  StandardFxParticle *records = nullptr;
  int recordCount = 0;
  int *order = nullptr;
  int orderCount = 0;
  Color4 colorMult{1, 1, 1, 1};
  float spawnAcc = 0, spawnRate = 0, baseSpawnRate = 0, startPhase = 0;
  bool burstDone = false;
  float noiseTime = 0;
  int turbSlice = 0;

private:
  // No slot below it is free: spawns search from here.
  int freeFrom = 0;

  void freePool();
  // Rebuilds the pool for `count` particles, all free.
  bool rebuildPool(int count);
  void spawnOne(BaseParticleFxEmitter *e, int slot);
  int fillRecords();
};

// Turbulence of the flow effects: two octaves of four-dimensional Perlin
// noise (the second at double x and time), one axis per time offset 0,
// 10 and 20.
Point3 flow_ps2_turbulence(const Point3 &p, float t);
// The noise the turbulence samples; perlin_noise::noise4 unless a test
// counts the samples.
extern float (*flow_ps2_noise4)(float x, float y, float z, float w);
// The noise time brought back to at most 1000 as repeated subtraction of
// 1000 would, in one step however large it is.
double wrap_noise_time(double t);
// Largest pool a blob or FX_PARAM_NUM_PARTS may ask for: its render
// records stay addressable with int byte counts.
int flow_ps2_max_particles();
