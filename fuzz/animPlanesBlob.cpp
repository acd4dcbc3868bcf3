// AnimPlanesFx and AnimPlanes2Fx parameter blobs from outside data: the
// input is a byte whose low bit picks the class (0 AnimPlanesFx, 1
// AnimPlanes2Fx), then the blob, loaded into an effect. An accepted blob
// gives one plane per description; the effect is loaded a second time over
// itself, advanced, drawn in its passes (the renderer stays off, so the
// drawing records are filled and nothing reaches a driver), cloned and
// advanced again. A refused blob leaves the effect without planes.
#include "fuzzTarget.h"

#include <commonFx/animPlanes2Fx.h>
#include <commonFx/animPlanesFx.h>

namespace
{
template<typename Fx> void one(const char *blob, int size)
{
  Fx fx;
  if (!fx.loadParamsData(blob, size, nullptr))
  {
    if (fx.planeCount != 0 || fx.descs.count != 0) zfuzz::fail("a refused blob left planes");
    return;
  }
  if (fx.planeCount != fx.descs.count || fx.flatPartCount != fx.planeCount)
    zfuzz::fail("plane arrays differ from the descriptions");
  fx.update(0);
  if (!fx.loadParamsData(blob, size, nullptr)) zfuzz::fail("an accepted blob refused the second time");
  for (float dt : {0.f, 0.25f, 1.f, 3.f})
  {
    fx.update(dt);
    fx.render(2);
    fx.render(6);
  }
  Fx *c = static_cast<Fx *>(fx.clone());
  c->update(0.5f);
  c->render(2);
  delete c;
}
} // namespace

ZARVO_FUZZ_TARGET(animPlanesBlob)
{
  zfuzz::setup_engine();
  if (size < 1 || size > (1u << 16)) return 0;
  if (data[0] & 1)
    one<AnimPlanes2FxEffect>((const char *)data + 1, (int)size - 1);
  else
    one<AnimPlanesFxEffect>((const char *)data + 1, (int)size - 1);
  return 0;
}
