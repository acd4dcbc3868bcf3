// Read-only data block images through RoDataBlock::load. The first byte picks
// the form: odd, the image follows its u32 size as stored in a file; even,
// the caller gives the size of the bytes behind it. A loaded image is walked,
// looked up by name and copied into a DataBlock.
#include "blkWalk.h"
#include "fuzzTarget.h"

#include <ioSys/roDataBlock.h>

namespace
{
uint32_t ro_walk(const RoDataBlock &b, int depth)
{
  uint32_t h = (uint32_t)b.paramCount();
  if (const char *n = b.getBlockName()) h = h * 31u + (uint32_t)strlen(n);
  for (int i = 0; i < b.paramCount(); i++)
  {
    if (const char *n = b.getName(b.getParamNameId(i))) h = h * 31u + (uint32_t)b.getNameId(n);
    h ^= b.findParam(b.getParamNameId(i));
  }
  for (int i = 0; i < b.blockCount(); i++)
  {
    const RoDataBlock *c = b.getBlock(i);
    h ^= b.getBlockByName(c->nameId) != nullptr;
    h ^= ro_walk(*c, depth + 1);
  }
  return h;
}
} // namespace

ZARVO_FUZZ_TARGET(roDataBlock)
{
  zfuzz::setup_engine();
  if (size < 1) return 0;
  const bool prefixed = data[0] & 1;
  InPlaceMemLoadCB in(data + 1, (int)size - 1);
  RoDataBlock *root = nullptr;
  try
  {
    root = RoDataBlock::load(in, prefixed ? -1 : (int)size - 1);
  }
  catch (IGenLoad::LoadException &)
  {
    return 0;
  }
  if (!root) return 0;
  volatile uint32_t sink = ro_walk(*root, 0);
  (void)sink;
  DataBlock copy;
  copy.setFrom(*root);
  zfuzz::blk_exercise(copy, false);
  tmpmem->free(root);
  return 0;
}
