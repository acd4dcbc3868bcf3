// TrailFx: its blob (refused ones too), slots, the trail path (moving the
// newest point, fillers on the curve, expiry, the 1000 s rebase, fades),
// drawing into the effects renderer read back from its rings, clones and
// the class's registration.
#include "trailFx_decl.h"

#include <commonFx/fxParams.h>
#include <commonFx/registerAllFx.h>

#include <gameRes/effectGameRes.h>
#include <gameRes/gameResSystem.h>
#include <testSupport/assertRecorder.h>
#include <testSupport/logRecorder.h>
#include <testSupport/trailFxBlobWriter.h>

#include "support/fxDrawn.h"

#include <gtest/gtest.h>

#include <math.h>

using namespace testsupport;
using EffectsInterface::StdParticleVertex;

namespace
{

// The cubic Bezier polynomial written out as a reference for the fillers. At s = 0 it gives p0, at
// s = 1 p3, and at 0.5 the weights are 1/8, 3/8, 3/8 and 1/8.
Point3 bezier(const Point3 &p0, const Point3 &c1, const Point3 &c2, const Point3 &p3, float s)
{
  const float r = 1 - s;
  return p0 * (r * r * r) + c1 * (3 * r * r * s) + c2 * (3 * r * s * s) + p3 * (s * s * s);
}

// UP is passed as a point's extra vector, which the strip uses as its half-width: at scale 1 a
// point at the origin gets edges at y = -1 and y = 1.
const Point3 ZERO{0, 0, 0}, UP{0, 1, 0};
const Color4 WHITE{1, 1, 1, 1};

// A loaded effect with one trail handed out.
struct OneTrail
{
  TrailFxEffect fx;
  // Stays -1 if no slot could be had. t() indexes with it unchecked, so a test may call t() only
  // after a successful load.
  int id = -1;
  explicit OneTrail(TrailFxBlobDesc d = {})
  {
    // EXPECT and not ASSERT, because a fatal assertion returns from the function and cannot be
    // used in a constructor.
    EXPECT_TRUE(load(fx, trail_fx_blob(d)));
    id = fx.getNewTrailId(WHITE, 0);
  }
  const TrailFxEffect::Trail &t() const { return fx.trails[id]; }
};
} // namespace

// ---- blobs ---------------------------------------------------------------------------

TEST(TrailFxLoad, FieldsAndRingsFromTheBlob)
{
  TrailFxBlobDesc d;
  // Five points over 2 s make four segments of 0.5 s, and the ring has room for one point more, so
  // 6.
  d.numTrails = 3, d.maxPoints = 5, d.lifeTime = 2, d.textureRows = 4, d.textureTile = 3, d.scrollSpeed = 0.5f;
  d.color = 0x80FF4020u, d.scale = 2, d.shader = 1, d.altPass = true, d.ambientLightPower = 0.25f;
  d.curve = [](FxBlobWriter &w, int i)
  {
    // The writer is called with the curve's index: 0 red, 1 green, 2 blue, 3 alpha. Alpha gets two
    // pieces split at 0.5, the first constant at 1 and the second at 0.5.
    if (i == 3)
      w.segmented(2, {0.5f}, {1, 0, 0, 0, 0.5f, 0, 0, 0});
    else
      w.constant(0.5f + i);
  };
  TrailFxEffect fx;
  ASSERT_TRUE(load(fx, trail_fx_blob(d)));
  EXPECT_EQ(fx.numTrails, 3);
  EXPECT_EQ(fx.par.textureRows, 4);
  EXPECT_EQ(fx.par.color.color.u, 0x80FF4020u);
  // Green is curve 1, so 0.5 + 1 wherever it is sampled.
  EXPECT_EQ(fx.par.color.gFunc.sample(0.3f), 1.5f);
  // 0.75 lies past the split, in the second piece.
  EXPECT_EQ(fx.par.color.aFunc.sample(0.75f), 0.5f);
  EXPECT_EQ(fx.par.shaderParams.shader, 1);
  EXPECT_TRUE(fx.par.shaderParams.useAltPass);
  EXPECT_EQ(fx.par.ambientLightPower, 0.25f);
  for (int i = 0; i < 3; i++)
  {
    EXPECT_EQ(fx.trails[i].capacity, 6);
    EXPECT_FLOAT_EQ(fx.trails[i].segmentTime, 0.5f);
    EXPECT_EQ(fx.trails[i].numPoints, 0);
  }
  // Fewer than two points a life time still make a ring of three.
  for (int m : {0, 1, 2})
  {
    d.maxPoints = m;
    ASSERT_TRUE(load(fx, trail_fx_blob(d)));
    EXPECT_EQ(fx.trails[0].capacity, 3);
    // The count is raised to two points, which leaves a single segment as long as the whole life
    // time of 2 s.
    EXPECT_FLOAT_EQ(fx.trails[0].segmentTime, 2.f);
  }
}

