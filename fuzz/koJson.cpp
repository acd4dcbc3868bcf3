// The updater's JSON reader (the web services' replies). A tree that the
// writer takes (no null, no real) must read back into a tree that writes the
// same bytes.
#include "fuzzTarget.h"

#include <koJson.h>

ZARVO_FUZZ_TARGET(koJson)
{
  KoJsoner in;
  if (!in.decode((const char *)data, size)) return 0;
  in.dumpDebug();
  std::string once;
  if (!in.save(once)) return 0;
  KoJsoner again;
  std::string twice;
  if (!again.decode(once)) zfuzz::fail("the written form does not read back");
  if (!again.save(twice) || once != twice) zfuzz::fail("the written form reads back different");
  return 0;
}
