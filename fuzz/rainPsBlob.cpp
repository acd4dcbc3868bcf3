// RainPs parameter blobs from outside data: the input is the blob, loaded
// into a new effect and, on success, loaded a second time over itself (what
// is in flight kept), then rained through many drop lives, drawn and
// cloned. A refused blob leaves the effect inert; an accepted one has its
// free stacks within its pools. Inputs asking for more than 20000 drops or
// splashes are skipped.
#include "fuzzTarget.h"

#include <commonFx/fxBlobReader.h>
#include <commonFx/rainPs.h>

#include <string.h>

namespace
{
bool stacks_sound(const RainPsEffect &fx)
{
  if (fx.freeDrops.count < 0 || fx.freeDrops.count > fx.dropCount) return false;
  if (fx.freeSplashes.count < 0 || fx.freeSplashes.count > fx.splashCount) return false;
  for (int i = 0; i < fx.freeDrops.count; i++)
    if (fx.freeDrops.idx[i] < 0 || fx.freeDrops.idx[i] >= fx.dropCount) return false;
  for (int i = 0; i < fx.freeSplashes.count; i++)
    if (fx.freeSplashes.idx[i] < 0 || fx.freeSplashes.idx[i] >= fx.splashCount) return false;
  return true;
}
} // namespace

ZARVO_FUZZ_TARGET(rainPsBlob)
{
  zfuzz::setup_engine();
  if (size > (1u << 16)) return 0;
  {
    FxBlobReader peek((const char *)data, (int)size, "fuzz");
    RainPsParams p;
    if (peek.readInt() == 1 && p.load(peek, nullptr) && (p.dropCount > 20000 || p.splashCount > 20000)) return 0;
  }
  RainPsEffect fx;
  const char *blob = (const char *)data;
  if (fx.loadParamsData(blob, (int)size, nullptr))
  {
    if (fx.dropCount != fx.par.dropCount || fx.splashCount != fx.par.splashCount) zfuzz::fail("pools differ from the counts");
    for (int i = 0; i < 4; i++) fx.update(i < 2 ? 0.1f : 30.f);
    const int n = fx.dropCount;
    RainDrop first{};
    if (n) first = fx.drops[0];
    if (!fx.loadParamsData(blob, (int)size, nullptr)) zfuzz::fail("an accepted blob refused the second time");
    if (n && memcmp(&first, &fx.drops[0], sizeof(first)) != 0) zfuzz::fail("a reload of the same blob moved a drop");
    for (int i = 0; i < 6; i++)
    {
      fx.update(i < 3 ? 0.02f : 5.f);
      fx.render(2);
      if (!stacks_sound(fx)) zfuzz::fail("a free stack left its pool");
    }
    RainPsEffect *c = fx.clone();
    c->update(0.5f);
    c->render(2);
    if (!stacks_sound(*c)) zfuzz::fail("a clone's free stack left its pool");
    delete c;
  }
  else if (fx.dropCount != 0 || fx.splashCount != 0 || fx.emitter || fx.par.shader.texture != -1)
    zfuzz::fail("a refused blob changed the effect");
  zfuzz::take_complaints();
  return 0;
}
