// The small random generator behind the script math table: one module-wide
// 32-bit seed (1233453241 until set) stepped as seed = seed * 1103515245 +
// 12345, each draw taking the 15 bits (seed >> 16) & 0x7fff. Not synchronised:
// it belongs to the script (main) thread.
#pragma once

#include <stdint.h>

// Advances the seed once and returns its new value.
uint32_t math_rnd_step();
// 0..32767.
int math_rnd();
// [0, 1).
float math_frnd();
// [-1, 1).
float math_srnd();
void math_init_rnd(uint32_t seed);
uint32_t math_rnd_seed();

// Gaussian-shaped values in [-1, 1): three tables of 256 (slope, base) pairs
// for standard deviations 0.3, 0.2 and 0.1. Entry i of table n covers the
// i-th 1/256 quantile slice: base is the slice's lower quantile (-1 for the
// first) and slope the step to the next base (1 after the last) over 128.
// Filled before main.
extern float _gauss_table[768][2];
// One generator step: j * slope + base of entry (seed >> 23) & 0xff of table
// n (0, 1 or 2), j = (seed >> 16) & 0x7f.
float math_gauss_rnd(int n);
