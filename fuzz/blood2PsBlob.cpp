// Blood2Ps parameter blobs from outside data, as bloodPsBlob takes BloodPs
// ones: loaded twice, then fed by its own emitter (when the blob asks for
// one) and by spawn requests into a floor and a wall, advanced, drawn and
// cloned. A refused blob leaves the effect inert, without an emitter.
#include "fuzzTarget.h"

#include "bloodPsFuzz.h"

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
    zfuzz::run_blood(fx);
  }
  else if (fx.dropSlots != 0 || fx.splashSlots != 0 || fx.emitter || fx.shader.texture != -1)
    zfuzz::fail("a refused blob changed the effect");
  zfuzz::take_complaints();
  return 0;
}
