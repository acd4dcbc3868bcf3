// BloodPs and Blood2Ps blobs for tests, fuzz seeds and
// benchmarks, written field by field with FxBlobWriter. The two blood
// classes share one description; each writer puts in the fields of its own
// class version (Blood2Ps adds the frame split and wall angle at the front,
// useEmitter in place of maxSurfaceAngle and, with useEmitter, the emitter
// block at the end).
#pragma once

#include <testSupport/fxBlobWriter.h>

#include <functional>

namespace testsupport
{
// The version-6 standard shader block with its lighting powers: 52 bytes.
struct StdFxShaderBlockDesc
{
  int version = 6;
  int textureRef = 0, shader = 0, shaderParam = 0;
  bool sorted = false, useColorMult = false, useAltPass = false;
  float softness = 0;
  float lightingPower = 0, sunLightPower = 0, ambientLightPower = 0;
};
void std_fx_shader_block(FxBlobWriter &w, const StdFxShaderBlockDesc &d);

struct BloodPsBlobDesc
{
  int classVersion = -1; // -1: the writer's own class version (1 or 2)
  int paramsVersion = 3;
  int framesX = 1, framesY = 1;
  int floorFrames = 1, wallFrames = 1;
  float wallAngle = 45;
  unsigned dropColor = 0xFFFFFFFFu;
  float dropLength = 0.1f, dropWidth = 0.05f;
  float gravity = 10, speed = 0, speedSpread = 0, spread = 0, fallHeight = 5, splashLead = 0;
  unsigned splashColor = 0xFFFFFFFFu;
  float splashSize = 0.5f, splashOffset = 0, splashLife = 1, splashLifeSpread = 0;
  float spawnRate = 1, maxSurfaceAngle = 30;
  bool useEmitter = false;
  int dropCount = 8, splashCount = 8, seed = 1;
  StdFxShaderBlockDesc shader;
  // Writes curve i: drop length, drop width, splash red, green, blue,
  // alpha, splash size. The constant 1 by default.
  std::function<void(FxBlobWriter &, int)> curve;
  float emitterRadius = 0;
  int emitterGeometry = 0;
};

Bytes blood_ps_blob(const BloodPsBlobDesc &d);
Bytes blood2_ps_blob(const BloodPsBlobDesc &d);

} // namespace testsupport
