// Axis-aligned boxes (BBox2, BBox3 of floats; IBBox2, IBBox3 of ints) and the
// bounding sphere BSphere3. A box is lim[0] (lower corner; left, top in 2D)
// and lim[1] (upper corner; right, bottom); it is empty while any lower
// coordinate exceeds the upper one.
#pragma once

#include <math/point2.h>
#include <math/point3.h>

struct BBox2
{
  Point2 lim[2];

  void setempty()
  {
    lim[0] = {MAX_REAL, MAX_REAL};
    lim[1] = {-MAX_REAL, -MAX_REAL};
  }
  bool isempty() const { return lim[0].x > lim[1].x || lim[0].y > lim[1].y; }
  void makebox(const Point2 &c, float size)
  {
    float h = size * 0.5f;
    lim[0] = {c.x - h, c.y - h};
    lim[1] = {c.x + h, c.y + h};
  }

  Point2 center() const { return (lim[0] + lim[1]) * 0.5f; }
  Point2 width() const { return lim[1] - lim[0]; }
  Point2 size() const { return lim[1] - lim[0]; }
  void inflate(float d)
  {
    lim[0] -= Point2{d, d};
    lim[1] += Point2{d, d};
  }
  // About the box's own centre, per axis.
  void scale(float k)
  {
    Point2 c = center();
    lim[0] = c + (lim[0] - c) * k;
    lim[1] = c + (lim[1] - c) * k;
  }

  float left() const { return lim[0].x; }
  float top() const { return lim[0].y; }
  float right() const { return lim[1].x; }
  float bottom() const { return lim[1].y; }
  const Point2 &getMin() const { return lim[0]; }
  const Point2 &getMax() const { return lim[1]; }
  const Point2 &leftTop() const { return lim[0]; }
  const Point2 &rightBottom() const { return lim[1]; }
  Point2 rightTop() const { return {lim[1].x, lim[0].y}; }
  Point2 leftBottom() const { return {lim[0].x, lim[1].y}; }

  // Grow to contain a point or another (non-empty) box.
  BBox2 &operator+=(const Point2 &p)
  {
    if (p.x < lim[0].x) lim[0].x = p.x;
    if (p.x > lim[1].x) lim[1].x = p.x;
    if (p.y < lim[0].y) lim[0].y = p.y;
    if (p.y > lim[1].y) lim[1].y = p.y;
    return *this;
  }
  BBox2 &operator+=(const BBox2 &b)
  {
    if (!b.isempty()) *this += b.lim[0], *this += b.lim[1];
    return *this;
  }
  bool operator&(const Point2 &p) const { return p.x >= lim[0].x && p.x <= lim[1].x && p.y >= lim[0].y && p.y <= lim[1].y; }
};

struct BBox3
{
  Point3 lim[2];

  void setempty()
  {
    lim[0] = {MAX_REAL, MAX_REAL, MAX_REAL};
    lim[1] = {-MAX_REAL, -MAX_REAL, -MAX_REAL};
  }
  bool isempty() const { return lim[0].x > lim[1].x || lim[0].y > lim[1].y || lim[0].z > lim[1].z; }
  Point3 center() const { return (lim[0] + lim[1]) * 0.5f; }
  Point3 width() const { return lim[1] - lim[0]; }
  // Corner i: bit 0 picks the upper x, bit 1 the upper y, bit 2 the upper z.
  Point3 point(int i) const { return {lim[i & 1].x, lim[(i >> 1) & 1].y, lim[(i >> 2) & 1].z}; }

  BBox3 &operator+=(const Point3 &p)
  {
    for (int i = 0; i < 3; i++)
    {
      if (p[i] < lim[0][i]) lim[0][i] = p[i];
      if (p[i] > lim[1][i]) lim[1][i] = p[i];
    }
    return *this;
  }
  BBox3 &operator+=(const BBox3 &b)
  {
    if (!b.isempty()) *this += b.lim[0], *this += b.lim[1];
    return *this;
  }
  bool operator&(const Point3 &p) const
  {
    return p.x >= lim[0].x && p.x <= lim[1].x && p.y >= lim[0].y && p.y <= lim[1].y && p.z >= lim[0].z && p.z <= lim[1].z;
  }
};

struct IBBox2
{
  IPoint2 lim[2];

  bool isempty() const { return lim[0].x > lim[1].x || lim[0].y > lim[1].y; }
  IPoint2 width() const { return lim[1] - lim[0]; }
};

struct IBBox3
{
  IPoint3 lim[2];

  bool isempty() const { return lim[0].x > lim[1].x || lim[0].y > lim[1].y || lim[0].z > lim[1].z; }
  IPoint3 width() const { return lim[1] - lim[0]; }
};

// The squared radius is kept beside the radius: the intersection tests use it.
struct BSphere3
{
  Point3 c;
  float r, r2;
};

static_assert(sizeof(BBox2) == 16 && sizeof(BBox3) == 24 && sizeof(IBBox2) == 16 && sizeof(IBBox3) == 24);
static_assert(sizeof(BSphere3) == 20);
