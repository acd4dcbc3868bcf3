// Four-component vectors: Point4 (floats) and IPoint4 (ints). Plain aggregates
// with component-wise arithmetic; Point4 * Point4 is the dot product.
#pragma once

// Quadruples of floats or ints in which w is treated like any other component: nothing divides by
// it or leaves it out. Operators return new values, except the compound assignments of the float
// type, which modify the object.
struct Point4
{
  float x, y, z, w;

  float &operator[](int i) { return (&x)[i]; }
  float operator[](int i) const { return (&x)[i]; }

  Point4 operator-() const { return {-x, -y, -z, -w}; }
  Point4 operator+(const Point4 &a) const { return {x + a.x, y + a.y, z + a.z, w + a.w}; }
  Point4 operator-(const Point4 &a) const { return {x - a.x, y - a.y, z - a.z, w - a.w}; }
  // w counts too, so (a, b, c, d) * (x, y, z, 1) evaluates a plane equation: (0, 1, 0, -2) * (5,
  // 3, 7, 1) is 3 - 2 = 1.
  float operator*(const Point4 &a) const { return x * a.x + y * a.y + z * a.z + w * a.w; }
  Point4 operator*(float k) const { return {x * k, y * k, z * k, w * k}; }
  Point4 operator/(float k) const { return {x / k, y / k, z / k, w / k}; }
  Point4 &operator+=(const Point4 &a) { return x += a.x, y += a.y, z += a.z, w += a.w, *this; }
  Point4 &operator-=(const Point4 &a) { return x -= a.x, y -= a.y, z -= a.z, w -= a.w, *this; }
  Point4 &operator*=(float k) { return x *= k, y *= k, z *= k, w *= k, *this; }
  bool operator==(const Point4 &a) const { return x == a.x && y == a.y && z == a.z && w == a.w; }
  bool operator!=(const Point4 &a) const { return !(*this == a); }
};

inline Point4 operator*(float k, const Point4 &a)
{
  return a * k;
}

// Offers only sums, differences and comparison, with no scaling or negation.
struct IPoint4
{
  int x, y, z, w;

  int &operator[](int i) { return (&x)[i]; }
  int operator[](int i) const { return (&x)[i]; }

  IPoint4 operator+(const IPoint4 &a) const { return {x + a.x, y + a.y, z + a.z, w + a.w}; }
  IPoint4 operator-(const IPoint4 &a) const { return {x - a.x, y - a.y, z - a.z, w - a.w}; }
  bool operator==(const IPoint4 &a) const { return x == a.x && y == a.y && z == a.z && w == a.w; }
  bool operator!=(const IPoint4 &a) const { return !(*this == a); }
};

// Fixes the size, not the alignment, which stays that of a single component.
static_assert(sizeof(Point4) == 16 && sizeof(IPoint4) == 16);
