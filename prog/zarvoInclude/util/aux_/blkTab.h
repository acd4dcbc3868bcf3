// The growable arrays inside a DataBlock and its name map: engine Tabs plus
// the two operations the tree needs beyond them, freeing the buffer and
// shrinking the capacity to the count (compact).
#pragma once

#include <generic/zar_tab.h>

template<typename T> class BlkTab : public Tab<T>
{
  using B = Tab<T>;

public:
  explicit BlkTab(IMemAlloc *m = tmpmem) : B(m) {}

  IMemAlloc *allocator() const { return B::mem; }
  // Empties and frees the buffer.
  void release() { B::reset(); }
  // Capacity down to the count; an empty table gives its buffer back.
  void shrink()
  {
    if (!B::used)
      B::reset();
    else if (B::total > B::used)
    {
      B::dptr = (T *)B::mem->realloc((void *)B::dptr, (size_t)B::used * sizeof(T));
      B::total = B::used;
    }
  }
};
