// Image halving for generated mip levels: 2x2 and pair averages on SSE2, and
// a separable 12-tap Kaiser-windowed sinc filter.
//
// The Kaiser filter runs in place with little scratch memory, since its
// callers keep the image in one fixed working block: the horizontal pass
// rewrites each row into the compact half-width layout (row r lands at or
// before where it was read from), the vertical pass works in column strips,
// each copied out whole before its results overwrite the same columns.
#include <image/imageFunctions.h>

#include <math/mathConst.h>
#include <memory/memAlloc.h>

#include <emmintrin.h>
#include <stdint.h>
#include <math.h>
#include <string.h>

namespace imagefunctions
{
namespace
{
// Modified Bessel function of the first kind, order 0: the series summed
// until a term is at most 1e-6 of the running sum.
float bessel_i0(float x)
{
  float sum = 1, term = 1;
  const float q = x / 2;
  for (int k = 1; k < 100; k++)
  {
    // Each term is the previous one times (q / k) squared, which avoids separate powers and
    // factorials. For x = 2, q is 1 and the terms run 1, 1, 0.25, 0.0278, adding up to about 2.28.
    const float t = q / k;
    term *= t * t;
    sum += term;
    if (term <= sum * 1e-6f) break;
  }
  return sum;
}

// Repeats the edge pixel for taps that fall outside the line: with 8 pixels, index -5 reads pixel
// 0 and index 9 reads pixel 7.
inline int clampi(int v, int lo, int hi)
{
  return v < lo ? lo : v > hi ? hi : v;
}

// One output pixel from 12 source pixels at `stride` bytes apart (edges
// clamped), the four channels at once; k holds each weight in all lanes.
inline __m128 widen(const unsigned char *p)
{
  int v;
  // Copies exactly four bytes, so the pixel needs no alignment and nothing past the end of the
  // line is read.
  memcpy(&v, p, 4);
  const __m128i zero = _mm_setzero_si128();
  return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero), zero));
}

inline void filter12(const unsigned char *line, int count, int stride, int first, const __m128 *k, unsigned char *out)
{
  __m128 acc = _mm_setzero_ps();
  // Away from the edges all taps lie inside the line and the clamp can be skipped. A line shorter
  // than KAISER_TAPS always takes the clamped branch.
  if (first >= 0 && first + KAISER_TAPS <= count)
  {
    const unsigned char *p = line + first * stride;
    for (int t = 0; t < KAISER_TAPS; t++, p += stride) acc = _mm_add_ps(acc, _mm_mul_ps(widen(p), k[t]));
  }
  else
    for (int t = 0; t < KAISER_TAPS; t++)
      acc = _mm_add_ps(acc, _mm_mul_ps(widen(line + clampi(first + t, 0, count - 1) * stride), k[t]));
  // Nearest, ties to even, then saturate to 0..255 (negative lobes undershoot).
  const __m128i i = _mm_cvtps_epi32(acc);
  // The two packs do the saturation: a sum of -3 becomes 0 and one of 300 becomes 255.
  const __m128i b = _mm_packus_epi16(_mm_packs_epi32(i, i), _mm_setzero_si128());
  const int v = _mm_cvtsi128_si32(b);
  memcpy(out, &v, 4);
}
} // namespace

