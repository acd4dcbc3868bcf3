// RainPs blobs written field by field.
#include <testSupport/rainPsBlobWriter.h>

namespace testsupport
{
namespace
{
void curve(FxBlobWriter &w, const Bytes &c)
{
  if (c.empty())
    w.cubic(0, 1, 0, 0);
  else
    w.bytes(c);
}
} // namespace

Bytes rain_ps_blob(const RainPsBlobDesc &d)
{
  FxBlobWriter w;
  w.version(d.classVersion).version(d.rainVersion).i32(d.atlasColumns).i32(d.atlasRows);
  w.version(d.dropVersion).u32(d.dropColor);
  w.version(d.lengthVersion).f32(d.streakLength);
  curve(w, d.lengthCurve);
  w.version(d.widthVersion).f32(d.streakWidth);
  curve(w, d.widthCurve);
  w.f32(d.gravity).f32(d.vel[0]).f32(d.vel[1]).f32(d.vel[2]).f32(d.velVar[0]).f32(d.velVar[1]).f32(d.velVar[2]);
  w.f32(d.fallHeight);
  w.version(d.splashVersion).version(d.splashColorVersion).u32(d.splashColor);
  curve(w, d.red), curve(w, d.green), curve(w, d.blue), curve(w, d.alpha);
  w.version(d.sizeVersion).f32(d.splashSize);
  curve(w, d.sizeCurve);
  w.f32(d.splashOffset).f32(d.splashTime).f32(d.splashTimeVar).i32(d.dropCount).i32(d.splashCount).i32(d.seed);
  // The shared shader record: version, texture, shader, an int, three flags,
  // a float, two flags; then the lighting powers.
  w.version(d.shaderVersion).ref(d.textureRef).i32(d.shader).i32(0).flag(d.sorted).flag(false).flag(false).f32(0);
  w.flag(false).flag(false);
  w.f32(d.lightingPower).f32(d.sunLightPower).f32(d.ambientLightPower);
  w.emitter(d.emitterRadius, 0, 0, 0, false, false, 0, d.emitterVersion);
  return w.data();
}
} // namespace testsupport
