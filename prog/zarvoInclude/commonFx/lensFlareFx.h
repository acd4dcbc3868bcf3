// LensFlareFx: screen-space sprites (the elements) along the line from a
// light's position on screen through the screen centre. The light lives for
// a while at a point its emitter picks; each life draws fresh random values
// for the position, the lifetime and every element. A flare fades by view
// angle, by distance and by how much of its light the GPU sees: a pattern
// of 14 points drawn at the light inside a samples-passed query, polled
// without stalling in the frame it was issued and the two after, then read
// once waiting. Visibility is samples / 14, at most 1.
//
// Passes 2, 5 and 7 test the light (cone, distance, clip, occlusion); 2 and
// 5 then draw, 8 and 9 draw with the visibility measured earlier. Missing
// test resources (the "occlusion_box" shader, its "box_matrix_line"
// variables, the point buffer) log one error and leave every flare fully
// visible.
#pragma once

#include <commonFx/baseEffect.h>
#include <commonFx/lensFlareFx_decl.h>
#include <math/color.h>
#include <math/matrix.h>
#include <math/point3.h>

#include <stdint.h>

class Vbuffer;
struct StandardFxParticle;
struct TMatrix4;

struct LensFlareElementState
{
  float rotationOffset; // turns
  float rotationDir;    // +1 or -1
  float r[9];           // r0..r8 in [0, 1)
};

class LensFlareFxEffect : public BaseEffectObject
{
public:
  LensFlareFxEffect();
  LensFlareFxEffect(const LensFlareFxEffect &o);
  ~LensFlareFxEffect() override;
  LensFlareFxEffect &operator=(const LensFlareFxEffect &) = delete;

  LensFlareFxEffect *clone() override;
  bool loadParamsData(const char *data, int len, BaseParamScriptLoadCB *cb) override;
  void setParam(unsigned id, void *value) override;
  void *getParam(unsigned id, void *value) override;
  void update(float dt) override;
  void render(unsigned stage) override;
  // True while the current visibility is above 0.05.
  bool getResult(unsigned id) override;
  // Gives back both queries; the next test makes new ones.
  void onDeviceReset() override;

  // A curve's value at the argument its time makes of the life fraction and
  // a random value in [0, 1).
  static float evalCurve(const CubicCurveSampler &curve, const LensFlareCurveTime &time, float life_fraction, float random);
  static float evalScalar(const LensFlareScalar &s, float life_fraction, float random)
  {
    return s.scale * evalCurve(s.curve, s.time, life_fraction, random);
  }

  // The shared test resources: made by the factory's first object, released
  // by destroyFactory. False (one error logged) when they cannot be made.
  static bool createVisTestVBuf();
  static void destroyVisTest();
  // Draws the pattern at `light_pos` for the current query.
  void renderLightObject(const Point3 &light_pos, const TMatrix4 &glob_tm);

  static Vbuffer *visTestVBuf;
  // Which query and visibility slot is current for every flare.
  static int lensFlareQueryIndex;
  // Set: a flare with a query only polls it and issues no new test.
  static bool renderAlreadyVisibileFlares;
  // Multiplies (rgb) and adds to (alpha) every element colour.
  static Color4 additionalLensFlareBrightness;

  LensFlareFxParams params;
  float coneCos = 0.999f;
  BaseParticleFxEmitter *emitter = nullptr; // one reference held
  TMatrix tm;
  float tmScale = 1;
  Color3 colorMult{1, 1, 1};
  int pendingFrames = 0;
  uintptr_t queries[2] = {0, 0}; // driver query ids, 0 for none
  float visibility[2] = {0, 0};
  float age = 0;
  float curLifeTime = -2; // -2 before the first life, -1 after the last
  float lifeRnd = 0;
  Point3 lightPos{0, 0, 0};
  LensFlareElementState *elemStates = nullptr;
  StandardFxParticle *quads = nullptr;
  int64_t elemCount = 0; // of both arrays

private:
  int rnd();
  void startLife(bool first);
  void occlusionStep(const Point3 &world_pos, const TMatrix4 &glob_tm);
  void readQuery(bool wait);
  void drawElements(unsigned stage, float dist, float dist_sq, float angle_fade, const float clip[4]);
  void freeArrays();
  void releaseQueries();
};

// Registers the "LensFlareFx" class with the effect resource factory.
bool register_lens_flare_fx_factory();
