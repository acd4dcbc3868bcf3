// Gradient noise, its helpers and fractional Brownian motion.
#include <math/perlinNoise.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>
#include <string.h>
#include <vector>

using namespace perlin_noise;

namespace
{
struct Noise : testing::Test
{
  // The tables are shared by the whole module and some tests reseed them, so they are rebuilt
  // before each test and the order of tests does not matter.
  void SetUp() override { init_noise(1120272305); }
};

// Fractional Brownian motion summed here from its definition.
template<typename F> float fbm_direct(F noise_at_scale, float H, float lac, float octaves)
{
  // f is the frequency of the current octave, and each octave is weighted by f to the power -H.
  float value = 0, f = 1;
  int whole = (int)octaves;
  for (int i = 0; i < whole; i++, f *= lac) value += noise_at_scale(f) * powf(f, -H);
  // After the loop f already belongs to the next octave, which is added in part. With 2.5 octaves
  // and lacunarity 2, two whole octaves use f = 1 and 2, then half of the one at f = 4 follows.
  float rem = octaves - whole;
  if (rem > 0) value += rem * noise_at_scale(f) * powf(f, -H);
  return value;
}
} // namespace

TEST_F(Noise, TablesComeFromTheSeed)
{
  std::vector<int> seen(256, 0), first(256);
  for (int i = 0; i < 256; i++)
  {
    first[i] = Perm(i);
    ASSERT_GE(first[i], 0);
    ASSERT_LT(first[i], 256);
    seen[first[i]]++;
    // Indices 256 to 511 must repeat the first half.
    EXPECT_EQ(Perm(i + 256), first[i]);
  }
  // All values were in range, so a count of one for each proves that the table is a permutation of
  // 0 to 255.
  for (int i = 0; i < 256; i++) EXPECT_EQ(seen[i], 1) << i;

  const float v[3] = {0.3f, 1.7f, -2.2f};
  const float a = noise3(v);
  init_noise(7);
  int same = 0;
  for (int i = 0; i < 256; i++) same += Perm(i) == first[i];
  // Two unrelated permutations agree in about one place on average, so 16 leaves plenty of room.
  EXPECT_LT(same, 16);
  EXPECT_NE(noise3(v), a);
  // Going back to the first seed must restore the exact value, which shows that nothing of the
  // second seeding stays behind.
  init_noise(1120272305);
  EXPECT_EQ(noise3(v), a);
}

TEST_F(Noise, ZeroAtLatticePoints)
{
  for (int x = -3; x <= 3; x++)
    for (int y = -2; y <= 2; y++)
      for (int z : {-300, -1, 0, 1, 255, 256, 1000})
      {
        // At a lattice point the offset from its own corner is zero, and the fades give the other
        // corners no weight. Exact zero is therefore expected, also for negative cells and where
        // the index wraps at 256.
        const float v[3] = {(float)x, (float)y, (float)z};
        ASSERT_EQ(noise3(v), 0.f);
        ASSERT_EQ(noise2(v), 0.f);
        ASSERT_EQ(noise1(v[2]), 0.f);
        ASSERT_EQ(noise4((float)x, (float)y, (float)z, (float)(x - y)), 0.f);
      }
}

