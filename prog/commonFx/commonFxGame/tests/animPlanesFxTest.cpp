// AnimPlanesFx and AnimPlanes2Fx: blobs and loads (refused ones too), plane
// states and curve times, random sequences, parameters and the box, and
// drawing into the effects renderer on the recording fake driver; then the
// classes loaded from a written pack and cloned the way the GUI host does.
#include <commonFx/animPlanes2Fx.h>
#include <commonFx/animPlanesFx.h>
#include <commonFx/fxParams.h>
#include <commonFx/stdEmitter.h>

#include <3d/curView.h>
#include <3d/drv3d.h>
#include <3d/texMgr.h>
#include <gameRes/effectGameRes.h>
#include <gameRes/gameResSystem.h>
#include <gameRes/gameResources.h>
#include <gameRes/textureGameRes.h>
#include <libFx/effectsInterface.h>
#include <shaders/shaderBinDump.h>
#include <shaders/shaderGlobal.h>
#include <shaders/shaderVdecl.h>
#include <startup/globals.h>
#include <testSupport/animPlanesBlobWriter.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/fxShaderDump.h>
#include <testSupport/logRecorder.h>
#include <testSupport/resPackWriter.h>
#include <testSupport/tempDir.h>

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <memory>

using namespace testsupport;

namespace
{
// Stands in for the resource system while a blob loads: index 0 resolves to texId, anything else
// to null. Each resolved call adds a reference that the loader then owns, so a leak or a double
// release shows up in the texture's count.
struct RefCb final : BaseParamScriptLoadCB
{
  int texId = -1;
  // Counts the calls, including those answered with null.
  int asked = 0;
  void *getReference(int index) override
  {
    asked++;
    if (index != 0 || texId <= 0) return nullptr;
    acquire_managed_tex(texId); // the reference a resolved texture hands over
    // The id itself travels as the pointer value; the loader turns it back into a texture id.
    return (void *)(intptr_t)texId;
  }
};

// A managed texture the test holds one reference on; `start` is its count then.
struct HeldTexture
{
  BaseTexture *t;
  TEXTUREID id;
  int start;
  explicit HeldTexture(const char *name)
  {
    // The fake driver starts over here, so a HeldTexture has to be made before anything else the
    // test wants the driver to keep.
    fake_d3d::reset();
    t = d3d::create_tex(nullptr, 2, 2, 0, 1, name);
    id = register_managed_tex(name, t, -1);
    acquire_managed_tex(id);
    // Taken after the test's own reference, so a balanced test comes back to this number and not
    // to zero.
    start = get_managed_texture_refcount(id, -1);
  }
  ~HeldTexture()
  {
    // Undone in the reverse order of the constructor: the reference, then the id, then the texture
    // it names.
    release_managed_tex(id);
    unregister_managed_tex(id);
    t->destroy();
  }
  int refs() const { return get_managed_texture_refcount(id, -1); }
};

template<typename Fx> bool load(Fx &fx, const Bytes &b, BaseParamScriptLoadCB *cb = nullptr)
{
  // Without a callback the texture reference stays unresolved and the effect ends up with texture
  // -1.
  return fx.loadParamsData((const char *)b.data(), (int)b.size(), cb);
}

// An effect of either class: AnimPlanes2Fx when `second`.
std::unique_ptr<AnimPlanesFxBase> new_fx(bool second)
{
  if (second) return std::make_unique<AnimPlanes2FxEffect>();
  return std::make_unique<AnimPlanesFxEffect>();
}

Bytes blob_of(bool second, const AnimPlanesBlobDesc &d)
{
  // The two classes read different description versions, so a blob has to be written for the class
  // that will load it.
  return second ? anim_planes2_blob(d) : anim_planes_blob(d);
}

// Null when the blob is refused.
std::unique_ptr<AnimPlanesFxBase> loaded(bool second, const AnimPlanesBlobDesc &d)
{
  std::unique_ptr<AnimPlanesFxBase> fx = new_fx(second);
  return load(*fx, blob_of(second, d)) ? std::move(fx) : nullptr;
}

AnimPlanesBlobDesc one_plane(const AnimPlaneDesc &p = {})
{
  AnimPlanesBlobDesc d;
  d.planes.push_back(p);
  return d;
}

// Compares exactly, with no tolerance: two effects pass only if they went through the same draws
// and the same arithmetic. The matrices and random values are compared as raw bytes.
bool same_planes(const AnimPlanesFxBase &a, const AnimPlanesFxBase &b)
{
  if (a.planeCount != b.planeCount) return false;
  for (int i = 0; i < a.planeCount; i++)
  {
    const AnimPlanesFxBase::AnimPlane &p = a.planes[i], &q = b.planes[i];
    if (p.age != q.age || p.life != q.life || p.startAngle != q.startAngle || memcmp(p.rnd, q.rnd, sizeof(p.rnd)) ||
        memcmp(&p.tm, &q.tm, sizeof(TMatrix)))
      return false;
  }
  return true;
}

void expect_near(const Point3 &a, const Point3 &b)
{
  EXPECT_NEAR(a.x, b.x, 1e-5f);
  EXPECT_NEAR(a.y, b.y, 1e-5f);
  EXPECT_NEAR(a.z, b.z, 1e-5f);
}
} // namespace

// --- blobs and loads -----------------------------------------------------------

