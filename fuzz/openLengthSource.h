// The source of the compressed-stream targets. A reader opened with an open
// length ends it by stepping the source back over what it fetched and did
// not use: a skip forward means it took the length for an exact one.
#pragma once

#include <ioSys/memIo.h>

#include "fuzzTarget.h"

namespace zfuzz
{
struct OpenLengthSource : InPlaceMemLoadCB
{
  bool openLength;
  OpenLengthSource(const void *data, int size, bool open_length) : InPlaceMemLoadCB(data, size), openLength(open_length) {}
  void seekrel(int ofs) override
  {
    if (openLength && ofs > 0) fail("an open length skipped forward in its source");
    InPlaceMemLoadCB::seekrel(ofs);
  }
};
} // namespace zfuzz
