// The shader clock.
#include <shaders/shGlobTime.h>

// Keeps one wrapping 32-bit tick count and reports it raw, as seconds when the period is zero, or
// as a fraction of a period.
static uint32_t shader_time = 0;

uint32_t get_shader_global_time()
{
  return shader_time;
}
void set_shader_global_time(uint32_t t)
{
  shader_time = t;
}
void advance_shader_global_time(int delta)
{
  shader_time += (uint32_t)delta;
}

float get_shader_global_time_phase(int period, int offset)
{
  if (!period) return float(shader_time) * 0.0001f;
  return float((shader_time + (uint32_t)offset) % (uint32_t)period) / float(period);
}