// Fills KAISER_TAPS weights, each the average of a windowed sinc over the width of one source
// pixel. A larger alpha makes the window fall off faster, and stretch scales the sinc's argument;
// at 1 its zeros lie on whole destination pixels.
void prepare_kaiser_kernel(float alpha, float stretch, float *kernel)
{
  const float norm = bessel_i0(alpha);
  float total = 0;
  for (int i = 0; i < KAISER_TAPS; i++)
  {
    float sum = 0;
    for (int j = 0; j < KAISER_SUBPOS; j++)
    {
      // The centre lies between taps 5 and 6, and halving turns source pixels into destination
      // pixels. Tap 0 thus covers -3 to -2.5 and tap 11 covers 2.5 to 3, which just fills the
      // window's half-width of 3.
      const float x = ((j + 0.5f) / (float)KAISER_SUBPOS + i - 6) / 2; // in destination pixels
      const float r = (x / 3) * (x / 3);
      if (r > 1) continue;
      const float y = (float)M_PI * stretch * x;
      // Near zero the quotient is replaced by its series, 1 - y^2/6 + y^4/120, to avoid dividing
      // by a vanishing y.
      const float sinc = fabsf(y) < 0.0001f ? 1 + y * y * (y * y / 120 - 1.f / 6) : sinf(y) / y;
      sum += sinc * bessel_i0(alpha * sqrtf(1 - r)) / norm;
    }
    kernel[i] = sum * 0.03125f; // the mean of the 32 samples
    total += kernel[i];
  }
  // Weights that add up to 1 leave a flat colour unchanged. This also cancels any constant factor
  // applied to the samples above.
  for (int i = 0; i < KAISER_TAPS; i++) kernel[i] /= total;
}

// Sizes are those of the result; src holds twice as many pixels each way and is overwritten.
// scratch must hold the larger of one source row, dst_w * 8 bytes, and one strip, dst_h * 8 * g
// bytes. For a 64 x 64 result these are 512 and 8192. dst may be src itself.
int kaiser_downsample(int dst_w, int dst_h, unsigned char *src, unsigned char *dst, float *kernel, void *scratch)
{
  if (dst_w < 1 || dst_h < 1) return 0;
  const int sw = dst_w * 2, sh = dst_h * 2;
  __m128 k[KAISER_TAPS];
  for (int t = 0; t < KAISER_TAPS; t++) k[t] = _mm_set1_ps(kernel[t]);
  unsigned char *tmp = (unsigned char *)scratch;

  // Horizontal: source row r into the compact row r of dst_w pixels.
  for (int r = 0; r < sh; r++)
  {
    // The compact row can overlap the row it comes from, so the filter reads a copy. With 8-pixel
    // source rows, row 3 is read at byte 96 and written at byte 48, never reaching a row still to
    // be read.
    memcpy(tmp, src + (size_t)r * sw * 4, (size_t)sw * 4);
    unsigned char *out = src + (size_t)r * dst_w * 4;
    for (int x = 0; x < dst_w; x++) filter12(tmp, sw, 4, 2 * x - 5, k, out + x * 4);
  }

  // Vertical, in strips of g columns.
  int g = dst_w / 2;
  // The cap bounds the scratch a strip needs. A width of 5 gives g = 2 and strips of 2, 2 and 1
  // columns.
  if (g > 16) g = 16;
  if (g < 1) g = 1;
  const size_t row = (size_t)dst_w * 4;
  for (int x0 = 0; x0 < dst_w; x0 += g)
  {
    const int n = dst_w - x0 < g ? dst_w - x0 : g;
    // The strip is packed n pixels wide, so one step down a column is n * 4 bytes in the filter
    // below. Source and result rows have the same length, so writing a strip leaves the columns of
    // later strips intact.
    for (int r = 0; r < sh; r++) memcpy(tmp + (size_t)r * n * 4, src + r * row + (size_t)x0 * 4, (size_t)n * 4);
    for (int y = 0; y < dst_h; y++)
      for (int x = 0; x < n; x++) filter12(tmp + x * 4, sh, n * 4, 2 * y - 5, k, dst + y * row + (size_t)(x0 + x) * 4);
  }
  return 0;
}