TEST(AnimPlanesLoad, RecordsLandInTheirFields)
{
  // Nearly every field gets a value of its own, so two reads swapped or one skipped would land a
  // wrong number somewhere below. The first plane keeps its defaults, which makes the second one
  // prove that the reader found the start of the next description.
  AnimPlaneDesc p;
  p.life = 2, p.lifeVar = 0.5f, p.startDelay = 1, p.startDelayVar = 0.25f, p.repeat = true, p.repeatWithoutEmitter = true;
  p.repeatDelay = 3, p.repeatDelayVar = 0.75f, p.color = 0x80FF8000u, p.alphaFactor = 2;
  p.times[AnimPlaneDesc::TIME_RGB] = {2, 0.1f, 0.3f, 2};
  p.values[AnimPlaneDesc::SCALAR_OFFSET_Z] = 7;
  p.texLeft = 512, p.texWidth = 256, p.useEmitterPos = true, p.randomSpinOnNormal = true, p.startAngleVar = 0.5f;
  p.offset[1] = 4, p.facing = 2, p.cameraOffset = -1;
  // A segmented brightness, a single cubic red: both move what follows.
  p.curve = [](FxBlobWriter &w, int i)
  {
    // i is the index of the curve being written. The other curves are constants, so the two
    // special ones are the only source of extra length.
    if (i == AnimPlaneDesc::CURVE_BRIGHTNESS)
      w.segmented(2, {0.5f}, {0, 1, 0, 0, 0.5f, 0, 0, 0});
    else if (i == AnimPlaneDesc::CURVE_RED)
      w.cubic(0, 1, 0, 0);
    else
      w.constant(1);
  };
  AnimPlanesBlobDesc d;
  d.seed = 1234, d.shader = 3, d.sorted = true, d.softness = 0.5f, d.ambientLightPower = 2;
  d.planes = {AnimPlaneDesc{}, p};
  d.sphere[3] = 3, d.emitterRadius = 2;
  const Bytes b = anim_planes_blob(d);
  // 52 is the shader block, thirteen fields of four bytes with flags taking four bytes too; 20 is
  // the sphere and 32 the emitter. The second description is longer than the plain 612 by the 32 +
  // 4 bytes of its two special curves.
  EXPECT_EQ(b.size(), 4u + 4 + 4 + 52 + 4 + 612 + (612 + 32 + 4) + 20 + 32);

  AnimPlanesFxEffect fx;
  ASSERT_TRUE(load(fx, b));
  EXPECT_EQ(fx.seed, 1234);
  EXPECT_EQ(fx.shaderParams.shader, 3);
  EXPECT_TRUE(fx.shaderParams.sorted);
  EXPECT_EQ(fx.shaderParams.texture, -1) << "an unresolved texture reference";
  EXPECT_EQ(fx.visSphere.radius, 3.f);
  ASSERT_EQ(fx.descs.count, 2);
  const AnimPlaneParams &q = fx.descs.data[1];
  EXPECT_EQ(q.life.lifeVar, 0.5f);
  EXPECT_TRUE(q.life.repeat && q.life.repeatWithoutEmitter);
  EXPECT_EQ(q.life.repeatDelayVar, 0.75f);
  EXPECT_EQ(q.color.color.u, 0x80FF8000u);
  EXPECT_EQ(q.color.alphaFactor, 2.f);
  EXPECT_EQ(q.color.brightnessCurve.curve.n, 2);
  EXPECT_NE(q.color.brightnessCurve.curve.segments, nullptr);
  EXPECT_EQ(q.rgb.red.n, 1);
  EXPECT_EQ(q.rgb.time.offsetTo, 0.3f);
  EXPECT_EQ(q.rgb.time.mode, 2);
  EXPECT_EQ(q.offsetZ.value, 7.f);
  EXPECT_EQ(q.placement.texLeft, 512.f);
  EXPECT_TRUE(q.placement.useEmitterPos && !q.placement.alignToNormal && q.placement.randomSpinOnNormal);
  EXPECT_EQ(q.placement.offset.y, 4.f);
  EXPECT_EQ(q.placement.facing, 2);
  EXPECT_EQ(q.placement.cameraOffset, -1.f);
  ASSERT_EQ(fx.planeCount, 2);
  // A life of -2 marks a plane that waits to be started. Loading leaves every plane so, and the
  // first update starts it.
  EXPECT_EQ(fx.planes[1].life, -2.f);
  EXPECT_EQ(fx.planes[1].age, 0.f);
  EXPECT_EQ(fx.flatPartCount, 2);
  EXPECT_EQ(fx.flatParts[1].w, 0.f);
  // The effect is sorted, yet loading leaves the order empty; TextureRectangleAndSortKeys finds it
  // filled after a render.
  EXPECT_EQ(fx.sortOrderCount, 0);
  ASSERT_NE(fx.emitter, nullptr);
  // The effect is the sole holder of the emitter it made while loading.
  EXPECT_EQ(fx.emitter->getRefCount(), 1);
  EXPECT_EQ(static_cast<StdParticleEmitter *>(fx.emitter)->par.radius, 2.f);

  // The twin: version 4 descriptions with the frame grid; counts below 1 read as 1.
  AnimPlaneDesc g;
  // framesY 0 is there to be raised to 1, while the negative frame rate has to survive as it is,
  // since it plays the frames backwards.
  g.framesX = 4, g.framesY = 0, g.frameRate = -2, g.attachToEmitter = true, g.repeat = true;
  const Bytes b2 = anim_planes2_blob(one_plane(g));
  EXPECT_EQ(b2.size(), 4u + 4 + 4 + 52 + 4 + 616 + 20 + 32);
  AnimPlanes2FxEffect fx2;
  ASSERT_TRUE(load(fx2, b2));
  ASSERT_EQ(fx2.descs.count, 1);
  const AnimPlane2Params &q2 = fx2.descs.data[0];
  EXPECT_EQ(q2.placement.framesX, 4);
  EXPECT_EQ(q2.placement.framesY, 1);
  EXPECT_EQ(q2.placement.frameRate, -2.f);
  EXPECT_TRUE(q2.placement.attachToEmitter && q2.life.repeat && !q2.life.repeatWithoutEmitter);
}

TEST(AnimPlanesLoad, AScalarRecordAdvancesPastItself)
{
  // Writes one whole record, value, curve and time, followed by a stray 99. A correct load leaves
  // just those four bytes.
  FxBlobWriter w;
  w.version(1).f32(2.5f).cubic(1, 2, 3, 4).version(1).f32(1).f32(0).f32(0).i32(1).i32(99);
  const char *ptr = (const char *)w.data().data();
  int len = (int)w.size();
  AnimPlaneScalar s;
  ASSERT_TRUE(s.load(ptr, len, nullptr));
  EXPECT_EQ(len, 4);
  EXPECT_EQ(s.value, 2.5f);
  EXPECT_EQ(s.curve.c[3], 4.f);
  LogRecorder log({LOGLEVEL_ERR});
  // The second load starts on the 99, where a version should be. It has to fail without moving the
  // caller's position, so len is still 4.
  EXPECT_FALSE(s.load(ptr, len, nullptr));
  EXPECT_EQ(len, 4) << "nothing advanced";
  EXPECT_EQ(log.lines().size(), 1u);
}

