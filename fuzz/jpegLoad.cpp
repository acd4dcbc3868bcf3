// JPEG files through libjpeg and our stream source: into a TexImage32, the
// 8-bit forms and an IAllocImg. Whatever the input, a result is a whole image
// of the size the file declares, a failed decode gives back what it took,
// and an image is finished once or freed, never both.
#include "imageFuzz.h"

#include <image/jpegLoad.h>
#include <ioSys/memIo.h>

ZARVO_FUZZ_TARGET(jpegLoad)
{
  zfuzz::setup_engine();
  zfuzz::CappedMem mem;
  {
    InPlaceMemLoadCB in(data, (int)size);
    zfuzz::CappedAlloc a;
    void *h = load_jpeg32(in, a);
    if (h)
    {
      if (a.finished != 1 || a.live != 1) zfuzz::fail("a decoded image not finished exactly once");
      zfuzz::touch_pixels((TexImage32 *)h);
      a.freeImg32(h);
    }
    else if (a.live || a.finished)
      zfuzz::fail("a failed decode kept or finished its image");
  }
  InPlaceMemLoadCB in8(data, (int)size);
  if (TexImage8 *l = load_jpeg8(in8, &mem)) memfree_anywhere(l);
  InPlaceMemLoadCB in8a(data, (int)size);
  if (TexImage8a *la = load_jpeg8a(in8a, &mem)) memfree_anywhere(la);
  return 0;
}
