// The growable array behind Tab and DynTab: data pointer and count (the
// GenSlice part), the allocator fixed at construction, and the capacity.
//
// All growth goes through zar_tab_insert2 with the caller's step: capacity
// becomes the new count rounded up to a multiple of the step, so small tables
// stay tight and tables that grow much pass a large step. Elements are moved
// by copying their bytes: an element type must tolerate a bitwise move.
// Counts are int: an array holds fewer than 2^31 elements.
#pragma once

#include <generic/zar_genSlice.h>
#include <memory/memAlloc.h>

#include <new>
#include <string.h>
#include <type_traits>
#include <utility>

// Makes room for n elements at `at` (an `at` beyond the count appends) and
// copies them from src when it is not null; returns the data pointer, which
// moves when the array grows. out_at receives where the new elements start.
void *zar_tab_insert2(void *data, int64_t &capacity, int64_t &count, IMemAlloc *mem, int64_t at, int64_t n, int64_t elem_size,
                      const void *src, int64_t step, int64_t &out_at);

typedef int (*zar_cmp_cb)(const void *a, const void *b);

// Inserts *elem at its place in a table sorted ascending by cmp: before an
// equal first element, after an equal last one, before an equal middle one.
void *zar_tab_sorted_insert2(void *data, int64_t &capacity, int64_t &count, IMemAlloc *mem, int64_t elem_size, void *elem,
                             int64_t step, zar_cmp_cb cmp, int64_t &out_at);

namespace zar_tab_detail
{
// Reports a misuse of an array as a failed check under the header's path.
void report(const char *path, const char *func, const char *cond);
} // namespace zar_tab_detail

