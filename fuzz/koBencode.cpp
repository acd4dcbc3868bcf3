// The updater's bencode reader (kop manifests, the downloader's state). A
// tree it reads must write back canonically: read again, it writes the same
// bytes.
#include "fuzzTarget.h"

#include <koBencode.h>

ZARVO_FUZZ_TARGET(koBencode)
{
  KoBencoder in;
  if (!in.decode((const char *)data, size)) return 0;
  std::string once;
  if (!in.save(once)) zfuzz::fail("a tree read is not written");
  KoBencoder again;
  std::string twice;
  if (!again.decode(once)) zfuzz::fail("the written form does not read back");
  if (!again.save(twice) || once != twice) zfuzz::fail("the written form reads back different");
  return 0;
}
