// AnimPlanesFx: animated planes. A fixed set of textured quads, one per
// plane description, each waiting out a delay, living a randomised time and
// possibly repeating, its size, shape, turn, offset and colour read from
// curves at its own curve time. AnimPlanes2Fx (animPlanes2Fx.h) is the twin
// class with frame grids; AnimPlanesFxBase holds what the two share.
//
// Blob (class version 2): the parameters (version 1: seed, the shader block,
// plane count, the descriptions, version 5 each), the visibility sphere and
// the emitter block. A blob that is cut short, has a wrong version, a
// negative plane count or more planes than its bytes can hold logs one error
// line and leaves the effect inert (no planes).
//
// Plane states, by `life`: -2 waiting for an emitter to start it; above 0
// active (delayed while `age` < 0, drawn while 0 <= `age` < `life`); -1
// finished for good (so is any other life not above 0).
#pragma once

#include <commonFx/baseEffect.h>
#include <commonFx/cubicCurve.h>
#include <commonFx/staticVisSphere.h>
#include <commonFx/stdFxShaderParams.h>
#include <math/bbox.h>
#include <math/color.h>
#include <math/matrix.h>
#include <math/point3.h>
#include <memory/memAlloc.h>

#include <new>

struct StandardFxParticle;
class FxBlobReader;

// An owned array of descriptions: constructed in place, destroyed by clear.
template<typename T> struct SimpleTab
{
  T *data = nullptr;
  int count = 0;

  SimpleTab() = default;
  SimpleTab(const SimpleTab &o) { copyFrom(o); }
  SimpleTab &operator=(const SimpleTab &o)
  {
    if (this != &o) clear(), copyFrom(o);
    return *this;
  }
  ~SimpleTab() { clear(); }

  // Null data and count 0 for n below 1.
  void resize(int n)
  {
    clear();
    if (n < 1) return;
    data = (T *)memalloc_default(sizeof(T) * (size_t)n);
    for (int i = 0; i < n; i++) new (data + i) T();
    count = n;
  }
  void clear()
  {
    for (int i = 0; i < count; i++) data[i].~T();
    if (data) memfree_default(data);
    data = nullptr, count = 0;
  }
  void swap(SimpleTab &o)
  {
    T *d = data;
    const int n = count;
    data = o.data, count = o.count;
    o.data = d, o.count = n;
  }

private:
  void copyFrom(const SimpleTab &o)
  {
    if (o.count < 1) return;
    data = (T *)memalloc_default(sizeof(T) * (size_t)o.count);
    for (int i = 0; i < o.count; i++) new (data + i) T(o.data[i]);
    count = o.count;
  }
};

// How a plane's life fraction becomes a curve's time (20 bytes, version 1).
struct AnimPlaneCurveTime
{
  enum
  {
    MODE_REPEAT = 0,
    MODE_CLAMP = 1,
    MODE_ACCUMULATE = 2, // any other mode reads the curve unbounded
  };
  float timeScale = 1, offsetFrom = 0, offsetTo = 0;
  int mode = MODE_REPEAT;

  bool load(FxBlobReader &rd);
};

// A curve with its own time (version 1).
struct AnimPlaneCurve
{
  CubicCurveSampler curve;
  AnimPlaneCurveTime time;

  bool load(FxBlobReader &rd);
};

struct AnimPlaneColor
{
  E3DCOLOR color{0xFFFFFFFFu};
  // The alpha scale of shaders 1, 2 and 4, in place of plain alpha.
  float alphaFactor = 1;
  AnimPlaneCurve alphaCurve, brightnessCurve;

  bool load(FxBlobReader &rd);
};

// Multipliers of the colour's channels over life, on one shared time.
struct AnimPlaneRgbCurves
{
  CubicCurveSampler red, green, blue;
  AnimPlaneCurveTime time;

  bool load(FxBlobReader &rd);
};

// `value` times its curve at the plane's curve time.
struct AnimPlaneScalar
{
  float value = 0;
  CubicCurveSampler curve;
  AnimPlaneCurveTime time;

  // Advances `ptr` and reduces `len` past the record; false (one error line,
  // nothing advanced) when it is cut short or has another version.
  bool load(const char *&ptr, int &len, BaseParamScriptLoadCB *cb);
  bool load(FxBlobReader &rd);
};

// Seconds; each variation is applied as mean + s x var, s uniform in [-1, 1).
struct AnimPlaneLife
{
  float life = 0, lifeVar = 0;
  float startDelay = 0, startDelayVar = 0;
  bool repeat = false;
  // With `repeat` and no emitter, a plane at the end of its life is kept
  // (and goes on ageing) instead of waiting for an emitter.
  bool repeatWithoutEmitter = false;
  float repeatDelay = 0, repeatDelayVar = 0;

  bool load(FxBlobReader &rd);
  // The fields after the version; AnimPlanes2Fx's record lacks the flag.
  bool loadFields(FxBlobReader &rd, bool with_keep_flag);
};

struct AnimPlanePlacement
{
  enum
  {
    FACING_CAMERA = 0,
    FACING_AXIS = 1, // any other: the quad lies in the plane's x-z plane
  };
  // The texture rectangle, in 1/1024 of the texture.
  float texLeft = 0, texTop = 0, texWidth = 1024, texHeight = 1024;
  bool useEmitterPos = false, alignToNormal = false, randomSpinOnNormal = false, attachToEmitter = false;
  float startAngle = 0, startAngleVar = 0; // turns
  bool randomSpinDir = false;
  Point3 offset{0, 0, 0};
  int facing = FACING_CAMERA;
  float cameraOffset = 0;

