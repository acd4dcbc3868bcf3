// Texture names with metadata suffixes: decode, the base texture's name, and
// the properties that whatever encode writes decodes again and re-encodes to
// the same text; then the settings-block form of the decoded metadata read back.
#include "fuzzTarget.h"

#include <3d/textureMetaData.h>
#include <ioSys/dataBlock.h>
#include <util/str.h>

#include <string.h>

ZARVO_FUZZ_TARGET(texMetaData)
{
  zfuzz::setup_engine();
  std::string name((const char *)data, size);
  name = name.c_str(); // up to the first NUL, as a name is read
  TextureMetaData::decodeBaseTexName(name.c_str());
  TextureMetaData m;
  String base;
  if (!m.decode(name.c_str(), &base)) return 0;
  String enc;
  const char *e = m.encode(base.str(), &enc);
  if (!e) zfuzz::fail("decoded metadata that encode refuses");
  TextureMetaData back;
  if (!back.decodeData(e, true)) zfuzz::fail("encode wrote a suffix that does not decode");
  // A border colour without border addressing is not written, so the first
  // round may lose it; from then on encoding must be stable.
  String again, third;
  const char *e2 = back.encode(base.str(), &again);
  TextureMetaData back2;
  if (!e2 || !back2.decodeData(e2, true)) zfuzz::fail("re-encoded suffix does not decode");
  const char *e3 = back2.encode(base.str(), &third);
  if (!e3 || strcmp(e2, e3) != 0) zfuzz::fail("encoding is not stable");

  DataBlock blk;
  m.write(blk);
  TextureMetaData read;
  read.read(blk, nullptr);
  String e4;
  const char *r = read.encode(base.str(), &e4);
  if (!r || (strchr(e, '?') && strchr(r, '?') && strcmp(e, r) != 0)) zfuzz::fail("settings block round trip differs");
  return 0;
}
