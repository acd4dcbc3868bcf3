// The script math table's generator: a plain linear congruential sequence.
#include <math/mathRandom.h>

static uint32_t rnd_seed = 1233453241u;

uint32_t math_rnd_step()
{
  return rnd_seed = rnd_seed * 1103515245u + 12345u;
}
int math_rnd()
{
  return (int)((math_rnd_step() >> 16) & 0x7fff);
}
float math_frnd()
{
  return math_rnd() / 32768.0f;
}
float math_srnd()
{
  return (2 * math_rnd() - 32768) / 32768.0f;
}
void math_init_rnd(uint32_t seed)
{
  rnd_seed = seed;
}
uint32_t math_rnd_seed()
{
  return rnd_seed;
}
