// Reference ticks (10 ns) from the monotonic clock and the start-up origin
// that get_time_msec counts from.
#include <kernel/refTime.h>

#include <time.h>

#include <atomic>

static int64_t startup_ref = 0;
static std::atomic<int64_t (*)()> ref_source{nullptr};
static int64_t localtime_origin = 0;
static bool time_inited = false;

static inline int64_t to_ticks(const timespec &ts)
{
  return (int64_t)ts.tv_sec * 100000000 + ts.tv_nsec / 10;
}

extern "C" void measure_cpu_freq(const void *)
{
  if (time_inited) return;
  time_inited = true;
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  startup_ref = to_ticks(ts);
  tzset();
  clock_gettime(CLOCK_REALTIME, &ts);
  // Local standard time: the offset west of UTC without a daylight-saving correction.
  localtime_origin = (int64_t)(ts.tv_sec - timezone) * 100000000 + ts.tv_nsec / 10;
}

extern "C" void set_ref_time_source(int64_t (*ticks_fn)())
{
  ref_source.store(ticks_fn, std::memory_order_release);
}

extern "C" int64_t ref_time_ticks()
{
  if (int64_t(*source)() = ref_source.load(std::memory_order_acquire)) return source();
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return to_ticks(ts);
}

extern "C" int64_t rel_ref_time_ticks(int64_t ticks, int usec)
{
  return ticks + (int64_t)usec * 100;
}

extern "C" int64_t ref_time_delta_to_usec(int64_t delta)
{
  return delta / 100;
}

extern "C" int get_time_usec(int64_t ref)
{
  return (int)(uint32_t)(uint64_t)((ref_time_ticks() - ref) / 100);
}

extern "C" int get_time_msec()
{
  return (int)(uint32_t)(uint64_t)((ref_time_ticks() - startup_ref) / 100000);
}

static bool coarse_clock_fine_enough()
{
  timespec res;
  return clock_getres(CLOCK_MONOTONIC_COARSE, &res) == 0 && res.tv_sec == 0 && res.tv_nsec <= 4000000;
}

extern "C" int get_time_msec_coarse()
{
  static const bool usable = coarse_clock_fine_enough();
  if (!usable || ref_source.load(std::memory_order_acquire)) return get_time_msec();
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  // Behind the precise clock, it may lie a few milliseconds before an origin
  // just taken: signed, so that it stays monotonic there too.
  return (int)((to_ticks(ts) - startup_ref) / 100000);
}

extern "C" int64_t time_msec_to_localtime(int64_t ms)
{
  return ms + localtime_origin / 100000;
}
