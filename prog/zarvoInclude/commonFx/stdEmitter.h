// StdParticleEmitter: places new particles on or in a sphere, a cylinder
// (axis along y) or a box attached to the emitter's matrix. Its blob is the
// "stdEmitter" structure, version 2, 32 bytes: radius, height, width,
// depth, volume flag, second flag, geometry.
#pragma once

#include <commonFx/baseEffect.h>
#include <math/matrix.h>
#include <math/point3.h>

class FxBlobReader;

class StdParticleEmitter : public BaseParticleFxEmitter
{
public:
  enum
  {
    GEOM_SPHERE = 0,
    GEOM_CYLINDER = 1,
    GEOM_BOX = 2,
  };
  enum
  {
    VERSION = 2,
    BLOB_SIZE = 32,
  };

  struct Params
  {
    float radius = 0, height = 0, width = 0, depth = 0;
    bool isVolumetric = false;
    bool isTrail = false; // read and copied; unused by the emitter itself
    int geometry = GEOM_SPHERE;
  };

  StdParticleEmitter();
  StdParticleEmitter(const StdParticleEmitter &o);

  StdParticleEmitter *clone() override;
  bool loadParamsData(const char *data, int len, BaseParamScriptLoadCB *cb) override;
  void setParam(unsigned id, void *value) override;
  void *getParam(unsigned id, void *value) override;
  void setTm(const TMatrix *m) override;
  void setVelocity(const Point3 *v) override;
  void emitPoint(Point3 &pos, Point3 &normal, Point3 &vel, float u, float v, float w) override;
  void getEmitterBoundingSphere(Point3 &center, float &radius) override;

  // The structure at the reader's position, for effects that embed one.
  bool load(FxBlobReader &rd);

  Params par;
  TMatrix tm;
  Point3 normTm[3]; // the axes at unit length (zero for a zero axis)
  Point3 vel;
};
