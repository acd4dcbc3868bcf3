// The math library. Arguments are read as floats (integers converted) and
// results rounded back to the machine's 32-bit float; abs works on the whole
// 64-bit integer, so byte counts and times beyond 2^31 keep their value.
#include <sqstdmath.h>

#include "sqstdFloat.h"

#include <math.h>
#include <stdlib.h>

namespace
{
SQFloat float_arg(HSQUIRRELVM v, SQInteger idx)
{
  // A failed read leaves the 0 in place.
  SQFloat f = 0;
  sq_getfloat(v, idx, &f);
  return f;
}

// The parameter's type picks the double version where a name such as sqrt is overloaded.
template<double (*F)(double)> SQInteger math_unary(HSQUIRRELVM v)
{
  sq_pushfloat(v, sqstd_to_float(F(double(float_arg(v, 2)))));
  return 1;
}

SQInteger math_atan2(HSQUIRRELVM v)
{
  sq_pushfloat(v, sqstd_to_float(atan2(double(float_arg(v, 2)), double(float_arg(v, 3)))));
  return 1;
}

SQInteger math_pow(HSQUIRRELVM v)
{
  // powf already works in the machine's float, so nothing has to be narrowed.
  sq_pushfloat(v, powf(float_arg(v, 2), float_arg(v, 3)));
  return 1;
}

SQInteger math_srand(HSQUIRRELVM v)
{
  SQInteger seed;
  if (SQ_FAILED(sq_getinteger(v, 2, &seed))) return sq_throwerror(v, "invalid param");
  // Keeps the low 32 bits of the seed: -1 seeds with 4294967295.
  srand(unsigned(uint64_t(seed)));
  return 0;
}

SQInteger math_rand(HSQUIRRELVM v)
{
  sq_pushinteger(v, rand());
  return 1;
}

SQInteger math_fabs(HSQUIRRELVM v)
{
  sq_pushfloat(v, fabsf(float_arg(v, 2)));
  return 1;
}

// Two's complement: the most negative value stays itself.
SQInteger abs_bits(SQInteger n)
{
  // Subtracted as unsigned, because negating the lowest signed value would overflow; -5 becomes 5.
  return n < 0 ? SQInteger(0 - uint64_t(n)) : n;
}

// A float argument loses its fraction when read: abs(-2.7) gives 2, where fabs gives 2.7.
SQInteger math_abs(HSQUIRRELVM v)
{
  SQInteger n = 0;
  sq_getinteger(v, 2, &n);
  sq_pushinteger(v, abs_bits(n));
  return 1;
}

SQInteger math_abs64(HSQUIRRELVM v)
{
  SQInt64 n = 0;
  sq_getint64(v, 2, &n);
  sq_pushint64(v, SQInt64(abs_bits(SQInteger(n))));
  return 1;
}

// The counts include `this`, so sqrt with its one argument has 2. The null mask of rand leaves
// types unchecked.
const SQRegFunction math_funcs[] = {
    {"sqrt", math_unary<sqrt>, 2, ".n"},   {"sin", math_unary<sin>, 2, ".n"},   {"cos", math_unary<cos>, 2, ".n"},
    {"asin", math_unary<asin>, 2, ".n"},   {"acos", math_unary<acos>, 2, ".n"}, {"log", math_unary<log>, 2, ".n"},
    {"log10", math_unary<log10>, 2, ".n"}, {"tan", math_unary<tan>, 2, ".n"},   {"atan", math_unary<atan>, 2, ".n"},
    {"atan2", math_atan2, 3, ".nn"},       {"pow", math_pow, 3, ".nn"},         {"floor", math_unary<floor>, 2, ".n"},
    {"ceil", math_unary<ceil>, 2, ".n"},   {"exp", math_unary<exp>, 2, ".n"},   {"srand", math_srand, 2, ".n"},
    {"rand", math_rand, 1, nullptr},       {"fabs", math_fabs, 2, ".n"},        {"abs", math_abs, 2, ".n"},
    {"abs64", math_abs64, 2, ".6"},        {nullptr, nullptr, 0, nullptr},
};
} // namespace

// Expects the target table on top of the stack. The key and the value pushed above it put the
// table at -3, and sq_newslot pops both, so the next round finds the table on top again.
SQRESULT sqstd_register_mathlib(HSQUIRRELVM v)
{
  for (const SQRegFunction *f = math_funcs; f->name; f++)
  {
    sq_pushstring(v, f->name, -1);
    sq_newclosure(v, f->f, 0);
    sq_setparamscheck(v, f->nparamscheck, f->typemask);
    sq_setnativeclosurename(v, -1, f->name);
    sq_newslot(v, -3, SQFalse);
  }
  sq_pushstring(v, "RAND_MAX", -1);
  // The value depends on the platform's C library, so scripts need it to scale rand, which runs
  // from 0 up to it.
  sq_pushinteger(v, RAND_MAX);
  sq_newslot(v, -3, SQFalse);
  sq_pushstring(v, "PI", -1);
  sq_pushfloat(v, SQFloat(3.14159265358979323846));
  sq_newslot(v, -3, SQFalse);
  return SQ_OK;
}
