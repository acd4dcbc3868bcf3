// Catmull-Rom splines with arc-length evaluation. Lengths use the
// three-point Gauss-Legendre rule on |P'(t)|; the arc-length-to-parameter map
// of each segment is a cubic fitted through three points of that rule.
#include <math/bezierSpline.h>
#include <memory/memAlloc.h>
#include <math.h>
#include <stdlib.h>

// midmem's alloc never returns null: out of memory is fatal there.
void *MidmemAlloc::alloc(size_t size)
{
  return midmem->alloc(size);
}

void MidmemAlloc::free(void *p)
{
  midmem->free(p);
}

namespace
{
// |P'(t)|^2 = k1.k1 + 4 k1.k2 t + (4 k2.k2 + 6 k1.k3) t^2 + 12 k2.k3 t^3 + 9 k3.k3 t^4.
struct SpeedSq
{
  float c[5];

  explicit SpeedSq(const Point3 sk[4])
  {
    c[0] = sk[1] * sk[1];
    c[1] = 4 * (sk[1] * sk[2]);
    c[2] = 4 * (sk[2] * sk[2]) + 6 * (sk[1] * sk[3]);
    c[3] = 12 * (sk[2] * sk[3]);
    c[4] = 9 * (sk[3] * sk[3]);
  }
  float speed(float t) const
  {
    float v = c[0] + t * (c[1] + t * (c[2] + t * (c[3] + t * c[4])));
    return v > 0 ? sqrtf(v) : 0; // rounding may dip just below zero at a cusp
  }
  // Arc length from t = 0 to t = T.
  float length(float T) const { return T * (5 * speed(0.1127017f * T) + 8 * speed(0.5f * T) + 5 * speed(0.8872983f * T)) / 18; }
};
} // namespace

template<> void BezierSplineInt<Point3>::calculateS2T()
{
  if (len < 1e-6f)
  {
    len = 0;
    s2T[0] = s2T[1] = s2T[2] = 0;
    sk[1] = sk[2] = sk[3] = Point3{0, 0, 0};
    return;
  }
  SpeedSq sp(sk);
  // Solve a s + b s^2 + c s^3 = t through (S(1/3), 1/3), (S(2/3), 2/3), (len, 1) by Cramer's rule.
  const double s[3] = {sp.length(1.0f / 3), sp.length(2.0f / 3), len};
  const double t[3] = {1.0 / 3, 2.0 / 3, 1.0};
  double m[3][3];
  for (int i = 0; i < 3; i++) m[i][0] = s[i], m[i][1] = s[i] * s[i], m[i][2] = s[i] * s[i] * s[i];
  auto det3 = [](const double a[3][3])
  {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  };
  const double d = det3(m);
  if (!(fabs(d) > 0) || !isfinite(d))
  {
    // The three samples do not pin a cubic down (a segment that barely moves
    // away from its start): map arc length linearly.
    s2T[0] = 1.0f / len;
    s2T[1] = s2T[2] = 0;
    return;
  }
  for (int k = 0; k < 3; k++)
  {
    double mk[3][3];
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) mk[i][j] = j == k ? t[i] : m[i][j];
    s2T[k] = (float)(det3(mk) / d);
  }
}

template<> void BezierSpline3d::clear()
{
  if (segs) MidmemAlloc::free(segs);
  segs = nullptr;
  segCount = 0;
  len = 0;
  closed = false;
}

template<> bool BezierSpline3d::calculateCatmullRom(const Point3 *pts, int count, bool closed_)
{
  if (count < 2) return false;
  if (count == 2) closed_ = false;
  closed = closed_;

  const int n = closed ? count : count - 1;
  if (n != segCount)
  {
    if (segs) MidmemAlloc::free(segs);
    segs = (BezierSplineInt<Point3> *)MidmemAlloc::alloc(sizeof(BezierSplineInt<Point3>) * n);
    segCount = n;
  }

  float total = 0;
  for (int i = 0; i < n; i++)
  {
    const Point3 &p1 = pts[i];
    const Point3 &p2 = pts[(i + 1) % count];
    const Point3 &p0 = i > 0 ? pts[i - 1] : (closed ? pts[count - 1] : pts[0]);
    const Point3 &p3 = i + 2 < count ? pts[i + 2] : (closed ? pts[(i + 2) % count] : p2);

    BezierSplineInt<Point3> &seg = segs[i];
    seg.sk[0] = p1;
    seg.sk[1] = (p2 - p0) * 0.5f;
    seg.sk[2] = p0 - p1 * 2.5f + p2 * 2.0f - p3 * 0.5f;
    seg.sk[3] = (p1 - p2) * 1.5f + (p3 - p0) * 0.5f;
    seg.len = SpeedSq(seg.sk).length(1.0f);
    seg.calculateS2T();
    total += seg.len;
    seg.tlen = total;
  }
  len = total;
  return true;
}

template<> const BezierSplineInt<Point3> *BezierSpline3d::findSegment(float s, float &local) const
{
  if (segCount == 1 || s <= segs[0].tlen)
  {
    local = s;
    return &segs[0];
  }
  const float lastStart = segs[segCount - 2].tlen;
  if (s >= lastStart)
  {
    local = s - lastStart;
    return &segs[segCount - 1];
  }
  // segs[lo].tlen < s < segs[hi].tlen; narrow to the first segment ending at or after s.
  int lo = 0, hi = segCount - 2;
  while (hi - lo > 1)
  {
    int mid = (lo + hi) / 2;
    if (segs[mid].tlen < s)
      lo = mid;
    else
      hi = mid;
  }
  local = s - (segs[hi].tlen - segs[hi].len);
  return &segs[hi];
}

static float clamp_t(float t)
{
  return t < 0 ? 0 : (t > 1 ? 1 : t);
}

template<> Point3 BezierSpline3d::interp_pt(float s) const
{
  if (!segCount) return {0, 0, 0};
  float local;
  const BezierSplineInt<Point3> *seg = findSegment(s, local);
  return seg->point(clamp_t(seg->s2t(local)));
}

template<> Point3 BezierSpline3d::interp_tang(float s) const
{
  if (!segCount) return {0, 0, 0};
  float local;
  const BezierSplineInt<Point3> *seg = findSegment(s, local);
  return seg->tang(clamp_t(seg->s2t(local)));
}
