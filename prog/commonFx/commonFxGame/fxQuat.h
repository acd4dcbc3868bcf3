// Quaternions (x, y, z, w) for the effects that orient their particles by
// simulation rather than towards the camera: leaves, rain splashes, shells.
#pragma once

#include "fxSimCommon.h"

#include <math/matrix.h>
#include <math/point3.h>

#include <math.h>

namespace fxsim
{
struct FxQuat
{
  float x = 0, y = 0, z = 0, w = 1;

  // a * b applies b first.
  FxQuat operator*(const FxQuat &b) const
  {
    return {w * b.x + x * b.w + y * b.z - z * b.y, w * b.y - x * b.z + y * b.w + z * b.x, w * b.z + x * b.y - y * b.x + z * b.w,
            w * b.w - x * b.x - y * b.y - z * b.z};
  }
  float dot(const FxQuat &b) const { return x * b.x + y * b.y + z * b.z + w * b.w; }
  float lengthSq() const { return dot(*this); }
  Point3 vec() const { return {x, y, z}; }

  // The quaternion's rotation applied to v (the quaternion taken as unit).
  Point3 rotate(const Point3 &v) const
  {
    const Point3 u = vec();
    const Point3 t = (u % v) * 2.f;
    return v + t * w + u % t;
  }
  // The rotated X, Y and Z axes of a unit quaternion.
  Point3 axisX() const { return {1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)}; }
  Point3 axisY() const { return {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)}; }
  Point3 axisZ() const { return {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)}; }
};

// q / |q|, or all zero for a quaternion of no length.
inline FxQuat quat_unit_or_zero(const FxQuat &q)
{
  const float l2 = q.lengthSq();
  if (!(l2 > 0)) return {0, 0, 0, 0};
  const float k = 1.f / sqrtf(l2);
  return {q.x * k, q.y * k, q.z * k, q.w * k};
}

// The shortest rotation taking unit vector a onto unit vector b; a half turn
// when they are (nearly) opposite.
inline FxQuat quat_arc(const Point3 &a, const Point3 &b)
{
  const float d = a * b;
  if (d < -0.9999f)
  {
    const Point3 axis = fabsf(a.z) <= 0.70710677f ? unit_or_zero(Point3{-a.y, a.x, 0}) : unit_or_zero(Point3{0, -a.z, a.y});
    return {axis.x, axis.y, axis.z, 0};
  }
  const float s2 = 2 * (1 + d);
  if (s2 <= TINY_SQ) return {0, 0, 0, 0};
  const float s = sqrtf(s2);
  const Point3 c = (a % b) / s;
  return {c.x, c.y, c.z, s / 2};
}

// The rotation `angle` radians about the unit axis.
inline FxQuat quat_axis_angle(const Point3 &axis, float angle)
{
  const float s = sinf(angle / 2);
  return {axis.x * s, axis.y * s, axis.z * s, cosf(angle / 2)};
}

// The unit quaternion of a rotation matrix given by its three columns.
inline FxQuat quat_of_axes(const Point3 &c0, const Point3 &c1, const Point3 &c2)
{
  const float m00 = c0.x, m11 = c1.y, m22 = c2.z;
  const float tr = m00 + m11 + m22;
  FxQuat q;
  if (tr > 0)
  {
    const float s = sqrtf(tr + 1) * 2;
    q = {(c1.z - c2.y) / s, (c2.x - c0.z) / s, (c0.y - c1.x) / s, s / 4};
  }
  else if (m00 > m11 && m00 > m22)
  {
    const float s = sqrtf(1 + m00 - m11 - m22) * 2;
    q = {s / 4, (c1.x + c0.y) / s, (c2.x + c0.z) / s, (c1.z - c2.y) / s};
  }
  else if (m11 > m22)
  {
    const float s = sqrtf(1 + m11 - m00 - m22) * 2;
    q = {(c1.x + c0.y) / s, s / 4, (c2.y + c1.z) / s, (c2.x - c0.z) / s};
  }
  else
  {
    const float s = sqrtf(1 + m22 - m00 - m11) * 2;
    q = {(c2.x + c0.z) / s, (c2.y + c1.z) / s, s / 4, (c0.y - c1.x) / s};
  }
  return quat_unit_or_zero(q);
}

// The normalised blend from a to b by c along the shorter way; all zero when
// the blend has no length.
inline FxQuat quat_nlerp(FxQuat a, const FxQuat &b, float c)
{
  if (a.dot(b) < 0) a = {-a.x, -a.y, -a.z, -a.w};
  const float k = 1 - c;
  return quat_unit_or_zero({a.x * k + b.x * c, a.y * k + b.y * c, a.z * k + b.z * c, a.w * k + b.w * c});
}

// The colour bytes of the effects: 0 from 0 down, 255 from 1 up, else floor(256 c).
inline unsigned color_byte(float c)
{
  if (c >= 1) return 255;
  if (!(c > 0)) return 0;
  const int b = (int)(256.f * c);
  return b > 255 ? 255u : (unsigned)b;
}

inline float smoothstep01(float x)
{
  return x * x * (3 - 2 * x);
}
} // namespace fxsim
