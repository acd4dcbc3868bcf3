// The frame profiler on a driven clock and the recording fake driver: frame
// histories, the child limit, roots of other threads in the dumps, GPU labels
// over timestamp queries, and the robust average.
#include <perfMon/d3dTimeLabel.h>
#include <perfMon/statStd.h>
#include <perfMon/timeIntervalProfiler.h>

#include <testSupport/assertRecorder.h>
#include <testSupport/drivenClock.h>
#include <testSupport/fakeDrv3d.h>

#include <kernel/log.h>
#include <startup/globals.h>

#include <gtest/gtest.h>

#include <math.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

namespace TIP = TimeIntervalProfiler;
using testsupport::DrivenClock;

namespace
{
// The profiler keeps its state in globals and a thread-local node, so each test starts from the
// flags set here and ends with a shutdown, which leaves the next test without a root.
struct Profiler : testing::Test
{
  DrivenClock clock;

  void SetUp() override
  {
    init_main_thread_id();
    fake_d3d::reset();
    // Zero makes the next label ask the fake driver for its frequency again, so a test can change
    // timestamp_freq before its first section.
    D3dTimeLabel::intervalFreq = 0;
    g_gpu_profiler_on = false;
    g_profiler_enabled = g_enable_time_profiler = g_enable_gpu_profiler = true;
    workcycle_internal::application_active = true;
  }
  void TearDown() override
  {
    TIP::Shutdown();
    g_gpu_profiler_on = false;
  }
};

struct Seen
{
  TimeIntervalInfo info;
  std::string parent;
};
// Keys are "parent/name": the root is "/~" and a section right under it "~/gpuWork". Nodes with
// equal keys, such as the roots of two threads, would overwrite one another. A dump also stores a
// peak in the nodes it visits, so it is not a pure read.
std::map<std::string, Seen> dump_all()
{
  std::map<std::string, Seen> out;
  TIP::Dump(
      [](void *ctx, const TimeIntervalNode *, const TimeIntervalNode *parent, const char *name, const TimeIntervalInfo &info)
      {
        std::string key = std::string(parent ? parent->name : "") + "/" + name;
        (*(std::map<std::string, Seen> *)ctx)[key] = {info, parent ? parent->name : ""};
      },
      &out);
  return out;
}

const TimeIntervalNode *child(const TimeIntervalNode *n, const char *name)
{
  for (const TimeIntervalNode *c : n->children)
    if (c && strcmp(c->name, name) == 0) return c;
  return nullptr;
}
} // namespace

TEST_F(Profiler, SectionTwiceAFrameIsOneHistoryEntry)
{
  // This tick makes the root; draw is created after it, so draw's own frame ring starts with the
  // frame below.
  TIP::Tick(true);
  TIP::Push("frame");
  TIP::Push("draw");
  DrivenClock::advanceUsec(300);
  TIP::Pop();
  DrivenClock::advanceUsec(100);
  TIP::Push("draw");
  DrivenClock::advanceUsec(500);
  TIP::Pop();
  TIP::Pop();
  std::vector<const TimeIntervalNode *> nodes;
  TIP::Dump([](void *ctx, const TimeIntervalNode *n, const TimeIntervalNode *, const char *, const TimeIntervalInfo &)
            { ((std::vector<const TimeIntervalNode *> *)ctx)->push_back(n); },
            &nodes);
  ASSERT_GE(nodes.size(), 3u);
  const TimeIntervalNode *root = nodes[0];
  const TimeIntervalNode *draw = child(child(root, "frame"), "draw");
  ASSERT_TRUE(draw);
  EXPECT_EQ(draw->calls, 2);
  // 300 + 500; the 100 between the two sections counts only for frame and the root.
  EXPECT_EQ(draw->ticks, 800);
  EXPECT_EQ(root->ticks, 900); // the root's frame starts at its first section

  TIP::Tick(true);
  EXPECT_EQ(draw->calls, 0);
  EXPECT_FLOAT_EQ(draw->history[0], 0.8f);
  EXPECT_EQ(draw->historyIdx, 1);
  EXPECT_EQ(draw->lifetimeCalls, 2);
  // (800 + 9 * 0) / 10, since the moving average starts from zero.
  EXPECT_EQ(draw->smoothedTicks, 80);
  EXPECT_EQ(draw->frameSlots[0], 0);

  // A frame without it: slot 120, one skipped frame, and the history in frame order.
  TIP::Push("frame");
  TIP::Pop();
  TIP::Tick(true);
  EXPECT_EQ(draw->skippedFrames, 1);
  EXPECT_EQ(draw->frameSlots[1], PROFILER_HISTORY);
  // This callback gets no context argument, so the lambda, which captures nothing, writes to a
  // static.
  static std::vector<float> last;
  TIP::DumpHistory(
      [](int root_idx, const TimeIntervalNode *, const TimeIntervalNode *, const char *name, int depth, const float *cpu,
         const float *gpu, const DrawStatSingle *, int count)
      {
        if (strcmp(name, "draw") != 0) return;
        // -1 stands for the root of the dumping thread; the depth counts the root as 1, frame as 2
        // and draw as 3.
        EXPECT_EQ(root_idx, -1);
        EXPECT_EQ(depth, 3);
        EXPECT_EQ(gpu, nullptr);
        last.assign(cpu, cpu + count);
      });
  ASSERT_EQ(last.size(), 120u);
  // After two ticks draw's frameIdx is 2, so entry 117 reads ring place 119, which still holds
  // 255; entries 118 and 119 read places 0 and 1.
  EXPECT_FLOAT_EQ(last[117], 0.f); // never came round
  EXPECT_FLOAT_EQ(last[118], 0.8f);
  EXPECT_FLOAT_EQ(last[119], 0.f);
}