// Each case starts from a valid one-plane blob and breaks one thing, then expects a single error
// that names it. The effect must come out empty but usable, and the texture count unchanged.
TEST(AnimPlanesLoad, BadBlobsFailWithOneErrorAndLeaveTheEffectInert)
{
  struct Case
  {
    const char *what, *expect;
    std::function<Bytes()> blob;
  };
  // The change is made to the description before it is written, so the rest of the blob stays well
  // formed and the named fault is the one met.
  const auto with = [](std::function<void(AnimPlanesBlobDesc &)> f)
  {
    AnimPlanesBlobDesc d = one_plane();
    f(d);
    return anim_planes_blob(d);
  };
  // The count cases matter for memory: 0x7FFFFFFF descriptions of some 600 bytes would not fit a
  // 32-bit size, so the count has to be refused against the bytes left and not be used first.
  const Case cases[] = {
      {"class version 3", "unsupported version 3 (expected 2)", [&] { return with([](auto &d) { d.classVersion = 3; }); }},
      {"parameters version 2", "unsupported version 2 (expected 1)", [&] { return with([](auto &d) { d.paramsVersion = 2; }); }},
      {"description version 4", "unsupported version 4 (expected 5)",
       [&] { return with([](auto &d) { d.planes[0].version = 4; }); }},
      {"negative plane count", "negative count", [&] { return with([](auto &d) { d.planeCount = -1; }); }},
      {"more planes than bytes", "count past the end", [&] { return with([](auto &d) { d.planeCount = 2; }); }},
      {"huge plane count", "count past the end", [&] { return with([](auto &d) { d.planeCount = 0x7FFFFFFF; }); }},
      {"six curve segments", "curve segment count",
       [&]
       {
         return with([](auto &d)
                     { d.planes[0].curve = [](FxBlobWriter &w, int i) { i == 7 ? w.segmented(6, {}, {}) : w.constant(1); }; });
       }},
      {"garbage", "unsupported version", [] { return Bytes(200, 0xA5); }},
      {"empty", "field past the end", [] { return Bytes(); }},
  };
  HeldTexture tex("planes_bad");
  // With a callback that resolves, a blob refused after its shader block has already been handed a
  // texture reference, which the loader must give back.
  RefCb cb;
  cb.texId = tex.id;
  const Bytes good = anim_planes_blob(one_plane());
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    AnimPlanesFxEffect fx;
    // A good load first gives the effect planes to lose; on a fresh effect the zero counts below
    // would hold even if the failed load cleared nothing.
    ASSERT_TRUE(load(fx, good));
    LogRecorder log({LOGLEVEL_ERR});
    EXPECT_FALSE(load(fx, c.blob(), &cb));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].text.find(c.expect), std::string::npos) << log.lines()[0].text;
    EXPECT_EQ(fx.planeCount, 0);
    EXPECT_EQ(fx.descs.count, 0);
    // An emptied effect must still accept an update without touching the planes it dropped.
    fx.update(1);
    EXPECT_EQ(tex.refs(), tex.start) << "a refused blob keeps no texture reference";
  }
  // Every cut of a valid blob, of either class, is refused the same way.
  AnimPlanesBlobDesc d = one_plane();
  // Two planes let some cuts fall inside the second description, when the first has already been
  // read.
  d.planes.push_back({});
  for (bool second : {false, true})
  {
    const Bytes whole = blob_of(second, d);
    // n stops one short of the full size, because the whole blob is valid. n = 0 is the empty
    // blob.
    for (size_t n = 0; n < whole.size(); n++)
    {
      SCOPED_TRACE(n);
      LogRecorder log({LOGLEVEL_ERR});
      std::unique_ptr<AnimPlanesFxBase> fx = new_fx(second);
      ASSERT_FALSE(load(*fx, Bytes(whole.begin(), whole.begin() + (long)n), &cb));
      ASSERT_EQ(log.lines().size(), 1u);
      ASSERT_EQ(fx->planeCount, 0);
    }
  }
  EXPECT_EQ(tex.refs(), tex.start);
}

TEST(AnimPlanesLoad, NoPlanesAndReloads)
{
  // A count of zero is a valid blob: it loads, allocates no planes and still makes an emitter.
  AnimPlanesBlobDesc none;
  AnimPlanesFxEffect fx;
  ASSERT_TRUE(load(fx, anim_planes_blob(none)));
  EXPECT_EQ(fx.planeCount, 0);
  EXPECT_EQ(fx.planes, nullptr);
  ASSERT_NE(fx.emitter, nullptr);

  AnimPlanesBlobDesc two;
  AnimPlaneDesc seg;
  // Every curve gets three pieces, so two inner borders and twelve coefficients, four to a piece.
  // That gives each curve a table of its own to own, copy and free.
  seg.curve = [](FxBlobWriter &w, int) { w.segmented(3, {0.25f, 0.5f}, {0, 1, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}); };
  two.planes = {seg, seg};
  BaseParticleFxEmitter *old = fx.emitter;
  // The extra reference keeps the old emitter alive through the reload, so its count can still be
  // read: 2 before, 1 once the effect has let go.
  old->addRef();
  ASSERT_TRUE(load(fx, anim_planes_blob(two)));
  EXPECT_EQ(old->getRefCount(), 1) << "the old emitter detached";
  EXPECT_NE(fx.emitter, old);
  old->delRef();
  // Starts the planes, so that the life of -2 expected after the last load proves a restart.
  fx.update(0.5f);
  EXPECT_GT(fx.planes[0].life, 0.f);
  AnimPlanesFxEffect *c = fx.clone();
  EXPECT_NE(c->descs.data[0].size.curve.segments, fx.descs.data[0].size.curve.segments) << "the clone owns its tables";
  delete c;
  // A second blob frees the first's tables (the sanitizer sees a leak) and restarts every plane.
  ASSERT_TRUE(load(fx, anim_planes_blob(two)));
  EXPECT_EQ(fx.planes[0].life, -2.f);
  EXPECT_EQ(fx.planes[1].age, 0.f);
}

// --- plane states and curve times -----------------------------------------------

TEST(AnimPlanesUpdate, PlaneStates)
{
  // Runs one plane through a list of time steps and checks how it ends up. emitterAtStart says
  // whether the emitter is there for the first update, emitterAfter whether it stays for the later
  // ones.
  struct Case
  {
    const char *what;
    std::function<void(AnimPlaneDesc &)> set;
    bool emitterAtStart, emitterAfter;
    std::vector<float> steps;
    float life, age;
  };
  // A positive life is a running plane, -2 one that waits, -1 one that finished and 0 one that
  // ended for good; a negative age is delay still to pass. With life 1, a step of 1.1 overshoots
  // by 0.1, and the pause of 0.5 leaves age 0.1 - 0.5 = -0.4. A drawn life of -2 reads as the
  // waiting mark itself, so that plane keeps its age of -3. Without an emitter, a plane set to
  // repeat anyway just adds up its steps: 0.5 + 0.6 + 1 = 2.1.
  const Case cases[] = {
      {"delay 1: started delayed", [](auto &p) { p.startDelay = 1; }, true, true, {0}, 1, -1},
      {"delay 1: visible a second later", [](auto &p) { p.startDelay = 1; }, true, true, {0, 0.5f, 0.5f}, 1, 0},
      {"delay 1, no emitter: waits", [](auto &p) { p.startDelay = 1; }, false, false, {0, 0.5f, 5}, -2, 0},
      {"repeat off: finished", [](auto &) {}, true, true, {0, 0.6f, 0.6f, 5}, -1, 1.2f},
      {"overshoot 0.1 s, pause 0.5", [](auto &p) { p.repeat = true, p.repeatDelay = 0.5f; }, true, true, {0, 1.1f}, 1, -0.4f},
      {"drawn life 0: ended for good", [](auto &p) { p.life = 0; }, true, true, {0, 1, 1}, 0, 0},
      {"drawn life -2: waits again", [](auto &p) { p.life = -2, p.startDelay = 3; }, true, true, {0, 1}, -2, -3},
      {"no emitter at the end: waits", [](auto &p) { p.repeat = true; }, true, false, {0, 0.5f, 0.6f}, -2, 1.1f},
      {"no emitter, repeat without it: ages on",
       [](auto &p) { p.repeat = true, p.repeatWithoutEmitter = true; },
       true,
       false,
       {0, 0.5f, 0.6f, 1},
       1,
       2.1f},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    AnimPlaneDesc p;
    c.set(p);
    AnimPlanesFxEffect fx;
    ASSERT_TRUE(load(fx, anim_planes_blob(one_plane(p))));
    BaseParticleFxEmitter *em = fx.emitter;
    // Held by the test, so the emitter outlives the effect's letting go of it when the parameter
    // is set to null.
    em->addRef();
    if (!c.emitterAtStart) fx.setParam(FX_PARAM_EMITTER, nullptr);
    for (size_t i = 0; i < c.steps.size(); i++)
    {
      // The emitter goes after the first step, so the plane has been started with it and then has
      // to end without it.
      if (i == 1 && !c.emitterAfter) fx.setParam(FX_PARAM_EMITTER, nullptr);
      fx.update(c.steps[i]);
    }
    EXPECT_FLOAT_EQ(fx.planes[0].life, c.life);
    // The age is a sum and difference of steps and may be near zero, so it gets an absolute
    // tolerance.
    EXPECT_NEAR(fx.planes[0].age, c.age, 1e-5f);
    em->delRef();
  }
}

