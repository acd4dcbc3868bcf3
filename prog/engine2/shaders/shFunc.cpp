// The built-in shader functions: names, argument shapes and evaluation.
#include <shaders/shFunc.h>

#include <shaders/shGlobTime.h>

#include <kernel/assertion.h>
#include <kernel/fatal.h>
#include <osApiWrappers/localConv.h>

#include <math.h>

namespace
{
// Describes and runs the functions that shader state code can call. A fixed table, indexed by
// function id, holds their names, operand counts and result kinds; the query methods read it, and
// prepareArgs shapes an argument array from it. evaluate then reads such an array and writes a
// colour, of which the scalar functions set only r. The time-driven functions share one helper,
// which turns their first two arguments from seconds into clock ticks and asks the shader clock
// for a phase, so equal arguments can give different results later.
struct FuncInfo
{
  const char *name, *bfName;
  int ops, valueType;
  bool dynamic;
};
// Rows are looked up by id, so they must stand in the order of the FunctionId values; a new id
// needs its row at the same position.
const FuncInfo funcs[functional::BF__COUNT] = {
    {"time_phase", "BF_TIME_PHASE", 2, 0, true},
    {"sin", "BF_SIN", 1, 0, false},
    {"cos", "BF_COS", 1, 0, false},
    {"pow", "BF_POW", 2, 0, false},
    {"fsel", "BF_FSEL", 3, 0, false},
    {"sqrt", "BF_SQRT", 1, 0, false},
    {"min", "BF_MIN", 2, 0, false},
    {"max", "BF_MAX", 2, 0, false},
    {"anim_frame", "BF_ANIM_FRAME", 4, 1, false},
    {"wind_coeff", "BF_WIND_COEFF", 2, 1, true},
    {"fade_val", "BF_FADE_VAL", 4, 0, true},
    {"vecpow", "BF_VECPOW", 2, 1, false},
    {"sRGBread", "BF_SRGBREAD", 1, 1, false},
};
// The order in which names are tried.
const int name_order[] = {functional::BF_TIME_PHASE, functional::BF_SIN,    functional::BF_COS,        functional::BF_POW,
                          functional::BF_SRGBREAD,   functional::BF_VECPOW, functional::BF_FSEL,       functional::BF_SQRT,
                          functional::BF_MIN,        functional::BF_MAX,    functional::BF_ANIM_FRAME, functional::BF_WIND_COEFF,
                          functional::BF_FADE_VAL};

inline bool valid(functional::FunctionId id)
{
  return id >= 0 && id < functional::BF__COUNT;
}

// A real from state code as an integer: values come from dumps and globals,
// so NaN is 0 and the rest is held to +-2^30, where the arithmetic below
// cannot overflow.
int to_int(float f)
{
  // Only NaN differs from itself, and converting it to int would be undefined.
  if (!(f == f)) return 0;
  const float lim = 1073741824.f;
  return f >= lim ? (1 << 30) : f <= -lim ? -(1 << 30) : (int)f;
}

// Periods and offsets travel in seconds and the clock counts 1/10000 s.
int to_ticks(float seconds)
{
  // Adding a half before floorf rounds to the nearest tick: 0.00126 s is 12.6 ticks and gives 13.
  return to_int(floorf(seconds * 10000.f + 0.5f));
}
float phase(const functional::FuncArgument *args)
{
  return get_shader_global_time_phase(to_ticks(args[0].value.r), to_ticks(args[1].value.r));
}

// The gust curve of wind_coeff: 11 linear segments.
const float wind_len[11] = {1, 0.66f, 0.8f, 1, 0.66f, 0.8f, 1, 0.66f, 0.8f, 1, 1};
// Each segment starts at the value where the one before it ended, which keeps the curve
// continuous.
const float wind_start[11] = {1, 1, 1.5f, 1.25f, 1, 1.5f, 1.25f, 1, 1.5f, 1.25f, 1};
const float wind_end[11] = {1, 1.5f, 1.25f, 1, 1.5f, 1.25f, 1, 1.5f, 1.25f, 1, 1};

void wind(float t, Color4 &r)
{
  float sum = 0, b[11];
  for (float l : wind_len) sum += l;
  // b[k] is the upper bound of segment k as a share of the whole. The lengths add up to 9.38, so
  // segment 0 ends at about 0.107 and the last one close to 1.
  for (int k = 0; k < 11; k++) b[k] = (k ? b[k - 1] : 0) + wind_len[k] / sum;
  int k = 0;
  while (k < 11 && t > b[k]) k++;
  // k reaches 11 when t lies past the last bound, as it can with a zero period, where the phase is
  // plain seconds. There is no segment to blend then, and b[k] would be out of range.
  if (k == 11 || k == 0)
  {
    r.r = t * sum;
    r.g = 1;
  }
  else
  {
    r.r = (t - b[k - 1]) / (b[k] - b[k - 1]);
    r.g = wind_start[k] * (1 - r.r) + wind_end[k] * r.r;
  }
  r.b = r.a = 0;
}
} // namespace

