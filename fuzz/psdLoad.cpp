// PSD documents through ReadPSD and load_psd32. Whatever the input, a
// result is a whole image of the declared size, a failed read leaves the
// image freed, and nothing is written outside a row or the palette.
#include "imageFuzz.h"

#include <image/psdLoad.h>
#include <ioSys/memIo.h>

ZARVO_FUZZ_TARGET(psdLoad)
{
  zfuzz::setup_engine();
  zfuzz::CappedMem mem;
  {
    InPlaceMemLoadCB in(data, (int)size);
    BMGImageStruct img;
    InitBMGImage(&img);
    const BMGError e = ReadPSD(in, &img, &mem);
    if (e && (img.bits || img.palette)) zfuzz::fail("a failed read kept its buffers");
    if (!e && (!img.bits || !img.scan_width || uint64_t(img.scan_width) * img.height == 0))
      zfuzz::fail("a successful read without pixels");
    FreeBMGImage(&img);
  }
  InPlaceMemLoadCB in(data, (int)size);
  if (TexImage32 *im = load_psd32(in, &mem, nullptr))
  {
    zfuzz::touch_pixels(im);
    memfree_anywhere(im);
  }
  return 0;
}
