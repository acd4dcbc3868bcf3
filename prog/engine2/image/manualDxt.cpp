// DXT encoding: the fast path over stb_dxt (power-of-two sizes, every mode),
// the careful one over libsquish's cluster fit, and the DDSx texture writer
// that builds a whole mip chain with the fast path.
#include <image/manualDxt.h>

#include <3d/ddsxTex.h>
#include <image/texImage32.h>
#include <kernel/assertion.h>
#include <kernel/fatal.h>
#include <kernel/log.h>
#include <kernel/refTime.h>
#include <memory/memAlloc.h>

#include <squish.h>
#include <stb_dxt.h>
#include <zlib.h>

#include <stddef.h>
#include <string.h>

namespace
{
bool is_pow_of2(int v)
{
  // v & (v - 1) clears the lowest set bit: 8 & 7 is 0, while 12 & 11 leaves 8. Zero would pass
  // that test, hence v > 0.
  return v > 0 && (v & (v - 1)) == 0;
}

// The 4x4 block at (bx, by) of a w x h image with rows w x 4 bytes apart, in
// stb's and squish's RGBA order, edges repeated.
void gather(const TexPixel32 *pixels, int w, int h, int bx, int by, unsigned char rgba[64])
{
  for (int y = 0; y < 4; y++)
  {
    // Clamps to the last row. With h = 6, block row 1 asks for rows 4 to 7 and gets 4, 5, 5, 5.
    // Columns are treated the same way below.
    const int sy = by * 4 + y < h ? by * 4 + y : h - 1;
    const TexPixel32 *row = pixels + (size_t)sy * w;
    for (int x = 0; x < 4; x++)
    {
      const TexPixel32 &p = row[bx * 4 + x < w ? bx * 4 + x : w - 1];
      unsigned char *o = rgba + (y * 4 + x) * 4;
      o[0] = p.r, o[1] = p.g, o[2] = p.b, o[3] = p.a;
    }
  }
}

const int DXTC = zar_log_tag("DXTC");
} // namespace

// Encodes block by block. out_pitch is the distance in bytes between rows of blocks, not of
// pixels. A rejected size or mode is reported and leaves dst untouched.
void ManualDXT(int mode, TexPixel32 *pixels, int w, int h, int out_pitch, char *dst, int quality)
{
  if (w <= 0 || h <= 0) return;
  // The range tests here and below rely on the order of the mode constants. MODE_DXT5ALPHA falls
  // outside this one, so it takes the fast path at any quality.
  const bool careful = quality > 2 && mode >= MODE_DXT1 && mode <= MODE_DXT5;
  if (!careful && !(is_pow_of2(w) && is_pow_of2(h)))
  {
    ZAR_ASSERT_REPORT_(false, "is_pow_of2(iWidth) && is_pow_of2(iHeight)", nullptr);
    return;
  }
  if (mode < MODE_DXT1 || mode > MODE_DXT5ALPHA)
  {
    ZAR_ASSERT_REPORT_(false, "0", "bad DXT mode %d", mode);
    return;
  }
  // Used on the careful path alone: quality 3 selects the plain cluster fit, 4 and above the
  // iterative one.
  const int squish_flags = (mode == MODE_DXT1   ? squish::kDxt1
                            : mode == MODE_DXT3 ? squish::kDxt3
                                                : squish::kDxt5) |
                           (quality > 3 ? squish::kColourIterativeClusterFit : squish::kColourClusterFit);
  // Sizes round up to whole blocks: a width of 5 gives 2 blocks.
  const int bw = (w + 3) / 4, bh = (h + 3) / 4, bsz = mode == MODE_DXT1 ? 8 : 16;
  unsigned char rgba[64];
  for (int by = 0; by < bh; by++)
  {
    unsigned char *out = (unsigned char *)dst + (size_t)by * out_pitch;
    for (int bx = 0; bx < bw; bx++, out += bsz)
    {
      gather(pixels, w, h, bx, by, rgba);
      if (careful)
      {
        // DXT1 here is opaque: squish would turn pixels below half alpha into
        // the transparent index.
        if (mode == MODE_DXT1)
          for (int i = 0; i < 16; i++) rgba[i * 4 + 3] = 255;
        squish::Compress(rgba, out, squish_flags);
        continue;
      }
      switch (mode)
      {
        case MODE_DXT1:
          stb_compress_dxt_block(out, rgba, 0, STB_DXT_NORMAL);
          break;
        case MODE_DXT3:
          for (int i = 0; i < 8; i++)
          {
            // DXT3 stores 4 bits of alpha per pixel, the even pixel in the low half of the byte.
            // Adding 127 rounds to nearest: 128 gives (1920 + 127) / 255 = 8, and 255 gives 15.
            const unsigned lo = (rgba[(2 * i) * 4 + 3] * 15u + 127) / 255, hi = (rgba[(2 * i + 1) * 4 + 3] * 15u + 127) / 255;
            out[i] = (unsigned char)(lo | hi << 4);
          }
          stb_compress_dxt_block(out + 8, rgba, 0, STB_DXT_NORMAL);
          break;
        case MODE_DXT5:
          stb_compress_dxt_block(out, rgba, 1, STB_DXT_NORMAL);
          break;
        case MODE_DXT5ALPHA:
        {
          // Only the alpha half of each 16-byte block; the colour half stays.
          unsigned char a[16];
          for (int i = 0; i < 16; i++) a[i] = rgba[i * 4 + 3];
          stb_compress_bc4_block(out, a);
          break;
        }
      }
    }
  }
}

