// CompoundPs: a container of up to eight child effects, each a clone of an
// effect resource the blob references, placed by a local matrix (offset,
// per-axis scale, three angles), spun at a constant rate, started after a
// delay and stopped from spawning after a duration. The compound draws
// nothing itself; updates, spawn requests, render calls and every other
// parameter are passed on to the started children.
//
// The blob is 556 bytes: class version 2, parameters version 8, eight
// 60-byte slots, the shared-emitter flag, three reserved floats, the
// visibility sphere and the standard emitter block. A bad blob (short,
// wrong versions) logs one error and leaves the effect as it was; a slot
// whose reference is not an effect resource stays empty with one error.
#pragma once

#include <commonFx/baseEffect.h>
#include <commonFx/staticVisSphere.h>
#include <math/matrix.h>
#include <math/point3.h>

struct CompoundPsSubFx
{
  void *fx = nullptr; // the resolved resource; meaningful only during a load
  Point3 offset{0, 0, 0};
  Point3 scale{1, 1, 1};
  Point3 rot{0, 0, 0};      // radians about x, y, z
  Point3 rotSpeed{0, 0, 0}; // revolutions per second about x, y, z
  float delay = 0;
  float emitDuration = 0; // zero or less: no limit
};

struct CompoundPsParams
{
  enum
  {
    SLOTS = 8,
    BLOB_SIZE = 556,
  };
  CompoundPsSubFx fx[SLOTS];
  bool shareEmitter = false;
  float reserved1 = 0, reserved2 = 0, reserved3 = 0;
};

class CompoundPsEffect final : public BaseParticleEffect
{
public:
  enum
  {
    SLOTS = CompoundPsParams::SLOTS
  };

  CompoundPsEffect();
  CompoundPsEffect(const CompoundPsEffect &o);
  CompoundPsEffect &operator=(const CompoundPsEffect &) = delete;
  ~CompoundPsEffect() override;

  CompoundPsEffect *clone() override;
  bool loadParamsData(const char *data, int len, BaseParamScriptLoadCB *cb) override;
  void setParam(unsigned id, void *value) override;
  void *getParam(unsigned id, void *value) override;
  void update(float dt) override;
  void render(unsigned render_type) override;
  void spawnParticles(BaseParticleFxEmitter *em, float amount) override;

  // Rx(r.x) * Ry(r.y) * Rz(r.z) * scale, placed at `offset`.
  static TMatrix makeLocalTm(const Point3 &offset, const Point3 &scale, const Point3 &rot);

  CompoundPsParams par;
  float curTime = 0;
  BaseEffectObject *subFx[SLOTS] = {};
  TMatrix localTm[SLOTS];
  TMatrix curTm[SLOTS];
  BaseParticleFxEmitter *emitter = nullptr; // one reference held
  bool shareEmitter = true;
  bool rotating[SLOTS] = {};
  bool anyRotating = false;
  StaticVisSphere visSphere;

private:
  bool started(int n) const { return curTime >= par.fx[n].delay; }
};

// Registers the "CompoundPs" class with the effect resource factory.
bool register_compound_ps_fx_factory();
