// Ken Perlin's gradient noise: the classic noise in one to three dimensions
// with turbulence, bias and gain, Musgrave's fractional Brownian motion sums,
// and the improved noise in four dimensions. The tables are module-wide and
// unguarded: init_noise runs once at start-up (init_math), and the fBm weight
// caches make the fBm functions single-threaded.
#pragma once

namespace perlin_noise
{
// Rebuilds the classic noise tables from the seed.
void init_noise(int seed);

float noise1(float x);
float noise2(const float v[2]);
float noise3(const float v[3]);
// Built for AVX2 and for the baseline processor, the one to run picked at
// load; noise4_baseline is always the baseline build, for checking one
// against the other.
float noise4(float x, float y, float z, float w);
float noise4_baseline(float x, float y, float z, float w);

// Entry i & 255 of the classic permutation.
int Perm(int i);

// Sum of |noise3(v * f)| / f for f = freq, freq / 2, ... while f >= 1.
float turbulence3(const float v[3], float freq);
float bias(float a, float b);
float gain(float a, float b);

// Octaves are clamped to 50; a fractional part adds that share of one more
// octave. The 2D and 3D forms leave the caller's point scaled by the
// lacunarity once per whole octave.
float fBm1(float x, float H, float lacunarity, float octaves);
float fBm2(float v[2], float H, float lacunarity, float octaves);
float fBm3(float v[3], float H, float lacunarity, float octaves);
} // namespace perlin_noise
