// The pixel-format table.
//
// Contents:
//   1. The static tables: layout and sizes, block data, GL data
//   2. Names of the format codes
//   3. initPixelFormats: rows, framebuffer and blend tests, lookup tables
//   4. Lookup
//
// The rows are rebuilt at every window start-up, so they describe the device
// of the latest one; the lookup tables are process-wide.
#include "texUtils.h"

#include <glDrvCmd.h>

#include <kernel/log.h>
#include <memory/memAlloc.h>

#include <ctype.h>
#include <initializer_list>
#include <stdio.h>
#include <string.h>

#ifndef GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT
// The first of the three macros stands for the group: a GL header that defines it is taken to
// define the other two as well.
#define GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT 0x8C4D
#define GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT 0x8C4E
#define GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT 0x8C4F
#endif

namespace drv3d_gl3
{
namespace
{
using F = FormatDescEntry;

// --- 1. The static tables --------------------------------------------------------

struct LayoutRecord
{
  // A PIXFMT_ code is the key that joins this table to block_table and gl_table. The position in
  // the array is the row number handed out by format_row_index.
  uint32_t code;
  // Channel masks within one packed pixel. R5G6B5 has 0xF800, 0x07E0 and 0x001F, which is 5 bits
  // from bit 11, 6 bits from bit 5 and 5 bits from bit 0. Zero also stands for a channel that the
  // table does not describe, as in the float formats.
  uint32_t r, g, b, a;
  // Becomes bytesPerPixel. Block-compressed rows hold 1 here, which is not their real density;
  // their size comes from block_table.
  int32_t bytes;
  // The bits the format code promises, not what GL stores: D16 says 16 here while gl_table gives
  // it GL_DEPTH_COMPONENT24.
  uint16_t depthBits, stencilBits;
};

// The 63 rows in table order. A code given twice keeps its first row for
// lookups (row 37, the second G16R16, is never found).
constexpr LayoutRecord layout_table[FORMAT_TABLE_ROWS] = {
    {PIXFMT_UNKNOWN, 0, 0, 0, 0, 0, 0, 0},
    {PIXFMT_UYVY, 0, 0, 0, 0, 2, 0, 0},
    {PIXFMT_YUY2, 0, 0, 0, 0, 2, 0, 0},
    {PIXFMT_DXT1, 0, 0, 0, 0, 1, 0, 0},
    {PIXFMT_DXT2, 0, 0, 0, 0, 1, 0, 0},
    {PIXFMT_DXT3, 0, 0, 0, 0, 1, 0, 0},
    {PIXFMT_DXT4, 0, 0, 0, 0, 1, 0, 0},
    {PIXFMT_DXT5, 0, 0, 0, 0, 1, 0, 0},
    {PIXFMT_ATI1N, 0, 0, 0, 0, 1, 0, 0},
    {PIXFMT_ATI2N, 0, 0, 0, 0, 1, 0, 0},
    {PIXFMT_MULTI2_ARGB8, 0, 0, 0, 0, 1, 0, 0},
    {PIXFMT_G8R8_G8B8, 0, 0, 0, 0, 1, 0, 0},
    {PIXFMT_R8G8_B8G8, 0, 0, 0, 0, 1, 0, 0},
    {PIXFMT_R32F, 0, 0, 0, 0, 4, 0, 0},
    {PIXFMT_G32R32F, 0, 0, 0, 0, 8, 0, 0},
    {PIXFMT_A32B32G32R32F, 0, 0, 0, 0, 16, 0, 0},
    {PIXFMT_CxV8U8, 0, 0, 0, 0, 2, 0, 0},
    {PIXFMT_R16F, 0, 0, 0, 0, 2, 0, 0},
    {PIXFMT_G16R16F, 0, 0, 0, 0, 4, 0, 0},
    {PIXFMT_G16R16, 0x0000FFFF, 0xFFFF0000, 0, 0, 4, 0, 0},
    {PIXFMT_A16B16G16R16F, 0, 0, 0, 0, 8, 0, 0},
    {PIXFMT_A8P8, 0, 0, 0, 0xFF00, 2, 0, 0},
    {PIXFMT_P8, 0, 0, 0, 0, 1, 0, 0},
    {PIXFMT_G8R8, 0x00FF, 0xFF00, 0, 0, 2, 0, 0},
    {PIXFMT_A8R8G8B8, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, 4, 0, 0},
    {PIXFMT_X8R8G8B8, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, 4, 0, 0},
    {PIXFMT_R5G6B5, 0xF800, 0x07E0, 0x001F, 0, 2, 0, 0},
    {PIXFMT_X1R5G5B5, 0x7C00, 0x03E0, 0x001F, 0, 2, 0, 0},
    {PIXFMT_A1R5G5B5, 0x7C00, 0x03E0, 0x001F, 0x8000, 2, 0, 0},
    {PIXFMT_A4R4G4B4, 0x0F00, 0x00F0, 0x000F, 0xF000, 2, 0, 0},
    {PIXFMT_R3G3B2, 0xE0, 0x1C, 0x03, 0, 1, 0, 0},
    {PIXFMT_A8, 0, 0, 0, 0xFF, 1, 0, 0},
    {PIXFMT_A8R3G3B2, 0x00E0, 0x001C, 0x0003, 0xFF00, 2, 0, 0},
    {PIXFMT_X4R4G4B4, 0x0F00, 0x00F0, 0x000F, 0, 2, 0, 0},
    {PIXFMT_A2B10G10R10, 0x000003FF, 0x000FFC00, 0x3FF00000, 0xC0000000, 4, 0, 0},
    {PIXFMT_A8B8G8R8, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000, 4, 0, 0},
    {PIXFMT_X8B8G8R8, 0x000000FF, 0x0000FF00, 0x00FF0000, 0, 4, 0, 0},
    {PIXFMT_G16R16, 0x0000FFFF, 0xFFFF0000, 0, 0, 4, 0, 0},
    {PIXFMT_A2R10G10B10, 0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000, 4, 0, 0},
    {PIXFMT_A16B16G16R16, 0, 0, 0, 0, 8, 0, 0},
    {PIXFMT_A16B16G16R16S, 0, 0, 0, 0, 8, 0, 0},
    {PIXFMT_A16B16G16R16UI, 0, 0, 0, 0, 8, 0, 0},
    {PIXFMT_A32B32G32R32UI, 0, 0, 0, 0, 16, 0, 0},
    {PIXFMT_R11G11B10F, 0, 0, 0, 0, 4, 0, 0},
    {PIXFMT_L8, 0xFF, 0, 0, 0, 1, 0, 0},
    {PIXFMT_A8L8, 0x00FF, 0, 0, 0xFF00, 2, 0, 0},
    {PIXFMT_A4L4, 0x0F, 0, 0, 0xF0, 1, 0, 0},
    {PIXFMT_V8U8, 0x00FF, 0xFF00, 0, 0, 2, 0, 0},
    {PIXFMT_L6V5U5, 0x001F, 0x03E0, 0xFC00, 0, 2, 0, 0},
    {PIXFMT_X8L8V8U8, 0x000000FF, 0x0000FF00, 0x00FF0000, 0, 4, 0, 0},
    {PIXFMT_Q8W8V8U8, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000, 4, 0, 0},
    {PIXFMT_V16U16, 0x0000FFFF, 0xFFFF0000, 0, 0, 4, 0, 0},
    {PIXFMT_A2W10V10U10, 0x000003FF, 0x000FFC00, 0x3FF00000, 0xC0000000, 4, 0, 0},
    {PIXFMT_D16_LOCKABLE, 0, 0, 0, 0, 2, 16, 0},
    {PIXFMT_D32, 0, 0, 0, 0, 4, 32, 0},
    {PIXFMT_D15S1, 0, 0, 0, 0, 2, 15, 1},
    {PIXFMT_D24S8, 0, 0, 0, 0, 4, 24, 8},
    {PIXFMT_D24X8, 0, 0, 0, 0, 4, 24, 0},
    {PIXFMT_D24X4S4, 0, 0, 0, 0, 4, 24, 4},
    {PIXFMT_D16, 0, 0, 0, 0, 2, 16, 0},
    {PIXFMT_L16, 0xFFFF, 0, 0, 0, 2, 0, 0},
    {PIXFMT_D32F_LOCKABLE, 0, 0, 0, 0, 4, 32, 0},
    {PIXFMT_D32FS8, 0, 0, 0, 0, 4, 32, 8},
};

// Size data for the formats stored in blocks. A row named here also gets the blockCompressed flag,
// which keeps it out of the framebuffer tests.
struct BlockRecord
{
  uint32_t code;
  // Block width and height in texels, then the bytes one block takes.
  int32_t w, h, bytes;
};

// A DXT1 block covers 4 x 4 = 16 texels in 8 bytes, so 4 bits per texel; the 16-byte formats take
// 8 bits per texel. An 8 x 8 DXT1 image is 2 x 2 blocks, or 32 bytes.
constexpr BlockRecord block_table[] = {
    {PIXFMT_DXT1, 4, 4, 8},  {PIXFMT_DXT2, 4, 4, 16}, {PIXFMT_DXT3, 4, 4, 16},  {PIXFMT_DXT4, 4, 4, 16},
    {PIXFMT_DXT5, 4, 4, 16}, {PIXFMT_ATI1N, 4, 4, 8}, {PIXFMT_ATI2N, 4, 4, 16},
};

// What GL needs for one format code. Codes without a record, such as P8 and A8, keep
// glInternalFormat at 0, and that zero is how initPixelFormats knows to leave them untested.
struct GlRecord
{
  uint32_t code;
  // Here rt is the internal format to fall back on when the plain one cannot be a colour
  // attachment, and 0 means there is no fallback. The last two enums describe client-side pixel
  // data and are used with both internal and rt.
  GLenum internal, srgb, rt, format, type;
  uint32_t flags;
};

// R says that the format is wanted as a render target, N that its own internal format works as
// one. For colour rows N is found by test_color_format; the table sets it only on depth rows,
// which that test skips.
constexpr uint32_t B = F::blendable, FL = F::filterable, D = F::depth, S = F::stencil, R = F::renderTarget,
                   N = F::nativeRenderTarget;

// A code given twice: the later record's GL enums replace the earlier ones
// and its flags are added (the two packed depth-stencil formats end as
// GL_DEPTH24_STENCIL8).
constexpr GlRecord gl_table[] = {
    {PIXFMT_DXT1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, 0, GL_RGBA, GL_UNSIGNED_BYTE, B | FL},
    {PIXFMT_DXT2, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, 0, GL_RGBA, GL_UNSIGNED_BYTE, B | FL},
    {PIXFMT_DXT3, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, 0, GL_RGBA, GL_UNSIGNED_BYTE, B | FL},
    {PIXFMT_DXT4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, 0, GL_RGBA, GL_UNSIGNED_BYTE, B | FL},
    {PIXFMT_DXT5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, 0, GL_RGBA, GL_UNSIGNED_BYTE, B | FL},
    {PIXFMT_ATI1N, GL_COMPRESSED_RED_RGTC1, GL_COMPRESSED_RED_RGTC1, 0, GL_RED, GL_UNSIGNED_BYTE, FL},
    {PIXFMT_ATI2N, GL_COMPRESSED_RG_RGTC2, GL_COMPRESSED_RG_RGTC2, 0, GL_RG, GL_UNSIGNED_BYTE, FL},
    {PIXFMT_R32F, GL_R32F, GL_R32F, 0, GL_RED, GL_FLOAT, B | FL | R},
    {PIXFMT_G32R32F, GL_RG32F, GL_RG32F, 0, GL_RG, GL_FLOAT, B | FL | R},
    {PIXFMT_A32B32G32R32F, GL_RGBA32F, GL_RGBA32F, 0, GL_RGBA, GL_FLOAT, B | FL | R},
    {PIXFMT_R16F, GL_R16F, GL_R16F, 0, GL_RED, GL_HALF_FLOAT, B | FL | R},
    {PIXFMT_G16R16F, GL_RG16F, GL_RG16F, 0, GL_RG, GL_HALF_FLOAT, B | FL | R},
    {PIXFMT_G16R16, GL_RG16, GL_RG16, 0, GL_RG, GL_UNSIGNED_SHORT, B | FL | R},
    {PIXFMT_A16B16G16R16F, GL_RGBA16F, GL_RGBA16F, 0, GL_RGBA, GL_HALF_FLOAT, B | FL | R},
    {PIXFMT_G8R8, GL_RG8, GL_RG8, 0, GL_RG, GL_UNSIGNED_BYTE, B | FL | R},
    {PIXFMT_A8R8G8B8, GL_RGBA8, GL_SRGB8_ALPHA8, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, B | FL | R},
    {PIXFMT_X8R8G8B8, GL_RGB8, GL_SRGB8, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, B | FL | R},
    {PIXFMT_R5G6B5, GL_RGB5, GL_RGB5, GL_RGB8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, B | FL | R},
    {PIXFMT_X1R5G5B5, GL_RGB5, GL_RGB5_A1, 0, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, B | FL},
    {PIXFMT_A1R5G5B5, GL_RGB5_A1, GL_RGB5_A1, 0, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, B | FL},
    {PIXFMT_A4R4G4B4, GL_RGBA4, GL_SRGB8_ALPHA8, 0, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, B | FL},
    {PIXFMT_R3G3B2, GL_R3_G3_B2, GL_R3_G3_B2, 0, GL_RGB, GL_UNSIGNED_BYTE_3_3_2, B},
    {PIXFMT_X4R4G4B4, GL_RGB4, GL_RGB4, 0, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, B | FL | R},
    {PIXFMT_A2B10G10R10, GL_RGB10_A2, GL_RGB10_A2, 0, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, B | FL | R},
    {PIXFMT_X8B8G8R8, GL_RGB8, GL_RGB8, 0, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV, B | FL},
    {PIXFMT_A2R10G10B10, GL_RGB10_A2, GL_RGB10_A2, 0, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, B | FL | R},
    {PIXFMT_A16B16G16R16, GL_RGBA16, GL_RGBA16, 0, GL_RGBA, GL_UNSIGNED_SHORT, B | FL | R},
    {PIXFMT_A16B16G16R16S, GL_RGBA16_SNORM, GL_RGBA16_SNORM, 0, GL_RGBA, GL_SHORT, B | FL | R},
    {PIXFMT_A16B16G16R16UI, GL_RGBA16UI, GL_RGBA16UI, GL_RGBA16UI, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT, B | R},
    {PIXFMT_A32B32G32R32UI, GL_RGBA32UI, GL_RGBA32UI, GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT, B | R},
    {PIXFMT_R11G11B10F, GL_R11F_G11F_B10F, GL_R11F_G11F_B10F, 0, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV, B | FL | R},
    {PIXFMT_L8, GL_R8, GL_R8, 0, GL_RED, GL_UNSIGNED_BYTE, B | FL | R},
    {PIXFMT_A8L8, GL_RG8, GL_RG8, 0, GL_RG, GL_UNSIGNED_BYTE, B | FL | R},
    {PIXFMT_V8U8, GL_RGB8, GL_RGB8, 0, GL_BGR, GL_UNSIGNED_BYTE, B | FL},
    {PIXFMT_L6V5U5, GL_RGB5, GL_RGB5, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, B | FL},
    {PIXFMT_X8L8V8U8, GL_RGB8, GL_RGB8, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, B | FL},
    {PIXFMT_Q8W8V8U8, GL_RGBA8, GL_RGBA8, 0, GL_BGRA, GL_UNSIGNED_BYTE, B | FL},
    {PIXFMT_D16_LOCKABLE, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT24, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, D},
    {PIXFMT_D32, GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT32, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, D},
    {PIXFMT_D15S1, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT24, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, D},
    {PIXFMT_D24S8, GL_DEPTH24_STENCIL8, GL_DEPTH24_STENCIL8, 0, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, B | FL | D | S | R | N},
    {PIXFMT_D24X8, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT24, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, B | FL | D | R | N},
    {PIXFMT_D24X4S4, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT24, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, D},
    {PIXFMT_D16, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT24, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, B | FL | D | R | N},
    {PIXFMT_L16, GL_R16, GL_R16, 0, GL_RED, GL_UNSIGNED_SHORT, B | FL | R},
    {PIXFMT_D32F_LOCKABLE, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT32F, 0, GL_DEPTH_COMPONENT, GL_FLOAT, D},
    {PIXFMT_D32FS8, GL_DEPTH32F_STENCIL8, GL_DEPTH32F_STENCIL8, 0, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, D | S},
    {PIXFMT_D15S1, GL_DEPTH24_STENCIL8, GL_DEPTH24_STENCIL8, 0, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, D | S},
    {PIXFMT_D24X4S4, GL_DEPTH24_STENCIL8, GL_DEPTH24_STENCIL8, 0, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, D | S},
};

// Codes too large to index code_rows directly are searched for here. The position of a code is
// also its index in fourcc_rows, so the two arrays must keep the same length and order, and the
// loops that count to 12 must follow.
constexpr uint32_t fourcc_codes[12] = {
    PIXFMT_UYVY, PIXFMT_R8G8_B8G8, PIXFMT_YUY2, PIXFMT_G8R8_G8B8, PIXFMT_DXT1,  PIXFMT_DXT2,
    PIXFMT_DXT3, PIXFMT_DXT4,      PIXFMT_DXT5, PIXFMT_ATI1N,     PIXFMT_ATI2N, PIXFMT_MULTI2_ARGB8,
};

// A linear search is enough, since this runs once per row while the table is being built.
constexpr bool is_fourcc(uint32_t code)
{
  for (uint32_t c : fourcc_codes)
    if (c == code) return true;
  return false;
}

// The lookup tables, refilled by every initPixelFormats.
int code_rows[FORMAT_LOOKUP_CODES];
// Row of fourcc_codes[k], or -1 if the table has no such row.
int fourcc_rows[12];
// Static storage starts as zeros, which would read as "row 0" for every code. This flag lets
// format_row_index tell an unfilled table from a real answer.
bool lookup_filled = false;

// --- 2. Names ----------------------------------------------------------------------

struct FormatName
{
  uint32_t code;
  const char *name;
};

// The value and its text come from the same token, so a logged name cannot drift from the constant
// it belongs to.
#define FMT_NAME(x)                                                                                                              \
  {                                                                                                                              \
    x, #x                                                                                                                        \
  }
// This list is wider than the format table: PIXFMT_INDEX16 or PIXFMT_A1 can be named in a log
// although no row describes them. The search takes the first match, so if two names share a value
// the earlier one is printed.
constexpr FormatName format_names[] = {
    FMT_NAME(PIXFMT_UNKNOWN),
    FMT_NAME(PIXFMT_G8R8),
    FMT_NAME(PIXFMT_A8R8G8B8),
    FMT_NAME(PIXFMT_X8R8G8B8),
    FMT_NAME(PIXFMT_R5G6B5),
    FMT_NAME(PIXFMT_X1R5G5B5),
    FMT_NAME(PIXFMT_A1R5G5B5),
    FMT_NAME(PIXFMT_A4R4G4B4),
    FMT_NAME(PIXFMT_R3G3B2),
    FMT_NAME(PIXFMT_A8),
    FMT_NAME(PIXFMT_A8R3G3B2),
    FMT_NAME(PIXFMT_X4R4G4B4),
    FMT_NAME(PIXFMT_A2B10G10R10),
    FMT_NAME(PIXFMT_A8B8G8R8),
    FMT_NAME(PIXFMT_X8B8G8R8),
    FMT_NAME(PIXFMT_G16R16),
    FMT_NAME(PIXFMT_A2R10G10B10),
    FMT_NAME(PIXFMT_A16B16G16R16),
    FMT_NAME(PIXFMT_A8P8),
    FMT_NAME(PIXFMT_P8),
    FMT_NAME(PIXFMT_L8),
    FMT_NAME(PIXFMT_A8L8),
    FMT_NAME(PIXFMT_A4L4),
    FMT_NAME(PIXFMT_V8U8),
    FMT_NAME(PIXFMT_L6V5U5),
    FMT_NAME(PIXFMT_X8L8V8U8),
    FMT_NAME(PIXFMT_Q8W8V8U8),
    FMT_NAME(PIXFMT_V16U16),
    FMT_NAME(PIXFMT_A2W10V10U10),
    FMT_NAME(PIXFMT_A16B16G16R16S),
    FMT_NAME(PIXFMT_A16B16G16R16UI),
    FMT_NAME(PIXFMT_A32B32G32R32UI),
    FMT_NAME(PIXFMT_R11G11B10F),
    FMT_NAME(PIXFMT_D16_LOCKABLE),
    FMT_NAME(PIXFMT_D32),
    FMT_NAME(PIXFMT_D15S1),
    FMT_NAME(PIXFMT_D24S8),
    FMT_NAME(PIXFMT_D24X8),
    FMT_NAME(PIXFMT_D24X4S4),
    FMT_NAME(PIXFMT_D16),
    FMT_NAME(PIXFMT_D32FS8),
    FMT_NAME(PIXFMT_D32_LOCKABLE),
    FMT_NAME(PIXFMT_D32F_LOCKABLE),
    FMT_NAME(PIXFMT_S8_LOCKABLE),
    FMT_NAME(PIXFMT_L16),
    FMT_NAME(PIXFMT_VERTEXDATA),
    FMT_NAME(PIXFMT_INDEX16),
    FMT_NAME(PIXFMT_INDEX32),
    FMT_NAME(PIXFMT_Q16W16V16U16),
    FMT_NAME(PIXFMT_R16F),
    FMT_NAME(PIXFMT_G16R16F),
    FMT_NAME(PIXFMT_A16B16G16R16F),
    FMT_NAME(PIXFMT_R32F),
    FMT_NAME(PIXFMT_G32R32F),
    FMT_NAME(PIXFMT_A32B32G32R32F),
    FMT_NAME(PIXFMT_CxV8U8),
    FMT_NAME(PIXFMT_A1),
    FMT_NAME(PIXFMT_BINARYBUFFER),
    FMT_NAME(PIXFMT_ATI1N),
    FMT_NAME(PIXFMT_MULTI2_ARGB8),
    FMT_NAME(PIXFMT_DXT1),
    FMT_NAME(PIXFMT_ATI2N),
    FMT_NAME(PIXFMT_DXT2),
    FMT_NAME(PIXFMT_YUY2),
    FMT_NAME(PIXFMT_DXT3),
    FMT_NAME(PIXFMT_DXT4),
    FMT_NAME(PIXFMT_DXT5),
    FMT_NAME(PIXFMT_G8R8_G8B8),
    FMT_NAME(PIXFMT_R8G8_B8G8),
    FMT_NAME(PIXFMT_UYVY),
};
#undef FMT_NAME

// Used while the rows are being filled, before the lookup tables can answer. For G16R16 it returns
// 19, so row 19 receives the GL data and row 37 keeps only its layout.
int first_row_of(const FormatDescEntry *rows, uint32_t code)
{
  for (int i = 0; i < FORMAT_TABLE_ROWS; i++)
    if (rows[i].d3dFormat == code) return i;
  return -1;
}

// Row 0 is the answer for code 0 only; other codes look from row 1 on.
int lookup_row_of(const FormatDescEntry *rows, uint32_t code)
{
  if (code == PIXFMT_UNKNOWN) return 0;
  for (int i = 1; i < FORMAT_TABLE_ROWS; i++)
    if (rows[i].d3dFormat == code) return i;
  return -1;
}

// --- 3. initPixelFormats -----------------------------------------------------------

struct TableOwnership
{
  // Read once, before the constructor body runs. The destructor goes by this stored value, so
  // acquire and release stay paired even if needMtSync changes in between.
  bool held = needMtSync > 0;
  TableOwnership()
  {
    if (held) acquireD3dOwnership();
  }
  ~TableOwnership()
  {
    if (held) releaseD3dOwnership();
  }
};

// Detaches the texture and gives it level 0 again in another internal format.
void remake_level0(GLenum internal, const FormatDescEntry &row)
{
  // Level 0 is about to be specified anew, so the framebuffer lets go of it first. The caller
  // attaches the texture again through attach_and_check.
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  // This acts on whatever is bound to GL_TEXTURE_2D, so the texture from test_color_format must
  // still be bound. No pixels are passed; the format and type only have to be a legal pair for the
  // new internal format.
  glTexImage2D(GL_TEXTURE_2D, 0, (GLint)internal, 16, 16, 0, row.glFormat, row.glType, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

// Works on the framebuffer that initPixelFormats has bound and leaves the texture attached,
// because blend_test then clears into it.
GLenum attach_and_check(GLuint tex)
{
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  DRV3D_CHECK_GL_ERROR("Framebuffer format check");
  return status;
}

// Blending into the format with a depth-stencil buffer beside it: a clear
// that GL refuses means blending does not work there.
void blend_test(FormatDescEntry &row)
{
  GLuint rb = 0;
  glGenRenderbuffers(1, &rb);
  glBindRenderbuffer(GL_RENDERBUFFER, rb);
  // The size matches the 16 x 16 test texture. One packed buffer serves both the depth and the
  // stencil attachment.
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, 16, 16);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb);
  DRV3D_CHECK_GL_ERROR("RB attachment");
  glEnable(GL_BLEND);
  glClear(GL_COLOR_BUFFER_BIT);
  // The clear is what makes GL judge the whole set of attachments. A colour format can be complete
  // alone and still be refused beside a depth-stencil buffer, and only this error takes the
  // blendable flag away.
  if (glGetError() == GL_INVALID_FRAMEBUFFER_OPERATION)
  {
    clear_errors();
    row.flags &= ~F::blendable;
  }
  // All rows share one framebuffer object. A depth or stencil attachment left behind would take
  // part in the next format's completeness check.
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glDeleteRenderbuffers(1, &rb);
  DRV3D_CHECK_GL_ERROR("RB cleanup");
}

// Finds out on the device whether a colour format can be rendered to, and with which internal
// format. Every row that passes through ends with a non-zero rtInternal: its own format if that
// works, otherwise the fallback, or its own again when no fallback exists. Needs the test
// framebuffer bound, and unbinds the texture it used.
void test_color_format(FormatDescEntry &row)
{
  const GLenum attachment = GL_COLOR_ATTACHMENT0;
  // GL keeps errors until they are read, so one left from earlier calls could be mistaken for a
  // result of this test.
  clear_errors();
  glDisable(GL_BLEND);
  glDrawBuffers(1, &attachment);

  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexImage2D(GL_TEXTURE_2D, 0, (GLint)row.glInternalFormat, 16, 16, 0, row.glFormat, row.glType, nullptr);
  // The default minifying filter expects mip levels, and this texture has only level 0.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  bool blend = false;
  // R5G6B5 shows the paths. If GL_RGB5 is accepted, the row becomes native and rtInternal changes
  // from GL_RGB8 to GL_RGB5. If it is refused, the texture is remade as GL_RGB8; when that
  // completes, the row stays a render target without the native flag.
  if (attach_and_check(tex) == GL_FRAMEBUFFER_COMPLETE)
  {
    // Set from the device's answer alone, even for rows that do not ask to be render targets, such
    // as A1R5G5B5. The renderTarget and nativeRenderTarget flags therefore have to be read
    // separately.
    row.flags |= F::nativeRenderTarget;
    row.rtInternal = row.glInternalFormat;
    blend = true;
  }
  else if (!row.rtInternal)
  {
    // Only a format that the table promises as a render target is worth an error. A texture-only
    // format that fails here is an ordinary result and passes silently.
    if (row.has(F::renderTarget))
    {
      logerr("Format %s with rendertarget flag is not supported as FBO color attachment, and no fallback specified.",
             debug_d3dformat(row.d3dFormat));
      row.flags &= ~F::renderTarget;
    }
    row.rtInternal = row.glInternalFormat;
  }
  else
  {
    // Errors raised by the refused attempt must not be charged to the fallback.
    clear_errors();
    remake_level0(row.rtInternal, row);
    if (attach_and_check(tex) == GL_FRAMEBUFFER_COMPLETE)
      blend = true;
    else
    {
      logerr("Format %s rtInternal format is not supported as FBO color attachment.", debug_d3dformat(row.d3dFormat));
      row.flags &= ~F::renderTarget;
    }
  }
  // The blend test needs a complete attachment to clear into. Where none was found, the blendable
  // flag stays as the table gave it.
  if (blend && row.has(F::blendable)) blend_test(row);

  // Detached before deletion, so the shared framebuffer is empty again for the next row.
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  glDrawBuffers(1, &attachment);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDeleteTextures(1, &tex);
}
} // namespace

// Builds the rows in memory from the three static tables, lets the GL device correct the colour
// rows, then fills the lookup tables. The order matters: block and GL data are matched by the
// codes the first loop writes, and the tests depend on the flags and enums of the next two.
// Returns false if memory runs out or a table names a code without a row. A GL context must be
// current on the calling thread once ownership is taken.
bool initPixelFormats(DeviceDesc *desc)
{
  FormatDescEntry *rows = (FormatDescEntry *)inimem->tryAlloc(sizeof(FormatDescEntry) * FORMAT_TABLE_ROWS);
  if (!rows)
  {
    logerr("Failed to allocate memory.");
    return false;
  }
  // Zero carries meaning in these rows: no GL format, no block data, no flags. The later steps add
  // flags with |=, so they rely on starting from zero.
  memset(rows, 0, sizeof(FormatDescEntry) * FORMAT_TABLE_ROWS);
  desc->formats = rows;

  for (int i = 0; i < FORMAT_TABLE_ROWS; i++)
  {
    const LayoutRecord &l = layout_table[i];
    FormatDescEntry &r = rows[i];
    r.d3dFormat = l.code;
    r.rMask = l.r, r.gMask = l.g, r.bMask = l.b, r.aMask = l.a;
    r.bytesPerPixel = l.bytes;
    r.depthBits = l.depthBits, r.stencilBits = l.stencilBits;
    if (is_fourcc(l.code)) r.flags |= F::fourcc;
  }

  // Reached when a static table names a code that layout_table lacks, which is a mismatch between
  // the tables and not a device limit. It returns false so that a caller can leave with one
  // statement, and it runs before any GL object exists, so the rows are all there is to undo.
  auto missing = [&](uint32_t code)
  {
    logerr("Format %s (%#x) not found.", debug_d3dformat(code), code);
    inimem->free(rows);
    desc->formats = nullptr;
    return false;
  };
  for (const BlockRecord &b : block_table)
  {
    int i = first_row_of(rows, b.code);
    if (i < 0) return missing(b.code);
    rows[i].blockWidth = b.w, rows[i].blockHeight = b.h, rows[i].blockBytes = b.bytes;
    rows[i].flags |= F::blockCompressed;
  }
  for (const GlRecord &g : gl_table)
  {
    int i = first_row_of(rows, g.code);
    if (i < 0) return missing(g.code);
    FormatDescEntry &r = rows[i];
    // Enums are overwritten while flags accumulate. D15S1 first gets GL_DEPTH_COMPONENT24 with the
    // depth flag; its second record then makes it GL_DEPTH24_STENCIL8 with depth and stencil.
    r.glInternalFormat = g.internal, r.glSrgbInternalFormat = g.srgb, r.rtInternal = g.rt;
    r.glFormat = g.format, r.glType = g.type;
    r.flags |= g.flags;
  }

  {
    // The enclosing braces set how long ownership lasts: it is taken before the first GL call and
    // given back after the framebuffer is deleted. Any new GL call belongs inside this block.
    TableOwnership ownership;
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    for (int i = 0; i < FORMAT_TABLE_ROWS; i++)
    {
      FormatDescEntry &r = rows[i];
      // Depth, stencil and compressed formats cannot be colour attachments, so the test would say
      // nothing about them. They keep the flags and rtInternal of gl_table.
      if (r.glInternalFormat && !(r.flags & (F::depth | F::stencil | F::blockCompressed))) test_color_format(r);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
  }

  // Half floats filter wherever the device holds them.
  for (uint32_t code : {PIXFMT_R16F, PIXFMT_G16R16F, PIXFMT_A16B16G16R16F})
  {
    int i = first_row_of(rows, code);
    if (i >= 0 && rows[i].glInternalFormat) rows[i].flags |= F::filterable;
  }

  // Codes without a row are stored as -1, not 0, so that callers can tell them from
  // PIXFMT_UNKNOWN.
  for (unsigned c = 0; c < FORMAT_LOOKUP_CODES; c++) code_rows[c] = lookup_row_of(rows, c);
  for (int k = 0; k < 12; k++) fourcc_rows[k] = lookup_row_of(rows, fourcc_codes[k]);
  // Set last, once both tables hold real answers.
  lookup_filled = true;
  return true;
}

// --- 4. Lookup -------------------------------------------------------------------

int format_row_index(unsigned code)
{
  // Until the first successful initPixelFormats the answer for every code is -1, PIXFMT_UNKNOWN
  // included.
  if (!lookup_filled) return -1;
  // Small codes are answered by one array read. Larger ones are compared with the fourcc list, and
  // a large code outside that list gives -1.
  if (code < FORMAT_LOOKUP_CODES) return code_rows[code];
  for (int k = 0; k < 12; k++)
    if (fourcc_codes[k] == code) return fourcc_rows[k];
  return -1;
}

// Needs a desc whose table initPixelFormats has built. The result points into that table, so it is
// not the caller's to free and lasts only as long as those rows do.
const FormatDescEntry *getFormatDescEntry(unsigned code, const DeviceDesc *desc)
{
  int i = format_row_index(code);
  if (i < 0)
  {
    // An unknown code can produce two log entries, as debug_d3dformat reports codes it cannot
    // name. A code with a name but no row, such as PIXFMT_A1, produces only this one.
    logerr("Can't find format %s(%d) in the format lookup table", debug_d3dformat(code), (int)code);
    // Row 0 stands in so that callers get an entry to read, but its bytesPerPixel and
    // glInternalFormat are 0. Code that divides by the pixel size has to allow for that.
    i = 0;
  }
  return &desc->formats[i];
}

// Returns string literals, so the result stays valid and must not be freed. Asking for an unknown
// code also writes to the error log.
const char *debug_d3dformat(unsigned code)
{
  for (const FormatName &n : format_names)
    if (n.code == code) return n.name;
  char c[5];
  bool printable = true;
  for (int i = 0; i < 4; i++)
  {
    // The lowest byte comes first, the order in which fourcc codes are packed: 0x34333241 gives
    // 0x41, 0x32, 0x33, 0x34 and reads "A234".
    c[i] = char((code >> (8 * i)) & 0xFF);
    // The cast matters where char is signed: a byte such as 0xC0 would reach isprint as a negative
    // number, for which its behaviour is undefined.
    printable = printable && isprint((unsigned char)c[i]);
  }
  c[4] = 0;
  if (printable)
    logerr("Unrecognized %u (as fourcc: %s) WINED3DFORMAT!", code, (const char *)c);
  else
    logerr("Unrecognized %u D3DFORMAT!", code);
  return "unrecognized";
}
} // namespace drv3d_gl3