// Packs one channel into 8-byte blocks. src_step is the distance in bytes between samples, so a
// step of 4 picks a single channel out of 32-bit pixels. Any positive size works, since edge
// samples are repeated.
void CompressBC4(unsigned char *src, int w, int h, int src_pitch, char *out, int out_pitch, int src_step)
{
  if (w <= 0 || h <= 0) return;
  unsigned char v[16];
  for (int by = 0; by < (h + 3) / 4; by++)
    for (int bx = 0; bx < (w + 3) / 4; bx++)
    {
      for (int i = 0; i < 16; i++)
      {
        const int x = bx * 4 + i % 4 < w ? bx * 4 + i % 4 : w - 1, y = by * 4 + i / 4 < h ? by * 4 + i / 4 : h - 1;
        v[i] = src[(size_t)y * src_pitch + (size_t)x * src_step];
      }
      stb_compress_bc4_block((unsigned char *)out + (size_t)by * out_pitch + bx * 8, v);
    }
}

void GenNextLevelMipMap(TexPixel32 *src, int w, int h, TexPixel32 *dst)
{
  // A 2x2 box where the level halves; smaller sides repeat their pixels up to
  // the 4-pixel minimum. Output index never passes the first input it reads,
  // so halving works in place.
  const int ow = w / 2 > 4 ? w / 2 : 4, oh = h / 2 > 4 ? h / 2 : 4;
  for (int y = 0; y < oh; y++)
  {
    // y0 and y1 are the first and last source rows under output row y. Halving 8 rows to 4, row 1
    // reads rows 2 and 3. Stretching 2 rows to 4, row 1 has y0 = y1 = 0 and repeats that row.
    const int y0 = y * h / oh, y1 = ((y + 1) * h - 1) / oh > y0 ? ((y + 1) * h - 1) / oh : y0;
    for (int x = 0; x < ow; x++)
    {
      const int x0 = x * w / ow, x1 = ((x + 1) * w - 1) / ow > x0 ? ((x + 1) * w - 1) / ow : x0;
      const TexPixel32 a = src[(size_t)y0 * w + x0], b = src[(size_t)y0 * w + x1], c = src[(size_t)y1 * w + x0],
                       d = src[(size_t)y1 * w + x1];
      TexPixel32 &o = dst[(size_t)y * ow + x];
      // Adding 2 before the shift rounds to nearest: a sum of 7 gives 2, not 1.
      o.b = (uint8_t)((a.b + b.b + c.b + d.b + 2) >> 2);
      o.g = (uint8_t)((a.g + b.g + c.g + d.g + 2) >> 2);
      o.r = (uint8_t)((a.r + b.r + c.r + d.r + 2) >> 2);
      o.a = (uint8_t)((a.a + b.a + c.a + d.a + 2) >> 2);
    }
  }
}

