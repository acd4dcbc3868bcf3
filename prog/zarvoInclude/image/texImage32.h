// Plain in-memory images, each one allocation: 16-bit width and height, then
// width x height elements, rows top to bottom without padding. TexImage32
// holds TexPixel32 (blue, green, red, alpha in memory order); its siblings
// hold luminance and alpha, luminance, or 4- and 12-byte elements.
//
// create() refuses a width or height outside 1..32767 and pixel data beyond
// INT32_MAX bytes (null), so no caller ever multiplies an unchecked size;
// otherwise it allocates with the allocator's alloc (null: tmpmem), which
// never fails. An image is freed with its allocator or memfree_anywhere.
#pragma once

#include <memory/memAlloc.h>

#include <stdint.h>

union TexPixel32
{
  struct
  {
    uint8_t b, g, r, a;
  };
  uint32_t u;
};

// Bytes of an image of w x h elements of elem_sz bytes with its 4-byte header;
// 0 for a size create() refuses. A 16-bit header holds at most 32767, and
// the pixel data stay below 2 GiB so that every int offset into them is exact.
inline int64_t tex_image_bytes(int w, int h, int elem_sz)
{
  if (w <= 0 || h <= 0 || w > 32767 || h > 32767 || elem_sz <= 0) return 0;
  const int64_t px = int64_t(w) * h * elem_sz;
  return px > INT32_MAX - 4 ? 0 : px + 4;
}

inline void *tex_image_create(int w, int h, int elem_sz, IMemAlloc *mem)
{
  const int64_t sz = tex_image_bytes(w, h, elem_sz);
  if (!sz) return nullptr;
  int16_t *hdr = (int16_t *)(mem ? mem : tmpmem)->alloc((size_t)sz);
  hdr[0] = (int16_t)w, hdr[1] = (int16_t)h;
  return hdr;
}

template<typename Elem> struct TexImageT
{
  int16_t w, h;

  Elem *getPixels() { return (Elem *)(this + 1); }
  const Elem *getPixels() const { return (const Elem *)(this + 1); }
};

struct TexPixel8a
{
  uint8_t l, a;
};
struct TexPixelR
{
  uint8_t v[4];
};
struct TexPixelF
{
  uint8_t v[12];
};

struct TexImage32 : TexImageT<TexPixel32>
{
  static TexImage32 *create(int w, int h, IMemAlloc *mem = nullptr)
  {
    return (TexImage32 *)tex_image_create(w, h, (int)sizeof(TexPixel32), mem);
  }
};
struct TexImage8a : TexImageT<TexPixel8a>
{
  static TexImage8a *create(int w, int h, IMemAlloc *mem = nullptr)
  {
    return (TexImage8a *)tex_image_create(w, h, (int)sizeof(TexPixel8a), mem);
  }
};
struct TexImage8 : TexImageT<uint8_t>
{
  static TexImage8 *create(int w, int h, IMemAlloc *mem = nullptr) { return (TexImage8 *)tex_image_create(w, h, 1, mem); }
};
struct TexImageR : TexImageT<TexPixelR>
{
  static TexImageR *create(int w, int h, IMemAlloc *mem = nullptr) { return (TexImageR *)tex_image_create(w, h, 4, mem); }
};
struct TexImageF : TexImageT<TexPixelF>
{
  static TexImageF *create(int w, int h, IMemAlloc *mem = nullptr) { return (TexImageF *)tex_image_create(w, h, 12, mem); }
};

static_assert(sizeof(TexPixel32) == 4 && sizeof(TexImage32) == 4 && sizeof(TexPixel8a) == 2 && sizeof(TexImage8) == 4 &&
              sizeof(TexPixelF) == 12);
