// The outlier-rejecting average of the profiler's histories.
#include <perfMon/statStd.h>

#include <math.h>

namespace statstd
{
namespace
{
// Two-sided critical values of Student's t for 90, 95, 99 and 99.9 %,
// degrees of freedom 1..30, then 40, 50, 60, 80, 100, 120 and the normal limit.
const float T_TABLE[37][4] = {
    {6.314f, 12.71f, 63.66f, 636.6f}, {2.920f, 4.303f, 9.925f, 31.60f}, {2.353f, 3.182f, 5.841f, 12.92f},
    {2.132f, 2.776f, 4.604f, 8.610f}, {2.015f, 2.571f, 4.032f, 6.869f}, {1.943f, 2.447f, 3.707f, 5.959f},
    {1.895f, 2.365f, 3.499f, 5.408f}, {1.860f, 2.306f, 3.355f, 5.041f}, {1.833f, 2.262f, 3.250f, 4.781f},
    {1.812f, 2.228f, 3.169f, 4.587f}, {1.796f, 2.201f, 3.106f, 4.437f}, {1.782f, 2.179f, 3.055f, 4.318f},
    {1.771f, 2.160f, 3.012f, 4.221f}, {1.761f, 2.145f, 2.977f, 4.140f}, {1.753f, 2.131f, 2.947f, 4.073f},
    {1.746f, 2.120f, 2.921f, 4.015f}, {1.740f, 2.110f, 2.898f, 3.965f}, {1.734f, 2.101f, 2.878f, 3.922f},
    {1.729f, 2.093f, 2.861f, 3.883f}, {1.725f, 2.086f, 2.845f, 3.850f}, {1.721f, 2.080f, 2.831f, 3.819f},
    {1.717f, 2.074f, 2.819f, 3.792f}, {1.714f, 2.069f, 2.807f, 3.768f}, {1.711f, 2.064f, 2.797f, 3.745f},
    {1.708f, 2.060f, 2.787f, 3.725f}, {1.706f, 2.056f, 2.779f, 3.707f}, {1.703f, 2.052f, 2.771f, 3.690f},
    {1.701f, 2.048f, 2.763f, 3.674f}, {1.699f, 2.045f, 2.756f, 3.659f}, {1.697f, 2.042f, 2.750f, 3.646f},
    {1.684f, 2.021f, 2.704f, 3.551f}, // 40
    {1.676f, 2.009f, 2.678f, 3.496f}, // 50
    {1.671f, 2.000f, 2.660f, 3.460f}, // 60
    {1.664f, 1.990f, 2.639f, 3.416f}, // 80
    {1.660f, 1.984f, 2.626f, 3.390f}, // 100
    {1.658f, 1.980f, 2.617f, 3.373f}, // 120
    {1.645f, 1.960f, 2.576f, 3.291f}, // normal
};
// Half-widths of the reported interval in sample deviations, by level; the rejection of outliers
// uses t_critical instead.
const double K_INTERVAL[4] = {1.644, 2, 3, 4};

// Rows past 30 round the degrees of freedom up to the next listed row.
float t_critical(int dof, int conf)
{
  // dof must be at least 1, since 0 would give row -1; the caller does not come here for a single
  // value. A history of 120 values has 119 degrees and takes row 35.
  int row;
  if (dof <= 30)
    row = dof - 1;
  else if (dof < 40)
    row = 30;
  else if (dof < 50)
    row = 31;
  else if (dof < 60)
    row = 32;
  else if (dof < 80)
    row = 33;
  else if (dof < 100)
    row = 34;
  else if (dof < 120)
    row = 35;
  else
    row = 36;
  return T_TABLE[row][conf];
}
} // namespace

double calc_good_average(const float *data, int n, Confidence conf, double *stddev, double *low, double *high, double *max,
                         float *good_values, bool clamp)
{
  int level = conf < 0 ? 0 : conf > 3 ? 3 : conf;
  // With no values each output that was asked for is still set, so the caller reads zeros;
  // good_values is left as it was.
  if (n <= 0)
  {
    if (max) *max = 0;
    if (stddev) *stddev = 0;
    if (low) *low = 0;
    if (high) *high = 0;
    return 0;
  }
  double m0 = 0;
  for (int i = 0; i < n; i++) m0 += data[i];
  m0 /= n;
  double v = 0;
  if (n > 1)
  {
    for (int i = 0; i < n; i++) v += (data[i] - m0) * (data[i] - m0);
    v /= n - 1;
  }
  // For equal values the limit would be about zero, and a rounding error in m0 could then reject
  // them all.
  const bool take_all = n == 1 || v <= 1.6e-37;
  // For 119 ones and one 100 the mean is 1.825 and the deviation about 9.04, so at level 0 the
  // limit is 1.658 * 9.04, about 15: the 100 is 98.2 away and is dropped, the ones are 0.825 away
  // and stay.
  const double limit = take_all ? 0 : t_critical(n - 1, level) * sqrt(v);
  auto accepted = [&](float x) { return take_all || fabs(x - m0) <= limit; };

  // The extremes cover rejected values too, so max still shows a spike that the average leaves
  // out.
  double lo = data[0], hi = data[0];
  for (int i = 1; i < n; i++)
  {
    if (data[i] < lo) lo = data[i];
    if (data[i] > hi) hi = data[i];
  }
  if (max) *max = hi;

  int h = 0;
  double e = 0;
  for (int i = 0; i < n; i++)
    if (accepted(data[i]))
    {
      if (good_values) good_values[h] = data[i];
      e += data[i];
      h++;
    }
  e = h ? e / h : 0;
  double s = 0;
  if (h > 1)
  {
    // The deviation is taken again over the accepted values only, around their own mean.
    for (int i = 0; i < n; i++)
      if (accepted(data[i])) s += (data[i] - e) * (data[i] - e);
    s = sqrt(s / (h - 1));
  }
  // The values 1 to 5 at level 1 give 3 plus or minus 2 * 1.58, so -0.16 to 6.16; clamping narrows
  // that to 1 to 5.
  double l = e - K_INTERVAL[level] * s, u = e + K_INTERVAL[level] * s;
  if (clamp)
  {
    if (l < lo) l = lo;
    if (u > hi) u = hi;
  }
  if (stddev) *stddev = s;
  if (low) *low = l;
  if (high) *high = u;
  return e;
}
} // namespace statstd
