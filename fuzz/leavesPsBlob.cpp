// LeavesPs parameter blobs from outside data: the input is the blob, loaded
// into a new effect and, on success, loaded a second time over itself (the
// leaves kept), then run through many swings, drawn and cloned. A refused
// blob leaves the effect inert; an accepted one keeps one slot per leaf.
// Inputs asking for more than 20000 leaves are skipped.
#include "fuzzTarget.h"

#include <commonFx/fxBlobReader.h>
#include <commonFx/leavesPs.h>

#include <string.h>

ZARVO_FUZZ_TARGET(leavesPsBlob)
{
  zfuzz::setup_engine();
  if (size > (1u << 16)) return 0;
  FxBlobReader peek((const char *)data, (int)size, "fuzz");
  peek.skip(4 * 18); // versions and the fields before the count
  if (peek.readInt() > 20000) return 0;
  LeavesPsEffect fx;
  const char *blob = (const char *)data;
  if (fx.loadParamsData(blob, (int)size, nullptr))
  {
    if (fx.slotCount != fx.par.leafCount) zfuzz::fail("slots differ from the loaded count");
    for (int i = 0; i < 4; i++) fx.update(i < 2 ? 0.3f : 50.f);
    const int n = fx.slotCount;
    LeafSlot first{};
    if (n) first = fx.slots[0];
    if (!fx.loadParamsData(blob, (int)size, nullptr)) zfuzz::fail("an accepted blob refused the second time");
    if (n && memcmp(&first, &fx.slots[0], sizeof(first)) != 0) zfuzz::fail("a reload of the same blob moved a leaf");
    for (int i = 0; i < 6; i++)
    {
      fx.update(i < 3 ? 0.05f : 7.f);
      fx.render(2);
    }
    LeavesPsEffect *c = fx.clone();
    c->update(0.5f);
    c->render(2);
    delete c;
  }
  else if (fx.slotCount != 0 || fx.emitter || fx.par.texture != -1)
    zfuzz::fail("a refused blob changed the effect");
  zfuzz::take_complaints();
  return 0;
}
