// Packed atlas files ".ta.bin" read as the picture manager reads them: the
// head, the description within its declared length, the pictures made from
// it, and the description read back without pictures. The texture part goes
// to a texture factory, none of which is installed here.
#include "picFuzzFiles.h"

ZARVO_FUZZ_TARGET(texAtlasBin)
{
  zfuzz::setup_engine();
  zfuzz::put_pic_fuzz_file("fz/a.ta.bin", data, size, "fz/a.blk");
  zfuzz::probe_atlas_pictures();
  return 0;
}