TEST_F(Profiler, SixtyFifthNameUnderOneParentIsNotMeasured)
{
  // The nodes keep these pointers and are searched by the text behind them, so each name needs its
  // own storage that outlives the body; one shared buffer would rename the earlier nodes.
  static char names[65][8];
  testsupport::AssertRecorder asserts;
  TIP::Push("parent");
  for (int i = 0; i < 65; i++)
  {
    snprintf(names[i], sizeof(names[i]), "s%d", i);
    TIP::Push(names[i]);
    DrivenClock::advanceUsec(10);
    TIP::Pop();
  }
  std::vector<const TimeIntervalNode *> nodes;
  TIP::Dump([](void *ctx, const TimeIntervalNode *n, const TimeIntervalNode *, const char *, const TimeIntervalInfo &)
            { ((std::vector<const TimeIntervalNode *> *)ctx)->push_back(n); },
            &nodes);
  ASSERT_EQ(asserts.conds(), std::vector<std::string>{"ni<PROFILER_TOTAL_SUB_ENTRIES && \"too many profiler sub-entries\""});
  // Root, parent and 64 children; the failed push opened nothing, so its Pop
  // closed the parent and the next Pop finds the root.
  TIP::Pop();
  EXPECT_EQ(nodes.size(), 66u);
  const TimeIntervalNode *parent = child(nodes[0], "parent");
  ASSERT_TRUE(parent);
  EXPECT_EQ(child(parent, "s64"), nullptr);
  EXPECT_EQ(child(parent, "s63")->calls, 1);
  EXPECT_EQ(asserts.conds().size(), 2u);
  EXPECT_EQ(asserts.conds()[1], "mTop->mParent");
}

TEST_F(Profiler, IdleThreadRootLeavesTheDumpsAfterNineFrames)
{
  TIP::Push("main");
  TIP::Pop();
  // Joining at once means that the worker's root is registered, and no longer written by its
  // thread, when the main thread counts and ticks.
  std::thread(
      []
      {
        TIP::Push("worker");
        DrivenClock::advanceUsec(5);
        TIP::Pop();
      })
      .join();
  auto count_roots = []
  {
    static int roots;
    roots = 0;
    TIP::DumpHistory([](int, const TimeIntervalNode *, const TimeIntervalNode *parent, const char *, int, const float *,
                        const float *, const DrawStatSingle *, int) { roots += !parent; });
    int dumped = 0;
    TIP::Dump([](void *ctx, const TimeIntervalNode *, const TimeIntervalNode *parent, const char *, const TimeIntervalInfo &)
              { *(int *)ctx += !parent; },
              &dumped);
    EXPECT_EQ(dumped, roots);
    return roots;
  };
  EXPECT_EQ(count_roots(), 2);
  // The worker's root has calls in frame 0, then 9 frames without: still in.
  for (int f = 0; f < 10; f++)
  {
    // The first tick closes the worker's only active frame and the next nine raise its
    // skippedFrames to 9, the last value root_dumped lets through; the tick after the loop makes
    // it 10.
    TIP::Tick(true);
    TIP::Push("main");
    TIP::Pop();
  }
  EXPECT_EQ(count_roots(), 2);
  TIP::Tick(true);
  TIP::Push("main");
  TIP::Pop();
  EXPECT_EQ(count_roots(), 1);
}

