// TrailFx, TrailFlowFx and LightningFx parameter blobs from outside data:
// the first byte picks the class (0, 1, 2 modulo 3), the rest is the blob,
// loaded into a new effect and, on success, a second time over itself, then
// fed points and arcs, run through long and short frames, drawn and
// cloned. A refused blob leaves the effect inert.
#include "fuzzTarget.h"

#include "lightningFx_decl.h"
#include "trailFlowFx_decl.h"
#include "trailFx_decl.h"

namespace
{
template<typename Fx> void frames(Fx &fx, BaseEffectObject &base)
{
  for (int i = 0; i < 6; i++)
  {
    fx(i);
    base.update(i < 3 ? 0.05f : (i == 4 ? 2000.f : 0.f));
    base.render(2);
    base.render(6);
  }
}
} // namespace

ZARVO_FUZZ_TARGET(trailFxBlobs)
{
  zfuzz::setup_engine();
  if (size < 1 || size > (1u << 16)) return 0;
  const char *blob = (const char *)data + 1;
  const int len = (int)size - 1;
  const Color4 white{1, 1, 1, 1};
  switch (data[0] % 3)
  {
    case 0:
    {
      TrailFxEffect fx;
      if (!fx.loadParamsData(blob, len, nullptr))
      {
        if (fx.numTrails != 0) zfuzz::fail("a refused blob changed the effect");
        break;
      }
      if (!fx.loadParamsData(blob, len, nullptr)) zfuzz::fail("an accepted blob refused the second time");
      const int id = fx.getNewTrailId(white, 1);
      auto feed = [&](int i)
      {
        fx.addTrailPoint(id, {(float)i, 0, 0}, {0, 1, 0}, {0, 0.1f, 0});
        if (i == 2) fx.fadeTrail(id, 0.1f);
      };
      frames(feed, fx);
      for (int i = 0; i < fx.numTrails; i++)
        if (fx.trails[i].numPoints < 0 || fx.trails[i].numPoints > fx.trails[i].capacity) zfuzz::fail("points outside the ring");
      delete fx.clone();
      break;
    }
    case 1:
    {
      TrailFlowFxEffect fx;
      if (!fx.loadParamsData(blob, len, nullptr))
      {
        if (fx.numTrails != 0 || fx.emitter) zfuzz::fail("a refused blob changed the effect");
        break;
      }
      if (!fx.loadParamsData(blob, len, nullptr)) zfuzz::fail("an accepted blob refused the second time");
      auto feed = [&](int i) { fx.spawnParticles(fx.emitter, (float)i); };
      frames(feed, fx);
      delete fx.clone();
      break;
    }
    default:
    {
      LightningFxEffect fx;
      if (!fx.loadParamsData(blob, len, nullptr))
      {
        if (fx.numArcs != 0) zfuzz::fail("a refused blob changed the effect");
        break;
      }
      if (!fx.loadParamsData(blob, len, nullptr)) zfuzz::fail("an accepted blob refused the second time");
      auto feed = [&](int i) { fx.spawnArcLine({0, 0, 0}, {0, 1, 0}, {(float)i * 3, 1, 0}, 1, white, i); };
      frames(feed, fx);
      for (int i = 0; i < fx.numArcs; i++)
        if (fx.arcs[i].numPoints > fx.arcs[i].capacity) zfuzz::fail("an arc outside its points");
      delete fx.clone();
      break;
    }
  }
  zfuzz::take_complaints();
  return 0;
}
