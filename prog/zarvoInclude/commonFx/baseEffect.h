// The effect class tree. Every effect is a parameter-scripted object made by
// the factory of its class, filled once from its blob, then placed, tuned,
// advanced and drawn through these virtual operations.
//
//   BaseParamScript (gameRes)
//     BaseEffectInterface        placement and tuning shared with emitters
//       BaseEffectObject         0x1867A06B: every effect class
//         BaseParticleEffect     + 0x2869083A: fed by an emitter
//         BaseTrailEffect        + 0xFBDF6642
//         BaseArcEffect          + 0x078CE44A
//       BaseParticleFxEmitter    0x738B5475 only: reference-counted emitter
//   ParamScriptFactory (gameRes)
//     BaseEffectFactory          0x1867A06B
//
// Effect resources are templates: users clone them. A clone takes its own
// reference on each texture it shares with the template and its own copy of
// the emitter; its destructor gives back both.
#pragma once

#include <gameRes/paramScript.h>

class GameResource;
struct TMatrix;
struct Point3;
struct Color3;
struct Color4;

enum : unsigned
{
  BASE_EFFECT_OBJECT_CID = 0x1867A06Bu,
  BASE_PARTICLE_EFFECT_CID = 0x2869083Au,
  BASE_TRAIL_EFFECT_CID = 0xFBDF6642u,
  BASE_ARC_EFFECT_CID = 0x078CE44Au,
  BASE_PARTICLE_FX_EMITTER_CID = 0x738B5475u,
};

class BaseEffectInterface : public BaseParamScript
{
public:
  // Typed shortcuts; the effect classes are tuned through setParam instead.
  virtual void setTm(const TMatrix *) {}
  virtual void setEmitterTm(const TMatrix *) {}
  virtual void setVelocity(const Point3 *) {}
  virtual void setLocalVelocity(const Point3 *) {}
  virtual void setSpawnRate(const float *) {}
  virtual void setColorMult(const Color3 *) {}
  virtual void setColor4Mult(const Color4 *) {}
  virtual void setWind(const Point3 *) {}
};

class BaseParticleFxEmitter : public BaseEffectInterface
{
public:
  ~BaseParticleFxEmitter() override;
  BaseParticleFxEmitter *clone() override = 0;
  bool isSubOf(unsigned class_id) override { return class_id == BASE_PARTICLE_FX_EMITTER_CID; }

  virtual void emitPoint(Point3 &pos, Point3 &normal, Point3 &vel, float u, float v, float w) = 0;
  virtual void getEmitterBoundingSphere(Point3 &center, float &radius) = 0;

  void addRef() { interlockedIncrement(); }
  // Deletes the emitter with its last reference.
  void delRef();
  int getRefCount() const { return refCounter; }

  // What every class that holds an emitter does with FX_PARAM_EMITTER: keep
  // `e` with one reference of its own, then drop the old one's.
  static void attach(BaseParticleFxEmitter *&slot, BaseParticleFxEmitter *e);

protected:
  volatile int refCounter = 0;

private:
  void interlockedIncrement();
};

class BaseEffectObject : public BaseEffectInterface
{
public:
  BaseEffectObject *clone() override = 0;
  bool isSubOf(unsigned class_id) override { return class_id == BASE_EFFECT_OBJECT_CID; }

  virtual void update(float dt) = 0;
  // Draws what belongs to render pass `render_type` (the effects draw in 2).
  virtual void render(unsigned render_type) = 0;
  virtual bool getResult(unsigned) { return true; }
  virtual void onDeviceReset() {}
  virtual int getShaderId() const { return -1; }
};

class BaseParticleEffect : public BaseEffectObject
{
public:
  bool isSubOf(unsigned class_id) override { return class_id == BASE_PARTICLE_EFFECT_CID || BaseEffectObject::isSubOf(class_id); }
  virtual void spawnParticles(BaseParticleFxEmitter *emitter, float amount) = 0;
};

class BaseTrailEffect : public BaseEffectObject
{
public:
  bool isSubOf(unsigned class_id) override { return class_id == BASE_TRAIL_EFFECT_CID || BaseEffectObject::isSubOf(class_id); }
  virtual int getNewTrailId(const Color4 &color, int) = 0;
  virtual void addTrailPoint(int trail_id, const Point3 &pos, const Point3 &dir, const Point3 &up) = 0;
  virtual void addTrailPoint(const Point3 &pos, const Point3 &dir, const Point3 &up) = 0;
  virtual void fadeTrail(int trail_id, float time) = 0;
  virtual void fitTrailTexture() {}
  virtual void fitTexture() = 0;
  virtual void unlock(int trail_id) = 0;
  virtual bool isLocked(int trail_id) = 0;
};

class BaseArcEffect : public BaseEffectObject
{
public:
  bool isSubOf(unsigned class_id) override { return class_id == BASE_ARC_EFFECT_CID || BaseEffectObject::isSubOf(class_id); }
  virtual void spawnArcLine(const Point3 &from, const Point3 &to, const Point3 &normal, float width, const Color4 &color,
                            int seed) = 0;
};

class BaseEffectFactory : public ParamScriptFactory
{
public:
  bool isSubOf(unsigned class_id) override { return class_id == BASE_EFFECT_OBJECT_CID; }

protected:
  ~BaseEffectFactory() = default;
};

// The effect object a resource pointer stands for; null for none, a texture
// id or an object that is no effect.
BaseEffectObject *fx_from_gameres(GameResource *res);

// The references a blob's load took, as an effect keeps them: a managed
// texture id held as a small integer, an effect resource, or null.
// fx_addref_tex gives a clone its own reference on a texture it copies;
// fx_release_ref gives one back (textures and effects alike) and clears it.
void fx_addref_tex(void *ref);
void fx_release_ref(void *&ref);

// The shader variable "softness_distance", -1 until the effect classes are
// registered (or when the shaders lack it).
extern int softness_distance_var_id;
