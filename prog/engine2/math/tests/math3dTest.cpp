// 4x4 determinant and inverse, plane reflection and the geometric tests.
#include <math/math3d.h>
#include <testSupport/assertRecorder.h>
#include <gtest/gtest.h>
#include <math.h>
#include <string>

namespace
{
TMatrix4 diag(float a, float b, float c, float d)
{
  return {{{a, 0, 0, 0}, {0, b, 0, 0}, {0, 0, c, 0}, {0, 0, 0, d}}};
}

void expect_near(const TMatrix4 &a, const TMatrix4 &b, float eps)
{
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) EXPECT_NEAR(a.m[i][j], b.m[i][j], eps) << i << "," << j;
}
} // namespace

TEST(Math3d, Det4x4)
{
  const TMatrix4 tri = {{{2, 1, 7, 3}, {0, 3, 5, 1}, {0, 0, 4, 9}, {0, 0, 0, 0.5f}}};
  EXPECT_DOUBLE_EQ(det4x4(tri), 12.0);
  // A row swap flips the sign; the sign pattern of the expansion is what this checks.
  const TMatrix4 swapped = {{{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  EXPECT_DOUBLE_EQ(det4x4(swapped), -1.0);
  const TMatrix4 full = {{{1, 2, 3, 4}, {5, 6, 7, 8}, {2, 6, 4, 8}, {3, 1, 1, 2}}};
  EXPECT_DOUBLE_EQ(det4x4(full), 72.0);
}

TEST(Math3d, Inverse44OfARegularMatrix)
{
  const TMatrix4 m = {{{1, 2, 3, 4}, {5, 6, 7, 8}, {2, 6, 4, 8}, {3, 1, 1, 2}}};
  TMatrix4 inv;
  float det = 0;
  ASSERT_TRUE(inverse44(m, inv, det));
  EXPECT_FLOAT_EQ(det, 72.f);
  expect_near(m * inv, TMatrix4::IDENT, 1e-5f);
  expect_near(inv * m, TMatrix4::IDENT, 1e-5f);
  expect_near(inverse44(m), inv, 0);
}

TEST(Math3d, Inverse44RefusesASingularMatrix)
{
  const TMatrix4 cases[] = {diag(1e-4f, 1e-4f, 1e-4f, 1e-4f), // determinant 1e-16
                            {{{1, 2, 3, 4}, {2, 4, 6, 8}, {0, 1, 0, 1}, {1, 0, 0, 1}}}};
  for (const TMatrix4 &m : cases)
  {
    TMatrix4 out = diag(7, 7, 7, 7);
    float det = 42;
    EXPECT_FALSE(inverse44(m, out, det));
    EXPECT_EQ(out, diag(7, 7, 7, 7));
    EXPECT_EQ(det, 42.f);
  }
  // Just above the threshold still inverts.
  TMatrix4 out;
  float det;
  EXPECT_TRUE(inverse44(diag(1e-3f, 1e-3f, 1e-3f, 1e-3f), out, det));
  EXPECT_NEAR(out.m[0][0], 1000.f, 1e-2f);
}

TEST(Math3d, Inverse44ByValueReportsASingularMatrixAndGivesTheIdentity)
{
  testsupport::AssertRecorder rec;
  TMatrix4 r = inverse44(diag(1e-4f, 1e-4f, 1e-4f, 1e-4f));

  EXPECT_EQ(r, TMatrix4::IDENT);
  auto e = rec.entries();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].cond, "0");
  EXPECT_EQ(e[0].fmt, "Non-singular matrix, no inverse!");
  EXPECT_EQ(e[0].file, "prog/engine2/math/math3d");
  EXPECT_EQ(e[0].func, "inverse44");
}

TEST(Math3d, MatrixReflect)
{
  // The plane y = 1.
  TMatrix4 r = matrix_reflect({{0, 1, 0}, -1});
  Point4 p = Point4{2, 3, 4, 1} * r;
  EXPECT_EQ(p, (Point4{2, -1, 4, 1}));

  // A tilted plane: its points stay, and reflecting twice gives the identity.
  Plane3 tilted = Plane3::make({1, 2, 2}, {1, 1, 1});
  TMatrix4 t = matrix_reflect(tilted);
  Point4 on = Point4{1, 1, 1, 1} * t;
  EXPECT_NEAR(on.x, 1, 1e-6f);
  EXPECT_NEAR(on.y, 1, 1e-6f);
  EXPECT_NEAR(on.z, 1, 1e-6f);
  expect_near(t * t, TMatrix4::IDENT, 1e-6f);
  Point4 q = Point4{3, 0, -2, 1} * t;
  EXPECT_NEAR(tilted.distance({q.x, q.y, q.z}), -tilted.distance({3, 0, -2}), 1e-5f);
}

TEST(Math3d, TriangleSphereByNearestPoint)
{
  const Point3 tri[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  struct Case
  {
    Point3 centre;
    float distSq; // squared distance to the triangle's nearest point
  } cases[] = {
      {{0.25f, 0.25f, 0.5f}, 0.25f}, // above the inside
      {{-1, -1, 0}, 2},              // beyond the first vertex
      {{2, -1, 0}, 2},               // beyond the second vertex
      {{-0.5f, 2, 0}, 1.25f},        // beyond the third vertex
      {{0.5f, -1, 0}, 1},            // beyond the edge on y = 0
      {{-1, 0.5f, 0}, 1},            // beyond the edge on x = 0
      {{1, 1, 0}, 0.5f},             // beyond the long edge
      {{1, 1, 1}, 1.5f},             // beyond the long edge, off the plane
  };
  for (const Case &c : cases)
  {
    for (float r2 : {c.distSq * 0.98f, c.distSq, c.distSq * 1.02f})
    {
      BSphere3 s{c.centre, sqrtf(r2), r2};
      const bool want = r2 > c.distSq; // touching is not intersecting
      EXPECT_EQ(test_triangle_sphere_intersection(tri, s), want) << c.centre.x << "," << c.centre.y << " r2=" << r2;
      EXPECT_EQ(test_triangle_sphere_intersection(tri[0], tri[1], tri[2], s), want);
    }
  }
}

TEST(Math3d, PointInProjectedBox)
{
  BBox3 box{{{-1, -1, 0}, {1, 1, 1}}};
  const float c = cosf(0.785398163f), s = sinf(0.785398163f);
  // Rotated 45 degrees on screen: the box projects to a diamond that fills
  // only half its bounding rectangle.
  TMatrix4 rot = {{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 1, 1}}};
  EXPECT_TRUE(is_pt_inscreen_box({0.5f, 0.5f}, box, rot));
  EXPECT_TRUE(is_pt_inscreen_box({1.3f, 0}, box, rot));
  EXPECT_FALSE(is_pt_inscreen_box({1.2f, 1.2f}, box, rot)); // in the rectangle, outside the diamond
  EXPECT_FALSE(is_pt_inscreen_box({1.5f, 0}, box, rot));    // outside the rectangle

  // A centre behind the viewer: the rectangle alone decides.
  TMatrix4 behind = rot;
  behind.m[3][2] = -10;
  EXPECT_TRUE(is_pt_inscreen_box({1.2f, 1.2f}, box, behind));
  EXPECT_FALSE(is_pt_inscreen_box({1.5f, 0}, box, behind));

  // Perspective: w' = z, so the near face at z = 2 spans [-0.5, 0.5].
  BBox3 far{{{-1, -1, 2}, {1, 1, 4}}};
  TMatrix4 persp = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 1}, {0, 0, 0, 0}}};
  EXPECT_TRUE(is_pt_inscreen_box({0.45f, -0.45f}, far, persp));
  EXPECT_FALSE(is_pt_inscreen_box({0.55f, 0}, far, persp));

  BBox3 empty;
  empty.setempty();
  EXPECT_FALSE(is_pt_inscreen_box({0, 0}, empty, TMatrix4::IDENT));
}
