// The frame profiler: per-thread section trees, their frame histories and
// GPU labels, the dumps.
//
// Invariants: a thread's current node is null until it first profiles and
// after Shutdown; otherwise it is its root or a node below it. The roots list
// only grows (until Shutdown); a thread appends its root under `rootsLock`
// with `registering` raised, and every walk of the list waits until no
// registration is in progress.
#include <perfMon/timeIntervalProfiler.h>

#include <perfMon/d3dTimeLabel.h>
#include <perfMon/statStd.h>

#include <3d/drv3d.h>
#include <generic/zar_tab.h>
#include <kernel/assertion.h>
#include <kernel/log.h>
#include <kernel/refTime.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/process.h>
#include <startup/globals.h>

#include <string.h>

#include <atomic>
#include <mutex>
#include <new>

// The two g_enable flags are settings; g_profiler_enabled is the running state, which Tick also
// switches with the application's activity, and Push and Pop do nothing while it is false.
bool g_enable_time_profiler = true, g_enable_gpu_profiler = true, g_profiler_enabled = true;
// Decides at each begin whether an interval is issued, while g_enable_gpu_profiler decides whether
// a new node gets a label at all.
bool g_gpu_profiler_on = false;
void (*zarvo_profiler_update_on_frame)() = nullptr;

TimeIntervalNode::TimeIntervalNode()
{
  // 255 is not below PROFILER_HISTORY, so frames that have not come round yet read as not run.
  memset(frameSlots, 255, sizeof(frameSlots));
}

