// EmitterFlowPs: slots that each move, spin and carry their own emitter and
// their own flow-2 sub-effect, a clone of one "FlowPs2" template. The blob
// and its records are in commonFx/emitterFlowPs_decl.h.
#pragma once

#include <commonFx/baseEffect.h>
#include <commonFx/emitterFlowPs_decl.h>
#include <commonFx/flowPs2.h>
#include <commonFx/staticVisSphere.h>
#include <math/matrix.h>

class FxBlobReader;

class EmitterFlowPsEffect final : public BaseParticleEffect
{
public:
  EmitterFlowPsEffect();
  EmitterFlowPsEffect(const EmitterFlowPsEffect &o);
  ~EmitterFlowPsEffect() override;
  EmitterFlowPsEffect &operator=(const EmitterFlowPsEffect &) = delete;

  EmitterFlowPsEffect *clone() override;
  bool loadParamsData(const char *data, int len, BaseParamScriptLoadCB *cb) override;
  void setParam(unsigned id, void *value) override;
  void *getParam(unsigned id, void *value) override;
  void update(float dt) override;
  void render(unsigned stage) override;
  void spawnParticles(BaseParticleFxEmitter *emitter, float amount) override;
  virtual void spawn(BaseParticleFxEmitter *emitter, float amount);

  int rnd();
  // Free: not moving, and no sub-effect or one whose particles are all gone.
  bool slotFree(const EmitterFlowSlot &s) const;

  TMatrix tm;
  float tmScale = 1;
  bool burstDone = false;
  int turbSlice = 0;
  EmitterFlowPsParams par;
  BaseParticleFxEmitter *emitter = nullptr;
  StaticVisSphere visSphere;
  FlowPs2Effect *tmpl = nullptr;                // owned
  BaseParticleFxEmitter *tmplEmitter = nullptr; // the template's own
  EmitterFlowSlot *slots = nullptr;
  int slotCount = 0;
  float spawnAcc = 0, spawnRate = 0, baseSpawnRate = 0, startPhase = 0;
  double noiseTime = 0;

  static bool loadParams(FxBlobReader &rd, EmitterFlowPsParams &p);

private:
  void freeSlots();
  // Fills `s` as one spawn unit does, from the emitted point.
  void fillSlot(EmitterFlowSlot &s, const Point3 &pos, const Point3 &normal, const Point3 &evel);
  // A fresh sub-effect and emitter from the template for `s`.
  void giveSubFx(EmitterFlowSlot &s);
  void placeEmitter(EmitterFlowSlot &s);
};

// Largest slot table a blob may ask for.
int emitter_flow_ps_max_slots();

// Registers the "EmitterFlowPs" class with the effect resource factory.
bool register_emitterflow_ps_fx_factory();
