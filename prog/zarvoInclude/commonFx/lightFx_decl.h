// The parameter records of "LightFx": the light's period, its colour with
// the curves over the period, and its radius. In a blob, after the class
// version 1: the light block (version 2: period, one-shot flag), the colour
// block (version 1: 0xAARRGGBB colour, scale, red, green, blue and intensity
// curves), the radius block (version 1: radius, radius curve) and a
// visibility sphere (version 1) the light does not keep.
#pragma once

#include <commonFx/cubicCurve.h>
#include <math/color.h>

struct LightFxColor
{
  E3DCOLOR color{0xFFFFFFFFu};
  float scale = 0;
  CubicCurveSampler rFunc, gFunc, bFunc, intensityFunc;
};

struct LightFxParams
{
  float period = 0;
  bool oneShot = false;
  LightFxColor color;
  float radius = 0;
  CubicCurveSampler radiusFunc;
};
