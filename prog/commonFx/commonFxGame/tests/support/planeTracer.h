// What the leaves, rain and shells tests share: a ray tracer against one
// horizontal plane that counts its calls, blobs written as hex text so a
// test shows every byte it feeds a loader, loading a blob and comparing
// points.
#pragma once

#include <commonFx/effectRayTracer.h>
#include <gameRes/paramScript.h>
#include <testSupport/bytes.h>

#include <gtest/gtest.h>

#include <ctype.h>
#include <math.h>

#include <string>

// The plane y = height, met from above and below; the normal faces up.
struct PlaneTracer final : IEffectRayTracer
{
  float height = 0;
  int calls = 0;
  Point3 lastFrom{0, 0, 0}, lastDir{0, 0, 0};
  explicit PlaneTracer(float h = 0) : height(h) {}
  bool traceRay(const Point3 &from, const Point3 &dir, float &dist, Point3 *normal) override
  {
    calls++;
    lastFrom = from, lastDir = dir;
    if (fabsf(dir.y) < 1e-12f) return false;
    const float t = (height - from.y) / dir.y;
    if (!(t >= 0) || t > dist) return false;
    dist = t;
    if (normal) *normal = Point3{0, 1, 0};
    return true;
  }
};

// Hex digits in pairs; anything else (spaces, line breaks) is skipped.
inline testsupport::Bytes hex_blob(const std::string &hex)
{
  testsupport::Bytes b;
  int nib = -1;
  for (char ch : hex)
  {
    if (!isxdigit((unsigned char)ch)) continue;
    const int v = isdigit((unsigned char)ch) ? ch - '0' : (tolower((unsigned char)ch) - 'a' + 10);
    if (nib < 0)
      nib = v;
    else
      b.push_back((unsigned char)(nib << 4 | v)), nib = -1;
  }
  return b;
}

template<typename Fx> bool load(Fx &fx, const testsupport::Bytes &b, BaseParamScriptLoadCB *cb = nullptr)
{
  return fx.loadParamsData((const char *)b.data(), (int)b.size(), cb);
}

inline void expect_near(const Point3 &a, const Point3 &b, float eps)
{
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}
