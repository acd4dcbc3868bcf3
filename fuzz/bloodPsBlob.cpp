// BloodPs parameter blobs from outside data: the input is the blob, loaded
// into a new effect and, on success, loaded a second time over itself;
// then drops are thrown into a small world of a floor and a wall, advanced,
// drawn (splashes reported) and cloned. A refused blob leaves the effect
// inert; an accepted one keeps its pools at the loaded counts. Inputs asking
// for more than 100000 drops and splashes are skipped: the load would honour
// them, and the fuzzer's memory would not.
#include "fuzzTarget.h"

#include "bloodPsFuzz.h"

ZARVO_FUZZ_TARGET(bloodPsBlob)
{
  zfuzz::setup_engine();
  if (size > (1u << 16) || zfuzz::blood_ps_pool_size((const char *)data, size, false) > 100000) return 0;
  BloodPsEffect fx;
  const char *blob = (const char *)data;
  if (fx.loadParamsData(blob, (int)size, nullptr))
  {
    if (fx.dropSlots != fx.par.dropCount || fx.splashSlots != fx.par.splashCount)
      zfuzz::fail("pools differ from the loaded counts");
    if (!fx.loadParamsData(blob, (int)size, nullptr)) zfuzz::fail("an accepted blob refused the second time");
    zfuzz::run_blood(fx);
  }
  else if (fx.dropSlots != 0 || fx.splashSlots != 0 || fx.shader.texture != -1)
    zfuzz::fail("a refused blob changed the effect");
  zfuzz::take_complaints();
  return 0;
}