TEST(TrailFxLoad, BadBlobsLogOneErrorAndChangeNothing)
{
  struct Case
  {
    const char *what;
    // Changes the descriptor before the blob is written.
    void (*edit)(TrailFxBlobDesc &);
    // Bytes dropped from the end of the blob; the larger the cut, the earlier the field that runs
    // short.
    size_t cut;
  } cases[] = {
      {"class version", [](TrailFxBlobDesc &d) { d.classVersion = 2; }, 0},
      {"parameter version", [](TrailFxBlobDesc &d) { d.paramsVersion = 5; }, 0},
      {"colour version", [](TrailFxBlobDesc &d) { d.colorVersion = 2; }, 0},
      {"shader version", [](TrailFxBlobDesc &d) { d.shaderVersion = 5; }, 0},
      {"negative trail count", [](TrailFxBlobDesc &d) { d.numTrails = -1; }, 0},
      {"rings too large", [](TrailFxBlobDesc &d) { d.numTrails = 60000, d.maxPoints = 1000; }, 0},
      {"curve count", [](TrailFxBlobDesc &d) { d.curve = [](FxBlobWriter &w, int) { w.i32(-1).i32(9); }; }, 0},
      {"cut in the lighting powers", [](TrailFxBlobDesc &) {}, 4},
      {"cut in the shader record", [](TrailFxBlobDesc &) {}, 20},
      {"cut in a curve", [](TrailFxBlobDesc &) {}, 70},
  };
  CountedTex tex("trail/bad");
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    TrailFxBlobDesc d;
    // Not the default blob's four trails, so a table replaced by mistake would show.
    d.numTrails = 2;
    c.edit(d);
    Bytes b = trail_fx_blob(d);
    b.resize(b.size() - c.cut);
    TrailFxEffect fx;
    // Loaded without a callback, so this step does not take a reference to the counted texture.
    ASSERT_TRUE(load(fx, trail_fx_blob({})));
    TexRefCb cb;
    cb.texId = tex.id;
    const int refs = tex.refs();
    // Starts after the good load, so the one line expected belongs to the refusal.
    LogRecorder log({LOGLEVEL_ERR});
    EXPECT_FALSE(load(fx, b, &cb));
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(fx.numTrails, 4) << "the earlier load stays";
    EXPECT_EQ(tex.refs(), refs) << "no texture reference taken";
  }
}

// ---- slots ---------------------------------------------------------------------------

