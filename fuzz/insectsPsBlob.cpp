// InsectsPs parameter blobs from outside data: the input is the blob, loaded
// into a new effect and, on success, loaded a second time over itself (the
// paths kept), then flown through many segment ends, drawn and cloned. A
// refused blob leaves the effect inert; an accepted one keeps one record
// per insect. Inputs asking for more than 100000 insects are skipped.
#include "fuzzTarget.h"

#include <commonFx/fxBlobReader.h>
#include <commonFx/insectsPs.h>

#include <string.h>

ZARVO_FUZZ_TARGET(insectsPsBlob)
{
  zfuzz::setup_engine();
  if (size > (1u << 16)) return 0;
  FxBlobReader peek((const char *)data, (int)size, "fuzz");
  peek.skip(4 * 6); // versions, speeds and sizes
  if (peek.readInt() > 100000) return 0;
  InsectsPsEffect fx;
  const char *blob = (const char *)data;
  if (fx.loadParamsData(blob, (int)size, nullptr))
  {
    if (fx.insectCount != fx.settings.insectCount || fx.quadCount != fx.insectCount)
      zfuzz::fail("arrays differ from the loaded count");
    const int n = fx.insectCount;
    InsectState first{};
    if (n) first = fx.insects[0];
    if (!fx.loadParamsData(blob, (int)size, nullptr)) zfuzz::fail("an accepted blob refused the second time");
    if (n && memcmp(&first, &fx.insects[0], sizeof(first)) != 0) zfuzz::fail("a reload of the same count moved an insect");
    for (int i = 0; i < 6; i++)
    {
      fx.update(i < 3 ? 0.05f : 100.f);
      fx.render(2);
    }
    InsectsPsEffect *c = fx.clone();
    c->update(0.5f);
    c->render(2);
    delete c;
  }
  else if (fx.insectCount != 0 || fx.emitter || fx.settings.textureRef != -1)
    zfuzz::fail("a refused blob changed the effect");
  zfuzz::take_complaints();
  return 0;
}
