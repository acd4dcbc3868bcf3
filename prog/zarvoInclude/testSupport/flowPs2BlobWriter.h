// FlowPs2 and EmitterFlowPs blobs for tests and benchmarks, written field
// by field with FxBlobWriter.
#pragma once

#include <testSupport/fxBlobWriter.h>

#include <functional>

namespace testsupport
{
struct FlowPs2BlobDesc
{
  int classVersion = 2, paramsVersion = 13, colorVersion = 4, sizeVersion = 1, sphereVersion = 1, emitterVersion = 2;
  int framesX = 1, framesY = 1;
  unsigned color1 = 0xFFFFFFFFu, color2 = 0xFFFFFFFFu;
  float colorScale = 1, additiveAlpha = 1;
  // Writes curve i (0..4 red, green, blue, alpha, parameter; 5 size);
  // the single cubic t by default.
  std::function<void(FxBlobWriter &, int)> curve;
  float halfSize = 1, velocityStretch = 0;
  float life = 4, lifeVar = 0, randomVel = 0, normalVel = 0;
  float startVel[3] = {0, 0, 0};
  float gravity = 0, velDamping = 0, angleSpread = 0, rotSpeed = 0, rotDamping = 0, randomPhase = 0, animSpeed = 0;
  int particleCount = 100, seed = 1, textureRef = 0, normalMapRef = -1, shader = 0, normalMapMode = 0;
  bool sorted = false, useColorMult = false;
  int colorMultMode = 0;
  bool burst = false;
  float externalSpawnFactor = 1, turbScale = 0, turbTimeSpeed = 0, turbStrength = 0, windInfluence = 0;
  float lighting = 0.5f, sunLight = 0.25f, ambientLight = 2;
  bool lateStage = false;
  float softness = 0;
  float emitterRadius = 0, emitterWidth = 0, emitterHeight = 0, emitterDepth = 0;
  int emitterGeometry = 0;
};

// The blob of `d`, every field in blob order (348 bytes with single cubics).
Bytes flow_ps2_blob(const FlowPs2BlobDesc &d);

struct EmitterFlowPsBlobDesc
{
  int classVersion = 2, paramsVersion = 3, sphereVersion = 1, emitterVersion = 2;
  int subFxRef = 0;
  float life = 2, lifeVar = 0, randomVel = 0, normalVel = 0;
  float startVel[3] = {0, 0, 0};
  float gravity = 0, velDamping = 0, angleSpread = 0, rotSpeed = 0, rotDamping = 0, randomPhase = 0;
  int slotCount = 4, seed = 1;
  float externalSpawnFactor = 1, turbScale = 0, turbTimeSpeed = 0, turbStrength = 0;
  bool burst = false;
  float emitterRadius = 0;
};

// The 160-byte blob of `d`.
Bytes emitter_flow_ps_blob(const EmitterFlowPsBlobDesc &d);
} // namespace testsupport
