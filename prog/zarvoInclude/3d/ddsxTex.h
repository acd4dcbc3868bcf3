// The 32-byte DDSx texture header, as every DDSx reader and writer lays it out
// (little-endian). Texture packs keep one per texture in their table dump.
#pragma once

#include <stdint.h>

namespace ddsx
{
struct Header
{
  uint32_t label;     // "DDSx"
  uint32_t d3dFormat; // format code
  uint32_t flags;
  uint16_t w, h; // size of level 0
  uint8_t levels, hqPartLevels;
  uint16_t depth;
  uint16_t bitsPerPixel;
  uint8_t qualitySkip; // low nibble low quality, high nibble medium quality
  uint8_t blockShiftAndUltralow;
  uint32_t memSz;
  uint32_t packedSz;
};
static_assert(sizeof(Header) == 32, "the header on disk is 32 bytes");
} // namespace ddsx
