// CompoundPs parameter blobs from outside data: loaded into a new effect
// (references resolve to nothing, so every slot stays empty) and a second
// time over itself, then placed, spun, advanced, drawn, asked for its box
// and cloned. A refused blob leaves the effect inert, without an emitter;
// an accepted one holds exactly one emitter reference.
#include "fuzzTarget.h"

#include <commonFx/compoundPs.h>
#include <commonFx/fxParams.h>
#include <math/bbox.h>

ZARVO_FUZZ_TARGET(compoundPsBlob)
{
  zfuzz::setup_engine();
  if (size > (1u << 12)) return 0;
  CompoundPsEffect fx;
  const char *blob = (const char *)data;
  if (fx.loadParamsData(blob, (int)size, nullptr))
  {
    if (!fx.emitter || fx.emitter->getRefCount() != 1) zfuzz::fail("an accepted blob without one emitter reference");
    if (!fx.loadParamsData(blob, (int)size, nullptr)) zfuzz::fail("an accepted blob refused the second time");
    if (fx.emitter->getRefCount() != 1) zfuzz::fail("the reload kept a second emitter reference");
    TMatrix m = TMatrix::IDENT;
    m.setcol(3, 1, 2, 3);
    fx.setParam(FX_PARAM_EMITTER_TM, &m);
    for (int i = 0; i < 4; i++)
    {
      fx.update(i < 2 ? 0.05f : 100.f);
      fx.render(2);
    }
    BBox3 box;
    if (fx.getParam(FX_PARAM_BBOX, &box) != &box) zfuzz::fail("the box query answered null");
    CompoundPsEffect *c = fx.clone();
    c->update(0.5f);
    delete c;
  }
  else if (fx.emitter)
    zfuzz::fail("a refused blob changed the effect");
  zfuzz::take_complaints();
  return 0;
}