// Returns one tmpmem block, a ddsx::Header followed by the levels from largest to smallest, which
// the caller must free; null on failure. The source rows must be packed, because the unnamed
// parameters are ignored and no source pitch reaches ManualDXT.
void *CompressDXT(int mode, TexPixel32 *pixels, int, int w, int h, int levels, int *out_size, int, int zlib_level)
{
  const int64_t t_all = ref_time_ticks();
  // The upper limit also keeps both sides within the 16-bit header fields.
  if (!is_pow_of2(w) || !is_pow_of2(h) || w > 32768 || h > 32768)
  {
    ZAR_FATAL("Texture for DXT compression sizes must be powers of 2, not %d x %d", w, h);
    return nullptr;
  }
  if (levels < 0)
  {
    ZAR_ASSERT_REPORT_(false, "levels>=0", nullptr);
    return nullptr;
  }
  uint32_t fourcc;
  switch (mode)
  {
    case MODE_DXT1:
      fourcc = 0x31545844;
      break; // "DXT1"
    case MODE_DXT3:
      fourcc = 0x33545844;
      break;
    case MODE_DXT5:
      fourcc = 0x35545844;
      break;
    default:
      ZAR_FATAL("Unsupported mode");
      return nullptr;
  }
  if (levels == 0)
  {
    // Counts halvings of the longer side down to 1: 256x64 gives 9 levels.
    int m = w > h ? w : h;
    levels = 1;
    while (m > 1) m >>= 1, levels++;
    logmessage(DXTC, "Levels count for %dx%d = %d", w, h, levels);
  }
  if (levels > 255) levels = 255; // the header's level count is one byte

  const bool dxt1 = mode == MODE_DXT1;
  auto level_w = [](int v, int i) { return (v >> i) > 4 ? v >> i : 4; }; // stored size, 4 at least
  size_t data_size = 0;
  for (int i = 0; i < levels; i++)
  {
    // levels can reach 255, and shifting an int by 32 or more is undefined, so the shift stops at
    // 31, where any size is already 0 and the 4-pixel minimum applies.
    const int li = i < 31 ? i : 31;
    const size_t sz = (size_t)level_w(w, li) * level_w(h, li);
    // DXT1 takes half a byte per pixel, the other modes one byte: an 8x8 level is 32 or 64 bytes.
    data_size += dxt1 ? sz / 2 : sz;
  }

  char *block = (char *)tmpmem->tryAlloc(sizeof(ddsx::Header) + data_size);
  if (!block) return nullptr;
  ddsx::Header &hdr = *(ddsx::Header *)block;
  memset(&hdr, 0, sizeof(hdr));
  hdr.label = ddsx::Header::LABEL;
  hdr.d3dFormat = fourcc;
  hdr.flags = 0x111;
  hdr.w = (uint16_t)w, hdr.h = (uint16_t)h;
  hdr.levels = (uint8_t)levels;
  hdr.depth = 1;
  // The shift that gives the block size in bytes: 1 << 3 is 8, 1 << 4 is 16.
  hdr.blockShift = dxt1 ? 3 : 4;
  hdr.memSz = (uint32_t)data_size;
  char *data = block + sizeof(hdr);

  int64_t t = ref_time_ticks();
  ManualDXT(mode, pixels, w, h, dxt1 ? w * 2 : w * 4, data, 1);
  logmessage(DXTC, "Manual DXT for %dx%d (level 0): %d usec", w, h, get_time_usec(t));

  if (levels > 1)
  {
    t = ref_time_ticks();
    // Levels below 4x4 come from the 4x4 minimum, so the scratch image holds
    // at least that much even for a tiny source.
    TexPixel32 *scratch = (TexPixel32 *)tmpmem->tryAlloc((size_t)level_w(w, 0) * level_w(h, 0) * sizeof(TexPixel32));
    if (!scratch)
    {
      tmpmem->free(block);
      return nullptr;
    }
    const TexPixel32 *prev = pixels;
    int pw = w, ph = h;
    // Starts just past level 0. The steps must add up as in the data_size loop above, or levels
    // would land outside the space reserved for them.
    size_t pos = dxt1 ? (size_t)level_w(w, 0) * level_w(h, 0) / 2 : (size_t)level_w(w, 0) * level_w(h, 0);
    for (int i = 1; i < levels; i++)
    {
      // The first pass reads the caller's pixels and writes to scratch, so the source stays
      // unchanged despite the cast. Later passes halve scratch in place.
      GenNextLevelMipMap((TexPixel32 *)prev, pw, ph, scratch);
      // Must match the output size GenNextLevelMipMap computes, since that is the row width it has
      // just written with.
      pw = pw / 2 > 4 ? pw / 2 : 4, ph = ph / 2 > 4 ? ph / 2 : 4;
      prev = scratch;
      // The pitch is one row of blocks: at pw = 64, 16 blocks of 8 bytes make 128, or pw * 2, and
      // 16-byte blocks make pw * 4.
      ManualDXT(mode, scratch, pw, ph, dxt1 ? pw * 2 : pw * 4, data + pos, 1);
      pos += dxt1 ? (size_t)pw * ph / 2 : (size_t)pw * ph;
    }
    tmpmem->free(scratch);
    logmessage(DXTC, "Manual DXT for %dx%d (%d mipmap levels): %d usec", w, h, levels - 1, get_time_usec(t));
  }

  if (zlib_level != 0)
  {
    // Zero means no packing; other values move up by one and are clamped to 1..9, so 5 becomes 6
    // and 9 stays 9.
    int lev = zlib_level + 1;
    lev = lev < 1 ? 1 : lev > 9 ? 9 : lev;
    uLongf packed_cap = compressBound((uLong)data_size);
    unsigned char *packed = (unsigned char *)tmpmem->tryAlloc(packed_cap);
    // The packed copy replaces the data only if it is smaller. If the allocation or zlib fails,
    // the raw levels stay and packedSz remains 0, which the size computed below relies on.
    if (packed && compress2(packed, &packed_cap, (const Bytef *)data, (uLong)data_size, lev) == Z_OK && packed_cap < data_size)
    {
      memcpy(data, packed, packed_cap);
      hdr.flags |= ddsx::Header::FLG_ZLIB;
      hdr.packedSz = (uint32_t)packed_cap;
      logmessage(DXTC, "zlib_lev=%d, packRatio=%.1f : 1", zlib_level, (double)hdr.memSz / hdr.packedSz);
    }
    if (packed) tmpmem->free(packed);
  }
  const size_t total = sizeof(hdr) + (hdr.packedSz ? hdr.packedSz : hdr.memSz);
  // The block was sized for raw data, so the tail freed by packing is given back.
  if (hdr.packedSz) tmpmem->shrink(block, total);
  if (out_size) *out_size = (int)total;
  logmessage(DXTC, "Total compression routine working time is %d usec", get_time_usec(t_all));
  return block;
}
