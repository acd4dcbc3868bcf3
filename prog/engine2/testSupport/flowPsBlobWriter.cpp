// FlowPs blobs written field by field.
#include <testSupport/flowPsBlobWriter.h>

namespace testsupport
{
// Turns a descriptor into one byte blob by appending its fields through a single FxBlobWriter, so
// the order of the calls is the order of the fields in the blob.
Bytes flow_ps_blob(const FlowPsBlobDesc &d)
{
  FxBlobWriter w;
  // Runs for indices 0 to 3 after the brightness values and for 4 after the sizes. The callback
  // writes straight into w, so whatever it appends lands at that spot in the layout.
  auto curve = [&](int i)
  {
    if (d.curve)
      d.curve(w, i);
    else
      w.cubic(0, 1, 0, 0);
  };
  w.version(d.classVersion).version(d.settingsVersion).i32(d.frameColumns).i32(d.frameRows);
  w.version(2).u32(d.baseColor).f32(d.brightness).f32(d.alphaBrightness);
  for (int i = 0; i < 4; i++) curve(i);
  w.version(1).f32(d.halfSize).f32(d.motionStretch);
  curve(4);
  w.f32(d.lifeTime).f32(d.lifeTimeVar).f32(d.spreadSpeed).f32(d.emitSpeed);
  w.f32(d.baseVelocity[0]).f32(d.baseVelocity[1]).f32(d.baseVelocity[2]);
  w.f32(d.gravityAccel).f32(d.velocityDamping).f32(d.startAngleSpread).f32(d.spinSpeed).f32(d.spinDamping);
  w.f32(d.phaseSpread).f32(d.animCycles);
  w.i32(d.particleCount).i32(d.randomSeed).ref(d.textureRef).i32(d.shaderKind).i32(7);
  w.flag(d.alignToVelocity).flag(d.depthSorted).flag(d.applyColorMult).flag(d.isBurst).flag(d.useAltPass);
  w.f32(d.softness).flag(false).f32(d.spawnRateScale).f32(0.5f).f32(0.25f).f32(2);
  w.visSphere(1, 2, 3, 10);
  w.emitter(d.emitterRadius, 0, 0, 0, false, false, 0);
  return w.data();
}
} // namespace testsupport
