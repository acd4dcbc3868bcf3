// FlowPs2 and EmitterFlowPs blobs written field by field.
#include <testSupport/flowPs2BlobWriter.h>

namespace testsupport
{
// Writes the two flow particle blobs from descriptions, field after field, so the order of the
// calls is the layout. Versions come from the description, which lets a test build a blob with an
// unexpected one.
Bytes flow_ps2_blob(const FlowPs2BlobDesc &d)
{
  FxBlobWriter w;
  // Curve i comes from the test's callback, which must write exactly one whole curve, or else is
  // the identity cubic.
  auto curve = [&](int i)
  {
    if (d.curve)
      d.curve(w, i);
    else
      w.cubic(0, 1, 0, 0);
  };
  w.version(d.classVersion).version(d.paramsVersion).i32(d.framesX).i32(d.framesY);
  w.version(d.colorVersion).u32(d.color1).u32(d.color2).f32(d.colorScale).f32(d.additiveAlpha);
  // Curves 0 to 4 stand together here; number 5 follows the size fields.
  for (int i = 0; i < 5; i++) curve(i);
  w.version(d.sizeVersion).f32(d.halfSize).f32(d.velocityStretch);
  curve(5);
  w.f32(d.life).f32(d.lifeVar).f32(d.randomVel).f32(d.normalVel);
  w.f32(d.startVel[0]).f32(d.startVel[1]).f32(d.startVel[2]);
  w.f32(d.gravity).f32(d.velDamping).f32(d.angleSpread).f32(d.rotSpeed).f32(d.rotDamping);
  w.f32(d.randomPhase).f32(d.animSpeed);
  w.i32(d.particleCount).i32(d.seed).ref(d.textureRef).ref(d.normalMapRef).i32(d.shader).i32(d.normalMapMode);
  w.flag(d.sorted).flag(d.useColorMult).i32(d.colorMultMode).flag(d.burst);
  w.f32(d.externalSpawnFactor).f32(d.turbScale).f32(d.turbTimeSpeed).f32(d.turbStrength).f32(d.windInfluence);
  w.f32(d.lighting).f32(d.sunLight).f32(d.ambientLight).flag(d.lateStage).f32(d.softness);
  // Fixed values, not open to the description; they still have to be written to keep the later
  // fields in place.
  w.flag(true).flag(false).flag(true).flag(false);
  w.visSphere(1, 2, 3, 10, d.sphereVersion);
  w.emitter(d.emitterRadius, d.emitterHeight, d.emitterWidth, d.emitterDepth, false, false, d.emitterGeometry, d.emitterVersion);
  return w.data();
}

Bytes emitter_flow_ps_blob(const EmitterFlowPsBlobDesc &d)
{
  FxBlobWriter w;
  w.version(d.classVersion).version(d.paramsVersion).ref(d.subFxRef);
  w.f32(d.life).f32(d.lifeVar).f32(d.randomVel).f32(d.normalVel);
  w.f32(d.startVel[0]).f32(d.startVel[1]).f32(d.startVel[2]);
  w.f32(d.gravity).f32(d.velDamping).f32(d.angleSpread).f32(d.rotSpeed).f32(d.rotDamping).f32(d.randomPhase);
  w.i32(d.slotCount).i32(d.seed).f32(d.externalSpawnFactor).f32(d.turbScale).f32(d.turbTimeSpeed).f32(d.turbStrength);
  // Here too the literals fill fields that the description does not offer.
  w.f32(0.75f).flag(d.burst).f32(1).f32(2).f32(3);
  w.visSphere(4, 5, 6, 7, d.sphereVersion);
  w.emitter(d.emitterRadius, 0, 0, 0, false, false, 0, d.emitterVersion);
  return w.data();
}
} // namespace testsupport