TEST(AnimPlanesUpdate, WaitingAndStartingPlanesSpendTheirDraws)
{
  AnimPlaneDesc p;
  p.randomSpinDir = p.repeat = true;
  AnimPlanesFxEffect fx;
  ASSERT_TRUE(load(fx, anim_planes_blob(one_plane(p))));
  AnimPlanesFxEffect ref;
  // ref serves as a bare random generator: given the same seed, it shows where the sequence stands
  // after a known number of draws.
  ref.seed = fx.seed;
  fx.update(0);
  // The delay, three for the point, the life, nine values, the angle, the spin direction.
  for (int i = 0; i < 16; i++) ref.rnd();
  // 1 + 3 + 1 + 9 + 1 + 1 makes 16. A draw added or dropped would shift every later value of a
  // seeded effect.
  EXPECT_EQ(fx.seed, ref.seed);
  fx.setParam(FX_PARAM_EMITTER, nullptr);
  fx.update(2); // ends: no emitter, so it waits
  fx.update(0.1f);
  fx.update(0.1f);
  // Two draws for the two waiting updates; the update of 2 that ended the plane took none.
  ref.rnd(), ref.rnd();
  EXPECT_EQ(fx.seed, ref.seed) << "a waiting plane draws one value an update";
}

// The curve is the straight line y = x, so what comes back is the curve time itself and the table
// checks the mapping from life to that time.
TEST(AnimPlanesUpdate, CurveTimes)
{
  CubicCurveSampler linear;
  linear.n = 1, linear.c[1] = 1;
  struct Case
  {
    AnimPlaneCurveTime time;
    float lifeFrac, rnd, value;
  };
  // A time is scale, two offset ends and mode; the offset, picked between its ends by rnd, is
  // subtracted. Mode 0 repeats: 0.25 - 0.5 = -0.25 wraps to 0.75. Mode 1 clamps the same -0.25 to
  // 0. Mode 2 adds the curve's end value for each whole period: 2 * 0.75 = 1.5 gives 0.5 + 1. Mode
  // 3 uses the time as it is: 0.5 less the midpoint 0.2 is 0.3. At 3e7 a float has no fraction
  // left, so repeating gives 0.
  const Case cases[] = {
      {{2, 0, 0, 0}, 0.25f, 0, 0.5f},
      {{2, 0, 0, 0}, 0.75f, 0, 0.5f}, // twice per life
      {{1, 0.5f, 0, 0}, 0.25f, 0, 0.75f},
      {{1, 0, 0, 0}, 3e7f, 0, 0}, // repeated below 0; far past the end
      {{2, 0, 0, 1}, 0.75f, 0, 1},
      {{1, 0.5f, 0, 1}, 0.25f, 0, 0}, // clamped at both ends
      {{2, 0, 0, 2}, 0.75f, 0, 1.5f}, // accumulated: 0.5 + one period
      {{2, 0, 0, 2}, -0.25f, 0, -0.5f},
      {{2, 0, 0, 3}, 0.75f, 0, 1.5f},         // unbounded
      {{1, 0.1f, 0.3f, 3}, 0.5f, 0.5f, 0.3f}, // the offset between its ends
      {{1, 0.1f, 0.3f, 3}, 0.5f, 1, 0.2f},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(testing::Message() << "mode " << c.time.mode << " at " << c.lifeFrac);
    EXPECT_FLOAT_EQ(AnimPlanesFxEffect::evalCurve(linear, c.time, c.lifeFrac, c.rnd), c.value);
    EXPECT_FLOAT_EQ(AnimPlanes2FxEffect::evalCurve(linear, c.time, c.lifeFrac, c.rnd), c.value);
  }
}

TEST(AnimPlanesUpdate, OrientationOnTheNormal)
{
  // A box emitter's normal is the emitter's y axis: tilt it.
  TMatrix etm = TMatrix::IDENT;
  // The length that makes (k, k, 0) a unit vector, 45 degrees between x and y.
  const float k = sqrtf(0.5f);
  etm.setcol(1, k, k, 0);
  etm.setcol(0, k, -k, 0);
  AnimPlaneDesc raw, spun;
  raw.alignToNormal = true;
  spun.alignToNormal = spun.randomSpinOnNormal = true;
  AnimPlanesBlobDesc d;
  // Plane 0 ignores the normal, plane 1 is aligned to it and plane 2 is also spun about it.
  d.planes = {AnimPlaneDesc{}, raw, spun};
  d.emitterGeometry = StdParticleEmitter::GEOM_BOX;
  for (bool second : {false, true})
  {
    SCOPED_TRACE(second);
    std::unique_ptr<AnimPlanesFxBase> loadedFx = loaded(second, d);
    ASSERT_TRUE(loadedFx);
    AnimPlanesFxBase &fx = *loadedFx;
    fx.setParam(FX_PARAM_EMITTER_TM, &etm);
    fx.update(0);
    // A plane that is not aligned keeps the identity bit for bit, however the emitter is turned.
    EXPECT_EQ(memcmp(&fx.planes[0].tm, &TMatrix::IDENT, sizeof(TMatrix)), 0);
    const TMatrix &r = fx.planes[1].tm;
    if (!second)
    {
      // x is the cross product of the y axis and the normal, (0, 1, 0) x (k, k, 0) = (0, 0, -k),
      // and is not brought to unit length; z is the normal itself. So this matrix is not a
      // rotation, unlike the spun ones below.
      expect_near(r.getcol(0), {0, 0, -k});
      expect_near(r.getcol(1), {0, 1, 0});
      expect_near(r.getcol(2), {k, k, 0});
    }
    // Turned about the normal: y along it, the axes orthonormal (AnimPlanes2Fx always turns).
    for (int i = second ? 1 : 2; i <= 2; i++)
    {
      const TMatrix &m = fx.planes[i].tm;
      EXPECT_NEAR(m.getcol(1).x, k, 1e-5f);
      EXPECT_NEAR(m.getcol(1).y, k, 1e-5f);
      EXPECT_NEAR(m.getcol(0) * m.getcol(1), 0, 1e-5f);
      EXPECT_NEAR(m.getcol(2) * m.getcol(1), 0, 1e-5f);
      EXPECT_NEAR(m.getcol(0).length(), 1, 1e-5f);
      // % is the cross product: x % y must give z, or the plane would be mirrored.
      EXPECT_NEAR((m.getcol(0) % m.getcol(1) - m.getcol(2)).length(), 0, 1e-5f) << "right-handed";
    }
  }
}

