// The math library: trigonometric, logarithmic, rounding and random
// functions and the constants PI and RAND_MAX.
#pragma once

#include <squirrel.h>

extern "C"
{

  // Adds the functions and constants to the table on top of the stack.
  SQRESULT sqstd_register_mathlib(HSQUIRRELVM v);

} // extern "C"