TEST_F(Profiler, InactiveApplicationStopsAndResumesTheProfiler)
{
  workcycle_internal::application_active = false;
  // This tick switches the profiler off and returns before a root is made, so the Push and Pop
  // below have no effect.
  TIP::Tick(true);
  EXPECT_FALSE(g_profiler_enabled);
  TIP::Push("ignored");
  TIP::Pop();
  TIP::Tick(true);
  EXPECT_FALSE(g_profiler_enabled);
  workcycle_internal::application_active = true;
  TIP::Tick(true); // turns it on and ends there
  EXPECT_TRUE(g_profiler_enabled);
  // No section has been recorded, so it is the dump itself that makes the root.
  EXPECT_TRUE(dump_all().count("/~"));
  EXPECT_FALSE(dump_all().count("~/ignored"));
}

TEST_F(Profiler, GpuLabelsMeasureTimestampIntervals)
{
  g_gpu_profiler_on = true;
  auto frame = [](int f)
  {
    fake_d3d::gpu_clock += 1000000; // before the section: not counted
    TIP::Push("gpuWork", true);
    Stat3D::g_draw_stat.drawCalls += 5;
    // At 1,000,000,000 ticks per second, frames 0, 1 and 2 last 2.5, 5 and 7.5 ms.
    fake_d3d::gpu_clock += 2500000 * (f + 1);
    TIP::Pop();
  };
  for (int f = 0; f < 3; f++)
  {
    TIP::Tick(true);
    frame(f);
  }
  // An interval is read back by the tick that follows its frame, so three frames need a fourth
  // tick.
  TIP::Tick(true);
  EXPECT_EQ(D3dTimeLabel::intervalFreq, 1000000000);
  auto seen = dump_all();
  ASSERT_TRUE(seen.count("~/gpuWork"));
  EXPECT_TRUE(seen["~/gpuWork"].info.gpuValid);
  // Intervals of 2.5, 5 and 7.5 ms and 117 zero slots: the spike is the largest.
  EXPECT_DOUBLE_EQ(seen["~/gpuWork"].info.gpuSpike, 7.5);
  EXPECT_EQ(seen["~/gpuWork"].info.stat.drawCalls, 0); // every interval read back

  static std::vector<float> gpu;
  TIP::DumpHistory(
      [](int, const TimeIntervalNode *, const TimeIntervalNode *, const char *name, int, const float *, const float *g,
         const DrawStatSingle *stats, int count)
      {
        if (strcmp(name, "gpuWork") != 0) return;
        ASSERT_TRUE(g && stats);
        gpu.assign(g, g + count);
        // An interval keeps the growth of the counters between its begin and end, so this is 5
        // although the running counter has been raised three times.
        EXPECT_EQ(stats[count - 1].drawCalls, 5);
        EXPECT_EQ(stats[count - 4].drawCalls, 0);
      });
  ASSERT_EQ(gpu.size(), 120u);
  EXPECT_FLOAT_EQ(gpu[116], 0.f);
  EXPECT_FLOAT_EQ(gpu[117], 2.5f);
  EXPECT_FLOAT_EQ(gpu[118], 5.f);
  EXPECT_FLOAT_EQ(gpu[119], 7.5f);
  // An interval in flight gives the dump its draw statistics.
  frame(3);
  EXPECT_EQ(dump_all()["~/gpuWork"].info.stat.drawCalls, 5);

  // Device reset releases every query; shut-down frees what remains.
  EXPECT_GT(fake_d3d::live_queries, 0);
  TIP::onDeviceReset();
  EXPECT_EQ(fake_d3d::live_queries, 0);
}

TEST_F(Profiler, GpuIntervalsNeverReadyStayBounded)
{
  g_gpu_profiler_on = true;
  fake_d3d::timestamps_ready = false;
  const TimeIntervalNode *n = nullptr;
  // 300 frames are more than the pool has intervals, so begin has to drop the oldest pending one
  // again and again.
  for (int f = 0; f < 300; f++)
  {
    TIP::Tick(true);
    TIP::Push("stuck", true);
    TIP::Pop();
  }
  std::vector<const TimeIntervalNode *> nodes;
  TIP::Dump(
      [](void *ctx, const TimeIntervalNode *node, const TimeIntervalNode *, const char *name, const TimeIntervalInfo &)
      {
        if (strcmp(name, "stuck") == 0) ((std::vector<const TimeIntervalNode *> *)ctx)->push_back(node);
      },
      &nodes);
  ASSERT_EQ(nodes.size(), 1u);
  n = nodes[0];
  EXPECT_EQ(n->gpuLabel->pending.size(), GPU_LABEL_HISTORY);
  EXPECT_EQ(n->gpuLabel->writeIdx, 0);
  fake_d3d::timestamps_ready = true;
  // node_tick reads a label back only for a frame in which its section ran: this tick follows the
  // last frame of the loop and takes all that is pending, the next one takes the interval added
  // below.
  TIP::Tick(true);
  TIP::Push("stuck", true);
  TIP::Pop();
  TIP::Tick(true);
  EXPECT_EQ(n->gpuLabel->pending.size(), 0);
}

