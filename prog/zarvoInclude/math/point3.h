// Three-component vectors: Point3 (floats) and IPoint3 (ints). Plain
// aggregates; Point3 * Point3 is the dot product and % the cross product, as
// the script bindings expect.
#pragma once

#include <math/mathBase.h>
#include <math.h>

// Triples of floats or ints with value semantics: binary operators yield new vectors, compound
// ones write into the left operand. The float type adds the geometric part, where length() and the
// member normalize() both start from lengthSq(), and the free normalize() runs the member on its
// own copy.
struct Point3
{
  float x, y, z;

  float &operator[](int i) { return (&x)[i]; }
  float operator[](int i) const { return (&x)[i]; }

  Point3 operator-() const { return {-x, -y, -z}; }
  Point3 operator+(const Point3 &a) const { return {x + a.x, y + a.y, z + a.z}; }
  Point3 operator-(const Point3 &a) const { return {x - a.x, y - a.y, z - a.z}; }
  float operator*(const Point3 &a) const { return x * a.x + y * a.y + z * a.z; }
  // Order matters: (1, 0, 0) % (0, 1, 0) is (0, 0, 1), and swapping the operands flips the sign.
  // Since % and * bind equally from the left, a % b * c is the scalar triple product.
  Point3 operator%(const Point3 &a) const { return {y * a.z - z * a.y, z * a.x - x * a.z, x * a.y - y * a.x}; }
  Point3 operator*(float k) const { return {x * k, y * k, z * k}; }
  Point3 operator/(float k) const { return {x / k, y / k, z / k}; }
  Point3 &operator+=(const Point3 &a) { return x += a.x, y += a.y, z += a.z, *this; }
  Point3 &operator-=(const Point3 &a) { return x -= a.x, y -= a.y, z -= a.z, *this; }
  Point3 &operator*=(float k) { return x *= k, y *= k, z *= k, *this; }
  Point3 &operator/=(float k) { return x /= k, y /= k, z /= k, *this; }
  // Exact comparison with no tolerance, so results that differ only by rounding are unequal.
  bool operator==(const Point3 &a) const { return x == a.x && y == a.y && z == a.z; }
  bool operator!=(const Point3 &a) const { return !(*this == a); }

  float lengthSq() const { return x * x + y * y + z * z; }
  float length() const { return sqrtf(lengthSq()); }
  // In place; a vector too short to have a direction becomes zero.
  void normalize()
  {
    float l2 = lengthSq();
    if (l2 > VERY_SMALL_LENGTH_SQ)
    {
      float inv = 1.0f / sqrtf(l2);
      x *= inv, y *= inv, z *= inv;
    }
    else
      x = y = z = 0;
  }
};

// Needed because a member operator must have the vector on its left; without it k * p would not
// compile.
inline Point3 operator*(float k, const Point3 &a)
{
  return a * k;
}
inline Point3 normalize(Point3 a)
{
  return a.normalize(), a;
}
// Component-wise product (operator* is the dot product).
inline Point3 mul(const Point3 &a, const Point3 &b)
{
  return {a.x * b.x, a.y * b.y, a.z * b.z};
}

// Multiplies by a single int only: unlike the float type it has no dot or cross product and no
// division.
struct IPoint3
{
  int x, y, z;

  int &operator[](int i) { return (&x)[i]; }
  int operator[](int i) const { return (&x)[i]; }

  IPoint3 operator-() const { return {-x, -y, -z}; }
  IPoint3 operator+(const IPoint3 &a) const { return {x + a.x, y + a.y, z + a.z}; }
  IPoint3 operator-(const IPoint3 &a) const { return {x - a.x, y - a.y, z - a.z}; }
  IPoint3 operator*(int k) const { return {x * k, y * k, z * k}; }
  IPoint3 &operator+=(const IPoint3 &a) { return x += a.x, y += a.y, z += a.z, *this; }
  IPoint3 &operator-=(const IPoint3 &a) { return x -= a.x, y -= a.y, z -= a.z, *this; }
  bool operator==(const IPoint3 &a) const { return x == a.x && y == a.y && z == a.z; }
  bool operator!=(const IPoint3 &a) const { return !(*this == a); }
};

// Three tightly packed components, which operator[] relies on to step from x to z.
static_assert(sizeof(Point3) == 12 && sizeof(IPoint3) == 12);
