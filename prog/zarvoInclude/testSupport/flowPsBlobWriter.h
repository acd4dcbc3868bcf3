// FlowPs blobs for tests and benchmarks, written field by field with
// FxBlobWriter: the class block, the settings with their colour and size
// blocks, the visibility sphere and the emitter.
#pragma once

#include <testSupport/fxBlobWriter.h>

#include <functional>

namespace testsupport
{

struct FlowPsBlobDesc
{
  int frameColumns = 1, frameRows = 1;
  unsigned baseColor = 0xFFFFFFFFu;
  float brightness = 1, alphaBrightness = 1;
  // Writes curve i (red, green, blue, alpha, size); single cubic t by default.
  std::function<void(FxBlobWriter &, int)> curve;
  float halfSize = 1, motionStretch = 0;
  float lifeTime = 4, lifeTimeVar = 0, spreadSpeed = 0, emitSpeed = 0;
  float baseVelocity[3] = {0, 0, 0};
  float gravityAccel = 0, velocityDamping = 0, startAngleSpread = 0, spinSpeed = 0, spinDamping = 0;
  float phaseSpread = 0, animCycles = 0;
  int particleCount = 100, randomSeed = 1, textureRef = 0, shaderKind = 0;
  bool alignToVelocity = false, depthSorted = false, applyColorMult = false, isBurst = false, useAltPass = false;
  float softness = 0, spawnRateScale = 1;
  int classVersion = 2, settingsVersion = 9;
  float emitterRadius = 0;
};

// The blob of `d`, every field in blob order.
Bytes flow_ps_blob(const FlowPsBlobDesc &d);
} // namespace testsupport
