// TabWithLock: a growable array with its own recursive critical section,
// made and destroyed with it. The driver's resource tables are of this kind;
// the lock is taken only to claim or release slots.
#pragma once

#include <generic/zar_tab.h>
#include <kernel/assertion.h>
#include <osApiWrappers/critSec.h>

namespace drv3d_gl3
{
template<typename T> class TabWithLock : public Tab<T>
{
public:
  explicit TabWithLock(IMemAlloc *m = tmpmem) : Tab<T>(m) { create_critical_section(&cs); }
  ~TabWithLock() { destroy_critical_section(&cs); }
  TabWithLock(const TabWithLock &) = delete;
  TabWithLock &operator=(const TabWithLock &) = delete;

  void lock() { enter_critical_section(&cs); }
  void unlock() { leave_critical_section(&cs); }

  // Makes room for one more element at the end, growing the capacity to the
  // next multiple of `step` above the count; in fixed-capacity mode a full
  // table first fails the caller's assertion text.
  int appendOne(int step, bool fixed_capacity, const char *cond)
  {
    if (fixed_capacity && this->size() >= this->capacity()) ZAR_ASSERT_FAIL(cond);
    return this->append(1, nullptr, step);
  }

  struct Guard
  {
    TabWithLock &t;
    explicit Guard(TabWithLock &t) : t(t) { t.lock(); }
    ~Guard() { t.unlock(); }
    Guard(const Guard &) = delete;
    Guard &operator=(const Guard &) = delete;
  };

private:
  CritSecStorage cs;
};
} // namespace drv3d_gl3
