// Colour-transform matrices.
#include <math/colorMatrix.h>
#include <math.h>

TMatrix make_brightness_color_matrix(const Color3 &k)
{
  // Everything outside the diagonal must be zero, column 3 included, because that column is the
  // constant added to the colour.
  TMatrix m = TMatrix::ZERO;
  m.m[0][0] = k.r, m.m[1][1] = k.g, m.m[2][2] = k.b;
  return m;
}

TMatrix make_contrast_color_matrix(const Color3 &k, const Color3 &mid)
{
  TMatrix m = make_brightness_color_matrix(k);
  // mid is the colour left unchanged: with k = 2 and mid = 0.5 the offset is -0.5, so 0.5 stays
  // 0.5 and 0.75 becomes 1.
  m.setcol(3, (1 - k.r) * mid.r, (1 - k.g) * mid.g, (1 - k.b) * mid.b);
  return m;
}

TMatrix make_saturation_color_matrix(const Color3 &s, const Color3 &tint)
{
  const float wr = 0.299f, wg = 0.587f, wb = 0.114f;
  // s = 1 leaves a channel alone; s = 0 replaces it with luma times tint.
  const float fr = (1 - s.r) * tint.r, fg = (1 - s.g) * tint.g, fb = (1 - s.b) * tint.b;
  TMatrix m;
  m.setcol(0, s.r + wr * fr, wr * fg, wr * fb);
  m.setcol(1, wg * fr, s.g + wg * fg, wg * fb);
  m.setcol(2, wb * fr, wb * fg, s.b + wb * fb);
  m.setcol(3, 0, 0, 0);
  return m;
}

TMatrix make_hue_shift_color_matrix(float degrees)
{
  const float a = degrees * 0.017453292f;
  const float c = cosf(a), s = sinf(a);
  // Rotation about the grey axis; 0.57735026 is 1/sqrt(3). Each row sums to c + 3k = 1, so greys
  // keep their value. At 120 degrees d = 0, k + ss = 1 and k - ss = 0, which sends red to green.
  const float k = (1 - c) / 3, d = c + k, ss = s * 0.57735026f;
  TMatrix m;
  m.setcol(0, d, k + ss, k - ss);
  m.setcol(1, k - ss, d, k + ss);
  m.setcol(2, k + ss, k - ss, d);
  m.setcol(3, 0, 0, 0);
  return m;
}

TMatrix make_blend_to_color_matrix(const Color3 &col, float t)
{
  TMatrix m = TMatrix::ZERO;
  m.m[0][0] = m.m[1][1] = m.m[2][2] = 1 - t;
  m.setcol(3, col.r * t, col.g * t, col.b * t);
  return m;
}
