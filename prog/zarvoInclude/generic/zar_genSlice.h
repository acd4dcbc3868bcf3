// A non-owning view of consecutive elements: data pointer and count.
#pragma once

#include <stdint.h>

template<typename T> class GenSlice
{
public:
  constexpr GenSlice() = default;
  constexpr GenSlice(T *p, int64_t n) : dptr(p), used(n) {}

  T *data() const { return dptr; }
  int size() const { return (int)used; }
  bool empty() const { return used == 0; }
  T &operator[](int i) const { return dptr[i]; }
  T *begin() const { return dptr; }
  T *end() const { return dptr + used; }

protected:
  T *dptr = nullptr;
  int64_t used = 0;
};

template<typename T> inline GenSlice<T> make_slice(T *p, int64_t n)
{
  return GenSlice<T>(p, n);
}
