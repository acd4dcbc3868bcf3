// LeavesPs blobs for tests, fuzz seeds and benchmarks, written field by
// field with FxBlobWriter: the class version, the leaves structure, the
// lighting powers and the emitter.
#pragma once

#include <testSupport/fxBlobWriter.h>

namespace testsupport
{
struct LeavesPsBlobDesc
{
  int classVersion = 1, leavesVersion = 3;
  int atlasColumns = 1, atlasRows = 1;
  float size = 0.1f, sizeVar = 0, surfaceOffset = 0.01f;
  float life = 5, fadeIn = 0, fadeOut = 0;
  float swingDist = 1, swingDistVar = 0, fall = 0.5f, fallVar = 0, swingTime = 1, swingTimeVar = 0;
  float swingDeviation = 0, minTimeFactor = 0.1f;
  int leafCount = 10, seed = 1;
  // The swing progress curve record; empty: the single cubic 0, 1, 0, 0.
  Bytes progressCurve;
  int textureRef = 0, shader = 0;
  bool sorted = false;
  float lightingPower = 0, sunLightPower = 0, ambientLightPower = 0;
  float emitterRadius = 0;
  bool emitterVolume = false;
  int emitterGeometry = 0, emitterVersion = 2;
};

// 152 bytes with the single-cubic curve.
Bytes leaves_ps_blob(const LeavesPsBlobDesc &d);
} // namespace testsupport
