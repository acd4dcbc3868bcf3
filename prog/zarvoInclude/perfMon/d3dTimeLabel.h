// GPU time of a profiled section, measured with the driver's timestamp
// queries (driver commands 25 to 27, released with 6). Results are read back
// only once the driver has them, never waiting on the GPU, so each label
// keeps a pool of intervals in flight. Main thread only.
#pragma once

#include <3d/drawStat.h>
#include <generic/zar_tab.h>

#include <stdint.h>

// One GPU interval: two timestamp queries and the draw statistics between them.
struct D3dTimeInterval
{
  void *beginQuery = nullptr, *endQuery = nullptr; // driver query handles, null until issued
  int reserved = 0;
  uint64_t beginTime = 0, endTime = 0; // valid once isReady
  DrawStatSingle stat = {};            // spent inside the interval
  DrawStatSingle statStart = {};       // the totals at begin

  ~D3dTimeInterval();
  void begin();
  void end();
  // Reads the queries that exist; true when every one answered.
  bool isReady();
  // End minus begin, in timestamp ticks.
  uint64_t get() const { return endTime - beginTime; }
  // Releases both queries and forgets them; the next begin makes new ones.
  void onDeviceReset();
};

enum
{
  GPU_LABEL_HISTORY = 120,
  GPU_LABEL_PEAKS = 6,
};

class D3dTimeLabel
{
public:
  float history[GPU_LABEL_HISTORY] = {}; // milliseconds per finished interval, a ring
  DrawStatSingle statHistory[GPU_LABEL_HISTORY] = {};
  double peaks[GPU_LABEL_PEAKS] = {}; // indexed with the owning node's peak index
  int writeIdx = 0;
  Tab<D3dTimeInterval *> pool;
  Tab<int> pending; // pool indices issued and not read back, oldest first
  int nextIdx = 0;
  bool open = false;

  // Timestamp ticks per second; 0 until the first label asks the driver, -1
  // when the driver cannot tell (GPU timing then stays off).
  static int64_t intervalFreq;

  D3dTimeLabel();
  ~D3dTimeLabel();
  D3dTimeLabel(const D3dTimeLabel &) = delete;
  D3dTimeLabel &operator=(const D3dTimeLabel &) = delete;

  void begin();
  void end();
  // Moves the finished intervals, oldest first, into the history.
  void tick();
  // The statistics of the newest interval in flight; zero when none.
  DrawStatSingle getDrawStat() const;
  // The robust average of the history, with its interval.
  double getTimeInterval(double &low, double &high) const;
  void onDeviceReset();
};
