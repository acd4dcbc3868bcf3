// Double to the machine's float for the standard libraries (the machine's
// own rounding: beyond the float range an infinity, where a plain conversion
// would be undefined).
#pragma once

#include <squirrel.h>

SQFloat sq_double_to_float(double d);

inline SQFloat sqstd_to_float(double d)
{
  return sq_double_to_float(d);
}