// Random life, delay, pause, angle, spin and start point are all switched on, so a difference in
// any draw shows in the planes. Clones must differ by themselves and agree step by step once given
// one seed.
TEST(AnimPlanesUpdate, SeedsMakeTheSequence)
{
  AnimPlaneDesc p;
  p.lifeVar = 0.5f, p.startDelayVar = 0.5f, p.repeat = true, p.repeatDelayVar = 0.3f, p.startAngleVar = 1;
  p.randomSpinDir = p.useEmitterPos = true;
  AnimPlanesBlobDesc d;
  d.planes = {p, p, p};
  d.emitterRadius = 3;
  for (bool second : {false, true})
  {
    SCOPED_TRACE(second);
    std::unique_ptr<AnimPlanesFxBase> loadedFx = loaded(second, d);
    ASSERT_TRUE(loadedFx);
    AnimPlanesFxBase &tmpl = *loadedFx;
    AnimPlanesFxBase *x = (AnimPlanesFxBase *)tmpl.clone(), *y = (AnimPlanesFxBase *)tmpl.clone();
    EXPECT_NE(x->seed, y->seed);
    // 40 steps of 0.1 s make 4 s, long enough for planes to end and be drawn afresh.
    for (int i = 0; i < 40; i++) x->update(0.1f), y->update(0.1f);
    EXPECT_FALSE(same_planes(*x, *y)) << "clones draw from their own seeds";
    delete x;
    delete y;
    x = (AnimPlanesFxBase *)tmpl.clone(), y = (AnimPlanesFxBase *)tmpl.clone();
    int seed = 99;
    // Set before the first update, because that is where the first draws are made.
    x->setParam(FX_PARAM_SEED, &seed), y->setParam(FX_PARAM_SEED, &seed);
    for (int i = 0; i < 40; i++)
    {
      x->update(0.1f), y->update(0.1f);
      ASSERT_TRUE(same_planes(*x, *y)) << "step " << i;
    }
    delete x;
    delete y;
  }
  // A new object's seed is one draw of the global sequence.
  g_rnd_seed = 5;
  AnimPlanesFxEffect fresh;
  // From 5 the generator's state becomes 1222621274 in 32 bits, and its upper half, cut to 15
  // bits, gives 18655. The sum is unsigned because it overflows, which is undefined for a signed
  // int.
  EXPECT_EQ(fresh.seed, (int)(((5u * 1103515245u + 12345u) >> 16) & 0x7FFF));
}

TEST(AnimPlanesParams, PlacementSphereColourAndTheBox)
{
  AnimPlaneDesc big, none;
  big.values[AnimPlaneDesc::SCALAR_SIZE] = 0.5f, big.useEmitterPos = true, big.life = 5;
  // A negative size must not grow the box, so this plane stands at the same place as the other to
  // show that it adds nothing.
  none.values[AnimPlaneDesc::SCALAR_SIZE] = -1, none.useEmitterPos = true, none.life = 5;
  AnimPlanesBlobDesc d;
  d.planes = {big, none};
  d.sphere[3] = 3;
  AnimPlanesFxEffect fx;
  ASSERT_TRUE(load(fx, anim_planes_blob(d)));
  TMatrix etm = TMatrix::IDENT;
  etm.setcol(3, 1, 2, 3);
  fx.setParam(FX_PARAM_EMITTER_TM, &etm);
  TMatrix back;
  // Matrices are copied through the pointer and the call still returns null; the box and the
  // colour below return the pointer they filled.
  EXPECT_EQ(fx.getParam(FX_PARAM_EMITTER_TM, &back), nullptr);
  EXPECT_EQ(back.getcol(3), (Point3{1, 2, 3}));

  BBox3 box;
  EXPECT_EQ(fx.getParam(FX_PARAM_BBOX, &box), &box);
  // Nothing has been started yet, and waiting planes do not count.
  EXPECT_TRUE(box.isempty());
  fx.update(0);
  fx.getParam(FX_PARAM_BBOX, &box);
  // The plane stands at the emitter's (1, 2, 3) and reaches its full size of 0.5 to either side.
  EXPECT_EQ(box.lim[0], (Point3{0.5f, 1.5f, 2.5f})) << "size -1 never grows the box";
  EXPECT_EQ(box.lim[1], (Point3{1.5f, 2.5f, 3.5f}));
  fx.setParam(FX_PARAM_EMITTER, nullptr);
  fx.update(0.1f);
  fx.getParam(FX_PARAM_BBOX, &box);
  // Taking the emitter away does not move or hide a plane that is already running.
  EXPECT_EQ(box.lim[1], (Point3{1.5f, 2.5f, 3.5f})) << "the live plane where it stands";

  float sphere[5] = {};
  EXPECT_EQ(fx.getParam(FX_PARAM_VIS_SPHERE, sphere), nullptr);
  EXPECT_EQ(sphere[3], 3.f);
  // The fifth value is the radius squared, 3 * 3.
  EXPECT_EQ(sphere[4], 9.f);
  TMatrix tm = TMatrix::IDENT * 2.f;
  tm.setcol(3, 5, 0, 0);
  fx.setParam(FX_PARAM_TM, &tm);
  // The scale comes out of the placement matrix, so it follows each new one.
  EXPECT_EQ(fx.scale, 2.f);
  EXPECT_EQ(fx.getParam(FX_PARAM_TM, &back), nullptr);
  EXPECT_EQ(back.getcol(3).x, 5.f);
  Color3 cm{0.5f, 0.25f, 1}, out{};
  fx.setParam(FX_PARAM_COLOR_MULT, &cm);
  EXPECT_EQ(fx.getParam(FX_PARAM_COLOR_MULT, &out), &out);
  EXPECT_EQ(out, cm);
  // A null target is allowed for this id and answered with null.
  EXPECT_EQ(fx.getParam(FX_PARAM_COLOR_MULT, nullptr), nullptr);

  // The twin keeps no box; it answers the sphere as a getter, and its setter writes nothing.
  AnimPlanes2FxEffect fx2;
  ASSERT_TRUE(load(fx2, anim_planes2_blob(d)));
  // Sevens serve as a mark: they have to survive the setter and be overwritten by the getter.
  float s2[5] = {7, 7, 7, 7, 7};
  fx2.setParam(FX_PARAM_VIS_SPHERE, s2);
  EXPECT_EQ(s2[4], 7.f);
  EXPECT_EQ(fx2.getParam(FX_PARAM_VIS_SPHERE, s2), nullptr);
  EXPECT_EQ(s2[4], 9.f);
  EXPECT_EQ(fx2.getParam(FX_PARAM_BBOX, &box), nullptr);
  // Here the returned pointer is the answer and value is not used, so null will do.
  EXPECT_EQ(fx2.getParam(FX_PARAM_EMITTER, nullptr), fx2.emitter);
}

