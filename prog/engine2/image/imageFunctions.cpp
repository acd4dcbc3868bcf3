// Image halving for generated mip levels: 2x2 and pair averages on SSE2, and
// a separable 12-tap Kaiser-windowed sinc filter.
//
// The Kaiser filter runs in place with little scratch memory, since its
// callers keep the image in one fixed working block: the horizontal pass
// rewrites each row into the compact half-width layout (row r lands at or
// before where it was read from), the vertical pass works in column strips,
// each copied out whole before its results overwrite the same columns.
#include <image/imageFunctions.h>

#include <emmintrin.h>
#include <math.h>
#include <string.h>

namespace imagefunctions
{
namespace
{
// Modified Bessel function of the first kind, order 0 (series).
double bessel_i0(double x)
{
  double sum = 1, term = 1, q = x * x / 4;
  for (int k = 1; k < 64 && term > sum * 1e-12; k++)
  {
    term *= q / ((double)k * k);
    sum += term;
  }
  return sum;
}

inline int clampi(int v, int lo, int hi)
{
  return v < lo ? lo : v > hi ? hi : v;
}

// One output pixel from 12 source pixels at `stride` bytes apart (edges
// clamped), the four channels at once; k holds each weight in all lanes.
inline __m128 widen(const unsigned char *p)
{
  int v;
  memcpy(&v, p, 4);
  const __m128i zero = _mm_setzero_si128();
  return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero), zero));
}

inline void filter12(const unsigned char *line, int count, int stride, int first, const __m128 *k, unsigned char *out)
{
  __m128 acc = _mm_setzero_ps();
  if (first >= 0 && first + KAISER_TAPS <= count)
  {
    const unsigned char *p = line + first * stride;
    for (int t = 0; t < KAISER_TAPS; t++, p += stride) acc = _mm_add_ps(acc, _mm_mul_ps(widen(p), k[t]));
  }
  else
    for (int t = 0; t < KAISER_TAPS; t++)
      acc = _mm_add_ps(acc, _mm_mul_ps(widen(line + clampi(first + t, 0, count - 1) * stride), k[t]));
  // Round half up, then saturate to 0..255 (negative lobes may undershoot).
  const __m128i i = _mm_cvttps_epi32(_mm_add_ps(acc, _mm_set1_ps(0.5f)));
  const __m128i b = _mm_packus_epi16(_mm_packs_epi32(i, i), _mm_setzero_si128());
  const int v = _mm_cvtsi128_si32(b);
  memcpy(out, &v, 4);
}
} // namespace

void prepare_kaiser_kernel(float alpha, float stretch, float *kernel)
{
  const double half_width = 3.0; // in output pixels: 6 source pixels each side
  const double norm = bessel_i0(alpha);
  for (int s = 0; s < KAISER_SUBPOS; s++)
  {
    double w[KAISER_TAPS], sum = 0;
    for (int t = 0; t < KAISER_TAPS; t++)
    {
      const double x = (t - 5 - s / (double)KAISER_SUBPOS) / 2.0; // output-pixel units
      const double r = x / half_width;
      const double win = r * r < 1 ? bessel_i0(alpha * sqrt(1 - r * r)) / norm : 0;
      const double a = M_PI * x * stretch;
      const double sinc = fabs(a) < 1e-9 ? 1 : sin(a) / a;
      w[t] = sinc * win;
      sum += w[t];
    }
    for (int t = 0; t < KAISER_TAPS; t++) kernel[t * KAISER_SUBPOS + s] = (float)(sum != 0 ? w[t] / sum : t == 5);
  }
}

void kaiser_downsample(int dst_w, int dst_h, unsigned char *src, unsigned char *dst, float *kernel, void *scratch)
{
  if (dst_w < 1 || dst_h < 1) return;
  const int sw = dst_w * 2, sh = dst_h * 2;
  __m128 k[KAISER_TAPS];
  for (int t = 0; t < KAISER_TAPS; t++) k[t] = _mm_set1_ps(kernel[t * KAISER_SUBPOS + KAISER_SUBPOS / 2]);
  unsigned char *tmp = (unsigned char *)scratch;

  // Horizontal: source row r into the compact row r of dst_w pixels.
  for (int r = 0; r < sh; r++)
  {
    memcpy(tmp, src + (size_t)r * sw * 4, (size_t)sw * 4);
    unsigned char *out = src + (size_t)r * dst_w * 4;
    for (int x = 0; x < dst_w; x++) filter12(tmp, sw, 4, 2 * x - 5, k, out + x * 4);
  }

  // Vertical, in strips of g columns.
  int g = dst_w / 2;
  if (g > 16) g = 16;
  if (g < 1) g = 1;
  const size_t row = (size_t)dst_w * 4;
  for (int x0 = 0; x0 < dst_w; x0 += g)
  {
    const int n = dst_w - x0 < g ? dst_w - x0 : g;
    for (int r = 0; r < sh; r++) memcpy(tmp + (size_t)r * n * 4, src + r * row + (size_t)x0 * 4, (size_t)n * 4);
    for (int y = 0; y < dst_h; y++)
      for (int x = 0; x < n; x++) filter12(tmp + x * 4, sh, n * 4, 2 * y - 5, k, dst + y * row + (size_t)(x0 + x) * 4);
  }
}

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
      const __m128i sum = _mm_srli_epi16(_mm_unpacklo_epi64(s0, s1), 2);
      _mm_storel_epi64((__m128i *)(o + x * 4), _mm_packus_epi16(sum, zero));
    }
    for (; x < dst_w; x++)
      for (int c = 0; c < 4; c++)
        o[x * 4 + c] = (unsigned char)((a[x * 8 + c] + a[x * 8 + 4 + c] + b[x * 8 + c] + b[x * 8 + 4 + c]) >> 2);
  }
}

void downsample4x_simdu(unsigned char *dst, unsigned char *src, int dst_w, int dst_h)
{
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

void downsample2x_simdu(unsigned char *dst, unsigned char *src, int n)
{
  for (int i = 0; i < n; i++)
    for (int c = 0; c < 4; c++) dst[i * 4 + c] = (unsigned char)((src[i * 8 + c] + src[i * 8 + 4 + c]) >> 1);
}
} // namespace imagefunctions
