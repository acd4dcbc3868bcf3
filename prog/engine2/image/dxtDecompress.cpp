// DXT block decoding, whole or at half size. Colour halves of DXT3 and DXT5
// blocks, and DXT1 through decompress_dxt1, always use the four-colour table;
// decompress_dxt1a and the halving DXT1 decoder (which rebuilds mip levels of
// textures that may use it) honour the three-colour mode: a block whose first
// endpoint is not above the second has three colours and transparent black.
#include <image/dxtDecompress.h>

#include <kernel/assertion.h>

#include <stdint.h>
#include <string.h>

namespace
{
struct Rgba
{
  unsigned char b, g, r, a;
};

inline unsigned get16(const unsigned char *p)
{
  return (unsigned)p[0] | (unsigned)p[1] << 8;
}

inline Rgba expand565(unsigned c)
{
  const unsigned r = c >> 11 & 31, g = c >> 5 & 63, b = c & 31;
  return {(unsigned char)(b << 3 | b >> 2), (unsigned char)(g << 2 | g >> 4), (unsigned char)(r << 3 | r >> 2), 255};
}

inline unsigned char mix(unsigned a, unsigned b, unsigned wa, unsigned wb, unsigned d)
{
  return (unsigned char)((a * wa + b * wb) / d);
}

// A 4x4 block of 16 pixels, row by row.
void colour_block(const unsigned char *p, bool dxt1, Rgba out[16])
{
  const unsigned c0 = get16(p), c1 = get16(p + 2);
  Rgba t[4];
  t[0] = expand565(c0), t[1] = expand565(c1);
  if (!dxt1 || c0 > c1)
  {
    t[2] = {mix(t[0].b, t[1].b, 2, 1, 3), mix(t[0].g, t[1].g, 2, 1, 3), mix(t[0].r, t[1].r, 2, 1, 3), 255};
    t[3] = {mix(t[0].b, t[1].b, 1, 2, 3), mix(t[0].g, t[1].g, 1, 2, 3), mix(t[0].r, t[1].r, 1, 2, 3), 255};
  }
  else
  {
    t[2] = {mix(t[0].b, t[1].b, 1, 1, 2), mix(t[0].g, t[1].g, 1, 1, 2), mix(t[0].r, t[1].r, 1, 1, 2), 255};
    t[3] = {0, 0, 0, 0};
  }
  const unsigned idx = (unsigned)p[4] | (unsigned)p[5] << 8 | (unsigned)p[6] << 16 | (unsigned)p[7] << 24;
  for (int i = 0; i < 16; i++) out[i] = t[idx >> (2 * i) & 3];
}

void explicit_alpha(const unsigned char *p, Rgba out[16])
{
  for (int i = 0; i < 16; i++) out[i].a = (unsigned char)((p[i / 2] >> (4 * (i & 1)) & 15) * 17);
}

void interpolated_alpha(const unsigned char *p, Rgba out[16])
{
  const unsigned a0 = p[0], a1 = p[1];
  unsigned char t[8] = {(unsigned char)a0, (unsigned char)a1};
  if (a0 > a1)
    for (int i = 1; i < 7; i++) t[i + 1] = (unsigned char)((a0 * (7 - i) + a1 * i) / 7);
  else
  {
    for (int i = 1; i < 5; i++) t[i + 1] = (unsigned char)((a0 * (5 - i) + a1 * i) / 5);
    t[6] = 0, t[7] = 255;
  }
  uint64_t bits = 0;
  for (int i = 0; i < 6; i++) bits |= (uint64_t)p[2 + i] << (8 * i);
  for (int i = 0; i < 16; i++) out[i].a = t[bits >> (3 * i) & 7];
}

enum Kind
{
  DXT1,
  DXT1A,
  DXT3,
  DXT5
};

void decode_block(Kind k, const unsigned char *p, Rgba out[16])
{
  if (k == DXT1 || k == DXT1A)
  {
    colour_block(p, k == DXT1A, out);
    return;
  }
  colour_block(p + 8, false, out);
  if (k == DXT3)
    explicit_alpha(p, out);
  else
    interpolated_alpha(p, out);
}

// One row of blocks into `rows`: 4 pixel rows of bw * 4 pixels each.
void decode_block_row(Kind k, const unsigned char *src, int bw, Rgba *rows)
{
  const int bsz = k <= DXT1A ? 8 : 16;
  Rgba px[16];
  for (int bx = 0; bx < bw; bx++)
  {
    decode_block(k, src + bx * bsz, px);
    for (int y = 0; y < 4; y++) memcpy(rows + (size_t)y * bw * 4 + bx * 4, px + y * 4, sizeof(Rgba) * 4);
  }
}

// Every block is written whole: the destination holds ceil(w / 4) * 4
// pixels a row and ceil(h / 4) * 4 rows.
void decompress(Kind k, const unsigned char *src, int w, int h, int pitch, unsigned char *dst)
{
  if (w <= 0 || h <= 0) return;
  const int bsz = k <= DXT1A ? 8 : 16, bw = (w + 3) / 4, bh = (h + 3) / 4;
  Rgba px[16];
  for (int by = 0; by < bh; by++)
    for (int bx = 0; bx < bw; bx++)
    {
      decode_block(k, src + ((size_t)by * bw + bx) * bsz, px);
      for (int y = 0; y < 4; y++) memcpy(dst + (size_t)(by * 4 + y) * pitch + bx * 16, px + y * 4, sizeof(Rgba) * 4);
    }
}

// `row_pitch` is the byte width of a decoded row of blocks, lw * 4: `tmp`
// holds four such rows, and each row of blocks gives two output rows of
// lw / 2 pixels, so dst advances by row_pitch a row of blocks and the
// output is a tightly packed (lw / 2) x (lh / 2) image.
void decompress_half(Kind k, const unsigned char *src, int lw, int lh, int row_pitch, unsigned char *dst, unsigned char *tmp)
{
  if (!(lw >= 4 && (lw & 3) == 0 && (lh & 3) == 0 && (row_pitch == lw * 4)))
  {
    ZAR_ASSERT_FAIL("lw >= 4 && (lw&3) == 0 && (lh&3) == 0 && (row_pitch == lw*4)");
    return;
  }
  const int bsz = k <= DXT1A ? 8 : 16, bw = lw / 4, bh = lh / 4, ow = lw / 2;
  Rgba *rows = (Rgba *)tmp;
  for (int by = 0; by < bh; by++)
  {
    decode_block_row(k, src + (size_t)by * bw * bsz, bw, rows);
    for (int y = 0; y < 2; y++)
    {
      const Rgba *a = rows + (size_t)(2 * y) * lw, *b = a + lw;
      unsigned char *o = dst + (size_t)by * row_pitch + (size_t)y * ow * 4;
      for (int x = 0; x < ow; x++)
      {
        const Rgba &p0 = a[2 * x], &p1 = a[2 * x + 1], &p2 = b[2 * x], &p3 = b[2 * x + 1];
        o[x * 4 + 0] = (unsigned char)((p0.b + p1.b + p2.b + p3.b) >> 2);
        o[x * 4 + 1] = (unsigned char)((p0.g + p1.g + p2.g + p3.g) >> 2);
        o[x * 4 + 2] = (unsigned char)((p0.r + p1.r + p2.r + p3.r) >> 2);
        o[x * 4 + 3] = (unsigned char)((p0.a + p1.a + p2.a + p3.a) >> 2);
      }
    }
  }
}
} // namespace

