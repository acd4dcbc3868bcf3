// FlowPs parameter blobs from outside data: the input is the blob, loaded
// into a new effect and, on success, loaded a second time over itself, then
// advanced a few steps and cloned. A refused blob leaves the effect inert;
// an accepted one keeps its pool inside the arrays the load made. Inputs
// asking for more than 100000 particles are skipped: the load would honour
// them, and the fuzzer's memory would not.
#include "fuzzTarget.h"

#include "flowPsCount.h"

#include <commonFx/flowPs.h>

ZARVO_FUZZ_TARGET(flowPsBlob)
{
  zfuzz::setup_engine();
  if (size > (1u << 16) || zfuzz::flow_ps_particle_count((const char *)data, size) > 100000) return 0;
  FlowPsEffect fx;
  const char *blob = (const char *)data;
  if (fx.loadParamsData(blob, (int)size, nullptr))
  {
    if (fx.particleCount != fx.settings.particleCount) zfuzz::fail("pool size differs from the loaded count");
    fx.update(0.1f);
    if (!fx.loadParamsData(blob, (int)size, nullptr)) zfuzz::fail("an accepted blob refused the second time");
    for (int i = 0; i < 3; i++) fx.update(0.25f);
    FlowPsEffect *c = fx.clone();
    c->update(0.5f);
    delete c;
  }
  else if (fx.particleCount != 0 || fx.emitter)
    zfuzz::fail("a refused blob changed the effect");
  zfuzz::take_complaints();
  return 0;
}
