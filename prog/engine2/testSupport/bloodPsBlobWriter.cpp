// BloodPs and Blood2Ps blobs written field by field.
#include <testSupport/bloodPsBlobWriter.h>

namespace testsupport
{
// The shader settings that end the common part of both blob kinds. The two constant false flags
// hold places that the description cannot set.
void std_fx_shader_block(FxBlobWriter &w, const StdFxShaderBlockDesc &d)
{
  w.version(d.version).ref(d.textureRef).i32(d.shader).i32(d.shaderParam);
  w.flag(d.sorted).flag(d.useColorMult).flag(d.useAltPass).f32(d.softness).flag(false).flag(false);
  w.f32(d.lightingPower).f32(d.sunLightPower).f32(d.ambientLightPower);
}

namespace
{
// From the drop block to splashLifeSpread, as both classes have it.
void drop_fields(FxBlobWriter &w, const BloodPsBlobDesc &d)
{
  // Curve numbers are 0 for drop length, 1 for drop width, 2 to 5 for the splash colour and 6 for
  // splash size. Without a callback each is the constant 1.
  auto curve = [&](int i)
  {
    if (d.curve)
      d.curve(w, i);
    else
      w.constant(1);
  };
  w.version(1).u32(d.dropColor);
  w.version(1).f32(d.dropLength);
  curve(0);
  w.version(1).f32(d.dropWidth);
  curve(1);
  w.f32(d.gravity).f32(d.speed).f32(d.speedSpread).f32(d.spread).f32(d.fallHeight).f32(d.splashLead);
  w.version(1).version(1).u32(d.splashColor);
  for (int i = 2; i < 6; i++) curve(i);
  w.version(1).f32(d.splashSize);
  curve(6);
  w.f32(d.splashOffset).f32(d.splashLife).f32(d.splashLifeSpread);
}
} // namespace

Bytes blood_ps_blob(const BloodPsBlobDesc &d)
{
  FxBlobWriter w;
  // A negative class version means the usual one, so 0 can still be written on purpose.
  w.version(d.classVersion < 0 ? 1 : d.classVersion).version(d.paramsVersion).i32(d.framesX).i32(d.framesY);
  drop_fields(w, d);
  w.f32(d.spawnRate).f32(d.maxSurfaceAngle).i32(d.dropCount).i32(d.splashCount).i32(d.seed);
  std_fx_shader_block(w, d.shader);
  return w.data();
}

// Shares the drop fields with the first kind, but puts the floor and wall frames before them and
// has the useEmitter flag where that one has maxSurfaceAngle.
Bytes blood2_ps_blob(const BloodPsBlobDesc &d)
{
  FxBlobWriter w;
  w.version(d.classVersion < 0 ? 2 : d.classVersion).version(d.paramsVersion).i32(d.framesX).i32(d.framesY);
  w.i32(d.floorFrames).i32(d.wallFrames).f32(d.wallAngle);
  drop_fields(w, d);
  w.f32(d.spawnRate).flag(d.useEmitter).i32(d.dropCount).i32(d.splashCount).i32(d.seed);
  std_fx_shader_block(w, d.shader);
  // The emitter block exists only when the flag written above is set; the two must agree for the
  // blob to be read correctly.
  if (d.useEmitter) w.emitter(d.emitterRadius, 0, 0, 0, false, false, d.emitterGeometry);
  return w.data();
}
} // namespace testsupport