TEST_F(Noise, ContinuousAcrossCellsIncludingNegativeOnes)
{
  const float eps = 1e-4f;
  int nonzero = 0;
  // These boundaries include zero, negative cells and the wrap at 256. Truncating towards zero
  // instead of rounding down would make a jump at zero or below.
  for (float b : {-257.f, -2.f, -1.f, 0.f, 1.f, 3.f, 255.f, 256.f})
  {
    const float lo[3] = {b - eps, 0.37f, -0.61f}, hi[3] = {b + eps, 0.37f, -0.61f};
    EXPECT_NEAR(noise3(lo), noise3(hi), 1e-3f) << b;
    const float lo2[2] = {0.41f, b - eps}, hi2[2] = {0.41f, b + eps};
    EXPECT_NEAR(noise2(lo2), noise2(hi2), 1e-3f) << b;
    EXPECT_NEAR(noise1(b - eps), noise1(b + eps), 1e-3f) << b;
    EXPECT_NEAR(noise4(0.3f, 0.6f, b - eps, 0.2f), noise4(0.3f, 0.6f, b + eps, 0.2f), 1e-3f) << b;
    EXPECT_NEAR(noise4(0.3f, 0.6f, 0.2f, b - eps), noise4(0.3f, 0.6f, 0.2f, b + eps), 1e-3f) << b;
    // Noise that was zero everywhere would pass the continuity checks, so non-zero values are
    // counted too.
    nonzero += noise3(lo) != 0;
  }
  EXPECT_GT(nonzero, 4);

  // The field varies and stays within the usual bounds.
  float mn = 0, mx = 0;
  for (int i = 0; i < 2000; i++)
  {
    const float v[3] = {i * 0.173f - 100, i * 0.071f, i * -0.013f};
    float n3 = noise3(v), n4 = noise4(v[0], v[1], v[2], i * 0.05f);
    mn = fminf(mn, fminf(n3, n4)), mx = fmaxf(mx, fmaxf(n3, n4));
    ASSERT_LE(fabsf(n3), 1.1f);
    ASSERT_LE(fabsf(n4), 1.6f);
  }
  EXPECT_LT(mn, -0.2f);
  EXPECT_GT(mx, 0.2f);
}

// The improved 4D noise written out corner by corner, one branch per pick
// and sign: the vectorised noise4, in the build picked for this processor
// and in the baseline build, must give its bits exactly.
static float noise4_by_corners(float x, float y, float z, float w)
{
  // This table is fixed: init_noise has no influence on the reference.
  static const int perm[256] = {
      151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,  142, 8,   99,
      37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203, 117, 35,  11,  32,
      57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165, 71,  134, 139, 48,  27,  166,
      77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,  55,  46,  245, 40,  244, 102, 143, 54,
      65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,  18,  169, 200, 196, 135, 130, 116, 188, 159, 86,
      164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250, 124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212,
      207, 206, 59,  227, 47,  16,  58,  17,  182, 189, 28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,
      221, 153, 101, 155, 167, 43,  172, 9,   129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104,
      218, 246, 97,  228, 251, 34,  242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107,
      49,  192, 214, 31,  181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,
      222, 114, 67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180};
  auto P = [](int i) { return perm[i & 255]; };
  // Converting a float outside the int range, or a NaN, to int is undefined, so the range is
  // tested first; NaN fails the comparison and also gets cell 0. The mask wraps negative cells
  // too: -1 becomes 255.
  auto cell = [](float f) { return fabsf(f) < 2147483648.0f ? (int)f & 255 : 0; };
  // Runs from 0 to 1 with zero first and second derivatives at both ends, so neighbouring cells
  // join smoothly; 0.5 maps to 0.5.
  auto fade = [](float t) { return t * t * t * (t * (t * 6 - 15) + 10); };
  auto lerp = [](float t, float a, float b) { return a + t * (b - a); };
  auto grad = [](int hash, float gx, float gy, float gz, float gw)
  {
    // Of the five bits kept, the upper two pick which three coordinates take part and the lower
    // three pick their signs. Picks 0 and 3 both keep y, z, w. For example h = 13 is pick 1 with
    // sign bits 101, giving gw - gx + gy.
    const int h = hash & 31;
    float a = gy, b = gz, c = gw;
    if (h >> 3 == 1) a = gw, b = gx, c = gy;
    if (h >> 3 == 2) a = gz, b = gw, c = gx;
    return ((h & 4) ? a : -a) + ((h & 2) ? b : -b) + ((h & 1) ? c : -c);
  };
  const float fx = floorf(x), fy = floorf(y), fz = floorf(z), fw = floorf(w);
  const int X = cell(fx), Y = cell(fy), Z = cell(fz), W = cell(fw);
  // Only now do the coordinates become offsets within the cell; the floors and cell numbers had to
  // be taken from the full values first.
  x -= fx, y -= fy, z -= fz, w -= fw;
  const float u = fade(x), v = fade(y), s = fade(z), t = fade(w);
  auto corner = [&](int dx, int dy, int dz, int dw)
  {
    // The hash is chained in the order x, y, z, w. X + dx may reach 256, which P wraps to 0, the
    // same number that cell gives the neighbour.
    const int h = P(P(P(P(X + dx) + Y + dy) + Z + dz) + W + dw);
    return grad(h, x - dx, y - dy, z - dz, w - dw);
  };
  auto cube = [&](int dw)
  {
    auto row = [&](int dy, int dz) { return lerp(u, corner(0, dy, dz, dw), corner(1, dy, dz, dw)); };
    // Interpolation goes along x, then y, z and finally w. Another order is equal in exact
    // arithmetic but rounds differently, and the comparison below is by bits.
    return lerp(s, lerp(v, row(0, 0), row(1, 0)), lerp(v, row(0, 1), row(1, 1)));
  };
  return lerp(t, cube(0), cube(1));
}

