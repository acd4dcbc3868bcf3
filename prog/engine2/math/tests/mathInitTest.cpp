// init_math changes the calling thread's floating-point mode, so it runs in a
// thread of its own here and the test's thread must come out unchanged.
#include <math/mathInit.h>
#include <math/perlinNoise.h>
#include <gtest/gtest.h>
#include <thread>
#include <xmmintrin.h>

TEST(MathInit, SetsFlushToZeroDenormalsAreZeroAndRoundToNearestOnItsThreadOnly)
{
  perlin_noise::init_noise(7); // so that the start-up tables are told apart
  const unsigned before = _mm_getcsr();
  unsigned after = 0, masksBefore = 0;
  float product = -1, sum = -1, rounded = -1;
  std::thread th(
      [&]
      {
        // Start from round-up, no flushing and one exception unmasked... no: keep
        // masks as they are, only record them.
        _mm_setcsr((_mm_getcsr() & ~0xE040u) | 0x4000u); // round up, FZ and DAZ off
        masksBefore = _mm_getcsr() & 0x1F80u;
        init_math();
        after = _mm_getcsr();
        volatile float denormal = 1e-40f, one = 1.0f, tiny = 1e-30f;
        product = denormal * one; // DAZ: a denormal input reads as zero
        sum = tiny * tiny;        // FZ: a denormal result becomes zero
        volatile float third = 1.0f / 3.0f;
        rounded = third;
      });
  th.join();

  EXPECT_EQ(after & 0x6000u, 0u); // round to nearest
  EXPECT_NE(after & 0x8000u, 0u); // flush to zero
  EXPECT_NE(after & 0x0040u, 0u); // denormals are zero
  EXPECT_EQ(after & 0x1F80u, masksBefore);
  EXPECT_EQ(product, 0.f);
  EXPECT_EQ(sum, 0.f);
  volatile float num = 1.0f, den = 3.0f;
  EXPECT_EQ(rounded, num / den);

  EXPECT_EQ(_mm_getcsr(), before);
  volatile float denormal = 1e-40f, one = 1.0f;
  EXPECT_NE(denormal * one, 0.f);

  // The noise tables were built from the start-up seed.
  int p[256];
  for (int i = 0; i < 256; i++) p[i] = perlin_noise::Perm(i);
  perlin_noise::init_noise(1120272305);
  for (int i = 0; i < 256; i++) EXPECT_EQ(perlin_noise::Perm(i), p[i]);
}
