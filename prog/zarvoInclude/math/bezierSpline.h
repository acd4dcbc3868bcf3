// Cubic splines built as Catmull-Rom curves through control points and
// evaluated by arc length. Only the Point3 form (BezierSpline3d) is built; the
// members are defined out of line for it.
#pragma once

#include <math/point3.h>
#include <stddef.h>

// One cubic segment: P(t) = sk[0] + sk[1] t + sk[2] t^2 + sk[3] t^3, t in
// [0, 1], with the cubic t(s) = s2T[0] s + s2T[1] s^2 + s2T[2] s^3 that maps
// arc length within the segment to t.
template<typename T> struct BezierSplineInt
{
  float len;  // arc length of the segment
  float tlen; // arc length from the spline's start to the segment's end
  float s2T[3];
  T sk[4];

  // Fills s2T from sk and len; a segment shorter than 1e-6 collapses to the point sk[0].
  void calculateS2T();
  float s2t(float s) const { return s * (s2T[0] + s * (s2T[1] + s * s2T[2])); }
  T point(float t) const { return sk[0] + (sk[1] + (sk[2] + sk[3] * t) * t) * t; }
  T tang(float t) const { return sk[1] + sk[2] * (2 * t) + sk[3] * (3 * t * t); }
};

// The segment array's allocator (the mid-size heap). Out of memory is fatal.
struct MidmemAlloc
{
  static void *alloc(size_t size);
  static void free(void *p);
};

template<typename T, typename Seg, typename Alloc> struct BezierSpline
{
  bool closed = false;
  float len = 0; // total arc length
  Seg *segs = nullptr;
  int segCount = 0;

  BezierSpline() = default;
  BezierSpline(const BezierSpline &) = delete;
  BezierSpline &operator=(const BezierSpline &) = delete;
  ~BezierSpline() { clear(); }

  // Builds the spline through the points; false (and no change) for fewer
  // than 2. Two points always give one open segment.
  bool calculateCatmullRom(const T *points, int count, bool closed_);
  // Point and tangent dP/dt (not normalised) at arc length s; a spline that
  // was never built gives zero for both.
  T interp_pt(float s) const;
  T interp_tang(float s) const;

  void clear();

private:
  const Seg *findSegment(float s, float &local) const;
};

using BezierSpline3d = BezierSpline<Point3, BezierSplineInt<Point3>, MidmemAlloc>;

template<> void BezierSplineInt<Point3>::calculateS2T();
template<> bool BezierSpline3d::calculateCatmullRom(const Point3 *points, int count, bool closed_);
template<> Point3 BezierSpline3d::interp_pt(float s) const;
template<> Point3 BezierSpline3d::interp_tang(float s) const;
template<> void BezierSpline3d::clear();
template<> const BezierSplineInt<Point3> *BezierSpline3d::findSegment(float s, float &local) const;

static_assert(sizeof(BezierSplineInt<Point3>) == 68);
