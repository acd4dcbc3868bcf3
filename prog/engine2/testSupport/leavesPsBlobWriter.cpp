// LeavesPs blobs written field by field.
#include <testSupport/leavesPsBlobWriter.h>

namespace testsupport
{
// The order of the calls is the layout of the blob: a field moved, added or left out here shifts
// all that follows it.
Bytes leaves_ps_blob(const LeavesPsBlobDesc &d)
{
  FxBlobWriter w;
  w.version(d.classVersion).version(d.leavesVersion);
  w.i32(d.atlasColumns).i32(d.atlasRows).f32(d.size).f32(d.sizeVar).f32(d.surfaceOffset);
  w.f32(d.life).f32(d.fadeIn).f32(d.fadeOut);
  w.f32(d.swingDist).f32(d.swingDistVar).f32(d.fall).f32(d.fallVar).f32(d.swingTime).f32(d.swingTimeVar);
  w.f32(d.swingDeviation).f32(d.minTimeFactor).i32(d.leafCount).i32(d.seed);
  // An empty curve is replaced by a cubic of 0, 1, 0, 0. Bytes given by the caller go in
  // unchecked, so they must already be an encoded curve.
  if (d.progressCurve.empty())
    w.cubic(0, 1, 0, 0);
  else
    w.bytes(d.progressCurve);
  w.ref(d.textureRef).i32(d.shader).flag(d.sorted);
  w.f32(d.lightingPower).f32(d.sunLightPower).f32(d.ambientLightPower);
  w.emitter(d.emitterRadius, 0, 0, 0, d.emitterVolume, false, d.emitterGeometry, d.emitterVersion);
  return w.data();
}
} // namespace testsupport
