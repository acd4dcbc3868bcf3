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
  int64_t time_msec_to_localtime(int64_t ms);
}