namespace
{
thread_local TimeIntervalNode *current = nullptr;
Tab<TimeIntervalNode *> &roots()
{
  static Tab<TimeIntervalNode *> list(midmem);
  return list;
}
std::atomic<int> registering{0};
std::mutex rootsLock;

void wait_registrations()
{
  while (registering.load(std::memory_order_acquire)) cpu_yield();
}

TimeIntervalNode *new_node(const char *name, bool copy_name, TimeIntervalNode *parent, bool gpu)
{
  TimeIntervalNode *n = new (defaultmem->alloc(sizeof(TimeIntervalNode))) TimeIntervalNode;
  // Without copy_name the node keeps the caller's pointer, which must then stay valid as long as
  // the node is used.
  n->name = copy_name ? str_dup(name, defaultmem) : name;
  n->ownsName = copy_name;
  n->parent = parent;
  // This is decided once, when the node is made: a section first opened without gpu, or on a
  // thread other than the main one, stays without a label.
  if (gpu && g_enable_gpu_profiler && is_main_thread()) n->gpuLabel = new (defaultmem->alloc(sizeof(D3dTimeLabel))) D3dTimeLabel;
  return n;
}

// The children and the label go before the node that points to them. Nodes and labels are built by
// placement new, so their destructors are called by hand before the memory goes back to
// defaultmem.
void delete_node(TimeIntervalNode *n)
{
  for (TimeIntervalNode *c : n->children)
    if (c) delete_node(c);
  if (n->gpuLabel)
  {
    n->gpuLabel->~D3dTimeLabel();
    defaultmem->free(n->gpuLabel);
  }
  if (n->ownsName) defaultmem->free((void *)n->name);
  n->~TimeIntervalNode();
  defaultmem->free(n);
}

TimeIntervalNode *ensure_root()
{
  if (current) return current;
  TimeIntervalNode *root = new_node("~", false, nullptr, true);
  registering.fetch_add(1, std::memory_order_acq_rel);
  {
    std::lock_guard<std::mutex> lock(rootsLock);
    roots().push_back(root, 32);
  }
  registering.fetch_sub(1, std::memory_order_acq_rel);
  root->startTicks = ref_time_ticks();
  current = root;
  return root;
}

TimeIntervalNode *own_root()
{
  TimeIntervalNode *n = current;
  while (n && n->parent) n = n->parent;
  return n;
}

// The child of `cur` named `name`, made when absent; null when all slots hold others.
TimeIntervalNode *find_child(TimeIntervalNode *cur, const char *name, bool copy_name, bool gpu)
{
  int ni = 0;
  for (; ni < PROFILER_TOTAL_SUB_ENTRIES; ni++)
  {
    TimeIntervalNode *c = cur->children[ni];
    // Slots fill from the front and are not emptied before Shutdown, so the first null one ends
    // the search and is where a new child goes.
    if (!c) break;
    if (c->name == name || strcmp(c->name, name) == 0) return c;
  }
  if (ni >= PROFILER_TOTAL_SUB_ENTRIES)
  {
    ZAR_ASSERT_FAIL("ni<PROFILER_TOTAL_SUB_ENTRIES && \"too many profiler sub-entries\"");
    return nullptr;
  }
  return cur->children[ni] = new_node(name, copy_name, cur, gpu);
}

// The root's frame starts at the first section of the frame.
void start_root_frame(TimeIntervalNode *prev, int64_t start)
{
  // Pop does not count calls for a root, so a root's calls is 0 or 1 and its lifetimeCalls counts
  // frames, not sections.
  if (prev->parent || prev->calls) return;
  prev->startTicks = start;
  prev->calls = 1;
  if (g_gpu_profiler_on && prev->gpuLabel) prev->gpuLabel->begin();
}

void reset_lifetime(TimeIntervalNode *n)
{
  n->lifetimeCalls = 0;
  for (TimeIntervalNode *c : n->children)
    if (c) reset_lifetime(c);
}

void node_tick(TimeIntervalNode *n)
{
  if (n->calls > 0)
  {
    // frameSlots maps a frame to its place in history, which moves on only in frames where the
    // section ran; skipped frames get PROFILER_HISTORY, which is no valid place.
    n->frameSlots[n->frameIdx] = (uint8_t)n->historyIdx;
    n->history[n->historyIdx] = (float)(n->ticks * 0.001);
    n->lifetimeCalls += n->calls;
    n->skippedFrames = 0;
    n->historyIdx = (n->historyIdx + 1) % PROFILER_HISTORY;
    n->smoothedTicks = (n->ticks + 9 * n->smoothedTicks) / 10;
  }
  else
  {
    n->frameSlots[n->frameIdx] = PROFILER_HISTORY;
    n->skippedFrames++;
  }
  n->ticks = 0;
  n->frameIdx = (n->frameIdx + 1) % PROFILER_HISTORY;
  for (TimeIntervalNode *c : n->children)
  {
    if (!c) break;
    node_tick(c);
  }
  if (g_gpu_profiler_on && n->gpuLabel && n->calls > 0 && D3dTimeLabel::intervalFreq > 0) n->gpuLabel->tick();
  // Cleared only now, because the label above is read back just for nodes that ran in this frame.
  n->calls = 0;
}

bool dumps_run()
{
  // Tick stops the profiler while the application is inactive, yet what was collected can still be
  // dumped.
  return g_profiler_enabled || !workcycle_internal::application_active;
}

bool root_dumped(const TimeIntervalNode *r)
{
  return r->calls > 0 || r->skippedFrames <= 9;
}

double max_of(const double *v, int n)
{
  double m = v[0];
  for (int i = 1; i < n; i++)
    if (v[i] > m) m = v[i];
  return m;
}

void dump_node(TimeIntervalProfiler::DumpCb cb, void *ctx, TimeIntervalNode *n, int depth, const TimeIntervalNode *root)
{
  TimeIntervalInfo info = {};
  info.depth = depth;
  double mx = 0;
  statstd::calc_good_average(n->history, PROFILER_HISTORY, statstd::CONF_90, nullptr, &info.tMin, &info.tMax, &mx, nullptr, true);
  // The place is kept from before peakIdx moves because the GPU peaks use it too, so
  // GPU_LABEL_PEAKS must not be smaller than PROFILER_PEAKS. One peak is stored per dump, so
  // tSpike looks back over dumps, not frames.
  int peak = n->peakIdx;
  n->peaks[peak] = mx;
  n->peakIdx = (n->peakIdx + 1) % PROFILER_PEAKS;
  info.tSpike = max_of(n->peaks, PROFILER_PEAKS);
  if (g_enable_gpu_profiler && n->gpuLabel && n->gpuLabel->pool.size())
  {
    D3dTimeLabel &l = *n->gpuLabel;
    double gmax = 0;
    statstd::calc_good_average(l.history, GPU_LABEL_HISTORY, statstd::CONF_90, nullptr, &info.gpuMin, &info.gpuMax, &gmax,
                               nullptr, true);
    l.peaks[peak] = gmax;
    info.gpuSpike = max_of(l.peaks, GPU_LABEL_PEAKS);
    info.gpuValid = true;
    info.stat = l.getDrawStat();
  }
  int64_t covered = 0;
  for (TimeIntervalNode *c : n->children)
  {
    if (!c) break;
    covered += c->ticks;
  }
  // For a node of 900 us whose children cover 800 this is 0.1 ms; when the children have no time
  // it is 0, not the node's whole time.
  info.unknownTimeMsec = covered ? (n->ticks - covered) * 0.001 : 0;
  info.lifetimeCalls = n->lifetimeCalls;
  info.lifetimeFrames = root->lifetimeCalls;
  info.perFrameCalls = n->calls;
  info.skippedFrames = n->skippedFrames;
  cb(ctx, n, n->parent, n->name, info);
  for (TimeIntervalNode *c : n->children)
  {
    if (!c) break;
    dump_node(cb, ctx, c, depth + 1, root);
  }
}

void dump_history(TimeIntervalProfiler::DumpHistoryCb cb, int root_idx, const TimeIntervalNode *n, int depth)
{
  float cpu[PROFILER_HISTORY], gpu[PROFILER_HISTORY];
  DrawStatSingle stats[PROFILER_HISTORY];
  const D3dTimeLabel *l = g_enable_gpu_profiler && n->gpuLabel && n->gpuLabel->pool.size() ? n->gpuLabel : nullptr;
  // The CPU and GPU rings may have moved different distances, and the shift lines up their newest
  // entries. With writeIdx 3 and historyIdx 5 it is 118, so CPU slot 4 reads GPU place 2.
  const int shift = l ? (l->writeIdx - n->historyIdx + PROFILER_HISTORY) % PROFILER_HISTORY : 0;
  for (int i = 0; i < PROFILER_HISTORY; i++)
  {
    // frameIdx is the next place to be overwritten, hence the oldest frame, so the output runs
    // from oldest to newest.
    int slot = n->frameSlots[(n->frameIdx + i) % PROFILER_HISTORY];
    bool ran = slot < PROFILER_HISTORY;
    cpu[i] = ran ? n->history[slot] : 0.f;
    if (!l) continue;
    int g = (shift + slot) % PROFILER_HISTORY;
    gpu[i] = ran ? l->history[g] : 0.f;
    stats[i] = ran ? l->statHistory[g] : DrawStatSingle{};
  }
  cb(root_idx, n, n->parent, n->name, depth, cpu, l ? gpu : nullptr, l ? stats : nullptr, PROFILER_HISTORY);
  for (const TimeIntervalNode *c : n->children)
  {
    if (!c) break;
    dump_history(cb, root_idx, c, depth + 1);
  }
}
} // namespace