TEST(AnimPlanesParams, TextureReferencesBalance)
{
  HeldTexture tex("planes_tex");
  {
    // The block ends the effects' lives before the final count, so the destructors are part of
    // what is checked.
    RefCb cb;
    cb.texId = tex.id;
    AnimPlanesFxEffect fx;
    ASSERT_TRUE(load(fx, anim_planes_blob(one_plane()), &cb));
    EXPECT_EQ(cb.asked, 1);
    EXPECT_EQ(fx.shaderParams.texture, tex.id);
    AnimPlanesFxEffect *c = fx.clone();
    // One reference for the effect and one for its clone; deleting the clone brings it down to
    // one.
    EXPECT_EQ(tex.refs(), tex.start + 2);
    delete c;
    ASSERT_TRUE(load(fx, anim_planes_blob(one_plane()), &cb));
    EXPECT_EQ(tex.refs(), tex.start + 1) << "the second load gave back the first's";
    AnimPlanes2FxEffect fx2;
    ASSERT_TRUE(load(fx2, anim_planes2_blob(one_plane()), &cb));
    AnimPlanes2FxEffect *c2 = fx2.clone();
    // One for the first effect, one for the second and one for the second's clone.
    EXPECT_EQ(tex.refs(), tex.start + 3);
    delete c2;
  }
  EXPECT_EQ(tex.refs(), tex.start);
}

// --- drawing ---------------------------------------------------------------------

namespace
{
// Brings up the effects renderer on the fake driver with a shader dump built in memory, and takes
// it down again after each test, since the renderer, the dump and the view are global state.
class AnimPlanesDraw : public ::testing::Test
{
protected:
  Bytes dump;
  void SetUp() override
  {
    fake_d3d::reset();
    close_vdecl();
    std::string err;
    ASSERT_TRUE(build_fx_shader_dump(dump, {}, &err)) << err;
    ASSERT_TRUE(shaderbindump::shBinDump.loadData(dump.data(), (int)dump.size(), true));
    EffectsInterface::initDynamicBuffers(4096, 1024);
    ASSERT_TRUE(EffectsInterface::startup());
    grs_cur_view.itm = TMatrix::IDENT;
    // The camera stands at z -10 for facing and camera offsets, while the identity view and
    // projection below make the depth used for sorting simply z.
    grs_cur_view.itm.setcol(3, 0, 0, -10);
    d3d::settm(TM_VIEW, TMatrix::IDENT);
    d3d::settm(TM_PROJ, &TMatrix4::IDENT);
  }
  void TearDown() override
  {
    EffectsInterface::shutdown();
    shaderbindump::shBinDump.clear();
    close_vdecl();
  }
  // Loads `d`, starts its planes and draws them in `pass`; the quads drawn.
  template<typename Fx> int draw(Fx &fx, const AnimPlanesBlobDesc &d, unsigned pass = 2, float age = 0)
  {
    const Bytes b = std::is_same_v<Fx, AnimPlanes2FxEffect> ? anim_planes2_blob(d) : anim_planes_blob(d);
    // -1 tells a refused blob from one that loaded and drew 0 quads.
    if (!load(fx, b)) return -1;
    fx.update(0);
    // age is a fraction of the life here: 0.5 puts a plane halfway. Planes still delayed or not
    // running are left as they are.
    for (int i = 0; i < fx.planeCount; i++)
      if (fx.planes[i].life > 0 && fx.planes[i].age >= 0) fx.planes[i].age = age * fx.planes[i].life;
    // The reset returns the quads since the previous one, so this call drops what came before and
    // the last line counts just this render.
    EffectsInterface::resetPerFrameDynamicBufferPos();
    fx.render(pass);
    return EffectsInterface::resetPerFrameDynamicBufferPos();
  }
};
} // namespace