// Averages each 2x2 square into one pixel; dst_w and dst_h are the result's size. The loads and
// stores accept unaligned addresses. dst may equal src, since each write lands at or before the
// pixels just read.
void downsample4x_simda(unsigned char *dst, unsigned char *src, int dst_w, int dst_h)
{
  const size_t src_row = (size_t)dst_w * 8;
  const __m128i zero = _mm_setzero_si128();
  for (int y = 0; y < dst_h; y++)
  {
    const unsigned char *a = src + (size_t)y * 2 * src_row, *b = a + src_row;
    unsigned char *o = dst + (size_t)y * dst_w * 4;
    int x = 0;
    for (; x + 2 <= dst_w; x += 2)
    {
      // Four source pixels of each row give two output pixels.
      const __m128i ra = _mm_loadu_si128((const __m128i *)(a + x * 8));
      const __m128i rb = _mm_loadu_si128((const __m128i *)(b + x * 8));
      const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(ra, zero), _mm_unpacklo_epi8(rb, zero));
      const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(ra, zero), _mm_unpackhi_epi8(rb, zero));
      // lo: pixels 0,1 as 8 words; hi: pixels 2,3. Add each pixel to its neighbour.
      const __m128i s0 = _mm_add_epi16(lo, _mm_srli_si128(lo, 8));
      const __m128i s1 = _mm_add_epi16(hi, _mm_srli_si128(hi, 8));
      // Four bytes add up to at most 1020, which fits a 16-bit lane. The shift rounds down: 10,
      // 20, 30 and 41 add up to 101 and give 25.
      const __m128i sum = _mm_srli_epi16(_mm_unpacklo_epi64(s0, s1), 2);
      _mm_storel_epi64((__m128i *)(o + x * 4), _mm_packus_epi16(sum, zero));
    }
    // Takes the last pixel of an odd width, with the same rounding down as the vector loop, so
    // both paths agree.
    for (; x < dst_w; x++)
      for (int c = 0; c < 4; c++)
        o[x * 4 + c] = (unsigned char)((a[x * 8 + c] + a[x * 8 + 4 + c] + b[x * 8 + c] + b[x * 8 + 4 + c]) >> 2);
  }
}

void downsample4x_simdu(unsigned char *dst, unsigned char *src, int dst_w, int dst_h)
{
  // A width of 1 has no pair for the vector loop, so it goes straight to the plain loop below; the
  // results are the same.
  if (dst_w >= 2)
  {
    downsample4x_simda(dst, src, dst_w, dst_h);
    return;
  }
  const size_t src_row = (size_t)dst_w * 8;
  for (int y = 0; y < dst_h; y++)
  {
    const unsigned char *a = src + (size_t)y * 2 * src_row, *b = a + src_row;
    unsigned char *o = dst + (size_t)y * dst_w * 4;
    for (int x = 0; x < dst_w; x++)
      for (int c = 0; c < 4; c++)
        o[x * 4 + c] = (unsigned char)((a[x * 8 + c] + a[x * 8 + 4 + c] + b[x * 8 + c] + b[x * 8 + 4 + c]) >> 2);
  }
}

// Averages pixels that follow each other in memory, so it serves an image one pixel high as well
// as one pixel wide. n counts output pixels, and src holds 2 * n. Halves round down: 10 and 11
// give 10.
void downsample2x_simdu(unsigned char *dst, unsigned char *src, int n)
{
  for (int i = 0; i < n; i++)
    for (int c = 0; c < 4; c++) dst[i * 4 + c] = (unsigned char)((src[i * 8 + c] + src[i * 8 + 4 + c]) >> 1);
}

// ---- Temporary images of the Kaiser filter ----

namespace
{
// 16-byte aligned on tmpmem; the block's own address sits just before it.
void *alloc_tmp(size_t bytes)
{
  // The extra bytes cover the stored address and the worst alignment shift. With 8-byte pointers,
  // a base of 0x1008 gives p = 0x1010, and the base is stored at 0x1008.
  char *base = (char *)tmpmem->alloc(bytes + 16 + sizeof(void *));
  char *p = (char *)(((uintptr_t)base + sizeof(void *) + 15) & ~(uintptr_t)15);
  memcpy(p - sizeof(void *), &base, sizeof(void *));
  return p;
}
} // namespace

