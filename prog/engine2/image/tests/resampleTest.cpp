// The byte and float reductions, the Kaiser filter's flat and clamped
// results, and the conversions' rounding, tables and approximate powers.
#include <image/imageFunctions.h>

#include <math/mathConst.h>

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>
#include <vector>

using namespace imagefunctions;

namespace
{
// 16-byte aligned storage for the simda forms.
template<typename T> struct Aligned
{
  std::vector<T> v;
  T *p;
  explicit Aligned(size_t n) : v(n + 16 / sizeof(T)) { p = (T *)(((uintptr_t)v.data() + 15) & ~(uintptr_t)15); }
};
} // namespace

TEST(Resample, BoxReductionsTruncateAndKeepUniformImages)
{
  // (0, 1, 1, 1) sums to 3, which shifts to 0 in every byte form.
  using ByteFn = void (*)(unsigned char *, unsigned char *, int, int);
  for (ByteFn fn : {(ByteFn)downsample4x_c, (ByteFn)downsample4x_simda, (ByteFn)downsample4x_simdu})
  {
    Aligned<unsigned char> a(32);
    const unsigned char px[16] = {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    // 4x2 -> 2x1: the first output from the (0, 1 / 1, 1) square.
    memcpy(a.p, px, 8), memcpy(a.p + 8, px, 8), memcpy(a.p + 16, px + 8, 8), memcpy(a.p + 24, px + 8, 8);
    fn(a.p, a.p, 2, 1);
    EXPECT_EQ(a.p[0], 0);
    EXPECT_EQ(a.p[4], 0);
  }
  // Uniform images stay uniform, bytes and floats, in place.
  Aligned<unsigned char> b(16 * 16 * 4);
  for (int i = 0; i < 16 * 16 * 4; i++) b.p[i] = (unsigned char)(i % 4 * 60 + 7);
  downsample4x_c(b.p, b.p, 8, 8);
  downsample4x_simda(b.p, b.p, 4, 4);
  downsample4x_simdu(b.p, b.p, 2, 2);
  for (int i = 0; i < 2 * 2 * 4; i++) ASSERT_EQ(b.p[i], i % 4 * 60 + 7) << i;

  using FloatFn = void (*)(float *, float *, int, int);
  for (FloatFn fn : {(FloatFn)downsample4x_c, (FloatFn)downsample4x_simda, (FloatFn)downsample4x_simdu})
  {
    Aligned<float> f(8 * 8 * 4);
    for (int i = 0; i < 8 * 8 * 4; i++) f.p[i] = 0.1f * (i % 4) + 0.3f;
    fn(f.p, f.p, 4, 4);
    for (int i = 0; i < 4 * 4 * 4; i++) ASSERT_FLOAT_EQ(f.p[i], 0.1f * (i % 4) + 0.3f) << i;
  }
  float line[16] = {1, 2, 3, 4, 3, 4, 5, 6, 0, 0, 0, 0, 1, 1, 1, 1};
  downsample2x_simdu(line, line, 2);
  EXPECT_EQ(std::vector<float>(line, line + 8), (std::vector<float>{2, 3, 4, 5, 0.5f, 0.5f, 0.5f, 0.5f}));
  // Unaligned float buffers take the plain path with the same result.
  std::vector<float> u(2 * 2 * 4 + 1, 0.25f);
  downsample4x_c(u.data() + 1, u.data() + 1, 1, 1);
  EXPECT_FLOAT_EQ(u[1], 0.25f);
}

TEST(Resample, KaiserFlatAndClampedRinging)
{
  float kernel[KAISER_KERNEL_SIZE];
  prepare_kaiser_kernel(4.f, 1.f, kernel);
  for (int t = 0; t < 6; t++) EXPECT_FLOAT_EQ(kernel[t], kernel[11 - t]) << "symmetric";

  // Float form: uniform in, uniform out (edges repeated), src == dst.
  const int w = 8, h = 4;
  float *tmp = kaiser_allocate_tmp_float_image(w, h);
  ASSERT_EQ((uintptr_t)tmp & 15, 0u);
  std::vector<float> f((size_t)4 * w * h * 4, 0.75f);
  EXPECT_EQ(kaiser_downsample(w, h, f.data(), f.data(), kernel, tmp), 0);
  for (int i = 0; i < w * h * 4; i++) ASSERT_NEAR(f[i], 0.75f, 1e-5f) << i;
  kaiser_free_tmp_image(tmp);

  // A step from 0 to 255: the float form rings past both ends, the byte
  // form clamps it.
  const int sw = 32, sh = 8;
  std::vector<unsigned char> step((size_t)sw * sh * 4);
  std::vector<float> stepf(step.size());
  for (int y = 0; y < sh; y++)
    for (int x = 0; x < sw; x++)
      for (int c = 0; c < 4; c++)
        step[(y * sw + x) * 4 + c] = x < sw / 2 ? 0 : 255, stepf[(y * sw + x) * 4 + c] = x < sw / 2 ? 0 : 255;
  float *ftmp = kaiser_allocate_tmp_float_image(sw / 2, sh / 2);
  kaiser_downsample(sw / 2, sh / 2, stepf.data(), stepf.data(), kernel, ftmp);
  kaiser_free_tmp_image(ftmp);
  float lo = 0, hi = 0;
  for (int i = 0; i < sw / 2 * sh / 2 * 4; i++) lo = fminf(lo, stepf[i]), hi = fmaxf(hi, stepf[i]);
  EXPECT_LT(lo, -1);
  EXPECT_GT(hi, 256);
  unsigned char *btmp = kaiser_allocate_tmp_char_image(sw / 2, sh / 2);
  kaiser_downsample(sw / 2, sh / 2, step.data(), step.data(), kernel, btmp);
  kaiser_free_tmp_image(btmp);
  for (int x = 0; x < sw / 2; x++)
  {
    const float want = fminf(255, fmaxf(0, stepf[x * 4]));
    EXPECT_NEAR(step[x * 4], want, 1.0f) << x;
  }
  EXPECT_EQ(step[0], 0);
  EXPECT_EQ(step[(sw / 2 - 1) * 4], 255);
}

TEST(Resample, ConversionsRoundAsStated)
{
  // The single-precision value nearest 0.5 / 255, whose product with 255 is
  // exactly 0.5: half rounds up in the plain form, to even in the vector one.
  const float tie = 0.5f / 255.f;
  ASSERT_EQ(tie * 255.f, 0.5f);
  Aligned<float> f(16);
  const float vals[4] = {tie, -0.1f, 1.5f, 0.5f};
  for (int i = 0; i < 4; i++)
    for (int c = 0; c < 4; c++) f.p[i * 4 + c] = vals[i];
  Aligned<unsigned char> bc(16), bs(16);
  convert_from_float_c(f.p, bc.p, 4);
  convert_from_float_simda(f.p, bs.p, 4);
  const unsigned char want_c[4] = {1, 0, 255, 128}, want_s[4] = {0, 0, 255, 128};
  for (int i = 0; i < 4; i++)
  {
    EXPECT_EQ(bc.p[i * 4 + 1], want_c[i]) << i;
    EXPECT_EQ(bs.p[i * 4 + 3], want_s[i]) << i;
  }

  // Bytes to floats: 255 is exactly 1, 0 exactly 0, both forms alike.
  Aligned<unsigned char> bytes(256 * 4);
  for (int i = 0; i < 256 * 4; i++) bytes.p[i] = (unsigned char)(i / 4);
  Aligned<float> fc(256 * 4), fs(256 * 4);
  convert_to_float_c(bytes.p, fc.p, 256);
  convert_to_float_simda(bytes.p, fs.p, 256);
  EXPECT_EQ(fc.p[255 * 4], 1.0f);
  EXPECT_EQ(fc.p[0], 0.0f);
  EXPECT_EQ(memcmp(fc.p, fs.p, 256 * 16), 0);

  // Gamma: within 0.001 of 2.2 the shared table, 2.0 its own; alpha never.
  Aligned<float> e(256 * 4);
  exponentiate4_c(bytes.p, e.p, 256, 2.2005f);
  EXPECT_EQ(e.p[100 * 4], zar_byte_to_linear[100]);
  EXPECT_EQ(e.p[100 * 4 + 3], zar_byte_to_real[100]);
  exponentiate4_c(bytes.p, e.p, 256, 2.0f);
  EXPECT_EQ(e.p[100 * 4 + 1], powf(zar_byte_to_real[100], 2.0f));
  EXPECT_EQ(e.p[255 * 4], 1.0f);
  EXPECT_EQ(e.p[100 * 4 + 3], zar_byte_to_real[100]);
  // The approximate power stays close to powf.
  exponentiate4_simda(bytes.p, fs.p, 256, 2.2f);
  for (int i = 0; i < 256; i++)
  {
    ASSERT_NEAR(fs.p[i * 4], zar_byte_to_linear[i], 2e-4f + zar_byte_to_linear[i] * 2e-4f) << i;
    ASSERT_EQ(fs.p[i * 4 + 3], zar_byte_to_real[i]) << i;
  }

  // And back: convert_to_linear with 1 / 2.2 returns the bytes.
  Aligned<unsigned char> back_c(256 * 4), back_s(256 * 4);
  convert_to_linear_c(fc.p, back_c.p, 256, 1.0f);
  convert_to_linear_simda(fc.p, back_s.p, 256, 1.0f);
  for (int i = 0; i < 256 * 4; i++)
  {
    ASSERT_EQ(back_c.p[i], bytes.p[i]) << i;
    ASSERT_NEAR(back_s.p[i], bytes.p[i], 1) << i;
  }
  convert_to_linear_c(e.p, back_c.p, 256, 0.5f); // e holds x^2
  for (int i = 0; i < 256; i++) ASSERT_NEAR(back_c.p[i * 4 + 1], i, 1) << i;
}

TEST(Resample, GammaCorrectReductionAveragesInLinearLight)
{
  // Black and white squares average to the gamma-encoded half, not 127.
  Aligned<unsigned char> img(4 * 2 * 4);
  const unsigned char bw[4] = {0, 255, 255, 0};
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 4; x++)
      for (int c = 0; c < 4; c++) img.p[(y * 4 + x) * 4 + c] = c == 3 ? 255 : bw[(x + y) % 2 ? 1 : 0];
  downsample4x_simda_gamma_correct(img.p, img.p, 2, 1);
  const int want = (int)lrintf(powf(0.5f, 1 / 2.2f) * 255);
  EXPECT_NEAR(img.p[0], want, 1);
  EXPECT_NEAR(img.p[6], want, 1);
  EXPECT_EQ(img.p[3], 255);
  EXPECT_GT(img.p[0], 180);
}
