// Reading expression values in the layout's inner loops: the calculator's
// rounding and first-value reading, inline. floorf is a library call on the
// baseline instruction set; the truncation below gives the same integer.
#pragma once

#include "calculator.h"

#include <math/point2.h>

#include <stdint.h>

namespace zagui
{
// Sizes and positions come from texts and may lie near the ends of int: the
// layout's sums saturate instead of wrapping.
inline int layout_clamp(int64_t v)
{
  return v > 2147483647 ? 2147483647 : v < -2147483647 - 1 ? -2147483647 - 1 : (int)v;
}
// Two terms overflow only past the end that b points to.
inline int layout_add(int a, int b)
{
  int r;
  if (__builtin_expect(__builtin_add_overflow(a, b, &r), 0)) return b > 0 ? 2147483647 : -2147483647 - 1;
  return r;
}
inline int layout_add(int a, int b, int c)
{
  return layout_clamp((int64_t)a + b + c);
}
inline int layout_sub(int a, int b)
{
  int r;
  if (__builtin_expect(__builtin_sub_overflow(a, b, &r), 0)) return b < 0 ? 2147483647 : -2147483647 - 1;
  return r;
}
inline IPoint2 layout_add(const IPoint2 &a, const IPoint2 &b)
{
  return IPoint2{layout_add(a.x, b.x), layout_add(a.y, b.y)};
}
inline IPoint2 layout_sub(const IPoint2 &a, const IPoint2 &b)
{
  return IPoint2{layout_sub(a.x, b.x), layout_sub(a.y, b.y)};
}

// floor(v + 0.5) as an int, saturating, NaN 0: Calculator::roundValue.
inline int layout_round(float v)
{
  float r = v + 0.5f;
  if (!(r == r)) return 0;
  if (r >= 2147483647.f) return 2147483647;
  if (r <= -2147483648.f) return -2147483647 - 1;
  int i = (int)r;
  return (float)i > r ? i - 1 : i;
}

// Value i of a compiled text for obj, unrounded; 0 when the text has no such value.
inline float layout_value(Calculator &calc, const Calculator::StrEntry &e, int i, Object *obj)
{
  if (e.idx[i] < 0) return 0;
  return e.variable & (1u << i) ? calc.getCoefs(e.idx[i])->calcMore(obj) : e.constant[i];
}

// The first value rounded; 0 when the text is null, has no first value or does not compile:
// Calculator::calcRounded.
inline int layout_rounded(Calculator &calc, const char *text, Object *obj)
{
  if (!text) return 0;
  const Calculator::StrEntry &e = calc.getStrEntry(text);
  if (e.idx[0] < 0 || (e.failed & 1)) return 0;
  return layout_round(layout_value(calc, e, 0, obj));
}
} // namespace zagui
