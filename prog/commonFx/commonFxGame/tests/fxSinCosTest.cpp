// The four-lane sines and cosines of the particle fills against libm's
// sincosf, bit for bit.
#include <commonFx/fxSinCos.h>

#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <vector>

namespace
{
float from_bits(uint32_t b)
{
  float f;
  memcpy(&f, &b, sizeof f);
  return f;
}
uint32_t bits_of(float f)
{
  uint32_t b;
  memcpy(&b, &f, sizeof b);
  return b;
}

TEST(FxSinCos, LanesGiveSincosfBitsOnEveryPath)
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
  {
    EXPECT_TRUE(fxsim::sincos_vectorized()) << "the lanes disagreed with sincosf at first use";
  }
#endif
  // Each path's edges: zero and denormals, 2^-12, the polynomial of y up to
  // 0.8125 (past pi/4), the reduced range below 120, and what sincosf takes
  // itself (larger, infinite, NaN) mixed into lanes with the others.
  std::vector<float> a;
  for (const uint32_t edge :
       {0x00000000u, 0x00000001u, 0x007FFFFFu, 0x397FFFFFu, 0x39800000u, 0x3F490FDBu, 0x3F4FFFFFu, 0x3F500000u, 0x3FC90FDBu,
        0x40490FDBu, 0x42EFFFFFu, 0x42F00000u, 0x4B000000u, 0x7F800000u, 0x7FC00000u})
    for (const uint32_t sign : {0u, 0x80000000u}) a.push_back(from_bits(edge | sign));
  // A sweep of bit patterns over every exponent up to 128.
  for (uint32_t b = 0; b <= 0x43000000u; b += 997) a.push_back(from_bits(b)), a.push_back(-from_bits(b));
  a.push_back(0.5f); // an odd count: the last lanes go one by one

  // The angles three floats apart, as they sit in the particle records.
  const int n = (int)a.size(), STRIDE = 3;
  std::vector<float> spaced((size_t)n * STRIDE, 7.f), s(n), c(n);
  for (int i = 0; i < n; i++) spaced[(size_t)i * STRIDE] = a[i];
  fxsim::sincos_strided(spaced.data(), STRIDE, n, s.data(), c.data());
  int bad = 0;
  for (int i = 0; i < n && bad < 5; i++)
  {
    float es, ec;
    sincosf(a[i], &es, &ec);
    if (bits_of(s[i]) != bits_of(es) || bits_of(c[i]) != bits_of(ec))
    {
      ADD_FAILURE() << "angle " << a[i] << " (0x" << std::hex << bits_of(a[i]) << "): " << s[i] << ", " << c[i] << " against "
                    << es << ", " << ec;
      bad++;
    }
  }
}
} // namespace
