// BLK text through DataBlock::loadText, with its directives and includes.
#include "blkWalk.h"
#include "fuzzTarget.h"

ZARVO_FUZZ_TARGET(blkText)
{
  zfuzz::setup_engine();
  zfuzz::blk_no_include_files();
  DataBlock blk;
  if (blk.loadText((const char *)data, (int)size, "fuzz.blk")) zfuzz::blk_exercise(blk, true);
  return 0;
}
