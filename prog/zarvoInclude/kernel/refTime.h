// Time: reference ticks of 10 ns from the monotonic clock, and milliseconds
// since start-up.
#pragma once

#include <stdint.h>

extern "C"
{
  void measure_cpu_freq(const void * = nullptr);
  int64_t ref_time_ticks();
  int64_t rel_ref_time_ticks(int64_t ticks, int usec);
  int64_t ref_time_delta_to_usec(int64_t delta);
  int get_time_usec(int64_t ref);
  int get_time_msec();
  // get_time_msec from the clock the kernel moves once a tick, when its tick
  // is at most 4 ms (else the same as get_time_msec): monotonic, a tick or
  // two behind, and a fraction of the cost. A replaced clock is followed.
  int get_time_msec_coarse();
  int64_t time_msec_to_localtime(int64_t ms);

  // Replaces the monotonic clock behind ref_time_ticks, and so behind every
  // time-out the engine judges with these functions, by a function giving
  // reference ticks; null restores the system's clock. Sleeps stay real unless
  // set_sleep_source (osApiWrappers/process.h) replaces them too. For tests
  // that drive time.
  void set_ref_time_source(int64_t (*ticks_fn)());
}
