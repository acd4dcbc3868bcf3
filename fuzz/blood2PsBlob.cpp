// Blood2Ps parameter blobs from outside data, as bloodPsBlob takes BloodPs
// ones: loaded twice, then fed by its own emitter (when the blob asks for
// one) and by spawn requests into a floor and a wall, advanced, drawn and
// cloned. A refused blob leaves the effect inert, without an emitter.
#include "fuzzTarget.h"

#include "bloodPsCount.h"

#include <commonFx/bloodPs.h>
#include <commonFx/fxParams.h>

ZARVO_FUZZ_TARGET(blood2PsBlob)
{
  zfuzz::setup_engine();
  if (size > (1u << 16) || zfuzz::blood_ps_pool_size((const char *)data, size, true) > 100000) return 0;
  Blood2PsEffect fx;
  const char *blob = (const char *)data;
  if (fx.loadParamsData(blob, (int)size, nullptr))
  {
    if (fx.dropSlots != fx.par.dropCount || fx.splashSlots != fx.par.splashCount)
      zfuzz::fail("pools differ from the loaded counts");
    if (fx.par.useEmitter != (fx.emitter != nullptr)) zfuzz::fail("an emitter without useEmitter, or none with it");
    if (!fx.loadParamsData(blob, (int)size, nullptr)) zfuzz::fail("an accepted blob refused the second time");
    if (fx.emitter && fx.emitter->getRefCount() != 1) zfuzz::fail("the reload kept a second emitter reference");
    zfuzz::FuzzWorld world;
    zfuzz::FuzzDecals decals;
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
    Blood2PsEffect *c = fx.clone();
    c->update(0.5f);
    c->render(2);
    delete c;
  }
  else if (fx.dropSlots != 0 || fx.splashSlots != 0 || fx.emitter || fx.shader.texture != -1)
    zfuzz::fail("a refused blob changed the effect");
  zfuzz::take_complaints();
  return 0;
}
