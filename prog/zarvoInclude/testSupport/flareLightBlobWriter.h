// LensFlareFx, FlareFx and LightFx blobs for tests, fuzz seeds and
// benchmarks, written field by field with FxBlobWriter. Curves are given as
// written curve records (FxBlobWriter's cubic, constant or segmented); an
// empty one is written as the writer's default for that curve.
#pragma once

#include <testSupport/fxBlobWriter.h>

#include <vector>

namespace testsupport
{
// The constant 1 as a curve record, and f(x) = x.
Bytes curve_const(float v);
Bytes curve_identity();

struct LensFlareTimeDesc
{
  int version = 1;
  float timeScale = 1, offsetMin = 0, offsetMax = 0;
  int wrapMode = 1;
};
struct LensFlareCurveDesc
{
  Bytes curve; // empty: the constant 1
  LensFlareTimeDesc time;
};
struct LensFlareScalarDesc
{
  float scale = 1;
  Bytes curve; // empty: the constant 1
  LensFlareTimeDesc time;
};
struct LensFlareElementDesc
{
  int version = 2;
  unsigned color = 0xFFFFFFFFu; // 0xAARRGGBB
  LensFlareCurveDesc alpha, brightness;
  Bytes red, green, blue; // empty: the constant 1
  LensFlareTimeDesc colorTime;
  LensFlareScalarDesc size, width, height, rotation, axisPos;
  float texX = 0, texY = 0, texW = 1024, texH = 1024;
  float rotationBase = 0, rotationVar = 0;
  bool randomDirection = false;
};
struct LensFlareBlobDesc
{
  int classVersion = 1, paramsVersion = 3, lifeVersion = 2;
  float lifeTime = 10, lifeTimeVar = 0, startDelay = 0, startDelayVar = 0;
  bool repeat = false;
  float repeatDelay = 0, repeatDelayVar = 0, occlusionTestSize = 1;
  LensFlareScalarDesc size, rotation;
  LensFlareCurveDesc brightness;
  float viewAngle = 60;
  Bytes angleFade; // empty: f(x) = x
  float fadeStartDist = 0, maxDist = 0;
  int seed = 1;
  int textureRef = 0, shader = 0, shaderVersion = 6;
  bool useColorMult = false;
  // The count written; -1: elements.size(), any other value as it is.
  int elementCount = -1;
  std::vector<LensFlareElementDesc> elements;
  float lightingPower = 0, sunLightPower = 0, ambientLightPower = 0;
  float emitterRadius = 0;
  int emitterGeometry = 2;
};
Bytes lens_flare_blob(const LensFlareBlobDesc &d);

struct FlareFxBlobDesc
{
  int classVersion = 1, paramsVersion = 3, shaderVersion = 6;
  float size = 1;
  unsigned color = 0xFFFFFFFFu;
  float innerAngle = 30, outerAngle = 90;
  float fadeNear = 100, fadeFar = 200;
  float minScreenSize = 0, cameraOffset = 0;
  int textureRef = 0, shader = 0;
  float lightingPower = 0, sunLightPower = 0, ambientLightPower = 0;
};
// 92 bytes.
Bytes flare_fx_blob(const FlareFxBlobDesc &d);

struct LightFxBlobDesc
{
  int classVersion = 1, lightVersion = 2, colorVersion = 1, radiusVersion = 1, sphereVersion = 1;
  float period = 1;
  bool oneShot = false;
  unsigned color = 0xFFFFFFFFu; // 0xAARRGGBB
  float scale = 255;
  Bytes rFunc, gFunc, bFunc, intensityFunc, radiusFunc; // empty: the constant 1
  float radius = 1;
};
Bytes light_fx_blob(const LightFxBlobDesc &d);
} // namespace testsupport