TEST(TrailFxSlots, IdsAlphaRowsAndLocks)
{
  TrailFxBlobDesc d;
  d.numTrails = 2, d.textureRows = 4, d.shader = 2, d.additiveAlphaScale = 2;
  TrailFxEffect fx;
  ASSERT_TRUE(load(fx, trail_fx_blob(d)));
  // 255 x 0.25 x 2 x 0.5 is 63.75, rounded to 64. Texture row 1 of 4 covers v from 0.25 to 0.5.
  EXPECT_EQ(fx.getNewTrailId({1, 1, 1, 0.5f}, 1), 0);
  EXPECT_EQ(fx.trails[0].alpha, 64) << "0.25 x 2 x 0.5 of the colour's alpha";
  EXPECT_FLOAT_EQ(fx.trails[0].vStart, 0.25f);
  EXPECT_FLOAT_EQ(fx.trails[0].vEnd, 0.5f);
  EXPECT_EQ(fx.getNewTrailId(WHITE, 0), 1);
  EXPECT_EQ(fx.getNewTrailId(WHITE, 0), -1) << "a full table";
  // An id outside the table reads as locked, so a caller holding a bad id is told that the trail
  // takes no points.
  EXPECT_TRUE(fx.isLocked(-1));
  EXPECT_TRUE(fx.isLocked(2));
  EXPECT_FALSE(fx.isLocked(0));
  fx.fadeTrail(7, 1); // ignored
  fx.addTrailPoint(7, ZERO, ZERO, UP);

  // A shader kind without the additive factor takes the alpha as it is.
  d.shader = 3;
  // The reload empties the table, so slot 0 is free again.
  ASSERT_TRUE(load(fx, trail_fx_blob(d)));
  EXPECT_EQ(fx.getNewTrailId({1, 1, 1, 0.5f}, 0), 0);
  // 255 x 0.5 = 127.5, rounded to 128.
  EXPECT_EQ(fx.trails[0].alpha, 128);
}

// ---- the trail path --------------------------------------------------------------

TEST(TrailFxPath, PointsFasterThanASegmentOnlyMoveTheNewest)
{
  TrailFxBlobDesc d;
  d.maxPoints = 11; // segments of 0.1 s
  OneTrail o(d);
  o.fx.addTrailPoint(o.id, {0, 0, 0}, ZERO, UP);
  o.fx.update(0.01f);
  // The second point is added however little time has passed, since the first has to stay as the
  // start of the segment.
  o.fx.addTrailPoint(o.id, {1, 0, 0}, ZERO, UP);
  EXPECT_EQ(o.t().numPoints, 2);
  // The clock runs from 0.02 to 0.05 s, short of the 0.1 s segment, so each call replaces the
  // newest point's place and time and adds nothing.
  for (int i = 2; i < 6; i++)
  {
    o.fx.update(0.01f);
    o.fx.addTrailPoint(o.id, {(float)i, 0, 0}, ZERO, UP);
    EXPECT_EQ(o.t().numPoints, 2);
    expect_near(o.t().point(0).pos, {(float)i, 0, 0});
    EXPECT_FLOAT_EQ(o.t().point(0).time, o.t().curTime);
  }
  // The segment's start has not moved.
  expect_near(o.t().point(1).pos, {0, 0, 0});
}

TEST(TrailFxPath, FillersAreEvenlyTimedOnTheCurve)
{
  TrailFxBlobDesc d;
  d.maxPoints = 11, d.lifeTime = 1;
  OneTrail o(d);
  const Point3 A{0, 0, 0}, B{1, 0, 0}, C{2, 3, 0};
  o.fx.addTrailPoint(o.id, A, ZERO, {0, 1, 0});
  // 0.15 s is one segment and a half, which calls for one filler between A and B.
  o.fx.update(0.15f);
  o.fx.addTrailPoint(o.id, B, ZERO, {0, 2, 0});
  EXPECT_EQ(o.t().numPoints, 3) << "one filler at 0.1 s";
  // The clock reaches 0.5. Fillers fall one segment apart counted from B, at 0.25, 0.35 and 0.45,
  // so the three points become seven.
  o.fx.update(0.35f);
  o.fx.addTrailPoint(o.id, C, ZERO, {0, 4, 0});
  const TrailFxEffect::Trail &t = o.t();
  ASSERT_EQ(t.numPoints, 7);
  // keyPoint holds the ring positions of the last points that were really added, without fillers;
  // the last entry is the newest.
  EXPECT_EQ(t.keyPoint[3], t.firstPoint);
  // Key points index the raw ring, while point(k) counts from the newest.
  const TrailPathPoint &P1 = t.points[t.keyPoint[1]], &P2 = t.points[t.keyPoint[2]], &P3 = t.point(0);
  expect_near(P2.pos, B);
  expect_near(P3.pos, C);
  const float times[] = {0.5f, 0.45f, 0.35f, 0.25f, 0.15f};
  for (int k = 0; k < 5; k++) EXPECT_NEAR(t.point(k).time, times[k], 1e-6f);
  // The first handle follows the line from the point before to the point after, the second the
  // last chord. Here c1 is (1.5, 0.75, 0) and c2 is (1.75, 2.25, 0).
  const Point3 c1 = P2.pos + (P3.pos - P1.pos) * 0.25f, c2 = P3.pos - (P3.pos - P2.pos) * 0.25f;
  for (int k = 1; k <= 3; k++)
  {
    SCOPED_TRACE(k);
    // Time maps linearly to the curve's parameter, and the extra vector is blended linearly by it.
    // At 0.35 s, s is 0.2 / 0.35 = 0.571, so the extra's y is 2 + 2 x 0.571 = 3.14.
    const float s = (t.point(k).time - P2.time) / (P3.time - P2.time);
    expect_near(t.point(k).pos, bezier(P2.pos, c1, c2, P3.pos, s));
    expect_near(t.point(k).extra, P2.extra + (P3.extra - P2.extra) * s);
  }
}

