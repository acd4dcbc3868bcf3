// The parameter record of "FlareFx". Its blob is 92 bytes: class version 1,
// then the record, version 3: size, colour (bytes blue, green, red, alpha),
// inner and outer cone angles in degrees, the fade depths near and far, the
// smallest screen size, the offset towards the camera, the 40-byte shader
// record and the three lighting powers.
#pragma once

#include <commonFx/stdFxShaderParams.h>
#include <math/color.h>

struct FlareFxParams
{
  float size = 0;
  E3DCOLOR color{0xFFFFFFFFu};
  // Half-angles in radians, within [0, pi].
  float innerAngle = 0, outerAngle = 0;
  float fadeNear = 0, fadeFar = 0;
  float minScreenSize = 0;
  float cameraOffset = 0;
  StdFxShaderParams shaderParams;
  float lightingPower = 0, sunLightPower = 0, ambientLightPower = 0;
};
