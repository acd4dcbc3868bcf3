// Robust statistics of a short series: the mean of the values that pass a
// Student-t outlier test, and an interval around it.
#pragma once

namespace statstd
{
// Confidence levels of the outlier test: 90 %, 95 %, 99 %, 99.9 %.
enum Confidence
{
  CONF_90 = 0,
  CONF_95 = 1,
  CONF_99 = 2,
  CONF_999 = 3,
};

// The mean of the accepted values of data[0..count). A value is accepted
// when it lies within the two-sided t critical value (count - 1 degrees of
// freedom) of sample deviations from the mean of all values. Optional outputs:
// the accepted values' deviation, the interval mean -/+ k deviations (k 1.644,
// 2, 3, 4 by level), the maximum of all values, and the accepted values in
// order (room for count floats). With clamp the interval stays within the
// minimum and maximum of all values. Fewer than two values have no spread:
// deviations are 0, never NaN; no values give 0 everywhere.
double calc_good_average(const float *data, int count, Confidence conf, double *stddev, double *low, double *high, double *max,
                         float *good_values, bool clamp);
} // namespace statstd