float *kaiser_allocate_tmp_float_image(int w, int h)
{
  // w and h are the result's size. The buffer holds w x 2h pixels of four floats, which is what
  // the float filter's first pass writes.
  return (float *)alloc_tmp((size_t)w * 2 * h * 16);
}
unsigned char *kaiser_allocate_tmp_char_image(int w, int h)
{
  return (unsigned char *)alloc_tmp((size_t)w * 2 * h * 4);
}
// Takes only pointers from the two allocators above, since it reads the block's real address from
// just before tmp. Null is ignored.
void kaiser_free_tmp_image(void *tmp)
{
  if (!tmp) return;
  void *base;
  memcpy(&base, (char *)tmp - sizeof(void *), sizeof(void *));
  tmpmem->free(base);
}

// Float images: the first pass writes each filtered source row transposed
// into tmp (w x 2h pixels), the second filters its lines into dst's columns.
namespace
{
// Here stride counts floats, where filter12 counts bytes. The result is neither rounded nor
// clamped, so negative lobes and values above 1 pass through.
void filter_line_f(const float *line, int count, int stride, int first, const float *k, float *out)
{
  float acc[4] = {0, 0, 0, 0};
  for (int t = 0; t < KAISER_TAPS; t++)
  {
    const float *p = line + (size_t)clampi(first + t, 0, count - 1) * stride;
    for (int c = 0; c < 4; c++) acc[c] += k[t] * p[c];
  }
  memcpy(out, acc, sizeof(acc));
}
} // namespace

// Unlike the byte version, this leaves src untouched unless dst overlaps it. tmp needs the size
// given by kaiser_allocate_tmp_float_image(w, h). It is complete before dst is first written.
int kaiser_downsample(int w, int h, float *src, float *dst, float *kernel, float *tmp)
{
  if (w < 1 || h < 1) return 0;
  const int sw = 2 * w, sh = 2 * h;
  // Pixel x of filtered row r goes to x * sh + r, so each column becomes a contiguous line and the
  // second pass also steps one pixel at a time.
  for (int r = 0; r < sh; r++)
    for (int x = 0; x < w; x++) filter_line_f(src + (size_t)r * sw * 4, sw, 4, 2 * x - 5, kernel, tmp + ((size_t)x * sh + r) * 4);
  for (int x = 0; x < w; x++)
    for (int y = 0; y < h; y++) filter_line_f(tmp + (size_t)x * sh * 4, sh, 4, 2 * y - 5, kernel, dst + ((size_t)y * w + x) * 4);
  return 0;
}

// ---- Box reductions: the plain forms and the float images ----

void downsample4x_c(unsigned char *dst, unsigned char *src, int w, int h)
{
  const size_t src_row = (size_t)w * 8;
  for (int y = 0; y < h; y++)
  {
    const unsigned char *a = src + (size_t)y * 2 * src_row, *b = a + src_row;
    // Requests the next pair of source rows ahead of use, one hint per 128 bytes; the last row has
    // no following pair.
    if (y + 1 < h)
      for (size_t o = 0; o < src_row * 2; o += 128) __builtin_prefetch(a + src_row * 2 + o, 0, 0);
    unsigned char *out = dst + (size_t)y * w * 4;
    for (int x = 0; x < w; x++)
      for (int c = 0; c < 4; c++)
        out[x * 4 + c] = (unsigned char)((a[x * 8 + c] + a[x * 8 + 4 + c] + b[x * 8 + c] + b[x * 8 + 4 + c]) >> 2);
  }
}

void downsample4x_simda(float *dst, float *src, int w, int h)
{
  // Counts floats, not bytes: 2 * w pixels of four channels.
  const size_t src_row = (size_t)w * 8;
  for (int y = 0; y < h; y++)
  {
    const float *a = src + (size_t)y * 2 * src_row, *b = a + src_row;
    float *o = dst + (size_t)y * w * 4;
    const __m128 q = _mm_set1_ps(0.25f);
    for (int x = 0; x < w; x++)
    {
      const __m128 top = _mm_add_ps(_mm_loadu_ps(a + x * 8), _mm_loadu_ps(a + x * 8 + 4));
      const __m128 bottom = _mm_add_ps(_mm_loadu_ps(b + x * 8), _mm_loadu_ps(b + x * 8 + 4));
      _mm_storeu_ps(o + x * 4, _mm_mul_ps(_mm_add_ps(top, bottom), q));
    }
  }
}

