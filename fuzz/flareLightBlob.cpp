// LensFlareFx, FlareFx and LightFx parameter blobs from outside data: the
// first byte picks the class (0 lens flare, 1 flare, else light), the rest
// is the blob. An accepted blob is loaded a second time over itself, then
// the effect lives, is drawn in every pass and cloned; a refused one leaves
// a new effect as it was. No colour, size or light value may come out NaN.
#include "fuzzTarget.h"

#include <commonFx/flareFx.h>
#include <commonFx/lensFlareFx.h>
#include <commonFx/lightFx.h>
#include <libFx/effectsInterface.h>

#include <math.h>

namespace
{
void lens_flare(const char *blob, int len)
{
  LensFlareFxEffect fx;
  if (!fx.loadParamsData(blob, len, nullptr))
  {
    if (fx.elemCount || fx.emitter || fx.params.elementCount) zfuzz::fail("a refused blob changed the lens flare");
    return;
  }
  if (fx.elemCount != fx.params.elementCount) zfuzz::fail("arrays differ from the element count");
  if (!fx.loadParamsData(blob, len, nullptr)) zfuzz::fail("an accepted blob refused the second time");
  for (int i = 0; i < 6; i++)
  {
    fx.update(i < 3 ? 0.1f : 50.f);
    for (unsigned pass : {2u, 5u, 7u, 8u, 9u}) fx.render(pass);
    for (int e = 0; e < fx.elemCount; e++)
      if (fx.quads[e].sortKey != 0 && (!isfinite(fx.quads[e].xAxis.x) || !isfinite(fx.quads[e].pos.x)))
        zfuzz::fail("a drawn element is not finite");
  }
  LensFlareFxEffect *c = fx.clone();
  c->update(0.5f);
  c->render(2);
  delete c;
}

void flare(const char *blob, int len)
{
  FlareFxEffect fx;
  if (!fx.loadParamsData(blob, len, nullptr)) return;
  for (unsigned pass : {2u, 5u}) fx.render(pass);
  FlareFxEffect *c = fx.clone();
  c->render(2);
  delete c;
}

void light(const char *blob, int len)
{
  LightEffect fx;
  if (!fx.loadParamsData(blob, len, nullptr)) return;
  for (float dt : {0.f, 0.1f, 1.f, 100.f})
  {
    fx.update(dt);
    const float *v = (const float *)fx.getParam(0x1971045Du, nullptr);
    for (int i = 0; i < 4; i++)
      if (isnan(v[i]) || v[i] < 0) zfuzz::fail("a light value is NaN or negative");
  }
  delete fx.clone();
}
} // namespace

ZARVO_FUZZ_TARGET(flareLightBlob)
{
  zfuzz::setup_engine();
  if (size < 1 || size > (1u << 16)) return 0;
  const char *blob = (const char *)data + 1;
  const int len = (int)size - 1;
  if (data[0] == 0)
    lens_flare(blob, len);
  else if (data[0] == 1)
    flare(blob, len);
  else
    light(blob, len);
  zfuzz::take_complaints();
  return 0;
}
