// FlareFx: one camera-facing textured quad at the position of the effect's
// transform, seen only while the transform's z axis points towards the
// camera within the outer cone. It fades between the inner and the outer
// angle and over the depth range, keeps a smallest size on screen and is
// moved a fixed distance towards the camera. It has no time of its own.
// Drawn in passes 2 (its own batch) and 5 (into the caller's batch).
#pragma once

#include <commonFx/baseEffect.h>
#include <commonFx/flareFx_decl.h>
#include <math/color.h>
#include <math/matrix.h>
#include <math/point2.h>

struct StandardFxParticle;

// Scales the screen axes of both flare classes' quads (1, 1 by default).
extern Point2 flareFxEffectScale;

class FlareFxEffect : public BaseEffectObject
{
public:
  enum
  {
    BLOB_SIZE = 92,
  };

  FlareFxEffect();
  FlareFxEffect(const FlareFxEffect &o);
  ~FlareFxEffect() override;
  FlareFxEffect &operator=(const FlareFxEffect &) = delete;

  FlareFxEffect *clone() override;
  bool loadParamsData(const char *data, int len, BaseParamScriptLoadCB *cb) override;
  void setParam(unsigned id, void *value) override;
  void *getParam(unsigned id, void *value) override;
  void update(float) override {}
  void render(unsigned stage) override;

  // The quad of the current view; false when the flare is not drawn (behind
  // the camera, outside its cone or nearer than its camera offset).
  bool buildQuad(StandardFxParticle &q) const;

  FlareFxParams params;
  TMatrix tm;
  Color4 colorMult{1, 1, 1, 1};
};

// Registers the "FlareFx" class with the effect resource factory.
bool register_flare_fx_factory();
