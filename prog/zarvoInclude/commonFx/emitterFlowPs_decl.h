// EmitterFlowPs: the records of its blob and its slots (the effect is in
// commonFx/emitterFlowPs.h). A flow whose particles are effects: a fixed
// table of slots, each a moving, spinning point carrying its own emitter
// and its own sub-effect, a clone of one "FlowPs2" template: each
// sub-effect leaves a trail of particles behind its slot.
//
// Blob (class version 2, 160 bytes with the emitter): the parameters
// (version 3) at offset 4: template ref, life, life variance, random
// velocity, normal velocity, start velocity (3), gravity, velocity damping,
// angle spread, rotation speed (turns/s), rotation damping, random phase,
// slot count, seed, external spawn factor, turbulence scale, time speed and
// strength, one reserved float, burst, three reserved floats; then the
// visibility sphere (offset 108) and the emitter block (offset 128).
// A bad blob logs one error and leaves the effect as it was; a template of
// another class logs one error and leaves the slots empty.
#pragma once

#include <math/matrix.h>
#include <math/point3.h>

class BaseParticleFxEmitter;
class FlowPs2Effect;

struct EmitterFlowPsParams
{
  enum
  {
    VERSION = 3
  };
  int subFxRef = -1; // reference number as read
  float life = 0, lifeVar = 0;
  float randomVel = 0, normalVel = 0;
  Point3 startVel{0, 0, 0};
  float gravity = 0, velDamping = 0;
  float angleSpread = 0, rotSpeed = 0, rotDamping = 0;
  float randomPhase = 0;
  int slotCount = 0;
  int seed = 0;
  float externalSpawnFactor = 1;
  float turbScale = 0, turbTimeSpeed = 0, turbStrength = 0;
  float reserved1 = 0;
  bool burst = false;
  float reserved2[3] = {};
};

struct EmitterFlowSlot
{
  Point3 pos{0, 0, 0}, vel{0, 0, 0};
  TMatrix frame = TMatrix::IDENT; // the last unrotated frame
  float lifeLeft = -1, lifeTotal = 0;
  float angle = 0, rotSpeed = 0, phase = 0;
  BaseParticleFxEmitter *emitter = nullptr; // one reference held
  FlowPs2Effect *subFx = nullptr;           // owned
};
