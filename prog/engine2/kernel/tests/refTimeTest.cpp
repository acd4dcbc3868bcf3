// Reference ticks, microseconds and milliseconds since start-up.
#include <kernel/refTime.h>

#include <gtest/gtest.h>
#include <time.h>

TEST(Time, ClockBeforeStartUpCountsFromTheMonotonicOrigin)
{
  // A fresh process: nothing has taken the start-up reference yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        int64_t before = ref_time_ticks() / 100000;
        int ms = get_time_msec();
        int64_t after = ref_time_ticks() / 100000;
        exit((int)(uint32_t)before <= ms && ms <= (int)(uint32_t)after ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(Time, Conversions)
{
  EXPECT_EQ(ref_time_delta_to_usec(-150), -1);
  EXPECT_EQ(ref_time_delta_to_usec(199), 1);
  const int64_t t = 123456789012345ll;
  EXPECT_EQ(rel_ref_time_ticks(t, 30000000), t + 3000000000ll);
  EXPECT_EQ(rel_ref_time_ticks(t, -5), t - 500);

  measure_cpu_freq();
  int64_t r = ref_time_ticks();
  timespec ts{0, 20 * 1000 * 1000};
  nanosleep(&ts, nullptr);
  int us = get_time_usec(r);
  EXPECT_GE(us, 20000);
  EXPECT_LT(us, 20000 + 5 * 1000 * 1000);
  int m1 = get_time_msec();
  nanosleep(&ts, nullptr);
  EXPECT_GE(get_time_msec() - m1, 20);
}

TEST(Time, LocalTimeOriginIsTheStartUpWallClock)
{
  measure_cpu_freq();
  tzset();
  // Now, in local standard time, equals the origin plus the time since start-up.
  int64_t now_local_ms = ((int64_t)time(nullptr) - timezone) * 1000;
  int64_t ours = time_msec_to_localtime(get_time_msec());
  EXPECT_LT(llabs(ours - now_local_ms), 2000);
  EXPECT_EQ(time_msec_to_localtime(100) - time_msec_to_localtime(0), 100);
}

static int64_t fixed_ticks()
{
  return int64_t(4242) * 100000;
}

TEST(Time, CoarseMillisecondsTrailThePreciseOnesByAFewTicks)
{
  measure_cpu_freq();
  int last = get_time_msec_coarse();
  for (int i = 0; i < 300; i++)
  {
    const int before = get_time_msec(), coarse = get_time_msec_coarse(), after = get_time_msec();
    EXPECT_GE(coarse, last) << i;
    EXPECT_LE(coarse, after) << i;
    // Ticks of up to 4 ms, the update a tick late, and slack for a loaded machine.
    EXPECT_GE(coarse, before - 20) << i;
    last = coarse;
    timespec ts{0, 150 * 1000};
    nanosleep(&ts, nullptr);
  }
  // A replaced clock is followed.
  set_ref_time_source(fixed_ticks);
  EXPECT_EQ(get_time_msec_coarse(), get_time_msec());
  set_ref_time_source(nullptr);
}
