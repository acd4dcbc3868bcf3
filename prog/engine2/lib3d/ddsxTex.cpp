// Level-order normalisation of unpacked DDSx data.
//
// The level sizes come from the header, which may be damaged: they are
// summed in 64 bits and must add up to the data's size before a byte is
// moved, so a header that claims more than it holds never reads past it.
#include <3d/ddsxTex.h>

#include <memory/memAlloc.h>

#include <string.h>

namespace
{
int64_t level_bytes(const ddsx::Header &hdr, int level)
{
  int64_t sz = hdr.getSurfaceSz(level);
  if (hdr.flags & ddsx::Header::FLG_VOLUME)
  {
    const int d = level < 16 ? hdr.depth >> level : 0;
    sz *= d > 1 ? d : 1;
  }
  return sz;
}
} // namespace

void ddsx_normalize_mip_order(ddsx::Header &hdr, void *data, int data_sz)
{
  using H = ddsx::Header;
  if (!(hdr.flags & H::FLG_REV_MIP_ORDER) || (hdr.flags & (H::FLG_GENMIP_BOX | H::FLG_GENMIP_KAISER)) || hdr.levels <= 1 ||
      !data || data_sz < 0 || (uint32_t)data_sz != hdr.memSz)
    return;

  const bool cube = (hdr.flags & H::FLG_CUBE) != 0;
  int64_t ofs[256], face = 0;
  for (int n = 0; n < hdr.levels; n++)
  {
    ofs[n] = face;
    face += cube ? hdr.getSurfaceSz(n) : level_bytes(hdr, n);
  }
  if (!data_sz || face * (cube ? 6 : 1) != data_sz) return;

  uint8_t *src = (uint8_t *)data;
  uint8_t *tmp = (uint8_t *)defaultmem->alloc((size_t)data_sz);
  int64_t at = 0;
  if (!cube)
  {
    // The source holds the smallest level first.
    for (int n = hdr.levels - 1; n >= 0; n--)
    {
      const int64_t sz = level_bytes(hdr, n);
      memcpy(tmp + ofs[n], src + at, (size_t)sz);
      at += sz;
    }
  }
  else
    for (int n = hdr.levels - 1; n >= 0; n--)
    {
      const int64_t sz = hdr.getSurfaceSz(n);
      for (int f = 0; f < 6; f++, at += sz) memcpy(tmp + f * face + ofs[n], src + at, (size_t)sz);
    }
  memcpy(data, tmp, (size_t)data_sz);
  hdr.flags &= ~H::FLG_REV_MIP_ORDER;
  defaultmem->free(tmp);
}
