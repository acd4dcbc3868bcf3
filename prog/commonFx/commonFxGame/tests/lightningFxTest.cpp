// LightningFx: its blob (refused ones too), building arcs (segment counts,
// the quadratic without displacement, degenerate arcs), fading, drawing as
// indexed ribbons read back from the renderer's rings, and clones.
#include "lightningFx_decl.h"

#include <testSupport/logRecorder.h>
#include <testSupport/trailFxBlobWriter.h>

#include "support/fxDrawn.h"

#include <gtest/gtest.h>

#include <math.h>

using namespace testsupport;

namespace
{

const Color4 WHITE{1, 1, 1, 1};
} // namespace

TEST(LightningFxLoad, FieldsLimitsAndRefusals)
{
  LightningFxBlobDesc d;
  // The zeros are raised on load: the segment maximum to 1, so an arc has room for two points, and
  // the tile to 0.001, because distances are divided by it to give u.
  d.numArcs = 3, d.maxSegments = 0, d.textureTile = 0, d.seed = 99, d.shader = 4;
  const Bytes b = lightning_fx_blob(d);
  ASSERT_EQ(b.size(), 100u);
  LightningFxEffect fx;
  ASSERT_TRUE(load(fx, b));
  EXPECT_EQ(fx.par.maxSegments, 1);
  EXPECT_EQ(fx.par.textureTile, 0.001f);
  EXPECT_EQ(fx.par.seed, 99);
  EXPECT_EQ(fx.shaderParams.shader, 4);
  ASSERT_EQ(fx.numArcs, 3);
  EXPECT_EQ(fx.arcs[2].capacity, 2);

  struct Case
  {
    const char *what;
    void (*edit)(LightningFxBlobDesc &);
    // Bytes taken off the end of the blob; 0 leaves it whole, so that the edited field is the only
    // fault.
    size_t cut;
  } cases[] = {
      {"class version", [](LightningFxBlobDesc &d) { d.classVersion = 0; }, 0},
      {"parameter version", [](LightningFxBlobDesc &d) { d.paramsVersion = 2; }, 0},
      {"shader version", [](LightningFxBlobDesc &d) { d.shaderVersion = 5; }, 0},
      {"negative arc count", [](LightningFxBlobDesc &d) { d.numArcs = -1; }, 0},
      {"more segments than a draw takes", [](LightningFxBlobDesc &d) { d.maxSegments = 100000; }, 0},
      {"cut in the shader record", [](LightningFxBlobDesc &) {}, 4},
      {"cut in the parameters", [](LightningFxBlobDesc &) {}, 50},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    LightningFxBlobDesc e;
    c.edit(e);
    Bytes bad = lightning_fx_blob(e);
    bad.resize(bad.size() - c.cut);
    // A new recorder for each case keeps the count to one load, which must report its fault once
    // and not again from an outer step.
    LogRecorder log({LOGLEVEL_ERR});
    EXPECT_FALSE(load(fx, bad));
    EXPECT_EQ(log.lines().size(), 1u);
    // The effect is the one loaded at the top, reused for all cases, so its 3 arcs must outlast
    // every refusal.
    EXPECT_EQ(fx.numArcs, 3);
  }
}

