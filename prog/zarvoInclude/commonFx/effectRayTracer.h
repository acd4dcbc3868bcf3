// What a host implements for the effects that meet its world: the ray
// tracer an effect traces against (FX_PARAM_RAY_TRACER) and the callback
// that is told where a particle left a mark (FX_PARAM_PARTICLE_CB). Effects
// neither own these nor count references on them: the host keeps them alive
// for as long as the effect may call them.
#pragma once

#include <math/color.h>
#include <math/point2.h>
#include <math/point3.h>

class IEffectRayTracer
{
public:
  // True when the ray from `from` along `dir` meets something within
  // `dist`; then `dist` becomes the hit distance and `normal` (when not
  // null) the surface normal there.
  virtual bool traceRay(const Point3 &from, const Point3 &dir, float &dist, Point3 *normal) = 0;

  // The same for callers that ask for a material id too; this interface
  // knows none and stores -1.
  bool traceRay(const Point3 &from, const Point3 &dir, float &dist, Point3 *normal, int *pmid)
  {
    if (pmid) *pmid = -1;
    return traceRay(from, dir, dist, normal);
  }

protected:
  ~IEffectRayTracer() = default;
};

class IFxParticleCB
{
public:
  // A decal quad at `pos` with half-axes `axis_u` and `axis_v`, showing the
  // texture cell from `uv_min` to `uv_max` in `color`; `texture` is the
  // texture reference the effect's blob resolved to (a managed texture id
  // in a pointer, or null).
  virtual void addDecal(const Point3 &pos, const Point3 &axis_u, const Point3 &axis_v, const Point2 &uv_min, const Point2 &uv_max,
                        E3DCOLOR color, void *texture) = 0;

protected:
  ~IFxParticleCB() = default;
};
