// The pixel-format table: for every engine format code (PIXFMT_*), the GL
// formats a texture in it is created and filled with, and what the device can
// do with it (filter, blend, render into).
//
// initPixelFormats builds the 63 rows into the device description during
// init_info, testing each colour format as a framebuffer attachment;
// getFormatDescEntry looks a code up (row 0, which the device cannot hold,
// for an unknown code); debug_d3dformat names a code for log texts.
#pragma once

#include <gl_api.h>

#include <stdint.h>

// Four characters packed into a format code, the first in the lowest byte.
constexpr uint32_t make_fourcc(char a, char b, char c, char d)
{
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

enum : uint32_t
{
  PIXFMT_UNKNOWN = 0,
  PIXFMT_G8R8 = 20,
  PIXFMT_A8R8G8B8 = 21,
  PIXFMT_X8R8G8B8 = 22,
  PIXFMT_R5G6B5 = 23,
  PIXFMT_X1R5G5B5 = 24,
  PIXFMT_A1R5G5B5 = 25,
  PIXFMT_A4R4G4B4 = 26,
  PIXFMT_R3G3B2 = 27,
  PIXFMT_A8 = 28,
  PIXFMT_A8R3G3B2 = 29,
  PIXFMT_X4R4G4B4 = 30,
  PIXFMT_A2B10G10R10 = 31,
  PIXFMT_A8B8G8R8 = 32,
  PIXFMT_X8B8G8R8 = 33,
  PIXFMT_G16R16 = 34,
  PIXFMT_A2R10G10B10 = 35,
  PIXFMT_A16B16G16R16 = 36,
  PIXFMT_A8P8 = 40,
  PIXFMT_P8 = 41,
  PIXFMT_L8 = 50,
  PIXFMT_A8L8 = 51,
  PIXFMT_A4L4 = 52,
  PIXFMT_V8U8 = 60,
  PIXFMT_L6V5U5 = 61,
  PIXFMT_X8L8V8U8 = 62,
  PIXFMT_Q8W8V8U8 = 63,
  PIXFMT_V16U16 = 64,
  PIXFMT_A2W10V10U10 = 67,
  PIXFMT_A16B16G16R16S = 68,
  PIXFMT_A16B16G16R16UI = 69,
  PIXFMT_A32B32G32R32UI = 70,
  PIXFMT_R11G11B10F = 71,
  PIXFMT_D16_LOCKABLE = 75,
  PIXFMT_D32 = 76,
  PIXFMT_D15S1 = 77,
  PIXFMT_D24S8 = 78,
  PIXFMT_D24X8 = 79,
  PIXFMT_D24X4S4 = 80,
  PIXFMT_D16 = 81,
  PIXFMT_D32FS8 = 82,
  PIXFMT_D32_LOCKABLE = 85,
  PIXFMT_D32F_LOCKABLE = 86,
  PIXFMT_S8_LOCKABLE = 87,
  PIXFMT_L16 = 88,
  PIXFMT_VERTEXDATA = 100,
  PIXFMT_INDEX16 = 101,
  PIXFMT_INDEX32 = 102,
  PIXFMT_Q16W16V16U16 = 110,
  PIXFMT_R16F = 111,
  PIXFMT_G16R16F = 112,
  PIXFMT_A16B16G16R16F = 113,
  PIXFMT_R32F = 114,
  PIXFMT_G32R32F = 115,
  PIXFMT_A32B32G32R32F = 116,
  PIXFMT_CxV8U8 = 117,
  PIXFMT_A1 = 118,
  PIXFMT_BINARYBUFFER = 199,
  PIXFMT_ATI1N = make_fourcc('A', 'T', 'I', '1'),
  PIXFMT_MULTI2_ARGB8 = make_fourcc('M', 'E', 'T', '1'),
  PIXFMT_DXT1 = make_fourcc('D', 'X', 'T', '1'),
  PIXFMT_ATI2N = make_fourcc('A', 'T', 'I', '2'),
  PIXFMT_DXT2 = make_fourcc('D', 'X', 'T', '2'),
  PIXFMT_YUY2 = make_fourcc('Y', 'U', 'Y', '2'),
  PIXFMT_DXT3 = make_fourcc('D', 'X', 'T', '3'),
  PIXFMT_DXT4 = make_fourcc('D', 'X', 'T', '4'),
  PIXFMT_DXT5 = make_fourcc('D', 'X', 'T', '5'),
  PIXFMT_G8R8_G8B8 = make_fourcc('G', 'R', 'G', 'B'),
  PIXFMT_R8G8_B8G8 = make_fourcc('R', 'G', 'B', 'G'),
  PIXFMT_UYVY = make_fourcc('U', 'Y', 'V', 'Y'),
};

namespace drv3d_gl3
{
enum
{
  FORMAT_TABLE_ROWS = 63,
  FORMAT_LOOKUP_CODES = 119, // codes 0..118 are looked up by index
};

struct FormatDescEntry
{
  enum : uint32_t
  {
    blendable = 0x01,          // blending into a target of this format works
    filterable = 0x02,         // may be filtered
    depth = 0x04,              // a depth format
    stencil = 0x08,            // with stencil (and depth)
    renderTarget = 0x10,       // may be a render target
    fourcc = 0x20,             // the code is four characters
    nativeRenderTarget = 0x40, // glInternalFormat itself is complete as a colour attachment
    blockCompressed = 0x80,    // stored in blockWidth x blockHeight blocks of blockBytes
  };

  uint32_t d3dFormat;
  uint32_t rMask, gMask, bMask, aMask; // descriptive only
  int32_t bytesPerPixel;               // 1 for block-compressed formats
  uint16_t depthBits, stencilBits;     // descriptive only
  int32_t blockWidth, blockHeight, blockBytes;
  GLenum glInternalFormat;
  GLenum glSrgbInternalFormat;
  GLenum rtInternal; // internal format as a colour attachment, settled by the framebuffer test
  GLenum glFormat;   // 0: the device cannot hold this format
  GLenum glType;
  uint32_t flags;

  bool has(uint32_t f) const { return (flags & f) != 0; }
  // A colour render target needs both bits.
  bool canRenderTo() const { return (flags & (renderTarget | nativeRenderTarget)) == (renderTarget | nativeRenderTarget); }
};

// Builds desc's table (on inimem) and the process-wide lookup tables; needs
// the main context current. False, with desc->formats null, when the rows
// cannot be allocated.
bool initPixelFormats(DeviceDesc *desc);
// The row of `code`, or row 0 (logged) for a code without one. desc must have a table.
const FormatDescEntry *getFormatDescEntry(unsigned code, const DeviceDesc *desc);
// The PIXFMT name of a code, or "unrecognized" (logged).
const char *debug_d3dformat(unsigned code);
// The row index of a code by the lookup tables, -1 for none.
int format_row_index(unsigned code);
} // namespace drv3d_gl3
