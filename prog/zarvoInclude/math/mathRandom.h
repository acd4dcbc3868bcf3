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
