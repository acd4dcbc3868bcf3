// Start-up step of the math library.
#include <math/mathInit.h>
#include <math/perlinNoise.h>
#include <xmmintrin.h>

static constexpr unsigned MXCSR_DAZ = 0x0040, MXCSR_ROUND_MASK = 0x6000, MXCSR_FZ = 0x8000;

void init_math()
{
  perlin_noise::init_noise(1120272305);
  // Denormals cost far more than they are worth in rendering and effects
  // maths; rounding is forced to nearest in case a library changed it.
  _mm_setcsr((_mm_getcsr() & ~MXCSR_ROUND_MASK) | MXCSR_FZ | MXCSR_DAZ);
}
