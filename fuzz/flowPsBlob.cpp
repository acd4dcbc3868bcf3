// FlowPs parameter blobs from outside data: the input is the blob, loaded
// into a new effect and, on success, loaded a second time over itself, then
// advanced a few steps and cloned. A refused blob leaves the effect inert;
// an accepted one keeps its pool inside the arrays the load made. Inputs
// asking for more than 100000 particles are skipped: the load would honour
// them, and the fuzzer's memory would not.
#include "fuzzTarget.h"

#include <commonFx/cubicCurve.h>
#include <commonFx/flowPs.h>
#include <commonFx/fxBlobReader.h>

namespace
{
// The particle count field, read the way the load reaches it; -1 when the
// blob ends or breaks before it.
int particle_count_of(const uint8_t *data, size_t size)
{
  FxBlobReader rd((const char *)data, (int)size, "fuzz");
  CubicCurveSampler c;
  rd.skip(4 * 7); // class and settings versions, frames, colour version, base colour, two brightnesses
  for (int i = 0; i < 4 && rd.ok(); i++) c.load(rd);
  rd.skip(4 * 3);
  if (rd.ok()) c.load(rd);
  rd.skip(4 * 14);
  const int n = rd.readInt();
  return rd.ok() ? n : -1;
}
} // namespace

ZARVO_FUZZ_TARGET(flowPsBlob)
{
  zfuzz::setup_engine();
  if (size > (1u << 16) || particle_count_of(data, size) > 100000) return 0;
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
