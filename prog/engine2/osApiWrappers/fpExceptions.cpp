// The floating-point exception switch and its scope guard.
#include <osApiWrappers/fpExceptions.h>

#include <fenv.h>

#include <atomic>

// Read by threads that start others (job managers take their creator's
// setting), so shared without a lock.
static std::atomic<bool> float_exceptions_on{false};

static constexpr int ALL_FIVE = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW | FE_INEXACT;

static void mask_all()
{
  fedisableexcept(ALL_FIVE);
}

static void unmask_x87()
{
  fesetenv(FE_DFL_ENV);
#if defined(__x86_64__) || defined(__i386__)
  // A clear bit in the x87 control word unmasks the exception.
  unsigned short cw;
  __asm__ __volatile__("fnstcw %0" : "=m"(cw));
  cw &= (unsigned short)~(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  __asm__ __volatile__("fldcw %0" : : "m"(cw));
#else
  feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
#endif
}

extern "C" void enable_float_exceptions(bool on)
{
  float_exceptions_on = on;
  if (on)
    unmask_x87();
  else
    mask_all();
}

extern "C" bool is_float_exceptions_enabled()
{
  return float_exceptions_on;
}

FloatingPointExceptionsKeeper::FloatingPointExceptionsKeeper() : wasOn(float_exceptions_on)
{
  if (wasOn)
  {
    float_exceptions_on = false;
    mask_all();
  }
}

FloatingPointExceptionsKeeper::~FloatingPointExceptionsKeeper()
{
  if (wasOn) enable_float_exceptions(true);
}
