// The built-in shader functions that state code calls by number: time
// phases, animation helpers, a few math functions and colour conversions.
#pragma once

#include <generic/zar_tab.h>
#include <math/color.h>

namespace functional
{
typedef int FunctionId;

enum
{
  BF_TIME_PHASE,
  BF_SIN,
  BF_COS,
  BF_POW,
  BF_FSEL,
  BF_SQRT,
  BF_MIN,
  BF_MAX,
  BF_ANIM_FRAME,
  BF_WIND_COEFF,
  BF_FADE_VAL,
  BF_VECPOW,
  BF_SRGBREAD,
  BF__COUNT,
};

// One argument: a value and its type (0 real, only `value.r` used; 1 color4).
struct FuncArgument
{
  Color4 value;
  int type;
};

// Case-insensitive; leaves `id` alone when no function has that name.
bool getFuncId(const char *name, FunctionId &id);
// "BF_SIN" and so on; "<?}" (and a failed check) for an unknown id.
const char *getFuncName(FunctionId id);
int getOpCount(FunctionId id);
// 0 real, 1 color4; -1 for an unknown id.
int getValueType(FunctionId id);
// The result changes with the shader clock even when the arguments do not.
bool isAlwaysDynamic(FunctionId id);
// Sets the arguments' types (up to `max_count`) and returns the argument
// count; -1 for an unknown id.
int prepareArgs(FunctionId id, FuncArgument *args, int max_count);
void prepareArgs(FunctionId id, Tab<FuncArgument> &args);
// A real result sets only `result.r`. An unknown id is fatal.
bool evaluate(FunctionId id, Color4 &result, const FuncArgument *args);
} // namespace functional
