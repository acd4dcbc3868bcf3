// Reading expression values in the layout's inner loops: the calculator's
// rounding and first-value reading, inline. floorf is a library call on the
// baseline instruction set; the truncation below gives the same integer.
#pragma once

#include "calculator.h"

namespace zagui
{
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
  const Calculator::PpCoefs *c = calc.getCoefs(e.idx[i]);
  return c->flags ? c->calcMore(obj) : c->constant;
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
