// The frame profiler: named, nested sections of each frame on each thread.
//
// Code brackets a section with TimeIntervalProfiler::Push and Pop; the work
// cycle opens a profiler frame with Tick at the start of each outermost turn.
// Each thread owns a tree of nodes, one per distinct section name under a
// parent (at most 64), rooted at a node named "~"; every node keeps the time
// of the current frame and the last 120 frames. Nodes of the main thread may
// own a GPU label. The dumps hand robust statistics or the raw histories to a
// callback.
//
// Each thread walks only its own tree (through a thread-local current node);
// Tick, the dumps, the device reset and Shutdown walk every tree, so they run
// while no other thread is inside a section.
#pragma once

#include <3d/drawStat.h>

#include <stdint.h>

class D3dTimeLabel;

enum
{
  PROFILER_TOTAL_SUB_ENTRIES = 64,
  PROFILER_HISTORY = 120,
  PROFILER_PEAKS = 6,
};

struct TimeIntervalNode
{
  int64_t ticks = 0; // microseconds in the section during the current frame
  int32_t calls = 0; // closings during the current frame
  int32_t skippedFrames = 0;
  int32_t lifetimeCalls = 0;
  int64_t smoothedTicks = 0;
  float history[PROFILER_HISTORY] = {}; // milliseconds per frame the section ran, a ring
  double peaks[PROFILER_PEAKS] = {};    // the maxima the last dumps reported, a ring
  // Per frame (a ring over frames): the history slot written in it, 120 when
  // the section did not run, 255 before the frame came round.
  uint8_t frameSlots[PROFILER_HISTORY];
  int32_t frameIdx = 0, peakIdx = 0, historyIdx = 0;
  int64_t startTicks = 0; // reference ticks of the last opening
  TimeIntervalNode *parent = nullptr;
  TimeIntervalNode *children[PROFILER_TOTAL_SUB_ENTRIES] = {}; // packed from the first slot
  D3dTimeLabel *gpuLabel = nullptr;                            // owned
  const char *name = nullptr;
  bool ownsName = false;

  TimeIntervalNode();
};

// What a dump tells about one node; times in milliseconds.
struct TimeIntervalInfo
{
  int32_t depth; // 1 for a thread root
  double tMin, tMax, tSpike;
  double gpuMin, gpuMax, gpuSpike;
  double unknownTimeMsec; // the node's current-frame time its children do not cover
  bool gpuValid;
  int32_t lifetimeCalls, lifetimeFrames, perFrameCalls, skippedFrames;
  DrawStatSingle stat; // of the newest GPU interval
};

// The profiler may run; nodes may own GPU labels; the profiler runs now
// (Tick derives it). All true at start.
extern bool g_enable_time_profiler, g_enable_gpu_profiler, g_profiler_enabled;
// GPU measurement itself; off at start, and labels are then never started.
extern bool g_gpu_profiler_on;
// Called by TickEnd when set.
extern void (*zarvo_profiler_update_on_frame)();

namespace TimeIntervalProfiler
{
typedef void (*DumpCb)(void *ctx, const TimeIntervalNode *node, const TimeIntervalNode *parent, const char *name,
                       const TimeIntervalInfo &info);
// cpu_ms in frame order from the oldest (0 where the section did not run);
// gpu_ms and stats null without GPU data; count is 120.
typedef void (*DumpHistoryCb)(int root_idx, const TimeIntervalNode *node, const TimeIntervalNode *parent, const char *name,
                              int depth, const float *cpu_ms, const float *gpu_ms, const DrawStatSingle *stats, int count);

// `name` is kept as given unless copy_name; sections are found by pointer
// first, then by text.
void Push(const char *name, bool gpu = false, bool copy_name = false);
void Pop();
// Records a section of `usec` measured elsewhere.
void PushPop(int usec, const char *name, bool copy_name = false);
void Tick(bool new_frame);
void TickEnd();
void Dump(DumpCb cb, void *ctx);
void DumpHistory(DumpHistoryCb cb);
// Frees every tree; the next Push of a thread builds its root again.
void Shutdown();
// Releases every GPU query.
void onDeviceReset();

struct Scope
{
  explicit Scope(const char *name, bool gpu = false) { Push(name, gpu, false); }
  ~Scope() { Pop(); }
  Scope(const Scope &) = delete;
  Scope &operator=(const Scope &) = delete;
};
} // namespace TimeIntervalProfiler