  bool load(FxBlobReader &rd);
  // The fields after the version; AnimPlanes2Fx's record lacks
  // randomSpinOnNormal (read as true: its planes always turn).
  bool loadFields(FxBlobReader &rd, bool with_spin_flag);
};

// What both classes' descriptions hold between the life and the placement
// records: the colour, the channel curves and the nine scalars.
struct AnimPlaneLook
{
  AnimPlaneColor color;
  AnimPlaneRgbCurves rgb;
  AnimPlaneScalar size, width, height, rotateX, rotateZ, spin, offsetX, offsetY, offsetZ;

  bool load(FxBlobReader &rd);
};

// One plane's description (version 5): life, look, placement.
struct AnimPlaneParams : AnimPlaneLook
{
  AnimPlaneLife life;
  AnimPlanePlacement placement;

  enum
  {
    VERSION = 5,
    MIN_BLOB_SIZE = 612, // every curve a 12-byte constant
  };
  bool load(FxBlobReader &rd);
};

// The state and drawing shared by both animated-planes classes. The plane
// records and drawing records are sized once per load, one per description.
class AnimPlanesFxBase : public BaseEffectObject
{
public:
  struct AnimPlane
  {
    float age = 0;               // seconds since the plane became visible; negative while delayed
    float life = -2;             // see the states above
    TMatrix tm = TMatrix::IDENT; // axes and position in the effect's space
    float startAngle = 0, spinSign = 1;
    // Random values of the curves: size, alpha, brightness, colour, turns,
    // spin, width, height, offsets.
    float rnd[9] = {};
  };

  AnimPlanesFxBase();
  AnimPlanesFxBase(const AnimPlanesFxBase &o);
  ~AnimPlanesFxBase() override;
  AnimPlanesFxBase &operator=(const AnimPlanesFxBase &) = delete;

  bool loadParamsData(const char *data, int len, BaseParamScriptLoadCB *cb) override;
  void setParam(unsigned id, void *value) override;
  void *getParam(unsigned id, void *value) override;

  // A curve's value at the plane's curve time: `life_frac` is age / life,
  // `rnd` the plane's random value for this curve.
  static float evalCurve(const CubicCurveSampler &curve, const AnimPlaneCurveTime &time, float life_frac, float rnd);

  // One draw of the effect's own sequence: 0..32767.
  int rnd();

  int seed = 0;
  StdFxShaderParams shaderParams;
  BaseParticleFxEmitter *emitter = nullptr;
  StaticVisSphere visSphere;
  TMatrix tm;
  float scale = 1;
  Color3 colorMult{1, 1, 1};
  AnimPlane *planes = nullptr;
  int planeCount = 0;
  StandardFxParticle *flatParts = nullptr;
  int flatPartCount = 0;
  int *sortOrder = nullptr;
  int sortOrderCount = 0;

protected:
  // The class's descriptions: `n` read into a fresh table (false, with the
  // reader failed, on a bad record), and dropped.
  virtual bool readDescs(FxBlobReader &rd, int n) = 0;
  virtual void clearDescs() = 0;
  // Names the blob in error lines; the least size of a description.
  virtual const char *blobName() const = 0;
  virtual int descMinSize() const = 0;

  // Starts one appearance `delay` seconds from now, spending the draws of a
  // start; nothing (false) without an emitter. `spin_on_normal` turns a
  // plane aligned to the normal by a random angle about it. `emitted` gets
  // the emitted point.
  bool startPlane(AnimPlane &p, const AnimPlaneLife &life, const AnimPlanePlacement &pl, bool spin_on_normal, float delay,
                  Point3 &emitted);

private:
  // Frees the run-time arrays and makes `n` waiting planes with zeroed
  // drawing records and no draw order.
  void resetPlanes(int n);
  void freePlanes();
  void releaseTexture();
};

// One class's descriptions behind the base's hooks.
template<typename Params> class AnimPlanesFxWith : public AnimPlanesFxBase
{
public:
  SimpleTab<Params> descs;

protected:
  bool readDescs(FxBlobReader &rd, int n) override
  {
    descs.resize(n);
    for (int i = 0; i < descs.count; i++)
      if (!descs.data[i].load(rd)) return false;
    return true;
  }
  void clearDescs() override { descs.clear(); }
  int descMinSize() const override { return Params::MIN_BLOB_SIZE; }
};

class AnimPlanesFxEffect final : public AnimPlanesFxWith<AnimPlaneParams>
{
public:
  AnimPlanesFxEffect();
  AnimPlanesFxEffect(const AnimPlanesFxEffect &o) = default;

  AnimPlanesFxEffect *clone() override;
  void *getParam(unsigned id, void *value) override;
  void update(float dt) override;
  // Pass 2, or pass 6 with the shader block's alternative pass.
  void render(unsigned render_type) override;
  void spawnPart(AnimPlane &p, AnimPlaneParams &par, float delay);

  BBox3 bbox; // the live planes, in the effect's own space

protected:
  const char *blobName() const override { return "AnimPlanesFx"; }
};

// Registers the "AnimPlanesFx" class with the effect resource factory.
bool register_anim_planes_fx_factory();
