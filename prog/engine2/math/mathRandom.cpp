// The script math table's generator: a plain linear congruential sequence.
#include <math/mathRandom.h>

#include <math.h>

// The single state behind every draw here, Gaussian ones included, so one extra draw anywhere
// shifts all later results.
static uint32_t rnd_seed = 1233453241u;

uint32_t math_rnd_step()
{
  // Unsigned arithmetic wraps modulo 2^32, which is the generator's modulus.
  return rnd_seed = rnd_seed * 1103515245u + 12345u;
}
int math_rnd()
{
  // Takes bits 16 to 30, giving 0..32767; the low bits of such a generator repeat after very short
  // periods.
  return (int)((math_rnd_step() >> 16) & 0x7fff);
}
float math_frnd()
{
  return math_rnd() / 32768.0f;
}
float math_srnd()
{
  // Runs from -1 to 32766/32768 in steps of 1/16384, so 1 is never returned.
  return (2 * math_rnd() - 32768) / 32768.0f;
}
void math_init_rnd(uint32_t seed)
{
  rnd_seed = seed;
}
uint32_t math_rnd_seed()
{
  return rnd_seed;
}

// Three blocks of 256 intervals, one per sigma; each entry holds the slope per 1/128 of an
// interval, then the start value.
float _gauss_table[768][2];

namespace
{
// The standard normal quantile (Acklam's rational approximation, relative
// error below 1.2e-9), p in (0, 1).
double normal_quantile(double p)
{
  static const double a[] = {-3.969683028665376e+01, 2.209460984245205e+02,  -2.759285104469687e+02,
                             1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
  static const double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02, 6.680131188771972e+01,
                             -1.328068155288572e+01};
  static const double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                             -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
  static const double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00, 3.754408661907416e+00};
  const double lo = 0.02425;
  if (p < lo)
  {
    double q = sqrt(-2 * log(p));
    return (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
           ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
  }
  // The upper tail mirrors the lower one, so the recursion goes one level deep.
  if (p > 1 - lo) return -normal_quantile(1 - p);
  double q = p - 0.5, r = q * q;
  return (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
         (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
}

// Fills the table during static initialisation; a draw made from another file's static initialiser
// may still find zeros there.
struct GaussTableInit
{
  GaussTableInit()
  {
    const double sigma[3] = {0.3, 0.2, 0.1};
    for (int n = 0; n < 3; n++)
    {
      double base[257];
      // The ends are set by hand because the quantile is infinite at p = 0 and p = 1.
      base[0] = -1;
      base[256] = 1;
      for (int i = 1; i < 256; i++)
      {
        double q = sigma[n] * normal_quantile(i / 256.0);
        base[i] = q < -1 ? -1 : (q > 1 ? 1 : q);
      }
      for (int i = 0; i < 256; i++)
      {
        _gauss_table[n * 256 + i][0] = float((base[i + 1] - base[i]) / 128);
        _gauss_table[n * 256 + i][1] = float(base[i]);
      }
    }
  }
} gauss_table_init;
} // namespace

float math_gauss_rnd(int n)
{
  uint32_t s = math_rnd_step();
  // One draw supplies both parts: bits 23 to 30 pick the interval, bits 16 to 22 the position in
  // it. Since j stops at 127, the result falls one step short of the next interval's start.
  int i = (s >> 23) & 0xff, j = (s >> 16) & 0x7f;
  // An n outside 0..2 falls back to block 0, the widest spread (sigma 0.3).
  const float *e = _gauss_table[(n >= 0 && n < 3 ? n : 0) * 256 + i];
  return j * e[0] + e[1];
}
