// The amount of an effect at a moment: base + floor(rate x time), the
// product exact, the sum held at the ends of int. Every effect asks for it
// on every frame of every running object.
#pragma once

#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

namespace zagui
{
inline int effect_clamp_int(long double v)
{
  if (!(v > (long double)INT_MIN)) return INT_MIN;
  return v < (long double)INT_MAX ? (int)v : INT_MAX;
}

// The product of a float (24 significant bits) and an int (31) has at most
// 55 bits, so it is taken exactly in 64-bit integers: a rate's significand
// times the time, shifted by the rate's exponent (an arithmetic shift is
// the floor). Rates of 2^24 and more, infinities and NaN take the
// extended-precision path.
inline int effect_amount_at(float rate, int full_time, long base = 0)
{
  uint32_t bits;
  memcpy(&bits, &rate, sizeof(bits));
  const int exp_bits = (int)((bits >> 23) & 0xFF);
  const int shift = exp_bits ? exp_bits - 150 : -149;
  if (exp_bits == 0xFF || shift > 0) return effect_clamp_int(floorl((long double)rate * full_time) + (long double)base);
  int64_t p = (int64_t)(exp_bits ? (bits & 0x7FFFFF) | 0x800000 : bits & 0x7FFFFF) * full_time;
  if (bits >> 31) p = -p;
  const int64_t q = shift <= -63 ? (p < 0 ? -1 : 0) : p >> -shift;
  // |q| < 2^55: a base held to +-2^62 clamps alike and the sum cannot wrap.
  const int64_t lim = int64_t(1) << 62, b = base > lim ? lim : base < -lim ? -lim : base, s = q + b;
  return s < INT_MIN ? INT_MIN : s > INT_MAX ? INT_MAX : (int)s;
}
} // namespace zagui
