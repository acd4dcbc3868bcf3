// The shader clock: units of 1/10000 second, 0 at start. Nothing in the
// program advances it; the time-based shader functions read their phase
// from it.
#pragma once

#include <stdint.h>

uint32_t get_shader_global_time();
void set_shader_global_time(uint32_t t);
// Adds `delta` units, wrapping.
void advance_shader_global_time(int delta);
// ((clock + offset) mod period) / period, or the clock in seconds for period 0.
float get_shader_global_time_phase(int period, int offset);