TEST_F(Noise, Noise4GivesTheBitsOfItsCornerByCornerDefinition)
{
  // A local generator with a fixed start makes the same inputs on each run, so a failure can be
  // repeated.
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  auto check = [](float x, float y, float z, float w)
  {
    const float want = noise4_by_corners(x, y, z, w);
    // Any NaN matches any other NaN, whatever its payload. Other results are compared with memcmp,
    // which also tells -0 from 0.
    for (float got : {noise4(x, y, z, w), noise4_baseline(x, y, z, w)})
      if (isnan(want) ? !isnan(got) : memcmp(&got, &want, 4) != 0) return false;
    return true;
  };
  for (int i = 0; i < 200000; i++)
  {
    // Small and cell-crossing coordinates mostly, some huge, negative and raw bit patterns.
    float c[4];
    for (float &f : c)
    {
      // One draw in 16 gives a coordinate of up to about 2.1 million either way, and one gives raw
      // bits, which can be infinities, NaNs or denormals. The rest lie in [-128, 128) in steps of
      // 1/65536.
      const uint32_t r = next();
      if (r % 16 == 0)
        f = (float)(int32_t)next() * 1e-3f;
      else if (r % 16 == 1)
      {
        const uint32_t bits = next();
        memcpy(&f, &bits, 4);
      }
      else
        f = ((int32_t)(next() >> 8) - (1 << 23)) / 65536.f;
    }
    ASSERT_TRUE(check(c[0], c[1], c[2], c[3])) << c[0] << " " << c[1] << " " << c[2] << " " << c[3];
  }
  // 2147483648 is the first positive float too large for a 32-bit int, and -3e9 lies beyond the
  // negative end.
  const float edge[] = {0.f, -0.f, 1.f, -1.f, 255.f, 256.f, -256.f, 2147483648.f, -3e9f, INFINITY, -INFINITY, NAN};
  for (float a : edge)
    for (float b : edge)
    {
      // The pairs go into x and z, then into y and w, so each of the four coordinates meets every
      // edge value.
      ASSERT_TRUE(check(a, 0.3f, b, -0.7f)) << a << " " << b;
      ASSERT_TRUE(check(0.25f, a, -1.5f, b)) << a << " " << b;
    }
}

TEST_F(Noise, TurbulenceBiasGain)
{
  const float v[3] = {0.3f, 0.45f, 0.7f}, v2[3] = {0.6f, 0.9f, 1.4f}, v4[3] = {1.2f, 1.8f, 2.8f};
  // The frequency is halved for as long as it is at least 1, so 0.5 adds nothing, while 4 adds
  // octaves at 4, 2 and 1, each divided by its frequency.
  EXPECT_EQ(turbulence3(v, 0.5f), 0.f);
  EXPECT_FLOAT_EQ(turbulence3(v, 1), fabsf(noise3(v)));
  EXPECT_FLOAT_EQ(turbulence3(v, 4), fabsf(noise3(v4)) / 4 + fabsf(noise3(v2)) / 2 + fabsf(noise3(v)));

  for (float a : {0.1f, 0.3f, 0.8f})
  {
    // 0.5 is the neutral parameter for both functions.
    EXPECT_NEAR(bias(a, 0.5f), a, 1e-6f);
    EXPECT_NEAR(gain(a, 0.5f), a, 1e-6f);
  }
  EXPECT_NEAR(bias(0.5f, 0.8f), 0.8f, 1e-6f);
  // Below one half, gain is half of bias(2a, 1 - b): bias(0.5, 0.2) = 0.2 gives 0.1. The upper
  // half mirrors it, giving 0.9 at 0.75.
  EXPECT_NEAR(gain(0.25f, 0.8f), 0.1f, 1e-6f); // (1 - b) / 2
  EXPECT_NEAR(gain(0.75f, 0.8f), 0.9f, 1e-6f);
  EXPECT_EQ(gain(0.0005f, 0.3f), 0.f);
  EXPECT_EQ(gain(0.9995f, 0.3f), 1.f);
}

