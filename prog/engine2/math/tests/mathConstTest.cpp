// Global constants and the script math generator.
#include <math/mathConst.h>
#include <math/mathRandom.h>
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

template<typename T, typename B> static B bits_of(T v)
{
  // B must be as large as T, because sizeof(b) bytes are read from v. The bits are compared
  // because a NaN is unequal even to itself.
  B b;
  memcpy(&b, &v, sizeof(b));
  return b;
}

TEST(MathConst, NaNPatternsAndTables)
{
  EXPECT_EQ((bits_of<float, uint32_t>(realQNaN)), 0xffffffffu);
  EXPECT_EQ((bits_of<float, uint32_t>(realSNaN)), 0xffbfffffu);
  EXPECT_EQ((bits_of<double, uint64_t>(doubleQNaN)), 0xffffffffffffffffull);
  EXPECT_EQ((bits_of<double, uint64_t>(doubleSNaN)), 0xfff7ffffffffffffull);

  // Nine colours of three floats are walked as 27 consecutive floats. In the directional set the
  // last float holds the quiet NaN pattern instead of zero, so it is checked by its bits.
  const float *sh = &SH3Lighting::ZERO.sh[0].r, *dir = &SHDirLighting::ZERO.sh[0].r;
  for (int i = 0; i < 27; i++) EXPECT_EQ(sh[i], 0.f) << i;
  for (int i = 0; i < 26; i++) EXPECT_EQ(dir[i], 0.f) << i;
  EXPECT_EQ((bits_of<float, uint32_t>(dir[26])), 0xffffffffu);

  EXPECT_EQ(zar_gamma, 2.2f);
  EXPECT_EQ(zar_byte_to_real[0], 0.f);
  EXPECT_EQ(zar_byte_to_real[255], 1.f);
  EXPECT_FLOAT_EQ(zar_byte_to_real[51], 0.2f);
  EXPECT_EQ(zar_byte_to_linear[0], 0.f);
  EXPECT_EQ(zar_byte_to_linear[255], 1.f);
  EXPECT_NEAR(zar_byte_to_linear[128], pow(128 / 255.0, 2.2), 1e-6);
  // Bit-exact i * (1/255f), which differs from i / 255.0f in many entries.
  const volatile float inv255 = 1.0f / 255.0f;
  // Counts the entries where multiplying and dividing disagree; at least one must, or the exact
  // comparison could not tell the two formulas apart.
  int differs = 0;
  for (int i = 1; i < 255; i++)
  {
    EXPECT_EQ(zar_byte_to_real[i], float(i) * inv255) << i;
    differs += zar_byte_to_real[i] != float(i) / 255.0f;
  }
  EXPECT_GT(differs, 0);
}

TEST(MathRandom, SequenceFromTheStartSeedAndAfterInit)
{
  // Module-wide state: this test owns it, and checks the start value first.
  EXPECT_EQ(math_rnd_seed(), 1233453241u);

  math_init_rnd(0);
  EXPECT_EQ(math_rnd(), 0); // seed becomes 12345, 12345 >> 16 = 0
  EXPECT_EQ(math_rnd_seed(), 12345u);

  // The same recurrence worked by hand in 64-bit arithmetic.
  uint64_t s = 777;
  math_init_rnd(777);
  for (int i = 0; i < 1000; i++)
  {
    // The mask keeps the state modulo 2^32, as unsigned 32-bit arithmetic does. The draw is bits
    // 16 to 30, so n runs from 0 to 32767.
    s = (s * 1103515245ull + 12345ull) & 0xffffffffull;
    int n = int((s >> 16) & 0x7fff);
    // The three functions take turns on one sequence, so each must advance the shared seed by
    // exactly one step.
    switch (i % 3)
    {
      case 0:
        ASSERT_EQ(math_rnd(), n);
        break;
      case 1:
        ASSERT_EQ(math_frnd(), n / 32768.0f);
        break;
      default:
        // Maps n = 0 to -1 and n = 32767 to 32766 / 32768, so 1 is never reached.
        ASSERT_EQ(math_srnd(), (2 * n - 32768) / 32768.0f);
        break;
    }
  }
  EXPECT_EQ(math_rnd_seed(), uint32_t(s));
}

TEST(MathRandom, Ranges)
{
  math_init_rnd(12345);
  // The extremes start at the opposite ends of the ranges, so draws have to move them before the
  // last two checks can pass.
  float fmin = 1, fmax = 0, smin = 1, smax = -1;
  for (int i = 0; i < 20000; i++)
  {
    float f = math_frnd(), s = math_srnd();
    fmin = fminf(fmin, f), fmax = fmaxf(fmax, f), smin = fminf(smin, s), smax = fmaxf(smax, s);
  }
  EXPECT_GE(fmin, 0.f);
  EXPECT_LT(fmax, 1.f);
  EXPECT_GE(smin, -1.f);
  EXPECT_LT(smax, 1.f);
  EXPECT_LT(smin, -0.99f);
  EXPECT_GT(fmax, 0.99f);
}
