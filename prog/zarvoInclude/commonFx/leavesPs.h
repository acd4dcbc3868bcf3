// LeavesPs: leaves drifting down from the emitter in a chain of swings. Each
// swing travels a short way across while dropping, rocks the leaf from one
// tilt to the opposite one and ends reversed with a random deviation; a ray
// tracer, when set, lets a leaf settle on what it meets. Leaves are atlas
// quads oriented by the simulation, faded in and out, drawn in pass 2.
//
// A bad blob logs one error and leaves the effect as it was (inert when
// new). A reload that keeps life and leaf count keeps the leaves in flight.
#pragma once

#include <commonFx/baseEffect.h>
#include <commonFx/leavesPs_decl.h>
#include <math/color.h>
#include <math/matrix.h>
#include <math/point3.h>

#include <stdint.h>

struct StandardFxParticle;
class IEffectRayTracer;

struct LeafSlot
{
  Point3 start;
  // x displacement, twice the y displacement, z displacement, minus the y
  // displacement: the path at progress c is start + (p0 c, p1 c + p3 c^2, p2 c).
  float path[4];
  float lifeLeft; // at most 0: free
  float time, swingTime;
  float size;
  float q0[4], q1[4]; // start and end rotations (x, y, z, w)
  int16_t frame;
  uint8_t landed;
};

class LeavesPsEffect final : public BaseEffectObject
{
public:
  LeavesPsEffect();
  LeavesPsEffect(const LeavesPsEffect &o);
  ~LeavesPsEffect() override;
  LeavesPsEffect &operator=(const LeavesPsEffect &) = delete;

  LeavesPsEffect *clone() override;
  bool loadParamsData(const char *data, int len, BaseParamScriptLoadCB *cb) override;
  void setParam(unsigned id, void *value) override;
  void *getParam(unsigned id, void *value) override;
  void update(float dt) override;
  void render(unsigned render_type) override;

  int rnd();

  LeavesPsParams par;
  float lightingPower = 0, sunLightPower = 0, ambientLightPower = 0;
  BaseParticleFxEmitter *emitter = nullptr; // one reference held
  IEffectRayTracer *rayTracer = nullptr;    // not owned
  TMatrix tm;
  float tmScale = 1;
  Color3 colorMult{1, 1, 1};
  LeafSlot *slots = nullptr;
  StandardFxParticle *parts = nullptr;
  int slotCount = 0;
  int *drawOrder = nullptr;
  int drawOrderCount = 0;
  float spawnCarry = 0, spawnRate = 0;
  // Off: leaves are made into records one at a time, the reference the
  // four-at-a-time loop is held to.
  static bool batchedRender;

private:
  // Takes the first free slot from `from` on, advancing it.
  void spawnLeaf(int &from);
  void nextSwing(LeafSlot &s);
  // Traces from `from` towards `target` (effect space); on a hit moves the
  // target, shortens the swing and answers true with the local normal.
  bool traceSwing(const Point3 &from, Point3 &target, float &swing_time, Point3 &normal);
  void freeArrays();
};

// Registers the "LeavesPs" class with the effect resource factory.
bool register_leaves_ps_fx_factory();