void downsample4x_simdu(float *dst, float *src, int w, int h)
{
  downsample4x_simda(dst, src, w, h);
}

void downsample4x_c(float *dst, float *src, int w, int h)
{
  // Aligned buffers take the vector path. The two paths add the four values in a different order,
  // so the last bits of a result can differ.
  if (((uintptr_t)dst & 15) == 0 && ((uintptr_t)src & 15) == 0)
  {
    downsample4x_simda(dst, src, w, h);
    return;
  }
  const size_t src_row = (size_t)w * 8;
  for (int y = 0; y < h; y++)
  {
    const float *a = src + (size_t)y * 2 * src_row, *b = a + src_row;
    float *o = dst + (size_t)y * w * 4;
    for (int x = 0; x < w; x++)
      for (int c = 0; c < 4; c++) o[x * 4 + c] = (a[x * 8 + c] + a[x * 8 + 4 + c] + b[x * 8 + c] + b[x * 8 + 4 + c]) * 0.25f;
  }
}

void downsample2x_simdu(float *dst, float *src, int n)
{
  for (int i = 0; i < n; i++)
    for (int c = 0; c < 4; c++) dst[i * 4 + c] = (src[i * 8 + c] + src[i * 8 + 4 + c]) * 0.5f;
}

// ---- Conversions and gamma ----

namespace
{
const float INV255 = 1.0f / 255.0f;

// Rounds halves up: 0.5 becomes 127.5, then 128 after the added half and the truncation.
inline int trunc_clamp(float v)
{
  const float t = v * 255 + 0.5f;
  if (!(t > 0)) return 0; // NaN too
  return t >= 255 ? 255 : (int)t;
}

// Nearest, ties to even (the default rounding mode), saturated to 0..255.
inline __m128i round_sat4(__m128 v)
{
  // Clamping comes before the conversion because a float too large for an int converts to the most
  // negative one, which would later pack to 0 instead of 255. Ties differ from trunc_clamp: 126.5
  // gives 126 here and 127 there.
  const __m128i i = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.f)));
  return i;
}
inline void store4px(unsigned char *out, __m128i a, __m128i b, __m128i c, __m128i d)
{
  // The inputs are already within 0..255, so the packs only narrow them, keeping the order a, b,
  // c, d.
  const __m128i ab = _mm_packs_epi32(a, b), cd = _mm_packs_epi32(c, d);
  _mm_storeu_si128((__m128i *)out, _mm_packus_epi16(ab, cd));
}
inline __m128 load4f_bytes(const unsigned char *p)
{
  return _mm_mul_ps(widen(p), _mm_set1_ps(INV255));
}

__m128 log2_est(__m128 x)
{
  // The masks are made once, on first use.
  static const __m128i exp_mask = _mm_set1_epi32(0x7F800000), mant_mask = _mm_set1_epi32(0x007FFFFF);
  const __m128i xi = _mm_castps_si128(x);
  // The exponent field less its bias is the whole part of the logarithm. The sign bit is masked
  // off, and an input of 0 yields -127.
  const __m128 e = _mm_cvtepi32_ps(_mm_sub_epi32(_mm_srli_epi32(_mm_and_si128(xi, exp_mask), 23), _mm_set1_epi32(127)));
  // Putting the exponent of 1.0 over the mantissa bits gives m in [1, 2). The polynomial
  // approximates log2(m) / (m - 1), so the final product is exactly 0 at m = 1: for x = 8, e is 3
  // and the result is 3.
  const __m128 m = _mm_or_ps(_mm_castsi128_ps(_mm_and_si128(xi, mant_mask)), _mm_set1_ps(1.0f));
  __m128 p = _mm_set1_ps(-0.034436006f);
  p = _mm_add_ps(_mm_mul_ps(p, m), _mm_set1_ps(0.31821337f));
  p = _mm_add_ps(_mm_mul_ps(p, m), _mm_set1_ps(-1.2315303f));
  p = _mm_add_ps(_mm_mul_ps(p, m), _mm_set1_ps(2.5988452f));
  p = _mm_add_ps(_mm_mul_ps(p, m), _mm_set1_ps(-3.324199f));
  p = _mm_add_ps(_mm_mul_ps(p, m), _mm_set1_ps(3.11579f));
  return _mm_add_ps(_mm_mul_ps(p, _mm_sub_ps(m, _mm_set1_ps(1.0f))), e);
}

