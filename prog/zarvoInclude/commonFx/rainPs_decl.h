// The parameter records of RainPs as its blob carries them: class version
// 1, then RainPsParams version 2 with its drop (1), streak length (1),
// streak width (1), splash (1), splash colour (1) and splash size (1)
// structures, the seed, the shared 40-byte shader record (version 6) with
// the three lighting powers, then the emitter block.
#pragma once

#include <commonFx/cubicCurve.h>
#include <commonFx/stdFxShaderParams.h>
#include <math/color.h>
#include <math/point3.h>

class BaseParamScriptLoadCB;
class FxBlobReader;

// A colour and one curve per channel over the splash's life.
struct RainPsColor
{
  enum
  {
    VERSION = 1,
  };
  E3DCOLOR color{0xFFFFFFFFu};
  CubicCurveSampler red, green, blue, alpha;

  RainPsColor();
  bool load(FxBlobReader &rd);
};

struct RainPsParams
{
  enum
  {
    VERSION = 2,
  };

  int atlasColumns = 1, atlasRows = 1;
  E3DCOLOR dropColor{0xFFFFFFFFu};
  float streakLength = 0;
  CubicCurveSampler streakLengthCurve;
  float streakWidth = 0;
  CubicCurveSampler streakWidthCurve;
  float gravity = 0;
  Point3 velocity{0, 0, 0}, velocityVar{0, 0, 0};
  float fallHeight = 0;
  RainPsColor splashColor;
  float splashSize = 0;
  CubicCurveSampler splashSizeCurve;
  float splashOffset = 0;
  float splashTime = 0, splashTimeVar = 0;
  int dropCount = 0, splashCount = 0;
  int seed = 0;
  // texture, shader kind and the sorted flag are what rain uses.
  StdFxShaderParams shader;

  RainPsParams();
  // Reads the structure from its version through the shader record (the
  // texture resolved through `cb`); false (reader failed, nothing taken) on
  // any fault.
  bool load(FxBlobReader &rd, BaseParamScriptLoadCB *cb);
};