TEST(TrailFxPath, ALongPauseFillsTheRingOnceAndNeverLoops)
{
  // The clock far past the last key point (five thousand segment times):
  // the fillers stop at the ring's capacity and start late enough to reach
  // the present.
  TrailFxBlobDesc d;
  d.numTrails = 1, d.maxPoints = 1001, d.lifeTime = 100;
  OneTrail big(d);
  big.fx.addTrailPoint(big.id, ZERO, ZERO, UP);
  big.fx.update(1e-4f);
  big.fx.addTrailPoint(big.id, {1, 0, 0}, ZERO, UP);
  // Set by hand because update would expire the points: 500 s is well past the life time of 100.
  big.fx.trails[big.id].curTime = 500;
  big.fx.addTrailPoint(big.id, {2, 0, 0}, ZERO, UP);
  const TrailFxEffect::Trail &t = big.t();
  EXPECT_EQ(t.numPoints, t.capacity);
  EXPECT_FLOAT_EQ(t.point(0).time, t.curTime);
  EXPECT_LT(t.point(1).time, t.curTime);
  // The newest filler lies within one segment of the present, so there is no gap where the pause
  // was. The factor 1.01 allows for rounding at a clock of 500.
  EXPECT_GT(t.point(1).time, t.curTime - t.segmentTime * 1.01f);
  for (int k = 1; k + 1 < 10; k++) EXPECT_NEAR(t.point(k).time - t.point(k + 1).time, t.segmentTime, 1e-3f);
}

TEST(TrailFxPath, ExpiryCutsTheTailAndFreesTheSlot)
{
  TrailFxBlobDesc d;
  d.numTrails = 1, d.maxPoints = 11, d.lifeTime = 1;
  OneTrail o(d);
  for (int i = 0; i < 8; i++)
  {
    // Points go in at about 0, 0.1 and so on up to 0.7 s, each before the clock moves on, so the
    // loop ends at 0.8.
    o.fx.addTrailPoint(o.id, {(float)i, 0, 0}, ZERO, UP);
    o.fx.update(0.1f);
  }
  const TrailFxEffect::Trail &t = o.t();
  const int before = t.numPoints;
  o.fx.update(0.45f); // clock 1.25: points older than 0.25 s expire, one stays as the end
  EXPECT_LT(t.numPoints, before);
  // The last point left is already past its life. It is kept so that the strip reaches its full
  // length instead of jumping back to the next younger point.
  EXPECT_LE(t.point(t.numPoints - 1).time, t.curTime - 1);
  EXPECT_GT(t.point(t.numPoints - 2).time, t.curTime - 1);
  // The only slot is still in use while it holds points.
  EXPECT_EQ(o.fx.getNewTrailId(WHITE, 0), -1);
  // The clock would be 2.25 with the newest point at about 0.7. The trail empties, its clock
  // returns to 0 and the slot is free.
  o.fx.update(1.0f); // the newest point is older than the life time
  EXPECT_EQ(t.numPoints, 0);
  EXPECT_EQ(t.curTime, 0.f);
  EXPECT_FALSE(t.inUse);
  EXPECT_EQ(o.fx.getNewTrailId(WHITE, 0), 0);
}

