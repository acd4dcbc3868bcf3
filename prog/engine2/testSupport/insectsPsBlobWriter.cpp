// InsectsPs blobs written field by field.
#include <testSupport/insectsPsBlobWriter.h>

namespace testsupport
{
// Turns a descriptor into one blob through a single FxBlobWriter, where the call order is the
// field order: versions, motion, sizes and counts, then colour and shader settings, lighting, and
// the emitter last.
Bytes insects_ps_blob(const InsectsPsBlobDesc &d)
{
  FxBlobWriter w;
  w.version(d.classVersion).version(d.settingsVersion);
  w.f32(d.flySpeed).f32(d.flySpeedVar).f32(d.insectSize).f32(d.insectSizeVar).i32(d.insectCount).i32(d.randomSeed);
  w.u32(d.baseColor).f32(d.alphaBrightness).ref(d.textureRef).i32(d.shaderKind).flag(d.depthSorted);
  w.f32(d.lightingPower).f32(d.sunLightPower).f32(d.ambientLightPower);
  w.emitter(d.emitterRadius, 0, 0, 0, d.emitterVolume, false, d.emitterGeometry);
  return w.data();
}
} // namespace testsupport
