// AnimPlanes2Fx: its records, update and frame-grid texture cells; the
// rest is the animated-planes base (animPlanesFx.cpp).
#include <commonFx/animPlanes2Fx.h>

#include <commonFx/fxBlobReader.h>

#include "animPlanesDraw.h"

#include <gameRes/effectGameRes.h>
#include <libFx/effectsInterface.h>

#include <math.h>
#include <stdint.h>

namespace
{
struct AnimPlanes2FxFactory final : BaseEffectFactory
{
  BaseParamScript *createObject() override { return new AnimPlanes2FxEffect; }
  void destroyFactory() override {}
  const char *getClassName() override { return "AnimPlanes2Fx"; }
} anim_planes_2_fx_factory;

inline float signed_draw(int r)
{
  return (2 * r - 32768) / 32768.f;
}

// The cell of the frame grid at life fraction f. Frames run row by row from
// row 0 at texture v 0: frame k is the cell in column k mod framesX, row k
// div framesX.
void frame_cell(StandardFxParticle &r, const AnimPlane2Params &d, float f)
{
  const AnimPlane2Placement &pl = d.placement;
  const int64_t n = (int64_t)pl.framesX * pl.framesY;
  const double at = floor((double)n * f * pl.frameRate);
  // fmod keeps a frame count far past the grid exact; NaN shows frame 0.
  double k = isfinite(at) ? fmod(at, (double)n) : 0;
  if (k < 0) k += (double)n;
  const int64_t frame = (int64_t)k;
  r.u = (float)(frame % pl.framesX) / pl.framesX;
  r.v = (float)(frame / pl.framesX) / pl.framesY;
  r.dUx = 1.f / pl.framesX, r.dVx = 0;
  r.dUy = 0, r.dVy = 1.f / pl.framesY;
}
} // namespace

bool register_anim_planes_fx_2_factory()
{
  return register_effect_factory(&anim_planes_2_fx_factory);
}

bool AnimPlane2Life::load(FxBlobReader &rd)
{
  return FX_BLOB_VERSION(rd, 2) && loadFields(rd, false);
}

bool AnimPlane2Placement::load(FxBlobReader &rd)
{
  if (!FX_BLOB_VERSION(rd, 1) || !loadFields(rd, false)) return false;
  framesX = rd.readInt();
  framesY = rd.readInt();
  frameRate = rd.readReal();
  // The frame cell divides by both counts.
  if (framesX < 1) framesX = 1;
  if (framesY < 1) framesY = 1;
  return rd.ok();
}

bool AnimPlane2Params::load(FxBlobReader &rd)
{
  return FX_BLOB_VERSION(rd, VERSION) && life.load(rd) && AnimPlaneLook::load(rd) && placement.load(rd);
}

AnimPlanes2FxEffect *AnimPlanes2FxEffect::clone()
{
  return new AnimPlanes2FxEffect(*this);
}

void AnimPlanes2FxEffect::update(float dt)
{
  for (int i = 0; i < planeCount; i++)
  {
    AnimPlane &p = planes[i];
    const AnimPlane2Params &d = descs.data[i];
    float delay;
    if (p.life > 0)
    {
      p.age += dt;
      if (p.age < p.life) continue;
      if (!d.life.repeat)
      {
        p.life = -1;
        continue;
      }
      // Without an emitter nothing starts: the plane goes on ageing.
      const float s = signed_draw(rnd());
      delay = p.life + d.life.repeatDelay + s * d.life.repeatDelayVar - p.age;
    }
    else if (p.life == -2)
      delay = d.life.startDelay + signed_draw(rnd()) * d.life.startDelayVar;
    else
      continue;
    Point3 emitted;
    startPlane(p, d.life, d.placement, true, delay, emitted);
  }
}

void AnimPlanes2FxEffect::render(unsigned render_type)
{
  if (render_type != 2) return;
  animplanes::DrawFrame fr;
  animplanes::begin_draw(*this, fr);
  animplanes::fill_planes(*this, fr, descs.data, frame_cell);
  animplanes::end_draw(*this);
}