TEST(TrailFxPath, TheClockDropsBy1000WithAFadeInStep)
{
  TrailFxBlobDesc d;
  // One segment lasts the whole 5000 s, so the two points get no fillers and neither expires.
  d.maxPoints = 2, d.lifeTime = 5000;
  OneTrail o(d);
  o.fx.addTrailPoint(o.id, {1, 2, 3}, {0, 0, 0}, UP);
  o.fx.update(600);
  o.fx.addTrailPoint(o.id, {4, 5, 6}, {0, 0, 0}, UP);
  o.fx.fadeTrail(o.id, 600); // ends at 1200
  // 1100 becomes 100, and the point times drop by the same 1000: 600 to -400 and 0 to -1000. Ages
  // stay as they were.
  o.fx.update(500);
  const TrailFxEffect::Trail &t = o.t();
  EXPECT_FLOAT_EQ(t.curTime, 100);
  EXPECT_FLOAT_EQ(t.point(0).time, -400);
  EXPECT_FLOAT_EQ(t.point(1).time, -1000);
  expect_near(t.point(0).pos, {4, 5, 6});
  EXPECT_FALSE(t.locked);
  // The fade's end moved from 1200 to 200. The clock is now 199, so the trail is still open; two
  // seconds more take it past.
  o.fx.update(99);
  EXPECT_FALSE(t.locked) << "the fade ends 100 s after the rebase, not 1100";
  o.fx.update(2);
  EXPECT_TRUE(t.locked);
  EXPECT_EQ(t.fadeState, 2);
}

TEST(TrailFxPath, AFadeOfNoTimeLocksAndEmptiesAtTheNextUpdate)
{
  TrailFxBlobDesc d;
  d.maxPoints = 11;
  OneTrail o(d);
  for (int i = 0; i < 4; i++)
  {
    o.fx.addTrailPoint(o.id, {(float)i, 0, 0}, ZERO, UP);
    o.fx.update(0.1f);
  }
  // The fade takes effect at the next update, which locks the trail, drops its points and frees
  // the slot.
  o.fx.fadeTrail(o.id, 0);
  o.fx.update(0.01f);
  EXPECT_TRUE(o.fx.isLocked(o.id));
  EXPECT_EQ(o.t().numPoints, 0);
  EXPECT_FALSE(o.t().inUse);
  o.fx.addTrailPoint(o.id, ZERO, ZERO, UP);
  EXPECT_EQ(o.t().numPoints, 0) << "a locked trail takes no points";
  EXPECT_EQ(o.fx.getNewTrailId(WHITE, 0), o.id) << "and is handed out again, unlocked";
  EXPECT_FALSE(o.fx.isLocked(o.id));
}

TEST(TrailFxPath, NoLifeTimeNoTrail)
{
  // NaN fails any ordered comparison, so the check has to be written to refuse it along with zero
  // and negative lives.
  for (float life : {0.f, -1.f, NAN})
  {
    TrailFxBlobDesc d;
    d.lifeTime = life;
    OneTrail o(d);
    o.fx.addTrailPoint(o.id, ZERO, ZERO, UP);
    o.fx.update(0.1f);
    o.fx.addTrailPoint(ZERO, ZERO, UP);
    EXPECT_EQ(o.t().numPoints, 0);
  }
}

TEST(TrailFxPath, AFailedRingAssertsAndReturns)
{
  // A path that was never given a ring, as if its allocation had failed.
  StdTrailPath p;
  AssertRecorder asserts;
  p.addPoint(ZERO, ZERO, UP);
  EXPECT_EQ(p.numPoints, 0);
  // The text of the condition is compared, so rewording that assert breaks this test.
  EXPECT_EQ(asserts.conds(), (std::vector<std::string>{"points.count()>0"}));
}

