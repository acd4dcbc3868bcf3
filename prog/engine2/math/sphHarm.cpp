// Third-order spherical-harmonic lighting: evaluation, rotation and the
// uniform lights (caps and spheres) added to a coefficient set.
//
// A cap adds, for each basis, its value at the cap's direction times the
// band's integral of the cap (2 pi times the integral of the band's Legendre
// polynomial from f to 1), so caps about any axis evaluate alike.
#include <kernel/log.h>
#include <math/mathConst.h>
#include <math/matrix.h>

#include <math.h>
#include <stdio.h>

Color3 SH3Lighting::getDiffuseLighting(const Point3 &n) const
{
  const float x = n.x, y = n.y, z = n.z;
  return sh[0] * 0.886227f + (sh[1] * y + sh[2] * z + sh[3] * x) * 1.023328f +
         (sh[4] * (x * y) + sh[5] * (y * z) + sh[7] * (x * z)) * 0.858086f + sh[6] * (0.743125f * z * z - 0.247708f) +
         sh[8] * (0.429043f * (x * x - y * y));
}

Color3 SH3Lighting::getSample(const Point3 &d) const
{
  const float x = d.x, y = d.y, z = d.z;
  return sh[0] * 0.282095f + (sh[1] * y + sh[2] * z + sh[3] * x) * 0.488603f +
         (sh[4] * (x * y) + sh[5] * (y * z) + sh[7] * (x * z)) * 1.092548f + sh[6] * (0.315392f * (3 * z * z - 1)) +
         sh[8] * (0.546274f * (x * x - y * y));
}

void SH3StoredLighting::dump() const
{
  // The log's formatter has no space flag; the line is printed here.
  char buf[96];
  for (const Color3 &c : sh)
  {
    snprintf(buf, sizeof(buf), "  % f  % f  % f", c.r, c.g, c.b);
    debug("%s", buf);
  }
}

void rotate_sphharm(const Color3 src[9], Color3 dst[9], const TMatrix &tm)
{
  const float k3 = 1.7320539f, k4 = 1.1546985f, k5 = 0.57734925f;
  const float m00 = tm.m[0][0], m01 = tm.m[0][1], m02 = tm.m[0][2];
  const float m10 = tm.m[1][0], m11 = tm.m[1][1], m12 = tm.m[1][2];
  const float m20 = tm.m[2][0], m21 = tm.m[2][1], m22 = tm.m[2][2];
  const float w[5][5] = {
      {m01 * m10 + m00 * m11, m01 * m12 + m02 * m11, k3 * m02 * m12, m00 * m12 + m02 * m10, m00 * m10 - m01 * m11},
      {m11 * m20 + m10 * m21, m11 * m22 + m12 * m21, k3 * m12 * m22, m10 * m22 + m12 * m20, m10 * m20 - m11 * m21},
      {k4 * m20 * m21, k4 * m21 * m22, m22 * m22, k4 * m20 * m22, k5 * (m20 * m20 - m21 * m21)},
      {m01 * m20 + m00 * m21, m01 * m22 + m02 * m21, k3 * m02 * m22, m00 * m22 + m02 * m20, m00 * m20 - m01 * m21},
      {2 * m00 * m01, 2 * m01 * m02, k3 * m02 * m02, 2 * m00 * m02, m00 * m00 - m01 * m01},
  };
  dst[0] = src[0];
  dst[3] = src[3] * m00 + src[1] * m01 + src[2] * m02;
  dst[1] = src[3] * m10 + src[1] * m11 + src[2] * m12;
  dst[2] = src[3] * m20 + src[1] * m21 + src[2] * m22;
  for (int i = 0; i < 5; i++)
  {
    Color3 c = {0, 0, 0};
    for (int j = 0; j < 5; j++) c += src[4 + j] * w[i][j];
    dst[4 + i] = c;
  }
}

void add_hemisphere_sphharm(Color3 sh[9], const Point3 &d, float f, const Color3 &col)
{
  const float k3 = 1.7320539f;
  const float x = d.x, y = d.y, z = d.z;
  const float b1 = (1 - f * f) * 1.5349916f, F = (1 - f * f) * f * 1.9816663f;
  sh[0] += col * ((1 - f) * 1.7724551f);
  sh[1] += col * (b1 * y);
  sh[2] += col * (b1 * z);
  sh[3] += col * (b1 * x);
  sh[4] += col * (F * k3 * x * y);
  sh[5] += col * (F * k3 * y * z);
  sh[6] += col * (F * 0.5f * (3 * z * z - 1));
  sh[7] += col * (F * k3 * x * z);
  sh[8] += col * (F * 0.5f * k3 * (x * x - y * y));
}

void add_sphere_light_sphharm(Color3 sh[9], const Point3 &p, float r2, const Color3 &col)
{
  if (!(r2 > 0)) return;
  const float d2 = p.x * p.x + p.y * p.y + p.z * p.z;
  if (d2 < 1.1920929e-7f)
  {
    sh[0] += col * 3.5449102f;
    return;
  }
  const float f = r2 <= d2 ? sqrtf(1 - r2 / d2) : -sqrtf(1 - d2 / r2);
  const float inv = 1 / sqrtf(d2);
  add_hemisphere_sphharm(sh, Point3{p.x * inv, p.y * inv, p.z * inv}, f, col);
}
