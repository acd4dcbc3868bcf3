// LightningFx: short-lived electric arcs. spawnArcLine takes a free slot
// and builds a jagged polyline from start to end: a quadratic curve through
// both with the given start tangent, disturbed by random walks that vanish
// at the ends. The arc fades out over a randomised life and is drawn as a
// camera-facing ribbon through the triangle batcher.
//
// Blob (class version 1): the parameters (version 1) and the 40-byte shader
// record. A bad blob logs one error and leaves the effect as it was.
#pragma once

#include <commonFx/baseEffect.h>
#include <commonFx/stdFxShaderParams.h>
#include <math/point3.h>

struct LightningFxParams
{
  int numArcs = 0;
  int maxSegments = 1;
  float segmentLength = 0;
  int textureRows = 1;
  float width = 0, widthVar = 0;
  float displacement = 0;
  float textureTile = 1;
  float scrollSpeed = 0;
  float additiveAlphaScale = 1;
  float lifeTime = 0, lifeTimeVar = 0;
  int seed = 0;
};

struct LightningArcPoint
{
  Point3 pos, dir;
  float u;
};
static_assert(sizeof(LightningArcPoint) == 28);

class LightningFxEffect final : public BaseArcEffect
{
public:
  enum
  {
    // The triangle batcher takes 1024 faces at a time: an arc of more
    // segments could not be drawn.
    MAX_SEGMENTS = 500,
    MAX_ARCS = 1 << 16,
    MAX_ARC_POINTS = 1 << 20, // all slots together
  };

  struct Bolt
  {
    LightningArcPoint *points = nullptr; // maxSegments + 1, from midmem
    int capacity = 0;
    int numPoints = 0; // 0: free
    float fade = 0, fadeSpeed = 0;
    float color[3] = {};
    float alpha = 0;
    float vStart = 0, vEnd = 1, uOffset = 0;
    float width = 0;

    Bolt() = default;
    Bolt(const Bolt &o) { *this = o; }
    Bolt &operator=(const Bolt &o);
    ~Bolt() { resize(0); }
    void resize(int cap);
  };

  LightningFxEffect();
  LightningFxEffect(const LightningFxEffect &o);
  ~LightningFxEffect() override;
  LightningFxEffect &operator=(const LightningFxEffect &) = delete;

  LightningFxEffect *clone() override;
  bool loadParamsData(const char *data, int len, BaseParamScriptLoadCB *cb) override;
  void setParam(unsigned, void *) override {}
  void *getParam(unsigned, void *) override { return nullptr; }
  void update(float dt) override;
  void render(unsigned stage) override;
  void spawnArcLine(const Point3 &start, const Point3 &tangent, const Point3 &end, float width_scale, const Color4 &color,
                    int row) override;

  int rnd();

  LightningFxParams par;
  StdFxShaderParams shaderParams;
  int numArcs = 0;
  Bolt *arcs = nullptr;
};

// Registers the "LightningFx" class with the effect resource factory.
bool register_lightning_fx_factory();