// ---- drawing -----------------------------------------------------------------------

using TrailFxDraw = FxDrawTest;

TEST_F(TrailFxDraw, StripsOfQuadsWithCurveColoursAndScrolledU)
{
  TrailFxBlobDesc d;
  // Three points over 1 s make segments of 0.5 s, so the two points added below need no filler.
  // The colour has red 1, green and alpha 0.5, and blue 0.
  d.maxPoints = 3, d.lifeTime = 1, d.textureTile = 2, d.scrollSpeed = 0.5f, d.color = 0x80FF8000u, d.scale = 1;
  // red and alpha fall from 1 to 0 over the life, green stays, blue is NaN.
  d.curve = [](FxBlobWriter &w, int i)
  {
    // Curve 2 is blue; its NaN has to end as a byte of 0.
    if (i == 2)
      w.constant(NAN);
    else if (i == 1)
      w.constant(1);
    else
      w.cubic(1, -1, 0, 0);
  };
  OneTrail o(d);
  o.fx.addTrailPoint(o.id, {0, 0, 0}, ZERO, {0, 1, 0});
  o.fx.update(0.5f);
  o.fx.addTrailPoint(o.id, {2, 0, 0}, ZERO, {0, 2, 0});
  o.fx.update(0.f);
  // Without the alternative pass, stage 6 draws nothing, and neither does stage 1.
  o.fx.render(6);
  o.fx.render(1);
  EXPECT_EQ(drawn().draws, 0);
  o.fx.render(2);
  const FxDrawn g = drawn();
  ASSERT_EQ(g.quads.size(), 4u);
  // previous B, previous A, current A, current B: newest first
  expect_near(g.quads[0].pos, {2, 2, 0});
  // The half-width is each point's own extra vector, so the strip is 4 wide at the newest point
  // and 2 at the oldest.
  expect_near(g.quads[1].pos, {2, -2, 0});
  expect_near(g.quads[2].pos, {0, -1, 0});
  expect_near(g.quads[3].pos, {0, 1, 0});
  const float off = 0.25f; // half a second of scrolling
  EXPECT_FLOAT_EQ(g.quads[0].u, -off);
  // Age is divided by the strip's own span of 0.5 s and not by the life time, so the oldest point
  // gets the full tile count of 2.
  EXPECT_FLOAT_EQ(g.quads[2].u, 2 - off);
  EXPECT_EQ(g.quads[0].v, 0.f);
  EXPECT_EQ(g.quads[1].v, 1.f);
  // newest: age 0, red 255, alpha byte(0.5 x 1); oldest: age 0.5
  EXPECT_EQ(g.quads[0].color.u, E3DCOLOR::make(255, 128, 0, 128).u);
  // At half its life red is 255 x 0.5 = 128 and alpha 255 x 0.5 x 0.5 = 64. Green's curve is
  // constant, so it stays 128.
  EXPECT_EQ(g.quads[2].color.u, E3DCOLOR::make(128, 128, 0, 64).u);
}

TEST_F(TrailFxDraw, StagesSinglePointsAndBatches)
{
  TrailFxBlobDesc d;
  d.numTrails = 3, d.maxPoints = 1500, d.lifeTime = 15, d.altPass = true;
  TrailFxEffect fx;
  ASSERT_TRUE(load(fx, trail_fx_blob(d)));
  const int a = fx.getNewTrailId(WHITE, 0), b = fx.getNewTrailId(WHITE, 0);
  fx.addTrailPoint(b, ZERO, ZERO, UP); // a single point draws nothing
  fx.render(6);
  EXPECT_EQ(drawn().draws, 0);
  // 1200 steps of 0.01 s take 12 s, within the life time of 15, so no point expires.
  for (int i = 0; i < 1200; i++)
  {
    fx.addTrailPoint(a, {(float)i, 0, 0}, ZERO, UP);
    fx.update(0.01f);
  }
  ASSERT_EQ(fx.trails[a].numPoints, 1200);
  AssertRecorder asserts;
  fx.render(2);
  EXPECT_EQ(drawn().draws, 0) << "the alternative pass draws in 6";
  fx.render(6);
  const FxDrawn g = drawn();
  EXPECT_EQ(g.draws, 2) << "1000 quads, then the rest";
  // 1200 points make 1199 quads of four vertices.
  ASSERT_EQ(g.quads.size(), 4u * 1199u);
  // The third vertex of the last quad is edge A of the oldest point, which shows that the second
  // batch continues where the first stopped.
  expect_near(g.quads[4 * 1198 + 2].pos, {0, -1, 0});
  EXPECT_TRUE(asserts.empty());
}

