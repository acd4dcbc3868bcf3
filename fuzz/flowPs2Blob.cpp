// FlowPs2 and EmitterFlowPs parameter blobs from outside data: the first
// byte picks the class (even FlowPs2, odd EmitterFlowPs), the rest is the
// blob, loaded into a new effect and, on success, loaded again over itself,
// then advanced with turbulence, drawn into render records and cloned. A
// refused blob leaves the effect inert. FlowPs2 inputs asking for more than
// 100000 particles, and emitter flows of more than 1000 slots, are skipped:
// the loads would honour them, and the fuzzer's memory would not.
#include "fuzzTarget.h"

#include <commonFx/emitterFlowPs.h>
#include <commonFx/flowPs2.h>

#include <commonFx/cubicCurve.h>
#include <commonFx/fxBlobReader.h>

namespace
{
// The particle count of a FlowPs2 blob, -1 when it breaks before it.
int flow_ps2_count(const char *data, size_t size)
{
  FxBlobReader rd(data, (int)size, "fuzz");
  CubicCurveSampler c;
  rd.skip(4 * 9); // versions, frames, colour version, two colours, scale, alpha factor
  for (int i = 0; i < 5 && rd.ok(); i++) c.load(rd);
  rd.skip(4 * 3);
  if (rd.ok()) c.load(rd);
  rd.skip(4 * 14);
  const int n = rd.readInt();
  return rd.ok() ? n : -1;
}

int emitter_flow_slots(const char *data, size_t size)
{
  FxBlobReader rd(data, (int)size, "fuzz");
  rd.skip(64);
  const int n = rd.readInt();
  return rd.ok() ? n : -1;
}

void run_flow2(const char *blob, int len)
{
  if (flow_ps2_count(blob, len) > 100000) return;
  FlowPs2Effect fx;
  if (fx.loadParamsData(blob, len, nullptr))
  {
    if (fx.par.particleCount > 0 && fx.partCount != fx.par.particleCount) zfuzz::fail("pool size differs from the count");
    fx.update(0.1f);
    if (!fx.loadParamsData(blob, len, nullptr)) zfuzz::fail("an accepted blob refused the second time");
    for (int i = 0; i < 3; i++) fx.update(0.25f);
    if (fx.aliveCount < 0 || fx.aliveCount > fx.partCount) zfuzz::fail("alive count outside the pool");
    FlowPs2Effect *c = fx.clone();
    c->update(0.5f);
    delete c;
  }
  else if (fx.partCount != 0 || fx.emitter)
    zfuzz::fail("a refused blob changed the effect");
}

void run_emitter_flow(const char *blob, int len)
{
  if (emitter_flow_slots(blob, len) > 1000) return;
  EmitterFlowPsEffect fx;
  if (fx.loadParamsData(blob, len, nullptr))
  {
    for (int i = 0; i < 3; i++) fx.update(0.25f);
    EmitterFlowPsEffect *c = fx.clone();
    c->update(0.5f);
    delete c;
  }
  else if (fx.slotCount != 0 || fx.emitter)
    zfuzz::fail("a refused blob changed the effect");
}
} // namespace

ZARVO_FUZZ_TARGET(flowPs2Blob)
{
  zfuzz::setup_engine();
  if (size < 1 || size > (1u << 16)) return 0;
  const char *blob = (const char *)data + 1;
  const int len = (int)size - 1;
  if (data[0] & 1)
    run_emitter_flow(blob, len);
  else
    run_flow2(blob, len);
  zfuzz::take_complaints();
  return 0;
}
