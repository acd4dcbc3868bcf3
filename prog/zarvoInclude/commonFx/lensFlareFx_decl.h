// The parameter records of "LensFlareFx", read in this order after the
// class version 1 (each record opens with its version; curves carry none):
//
//   LensFlareFxParams v3: life (LensFlareLife v2, 36 bytes), size (scalar),
//     brightness (curve), rotation (scalar, turns), viewAngle (degrees),
//     angleFade (bare curve), fadeStartDist, maxDist, seed, the 40-byte
//     shader record, the element count and the elements, then the three
//     lighting powers.
//   LensFlareScalar v1: scale, curve, time.   LensFlareCurve v1: curve, time.
//   LensFlareColorCurve v1: red, green, blue curves, one time.
//   LensFlareCurveTime v1 (20 bytes): timeScale, offsetMin, offsetMax, wrapMode.
//   LensFlareElement v2: colour (LensFlareElementColor v1: E3DCOLOR, alpha
//     and brightness curves, colour curve), size, width, height, rotation
//     and axisPos scalars, sprite (LensFlareElementSprite v1, 32 bytes).
//
// A curve's argument comes from the flare's life fraction through its
// time: x = fraction * timeScale minus an offset between offsetMin and
// offsetMax, then wrapped (0 repeat, 1 clamp, 2 accumulate, else none).
#pragma once

#include <commonFx/cubicCurve.h>
#include <commonFx/stdFxShaderParams.h>
#include <math/color.h>

class FxBlobReader;

struct LensFlareCurveTime
{
  float timeScale = 1, offsetMin = 0, offsetMax = 0;
  int wrapMode = 0;
  bool load(FxBlobReader &rd);
};

struct LensFlareCurve
{
  CubicCurveSampler curve;
  LensFlareCurveTime time;
  LensFlareCurve();
  bool load(FxBlobReader &rd);
};

struct LensFlareScalar
{
  float scale = 1;
  CubicCurveSampler curve;
  LensFlareCurveTime time;
  LensFlareScalar();
  bool load(FxBlobReader &rd);
};

struct LensFlareColorCurve
{
  CubicCurveSampler red, green, blue;
  LensFlareCurveTime time;
  LensFlareColorCurve();
  bool load(FxBlobReader &rd);
};

struct LensFlareElementColor
{
  E3DCOLOR color{0xFFFFFFFFu};
  LensFlareCurve alpha, brightness;
  LensFlareColorCurve colorCurve;
};

struct LensFlareElementSprite
{
  float texX = 0, texY = 0, texW = 0, texH = 0;
  float rotationBase = 0, rotationVar = 0;
  bool randomDirection = false;
};

struct LensFlareElement
{
  LensFlareElementColor color;
  LensFlareScalar size, width, height, rotation, axisPos;
  LensFlareElementSprite sprite;
  bool load(FxBlobReader &rd);

  // The fewest bytes one element takes in a blob (every curve a constant).
  enum
  {
    MIN_BLOB_SIZE = 376,
  };
};

struct LensFlareLife
{
  float lifeTime = 0, lifeTimeVar = 0;
  float startDelay = 0, startDelayVar = 0;
  bool repeat = false;
  float repeatDelay = 0, repeatDelayVar = 0;
  float occlusionTestSize = 0;
};

struct LensFlareFxParams
{
  LensFlareLife life;
  LensFlareScalar size;
  LensFlareCurve brightness;
  LensFlareScalar rotation;
  float viewAngle = 0;
  CubicCurveSampler angleFade;
  float fadeStartDist = 0, maxDist = 0;
  int seed = 0;
  StdFxShaderParams shaderParams;
  LensFlareElement *elements = nullptr; // owned
  int elementCount = 0;
  float lightingPower = 0, sunLightPower = 0, ambientLightPower = 0;

  LensFlareFxParams();
  LensFlareFxParams(const LensFlareFxParams &o);
  LensFlareFxParams &operator=(const LensFlareFxParams &o);
  ~LensFlareFxParams() { freeElements(); }

  // The record at the reader's position; false (the reader failed, the
  // record as it was, the texture reference it took given back) when it
  // does not fit, has another version or counts more elements than fit.
  bool load(FxBlobReader &rd, BaseParamScriptLoadCB *cb);
  void freeElements();
};
