// Sorted tables: insertion at the sorted place, binary search and a quicksort
// specialised by element width. `cmp` answers negative, zero or positive.
#pragma once

#include <generic/zar_tabBase.h>

// A matching element or null; without cmp the elements are compared byte by byte in order.
const void *zar_bin_search(const void *key, const void *data, int count, int elem_size, zar_cmp_cb cmp);
// Sorts in place (not stable). Widths: 4, any multiple of 8 or of 4, 2 and 1; any other is fatal.
void zar_qsort(void *data, int count, int elem_size, zar_cmp_cb cmp);

// Typed front ends over a table or slice of plain elements (TabImpl::insertSorted inserts).
template<typename T> inline const T *tab_bin_search(const T *key, const GenSlice<T> &s, zar_cmp_cb cmp)
{
  return (const T *)zar_bin_search(key, s.data(), s.size(), sizeof(T), cmp);
}
template<typename T> inline void tab_sort(GenSlice<T> &s, zar_cmp_cb cmp)
{
  zar_qsort(s.data(), s.size(), sizeof(T), cmp);
}