void decompress_dxt1(const unsigned char *src, int w, int h, int dst_pitch, unsigned char *dst)
{
  decompress(DXT1, src, w, h, dst_pitch, dst);
}
void decompress_dxt1a(const unsigned char *src, int w, int h, int dst_pitch, unsigned char *dst)
{
  decompress(DXT1A, src, w, h, dst_pitch, dst);
}
void decompress_dxt(const unsigned char *src, int w, int h, int dst_pitch, unsigned char *dst, bool is_dxt1)
{
  decompress(is_dxt1 ? DXT1 : DXT5, src, w, h, dst_pitch, dst);
}
void decompress_dxt3(const unsigned char *src, int w, int h, int dst_pitch, unsigned char *dst)
{
  decompress(DXT3, src, w, h, dst_pitch, dst);
}
void decompress_dxt5(const unsigned char *src, int w, int h, int dst_pitch, unsigned char *dst)
{
  decompress(DXT5, src, w, h, dst_pitch, dst);
}
void decompress_dxt1_downsample4x(const unsigned char *src, int lw, int lh, int row_pitch, unsigned char *dst, unsigned char *tmp)
{
  decompress_half(DXT1A, src, lw, lh, row_pitch, dst, tmp);
}
void decompress_dxt3_downsample4x(const unsigned char *src, int lw, int lh, int row_pitch, unsigned char *dst, unsigned char *tmp)
{
  decompress_half(DXT3, src, lw, lh, row_pitch, dst, tmp);
}
void decompress_dxt5_downsample4x(const unsigned char *src, int lw, int lh, int row_pitch, unsigned char *dst, unsigned char *tmp)
{
  decompress_half(DXT5, src, lw, lh, row_pitch, dst, tmp);
}