template<typename T, const char *Path> class TabImpl : public GenSlice<T>
{
  using S = GenSlice<T>;
  static constexpr bool kTrivial = std::is_trivially_copyable_v<T>;

public:
  static constexpr int DEFAULT_STEP = 32;

  explicit TabImpl(IMemAlloc *m = tmpmem) { ctorInit(m); }
  TabImpl(const TabImpl &o) : TabImpl(o.mem) { copyFrom(o.dptr, o.size()); }
  TabImpl(TabImpl &&o) noexcept : S(o.dptr, o.used), mem(o.mem), total(o.total)
  {
    o.dptr = nullptr;
    o.used = o.total = 0;
  }
  ~TabImpl() { reset(); }

  TabImpl &operator=(const TabImpl &o)
  {
    if (this != &o)
    {
      clear();
      copyFrom(o.dptr, o.size());
    }
    return *this;
  }
  // The allocator stays ours: a buffer from another allocator is copied, not taken.
  TabImpl &operator=(TabImpl &&o) noexcept
  {
    if (this == &o) return *this;
    if (o.mem != mem) return *this = (const TabImpl &)o;
    reset();
    S::dptr = o.dptr;
    S::used = o.used;
    total = o.total;
    o.dptr = nullptr;
    o.used = o.total = 0;
    return *this;
  }

  IMemAlloc *getMem() const { return mem; }
  int capacity() const { return (int)total; }
  T &back() const { return S::dptr[S::used - 1]; }

  // Grows the capacity to exactly `n` when it is smaller.
  void reserve(int n)
  {
    if (n < S::used)
    {
      zar_tab_detail::report(Path, "reserve", "total >= GenSlice<T>::num");
      return;
    }
    if (n <= total) return;
    int64_t at, extra = n - S::used;
    S::dptr = (T *)zar_tab_insert2(S::dptr, total, S::used, mem, S::used, extra, sizeof(T), nullptr, 1, at);
    S::used -= extra;
  }

  // Appends n elements copied from src (left unset for plain types and
  // default-constructed otherwise when src is null); returns their index.
  int append(int n, const T *src = nullptr, int step = DEFAULT_STEP) { return insert(S::used, n, src, step); }

  int insert(int at, int n, const T *src = nullptr, int step = DEFAULT_STEP)
  {
    if (n <= 0) return at;
    if (src && !(src >= S::dptr + S::used || src + n <= S::dptr))
    {
      zar_tab_detail::report(Path, "insert", "(p >= GenSlice<T>::data+GenSlice<T>::num) || (p+n <= GenSlice<T>::data)");
      return insertAliased(at, n, src, step);
    }
    int64_t out;
    if constexpr (kTrivial)
      S::dptr = (T *)zar_tab_insert2(S::dptr, total, S::used, mem, at, n, sizeof(T), src, step, out);
    else
    {
      S::dptr = (T *)zar_tab_insert2(S::dptr, total, S::used, mem, at, n, sizeof(T), nullptr, step, out);
      for (int i = 0; i < n; i++)
        if (src)
          new (S::dptr + out + i) T(src[i]);
        else
          new (S::dptr + out + i) T();
    }
    return (int)out;
  }

  // Appends one element; `v` may be an element of this very array.
  int push_back(const T &v, int step = DEFAULT_STEP) { return emplaceAt(S::used, step, v); }
  int push_back(T &&v, int step = DEFAULT_STEP) { return emplaceAt(S::used, step, std::move(v)); }
  template<typename... A> T &emplace_back(A &&...a)
  {
    int at = emplaceAt(S::used, DEFAULT_STEP, std::forward<A>(a)...); // the buffer may move
    return S::dptr[at];
  }
  int insertOne(int at, const T &v, int step = DEFAULT_STEP) { return emplaceAt(at, step, v); }

  // Inserts at the sorted place of a table kept in ascending order of cmp.
  int insertSorted(const T &v, zar_cmp_cb cmp, int step = DEFAULT_STEP)
  {
    static_assert(kTrivial, "sorted tables hold plain elements");
    T tmp = v;
    int64_t out;
    S::dptr = (T *)zar_tab_sorted_insert2(S::dptr, total, S::used, mem, sizeof(T), &tmp, step, cmp, out);
    return (int)out;
  }

  void erase(int at, int n = 1)
  {
    if (at < 0 || n <= 0 || at >= S::used) return;
    if (at + n > S::used) n = (int)S::used - at;
    if constexpr (!kTrivial)
      for (int i = 0; i < n; i++) S::dptr[at + i].~T();
    memmove((void *)(S::dptr + at), (const void *)(S::dptr + at + n), sizeof(T) * (size_t)(S::used - at - n));
    S::used -= n;
  }
  // The last element goes without the general erase's move of what follows it.
  void pop_back()
  {
    if (S::used <= 0) return;
    if constexpr (!kTrivial) S::dptr[S::used - 1].~T();
    S::used--;
  }

  // Plain types are zero-filled when they grow this way.
  void resize(int n, int step = DEFAULT_STEP)
  {
    if (n < 0) n = 0;
    if (n < S::used)
      erase(n, (int)S::used - n);
    else if (n > S::used)
    {
      int at = append(n - (int)S::used, nullptr, step);
      if constexpr (kTrivial) memset((void *)(S::dptr + at), 0, sizeof(T) * (size_t)(n - at));
    }
  }

  // Drops the elements and keeps the buffer.
  void clear()
  {
    if constexpr (!kTrivial)
      for (int64_t i = 0; i < S::used; i++) S::dptr[i].~T();
    S::used = 0;
  }
  // Drops the elements and the buffer.
  void reset()
  {
    clear();
    if (S::dptr) mem->free(S::dptr);
    S::dptr = nullptr;
    total = 0;
  }

protected:
  void ctorInit(IMemAlloc *m)
  {
    if (!m)
    {
      // Without an allocator the first growth would crash; fall back to tmpmem.
      zar_tab_detail::report(Path, "ctorInit", "m");
      m = tmpmem;
    }
    mem = m;
  }

  void copyFrom(const T *src, int n)
  {
    if (n <= 0) return;
    reserve(n);
    append(n, src, 1);
  }

  template<typename... A> int emplaceAt(int at, int step, A &&...a)
  {
    // An append with room to spare is built in place: nothing moves.
    if (at == S::used && S::used < total) [[likely]]
    {
      new (S::dptr + S::used) T(std::forward<A>(a)...);
      return (int)S::used++;
    }
    // Built aside first: an argument may live inside the buffer that grows.
    alignas(T) unsigned char tmp[sizeof(T)];
    new (tmp) T(std::forward<A>(a)...);
    int64_t out;
    S::dptr = (T *)zar_tab_insert2(S::dptr, total, S::used, mem, at, 1, sizeof(T), tmp, step, out);
    return (int)out; // the bytes moved in; tmp is not destroyed
  }

  int insertAliased(int at, int n, const T *src, int step)
  {
    TabImpl copy(mem);
    copy.copyFrom(src, n);
    int64_t out;
    S::dptr = (T *)zar_tab_insert2(S::dptr, total, S::used, mem, at, n, sizeof(T), copy.dptr, step, out);
    copy.used = 0; // the elements were moved bitwise
    return (int)out;
  }

  IMemAlloc *mem = nullptr;
  int64_t total = 0;
};
