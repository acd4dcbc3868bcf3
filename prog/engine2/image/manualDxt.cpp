// DXT encoding over stb_dxt. Both qualities go through its block compressor
// (the fast path keeps its power-of-two contract); DXT3 alpha is quantised
// here, DXT5 alpha alone comes from its BC4 encoder.
#include <image/manualDxt.h>

#include <3d/texImage32.h>
#include <kernel/assertion.h>

#include <stb_dxt.h>
#include <stddef.h>

namespace
{
bool is_pow_of2(int v)
{
  return v > 0 && (v & (v - 1)) == 0;
}

// The 4x4 block at (bx, by) in stb's RGBA order, edges repeated.
void gather(const TexPixel32 *pixels, int w, int h, int pitch, int bx, int by, unsigned char rgba[64])
{
  for (int y = 0; y < 4; y++)
  {
    const int sy = by * 4 + y < h ? by * 4 + y : h - 1;
    const TexPixel32 *row = (const TexPixel32 *)((const char *)pixels + (size_t)sy * pitch);
    for (int x = 0; x < 4; x++)
    {
      const TexPixel32 &p = row[bx * 4 + x < w ? bx * 4 + x : w - 1];
      unsigned char *o = rgba + (y * 4 + x) * 4;
      o[0] = p.r, o[1] = p.g, o[2] = p.b, o[3] = p.a;
    }
  }
}
} // namespace

void ManualDXT(int mode, TexPixel32 *pixels, int w, int h, int pitch, char *dst, int quality)
{
  const bool careful = quality > 2 && mode != MODE_DXT5ALPHA;
  if (!careful && !(is_pow_of2(w) && is_pow_of2(h)))
  {
    ZAR_ASSERT_REPORT_(false, "is_pow_of2(iWidth) && is_pow_of2(iHeight)", nullptr);
    return;
  }
  const int stb_mode = careful && quality > 3 ? STB_DXT_HIGHQUAL : STB_DXT_NORMAL;
  const int bw = (w + 3) / 4, bh = (h + 3) / 4;
  unsigned char *out = (unsigned char *)dst;
  unsigned char rgba[64];
  for (int by = 0; by < bh; by++)
    for (int bx = 0; bx < bw; bx++)
    {
      gather(pixels, w, h, pitch, bx, by, rgba);
      switch (mode)
      {
        case MODE_DXT1:
          stb_compress_dxt_block(out, rgba, 0, stb_mode), out += 8;
          break;
        case MODE_DXT3:
          for (int i = 0; i < 8; i++)
          {
            const unsigned lo = (rgba[(2 * i) * 4 + 3] * 15u + 127) / 255, hi = (rgba[(2 * i + 1) * 4 + 3] * 15u + 127) / 255;
            out[i] = (unsigned char)(lo | hi << 4);
          }
          stb_compress_dxt_block(out + 8, rgba, 0, stb_mode);
          out += 16;
          break;
        case MODE_DXT5:
          stb_compress_dxt_block(out, rgba, 1, stb_mode), out += 16;
          break;
        case MODE_DXT5ALPHA:
        {
          unsigned char a[16];
          for (int i = 0; i < 16; i++) a[i] = rgba[i * 4 + 3];
          stb_compress_bc4_block(out, a);
          out += 8;
          break;
        }
        default:
          ZAR_ASSERT_REPORT_(false, "0", "bad DXT mode %d", mode);
          return;
      }
    }
}