TEST(LightningFxArc, SegmentsFromTheLengthCutToTheMaximum)
{
  LightningFxBlobDesc d;
  d.numArcs = 1, d.maxSegments = 8, d.segmentLength = 1, d.displacement = 0.5f;
  LightningFxEffect fx;
  ASSERT_TRUE(load(fx, lightning_fx_blob(d)));
  // A length of 3.5 with segments of 1 rounds up to 4 segments, which take 5 points, the last one
  // exactly on the end.
  fx.spawnArcLine({0, 0, 0}, {1, 0, 0}, {3.5f, 0, 0}, 1, WHITE, 0);
  EXPECT_EQ(fx.arcs[0].numPoints, 5) << "ceil(3.5) segments";
  expect_near(fx.arcs[0].points[4].pos, {3.5f, 0, 0});
  // A point count of 0 marks a slot as free. With a single arc slot, the next spawn would
  // otherwise find no room.
  fx.arcs[0].numPoints = 0;
  fx.spawnArcLine({0, 0, 0}, {1, 0, 0}, {100, 0, 0}, 1, WHITE, 0);
  ASSERT_EQ(fx.arcs[0].numPoints, 9) << "a long arc is cut to the maximum";
  // Cutting 100 segments to 8 makes each one longer but does not shorten the texture: u still runs
  // to the full distance.
  EXPECT_FLOAT_EQ(fx.arcs[0].points[8].u, 100.f);
  expect_near(fx.arcs[0].points[8].pos, {100, 0, 0});
  // This arc would need 2 points, so a count still at 9 shows that the live arc was not
  // overwritten.
  fx.spawnArcLine({0, 0, 0}, {1, 0, 0}, {1, 0, 0}, 1, WHITE, 0);
  EXPECT_EQ(fx.arcs[0].numPoints, 9) << "no free slot: nothing changes";

  // Without a usable segment length every arc takes all its segments.
  for (float len : {0.f, -2.f, NAN})
  {
    d.segmentLength = len;
    ASSERT_TRUE(load(fx, lightning_fx_blob(d)));
    // A length of 0.5 divided by 0, -2 or NaN gives no usable count, so the arc falls back to the
    // maximum of 8 segments, or 9 points.
    fx.spawnArcLine({0, 0, 0}, {0, 0, 0}, {0.5f, 0, 0}, 1, WHITE, 0);
    EXPECT_EQ(fx.arcs[0].numPoints, 9);
  }
}

TEST(LightningFxArc, NoDisplacementGivesTheQuadraticWithItsTangent)
{
  LightningFxBlobDesc d;
  d.numArcs = 1, d.maxSegments = 4, d.segmentLength = 0.1f, d.displacement = 0, d.textureTile = 2;
  LightningFxEffect fx;
  ASSERT_TRUE(load(fx, lightning_fx_blob(d)));
  // The curve leaves `s` along `t` and ends on `e`. Halfway, at q = 0.5, it is at (1, 0, 0) + (0,
  // 1, 0) + (0.5, -0.5, 0) = (1.5, 0.5, 0).
  const Point3 s{1, 0, 0}, t{0, 2, 0}, e{3, 0, 0};
  fx.spawnArcLine(s, t, e, 1, WHITE, 0);
  const LightningFxEffect::Bolt &b = fx.arcs[0];
  ASSERT_EQ(b.numPoints, 5);
  for (int i = 0; i <= 4; i++)
  {
    SCOPED_TRACE(i);
    const float q = i / 4.f;
    expect_near(b.points[i].pos, s + t * q + (e - s - t) * (q * q));
    // u follows the straight distance from start to end, here 2, divided by the tile of 2, and not
    // the length along the curve.
    EXPECT_FLOAT_EQ(b.points[i].u, q * 2 / 2);
  }
  // An inner point takes its direction from both neighbours, an end point from its only one. The
  // differences are not normalized: at point 2 it is (2.125, 0.375, 0) - (1.125, 0.375, 0) = (1,
  // 0, 0).
  expect_near(b.points[0].dir, b.points[1].pos - b.points[0].pos);
  expect_near(b.points[2].dir, b.points[3].pos - b.points[1].pos);
  expect_near(b.points[4].dir, b.points[4].pos - b.points[3].pos);
}

TEST(LightningFxArc, LivesWidthsRowsAndFading)
{
  LightningFxBlobDesc d;
  d.numArcs = 2, d.lifeTime = 0.5f, d.width = 0.2f, d.textureRows = 2, d.shader = 1, d.additiveAlphaScale = 2;
  LightningFxEffect fx;
  ASSERT_TRUE(load(fx, lightning_fx_blob(d)));
  // The last argument picks row 1 of 2, so v runs from 0.5 to 1. The width is 0.2 * 3, the alpha
  // 0.8 * 2 * 0.25 = 0.4 with the additive quarter, and the fade speed 1 / 0.5 = 2.
  fx.spawnArcLine({0, 0, 0}, {0, 0, 0}, {1, 0, 0}, 3, {0.5f, 0.25f, 1, 0.8f}, 1);
  const LightningFxEffect::Bolt &b = fx.arcs[0];
  EXPECT_FLOAT_EQ(b.width, 0.6f);
  EXPECT_FLOAT_EQ(b.alpha, 0.4f);
  EXPECT_FLOAT_EQ(b.fadeSpeed, 2.f);
  EXPECT_FLOAT_EQ(b.vStart, 0.5f);
  EXPECT_FLOAT_EQ(b.vEnd, 1.f);
  fx.update(0.25f);
  EXPECT_FLOAT_EQ(b.fade, 0.5f);
  fx.update(0.25f);
  EXPECT_EQ(b.numPoints, 0);

  // A drawn life of 0 or less leaves the slot free, two draws spent.
  d.lifeTime = 0;
  ASSERT_TRUE(load(fx, lightning_fx_blob(d)));
  const int seed = fx.par.seed;
  fx.spawnArcLine({0, 0, 0}, {0, 0, 0}, {1, 0, 0}, 1, WHITE, 0);
  EXPECT_EQ(fx.arcs[0].numPoints, 0);
  LightningFxEffect ref;
  // The second effect is never loaded; it only steps the same generator twice from the same seed.
  // A spawn that gives up must still advance the seed by those two draws, or later arcs would come
  // out differently.
  ref.par.seed = seed;
  ref.rnd(), ref.rnd();
  EXPECT_EQ(fx.par.seed, ref.par.seed);
}

