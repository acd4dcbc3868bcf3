// A writer of DDSx textures for fixtures, fuzz seeds and benchmarks: the
// 32-byte header and the data behind it, plain, zlib- or LZMA-packed, with
// the stored order of levels and faces and the records of generated levels
// (the Kaiser parameters, the paired-difference record and its bitmap).
//
// The data handed to write_ddsx is what a reader sees after unpacking;
// ddsx_body arranges surfaces into that order. To damage a texture, patch the
// result with put32.
#pragma once

#include <testSupport/bytes.h>

#include <stdint.h>
#include <vector>

namespace testsupport
{
enum class DdsxPack
{
  none,
  zlib,
  lzma,
};

struct DdsxDesc
{
  uint32_t format = 21; // d3dFormat: a PIXFMT code (21 A8R8G8B8) or a four-character code ("DXT1")
  uint32_t flags = 0;   // header flags; the packing bits come from `pack`
  uint16_t w = 1, h = 1;
  uint16_t depth = 0; // volume depth or array slice count
  uint8_t levels = 1, hqPartLevels = 0;
  uint16_t bitsPerPixel = 32;
  uint8_t lowQualitySkip = 0, mediumQualitySkip = 0, ultralowQualitySkip = 0; // 4 bits each
  uint8_t blockShift = 0;                                                     // 4 bits: 0 uncompressed, 3 DXT1, 4 DXT3/5
  DdsxPack pack = DdsxPack::none;
};

// "DXT1", "DXT3", "DXT5" as format codes.
constexpr uint32_t DDSX_DXT1 = 0x31545844, DDSX_DXT3 = 0x33545844, DDSX_DXT5 = 0x35545844;

// The 32 header bytes with the given sizes; the packing flag follows d.pack.
Bytes ddsx_header(const DdsxDesc &d, uint32_t mem_sz, uint32_t packed_sz);
// The header and `data` (packed as d.pack says); memSz and packedSz filled in.
Bytes write_ddsx(const DdsxDesc &d, const Bytes &data);

// Bytes of one surface of `level` (one face, one slice), as readers compute it.
uint32_t ddsx_surface_size(const DdsxDesc &d, int level);
// Surfaces in the stored order. `surfaces` is indexed level-major, largest
// level first: one per level for 2D and array slices, all slices of the level
// in one for a volume, six (+X, -X, +Y, -Y, +Z, -Z) per level for a cube. A
// cube stored largest first comes out face by face; smallest first (flag
// 0x40000) level by level, smallest level first.
Bytes ddsx_body(const DdsxDesc &d, const std::vector<Bytes> &surfaces);

// What follows level 0 of a texture whose smaller levels are generated: the
// word readers skip, then the Kaiser window's alpha and stretch.
Bytes ddsx_genmip_params(float alpha = 4.f, float stretch = 1.f, uint32_t word = 0);

// The data of a DXT1 or DXT5 level 0 stored as a difference against the
// level 0 of its paired base (DXT1 or DXT5): the generation parameters, the
// count of unchanged blocks, the bitmap of differing blocks (left out when
// none or all differ), then for DXT5 the alpha records and then the colour
// records of the differing blocks. Colour endpoints differ per 5-6-5 field
// modulo its range; alpha endpoints differ modulo 256 against a DXT5 base and
// are stored whole against a DXT1 base; indices differ by exclusive or.
Bytes ddsx_paired_diff(uint32_t format, uint32_t base_format, int w, int h, const Bytes &base_level0, const Bytes &level0,
                       float alpha = 4.f, float stretch = 1.f, uint32_t word = 0);
// A base level 0 converted to `format` blocks, as readers do before they
// apply a difference: DXT1 to DXT5 gets an opaque alpha half; DXT5 to DXT1
// keeps the colour half.
Bytes ddsx_convert_base(uint32_t format, uint32_t base_format, const Bytes &base_level0);
} // namespace testsupport
