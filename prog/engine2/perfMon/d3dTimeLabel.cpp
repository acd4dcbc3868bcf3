// GPU intervals over timestamp queries, and the per-section ring of them.
#include <perfMon/d3dTimeLabel.h>

#include <perfMon/statStd.h>

#include <3d/drv3d.h>
#include <memory/memAlloc.h>

#include <new>

namespace
{
// The eleven int32 counters are read as one array that starts at renderTargetChanges, so they must
// stay next to each other; primitives lies outside that run and is subtracted by itself.
DrawStatSingle stat_diff(const DrawStatSingle &a, const DrawStatSingle &b)
{
  DrawStatSingle d;
  const int32_t *pa = &a.renderTargetChanges, *pb = &b.renderTargetChanges;
  int32_t *pd = &d.renderTargetChanges;
  for (int i = 0; i < 11; i++) pd[i] = pa[i] - pb[i];
  d.primitives = a.primitives - b.primitives;
  return d;
}

// Nulling the handle makes a second release do nothing, so a device reset followed by the
// destructor releases a query once.
void release_query(void *&q)
{
  if (q) d3d::driver_command(DRV3D_COMMAND_RELEASE_QUERY, &q);
  q = nullptr;
}
} // namespace

D3dTimeInterval::~D3dTimeInterval()
{
  release_query(beginQuery);
  release_query(endQuery);
}

void D3dTimeInterval::begin()
{
  d3d::driver_command(DRV3D_COMMAND_TIMESTAMPISSUE, &beginQuery);
  statStart = Stat3D::g_draw_stat;
}

void D3dTimeInterval::end()
{
  d3d::driver_command(DRV3D_COMMAND_TIMESTAMPISSUE, &endQuery);
  stat = stat_diff(Stat3D::g_draw_stat, statStart);
}

bool D3dTimeInterval::isReady()
{
  // A null query counts as ready, and the end is asked for only once the begin has its time.
  bool ready = true;
  if (beginQuery) ready = d3d::driver_command(DRV3D_COMMAND_TIMESTAMPGET, beginQuery, &beginTime) != 0;
  if (endQuery && ready) ready = d3d::driver_command(DRV3D_COMMAND_TIMESTAMPGET, endQuery, &endTime) != 0;
  return ready;
}

void D3dTimeInterval::onDeviceReset()
{
  release_query(beginQuery);
  release_query(endQuery);
}

// Shared by all labels: 0 means not asked yet, -1 that the driver gave no usable frequency, which
// keeps begin and tick idle without asking again.
int64_t D3dTimeLabel::intervalFreq = 0;

D3dTimeLabel::D3dTimeLabel() : pool(midmem), pending(midmem)
{
  if (intervalFreq) return;
  int64_t freq = 0;
  intervalFreq = d3d::driver_command(DRV3D_COMMAND_TIMESTAMPFREQ, &freq) && freq > 0 ? freq : -1;
}

D3dTimeLabel::~D3dTimeLabel()
{
  for (D3dTimeInterval *iv : pool)
  {
    iv->~D3dTimeInterval();
    defaultmem->free(iv);
  }
}

void D3dTimeLabel::begin()
{
  if (intervalFreq <= 0) return;
  if (!pool.size())
    for (int i = 0; i < GPU_LABEL_HISTORY; i++) pool.push_back(new (defaultmem->alloc(sizeof(D3dTimeInterval))) D3dTimeInterval);
  // Every interval of the pool in flight: the oldest is given up, so that an
  // interval that never becomes ready cannot grow the list without end.
  if (pending.size() >= GPU_LABEL_HISTORY) pending.erase(0);
  // The pending indexes are consecutive, so with the whole pool in flight the one just dropped is
  // nextIdx itself; left in, it would be listed twice.
  int idx = nextIdx;
  pending.push_back(idx);
  nextIdx = (nextIdx + 1) % GPU_LABEL_HISTORY;
  pool[idx]->begin();
  open = true;
}

void D3dTimeLabel::end()
{
  if (intervalFreq > 0 && pending.size()) pool[pending.back()]->end();
  open = false;
}

void D3dTimeLabel::tick()
{
  if (intervalFreq <= 0) return;
  // Results are taken oldest first, stopping at the first interval that is not ready, so history
  // keeps the order in which the intervals were issued.
  while (pending.size())
  {
    D3dTimeInterval *iv = pool[pending[0]];
    if (!iv->isReady()) break;
    // 2,500,000 ticks at 1,000,000,000 per second are stored as 2.5 ms.
    history[writeIdx] = (float)((double)iv->get() / (intervalFreq * 0.001));
    statHistory[writeIdx] = iv->stat;
    writeIdx = (writeIdx + 1) % GPU_LABEL_HISTORY;
    pending.erase(0);
  }
}

DrawStatSingle D3dTimeLabel::getDrawStat() const
{
  return pending.size() ? pool[pending.back()]->stat : DrawStatSingle{};
}

double D3dTimeLabel::getTimeInterval(double &low, double &high) const
{
  return statstd::calc_good_average(history, GPU_LABEL_HISTORY, statstd::CONF_90, nullptr, &low, &high, nullptr, nullptr, false);
}

void D3dTimeLabel::onDeviceReset()
{
  for (D3dTimeInterval *iv : pool) iv->onDeviceReset();
}
