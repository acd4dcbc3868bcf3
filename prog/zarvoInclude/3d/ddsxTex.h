// The 32-byte DDSx texture header, as every DDSx reader and writer lays it out
// (little-endian), with the size of one stored surface and of one of its rows.
// Texture packs keep one per texture in their table dump.
#pragma once

#include <stdint.h>

namespace ddsx
{
struct Header
{
  enum : uint32_t
  {
    FLG_ADDRU_MASK = 0x0000000F,
    FLG_ADDRV_MASK = 0x000000F0,
    FLG_CUBTEX = 0x00000800,
    FLG_VOLTEX = 0x00001000,
    FLG_GENMIP_BOX = 0x00002000,
    FLG_GENMIP_KAIZER = 0x00004000,
    FLG_GAMMA_EQ_1 = 0x00008000, // linear colour data
    FLG_HOLD_SYSMEM_COPY = 0x00010000,
    FLG_NEED_PAIRED_BASETEX = 0x00020000, // level 0 is a difference against a base texture
    FLG_REV_MIP_ORDER = 0x00040000,       // levels stored smallest first
    FLG_HQ_PART = 0x00080000,             // the high-quality part of a split texture
    FLG_NONPACKED = 0x00100000,           // alternate block-size rule
    FLG_ARRTEX = 0x00200000,
    FLG_7ZIP = 0x40000000,
    FLG_ZLIB = 0x80000000,
    FLG_COMPR_MASK = 0xC0000000,

    // The same bits under the names the texture tools use.
    FLG_CUBE = FLG_CUBTEX,
    FLG_VOLUME = FLG_VOLTEX,
    FLG_GENMIP_KAISER = FLG_GENMIP_KAIZER,
    FLG_GAMMA1 = FLG_GAMMA_EQ_1,
    FLG_ALT_BLOCKS = FLG_NONPACKED,
    FLG_ARRAY = FLG_ARRTEX,
    FLG_LZMA = FLG_7ZIP,
  };
  static constexpr uint32_t LABEL = 0x78534444; // "DDSx"

  uint32_t label;
  uint32_t d3dFormat; // PIXFMT code or four-character code
  uint32_t flags;
  uint16_t w, h; // size of level 0
  uint8_t levels, hqPartLevels;
  uint16_t depth; // volume depth, or the slice count of an array texture
  uint16_t bitsPerPixel;
  uint8_t lowQualitySkip : 4, mediumQualitySkip : 4;
  // The high nibble: levels dropped at ultralow quality, or the mip-bias group
  // a texture pack writes into the copy it creates a texture from.
  uint8_t blockShift : 4, ultralowQualitySkip : 4;
  uint32_t memSz;    // unpacked data
  uint32_t packedSz; // 0 when not packed

  bool checkLabel() const { return label == LABEL; }
  bool isCompressionZLIB() const { return (flags & FLG_ZLIB) != 0; }
  bool isCompression7ZIP() const { return (flags & FLG_7ZIP) != 0; }

  // Bytes of one surface (a face, a slice) of `level`; sizes no int holds
  // (only a damaged header has them) read as INT32_MAX. Shifts by level go
  // modulo 32, as the processor's own shifts do, so every reader of a
  // header agrees on the sizes of its levels, however many it claims.
  int getSurfaceSz(int level) const
  {
    auto at_least = [](int64_t v, int64_t m) { return v < m ? m : v; };
    auto shr = [](int v, int by) { return (int)((uint32_t)v >> ((uint32_t)by & 31)); };
    int64_t sz = 0;
    if (blockShift == 0)
      sz = at_least(shr(w, level), 1) * at_least(shr(h, level), 1) * bitsPerPixel / 8;
    else if (!(flags & FLG_NONPACKED))
      sz = (at_least(shr(w, level + 2), 1) * at_least(shr(h, level + 2), 1)) << blockShift;
    else if (blockShift == 1 || blockShift == 2)
    {
      const int k = blockShift == 1 ? 1 : 0;
      sz = at_least(shr(h + 3, level + 2), 2) * bitsPerPixel * (k ? 32 : 16) * at_least(shr(w + 4 * k + 3, level + k + 2), 2) / 8;
    }
    else if (blockShift >= 5 && blockShift <= 7)
    {
      const int px = (blockShift - 4) * 4;
      sz = 16 * at_least(shr(w, level) / px, 1) * at_least(shr(h, level) / px, 1);
    }
    return sz > INT32_MAX ? INT32_MAX : (int)sz;
  }
  // Bytes of one row of blocks, or of one pixel row of uncompressed data.
  int getSurfacePitch(int level) const
  {
    auto at_least = [](int64_t v, int64_t m) { return v < m ? m : v; };
    auto shr = [](int v, int by) { return by >= 31 ? 0 : v >> by; };
    int64_t p = 0;
    if (blockShift == 0)
      p = at_least(shr(w, level), 1) * bitsPerPixel / 8;
    else if (!(flags & FLG_NONPACKED))
      p = at_least(shr(w, level + 2), 1) << blockShift;
    else if (blockShift == 1 || blockShift == 2)
    {
      const int k = blockShift == 1 ? 1 : 0;
      p = bitsPerPixel * (k ? 32 : 16) * at_least(shr(w + 4 * k + 3, level + k + 2), 2) / 8;
    }
    else if (blockShift >= 5 && blockShift <= 7)
      p = 16 * at_least(shr(w, level) / ((blockShift - 4) * 4), 1);
    return p > INT32_MAX ? INT32_MAX : (int)p;
  }
};
static_assert(sizeof(Header) == 32, "the header on disk is 32 bytes");

// The unpacked summary of a texture's header that pack readers hand out.
struct DDSxDataPublicHdr
{
  uint32_t d3dFormat;
  uint32_t flags;
  uint16_t w, h;
  uint16_t depth;
  uint16_t bitsPerPixel;
  uint16_t reserved; // always 0
  uint8_t levels, hqPartLevels;
  uint8_t blockShift;
  uint8_t mipSkipQ2, mipSkipQ1, mipSkipQ3;
};
} // namespace ddsx

// Reorders the unpacked level data of a header with FLG_REV_MIP_ORDER into
// the standard order (level 0 first; a cube face after face) and clears the
// bit in `hdr`. It acts only on more than one level, no GENMIP bit, and
// data_sz equal to memSz and to what the levels themselves add up to; any
// other data and the bit stay as they are.
void ddsx_normalize_mip_order(ddsx::Header &hdr, void *data, int data_sz);
