// What the two blood targets share: the drop and splash counts of a BloodPs
// or Blood2Ps parameter blob, read the way the load reaches them, and the
// run of an accepted blob: drops thrown into a small world of a floor and a
// wall, advanced, drawn (splashes reported) and cloned.
#pragma once

#include <commonFx/bloodPs.h>
#include <commonFx/cubicCurve.h>
#include <commonFx/effectRayTracer.h>
#include <commonFx/fxBlobReader.h>
#include <commonFx/fxParams.h>

#include <stddef.h>
#include <stdint.h>

namespace zfuzz
{
// The sum of the two counts; -1 when the blob ends or breaks before them.
inline int64_t blood_ps_pool_size(const char *data, size_t size, bool second)
{
  FxBlobReader rd(data, (int)size, "fuzz");
  CubicCurveSampler c;
  rd.skip(4 * (second ? 7 : 4)); // versions and frames (Blood2Ps: frame split and wall angle)
  rd.skip(4 * 2);                // drop block version, drop colour
  for (int i = 0; i < 2 && rd.ok(); i++)
  {
    rd.skip(4 * 2); // scaled-curve version and scale
    if (rd.ok()) c.load(rd);
  }
  rd.skip(4 * 6 + 4 * 3); // motion, splash and colour versions, splash colour
  for (int i = 0; i < 4 && rd.ok(); i++) c.load(rd);
  rd.skip(4 * 2);
  if (rd.ok()) c.load(rd);
  rd.skip(4 * 3 + 4 * 2); // offset, life, spread; rate and the class's own field
  const int64_t drops = rd.readInt(), splashes = rd.readInt();
  return rd.ok() ? drops + splashes : -1;
}

// A floor at y = 0 under a wall at x = 1, as the tests have it.
struct FuzzWorld final : IEffectRayTracer
{
  using IEffectRayTracer::traceRay;
  bool traceRay(const Point3 &from, const Point3 &dir, float &dist, Point3 *normal) override
  {
    float best = dist;
    Point3 n{0, 0, 0};
    if (dir.y < 0 && -from.y / dir.y <= best) best = -from.y / dir.y, n = {0, 1, 0};
    if (dir.x > 0 && (1 - from.x) / dir.x <= best) best = (1 - from.x) / dir.x, n = {-1, 0, 0};
    if (n == Point3{0, 0, 0}) return false;
    dist = best;
    if (normal) *normal = n;
    return true;
  }
};

struct FuzzDecals final : IFxParticleCB
{
  int count = 0;
  void addDecal(const Point3 &, const Point3 &, const Point3 &, const Point2 &, const Point2 &, E3DCOLOR, void *) override
  {
    count++;
  }
};

template<typename Fx> void run_blood(Fx &fx)
{
  FuzzWorld world;
  FuzzDecals decals;
  fx.setParam(FX_PARAM_RAY_TRACER, &world);
  fx.setParam(FX_PARAM_PARTICLE_CB, &decals);
  Point3 pos{0, 0.5f, 0}, dir{0.5f, 0.5f, 0};
  fx.setParam(FX_PARAM_SPAWN_POS, &pos);
  fx.setParam(FX_PARAM_SPAWN_DIR, &dir);
  float amount = 3;
  for (int i = 0; i < 8; i++)
  {
    fx.setParam(FX_PARAM_SPAWN, &amount);
    fx.update(0.1f);
    fx.render(2);
  }
  Fx *c = fx.clone();
  c->update(0.5f);
  c->render(2);
  delete c;
}
} // namespace zfuzz
