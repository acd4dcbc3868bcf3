// The growable arrays inside a DataBlock: data, 64-bit count, allocator,
// 64-bit capacity, grown to the new count rounded up to the caller's step and
// moved by copying bytes (elements must tolerate a bitwise move).
#pragma once

#include <memory/zarMemBase.h>
#include <stdint.h>
#include <string.h>

template<typename T> class BlkTab
{
public:
  explicit BlkTab(IMemAlloc *m) : mem(m) {}
  BlkTab(const BlkTab &) = delete;
  BlkTab &operator=(const BlkTab &) = delete;
  ~BlkTab() { release(); }

  int size() const { return (int)cnt; }
  int capacity() const { return (int)cap; }
  T *data() { return ptr; }
  const T *data() const { return ptr; }
  T &operator[](int i) { return ptr[i]; }
  const T &operator[](int i) const { return ptr[i]; }
  IMemAlloc *allocator() const { return mem; }

  // Makes room for n elements at `at` (past the end appends), copying them
  // from src when given; returns the index of the first new element.
  int insert(int at, int n, const T *src, int step)
  {
    if (n < 1) return at;
    if (at > cnt) at = (int)cnt;
    int64_t need = cnt + n;
    if (need <= cap)
    {
      memmove((void *)(ptr + at + n), (const void *)(ptr + at), (cnt - at) * sizeof(T));
      if (src) memcpy((void *)(ptr + at), (const void *)src, n * sizeof(T));
    }
    else
    {
      if (step < 1) step = 1;
      int64_t ncap = (need + step - 1) / step * step;
      T *np = (T *)mem->alloc(ncap * sizeof(T));
      if (at) memcpy((void *)np, (const void *)ptr, at * sizeof(T));
      if (src) memcpy((void *)(np + at), (const void *)src, n * sizeof(T));
      if (cnt > at) memcpy((void *)(np + at + n), (const void *)(ptr + at), (cnt - at) * sizeof(T));
      if (ptr) mem->free(ptr);
      ptr = np;
      cap = ncap;
    }
    cnt = need;
    return at;
  }
  int append(int n, const T *src, int step) { return insert((int)cnt, n, src, step); }
  void erase(int at, int n)
  {
    memmove((void *)(ptr + at), (const void *)(ptr + at + n), (cnt - at - n) * sizeof(T));
    cnt -= n;
  }
  // Empties and frees the buffer.
  void release()
  {
    if (ptr) mem->free(ptr);
    ptr = nullptr;
    cnt = cap = 0;
  }
  // Capacity down to the count; an empty array gives its buffer back.
  void shrink()
  {
    if (!cnt)
      release();
    else if (cap > cnt)
    {
      ptr = (T *)mem->realloc(ptr, cnt * sizeof(T));
      cap = cnt;
    }
  }

private:
  T *ptr = nullptr;
  int64_t cnt = 0;
  IMemAlloc *mem;
  int64_t cap = 0;
};
