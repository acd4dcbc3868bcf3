// FlowPs2: a pooled flow of camera-facing quads fed by its emitter, coloured
// and sized by curves over each particle's life, moved by velocity,
// gravity, damping, wind and Perlin turbulence, drawn through the effects
// renderer. The blob and its records are in commonFx/flowPs2_decl.h.
//
// A bad blob logs one error and leaves the effect as it was (a new one
// stays inert); nothing is read past its end. The simulation is in the
// effect's own space: the transform applies when drawing, in stage 2
// (stage 6 with the late-stage flag).
#pragma once

#include <commonFx/baseEffect.h>
#include <commonFx/cubicCurve.h>
#include <commonFx/flowPs2_decl.h>
#include <commonFx/staticVisSphere.h>
#include <math/bbox.h>
#include <math/color.h>
#include <math/matrix.h>
#include <math/point3.h>

#include <stdint.h>

struct StandardFxParticle;
class FxBlobReader;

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
  // Off: particles are made into records one at a time, the reference the
  // four-at-a-time loop is held to.
  static bool batchedRender;

  // The records at the reader's position; references stay unresolved.
  static bool loadColor(FxBlobReader &rd, FlowPsColor2 &c);
  static bool loadSize(FxBlobReader &rd, FlowPsSize2 &s);
  static bool loadParams(FxBlobReader &rd, FlowPs2Params &p);

private:
  // No slot below it is free: spawns search from here.
  int freeFrom = 0;

  void freePool();
  // Rebuilds the pool for `count` particles, all free.
  bool rebuildPool(int count);
  void spawnOne(BaseParticleFxEmitter *e, int slot);
  // Answers the records to draw, or -1 when it drew them itself, a run at
  // a time as it filled them.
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

// Registers the "FlowPs2" class with the effect resource factory.
bool register_flow_ps_2_fx_factory();

// True while any particle of `fx` is alive (false for null).
bool isFlowPs2Active(const FlowPs2Effect *fx);

// Process-wide counters of all flow-2 effects, unsynchronised: render
// calls, pool slots offered to rendering, particles drawn, alive particles
// visited by updates, particles spawned, turbulence samples, and two
// values nothing advances.
void get_flowps2_info(int &render_calls, int &slots_offered, int &drawn, int &visited, int &spawned, int &turbulence_samples,
                      int64_t &reserved1, int64_t &reserved2);
void reset_flowps2_info();
