// TrailFx: ribbons fed point by point by a client, and the trail path
// (StdTrailPath) that TrailFlowFx shares with it.
//
// A trail path is a ring of timed points, newest first. Points that come
// faster than one segment time only move the newest point; after a longer
// gap the ring gains evenly timed filler points on a Bezier curve through
// the four most recent key points. Points older than the life time drop
// off the tail (one expired point stays as the tail's end).
//
// Blob (class version 1): the parameters (version 6), the colour block
// (version 1, four curves), the 40-byte shader record and three lighting
// powers. A bad blob logs one error and leaves the effect as it was.
#pragma once

#include <commonFx/baseEffect.h>
#include <commonFx/cubicCurve.h>
#include <commonFx/stdFxShaderParams.h>
#include <libFx/effectsInterface.h>
#include <math/color.h>
#include <math/point3.h>

#include <math.h>

class FxBlobReader;

struct TrailPathPoint
{
  Point3 pos, vel, extra;
  float time;
};
static_assert(sizeof(TrailPathPoint) == 40);

struct StdTrailPath
{
  TrailPathPoint *points = nullptr; // the ring, `capacity` of them, from midmem
  int capacity = 0;
  int firstPoint = 0; // ring index of the newest point
  int numPoints = 0;
  float curTime = 0;
  float segmentTime = 0;
  float lifeTime = 0;
  int keyPoint[4] = {}; // keyPoint[3] is the newest point

  StdTrailPath() = default;
  StdTrailPath(const StdTrailPath &o) { copyFrom(o); }
  StdTrailPath &operator=(const StdTrailPath &o);
  ~StdTrailPath() { freePoints(); }

  // A ring of `cap` points (reallocated only when the capacity differs),
  // emptied, with the effect's timing.
  void reset(int cap, float life_time, int max_points);
  void freePoints();
  void clear() { firstPoint = numPoints = 0, curTime = 0; }

  // The ring index of the k-th newest point.
  int at(int k) const { return (firstPoint + k) % capacity; }
  const TrailPathPoint &point(int k) const { return points[at(k)]; }

  void addPoint(const Point3 &pos, const Point3 &vel, const Point3 &extra);
  void move(float dt);
  // The clock, expiry and tail cut of one update; true when the path time
  // was moved back by 1000 s (callers move their own times with it).
  bool age(float dt);
  // Keeps the points stamped after `cutoff`, plus one as the tail's end.
  void cutTail(float cutoff);

  enum
  {
    REBASE_TIME = 1000,
  };

private:
  void copyFrom(const StdTrailPath &o);
  void repairFiller(int slot);
  void interpolate(int older, int newer, const Point3 *c1pos, const Point3 *c2pos, const Point3 *c1vel, const Point3 *c2vel);
};

// Limited to [0, 1]; NaN gives 0 (it fails the first compare). Plain
// compares compile to min and max instructions, where GCC calls libm's
// fminf and fmaxf for every channel of every point.
inline float trail_sat(float c)
{
  return c > 0.f ? (c < 1.f ? c : 1.f) : 0.f;
}
// The byte of a channel value: floor(256 c), 0 from 0 down (and for NaN),
// 255 from 1 up.
inline unsigned trail_byte(float c)
{
  const int b = (int)(256.f * trail_sat(c));
  return b > 255 ? 255u : (unsigned)b;
}

// Quads of a trail render written straight into the effects renderer's
// quad buffer, reserved in batches of at most getMaxQuadCount().
struct TrailQuadWriter
{
  EffectsInterface::StdParticleVertex *v = nullptr;
  int numQuads = 0, totalQuads = 0;

  // Reserves the first batch of `total`; false when nothing can be written.
  bool begin(int total);
  // Previous B, previous A, current A, current B; false once out of room.
  bool put(const EffectsInterface::StdParticleVertex &pa, const EffectsInterface::StdParticleVertex &pb,
           const EffectsInterface::StdParticleVertex &a, const EffectsInterface::StdParticleVertex &b)
  {
    if (numQuads == 0 && !refill()) return false;
    v[0] = pb, v[1] = pa, v[2] = a, v[3] = b;
    v += 4;
    numQuads--;
    return true;
  }
  // The next batch once the reserved quads are written.
  bool refill();
  // Asserts that every reserved quad was written.
  void finish();
};