TEST_F(Noise, FbmAddsAFractionalOctaveAndScalesThePoint)
{
  const float p[3] = {0.31f, -1.27f, 2.09f};
  float v[3] = {p[0], p[1], p[2]};
  const float got = fBm3(v, 0.8f, 2.0f, 2.5f);
  // fBm3 scales the caller's point in place, once by the lacunarity for each whole octave: 2 * 2 =
  // 4. The fractional octave is sampled there without a further step.
  EXPECT_FLOAT_EQ(v[0], p[0] * 4);
  EXPECT_FLOAT_EQ(v[1], p[1] * 4);
  EXPECT_FLOAT_EQ(v[2], p[2] * 4);
  auto at = [&](float f)
  {
    const float q[3] = {p[0] * f, p[1] * f, p[2] * f};
    return noise3(q);
  };
  EXPECT_FLOAT_EQ(got, at(1) + at(2) * powf(2, -0.8f) + 0.5f * at(4) * powf(4, -0.8f));

  float z[3] = {p[0], p[1], p[2]};
  // With no octaves, or a negative number, the result is zero and the point is left alone, so z
  // can serve both calls.
  EXPECT_EQ(fBm3(z, 0.8f, 2.0f, 0), 0.f);
  EXPECT_EQ(fBm3(z, 0.8f, 2.0f, -3), 0.f);
  EXPECT_EQ(z[0], p[0]);
  // More than 50 octaves count as 50.
  EXPECT_EQ(fBm1(0.37f, 0.5f, 1.5f, 80), fBm1(0.37f, 0.5f, 1.5f, 50));
}

// The weights depend on H and the lacunarity and must cover every octave
// asked for, whatever earlier calls filled in.
TEST_F(Noise, FbmWeightsFollowEveryChangeOfParameters)
{
  struct Call
  {
    // The order matters: first the lacunarity changes alone, then the octave count grows, then H
    // changes with fewer octaves, which grow again, and the last call returns to the first H and
    // lacunarity with more octaves.
    float H, lac, octaves;
  } calls[] = {{0.5f, 2.0f, 3}, {0.5f, 3.0f, 3}, {0.5f, 3.0f, 7.5f}, {0.9f, 3.0f, 2}, {0.9f, 3.0f, 6}, {0.5f, 2.0f, 4.25f}};
  const float p[3] = {0.13f, 0.57f, -0.91f};
  for (const Call &c : calls)
  {
    SCOPED_TRACE(testing::Message() << "H=" << c.H << " lac=" << c.lac << " oct=" << c.octaves);
    // Fresh copies for each call, because the array versions change the point they are given; p
    // stays intact for the reference sums.
    float v1 = p[0], v2[2] = {p[0], p[1]}, v3[3] = {p[0], p[1], p[2]};
    const float r1 = fBm1(v1, c.H, c.lac, c.octaves);
    const float r2 = fBm2(v2, c.H, c.lac, c.octaves);
    const float r3 = fBm3(v3, c.H, c.lac, c.octaves);
    // A tolerance is needed here because the reference multiplies the original point by f and
    // recomputes each weight, which may round differently.
    EXPECT_NEAR(r1, fbm_direct([&](float f) { return noise1(p[0] * f); }, c.H, c.lac, c.octaves), 1e-5f);
    EXPECT_NEAR(r2,
                fbm_direct(
                    [&](float f)
                    {
                      const float q[2] = {p[0] * f, p[1] * f};
                      return noise2(q);
                    },
                    c.H, c.lac, c.octaves),
                1e-5f);
    EXPECT_NEAR(r3,
                fbm_direct(
                    [&](float f)
                    {
                      const float q[3] = {p[0] * f, p[1] * f, p[2] * f};
                      return noise3(q);
                    },
                    c.H, c.lac, c.octaves),
                1e-5f);
  }
}
