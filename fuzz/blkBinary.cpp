// Binary BLK through the load entry point, DataBlock::loadFromStream, which
// picks the form by signature (so text, with or without its wrapper, gets
// there too).
#include "blkWalk.h"
#include "fuzzTarget.h"

ZARVO_FUZZ_TARGET(blkBinary)
{
  zfuzz::setup_engine();
  zfuzz::blk_no_include_files();
  InPlaceMemLoadCB in(data, (int)size);
  DataBlock blk;
  if (blk.loadFromStream(in, "fuzz.bin")) zfuzz::blk_exercise(blk, false);
  return 0;
}
