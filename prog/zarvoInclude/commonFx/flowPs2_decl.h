// FlowPs2: a pooled flow of camera-facing quads. The parameter records of
// its blob and its particle record (the effect is in commonFx/flowPs2.h).
//
// Blob (class version 2): the parameters (version 13) holding the colour
// block (version 4, five curves) and the size block (version 1, one curve),
// then the visibility sphere and the emitter block. Fields, in order:
//   frames x, y; colour: color1, color2, scale, additive alpha factor,
//   red, green, blue, alpha and parameter curves; size: half size,
//   velocity stretch, size curve; life, life variance, random velocity,
//   normal velocity, start velocity (3), gravity, velocity damping, angle
//   spread, rotation speed (turns/s), rotation damping, random phase,
//   animation speed, particle count, seed, texture ref, normal-map ref,
//   shader, normal-map mode, sorted, colour multiplier used, multiplier
//   mode, burst, external spawn factor, turbulence scale, time speed and
//   strength, wind influence, lighting, sun and ambient powers, late stage,
//   softness, four reserved flags.
#pragma once

#include <commonFx/cubicCurve.h>
#include <math/color.h>
#include <math/point3.h>

#include <stdint.h>

struct FlowPsColor2
{
  enum
  {
    VERSION = 4
  };
  E3DCOLOR color1{0xFFFFFFFFu}, color2{0xFFFFFFFFu};
  float scale = 1, additiveAlphaFactor = 1;
  CubicCurveSampler red, green, blue, alpha, param;
};

struct FlowPsSize2
{
  enum
  {
    VERSION = 1
  };
  float halfSize = 0, velocityStretch = 0;
  CubicCurveSampler sizeOverLife;
};

struct FlowPs2Params
{
  enum
  {
    VERSION = 13
  };
  int framesX = 1, framesY = 1;
  FlowPsColor2 color;
  FlowPsSize2 size;
  float life = 0, lifeVar = 0;
  float randomVel = 0, normalVel = 0;
  Point3 startVel{0, 0, 0};
  float gravity = 0, velDamping = 0;
  float angleSpread = 0, rotSpeed = 0, rotDamping = 0;
  float randomPhase = 0, animSpeed = 0;
  int particleCount = 0;
  int seed = 0;
  int texRef = -1, normalMapRef = -1; // reference numbers as read
  int texture = -1, normalMap = -1;   // managed texture ids, -1 for none
  int shader = 0, normalMapMode = 0;
  bool sorted = false, useColorMult = false;
  int colorMultMode = 0; // 1: applied at spawn; else at render
  bool burst = false;
  float externalSpawnFactor = 1;
  float turbScale = 0, turbTimeSpeed = 0, turbStrength = 0;
  float windInfluence = 0;
  float lightingPower = 0, sunLightPower = 0, ambientLightPower = 0;
  bool lateStage = false;
  float softness = 0;
  bool reserved[4] = {};

  // The record at the reader's position; references stay unresolved.
};

struct FlowPs2Particle
{
  Point3 pos, vel;
  float angle, rotSpeed, phase;
  bool alive;
  float lifeLeft, lifeTotal;
  float r, g, b, a;
};
