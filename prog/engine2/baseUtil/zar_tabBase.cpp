// The one growth routine of every engine array.
#include <generic/zar_tabBase.h>
#include <kernel/assertion.h>

#include <string.h>

// Opens a gap of n elements at index at and fills it from src, moving elements as raw bytes, in
// place if capacity allows and otherwise in a new block that replaces the old one. A position
// outside the array means the end, and a null src leaves the gap uninitialised. The caller must
// store the returned pointer, as the old block may be freed.
void *zar_tab_insert2(void *data, int64_t &capacity, int64_t &count, IMemAlloc *mem, int64_t at, int64_t n, int64_t elem_size,
                      const void *src, int64_t step, int64_t &out_at)
{
  if (n < 1)
  {
    out_at = at;
    return data;
  }
  if (at > count || at < 0) at = count;
  const size_t es = (size_t)elem_size;
  char *d = (char *)data;
  const int64_t new_count = count + n;
  if (new_count <= capacity)
  {
    memmove(d + (size_t)(at + n) * es, d + (size_t)at * es, (size_t)(count - at) * es);
    if (src) memcpy(d + (size_t)at * es, src, (size_t)n * es);
    count = new_count;
    out_at = at;
    return data;
  }

  if (step < 1) step = 1;
  // Rounds up to a multiple of step: 13 elements with step 8 give 16.
  const int64_t new_cap = (new_count + step - 1) / step * step;
  char *nd = (char *)mem->alloc((size_t)new_cap * es);
  if (at > 0) memcpy(nd, d, (size_t)at * es);
  if (src) memcpy(nd + (size_t)at * es, src, (size_t)n * es);
  if (count > at) memcpy(nd + (size_t)(at + n) * es, d + (size_t)at * es, (size_t)(count - at) * es);
  if (d) mem->free(d);
  capacity = new_cap;
  count = new_count;
  out_at = at;
  return nd;
}

void zar_tab_detail::report(const char *path, const char *func, const char *cond)
{
  if (zar_assertion_failed(false, path, 0, func, cond, nullptr, nullptr, 0)) zar_assertion_stop();
}
