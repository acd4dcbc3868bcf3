// BloodPs and Blood2Ps: drops of liquid thrown from a point on ballistic
// paths, drawn as camera-facing streaks along their velocity, and splashes
// where a drop meets a surface of the host's world: flat quads lying on the
// surface (or standing on a wall) that may be reported once to the host as
// decals. Everything is in world space; there is no placement matrix.
//
// BloodPs (class version 1) spawns only on request (FX_PARAM_SPAWN at the
// last FX_PARAM_SPAWN_POS and FX_PARAM_SPAWN_DIR), splashes only on
// surfaces within its slope limit, and runs each splash through the frames
// of its texture grid. Blood2Ps (class version 2) is also fed by emitters,
// may own one that it spawns from in every update, splashes on every hit,
// as a floor or a wall splash by the surface's slope, and gives each splash
// one random frame of its kind.
//
// Drops and splashes live in fixed pools sized by the blob; a load with the
// same two counts keeps the live ones. A bad blob (wrong version, cut short,
// negative or oversized counts) logs one error and leaves the effect as it
// was; a new effect stays inert.
#pragma once

#include <commonFx/baseEffect.h>
#include <commonFx/cubicCurve.h>
#include <commonFx/stdFxShaderParams.h>
#include <math/color.h>
#include <math/point3.h>

#include <stdint.h>

class IEffectRayTracer;
class IFxParticleCB;
class FxBlobReader;
struct StandardFxParticle;

struct BloodPsColor
{
  E3DCOLOR splashColor{0xFFFFFFFFu};
  CubicCurveSampler splashRedCurve, splashGreenCurve, splashBlueCurve, splashAlphaCurve;
};
using Blood2PsColor = BloodPsColor;

// The settings of both blood classes; each reads only its own fields
// (maxSurfaceAngle is BloodPs's; floorFrames, wallFrames, wallAngle and
// useEmitter are Blood2Ps's).
struct BloodPsParams
{
  int framesX = 1, framesY = 1;
  int floorFrames = 1, wallFrames = 1;
  float wallAngle = 0;
  E3DCOLOR dropColor{0xFFFFFFFFu};
  float dropLength = 0;
  CubicCurveSampler dropLengthCurve;
  float dropWidth = 0;
  CubicCurveSampler dropWidthCurve;
  float gravity = 0, speed = 0, speedSpread = 0, spread = 0, fallHeight = 0, splashLead = 0;
  BloodPsColor color;
  float splashSize = 0;
  CubicCurveSampler splashSizeCurve;
  float splashOffset = 0, splashLife = 0, splashLifeSpread = 0;
  float spawnRate = 0;
  float maxSurfaceAngle = 0;
  bool useEmitter = false;
  int dropCount = 0, splashCount = 0;
  int seed = 0;
};
using Blood2PsParams = BloodPsParams;

// Position at age a: origin + (velocity + accel a) a. A slot is free while
// its life is 0 or less.
struct BloodDrop
{
  Point3 origin, velocity, accel;
  float age, life, hitTime;
  Point3 normal; // of the surface at the end of the flight; zero for none
};

struct BloodSplash
{
  Point3 pos;
  float age, life;
  Point3 axisU, axisV;
  int frame; // Blood2Ps: the one frame it shows
  bool reported;
};

// The pools and the drop, splash and drawing machinery both classes share.
class BloodDropSim
{
public:
  BloodDropSim();
  BloodDropSim(const BloodDropSim &o);
  ~BloodDropSim();
  BloodDropSim &operator=(const BloodDropSim &) = delete;

  // One draw from the effect's own sequence: 0..32767.
  int rnd();

  BloodPsParams par;
  StdFxShaderParams shader;
  float cosMaxAngle = 0, cosWallAngle = 0;
  IEffectRayTracer *rayTracer = nullptr;
  IFxParticleCB *particleCB = nullptr;
  BloodDrop *drops = nullptr;
  int64_t dropSlots = 0;
  BloodSplash *splashes = nullptr;
  int64_t splashSlots = 0;
  StandardFxParticle *flatParts = nullptr; // the drops first, then the splashes, slot for slot
  int64_t flatCount = 0;
  int *sortOrder = nullptr;
  int64_t sortCount = 0;
  Color3 colorMult{1, 1, 1};
  Point3 spawnPos{0, 0, 0}, spawnDir{1, 0, 0};

protected:
  // The fields from the drop block to splashLifeSpread, and from dropCount
  // to the shader block.
  static bool readDrops(FxBlobReader &rd, BloodPsParams &p);
  static bool readCounts(FxBlobReader &rd, BloodPsParams &p, StdFxShaderParams &sh, BaseParamScriptLoadCB *cb);
  // Takes over a read blob: the texture reference and, when the counts
  // changed, new pools.
  void takeLoad(BloodPsParams &p, const StdFxShaderParams &sh);
  // The whole number of attempts a request of `amount` makes (bounded:
  // a pool's size and 4096 more).
  int64_t spawnAttempts(float amount) const;
  // One drop at spawnPos along spawnDir in the first free slot at or after
  // `from` (where the request's previous drop went: slots are only taken
  // within a request); false when there is none.
  bool spawnDrop(int64_t &from);
  // `floor_and_wall`: Blood2Ps's splashes (every hit, two kinds, fixed frames).
  void advance(float dt, bool floor_and_wall);
  void draw(unsigned render_type, bool fixed_frames);
  void setCommonParam(unsigned id, void *value);
  void *getCommonParam(unsigned id, void *value);

private:
  void makeSplash(const BloodDrop &d, bool floor_and_wall, int64_t &from);
  void freePools();
};

class BloodPsEffect final : public BaseEffectObject, public BloodDropSim
{
public:
  BloodPsEffect() = default;
  BloodPsEffect(const BloodPsEffect &o) = default;

  BloodPsEffect *clone() override;
  bool loadParamsData(const char *data, int len, BaseParamScriptLoadCB *cb) override;
  void setParam(unsigned id, void *value) override;
  void *getParam(unsigned id, void *value) override;
  void update(float dt) override;
  void render(unsigned render_type) override;
};

class Blood2PsEffect final : public BaseParticleEffect, public BloodDropSim
{
public:
  Blood2PsEffect() = default;
  Blood2PsEffect(const Blood2PsEffect &o);
  ~Blood2PsEffect() override;

  Blood2PsEffect *clone() override;
  bool loadParamsData(const char *data, int len, BaseParamScriptLoadCB *cb) override;
  void setParam(unsigned id, void *value) override;
  void *getParam(unsigned id, void *value) override;
  void update(float dt) override;
  void render(unsigned render_type) override;
  void spawnParticles(BaseParticleFxEmitter *emitter, float amount) override;

  BaseParticleFxEmitter *emitter = nullptr; // one reference held
};

// Register the "BloodPs" and "Blood2Ps" classes with the effect resource factory.
bool register_blood_ps_fx_factory();
bool register_blood2_ps_fx_factory();
