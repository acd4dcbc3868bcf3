// LensFlareFx, FlareFx and LightFx blobs written field by field.
#include <testSupport/flareLightBlobWriter.h>

namespace testsupport
{
// Builds effect blobs for tests by writing each description's fields in a fixed sequence. The
// helpers below write the nested parts, and the three public functions put them together. The
// format has no field names, so the order of the writes is the layout, and moving one shifts all
// that follows.
Bytes curve_const(float v)
{
  return FxBlobWriter().constant(v).data();
}

Bytes curve_identity()
{
  return FxBlobWriter().cubic(0, 1, 0, 0).data();
}

namespace
{
void curve(FxBlobWriter &w, const Bytes &c, const Bytes &fallback)
{
  // An empty curve means the default; other bytes go in unchecked, so a test can supply a
  // malformed curve.
  w.bytes(c.empty() ? fallback : c);
}
void time(FxBlobWriter &w, const LensFlareTimeDesc &t)
{
  w.version(t.version).f32(t.timeScale).f32(t.offsetMin).f32(t.offsetMax).i32(t.wrapMode);
}
void flare_curve(FxBlobWriter &w, const LensFlareCurveDesc &c)
{
  w.version(1);
  curve(w, c.curve, curve_const(1));
  time(w, c.time);
}
void scalar(FxBlobWriter &w, const LensFlareScalarDesc &s)
{
  w.version(1).f32(s.scale);
  curve(w, s.curve, curve_const(1));
  time(w, s.time);
}
void element(FxBlobWriter &w, const LensFlareElementDesc &e)
{
  // Two versions in a row: the element's own, which a test can change, then a fixed one for the
  // part that opens with the colour.
  w.version(e.version).version(1).u32(e.color);
  flare_curve(w, e.alpha);
  flare_curve(w, e.brightness);
  w.version(1);
  curve(w, e.red, curve_const(1));
  curve(w, e.green, curve_const(1));
  curve(w, e.blue, curve_const(1));
  time(w, e.colorTime);
  // The order of this list is the order in the blob.
  for (const LensFlareScalarDesc *s : {&e.size, &e.width, &e.height, &e.rotation, &e.axisPos}) scalar(w, *s);
  w.version(1).f32(e.texX).f32(e.texY).f32(e.texW).f32(e.texH).f32(e.rotationBase).f32(e.rotationVar).flag(e.randomDirection);
}
} // namespace

Bytes lens_flare_blob(const LensFlareBlobDesc &d)
{
  FxBlobWriter w;
  w.version(d.classVersion).version(d.paramsVersion).version(d.lifeVersion);
  w.f32(d.lifeTime).f32(d.lifeTimeVar).f32(d.startDelay).f32(d.startDelayVar).flag(d.repeat);
  w.f32(d.repeatDelay).f32(d.repeatDelayVar).f32(d.occlusionTestSize);
  scalar(w, d.size);
  flare_curve(w, d.brightness);
  scalar(w, d.rotation);
  w.f32(d.viewAngle);
  // Unlike the other curves, this one defaults to the identity and not to a constant 1.
  curve(w, d.angleFade, curve_identity());
  w.f32(d.fadeStartDist).f32(d.maxDist).i32(d.seed);
  w.shaderRecord(d.textureRef, d.shader, false, d.useColorMult, false, d.shaderVersion);
  // With -1 the true count is written. Any other value goes in as it is, so 5 with two elements
  // gives a blob that promises more than it holds.
  w.i32(d.elementCount != -1 ? d.elementCount : (int32_t)d.elements.size());
  for (const LensFlareElementDesc &e : d.elements) element(w, e);
  w.f32(d.lightingPower).f32(d.sunLightPower).f32(d.ambientLightPower);
  w.emitter(d.emitterRadius, 0, 0, 0, false, false, d.emitterGeometry);
  return w.data();
}

Bytes flare_fx_blob(const FlareFxBlobDesc &d)
{
  FxBlobWriter w;
  w.version(d.classVersion).version(d.paramsVersion).f32(d.size).u32(d.color).f32(d.innerAngle).f32(d.outerAngle);
  w.f32(d.fadeNear).f32(d.fadeFar).f32(d.minScreenSize).f32(d.cameraOffset);
  w.shaderRecord(d.textureRef, d.shader, false, false, false, d.shaderVersion);
  w.f32(d.lightingPower).f32(d.sunLightPower).f32(d.ambientLightPower);
  return w.data();
}

Bytes light_fx_blob(const LightFxBlobDesc &d)
{
  FxBlobWriter w;
  w.version(d.classVersion).version(d.lightVersion).f32(d.period).flag(d.oneShot);
  w.version(d.colorVersion).u32(d.color).f32(d.scale);
  // Red, green, blue, then intensity: four curves back to back, each a constant 1 if left empty.
  for (const Bytes *c : {&d.rFunc, &d.gFunc, &d.bFunc, &d.intensityFunc}) curve(w, *c, curve_const(1));
  w.version(d.radiusVersion).f32(d.radius);
  curve(w, d.radiusFunc, curve_const(1));
  w.visSphere(0, 0, 0, 1, d.sphereVersion);
  return w.data();
}
} // namespace testsupport