__m128 exp2_est(__m128 y)
{
  // Splits y into a whole n and a remainder f between 0 and 1, the range the polynomial covers. y
  // = 2.3 gives n = 2 and f = 0.3; y = 3 gives n = 2 and f = 1, because the tie goes to even.
  const __m128i n = _mm_cvtps_epi32(_mm_sub_ps(y, _mm_set1_ps(0.5f)));
  const __m128 f = _mm_sub_ps(y, _mm_cvtepi32_ps(n));
  __m128 p = _mm_set1_ps(0.013534167f);
  p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(0.052011464f));
  p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(0.24144275f));
  p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(0.69300383f));
  p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(1.0000026f));
  // Builds 2^n by writing n + 127 into the exponent bits, which works only while that sum stays
  // within 0..255. The caller's clamp ensures it.
  const __m128 two_n = _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(n, _mm_set1_epi32(127)), 23));
  return _mm_mul_ps(p, two_n);
}

// x >= 0 assumed (callers clamp); 0 gives a tiny positive value that rounds
// to byte 0.
__m128 approx_pow(__m128 x, __m128 p)
{
  const __m128 l = _mm_mul_ps(p, log2_est(x));
  // The limits keep n at -127 or above and 128 or below in exp2_est. The top end gives infinity,
  // which the byte conversions saturate to 255.
  return exp2_est(_mm_min_ps(_mm_max_ps(l, _mm_set1_ps(-126.99999f)), _mm_set1_ps(129.f)));
}

// Colour channels through the power, alpha as it is.
inline __m128 pow_colour(__m128 v, __m128 p)
{
  const __m128 powd = approx_pow(_mm_max_ps(v, _mm_setzero_ps()), p);
  // _mm_set_epi32 lists the highest lane first, so the -1 selects lane 3, the alpha.
  const __m128 alpha_mask = _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0));
  return _mm_or_ps(_mm_andnot_ps(alpha_mask, powd), _mm_and_ps(alpha_mask, v));
}
} // namespace

void convert_to_float_c(const unsigned char *src, float *dst, int n)
{
  for (int i = 0; i < n * 4; i++) dst[i] = zar_byte_to_real[src[i]];
}

void convert_to_float_simda(const unsigned char *src, float *dst, int n)
{
  for (int i = 0; i < n; i++) _mm_storeu_ps(dst + i * 4, load4f_bytes(src + i * 4));
}

void convert_from_float_c(const float *src, unsigned char *dst, int n)
{
  for (int i = 0; i < n * 4; i++) dst[i] = (unsigned char)trunc_clamp(src[i]);
}

void convert_from_float_simda(const float *src, unsigned char *dst, int n)
{
  const __m128 k = _mm_set1_ps(255.f);
  // Takes whole groups of four pixels, the amount one 16-byte store holds; n = 6 converts four.
  for (int i = 0; i + 4 <= n; i += 4)
    store4px(dst + i * 4, round_sat4(_mm_mul_ps(_mm_loadu_ps(src + i * 4), k)),
             round_sat4(_mm_mul_ps(_mm_loadu_ps(src + i * 4 + 4), k)), round_sat4(_mm_mul_ps(_mm_loadu_ps(src + i * 4 + 8), k)),
             round_sat4(_mm_mul_ps(_mm_loadu_ps(src + i * 4 + 12), k)));
}

