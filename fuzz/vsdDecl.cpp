// Vertex declarations from VSD opcodes: every 4 input bytes are one opcode
// element, VSD_END closes the list. Whatever the opcodes, the record stays
// inside its four stream and sixteen attribute slots, and a declaration is
// compatible with itself.
#include "fuzzTarget.h"

#include <glVdecl.h>

#include <3d/drv3dVdecl.h>

#include <string.h>
#include <vector>

ZARVO_FUZZ_TARGET(vsdDecl)
{
  zfuzz::setup_engine();
  std::vector<unsigned long> ops;
  for (size_t i = 0; i + 4 <= size; i += 4)
  {
    uint32_t w;
    memcpy(&w, data + i, 4);
    ops.push_back(w);
  }
  ops.push_back(VSD_END);
  drv3d_gl3::VDecl d;
  drv3d_gl3::make_vdecl(ops.data(), d);
  if (d.numStreams > drv3d_gl3::MAX_STREAM_STRIDES) zfuzz::fail("more than four streams");
  if (d.numAttrs > drv3d_gl3::MAX_CHANNELS) zfuzz::fail("more than sixteen attributes");
  int channels = 0;
  for (int s = 0; s < d.numStreams; s++)
  {
    if (d.stream_attr[s].numChannels > drv3d_gl3::MAX_CHANNELS) zfuzz::fail("a stream with too many channels");
    channels += d.stream_attr[s].numChannels;
  }
  if (channels != d.numAttrs) zfuzz::fail("channels and attributes disagree");
  for (uint8_t loc : d.attrLoc)
    if (loc != drv3d_gl3::NO_ATTR_LOC && loc >= drv3d_gl3::MAX_CHANNELS) zfuzz::fail("a location past 15");
  if (!d.compatible(d)) zfuzz::fail("a declaration incompatible with itself");
  return 0;
}
