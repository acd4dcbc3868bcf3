// The parameter record of LeavesPs as its blob carries it: class version 1,
// then the leaves structure version 3 (18 fields, the swing progress curve,
// texture, shader kind, sorted flag and three lighting powers), then the
// emitter block.
#pragma once

#include <commonFx/cubicCurve.h>

class BaseParamScriptLoadCB;
class FxBlobReader;

struct LeavesPsParams
{
  enum
  {
    VERSION = 3,
  };

  int atlasColumns = 1, atlasRows = 1;
  float size = 0, sizeVar = 0;
  float surfaceOffset = 0;
  float life = 0;
  float fadeIn = 0; // after loading: life minus the fade-in time
  float fadeOut = 0;
  float swingDist = 0, swingDistVar = 0;
  float fall = 0, fallVar = 0;
  float swingTime = 0, swingTimeVar = 0;
  float swingDeviation = 0;
  float minTimeFactor = 0;
  int leafCount = 0;
  int seed = 0;
  CubicCurveSampler progress;
  int texture = -1; // managed texture id, -1 for none
  int shader = 0;
  bool sorted = false;

  // Reads the structure from its version on; the texture reference number
  // goes to `tex_ref`, unresolved. False (reader failed) on any fault.
  bool load(FxBlobReader &rd, int &tex_ref);
};