TEST_F(AnimPlanesDraw, AxesByFacing)
{
  struct Case
  {
    const char *what;
    std::function<void(AnimPlaneDesc &)> set;
    // The half axes expected for the quad. Size 2 gives length 1, and width 2 with height 0.5
    // stretches them to 2 and 0.5. Angles are in turns: 0.25 takes the x axis to y, and a spin of
    // -0.25 takes it back.
    Point3 u, v;
  };
  // h = 1 (size 2); the camera at z -10 looking along z, right x, up y.
  const Case cases[] = {
      {"camera-facing", [](auto &) {}, {1, 0, 0}, {0, -1, 0}},
      {"camera-facing, a quarter turn", [](auto &p) { p.startAngle = 0.25f; }, {0, 1, 0}, {1, 0, 0}},
      {"spin a quarter turn back",
       [](auto &p) { p.startAngle = 0.25f, p.values[AnimPlaneDesc::SCALAR_SPIN] = -0.25f; },
       {1, 0, 0},
       {0, -1, 0}},
      {"about y towards the camera", [](auto &p) { p.facing = 1; }, {-1, 0, 0}, {0, 1, 0}},
      {"in the x-z plane", [](auto &p) { p.facing = 2; }, {1, 0, 0}, {0, 0, 1}},
      {"x-z plane turned a quarter about x",
       [](auto &p) { p.facing = 2, p.values[AnimPlaneDesc::SCALAR_ROTATE_X] = 0.25f; },
       {1, 0, 0},
       {0, 1, 0}},
      {"width 2, height 0.5",
       [](auto &p) { p.values[AnimPlaneDesc::SCALAR_WIDTH] = 2, p.values[AnimPlaneDesc::SCALAR_HEIGHT] = 0.5f; },
       {2, 0, 0},
       {0, -0.5f, 0}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    AnimPlaneDesc p;
    // Set before the case's own changes, so a case states just what differs.
    p.values[AnimPlaneDesc::SCALAR_SIZE] = 2;
    c.set(p);
    AnimPlanesFxEffect fx;
    ASSERT_EQ(draw(fx, one_plane(p)), 1);
    expect_near(fx.flatParts[0].xAxis, c.u);
    expect_near(fx.flatParts[0].yAxis, c.v);
  }
}

TEST_F(AnimPlanesDraw, ColourBytes)
{
  struct Case
  {
    int shader;
    float alphaFactor, colorScale;
    bool useColorMult;
    unsigned color;
  };
  // Alpha is clamped to a byte: 255 * 2 stays 0xFF and a factor of -1 gives 0. Shader 1 gets 255 *
  // 2 / 4 = 127.5, rounded to 0x80. A colour scale of 0.5 takes 0xFF to 0x80 and 0x80 to 0x40. The
  // multiplier takes red 0xFF to 0x80 and green 0x80 to 0x20.
  const Case cases[] = {
      {0, 2, 1, false, 0xFFFF8000u},  {1, 2, 1, false, 0x80FF8000u}, // a quarter of alphaFactor 2
      {4, -1, 1, false, 0x00FF8000u}, {3, 2, 0.5f, false, 0xFF804000u}, {0, 1, 1, true, 0xFF802000u}, // times (0.5, 0.25, 1)
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(testing::Message() << "shader " << c.shader);
    AnimPlaneDesc p;
    p.color = 0xFFFF8000u, p.alphaFactor = c.alphaFactor;
    AnimPlanesBlobDesc d = one_plane(p);
    d.shader = c.shader, d.useColorMult = c.useColorMult;
    EffectsInterface::setColorScale(c.colorScale);
    AnimPlanesFxEffect fx;
    Color3 cm{0.5f, 0.25f, 1};
    ASSERT_TRUE(load(fx, anim_planes_blob(d)));
    fx.setParam(FX_PARAM_COLOR_MULT, &cm);
    fx.update(0);
    fx.render(2);
    EXPECT_EQ(fx.flatParts[0].color.u, c.color) << std::hex << fx.flatParts[0].color.u;
  }
  // The scale is shared by all effects, so it is put back for the tests that follow.
  EffectsInterface::setColorScale(1);
}

TEST_F(AnimPlanesDraw, CentreOffsetsAndCameraOffset)
{
  struct Case
  {
    const char *what;
    std::function<void(AnimPlaneDesc &)> set;
    bool placed;
    Point3 pos;
  };
  // A camera offset moves the centre towards the camera, here from the origin to z -1. The last
  // case adds the fixed offset, the animated one and the placement: (1, 2, 3) + (2, 3, 0) = (3, 5,
  // 3).
  const Case cases[] = {
      {"camera offset 1", [](auto &p) { p.cameraOffset = 1; }, false, {0, 0, -1}},
      {"camera offset 1e-8 moves nothing", [](auto &p) { p.cameraOffset = 1e-8f; }, false, {0, 0, 0}},
      {"offsets along the plane's axes, placed at (2, 3, 0)",
       [](auto &p) { p.offset[0] = 1, p.values[AnimPlaneDesc::SCALAR_OFFSET_Y] = 2, p.offset[2] = 3; },
       true,
       {3, 5, 3}},
  };
  TMatrix tm = TMatrix::IDENT;
  tm.setcol(3, 2, 3, 0);
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    AnimPlaneDesc p;
    c.set(p);
    AnimPlanesFxEffect fx;
    // Set before the blob is loaded, so the load also has to leave the placement alone.
    if (c.placed) fx.setParam(FX_PARAM_TM, &tm);
    ASSERT_EQ(draw(fx, one_plane(p)), 1);
    expect_near(fx.flatParts[0].pos, c.pos);
  }
  // Attached to the emitter: drawn relative to its placement, and not at all without one.
  AnimPlaneDesc att;
  att.attachToEmitter = true;
  AnimPlanesFxEffect fx;
  ASSERT_EQ(draw(fx, one_plane(att)), 1);
  TMatrix etm = TMatrix::IDENT;
  etm.setcol(3, 0, 4, 0);
  fx.setParam(FX_PARAM_EMITTER_TM, &etm);
  fx.setParam(FX_PARAM_TM, &tm);
  // Drawn again with no update between: an attached plane takes the emitter's place at render
  // time, (0, 4, 0) + (2, 3, 0) = (2, 7, 0).
  fx.render(2);
  expect_near(fx.flatParts[0].pos, {2, 7, 0});
  fx.setParam(FX_PARAM_EMITTER, nullptr);
  fx.render(2);
  // A sort key of 0 marks a plane that is not drawn.
  EXPECT_EQ(fx.flatParts[0].sortKey, 0.f);
}

TEST_F(AnimPlanesDraw, TextureRectangleAndSortKeys)
{
  AnimPlaneDesc half;
  // The rectangle is given in 1024ths of the texture, so 512 becomes 0.5 and 1024 becomes 1.
  half.texLeft = 512, half.texTop = 0, half.texWidth = 512, half.texHeight = 1024;
  AnimPlanesFxEffect fx;
  ASSERT_EQ(draw(fx, one_plane(half)), 1);
  const StandardFxParticle &r = fx.flatParts[0];
  EXPECT_EQ(r.u, 0.5f);
  EXPECT_EQ(r.v, 0.f);
  EXPECT_EQ(r.dUx, 0.5f);
  EXPECT_EQ(r.dVx, 0.f);
  EXPECT_EQ(r.dUy, 0.f);
  EXPECT_EQ(r.dVy, 1.f);
  EXPECT_EQ(r.sortKey, 1.f) << "unsorted";

  // Depth is z here (view and projection identity).
  AnimPlaneDesc delayed, finished, behind, front, far;
  delayed.startDelay = 5;
  finished.life = 0.5f;
  behind.offset[2] = -1;
  front.offset[2] = 2;
  far.offset[2] = 4;
  AnimPlanesBlobDesc d;
  d.sorted = true;
  d.planes = {delayed, finished, behind, front, far};
  AnimPlanesFxEffect s;
  ASSERT_TRUE(load(s, anim_planes_blob(d)));
  s.update(0);
  // The first update started the planes; 0.6 is past the finished one's life of 0.5 but within the
  // life of the others and within the delay of 5.
  s.update(0.6f); // the finished one ends
  EffectsInterface::resetPerFrameDynamicBufferPos();
  s.render(2);
  EXPECT_EQ(EffectsInterface::resetPerFrameDynamicBufferPos(), 2);
  // The delayed, the finished and the one behind the camera get 0; the two visible ones get their
  // depth.
  const float keys[] = {0, 0, 0, 2, 4};
  for (int i = 0; i < 5; i++) EXPECT_EQ(s.flatParts[i].sortKey, keys[i]) << i;
  // The order lists all five planes, although two are drawn.
  ASSERT_EQ(s.sortOrderCount, 5);
  EXPECT_EQ(s.sortOrder[0], 4) << "farthest first";
  EXPECT_EQ(s.sortOrder[1], 3);
}

TEST_F(AnimPlanesDraw, Passes)
{
  struct Case
  {
    bool second, altPass;
    unsigned pass;
    int quads;
  };
  // The first class draws in pass 2, or in pass 6 instead when useAltPass is set. The second draws
  // in pass 2 whatever the flag says and draws nothing in pass 6.
  const Case cases[] = {
      {false, false, 2, 1}, {false, false, 6, 0}, {false, true, 2, 0}, {false, true, 6, 1},
      {false, false, 1, 0}, {true, false, 2, 1},  {true, true, 2, 1},  {true, true, 6, 0},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.second << " alt " << c.altPass << " pass " << c.pass);
    AnimPlanesBlobDesc d = one_plane();
    d.useAltPass = c.altPass;
    AnimPlanesFxEffect a;
    AnimPlanes2FxEffect b;
    // Clears the recorded calls, so the count below belongs to this case alone.
    fake_d3d::calls.clear();
    EXPECT_EQ(c.second ? draw(b, d, c.pass) : draw(a, d, c.pass), c.quads);
    EXPECT_EQ(fake_d3d::calls_of("draw").size(), (size_t)c.quads);
  }
  AnimPlanesFxEffect none;
  EXPECT_EQ(draw(none, AnimPlanesBlobDesc{}), 0) << "no planes, nothing drawn";
}

