// Colour matrices applied to colours, as the GUI applies them.
#include <math/colorMatrix.h>
#include <gtest/gtest.h>

namespace
{
Color3 apply(const TMatrix &m, const Color3 &c)
{
  // The point product adds the matrix's fourth column, so offsets count as well as scaling; the
  // contrast and blend cases below depend on that.
  Point3 p = m * Point3{c.r, c.g, c.b};
  return {p.x, p.y, p.z};
}

void expect_color(const Color3 &got, const Color3 &want, float eps = 1e-5f)
{
  EXPECT_NEAR(got.r, want.r, eps);
  EXPECT_NEAR(got.g, want.g, eps);
  EXPECT_NEAR(got.b, want.b, eps);
}

float luma(const Color3 &c)
{
  // The weights sum to 1, so a grey colour is its own luma.
  return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
}
} // namespace

TEST(ColorMatrix, EachMatrixDoesItsPerChannelFormula)
{
  const Color3 c{0.2f, 0.5f, 0.8f}, k{2, 0.5f, 1}, mid{0.5f, 0.25f, 0.5f}, s{0.3f, 0.6f, 1}, tint{1, 0.5f, 2};
  const float y = luma(c);
  expect_color(apply(make_brightness_color_matrix(k), c), {0.4f, 0.25f, 0.8f});
  // Each channel is k * c + (1 - k) * mid. Red gives 0.4 - 0.5 = -0.1, so negative results must
  // come through unclamped; blue has k = 1 and ignores mid.
  expect_color(apply(make_contrast_color_matrix(k, mid), c), {0.4f - 0.5f, 0.25f + 0.125f, 0.8f});
  // Each channel is s * c + (1 - s) * tint * luma; blue has s = 1, so its tint of 2 must have no
  // effect.
  expect_color(apply(make_saturation_color_matrix(s, tint), c),
               {0.3f * c.r + 0.7f * 1 * y, 0.6f * c.g + 0.4f * 0.5f * y, 1 * c.b + 0 * 2 * y});
  expect_color(apply(make_blend_to_color_matrix({1, 0, 0.5f}, 0.25f), c),
               {0.75f * c.r + 0.25f, 0.75f * c.g, 0.75f * c.b + 0.125f});
}

TEST(ColorMatrix, SaturationZeroGivesTintedGrey)
{
  const Color3 c{0.9f, 0.1f, 0.4f};
  expect_color(apply(make_saturation_color_matrix({0, 0, 0}, {1, 1, 1}), c), {luma(c), luma(c), luma(c)});
}

TEST(ColorMatrix, HueShiftRotatesAboutTheGreyAxis)
{
  const Color3 c{0.2f, 0.5f, 0.8f};
  expect_color(apply(make_hue_shift_color_matrix(0), c), c, 1e-6f);
  expect_color(apply(make_hue_shift_color_matrix(360), c), c);
  // The two signs pin the direction of rotation: +120 degrees takes red to green, -120 takes it to
  // blue.
  expect_color(apply(make_hue_shift_color_matrix(120), {1, 0, 0}), {0, 1, 0});
  expect_color(apply(make_hue_shift_color_matrix(-120), {1, 0, 0}), {0, 0, 1});
  expect_color(apply(make_hue_shift_color_matrix(77), {0.3f, 0.3f, 0.3f}), {0.3f, 0.3f, 0.3f});
  TMatrix m = make_hue_shift_color_matrix(0);
  EXPECT_EQ(m.getcol(3), (Point3{0, 0, 0}));
}

TEST(ColorMatrix, BlendAllTheWayGivesTheTargetColour)
{
  TMatrix m = make_blend_to_color_matrix({0.1f, 0.7f, 0.3f}, 1);
  for (Color3 c : {Color3{0, 0, 0}, Color3{1, 1, 1}, Color3{0.2f, 0.9f, 0.4f}})
    expect_color(apply(m, c), {0.1f, 0.7f, 0.3f}, 1e-7f);
}
