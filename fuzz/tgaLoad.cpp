// TGA files into a TexImage32 and through the registry's stream form.
// Whatever the input, a result is a whole image of the declared size, run-
// length packets never write outside their row, and the alpha flag is false
// for anything but a 32-bit image.
#include "imageFuzz.h"

#include <image/tgaLoad.h>
#include <ioSys/memIo.h>

ZARVO_FUZZ_TARGET(tgaLoad)
{
  zfuzz::setup_engine();
  zfuzz::CappedMem mem;
  InPlaceMemLoadCB in(data, (int)size);
  bool alpha = false;
  if (TexImage32 *im = load_tga32(in, &mem, &alpha))
  {
    zfuzz::touch_pixels(im);
    if (alpha && (size < 17 || data[16] != 32)) zfuzz::fail("alpha reported for an image without an alpha channel");
    memfree_anywhere(im);
  }
  return 0;
}
