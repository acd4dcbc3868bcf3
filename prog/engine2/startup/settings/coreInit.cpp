// The core start-up step: the global random seed from the clock and the math
// set-up (noise tables, flush-to-zero floating-point mode).
#include <startup/globals.h>
#include <startup/settingsBlk.h>

#include <math/mathInit.h>
#include <kernel/refTime.h>

void default_crt_init_core_lib()
{
  g_rnd_seed = (int)(uint32_t)ref_time_ticks();
  init_math();
}
