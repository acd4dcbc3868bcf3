// AnimPlanes2Fx: the second animated-planes class. As AnimPlanesFx
// (animPlanesFx.h) but for these: each plane shows a cell of a grid of
// animation frames chosen by its age; alignment to the emitter's normal
// always turns the plane by a random angle about it; the effect keeps no
// box; it draws in pass 2 only and leaves the softness variable alone; and
// a plane whose appearance ends while no emitter is attached goes on ageing.
//
// Blob (class version 2): as AnimPlanesFx's, with descriptions of version 4
// (a life record without repeatWithoutEmitter, a placement record with the
// frame grid). A grid count below 1 is read as 1.
#pragma once

#include <commonFx/animPlanesFx.h>

using AnimPlane2Scalar = AnimPlaneScalar;
using AnimPlane2CurveTime = AnimPlaneCurveTime;

// Version 2: AnimPlaneLife's fields without repeatWithoutEmitter (false).
struct AnimPlane2Life : AnimPlaneLife
{
  bool load(FxBlobReader &rd);
};

// AnimPlanePlacement's fields without randomSpinOnNormal (the texture
// rectangle read and not used), then the frame grid.
struct AnimPlane2Placement : AnimPlanePlacement
{
  int framesX = 1, framesY = 1;
  float frameRate = 1; // passes through all frames per life; negative runs backwards

  bool load(FxBlobReader &rd);
};

struct AnimPlane2Params : AnimPlaneLook
{
  AnimPlane2Life life;
  AnimPlane2Placement placement;

  enum
  {
    VERSION = 4,
    MIN_BLOB_SIZE = 616, // every curve a 12-byte constant
  };
  bool load(FxBlobReader &rd);
};

class AnimPlanes2FxEffect final : public AnimPlanesFxWith<AnimPlane2Params>
{
public:
  AnimPlanes2FxEffect() = default;
  AnimPlanes2FxEffect(const AnimPlanes2FxEffect &o) = default;

  AnimPlanes2FxEffect *clone() override;
  void update(float dt) override;
  // Pass 2 only.
  void render(unsigned render_type) override;

protected:
  const char *blobName() const override { return "AnimPlanes2Fx"; }
};

// Registers the "AnimPlanes2Fx" class with the effect resource factory.
bool register_anim_planes_fx_2_factory();