TEST_F(Profiler, NoTimestampFrequencyKeepsGpuTimingOff)
{
  g_gpu_profiler_on = true;
  fake_d3d::timestamp_freq = 0;
  TIP::Push("cpuOnly", true);
  DrivenClock::advanceUsec(40);
  TIP::Pop();
  EXPECT_EQ(D3dTimeLabel::intervalFreq, -1);
  EXPECT_TRUE(fake_d3d::calls_of("driver_command(26)").empty());
  auto seen = dump_all();
  // The label exists, but without a frequency its pool is not filled, and an empty pool leaves
  // gpuValid false.
  EXPECT_FALSE(seen["~/cpuOnly"].info.gpuValid);
  EXPECT_EQ(seen["~/cpuOnly"].info.perFrameCalls, 1);
}

TEST(CalcGoodAverage, Cases)
{
  std::vector<float> equal(120, 2.5f);
  std::vector<float> outlier(119, 1.0f);
  outlier.push_back(100.0f);
  std::vector<float> one{7.0f};
  struct Case
  {
    const char *what;
    const std::vector<float> &data;
    int n;
    double mean, dev, low, high, max;
    int good;
  } cases[] = {
      {"120 equal", equal, 120, 2.5, 0, 2.5, 2.5, 2.5, 120},
      {"one outlier", outlier, 120, 1.0, 0, 1.0, 1.0, 100.0, 119},
      {"one value", one, 1, 7.0, 0, 7.0, 7.0, 7.0, 1},
      {"no values", one, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    // The outputs start at -1, so the case with no values shows that the zeros are really written.
    double dev = -1, low = -1, high = -1, max = -1;
    // The buffer is one longer than the data and filled with -1, a value found in none of the
    // cases, so the count below stops at the end of what was stored.
    std::vector<float> good(c.data.size() + 1, -1.f);
    double mean = statstd::calc_good_average(c.data.data(), c.n, statstd::CONF_90, &dev, &low, &high, &max, good.data(), false);
    EXPECT_DOUBLE_EQ(mean, c.mean);
    EXPECT_DOUBLE_EQ(dev, c.dev);
    EXPECT_DOUBLE_EQ(low, c.low);
    EXPECT_DOUBLE_EQ(high, c.high);
    EXPECT_DOUBLE_EQ(max, c.max);
    EXPECT_FALSE(isnan(mean) || isnan(dev));
    int good_count = 0;
    while (good_count < (int)good.size() && good[good_count] != -1.f) good_count++;
    EXPECT_EQ(good_count, c.good);
  }
}

TEST(CalcGoodAverage, IntervalByLevelAndClamp)
{
  // 1..5: mean 3, sample deviation sqrt(2.5); nothing is rejected at 99.9 %.
  const float data[5] = {1, 2, 3, 4, 5};
  double low, high, dev;
  // With 4 degrees of freedom the limit is 8.610 * 1.58, about 13.6, and the largest distance from
  // the mean is 2.
  double mean = statstd::calc_good_average(data, 5, statstd::CONF_999, &dev, &low, &high, nullptr, nullptr, false);
  EXPECT_DOUBLE_EQ(mean, 3.0);
  EXPECT_DOUBLE_EQ(dev, sqrt(2.5));
  EXPECT_DOUBLE_EQ(low, 3.0 - 4 * sqrt(2.5));
  // The limit drops to 2.776 * 1.58, about 4.39, which is still above 2, so the mean and deviation
  // are as before and only the multiplier changes from 4 to 2.
  statstd::calc_good_average(data, 5, statstd::CONF_95, nullptr, &low, &high, nullptr, nullptr, false);
  EXPECT_DOUBLE_EQ(low, 3.0 - 2 * sqrt(2.5));
  EXPECT_DOUBLE_EQ(high, 3.0 + 2 * sqrt(2.5));
  statstd::calc_good_average(data, 5, statstd::CONF_95, nullptr, &low, &high, nullptr, nullptr, true);
  EXPECT_DOUBLE_EQ(low, 1.0);
  EXPECT_DOUBLE_EQ(high, 5.0);
}
