// Animated-planes blobs written field by field.
#include <testSupport/animPlanesBlobWriter.h>

namespace testsupport
{
namespace
{
void curve_time(FxBlobWriter &w, const AnimPlaneTimeDesc &t)
{
  w.version(1).f32(t.timeScale).f32(t.offsetFrom).f32(t.offsetTo).i32(t.mode);
}

// Writes one plane in either of two layouts. The second leaves out repeatWithoutEmitter and
// randomSpinOnNormal and ends with the frame grid and rate. Fields carry no names, so the order of
// the calls is the format.
void plane(FxBlobWriter &w, const AnimPlaneDesc &p, bool second)
{
  // Without a callback each curve is the constant 1. A callback must write one whole curve per
  // call, or the fields after it shift.
  auto curve = [&](int i)
  {
    if (p.curve)
      p.curve(w, i);
    else
      w.constant(1);
  };
  // Zero selects the layout's usual version, 4 or 5, so a plane version of 0 cannot be written.
  w.version(p.version ? p.version : second ? 4 : 5);
  w.version(second ? 2 : 3).f32(p.life).f32(p.lifeVar).f32(p.startDelay).f32(p.startDelayVar).flag(p.repeat);
  if (!second) w.flag(p.repeatWithoutEmitter);
  w.f32(p.repeatDelay).f32(p.repeatDelayVar);
  w.version(2).u32(p.color).f32(p.alphaFactor);
  w.version(1), curve(AnimPlaneDesc::CURVE_ALPHA), curve_time(w, p.times[AnimPlaneDesc::TIME_ALPHA]);
  w.version(1), curve(AnimPlaneDesc::CURVE_BRIGHTNESS), curve_time(w, p.times[AnimPlaneDesc::TIME_BRIGHTNESS]);
  w.version(1);
  // The three colour curves share one time block, and their indices must follow CURVE_RED without
  // a gap.
  for (int c = 0; c < 3; c++) curve(AnimPlaneDesc::CURVE_RED + c);
  curve_time(w, p.times[AnimPlaneDesc::TIME_RGB]);
  // Nine records of value, curve and time. The same step s indexes all three, so values and both
  // enum ranges must keep one order, starting at size.
  for (int s = 0; s < 9; s++)
  {
    w.version(1).f32(p.values[s]);
    curve(AnimPlaneDesc::CURVE_SIZE + s);
    curve_time(w, p.times[AnimPlaneDesc::TIME_SIZE + s]);
  }
  w.version(1).f32(p.texLeft).f32(p.texTop).f32(p.texWidth).f32(p.texHeight).flag(p.useEmitterPos).flag(p.alignToNormal);
  if (!second) w.flag(p.randomSpinOnNormal);
  w.flag(p.attachToEmitter).f32(p.startAngle).f32(p.startAngleVar).flag(p.randomSpinDir);
  w.f32(p.offset[0]).f32(p.offset[1]).f32(p.offset[2]).i32(p.facing).f32(p.cameraOffset);
  if (second) w.i32(p.framesX).i32(p.framesY).f32(p.frameRate);
}

Bytes blob(const AnimPlanesBlobDesc &d, bool second)
{
  FxBlobWriter w;
  w.version(d.classVersion).version(d.paramsVersion).i32(d.seed);
  w.version(6).ref(d.textureRef).i32(d.shader).i32(0).flag(d.sorted).flag(d.useColorMult).flag(d.useAltPass);
  w.f32(d.softness).flag(false).flag(false).f32(d.lightingPower).f32(d.sunLightPower).f32(d.ambientLightPower);
  // COUNT_OF_PLANES stands for the real number. Another value is written as given, so a blob can
  // announce 5 planes and hold 2.
  w.i32(d.planeCount != AnimPlanesBlobDesc::COUNT_OF_PLANES ? d.planeCount : (int32_t)d.planes.size());
  for (const AnimPlaneDesc &p : d.planes) plane(w, p, second);
  w.visSphere(d.sphere[0], d.sphere[1], d.sphere[2], d.sphere[3]);
  w.emitter(d.emitterRadius, d.emitterHeight, d.emitterWidth, d.emitterDepth, d.emitterVolume, false, d.emitterGeometry);
  return w.data();
}
} // namespace

Bytes anim_planes_blob(const AnimPlanesBlobDesc &d)
{
  return blob(d, false);
}
Bytes anim_planes2_blob(const AnimPlanesBlobDesc &d)
{
  return blob(d, true);
}
} // namespace testsupport
