// ShellsPs parameter blobs from outside data: the input is the blob with its
// mesh, loaded into a new effect. No shader dump is loaded here, so the load
// ends at the "isl_simple" material after reading and checking everything
// (a refused load changes nothing); the shells are then thrown and flown
// with the parameters read the same way, through many bounces on a plane.
#include "fuzzTarget.h"

#include <commonFx/effectRayTracer.h>
#include <commonFx/fxBlobReader.h>
#include <commonFx/fxParams.h>
#include <commonFx/shellsPs.h>

#include <math.h>

namespace
{
struct Floor final : IEffectRayTracer
{
  bool traceRay(const Point3 &from, const Point3 &dir, float &dist, Point3 *normal) override
  {
    if (!(fabsf(dir.y) > 1e-12f)) return false;
    const float t = -from.y / dir.y;
    if (!(t >= 0) || t > dist) return false;
    dist = t;
    if (normal) *normal = Point3{0, 1, 0};
    return true;
  }
};
} // namespace

ZARVO_FUZZ_TARGET(shellsPsBlob)
{
  zfuzz::setup_engine();
  if (size > (1u << 20)) return 0;
  ShellsPsEffect fx;
  if (fx.loadParamsData((const char *)data, (int)size, nullptr) && !fx.shader) zfuzz::fail("loaded without a material");
  if (fx.mesh.vertCount || fx.mesh.indexCount || fx.material) zfuzz::fail("a refused blob changed the effect");

  FxBlobReader rd((const char *)data, (int)size, "fuzz");
  if (rd.readInt() != 2) return zfuzz::take_complaints(), 0;
  int texRef = -1;
  if (!fx.par.load(rd, texRef)) return zfuzz::take_complaints(), 0;
  if (!(fabsf(fx.par.life) < 30) || !(fabsf(fx.par.stepPeriod) < 30)) return zfuzz::take_complaints(), 0;
  Floor floor;
  fx.setParam(FX_PARAM_RAY_TRACER, &floor);
  TMatrix tm = TMatrix::IDENT;
  tm.setcol(3, 0, 2, 0);
  for (int i = 0; i < 8; i++)
  {
    fx.spawn(tm, Point3{0.3f * i, -1, 0.1f});
    for (int k = 0; k < 20; k++) fx.update(k < 15 ? 1 / 60.f : 0.5f);
  }
  ShellsPsEffect *c = fx.clone();
  c->update(0.1f);
  c->render(2);
  delete c;
  zfuzz::take_complaints();
  return 0;
}
