// RainPs blobs for tests, fuzz seeds and benchmarks, written field by field
// with FxBlobWriter: the class version, the rain structures, the shared
// shader record with the lighting powers, and the emitter.
#pragma once

#include <testSupport/fxBlobWriter.h>

#include <stdint.h>

namespace testsupport
{
struct RainPsBlobDesc
{
  int classVersion = 1, rainVersion = 2;
  int atlasColumns = 1, atlasRows = 1;
  int dropVersion = 1;
  uint32_t dropColor = 0xFFFFFFFFu;
  int lengthVersion = 1;
  float streakLength = 0.2f;
  int widthVersion = 1;
  float streakWidth = 0.01f;
  float gravity = 10;
  float vel[3] = {0, -5, 0}, velVar[3] = {0, 0, 0};
  float fallHeight = 10;
  int splashVersion = 1, splashColorVersion = 1;
  uint32_t splashColor = 0xFFFFFFFFu;
  int sizeVersion = 1;
  float splashSize = 0.1f, splashOffset = 0.01f, splashTime = 0.2f, splashTimeVar = 0;
  int dropCount = 100, splashCount = 20, seed = 1;
  // Curve records; an empty one is the single cubic 0, 1, 0, 0.
  Bytes lengthCurve, widthCurve, red, green, blue, alpha, sizeCurve;
  int shaderVersion = 6, textureRef = 0, shader = 0;
  bool sorted = false;
  float lightingPower = 0, sunLightPower = 0, ambientLightPower = 0;
  float emitterRadius = 0;
  int emitterVersion = 2;
};

// 312 bytes with every curve a single cubic.
Bytes rain_ps_blob(const RainPsBlobDesc &d);
} // namespace testsupport
