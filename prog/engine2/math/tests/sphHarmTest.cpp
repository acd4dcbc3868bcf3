// Spherical-harmonic lighting: the evaluation weights, rotation, caps and
// sphere lights, and the dump.
#include <math/mathConst.h>
#include <math/matrix.h>

#include <testSupport/logRecorder.h>

#include <gtest/gtest.h>

#include <math.h>

namespace
{
SH3Lighting only(int i, Color3 c)
{
  SH3Lighting l = SH3Lighting::ZERO;
  l.sh[i] = c;
  return l;
}
} // namespace

TEST(SphHarm, BandZeroAloneIsUniform)
{
  const SH3Lighting l = only(0, {1, 1, 1});
  for (Point3 d : {Point3{1, 0, 0}, Point3{0, -1, 0}, Point3{0.6f, 0, 0.8f}})
  {
    EXPECT_FLOAT_EQ(l.getSample(d).g, 0.282095f);
    EXPECT_FLOAT_EQ(l.getDiffuseLighting(d).b, 0.886227f);
  }
  // Band 2's weights as stated per basis: c6 at +z, c8 at +x.
  EXPECT_FLOAT_EQ(only(6, {1, 1, 1}).getSample({0, 0, 1}).r, 0.315392f * 2);
  EXPECT_FLOAT_EQ(only(6, {1, 1, 1}).getDiffuseLighting({0, 0, 1}).r, 0.743125f - 0.247708f);
  EXPECT_FLOAT_EQ(only(8, {1, 1, 1}).getDiffuseLighting({0, 1, 0}).r, -0.429043f);
}

TEST(SphHarm, HemisphereAndSphereLights)
{
  SH3Lighting l = SH3Lighting::ZERO;
  add_hemisphere_sphharm(l.sh, {0, 0, 1}, 0, {1, 1, 1});
  EXPECT_FLOAT_EQ(l.sh[0].r, 1.7724551f);
  EXPECT_FLOAT_EQ(l.sh[2].g, 1.5349916f);
  EXPECT_EQ(l.sh[1].r, 0.f);
  EXPECT_EQ(l.sh[3].r, 0.f);
  for (int i = 4; i < 9; i++) EXPECT_EQ(l.sh[i].r, 0.f) << i;

  SH3Lighting s = SH3Lighting::ZERO;
  add_sphere_light_sphharm(s.sh, {0, 0, 0}, 1, {1, 2, 3});
  EXPECT_FLOAT_EQ(s.sh[0].b, 3 * 3.5449102f);
  for (int i = 1; i < 9; i++) EXPECT_EQ(s.sh[i].r, 0.f);
  add_sphere_light_sphharm(s.sh, {0, 0, 2}, -1, {1, 1, 1});
  add_sphere_light_sphharm(s.sh, {0, 0, 2}, 0, {1, 1, 1});
  EXPECT_FLOAT_EQ(s.sh[0].r, 3.5449102f) << "no radius adds nothing";
  EXPECT_EQ(s.sh[2].r, 0.f);

  // Outside the light: the cap of cosine sqrt(1 - r2 / d2) about the direction.
  SH3Lighting a = SH3Lighting::ZERO, b = SH3Lighting::ZERO;
  add_sphere_light_sphharm(a.sh, {0, 4, 0}, 4, {1, 1, 1});
  add_hemisphere_sphharm(b.sh, {0, 1, 0}, sqrtf(0.75f), {1, 1, 1});
  for (int i = 0; i < 9; i++) EXPECT_FLOAT_EQ(a.sh[i].r, b.sh[i].r) << i;
}

TEST(SphHarm, CapsAboutEveryAxisEvaluateAlike)
{
  // The same cap about +x, +y and +z, sampled along its own axis and across.
  const Point3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  float along[3], across[3], diffuse[3];
  for (int a = 0; a < 3; a++)
  {
    SH3Lighting l = SH3Lighting::ZERO;
    add_hemisphere_sphharm(l.sh, axes[a], 0.5f, {1, 1, 1});
    along[a] = l.getSample(axes[a]).r;
    across[a] = l.getSample(axes[(a + 1) % 3]).r;
    diffuse[a] = l.getDiffuseLighting(axes[a]).r;
  }
  for (int a = 1; a < 3; a++)
  {
    EXPECT_NEAR(along[a], along[0], 1e-5f) << a;
    EXPECT_NEAR(across[a], across[0], 1e-5f) << a;
    EXPECT_NEAR(diffuse[a], diffuse[0], 1e-5f) << a;
  }
  EXPECT_GT(along[0], across[0]);
}

TEST(SphHarm, RotationMovesBandsWithTheAxes)
{
  SH3Lighting src;
  for (int i = 0; i < 9; i++) src.sh[i] = {float(i + 1), float(-i), 0.5f * i};
  SH3Lighting dst;
  rotate_sphharm(src.sh, dst.sh, TMatrix::IDENT);
  for (int i = 0; i < 9; i++) EXPECT_FLOAT_EQ(dst.sh[i].r, src.sh[i].r) << i;

  // 90 degrees about z: old y becomes x, old x becomes -y.
  TMatrix rz = TMatrix::IDENT;
  rz.setcol(0, 0, 1, 0), rz.setcol(1, -1, 0, 0), rz.setcol(2, 0, 0, 1);
  rotate_sphharm(src.sh, dst.sh, rz);
  EXPECT_FLOAT_EQ(dst.sh[3].r, src.sh[1].r);
  EXPECT_FLOAT_EQ(dst.sh[1].r, -src.sh[3].r);
  EXPECT_FLOAT_EQ(dst.sh[2].r, src.sh[2].r);
  EXPECT_FLOAT_EQ(dst.sh[0].g, src.sh[0].g);

  // A cap about +x rotated this way lights as a cap about -y.
  SH3Lighting cx = SH3Lighting::ZERO, cy = SH3Lighting::ZERO, rot;
  add_hemisphere_sphharm(cx.sh, {1, 0, 0}, 0.3f, {1, 1, 1});
  add_hemisphere_sphharm(cy.sh, {0, -1, 0}, 0.3f, {1, 1, 1});
  rotate_sphharm(cx.sh, rot.sh, rz);
  for (Point3 d : {Point3{0, -1, 0}, Point3{1, 0, 0}, Point3{0.6f, -0.8f, 0}, Point3{0, 0.6f, 0.8f}})
    EXPECT_NEAR(rot.getSample(d).r, cy.getSample(d).r, 2e-4f) << d.x << " " << d.y << " " << d.z;
}

TEST(SphHarm, DumpWritesNineLines)
{
  SH3StoredLighting s = {};
  s.sh[2] = {1, -0.5f, 0};
  testsupport::LogRecorder rec({LOGLEVEL_DEBUG});
  s.dump();
  const auto lines = rec.texts(LOGLEVEL_DEBUG);
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[2], "   1.000000  -0.500000   0.000000");
}
