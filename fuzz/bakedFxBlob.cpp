// BakedScriptedFx parameter blobs from outside data: loaded into a new
// effect and a second time over itself, then played forward and drawn in
// all facing modes (the renderer is not started, so drawing is only the
// placement and interpolation), and cloned. A refused blob leaves the effect
// empty.
#include "fuzzTarget.h"

#include <commonFx/bakedScriptedFx.h>
#include <commonFx/fxParams.h>

ZARVO_FUZZ_TARGET(bakedFxBlob)
{
  zfuzz::setup_engine();
  if (size > (1u << 16)) return 0;
  BakedScriptedEffect fx;
  const char *blob = (const char *)data;
  if (fx.loadParamsData(blob, (int)size, nullptr))
  {
    const size_t n = fx.objects.size();
    if (!fx.loadParamsData(blob, (int)size, nullptr)) zfuzz::fail("an accepted blob refused the second time");
    if (fx.objects.size() != n) zfuzz::fail("the reload changed the object count");
    BakedScriptedEffect::Frame f;
    for (int i = 0; i < 5; i++)
    {
      for (const BakedScriptedEffect::FxObject &o : fx.objects) fx.placeObject(o, f);
      fx.render(2);
      fx.update(i < 3 ? 0.1f : 50.f);
    }
    BakedScriptedEffect *c = fx.clone();
    c->update(0.5f);
    delete c;
  }
  else if (!fx.objects.empty() || !fx.meshes.empty())
    zfuzz::fail("a refused blob changed the effect");
  zfuzz::take_complaints();
  return 0;
}