// The slot table of a trail class: `n` slots, old ones kept as far as they go.
template<typename T> void trail_resize_table(T *&tab, int &count, int n)
{
  if (n == count) return;
  T *t = n > 0 ? new T[n] : nullptr;
  for (int i = 0; i < n && i < count; i++) t[i] = tab[i];
  delete[] tab;
  tab = t;
  count = n;
}

// The texture a 40-byte shader record (from its first byte) refers to,
// resolved through `cb` once the rest of the blob has been read: a managed
// texture id holding one reference, or -1. Anything else the reference
// stood for is given back.
int trail_resolve_texture(const char *record, BaseParamScriptLoadCB *cb);

inline bool trail_additive_kind(int kind)
{
  return kind == 1 || kind == 2 || kind == 4;
}

struct TrailFxColor
{
  E3DCOLOR color{0xFFFFFFFFu};
  float scale = 1;
  CubicCurveSampler rFunc, gFunc, bFunc, aFunc;

  TrailFxColor();
  bool load(FxBlobReader &rd);
};

// What both trail classes' parameters open with.
struct TrailParamsHead
{
  int numTrails = 0;
  int maxPoints = 0;
  float lifeTime = 0;
  int textureRows = 1;
  float textureTile = 1;
  float scrollSpeed = 0;

  int ringCapacity() const { return (maxPoints > 2 ? maxPoints : 2) + 1; }
  // Reads the six fields; false (the reader failed) when the rings of all
  // slots would pass the limits below.
  bool load(FxBlobReader &rd);
};

struct TrailFxParams : TrailParamsHead
{
  float additiveAlphaScale = 1;
  TrailFxColor color;
  StdFxShaderParams shaderParams;
  float lightingPower = 0, sunLightPower = 0, ambientLightPower = 0;
};

// Limits on what a blob may ask for: the rings of all slots together.
enum
{
  TRAIL_MAX_SLOTS = 1 << 16,
  TRAIL_MAX_RING_POINTS = 1 << 20,
};

class TrailFxEffect final : public BaseTrailEffect
{
public:
  struct Trail : StdTrailPath
  {
    float vStart = 0, vEnd = 1;
    float uOffset = 0;
    uint8_t alpha = 255;
    bool inUse = false;
    float fadeEnd = 0, fadeTime = 0;
    bool locked = false;
    uint8_t fadeState = 0; // 0 none, 1 fading, 2 fade complete
    bool fitTex = false;
  };

  TrailFxEffect() = default;
  TrailFxEffect(const TrailFxEffect &o);
  ~TrailFxEffect() override;
  TrailFxEffect &operator=(const TrailFxEffect &) = delete;

  TrailFxEffect *clone() override;
  bool loadParamsData(const char *data, int len, BaseParamScriptLoadCB *cb) override;
  void setParam(unsigned, void *) override {}
  void *getParam(unsigned, void *) override { return nullptr; }
  void update(float dt) override;
  void render(unsigned stage) override;

  int getNewTrailId(const Color4 &color, int row) override;
  void addTrailPoint(int id, const Point3 &pos, const Point3 &vel, const Point3 &extra) override;
  void addTrailPoint(const Point3 &pos, const Point3 &vel, const Point3 &extra) override;
  void fadeTrail(int id, float time) override;
  void fitTexture() override;
  void unlock(int id) override;
  bool isLocked(int id) override;

  bool validId(int id) const { return id >= 0 && id < numTrails; }
  bool isFree(int id) const { return trails[id].locked || (!trails[id].inUse && trails[id].numPoints == 0); }

  TrailFxParams par;
  int numTrails = 0; // slots in `trails`
  Trail *trails = nullptr;
};

// Registers the "TrailFx" class with the effect resource factory.
bool register_trail_fx_factory();
