// Four sincosf at a time. libm's FMA build of sincosf takes |y| below 2^-12
// as sin y = y, cos y = 1; below 0.8125 (the first float exponent and
// mantissa bits over pi/4) the polynomial of y itself; below 120 it takes
// n = y 2/pi rounded, r = y - n pi/2, the polynomial of r with the sine's
// sign and the cosine's coefficients picked by the quadrant, and sine and
// cosine swapped in odd ones. The lanes do exactly those double operations,
// fused where it fuses them; larger angles, infinities and NaNs go to
// sincosf itself.
#include <commonFx/fxSinCos.h>

#include <math.h>
#include <stdint.h>
#include <string.h>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define FX_SINCOS_LANES 1
#endif

namespace fxsim
{
namespace
{
#if FX_SINCOS_LANES
const double HPI_INV = 0x1.45f306dc9c883p+23; // 2/pi scaled by 2^24: n comes out of the integer's top byte
const double HPI = 0x1.921fb54442d18p+0;
// The polynomials of quadrants 0 and 1; quadrants 2 and 3 negate the
// cosine's coefficients.
const double C0 = 1, C1 = -0x1.ffffffd0c621cp-2, C2 = 0x1.55553e1068f19p-5, C3 = -0x1.6c087e89a359dp-10,
             C4 = 0x1.99343027bf8c3p-16;
const double S1 = -0x1.555545995a603p-3, S2 = 0x1.1107605230bc4p-7, S3 = -0x1.994eb3774cf24p-13;

// False, writing nothing, when a lane needs sincosf's own large-angle path.
__attribute__((target("avx2,fma"))) bool sincos4(const float *a, int stride, float *s_out, float *c_out)
{
  const __m128 y = _mm_setr_ps(a[0], a[stride], a[2 * stride], a[3 * stride]);
  const __m128i top = _mm_and_si128(_mm_srli_epi32(_mm_castps_si128(y), 20), _mm_set1_epi32(0x7ff));
  if (_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(top, _mm_set1_epi32(0x42e))))) return false;
  const __m256d x = _mm256_cvtps_pd(y);
  __m128i n =
      _mm_srai_epi32(_mm_add_epi32(_mm256_cvttpd_epi32(_mm256_mul_pd(x, _mm256_set1_pd(HPI_INV))), _mm_set1_epi32(0x800000)), 24);
  n = _mm_and_si128(n, _mm_cmpgt_epi32(top, _mm_set1_epi32(0x3f3))); // below 0.8125: y itself, quadrant 0
  const __m256d r = _mm256_fnmadd_pd(_mm256_cvtepi32_pd(n), _mm256_set1_pd(HPI), x);

  // Sign bits: the sine's in quadrants 1 and 2, the cosine coefficients' in 2 and 3.
  const __m256i n64 = _mm256_cvtepi32_epi64(n);
  const __m256d sinNeg = _mm256_castsi256_pd(
      _mm256_slli_epi64(_mm256_and_si256(_mm256_add_epi64(n64, _mm256_set1_epi64x(1)), _mm256_set1_epi64x(2)), 62));
  const __m256d cosNeg = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_and_si256(n64, _mm256_set1_epi64x(2)), 62));

  const __m256d xs = _mm256_xor_pd(r, sinNeg); // r times the quadrant's sign, exactly
  const __m256d x2 = _mm256_mul_pd(r, r);
  const __m256d x3 = _mm256_mul_pd(x2, xs), x4 = _mm256_mul_pd(x2, x2);
  const __m256d x5 = _mm256_mul_pd(x2, x3), x6 = _mm256_mul_pd(x2, x4);
  const __m256d s1 = _mm256_fmadd_pd(x2, _mm256_set1_pd(S3), _mm256_set1_pd(S2));
  const __m256d c2 = _mm256_fmadd_pd(x2, _mm256_xor_pd(_mm256_set1_pd(C4), cosNeg), _mm256_xor_pd(_mm256_set1_pd(C3), cosNeg));
  const __m256d c1 = _mm256_fmadd_pd(x2, _mm256_xor_pd(_mm256_set1_pd(C1), cosNeg), _mm256_xor_pd(_mm256_set1_pd(C0), cosNeg));
  const __m256d s = _mm256_fmadd_pd(x3, _mm256_set1_pd(S1), xs);
  const __m256d c = _mm256_fmadd_pd(x4, _mm256_xor_pd(_mm256_set1_pd(C2), cosNeg), c1);
  const __m128 sf = _mm256_cvtpd_ps(_mm256_fmadd_pd(s1, x5, s)), cf = _mm256_cvtpd_ps(_mm256_fmadd_pd(c2, x6, c));

  const __m128 odd = _mm_castsi128_ps(_mm_slli_epi32(n, 31));
  const __m128 tiny = _mm_castsi128_ps(_mm_cmplt_epi32(top, _mm_set1_epi32(0x398)));
  _mm_storeu_ps(s_out, _mm_blendv_ps(_mm_blendv_ps(sf, cf, odd), y, tiny));
  _mm_storeu_ps(c_out, _mm_blendv_ps(_mm_blendv_ps(cf, sf, odd), _mm_set1_ps(1.f), tiny));
  return true;
}

bool same_bits(float a, float b)
{
  return memcmp(&a, &b, sizeof a) == 0;
}

// The lanes against sincosf on each path's edges and a sweep over the whole
// lane range.
bool lanes_match()
{
  float a[4 * 64 + 40] = {0.f,      -0.f,    1e-30f,  2.4e-4f,  2.45e-4f, -2.45e-4f, 0.5f,    0.785f,
                          0.7854f,  0.81f,   0.8125f, -0.8125f, 1,        1.5708f,   2.3562f, 3.1416f,
                          -3.1416f, 4.7124f, 6.2832f, 10,       -33.3f,   100,       119.99f, -119.99f};
  int n = 24;
  for (int i = 0; i < 4 * 64; i++) a[n++] = -119.5f + i * (239.f / 256.f) + i * 1e-3f;
  n &= ~3;
  for (int i = 0; i < n; i += 4)
  {
    float s[4], c[4];
    if (!sincos4(a + i, 1, s, c)) return false;
    for (int j = 0; j < 4; j++)
    {
      float es, ec;
      sincosf(a[i + j], &es, &ec);
      if (!same_bits(s[j], es) || !same_bits(c[j], ec)) return false;
    }
  }
  return true;
}
#endif
} // namespace

bool sincos_vectorized()
{
#if FX_SINCOS_LANES
  static const bool on = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && lanes_match();
  return on;
#else
  return false;
#endif
}

void sincos_strided(const float *angle, int stride, int n, float *sin_out, float *cos_out)
{
  int i = 0;
#if FX_SINCOS_LANES
  if (sincos_vectorized())
    for (; i + 4 <= n; i += 4)
      if (!sincos4(angle + (size_t)i * stride, stride, sin_out + i, cos_out + i))
        for (int j = i; j < i + 4; j++) sincosf(angle[(size_t)j * stride], &sin_out[j], &cos_out[j]);
#endif
  for (; i < n; i++) sincosf(angle[(size_t)i * stride], &sin_out[i], &cos_out[i]);
}
} // namespace fxsim