// On failure id keeps the value the caller gave it.
bool functional::getFuncId(const char *name, FunctionId &id)
{
  if (!name) return false;
  for (int f : name_order)
    if (zd_stricmp(name, funcs[f].name) == 0)
    {
      id = f;
      return true;
    }
  return false;
}

// Returns the BF_ name, which getFuncId does not accept.
const char *functional::getFuncName(FunctionId id)
{
  if (!valid(id))
  {
    ZAR_ASSERTF_FAIL("0", "unknown function id %d", id);
    return "<?}";
  }
  return funcs[id].bfName;
}

int functional::getOpCount(FunctionId id)
{
  ZAR_ASSERTF_RETURN(valid(id), 0, "unknown function id %d", id);
  return funcs[id].ops;
}

int functional::getValueType(FunctionId id)
{
  ZAR_ASSERTF_RETURN(valid(id), -1, "unknown function id %d", id);
  return funcs[id].valueType;
}

bool functional::isAlwaysDynamic(FunctionId id)
{
  // Unlike the other queries this one does not assert: an unknown id is simply not dynamic.
  return valid(id) && funcs[id].dynamic;
}

int functional::prepareArgs(FunctionId id, FuncArgument *args, int max_count)
{
  ZAR_ASSERTF_RETURN(valid(id), -1, "unknown function id %d", id);
  const int n = funcs[id].ops;
  // Writes no more than max_count types but still returns the full operand count, so a caller with
  // a short array can tell. Values are left alone.
  for (int i = 0; i < n && i < max_count; i++) args[i].type = (i == 0 && (id == BF_VECPOW || id == BF_SRGBREAD)) ? 1 : 0;
  return n;
}

void functional::prepareArgs(FunctionId id, Tab<FuncArgument> &args)
{
  args.clear();
  ZAR_ASSERTF_RETURN(valid(id), , "unknown function id %d", id);
  args.resize(funcs[id].ops);
  // The overload called next sets only the types, so the values are cleared here.
  for (FuncArgument &a : args) a.value = Color4{0, 0, 0, 0};
  prepareArgs(id, args.data(), args.size());
}

bool functional::evaluate(FunctionId id, Color4 &r, const FuncArgument *args)
{
  // Only sin, cos and sqrt can do without args, and then work on 0; the other functions index the
  // array.
  const float a = args ? args[0].value.r : 0.f;
  switch (id)
  {
    case BF_TIME_PHASE:
      r.r = phase(args);
      return true;
    case BF_SIN:
      r.r = sinf(a);
      return true;
    case BF_COS:
      r.r = cosf(a);
      return true;
    case BF_POW:
      r.r = powf(a, args[1].value.r);
      return true;
    case BF_FSEL:
      // A NaN fails the comparison and selects the third argument, while -0.0 selects the second.
      r.r = a >= 0 ? args[1].value.r : args[2].value.r;
      return true;
    case BF_SQRT:
      if (a < 0) ZAR_FATAL("invalid arguments in shader function 'sqrt(%.4f)'", a);
      r.r = sqrtf(a);
      return true;
    case BF_MIN:
      r.r = a < args[1].value.r ? a : args[1].value.r;
      return true;
    case BF_MAX:
      r.r = a > args[1].value.r ? a : args[1].value.r;
      return true;
    case BF_ANIM_FRAME:
    {
      const int n = to_int(args[1].value.r), m = to_int(args[2].value.r), frames = to_int(args[3].value.r);
      r = Color4{0, 0, 0, 0};
      if (!n || !m || !frames)
      {
        // A declined fatal error leaves the zero result.
        ZAR_FATAL("invalid arguments in shader function 'anim_frame(%.4f, %d, %d, %d)'", a, n, m, frames);
        return true;
      }
      // The fraction is cut off: a = 0.5 with 16 frames gives 7.5 and so frame 7.
      const int frame = to_int(a * float(frames - 1));
      r.r = float(frame % n) / float(n);
      r.g = float(frame / m) / float(m);
      return true;
    }
    case BF_WIND_COEFF:
      wind(phase(args), r);
      return true;
    case BF_FADE_VAL:
    {
      // The value is 1 at both ends of the period and falls to mn in the middle. With mn = 0.2 and
      // t = 0.25, d is 0.5, f is 0.75 and the result is 0.8.
      const float t = phase(args), d = t <= 0.5f ? 2 * t : 2 - 2 * t, f = 1 - d * d, mn = args[2].value.r;
      r.r = mn + f * (1 - mn);
      return true;
    }
    case BF_VECPOW:
    {
      const float p = args[1].value.r;
      const Color4 v = args[0].value;
      r = Color4{powf(v.r, p), powf(v.g, p), powf(v.b, p), powf(v.a, p)};
      return true;
    }
    case BF_SRGBREAD:
    {
      const Color4 c = args[0].value;
      // Alpha passes through unchanged, whereas vecpow raises all four channels. A channel of 0.5
      // becomes about 0.218.
      r = Color4{powf(c.r, 2.2f), powf(c.g, 2.2f), powf(c.b, 2.2f), c.a};
      return true;
    }
    default:
      ZAR_FATAL("evaluate - no code for evaluate: id=%d name='%s'", id, getFuncName(id));
      return false;
  }
}