void exponentiate4_c(const unsigned char *src, float *dst, int n, float power)
{
  float own[256];
  const float *table = zar_byte_to_linear;
  // A power within 0.001 of zar_gamma uses the ready table. Any other costs 254 powf calls however
  // small n is, and then one lookup per channel.
  if (fabsf(power - zar_gamma) > 0.001f)
  {
    // The end points are set directly, so black and white stay exactly 0 and 1.
    own[0] = 0, own[255] = 1;
    for (int i = 1; i < 255; i++) own[i] = powf(zar_byte_to_real[i], power);
    table = own;
  }
  for (int i = 0; i < n; i++)
  {
    for (int c = 0; c < 3; c++) dst[i * 4 + c] = table[src[i * 4 + c]];
    dst[i * 4 + 3] = zar_byte_to_real[src[i * 4 + 3]];
  }
}

// Uses the polynomial power, so colours can differ slightly from those of the table version; alpha
// is only scaled.
void exponentiate4_simda(const unsigned char *src, float *dst, int n, float power)
{
  const __m128 p = _mm_set1_ps(power);
  for (int i = 0; i < n; i++) _mm_storeu_ps(dst + i * 4, pow_colour(load4f_bytes(src + i * 4), p));
}

void exponentiate4_simdu(const unsigned char *src, float *dst, int n, float power)
{
  exponentiate4_simda(src, dst, n, power);
}

void convert_to_linear_c(const float *src, unsigned char *dst, int n, float power)
{
  for (int i = 0; i < n; i++)
  {
    // A negative colour with a fractional power gives NaN, which trunc_clamp turns into 0.
    for (int c = 0; c < 3; c++) dst[i * 4 + c] = (unsigned char)trunc_clamp(powf(src[i * 4 + c], power));
    dst[i * 4 + 3] = (unsigned char)trunc_clamp(src[i * 4 + 3]);
  }
}

void convert_to_linear_simda(const float *src, unsigned char *dst, int n, float power)
{
  const __m128 p = _mm_set1_ps(power), k = _mm_set1_ps(255.f);
  __m128i v[4];
  for (int i = 0; i + 4 <= n; i += 4)
  {
    // The power is taken on the 0..1 scale, before the multiplication by 255. As in
    // convert_from_float_simda, pixels are handled in whole groups of four.
    for (int j = 0; j < 4; j++) v[j] = round_sat4(_mm_mul_ps(pow_colour(_mm_loadu_ps(src + (i + j) * 4), p), k));
    store4px(dst + i * 4, v[0], v[1], v[2], v[3]);
  }
}

void downsample4x_simda_gamma_correct(unsigned char *dst, unsigned char *src, int w, int h)
{
  const size_t src_row = (size_t)w * 8;
  // Lanes are listed from alpha down to the first colour, so alpha gets the exponent 1.
  const __m128 inv_gamma = _mm_set_ps(1.f, 1 / zar_gamma, 1 / zar_gamma, 1 / zar_gamma), k = _mm_set1_ps(255.f);
  const __m128 q = _mm_set1_ps(0.25f);
  for (int y = 0; y < h; y++)
  {
    const unsigned char *a = src + (size_t)y * 2 * src_row, *b = a + src_row;
    unsigned char *o = dst + (size_t)y * w * 4;
    for (int x = 0; x < w; x++)
    {
      const unsigned char *px[4] = {a + x * 8, a + x * 8 + 4, b + x * 8, b + x * 8 + 4};
      __m128 sum = _mm_setzero_ps();
      // Colours are added in linear form and alpha as plain fractions. At a gamma of 2.2, two
      // black and two white pixels average 0.5 and come back as 186, where the plain box filter
      // gives 127.
      for (const unsigned char *p : px)
        sum = _mm_add_ps(sum, _mm_set_ps(zar_byte_to_real[p[3]], zar_byte_to_linear[p[2]], zar_byte_to_linear[p[1]],
                                         zar_byte_to_linear[p[0]]));
      const __m128 avg = _mm_mul_ps(sum, q);
      const __m128i r = round_sat4(_mm_mul_ps(approx_pow(_mm_max_ps(avg, _mm_setzero_ps()), inv_gamma), k));
      const int v = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(r, r), _mm_setzero_si128()));
      memcpy(o + x * 4, &v, 4);
    }
  }
}
} // namespace imagefunctions
