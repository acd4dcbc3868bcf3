// Atlas descriptions read as the picture manager reads "<atlas>.blk": every
// "tex", "pic" and "stripe" block made into pictures, whose corners stay
// inside the texture, and the description read back without pictures.
#include "picFuzzFiles.h"

ZARVO_FUZZ_TARGET(texAtlasDesc)
{
  zfuzz::setup_engine();
  zfuzz::put_pic_fuzz_file("fz/a.blk", data, size, "fz/a.ta.bin");
  zfuzz::probe_atlas_pictures();
  return 0;
}
