// The script math table's generator and the Gaussian tables behind gauss_rnd.
#include <gtest/gtest.h>

#include <math/mathRandom.h>

#include <math.h>

TEST(MathRandom, GaussTablesFollowTheirQuantiles)
{
  const double sigma[3] = {0.3, 0.2, 0.1};
  // Telling rows: (table, entry, slope, base).
  struct Row
  {
    int n, i;
    float slope, base;
  } rows[] = {{0, 0, 0.00157237f, -1},           {0, 128, 2.28875e-5f, -0.000122f}, {0, 255, 0.001632691f, 0.7910156f},
              {1, 0, 0.00365591f, -1},           {1, 255, 0.003689289f, 0.527771f}, {2, 0, 0.005734205f, -1},
              {2, 255, 0.005750895f, 0.2638855f}};
  for (const Row &r : rows)
  {
    const float *e = _gauss_table[r.n * 256 + r.i];
    EXPECT_NEAR(e[0], r.slope, 1e-4) << r.n << "/" << r.i;
    EXPECT_NEAR(e[1], r.base, 1e-2) << r.n << "/" << r.i;
  }
  for (int n = 0; n < 3; n++)
  {
    // Each entry ends where the next begins; the last one at 1.
    for (int i = 0; i < 255; i++)
      EXPECT_NEAR(_gauss_table[n * 256 + i][1] + 128 * _gauss_table[n * 256 + i][0], _gauss_table[n * 256 + i + 1][1], 1e-6);
    EXPECT_NEAR(_gauss_table[n * 256 + 255][1] + 128 * _gauss_table[n * 256 + 255][0], 1.0, 1e-6);

    // Drawn values stay in [-1, 1) with the table's spread.
    double sum = 0, sq = 0;
    const int count = 20000;
    math_init_rnd(12345);
    for (int k = 0; k < count; k++)
    {
      float x = math_gauss_rnd(n);
      ASSERT_GE(x, -1.0f);
      ASSERT_LT(x, 1.0f);
      sum += x, sq += x * x;
    }
    double mean = sum / count, sd = sqrt(sq / count - mean * mean);
    EXPECT_NEAR(mean, 0, 0.01);
    // The first and last slices stretch to -1 and 1, which widens the spread a little.
    EXPECT_NEAR(sd, sigma[n], sigma[n] * 0.2);
  }
  math_init_rnd(1233453241u);
}
