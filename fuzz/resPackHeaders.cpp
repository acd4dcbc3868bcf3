// GRP2 and DxP2 pack headers (read_grp_bin_data, read_dxp_bin_data): the
// first byte picks the kind (bit 0: texture pack) and whether the input is
// the whole pack (bit 1) or a header cache; the rest is the file. A pack
// that reads is then searched for each of its own names, through the lookups
// the patcher uses; every item range it keeps must lie inside the pack.
#include "fuzzTarget.h"

#include <ioSys/memIo.h>
#include <resPackHeaders.h>

ZARVO_FUZZ_TARGET(resPackHeaders)
{
  zfuzz::setup_engine();
  if (size < 1) return 0;
  const bool texture = data[0] & 1, whole = data[0] & 2;
  InPlaceMemLoadCB cb(data + 1, int(size - 1));
  int code = 0, pack = -1, item = -1;
  try
  {
    if (texture)
    {
      DynTab<DxpBinData> packs(tmpmem);
      if (!read_dxp_bin_data(cb, int(size - 1), whole, "fuzz.dxp", packs.emplace_back(), &code)) return 0;
      GenSlice<DxpBinData> s(packs.data(), packs.size());
      const DxpBinData &d = packs[0];
      for (int i = 0; i < d.texCount(); i++)
      {
        if (d.texOfs[i] < 0 || d.texSize[i] < 0 || int64_t(d.texOfs[i]) + d.texSize[i] > d.fileSize)
          zfuzz::fail("a texture range outside the pack");
        // Names out of order only make the bisection miss.
        DxpBinData::findTex(s, 0, d.texName[i], d.texHdr[i], d.texSize[i], pack, item);
      }
    }
    else
    {
      DynTab<GrpBinData> packs(tmpmem);
      if (!read_grp_bin_data(cb, int(size - 1), whole, "fuzz.grp", packs.emplace_back(), &code)) return 0;
      GenSlice<GrpBinData> s(packs.data(), packs.size());
      const GrpBinData &g = packs[0];
      for (int j = 0; j < g.resCount(); j++)
      {
        if (g.resOfs[j] < 0 || g.resSize[j] < 0 || int64_t(g.resOfs[j]) + g.resSize[j] > g.fileSize)
          zfuzz::fail("a resource range outside the pack");
        GrpBinData::findRes(s, 0, g.resName[j], g.resSize[j], pack, item);
        if (g.resName[j] && item < 0) zfuzz::fail("a resource's own name not found");
      }
    }
  }
  catch (const IGenLoad::LoadException &)
  {
  }
  zfuzz::take_complaints();
  return 0;
}
