// Catmull-Rom splines evaluated by arc length.
#include <math/bezierSpline.h>
#include <gtest/gtest.h>

namespace
{
void expect_point(const Point3 &got, const Point3 &want, float eps)
{
  EXPECT_NEAR(got.x, want.x, eps);
  EXPECT_NEAR(got.y, want.y, eps);
  EXPECT_NEAR(got.z, want.z, eps);
}
} // namespace

TEST(BezierSpline, TooFewPointsChangeNothing)
{
  BezierSpline3d sp;
  const Point3 pts[3] = {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}};
  EXPECT_FALSE(sp.calculateCatmullRom(pts, 1, false));
  EXPECT_EQ(sp.segCount, 0);
  // Never built: no segment to evaluate, zero comes back.
  EXPECT_EQ(sp.interp_pt(1), (Point3{0, 0, 0}));
  EXPECT_EQ(sp.interp_tang(1), (Point3{0, 0, 0}));

  ASSERT_TRUE(sp.calculateCatmullRom(pts, 3, true));
  const float len = sp.len;
  EXPECT_FALSE(sp.calculateCatmullRom(pts, 0, false));
  EXPECT_EQ(sp.segCount, 3);
  EXPECT_TRUE(sp.closed);
  EXPECT_EQ(sp.len, len);
}

TEST(BezierSpline, TwoPointsMakeOneOpenSegment)
{
  BezierSpline3d sp;
  const Point3 pts[2] = {{1, 2, 3}, {5, 2, 0}};
  ASSERT_TRUE(sp.calculateCatmullRom(pts, 2, true));
  EXPECT_FALSE(sp.closed);
  ASSERT_EQ(sp.segCount, 1);
  EXPECT_EQ(sp.interp_tang(0), (pts[1] - pts[0]) * 0.5f); // half the chord
  EXPECT_EQ(sp.interp_pt(0), pts[0]);
  expect_point(sp.interp_pt(sp.len), pts[1], 1e-4f);
  // A straight segment: its length is the chord.
  EXPECT_NEAR(sp.len, 5.f, 1e-4f);
}

TEST(BezierSpline, ClosedSquarePassesThroughEveryCorner)
{
  BezierSpline3d sp;
  const Point3 sq[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  ASSERT_TRUE(sp.calculateCatmullRom(sq, 4, true));
  EXPECT_TRUE(sp.closed);
  ASSERT_EQ(sp.segCount, 4);

  float sum = 0;
  for (int i = 0; i < 4; i++)
  {
    sum += sp.segs[i].len;
    EXPECT_FLOAT_EQ(sp.segs[i].tlen, sum);
    EXPECT_NEAR(sp.segs[i].len, sp.segs[0].len, 1e-5f); // symmetric
    expect_point(sp.interp_pt(sp.segs[i].tlen), sq[(i + 1) % 4], 1e-4f);
  }
  EXPECT_FLOAT_EQ(sp.len, sum);
  expect_point(sp.interp_pt(0), sq[0], 0);
  // The curve bulges outside the square between corners, so each side is longer than 1.
  EXPECT_GT(sp.segs[0].len, 1.f);
  EXPECT_LT(sp.segs[0].len, 1.3f);
}

TEST(BezierSpline, EvaluationFollowsArcLength)
{
  // An open curve of many segments exercises the bisection; evenly spaced
  // collinear points make arc length and distance from the start agree.
  Point3 line[9];
  for (int i = 0; i < 9; i++) line[i] = {2.f * i, 0, 0};
  BezierSpline3d sp;
  ASSERT_TRUE(sp.calculateCatmullRom(line, 9, false));
  EXPECT_NEAR(sp.len, 16.f, 1e-3f);
  for (float s = 0; s <= 16; s += 0.37f) EXPECT_NEAR(sp.interp_pt(s).x, s, 0.02f) << s;
  expect_point(sp.interp_pt(sp.len), line[8], 1e-3f);
  for (int i = 0; i < 8; i++) expect_point(sp.interp_pt(sp.segs[i].tlen), line[i + 1], 1e-3f);
  // Beyond either end the parameter is clamped to the segment.
  expect_point(sp.interp_pt(-5), line[0], 0);
  expect_point(sp.interp_pt(100), line[8], 1e-3f);

  // On a curved path the tangent points along the direction of travel.
  const Point3 arc[5] = {{0, 0, 0}, {1, 1, 0}, {2, 1.5f, 0}, {3, 1, 0}, {4, 0, 0}};
  ASSERT_TRUE(sp.calculateCatmullRom(arc, 5, false));
  const float ds = 0.01f;
  for (float s = 0.1f; s < sp.len - 0.1f; s += 0.5f)
  {
    Point3 d = sp.interp_pt(s + ds) - sp.interp_pt(s - ds), t = sp.interp_tang(s);
    EXPECT_GT(d * t, 0.999f * d.length() * t.length()) << s;
    EXPECT_NEAR(d.length(), 2 * ds, 2 * ds * 0.1f) << s; // unit speed in s
  }
}

// A segment whose four control points coincide has no length: it is the
// point itself, and arc-length lookups step over it.
TEST(BezierSpline, CoincidentPointsMakeADegenerateSegment)
{
  const Point3 a{1, 1, 1}, b{-2, 1, 1}, c{4, 5, 1};
  auto expect_degenerate = [&](const BezierSplineInt<Point3> &seg)
  {
    EXPECT_EQ(seg.len, 0.f);
    EXPECT_EQ(seg.s2T[0], 0.f);
    for (int i = 1; i < 4; i++) EXPECT_EQ(seg.sk[i], (Point3{0, 0, 0}));
    for (float t : {0.f, 0.5f, 1.f}) EXPECT_EQ(seg.point(t), a);
  };

  BezierSpline3d sp;
  const Point3 two[2] = {a, a};
  ASSERT_TRUE(sp.calculateCatmullRom(two, 2, false));
  ASSERT_EQ(sp.segCount, 1);
  expect_degenerate(sp.segs[0]);
  EXPECT_EQ(sp.len, 0.f);
  EXPECT_EQ(sp.interp_pt(0), a);
  EXPECT_EQ(sp.interp_pt(1), a);

  // Four equal points in a row: the middle segment between them is degenerate.
  const Point3 pts[6] = {b, a, a, a, a, c};
  ASSERT_TRUE(sp.calculateCatmullRom(pts, 6, false));
  ASSERT_EQ(sp.segCount, 5);
  expect_degenerate(sp.segs[2]);
  EXPECT_EQ(sp.segs[2].tlen, sp.segs[1].tlen);
  expect_point(sp.interp_pt(sp.segs[1].tlen), a, 1e-4f);
  expect_point(sp.interp_pt(sp.segs[3].tlen), a, 1e-4f);
  EXPECT_EQ(sp.interp_pt(0), b);
  expect_point(sp.interp_pt(sp.len), c, 1e-3f);
}
