// The standard emitter, the visibility sphere, the curves and the blob
// reader they share.
#include <commonFx/cubicCurve.h>
#include <commonFx/fxBlobReader.h>
#include <commonFx/fxParams.h>
#include <commonFx/staticVisSphere.h>
#include <commonFx/stdEmitter.h>
#include <testSupport/assertRecorder.h>
#include <testSupport/fxBlobWriter.h>
#include <testSupport/logRecorder.h>

#include <gtest/gtest.h>

#include <math.h>

using namespace testsupport;

namespace
{
// Exercises emission, parameter access, reference counting and blob loading without a renderer. A
// blob writer builds each record in memory, the loader under test consumes it, and the tests
// compare the resulting state or sampled values with hand-worked numbers. Recorders capture error
// lines and failed assertions, so a refusal is checked by how often it reports as well as by its
// result. This helper compares points component by component with a tolerance of 1e-5.
void expect_near(const Point3 &a, const Point3 &b)
{
  EXPECT_NEAR(a.x, b.x, 1e-5f);
  EXPECT_NEAR(a.y, b.y, 1e-5f);
  EXPECT_NEAR(a.z, b.z, 1e-5f);
}

// Loads an emitter of radius 2, height 4, width 6 and depth 8 with the trail flag set. The
// expected positions below rest on these sizes: the box corner at u=v=w=0 is {-3, -2, -4}, half of
// each dimension.
StdParticleEmitter loaded(int geom, bool volume)
{
  StdParticleEmitter e;
  FxBlobWriter w;
  w.emitter(2.f, 4.f, 6.f, 8.f, volume, true, geom);
  EXPECT_TRUE(e.loadParamsData((const char *)w.data().data(), (int)w.size(), nullptr));
  return e;
}

TEST(StdEmitter, EmitsOnItsShapesThroughTheMatrix)
{
  // A matrix with scaled axes and a position: points use the axes as they
  // are, directions their unit forms.
  TMatrix tm = TMatrix::IDENT;
  tm.setcol(0, {2, 0, 0});
  tm.setcol(1, {0, 3, 0});
  tm.setcol(2, {0, 0, 0.5f});
  tm.setcol(3, {10, 20, 30});
  const Point3 P{10, 20, 30};
  struct Case
  {
    const char *what;
    int geom;
    bool volume;
    // The role of each number depends on the shape. On the cylinder's surface v runs along the
    // height and w has no effect, while in its volume v is the distance from the axis and w the
    // height. In the sphere's volume w=0.25 lands at half the radius, 1 of 2.
    float u, v, w;
    // Both are in the emitter's own space, before the matrix; dir must be of unit length.
    Point3 local, dir;
  } cases[] = {
      {"sphere v=0: tip of z", 0, false, 0.3f, 0, 0.7f, {0, 0, 2}, {0, 0, 1}},
      {"sphere v=1: bottom", 0, false, 0.3f, 1, 0.7f, {0, 0, -2}, {0, 0, -1}},
      {"sphere equator u=0.25", 0, false, 0.25f, 0.5f, 0, {0, 2, 0}, {0, 1, 0}},
      {"sphere volume w=0.25", 0, true, 0, 0.5f, 0.25f, {1, 0, 0}, {1, 0, 0}},
      {"cylinder surface v edge", 1, false, 0, 0, 0.9f, {2, -2, 0}, {1, 0, 0}},
      {"cylinder volume v=0: on its axis", 1, true, 0.5f, 0, 1, {0, 2, 0}, {-1, 0, 0}},
      {"box centre", 2, false, 0.5f, 0.5f, 0.5f, {0, 0, 0}, {0, 1, 0}},
      {"box u,v,w at 0", 2, true, 0, 0, 0, {-3, -2, -4}, {0, 1, 0}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    StdParticleEmitter e = loaded(c.geom, c.volume);
    e.setParam(FX_PARAM_TM, &tm);
    const Point3 v0{1, 2, 3};
    // setParam takes a plain void pointer, so the const has to be cast away.
    e.setParam(FX_PARAM_VELOCITY, (void *)&v0);
    Point3 pos, n, vel;
    e.emitPoint(pos, n, vel, c.u, c.v, c.w);
    // For the equator case, local {0, 2, 0} is stretched by the y axis of length 3 to 6, then
    // moved to {10, 26, 30}.
    expect_near(pos, Point3{c.local.x * 2, c.local.y * 3, c.local.z * 0.5f} + P);
    expect_near(n, c.dir);
    // Velocity passes through as given; neither the scale nor the position of the matrix touches
    // it.
    expect_near(vel, v0);
  }
}

TEST(StdEmitter, ZeroAxisBadGeometryCloneAndReferences)
{
  StdParticleEmitter e = loaded(2, false);
  TMatrix tm = TMatrix::IDENT;
  // A zero axis has no direction, so its normalised column must come out as zero and not as the
  // result of a division by zero.
  tm.setcol(1, {0, 0, 0});
  e.setTm(&tm);
  expect_near(e.normTm[1], {0, 0, 0});
  expect_near(e.normTm[0], {1, 0, 0});
  TMatrix back;
  // For the matrix, getParam fills the caller's buffer and returns null. What comes back is the
  // matrix as set, zero axis included, not the normalised one.
  EXPECT_EQ(e.getParam(FX_PARAM_TM, &back), nullptr);
  EXPECT_EQ(memcmp(&back, &tm, sizeof(tm)), 0);

  {
    // The recorder lets the run continue past the failed condition, so the fallback behind it can
    // be checked too.
    AssertRecorder asserts;
    e.par.geometry = 7; // treated as a box after the check
    Point3 pos, n, vel;
    e.emitPoint(pos, n, vel, 0.5f, 0.5f, 0.5f);
    EXPECT_EQ(asserts.conds(), std::vector<std::string>{"par.geometry==GEOM_BOX"});
    expect_near(pos, {0, 0, 0});
  }

  EXPECT_TRUE(e.isSubOf(BASE_PARTICLE_FX_EMITTER_CID));
  EXPECT_FALSE(e.isSubOf(BASE_EFFECT_OBJECT_CID));

  StdParticleEmitter *held = e.clone();
  held->addRef(), held->addRef(), held->addRef();
  // The source holds three references here, but a clone copies the parameters and starts its own
  // count at zero.
  StdParticleEmitter *c = held->clone();
  EXPECT_EQ(c->getRefCount(), 0);
  EXPECT_EQ(c->par.width, 6.f);
  EXPECT_TRUE(c->par.isTrail);

  // Attaching: the new one gains, the old one loses, the same one stays.
  BaseParticleFxEmitter *slot = nullptr;
  BaseParticleFxEmitter::attach(slot, held);
  EXPECT_EQ(held->getRefCount(), 4);
  BaseParticleFxEmitter::attach(slot, held);
  EXPECT_EQ(held->getRefCount(), 4);
  BaseParticleFxEmitter::attach(slot, c);
  EXPECT_EQ(held->getRefCount(), 3);
  EXPECT_EQ(c->getRefCount(), 1);
  BaseParticleFxEmitter::attach(slot, nullptr); // c goes with its last reference
  EXPECT_EQ(slot, nullptr);
  held->delRef(), held->delRef(), held->delRef(); // and so does held

  StdParticleEmitter *z = e.clone();
  {
    AssertRecorder asserts;
    // With no reference held, delRef only reports the failed condition and leaves the object
    // alive, which is why it is deleted by hand below.
    z->delRef();
    EXPECT_EQ(asserts.conds(), std::vector<std::string>{"refCounter>0"});
  }
  delete z;
}

TEST(StdEmitter, RefusesWrongVersionsAndShortBlobsWithOneLine)
{
  LogRecorder logs({LOGLEVEL_ERR});
  FxBlobWriter v3;
  // The last argument overrides the version written into the blob.
  v3.emitter(1, 1, 1, 1, false, false, 0, 3);
  StdParticleEmitter e;
  EXPECT_FALSE(e.loadParamsData((const char *)v3.data().data(), (int)v3.size(), nullptr));
  ASSERT_EQ(logs.lines().size(), 1u);
  EXPECT_NE(logs.lines()[0].text.find("unsupported version 3 (expected 2)\nin "), std::string::npos);
  // Cleared so that the count of two below covers just the short blob and the null one.
  logs.clear();

  FxBlobWriter ok;
  ok.emitter(5, 1, 1, 1, false, false, 1);
  EXPECT_FALSE(e.loadParamsData((const char *)ok.data().data(), (int)ok.size() - 1, nullptr));
  EXPECT_FALSE(e.loadParamsData(nullptr, 0, nullptr));
  EXPECT_EQ(logs.lines().size(), 2u);
  EXPECT_EQ(e.par.radius, 0.f); // nothing taken from a refused blob

  StaticVisSphere s;
  FxBlobWriter sw;
  // The extra integer stands for whatever follows in a larger blob: load must advance the pointer
  // by its own 20 bytes and stop there.
  sw.visSphere(1, 2, 3, 4).i32(99);
  const char *p = (const char *)sw.data().data();
  EXPECT_TRUE(s.load(p, (int)sw.size(), nullptr));
  EXPECT_EQ(p, (const char *)sw.data().data() + 20);
  expect_near(s.center, {1, 2, 3});
  EXPECT_EQ(s.radius, 4.f);
  p = (const char *)sw.data().data();
  // One byte short of a record: the load fails and the caller's pointer stays where it was.
  EXPECT_FALSE(s.load(p, 19, nullptr));
  EXPECT_EQ(p, (const char *)sw.data().data());
}

struct CurveCase
{
  const char *what;
  Bytes rec;
  bool ok;
  // Expected segment count and bytes consumed. A segmented record takes 8 bytes of header, 16 per
  // segment and 4 per breakpoint: for n=3 that is 8 + 48 + 8 = 64. Refused cases leave both at 0,
  // unchecked.
  int n, size;
  std::vector<std::pair<float, float>> samples; // x, expected value
};

TEST(CubicCurve, ReadsEachFormAndRefusesBadCounts)
{
  auto rec = [](auto f)
  {
    FxBlobWriter w;
    f(w);
    return w.data();
  };
  const CurveCase cases[] = {
      {"single cubic, first float 0.0",
       rec([](FxBlobWriter &w) { w.cubic(0.f, 1.f, 0.f, 2.f); }),
       true,
       1,
       16,
       {{0.f, 0.f}, {1.f, 3.f}, {2.f, 18.f}}},
      {"constant", rec([](FxBlobWriter &w) { w.constant(7.5f); }), true, 0, 12, {{-4.f, 7.5f}, {9.f, 7.5f}}},
      {"n=1 evaluates its segment",
       rec(
           [](FxBlobWriter &w) {
             w.segmented(1, {}, {1, 2, 0, 0});
           }),
       true,
       1,
       24,
       {{0.f, 1.f}, {0.5f, 2.f}}},
      {"n=2",
       rec(
           [](FxBlobWriter &w) {
             // The breakpoint itself still belongs to the first segment: x=0.5 gives 0.5, not 10.
             w.segmented(2, {0.5f}, {0, 1, 0, 0, 10, 0, 0, 0});
           }),
       true,
       2,
       44,
       {{0.5f, 0.5f}, {0.6f, 10.f}}},
      {"n=3, breakpoints 0.25 and 0.75",
       rec(
           [](FxBlobWriter &w) {
             // Later segments are evaluated from their own start: x=0.5 gives 100 + (0.5 - 0.25) =
             // 100.25. At 0.25 the first segment still answers, but at 0.75 the third one already
             // does.
             w.segmented(3, {0.25f, 0.75f}, {0, 1, 0, 0, 100, 1, 0, 0, 200, 1, 0, 0});
           }),
       true,
       3,
       64,
       {{0.25f, 0.25f}, {0.5f, 100.25f}, {0.75f, 200.f}, {1.f, 200.25f}}},
      {"n=4",
       rec(
           [](FxBlobWriter &w) {
             // Beyond the last breakpoint the last segment simply continues: x=5 gives 3 + (5 - 3)
             // = 5.
             w.segmented(4, {1, 2, 3}, {0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 1, 0, 0});
           }),
       true,
       4,
       84,
       {{0.f, 0.f}, {1.5f, 1.f}, {2.5f, 2.f}, {5.f, 5.f}}},
      {"n=5",
       rec(
           [](FxBlobWriter &w) {
             // Coefficients run from the constant term up to the cubic one, so x=6 gives 4 + (6 -
             // 4)^3 = 12.
             w.segmented(5, {1, 2, 3, 4}, {0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 1});
           }),
       true,
       5,
       104,
       {{3.5f, 3.f}, {6.f, 12.f}}},
      {"n=6",
       rec(
           [](FxBlobWriter &w)
           {
             w.segmented(6, {1, 2, 3, 4, 5}, {});
             // All 24 coefficients are supplied, so the refusal comes from the count of six and
             // not from a lack of data.
             for (int i = 0; i < 24; i++) w.f32(0);
           }),
       false,
       0,
       0,
       {}},
      {"n=-1",
       rec(
           [](FxBlobWriter &w) {
             w.segmented(-1, {}, {0, 0, 0, 0});
           }),
       false,
       0,
       0,
       {}},
      {"n=3 cut short",
       rec(
           [](FxBlobWriter &w) {
             w.segmented(3, {0.25f, 0.75f}, {0, 1, 0, 0, 100});
           }),
       false,
       0,
       0,
       {}},
      {"constant cut short", rec([](FxBlobWriter &w) { w.i32(-1).i32(0); }), false, 0, 0, {}},
      {"cubic cut short", rec([](FxBlobWriter &w) { w.f32(1).f32(2).f32(3); }), false, 0, 0, {}},
  };
  for (const CurveCase &c : cases)
  {
    SCOPED_TRACE(c.what);
    LogRecorder logs({LOGLEVEL_ERR});
    Bytes buf = c.rec;
    buf.resize(buf.size() + 8, 0xEE); // whatever follows stays unread
    const char *p = (const char *)buf.data();
    // The length covers the record alone, without the padding.
    int len = (int)c.rec.size();
    CubicCurveSampler s;
    EXPECT_EQ(s.load(p, len), c.ok);
    if (!c.ok)
    {
      EXPECT_EQ(logs.lines().size(), 1u);
      EXPECT_EQ(p, (const char *)buf.data());
      // A refused curve samples as zero.
      EXPECT_EQ(s.sample(0.5f), 0.f);
      continue;
    }
    EXPECT_TRUE(logs.empty());
    EXPECT_EQ(s.n, c.n);
    EXPECT_EQ(p - (const char *)buf.data(), c.size);
    // load takes pointer and length by reference and moves them together, so a whole record leaves
    // nothing.
    EXPECT_EQ(len, 0);
    CubicCurveSampler copy = s; // clones hold their own segment tables
    for (auto [x, y] : c.samples)
    {
      EXPECT_FLOAT_EQ(s.sample(x), y) << "x=" << x;
      EXPECT_FLOAT_EQ(copy.sample(x), y) << "x=" << x;
    }
  }
}

TEST(FxBlobReader, FailsOnceAndReadsNothingPastTheEnd)
{
  LogRecorder logs({LOGLEVEL_ERR});
  FxBlobWriter w;
  w.i32(2).i32(3).f32(1.f);
  FxBlobReader rd((const char *)w.data().data(), (int)w.size(), "Test");
  int count = 0;
  EXPECT_TRUE(FX_BLOB_VERSION(rd, 2));
  EXPECT_FALSE(rd.readCount(8, count)); // 3 x 8 bytes do not fit in 4
  EXPECT_EQ(count, 0);
  // Four bytes are still there, but after the first failure reads return zero and log nothing
  // more.
  EXPECT_EQ(rd.readInt(), 0);
  EXPECT_FALSE(rd.ok());
  ASSERT_EQ(logs.lines().size(), 1u);
  EXPECT_NE(logs.lines()[0].text.find("fx blob Test: count past the end"), std::string::npos);

  FxBlobWriter neg;
  neg.i32(-2);
  FxBlobReader r2((const char *)neg.data().data(), (int)neg.size(), "Neg");
  EXPECT_FALSE(r2.readCount(4, count));
  FxBlobWriter big;
  big.i32(0x7FFFFFFF).i32(0);
  FxBlobReader r3((const char *)big.data().data(), (int)big.size(), "Big");
  // 0x7FFFFFFF x 0x10000 cut to 32 bits is 0xFFFF0000, negative as a signed number, which would
  // slip under a plain comparison with the bytes left.
  EXPECT_FALSE(r3.readCount(0x10000, count)); // the product overflows 32 bits
  // One line from each of the three readers, since the log is not cleared in between.
  EXPECT_EQ(logs.lines().size(), 3u);
}
} // namespace
