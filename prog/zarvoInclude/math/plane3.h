// A plane n·p + d = 0 with a unit normal n.
#pragma once

#include <math/point3.h>

struct Plane3
{
  Point3 n;
  float d;

  // Through point p with normal nrm (normalised here).
  static Plane3 make(const Point3 &nrm, const Point3 &p)
  {
    Point3 u = normalize(nrm);
    return {u, -(u * p)};
  }
  // Signed distance; positive on the side the normal points to.
  float distance(const Point3 &p) const { return n * p + d; }
};

static_assert(sizeof(Plane3) == 16);
