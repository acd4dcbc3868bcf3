// DDSx textures from outside data: the input is a whole DDSx file (the
// 32-byte header, then plain, zlib- or LZMA-packed levels). It is created
// at the texture quality of the header's first free byte (paired with a
// DXT base of its size when it asks for one), reloaded into a
// 2D texture, and fed to an array texture as both of its slices, on the driver's own
// code over a recording fake GL. Whatever the input, nothing is read or
// written out of bounds, a texture that is made fits the device, and a
// failed load leaves no texture behind.
#include "fuzzTarget.h"

#include "driverOnFakeGl.h"

#include <glTex.h>
#include <texUtils.h>

#include <3d/baseTexture.h>
#include <3d/ddsxTex.h>
#include <3d/drv3d.h>
#include <coreUtil/settings.h>
#include <ioSys/dataBlock.h>
#include <ioSys/memIo.h>

#include <string.h>
#include <vector>

namespace
{

void check(BaseTexture *t)
{
  const drv3d_gl3::TexDesc &d = drv3d_gl3::get_base_tex(t)->desc;
  if (d.wd > 128 || d.ht > 128 || d.levels < 1) zfuzz::fail("a texture beyond the device");
}
} // namespace

ZARVO_FUZZ_TARGET(ddsxLoad)
{
  zfuzz::setup_engine();
  DriverOnFakeGl *drv = &driver_on_fake_gl();
  drv->gl.clearCalls();
  if (size < 32) return 0;
  ddsx::Header hdr;
  memcpy(&hdr, data, sizeof(hdr));
  const int quality = hdr.hqPartLevels & 3;

  // A difference texture gets a DXT base of its size with a memory copy of zero blocks.
  BaseTexture *base = nullptr;
  if ((hdr.flags & ddsx::Header::FLG_NEED_PAIRED_BASETEX) && hdr.w <= 128 && hdr.h <= 128)
  {
    ddsx::Header bh = hdr;
    bh.flags = ddsx::Header::FLG_GENMIP_BOX, bh.levels = 1, bh.packedSz = 0;
    bh.d3dFormat = (hdr.hqPartLevels & 4) ? 0x31545844 : 0x35545844; // DXT1 or DXT5
    bh.blockShift = (hdr.hqPartLevels & 4) ? 3 : 4;
    bh.lowQualitySkip = bh.mediumQualitySkip = bh.ultralowQualitySkip = 0;
    if ((base = d3d::alloc_ddsx_tex(bh, 0, 0, 1, "fuzzBase")) != nullptr)
    {
      std::vector<unsigned char> zero((size_t)bh.getSurfaceSz(0), 0);
      drv3d_gl3::get_base_tex(base)->storeTexSysmemCopy(bh, zero.data());
    }
  }

  int live_before = 0;
  for (drv3d_gl3::BaseTex *p = drv3d_gl3::tex_list; p; p = p->next) live_before++;
  InPlaceMemLoadCB whole(data, (int)size);
  if (BaseTexture *t = d3d::create_ddsx_tex(whole, 0, quality, 0, "fuzz", base))
  {
    check(t);
    if (t->restype() == RES3D_TEX)
    {
      InPlaceMemLoadCB again(data, (int)size);
      static_cast<Texture *>(t)->loadDdsx(again, hdr.hqPartLevels >> 4, hdr.hqPartLevels & 15);
    }
    t->destroy();
  }
  int live_after = 0;
  for (drv3d_gl3::BaseTex *p = drv3d_gl3::tex_list; p; p = p->next) live_after++;
  if (live_after != live_before) zfuzz::fail("a texture left behind");
  if (base) base->destroy();

  // The same levels as slices of an array of the header's size.
  const uint32_t not_slices = ddsx::Header::FLG_CUBTEX | ddsx::Header::FLG_VOLTEX | ddsx::Header::FLG_GENMIP_BOX |
                              ddsx::Header::FLG_GENMIP_KAIZER | ddsx::Header::FLG_NEED_PAIRED_BASETEX;
  if (hdr.checkLabel() && !(hdr.flags & not_slices))
  {
    ddsx::Header arr = hdr;
    arr.flags = (hdr.flags & ~ddsx::Header::FLG_COMPR_MASK) | ddsx::Header::FLG_ARRTEX;
    arr.depth = 2;
    if (BaseTexture *a = d3d::alloc_ddsx_tex(arr, 0, quality, 0, "fuzzArr"))
    {
      check(a);
      for (int slice : {0, 1})
      {
        InPlaceMemLoadCB crd(data + 32, (int)size - 32);
        static_cast<ArrayTexture *>(a)->loadDDSxToSlice(slice, hdr, crd, quality);
      }
      a->destroy();
    }
  }
  return 0;
}