// ---- clones and registration -----------------------------------------------------

TEST_F(TrailFxDraw, ClonesOwnTheirRingsAndATextureReference)
{
  CountedTex tex("trail/tex");
  TexRefCb cb;
  cb.texId = tex.id;
  const int start = tex.refs();
  // On the heap, so that it can be deleted while the clone lives on.
  auto *fx = new TrailFxEffect;
  ASSERT_TRUE(load(*fx, trail_fx_blob({}), &cb));
  EXPECT_EQ(tex.refs(), start + 1);
  const int id = fx->getNewTrailId(WHITE, 0);
  fx->addTrailPoint(id, ZERO, ZERO, UP);
  TrailFxEffect *c = fx->clone();
  EXPECT_EQ(tex.refs(), start + 2);
  ASSERT_EQ(c->trails[id].numPoints, 1);
  EXPECT_NE(c->trails[id].points, fx->trails[id].points);
  c->update(0.3f);
  c->addTrailPoint(id, {1, 0, 0}, ZERO, UP);
  EXPECT_EQ(c->trails[id].numPoints, 4) << "two fillers and the new point";
  EXPECT_EQ(fx->trails[id].numPoints, 1);
  c->render(2);
  // Four points give three quads. The clone draws its own points, not the single one of the
  // original.
  EXPECT_EQ(drawn().quads.size(), 12u);
  const int held = tex.refs(); // the renderer's material may hold the texture too
  delete fx;
  // Each effect gives back exactly the one reference it took, and the clone's stays valid after
  // the original is gone.
  EXPECT_EQ(tex.refs(), held - 1);
  delete c;
  EXPECT_EQ(tex.refs(), held - 2);
}

TEST(TrailFxClasses, RegisteredByNameInTheirPlaces)
{
  fake_d3d::reset();
  register_effect_gameres_factory();
  register_all_common_fx_factories();
  struct
  {
    const char *name;
    unsigned base;
  } classes[] = {
      {"trailfx", BASE_TRAIL_EFFECT_CID}, {"TRAILFLOWFX", BASE_PARTICLE_EFFECT_CID}, {"LightningFx", BASE_ARC_EFFECT_CID}};
  for (const auto &c : classes)
  {
    SCOPED_TRACE(c.name);
    ParamScriptFactory *f = get_effect_scripts_pool()->getFactoryByName(c.name);
    ASSERT_NE(f, nullptr);
    BaseEffectObject *fx = (BaseEffectObject *)f->createObject();
    EXPECT_TRUE(fx->isSubOf(c.base));
    EXPECT_TRUE(fx->isSubOf(BASE_EFFECT_OBJECT_CID));
    LogRecorder log({LOGLEVEL_ERR});
    const char garbage[] = "\x07\x00\x00\x00 not a blob";
    EXPECT_FALSE(fx->loadParamsData(garbage, sizeof(garbage), nullptr)) << "no stand-in any more";
    EXPECT_EQ(log.lines().size(), 1u);
    // After a refused load the effect is still in its constructed state, so update and render have
    // to cope with an empty table.
    fx->update(0.1f);
    fx->render(2);
    delete fx;
  }
  remove_factory(find_gameres_factory(0x88B7A117u));
}
