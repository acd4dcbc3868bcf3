// InsectsPs blobs for tests, fuzz seeds and benchmarks, written field by
// field with FxBlobWriter: the class version, the settings and the emitter.
#pragma once

#include <testSupport/fxBlobWriter.h>

namespace testsupport
{
struct InsectsPsBlobDesc
{
  int classVersion = 1, settingsVersion = 4;
  float flySpeed = 1, flySpeedVar = 0, insectSize = 0.1f, insectSizeVar = 0;
  int insectCount = 10, randomSeed = 1;
  unsigned baseColor = 0xFFFFFFFFu;
  float alphaBrightness = 1;
  int textureRef = 0, shaderKind = 0;
  bool depthSorted = false;
  float lightingPower = 0, sunLightPower = 0, ambientLightPower = 0;
  float emitterRadius = 2;
  bool emitterVolume = true;
  int emitterGeometry = 0;
};

// 96 bytes.
Bytes insects_ps_blob(const InsectsPsBlobDesc &d);
} // namespace testsupport
