// Two-component vectors: Point2 (floats) and IPoint2 (ints). Plain aggregates;
// Point2 * Point2 is the dot product, as the script bindings expect.
#pragma once

#include <math/mathBase.h>
#include <math.h>

// Float and int pairs whose operators are built directly on the components, with no state outside
// the object. Binary operators return a new value and leave both operands alone; the compound ones
// and the member normalize() change the object itself. The free functions only wrap the members.
struct Point2
{
  float x, y;

  // The index counts from x and is not checked, so i must be 0 or 1.
  float &operator[](int i) { return (&x)[i]; }
  float operator[](int i) const { return (&x)[i]; }

  Point2 operator-() const { return {-x, -y}; }
  Point2 operator+(const Point2 &a) const { return {x + a.x, y + a.y}; }
  Point2 operator-(const Point2 &a) const { return {x - a.x, y - a.y}; }
  float operator*(const Point2 &a) const { return x * a.x + y * a.y; }
  Point2 operator*(float k) const { return {x * k, y * k}; }
  Point2 operator/(float k) const { return {x / k, y / k}; }
  Point2 &operator+=(const Point2 &a) { return x += a.x, y += a.y, *this; }
  Point2 &operator-=(const Point2 &a) { return x -= a.x, y -= a.y, *this; }
  Point2 &operator*=(float k) { return x *= k, y *= k, *this; }
  // k is passed by value, so v /= v.x divides both components by the old x: (2, 4) becomes (1, 2).
  Point2 &operator/=(float k) { return x /= k, y /= k, *this; }
  bool operator==(const Point2 &a) const { return x == a.x && y == a.y; }
  bool operator!=(const Point2 &a) const { return !(*this == a); }

  float lengthSq() const { return x * x + y * y; }
  float length() const { return sqrtf(lengthSq()); }
  // In place; a vector too short to have a direction becomes zero.
  void normalize()
  {
    float l2 = lengthSq();
    // The limit is a squared length, so short vectors are rejected before the root and the
    // division. For (3, 4), l2 is 25 and inv 0.2, giving (0.6, 0.8).
    if (l2 > VERY_SMALL_LENGTH_SQ)
    {
      float inv = 1.0f / sqrtf(l2);
      x *= inv, y *= inv;
    }
    else
      x = y = 0;
  }
};

inline Point2 operator*(float k, const Point2 &a)
{
  return a * k;
}
inline Point2 normalize(Point2 a)
{
  return a.normalize(), a;
}

struct IPoint2
{
  int x, y;

  int &operator[](int i) { return (&x)[i]; }
  int operator[](int i) const { return (&x)[i]; }

  IPoint2 operator-() const { return {-x, -y}; }
  IPoint2 operator+(const IPoint2 &a) const { return {x + a.x, y + a.y}; }
  IPoint2 operator-(const IPoint2 &a) const { return {x - a.x, y - a.y}; }
  IPoint2 operator*(int k) const { return {x * k, y * k}; }
  IPoint2 &operator+=(const IPoint2 &a) { return x += a.x, y += a.y, *this; }
  IPoint2 &operator-=(const IPoint2 &a) { return x -= a.x, y -= a.y, *this; }
  bool operator==(const IPoint2 &a) const { return x == a.x && y == a.y; }
  bool operator!=(const IPoint2 &a) const { return !(*this == a); }
};

static_assert(sizeof(Point2) == 8 && sizeof(IPoint2) == 8);
