// Sines and cosines of many floats at once, bit for bit as libm's sincosf
// gives them. The particle fills turn every quad by its angle; one sincosf
// call a particle is a long chain of dependent double operations that the
// processor cannot overlap, while four lanes of the same chain cost about
// as much as one.
#pragma once

namespace fxsim
{
// sin_out[i], cos_out[i] = sincosf(angle[i * stride]) for i < n.
void sincos_strided(const float *angle, int stride, int n, float *sin_out, float *cos_out);

// True when sincos_strided runs four lanes at a time: the processor has
// AVX2 and FMA (libm's sincosf then runs its FMA build, whose operations the
// lanes repeat) and a check against sincosf at first use found no
// difference. Otherwise it calls sincosf for each angle.
bool sincos_vectorized();
} // namespace fxsim
