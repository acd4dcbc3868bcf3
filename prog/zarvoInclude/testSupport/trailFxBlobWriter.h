// TrailFx, TrailFlowFx and LightningFx blobs for tests, fuzz seeds and
// benchmarks, written field by field with FxBlobWriter. Curves are single
// cubics unless a test writes its own (the `curve` hook gets the writer and
// the curve's index in blob order).
#pragma once

#include <testSupport/fxBlobWriter.h>

#include <functional>

namespace testsupport
{
using FxCurveHook = std::function<void(FxBlobWriter &w, int index)>;

struct TrailFxBlobDesc
{
  int classVersion = 1, paramsVersion = 6, colorVersion = 1, shaderVersion = 6;
  int numTrails = 4, maxPoints = 10;
  float lifeTime = 1;
  int textureRows = 1;
  float textureTile = 1, scrollSpeed = 0, additiveAlphaScale = 1;
  unsigned color = 0xFFFFFFFFu;
  float scale = 1;
  // r, g, b, a: c0 + c1 t + c2 t^2 + c3 t^3 each (f(t) = 1 by default).
  float curves[4][4] = {{1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}};
  FxCurveHook curve;
  int textureRef = 0, shader = 0;
  bool altPass = false;
  float lightingPower = 0, sunLightPower = 0, ambientLightPower = 0;
};
Bytes trail_fx_blob(const TrailFxBlobDesc &d);

struct TrailFlowFxBlobDesc
{
  int classVersion = 2, paramsVersion = 4, colorVersion = 2, widthVersion = 1, shaderVersion = 6;
  int numTrails = 4, maxPoints = 10;
  float lifeTime = 1;
  int textureRows = 1;
  float textureTile = 1, scrollSpeed = 0;
  unsigned color = 0xFFFFFFFFu;
  float scale = 1, additiveAlphaScale = 1;
  // r, g, b, a, then the width curve.
  float curves[5][4] = {{1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}};
  FxCurveHook curve;
  float width = 0.5f;
  float particleLife = 1, particleLifeVar = 0, emitterVelScale = 0, wanderSpeed = 0, wanderFreq = 0, normalSpeed = 0;
  float startVel[3] = {0, 0, 0};
  float gravity = 0, friction = 0;
  int seed = 1;
  int textureRef = 0, shader = 0;
  bool useColorMult = false;
  bool burst = false;
  float spawnParticlesRate = 0;
  float lightingPower = 0, sunLightPower = 0, ambientLightPower = 0;
  float sphere[4] = {0, 0, 0, 1};
  float emitterRadius = 0;
  int emitterGeometry = 2;
};
Bytes trail_flow_fx_blob(const TrailFlowFxBlobDesc &d);

struct LightningFxBlobDesc
{
  int classVersion = 1, paramsVersion = 1, shaderVersion = 6;
  int numArcs = 4, maxSegments = 8;
  float segmentLength = 1;
  int textureRows = 1;
  float width = 0.1f, widthVar = 0, displacement = 0, textureTile = 1, scrollSpeed = 0, additiveAlphaScale = 1;
  float lifeTime = 1, lifeTimeVar = 0;
  int seed = 1;
  int textureRef = 0, shader = 0;
};
// 100 bytes.
Bytes lightning_fx_blob(const LightningFxBlobDesc &d);
} // namespace testsupport
