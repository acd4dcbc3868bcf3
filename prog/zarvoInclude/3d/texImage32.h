// A 32-bit image in one allocation: 16-bit width and height, then width x
// height pixels of four bytes (blue, green, red, alpha in memory order), rows
// top to bottom without padding.
#pragma once

#include <stdint.h>

union TexPixel32
{
  struct
  {
    uint8_t b, g, r, a;
  };
  uint32_t u;
};

struct TexImage32
{
  int16_t w, h;

  TexPixel32 *getPixels() { return (TexPixel32 *)(this + 1); }
  const TexPixel32 *getPixels() const { return (const TexPixel32 *)(this + 1); }
};

static_assert(sizeof(TexPixel32) == 4 && sizeof(TexImage32) == 4);
