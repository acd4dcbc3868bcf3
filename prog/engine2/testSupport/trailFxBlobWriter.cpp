// TrailFx, TrailFlowFx and LightningFx blobs written field by field.
#include <testSupport/trailFxBlobWriter.h>

namespace testsupport
{
namespace
{
void curves(FxBlobWriter &w, const float (*c)[4], int from, int n, const FxCurveHook &hook)
{
  for (int i = from; i < from + n; i++)
    if (hook)
      hook(w, i);
    else
      w.cubic(c[i][0], c[i][1], c[i][2], c[i][3]);
}
} // namespace

Bytes trail_fx_blob(const TrailFxBlobDesc &d)
{
  FxBlobWriter w;
  w.version(d.classVersion).version(d.paramsVersion).i32(d.numTrails).i32(d.maxPoints).f32(d.lifeTime).i32(d.textureRows);
  w.f32(d.textureTile).f32(d.scrollSpeed).f32(d.additiveAlphaScale);
  w.version(d.colorVersion).u32(d.color).f32(d.scale);
  curves(w, d.curves, 0, 4, d.curve);
  w.shaderRecord(d.textureRef, d.shader, false, false, d.altPass, d.shaderVersion);
  w.f32(d.lightingPower).f32(d.sunLightPower).f32(d.ambientLightPower);
  return w.data();
}

Bytes trail_flow_fx_blob(const TrailFlowFxBlobDesc &d)
{
  FxBlobWriter w;
  w.version(d.classVersion).version(d.paramsVersion).i32(d.numTrails).i32(d.maxPoints).f32(d.lifeTime).i32(d.textureRows);
  w.f32(d.textureTile).f32(d.scrollSpeed);
  w.version(d.colorVersion).u32(d.color).f32(d.scale).f32(d.additiveAlphaScale);
  curves(w, d.curves, 0, 4, d.curve);
  w.version(d.widthVersion).f32(d.width);
  curves(w, d.curves, 4, 1, d.curve);
  w.f32(d.particleLife).f32(d.particleLifeVar).f32(d.emitterVelScale).f32(d.wanderSpeed).f32(d.wanderFreq).f32(d.normalSpeed);
  w.f32(d.startVel[0]).f32(d.startVel[1]).f32(d.startVel[2]).f32(d.gravity).f32(d.friction).i32(d.seed);
  w.shaderRecord(d.textureRef, d.shader, false, d.useColorMult, false, d.shaderVersion);
  w.flag(d.burst).f32(d.spawnParticlesRate).f32(d.lightingPower).f32(d.sunLightPower).f32(d.ambientLightPower);
  w.visSphere(d.sphere[0], d.sphere[1], d.sphere[2], d.sphere[3]);
  w.emitter(d.emitterRadius, 0, 0, 0, false, false, d.emitterGeometry);
  return w.data();
}

Bytes lightning_fx_blob(const LightningFxBlobDesc &d)
{
  FxBlobWriter w;
  w.version(d.classVersion).version(d.paramsVersion).i32(d.numArcs).i32(d.maxSegments).f32(d.segmentLength).i32(d.textureRows);
  w.f32(d.width).f32(d.widthVar).f32(d.displacement).f32(d.textureTile).f32(d.scrollSpeed).f32(d.additiveAlphaScale);
  w.f32(d.lifeTime).f32(d.lifeTimeVar).i32(d.seed);
  w.shaderRecord(d.textureRef, d.shader, false, false, false, d.shaderVersion);
  return w.data();
}
} // namespace testsupport