using LightningFxDraw = FxDrawTest;

TEST_F(LightningFxDraw, CameraFacingTrianglesWithFadedColours)
{
  LightningFxBlobDesc d;
  d.numArcs = 2, d.maxSegments = 2, d.segmentLength = 1, d.width = 0.5f, d.lifeTime = 1, d.shader = 2;
  LightningFxEffect fx;
  ASSERT_TRUE(load(fx, lightning_fx_blob(d)));
  // The camera is global state, so it is put back at the end of the test.
  grs_cur_view.pos = {0, 0, -10};
  fx.spawnArcLine({0, 0, 0}, {1, 0, 0}, {2, 0, 0}, 1, {1, 0.5f, 0, 1}, 0);
  // With no length and no tangent this arc has no direction to widen across. It still takes one
  // segment, hence the 2 extra triangles, and they must collapse onto the point without turning
  // into NaN.
  fx.spawnArcLine({5, 5, 5}, {0, 0, 0}, {5, 5, 5}, 1, WHITE, 0); // start = end
  fx.update(0.5f);
  fx.render(6);
  EXPECT_EQ(drawn().draws, 0);
  fx.render(2);
  const FxDrawn g = drawn();
  ASSERT_EQ(g.tris.size(), 4u + 2u);
  // Seen from -z an arc along x widens along y; fade 0.5 -> smoothstep 0.5.
  const EffectsInterface::StdParticleVertex &v0 = g.tris[0][0], &v1 = g.tris[0][1];
  // The width of 0.5 is laid off to each side of the arc, so the two edges are 1 apart.
  EXPECT_NEAR(fabsf(v1.pos.y - v0.pos.y), 1.f, 1e-5f);
  EXPECT_EQ(v0.color.u, E3DCOLOR::make(128, 64, 0, 32).u) << "colour and alpha faded, alpha x 0.25 for the kind";
  for (int i = 4; i < 6; i++)
    for (const auto &v : g.tris[i]) expect_near(v.pos, {5, 5, 5});
  grs_cur_view.pos = {0, 0, 0};
}

TEST(LightningFxClone, LiveArcsCopiedWithANewSeed)
{
  CountedTex tex("arc/tex");
  TexRefCb cb;
  cb.texId = tex.id;
  // Counted before the load, so the effect's own reference is the first above it and the clone's
  // the second; deleting the clone must give back just one.
  const int start = tex.refs();
  LightningFxEffect fx;
  ASSERT_TRUE(load(fx, lightning_fx_blob({}), &cb));
  fx.spawnArcLine({0, 0, 0}, {0, 0, 0}, {3, 0, 0}, 1, WHITE, 0);
  LightningFxEffect *c = fx.clone();
  EXPECT_EQ(tex.refs(), start + 2);
  EXPECT_EQ(c->arcs[0].numPoints, fx.arcs[0].numPoints);
  // The points are copied into storage of the clone's own, so deleting it leaves the original's
  // arcs intact.
  EXPECT_NE(c->arcs[0].points, fx.arcs[0].points);
  EXPECT_NE(c->par.seed, fx.par.seed);
  delete c;
  EXPECT_EQ(tex.refs(), start + 1);
}
