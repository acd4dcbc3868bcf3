// Sorted insertion, binary search and the width-specialised quicksort.
#include <generic/zar_tabSorted.h>
#include <kernel/fatal.h>

#include <string.h>

// The source path that fatal reports of these routines carry.
static const char *const TABSORTED_SRC = "prog/engine2/baseUtil/tabSorted";

void *zar_tab_sorted_insert2(void *data, int64_t &capacity, int64_t &count, IMemAlloc *mem, int64_t elem_size, void *elem,
                             int64_t step, zar_cmp_cb cmp, int64_t &out_at)
{
  const char *d = (const char *)data;
  auto at = [&](int64_t i) { return (const void *)(d + (size_t)i * (size_t)elem_size); };
  int64_t place;
  if (!data || count < 1 || !cmp || !elem)
    place = count;
  else if (cmp(elem, at(0)) <= 0)
    place = 0;
  else if (cmp(at(count - 1), elem) <= 0)
    place = count;
  else
  {
    int64_t hi = count - 1, lo = 0, mid = hi / 2;
    if (mid == 0)
      place = 1;
    else
      for (;;)
      {
        int r = cmp(elem, at(mid));
        if (r == 0)
        {
          place = mid;
          break;
        }
        if (r < 0)
          hi = mid;
        else
          lo = mid;
        mid = (lo + hi) / 2;
        if (hi <= lo || mid == lo)
        {
          place = lo + 1;
          break;
        }
      }
  }
  return zar_tab_insert2(data, capacity, count, mem, place, 1, elem_size, elem, step, out_at);
}

const void *zar_bin_search(const void *key, const void *data, int count, int elem_size, zar_cmp_cb cmp)
{
  if (!key || !data || count < 1) return nullptr;
  const char *d = (const char *)data;
  auto at = [&](int i) { return (const void *)(d + (size_t)i * (size_t)elem_size); };
  if (!cmp)
  {
    for (int i = 0; i < count; i++)
      if (memcmp(key, at(i), (size_t)elem_size) == 0) return at(i);
    return nullptr;
  }
  int r = cmp(key, at(0));
  if (r == 0) return at(0);
  if (r < 0) return nullptr;
  r = cmp(key, at(count - 1));
  if (r == 0) return at(count - 1);
  if (r > 0) return nullptr;
  int lo = 0, hi = count - 1, mid = hi / 2;
  while (hi >= lo)
  {
    if (lo == mid) return cmp(key, at(mid)) == 0 ? at(mid) : nullptr;
    r = cmp(key, at(mid));
    if (r == 0) return at(mid);
    if (r < 0)
      hi = mid;
    else
      lo = mid;
    mid = (hi + lo) / 2;
  }
  return nullptr;
}

namespace
{
// Swaps elements of `words` words of type W.
template<typename W> struct Swapper
{
  int words;
  void operator()(char *a, char *b) const
  {
    W *x = (W *)a, *y = (W *)b;
    for (int i = 0; i < words; i++)
    {
      W t = x[i];
      x[i] = y[i];
      y[i] = t;
    }
  }
};

// Middle element as pivot, moved to the front; elements not above it go left.
// The left part recurses and the right part iterates, unless the right part is
// too small to need sorting, in which case the left part iterates.
template<typename Sw> void quick_sort(char *base, int n, int w, zar_cmp_cb cmp, Sw swap)
{
  while (n > 1)
  {
    auto el = [&](int i) { return base + (size_t)i * (size_t)w; };
    swap(el(0), el(n / 2));
    int i = 1, j = n - 1;
    for (;;)
    {
      while (i <= j && cmp(el(i), el(0)) <= 0) i++;
      while (i <= j && cmp(el(j), el(0)) > 0) j--;
      if (i >= j) break;
      swap(el(i), el(j));
      i++;
      j--;
    }
    // el(j) is the last element not above the pivot.
    if (j > 0) swap(el(0), el(j));
    int left = j, right = n - j - 1;
    if (right < 2)
    {
      n = left;
      continue;
    }
    quick_sort(base, left, w, cmp, swap);
    base = el(j + 1);
    n = right;
  }
}
} // namespace

void zar_qsort(void *data, int count, int elem_size, zar_cmp_cb cmp)
{
  if (!data || !cmp || elem_size == 0 || count < 2) return;
  char *b = (char *)data;
  if (elem_size == 4)
    quick_sort(b, count, 4, cmp, Swapper<uint32_t>{1});
  else if (elem_size % 8 == 0)
    quick_sort(b, count, elem_size, cmp, Swapper<uint64_t>{elem_size / 8});
  else if (elem_size % 4 == 0)
    quick_sort(b, count, elem_size, cmp, Swapper<uint32_t>{elem_size / 4});
  else if (elem_size == 2)
    quick_sort(b, count, 2, cmp, Swapper<uint16_t>{1});
  else if (elem_size == 1)
    quick_sort(b, count, 1, cmp, Swapper<uint8_t>{1});
  else
    _core_fatal_at(TABSORTED_SRC, __LINE__, true, "zar_qsort not implemented for w=%d", elem_size);
}