namespace TimeIntervalProfiler
{
void Push(const char *name, bool gpu, bool copy_name)
{
  if (!g_profiler_enabled) return;
  TimeIntervalNode *prev = ensure_root();
  TimeIntervalNode *n = find_child(prev, name, copy_name, gpu);
  if (!n) return;
  current = n;
  if (n->gpuLabel)
  {
    if (g_gpu_profiler_on && D3dTimeLabel::intervalFreq >= 1) n->gpuLabel->begin();
    // GPU debug markers (d3d::beginEvent) are empty on the GL driver.
  }
  // The clock is read after the label's begin, which keeps that work out of the section's time;
  // the root takes the same start and so covers its first section.
  n->startTicks = ref_time_ticks();
  start_root_frame(prev, n->startTicks);
}

void Pop()
{
  if (!g_profiler_enabled) return;
  TimeIntervalNode *n = current;
  if (!n) return;
  TimeIntervalNode *parent = n->parent;
  if (!parent)
  {
    ZAR_ASSERT_FAIL("mTop->mParent");
    return;
  }
  int64_t elapsed = get_time_usec(n->startTicks);
  // The label's own state is tested rather than the global flag, so switching GPU timing on inside
  // a section cannot end an interval that was not begun.
  if (n->gpuLabel && n->gpuLabel->open) n->gpuLabel->end();
  n->calls++;
  n->ticks += elapsed;
  current = parent;
  // A root's time is the whole span since its first section, gaps included, not the sum of its
  // children.
  if (!parent->parent) parent->ticks = get_time_usec(parent->startTicks);
}

void PushPop(int usec, const char *name, bool copy_name)
{
  if (!g_profiler_enabled) return;
  TimeIntervalNode *prev = ensure_root();
  // The time was measured by the caller, so current does not move and no Pop belongs to this call.
  TimeIntervalNode *n = find_child(prev, name, copy_name, false);
  if (!n) return;
  start_root_frame(prev, ref_time_ticks());
  n->calls++;
  n->ticks += usec;
  if (!prev->parent) prev->ticks = usec;
}

void Tick(bool new_frame)
{
  const bool active = workcycle_internal::application_active;
  if (new_frame)
  {
    if (!g_profiler_enabled)
    {
      if (g_enable_time_profiler && active) g_profiler_enabled = true;
      return;
    }
    if (!active)
    {
      g_profiler_enabled = false;
      return;
    }
  }
  ensure_root();
  wait_registrations();
  const bool main = is_main_thread();
  Tab<TimeIntervalNode *> &list = roots();
  for (int i = 0; i < list.size(); i++)
  {
    TimeIntervalNode *r = list[i];
    // The whole tree is reset together, after about 1000 frames of the root, so calls and frames
    // keep covering the same period.
    if (r->calls + r->lifetimeCalls > 1000) reset_lifetime(r);
    // Pop does not close a root, so its interval ends here, before node_tick reads the label back.
    if (main && r->gpuLabel && r->gpuLabel->open) r->gpuLabel->end();
    if (main && r->calls) r->ticks = get_time_usec(r->startTicks);
    node_tick(r);
  }
  // Tested after the trees were ticked, so the last frame is still stored when the setting is
  // turned off.
  if (new_frame && (!g_enable_time_profiler || !active)) g_profiler_enabled = false;
}

void TickEnd()
{
  if (zarvo_profiler_update_on_frame) zarvo_profiler_update_on_frame();
}

void Dump(DumpCb cb, void *ctx)
{
  if (!dumps_run()) return;
  ensure_root();
  wait_registrations();
  Tab<TimeIntervalNode *> &list = roots();
  for (int i = 0; i < list.size(); i++)
    if (root_dumped(list[i])) dump_node(cb, ctx, list[i], 1, list[i]);
}

void DumpHistory(DumpHistoryCb cb)
{
  if (!dumps_run()) return;
  ensure_root();
  wait_registrations();
  const TimeIntervalNode *own = own_root();
  Tab<TimeIntervalNode *> &list = roots();
  for (int i = 0; i < list.size(); i++)
    if (root_dumped(list[i])) dump_history(cb, list[i] == own ? -1 : i, list[i], 1);
}

void Shutdown()
{
  current = nullptr;
  wait_registrations();
  std::lock_guard<std::mutex> lock(rootsLock);
  Tab<TimeIntervalNode *> &list = roots();
  for (int i = 0; i < list.size(); i++) delete_node(list[i]);
  // The list stays usable: current is null, so the next section on this thread makes a new root.
  list.clear();
}

namespace
{
void reset_labels(TimeIntervalNode *n)
{
  // Only the queries go; the nodes and their histories stay for the dumps.
  if (n->gpuLabel) n->gpuLabel->onDeviceReset();
  for (TimeIntervalNode *c : n->children)
    if (c) reset_labels(c);
}
} // namespace

void onDeviceReset()
{
  wait_registrations();
  Tab<TimeIntervalNode *> &list = roots();
  for (int i = 0; i < list.size(); i++) reset_labels(list[i]);
}
} // namespace TimeIntervalProfiler