TEST_F(AnimPlanesDraw, OnlyTheFirstClassSetsTheSoftness)
{
  // The effect writes the softness through this global id, so the test looks it up in its own dump
  // and puts -1 back at the end.
  softness_distance_var_id = VariableMap::getVariableId("softness_distance");
  ASSERT_NE(softness_distance_var_id, -1);
  AnimPlanesBlobDesc d = one_plane();
  d.softness = 0.5f;
  AnimPlanesFxEffect a;
  draw(a, d);
  EXPECT_EQ(ShaderGlobal::get_real_fast(softness_distance_var_id), 0.5f);
  d.softness = 0.75f;
  AnimPlanes2FxEffect b;
  draw(b, d);
  // The second class was given 0.75, and the 0.5 left by the first is still there.
  EXPECT_EQ(ShaderGlobal::get_real_fast(softness_distance_var_id), 0.5f);
  softness_distance_var_id = -1;
}

TEST_F(AnimPlanesDraw, FrameGridCells)
{
  struct Case
  {
    float rate, f;
    float u, v;
  };
  // The 4 by 2 grid has 8 frames, and the frame is 8 * rate * f, rounded down and wrapped. Frame 7
  // is column 3, row 1, so u = 3 * 0.25 and v = 1 * 0.5. At rate -1 and f = 0.01, -0.08 rounds
  // down to -1 and wraps to 7.
  const Case cases[] = {
      {1, 0, 0, 0},
      {1, 0.5f, 0, 0.5f},
      {1, 0.99f, 0.75f, 0.5f}, // frames 0, 4, 7
      {2, 0.5f, 0, 0},
      {2, 0.7f, 0.75f, 0}, // twice per life: 8 and 11 wrap to 0 and 3
      {-1, 0.01f, 0.75f, 0.5f},
      {-1, 0.5f, 0, 0.5f}, // backwards: 7 first, then down to 4
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(testing::Message() << "rate " << c.rate << " at " << c.f);
    AnimPlaneDesc p;
    p.framesX = 4, p.framesY = 2, p.frameRate = c.rate;
    AnimPlanes2FxEffect fx;
    ASSERT_EQ(draw(fx, one_plane(p), 2, c.f), 1);
    const StandardFxParticle &r = fx.flatParts[0];
    EXPECT_FLOAT_EQ(r.u, c.u);
    EXPECT_FLOAT_EQ(r.v, c.v);
    EXPECT_EQ(r.dUx, 0.25f);
    EXPECT_EQ(r.dVy, 0.5f);
    EXPECT_EQ(r.dVx, 0.f);
    EXPECT_EQ(r.dUy, 0.f);
  }
}

TEST_F(AnimPlanesDraw, TheTwinWithoutAnEmitterAgesOnAndStaysDrawn)
{
  AnimPlaneDesc p;
  p.repeat = true, p.framesX = 2, p.frameRate = 1;
  AnimPlanes2FxEffect fx;
  ASSERT_EQ(draw(fx, one_plane(p)), 1);
  fx.setParam(FX_PARAM_EMITTER, nullptr);
  // Well past the life of 1. The first class would be waiting here with life -2, as PlaneStates
  // shows; this one keeps its life and lets the age run on.
  fx.update(1.75f);
  EXPECT_EQ(fx.planes[0].life, 1.f);
  EXPECT_FLOAT_EQ(fx.planes[0].age, 1.75f);
  fx.render(2);
  EXPECT_EQ(fx.flatParts[0].sortKey, 1.f);
  EXPECT_EQ(fx.flatParts[0].u, 0.5f) << "f 1.75: frame 3 of 2, the second";
}

// --- from a written pack ------------------------------------------------------------

TEST(AnimPlanesPack, BothClassesLoadCloneAndGiveBackTheirReferences)
{
  fake_d3d::reset();
  set_gameres_sys_ver(2);
  register_texture_gameres_factory();
  register_effect_gameres_factory();
  // Both classes have to be registered before the pack's effects are asked for, since a record
  // names its class by text.
  ASSERT_TRUE(register_anim_planes_fx_factory());
  ASSERT_TRUE(register_anim_planes_fx_2_factory());
  BaseTexture *t = d3d::create_tex(nullptr, 4, 4, 0, 1, "glow");
  // Unreferenced, so that the texture resource gives back its own at the end.
  const TEXTUREID tex = register_managed_tex("glow*", t, -1);

  AnimPlanesBlobDesc d;
  d.planes = {AnimPlaneDesc{}, AnimPlaneDesc{}};
  GrpPackWriter w;
  w.addRes("glow", 0xFA2D34B4u, string_of(tex_record_named("glow*")));
  // The list at the end names what the record refers to: glow is its first entry, the one the
  // blob's texture reference resolves to.
  w.addRes("fx/planes", 0x88B7A117u, string_of(fx_record("AnimPlanesFx", anim_planes_blob(d))), {"glow"});
  w.addRes("fx/planes2", 0x88B7A117u, string_of(fx_record("AnimPlanes2Fx", anim_planes2_blob(d))), {"glow"});
  TempDir dir;
  dir.put("planes.grp", w.file());
  scan_for_game_resources(dir.withSlash().c_str(), false);

  for (const char *name : {"fx/planes", "fx/planes2"})
  {
    SCOPED_TRACE(name);
    GameResource *res = get_game_resource_ex(gameres_handle(name), 0x88B7A117u);
    BaseEffectObject *tmpl = fx_from_gameres(res);
    ASSERT_NE(tmpl, nullptr);
    BaseEffectObject *fx = tmpl->clone();
    // The resource is released while the clone lives on, so the clone must own its planes, curves
    // and texture reference.
    release_game_resource(res);
    auto *planes = static_cast<AnimPlanesFxBase *>(fx);
    EXPECT_EQ(planes->planeCount, 2);
    EXPECT_EQ(planes->shaderParams.texture, tex);
    fx->update(0.5f);
    EXPECT_GT(planes->planes[1].life, 0.f);
    delete fx;
  }
  // The effects and the texture resource are let go here, so the count of 0 below shows that
  // templates, clones and resource all gave back what they took.
  free_unused_game_resources();
  reset_game_resources();
  EXPECT_EQ(get_managed_texture_refcount(tex, -1), 0);
  // Done once no reference is left; the texture is destroyed after its id is gone.
  unregister_managed_tex(tex);
  t->destroy();
  // The factories sit in a global registry, so they are taken out again for the tests that follow.
  remove_factory(find_gameres_factory(0xFA2D34B4u));
  remove_factory(find_gameres_factory(0x88B7A117u));
}
