// AnimPlanesFx and AnimPlanes2Fx blobs for tests, fuzz seeds and
// benchmarks, written field by field with FxBlobWriter: the class block,
// the parameters with the shader block and the plane descriptions, the
// visibility sphere and the emitter. One description type serves both
// classes; each writer takes the fields its class's records hold.
#pragma once

#include <testSupport/fxBlobWriter.h>

#include <stdint.h>

#include <functional>
#include <vector>

namespace testsupport
{
struct AnimPlaneTimeDesc
{
  float timeScale = 1, offsetFrom = 0, offsetTo = 0;
  int mode = 1; // clamp
};

struct AnimPlaneDesc
{
  enum
  {
    // Curve numbers of `curve` and of `times`' owners.
    CURVE_ALPHA = 0,
    CURVE_BRIGHTNESS = 1,
    CURVE_RED = 2,  // then green, blue
    CURVE_SIZE = 5, // then width, height, rotateX, rotateZ, spin, offsetX, offsetY, offsetZ
    TIME_ALPHA = 0,
    TIME_BRIGHTNESS = 1,
    TIME_RGB = 2,
    TIME_SIZE = 3, // then the other scalars in the same order
    SCALAR_SIZE = 0,
    SCALAR_WIDTH,
    SCALAR_HEIGHT,
    SCALAR_ROTATE_X,
    SCALAR_ROTATE_Z,
    SCALAR_SPIN,
    SCALAR_OFFSET_X,
    SCALAR_OFFSET_Y,
    SCALAR_OFFSET_Z,
  };
  int version = 0; // 0: the class's own (5, or 4 for AnimPlanes2Fx)
  float life = 1, lifeVar = 0, startDelay = 0, startDelayVar = 0;
  bool repeat = false, repeatWithoutEmitter = false; // the second only in AnimPlanesFx
  float repeatDelay = 0, repeatDelayVar = 0;
  unsigned color = 0xFFFFFFFFu;
  float alphaFactor = 1;
  // Writes curve i (see above); the constant 1 by default.
  std::function<void(FxBlobWriter &, int)> curve;
  AnimPlaneTimeDesc times[12];
  float values[9] = {1, 1, 1, 0, 0, 0, 0, 0, 0};
  float texLeft = 0, texTop = 0, texWidth = 1024, texHeight = 1024;
  bool useEmitterPos = false, alignToNormal = false;
  bool randomSpinOnNormal = false; // AnimPlanesFx only
  bool attachToEmitter = false;
  float startAngle = 0, startAngleVar = 0;
  bool randomSpinDir = false;
  float offset[3] = {0, 0, 0};
  int facing = 0;
  float cameraOffset = 0;
  int framesX = 1, framesY = 1; // AnimPlanes2Fx only
  float frameRate = 1;
};

struct AnimPlanesBlobDesc
{
  int classVersion = 2, paramsVersion = 1, seed = 1;
  int textureRef = 0, shader = 0;
  bool sorted = false, useColorMult = false, useAltPass = false;
  float softness = 0, lightingPower = 0, sunLightPower = 0, ambientLightPower = 0;
  std::vector<AnimPlaneDesc> planes;
  enum : int32_t
  {
    COUNT_OF_PLANES = INT32_MIN,
  };
  int32_t planeCount = COUNT_OF_PLANES; // what the blob says; planes.size() by default
  float sphere[4] = {0, 0, 0, 1};       // centre, radius
  float emitterRadius = 0, emitterHeight = 0, emitterWidth = 0, emitterDepth = 0;
  bool emitterVolume = false;
  int emitterGeometry = 0;
};

Bytes anim_planes_blob(const AnimPlanesBlobDesc &d);
Bytes anim_planes2_blob(const AnimPlanesBlobDesc &d);
} // namespace testsupport
