// Sorted name maps. FastNameMap keeps {name, id} entries sorted by name
// (byte order, or the engine's case-insensitive order) and finds a name by a
// short linear scan up to four entries and by bisection beyond; the map owns
// its name copies. FastNameMapEx adds an id-to-name list, ids being issued in
// insertion order. FastStrMapT maps keys to values the same way; FastStrStrMap
// owns both its keys and its values.
#pragma once

#include <generic/zar_tabBase.h>
#include <osApiWrappers/localConv.h>

#include <stdint.h>
#include <string.h>

// Inserts `entry` at its sorted place (before an equal first entry, after an
// equal last one, before an equal middle one), growing the array in steps of
// `step`; returns the index where it now stands.
template<typename T, typename Cmp>
long tab_sorted_insert(T *&data, long &capacity, long &count, IMemAlloc *allocator, const T &entry, int step, const Cmp &cmp)
{
  long at;
  if (!data || count <= 0 || cmp(entry, data[0]) <= 0)
    at = data && count > 0 ? 0 : count;
  else if (cmp(data[count - 1], entry) <= 0)
    at = count;
  else
  {
    long lo = 0, hi = count - 1;
    for (;;)
    {
      long mid = (lo + hi) / 2;
      if (hi <= lo || lo == mid)
      {
        at = lo + 1;
        break;
      }
      int r = cmp(entry, data[mid]);
      if (r == 0)
      {
        at = mid;
        break;
      }
      if (r < 0)
        hi = mid;
      else
        lo = mid;
    }
  }
  int64_t cap = capacity, cnt = count, out = at;
  data = (T *)zar_tab_insert2(data, cap, cnt, allocator, at, 1, sizeof(T), &entry, step, out);
  capacity = (long)cap, count = (long)cnt;
  return (long)out;
}

// The lookup shared by the sorted maps: entries must have a `name`-like first
// member read by `key_of`.
template<typename E, typename K> inline const E *fast_map_find(const E *e, long n, const char *key, bool ignore_case, K key_of)
{
  if (!e || n <= 0 || !key) return nullptr;
  auto cmp = [&](const E &x) { return ignore_case ? zd_stricmp(key, key_of(x)) : strcmp(key, key_of(x)); };
  if (n <= 4)
  {
    for (long i = 0; i < n; i++)
      if (cmp(e[i]) == 0) return e + i;
    return nullptr;
  }
  int r = cmp(e[0]);
  if (r == 0) return e;
  if (r < 0) return nullptr;
  r = cmp(e[n - 1]);
  if (r == 0) return e + n - 1;
  if (r > 0) return nullptr;
  // Both ends are known to differ, so the search stops once lo and hi are neighbours.
  for (long lo = 0, hi = n - 1;;)
  {
    long mid = (lo + hi) / 2;
    if (hi < lo || lo == mid) return nullptr;
    r = cmp(e[mid]);
    if (r == 0) return e + mid;
    if (r < 0)
      hi = mid;
    else
      lo = mid;
  }
}

class FastNameMap
{
public:
  struct Entry
  {
    const char *name;
    int id;
  };
  struct LambdaStrcmp
  {
    int operator()(const Entry &a, const Entry &b) const { return strcmp(a.name, b.name); }
  };
  struct LambdaStricmp
  {
    int operator()(const Entry &a, const Entry &b) const { return zd_stricmp(a.name, b.name); }
  };

  explicit FastNameMap(IMemAlloc *a = tmpmem, bool ignore_case = false) : allocator(a), ignoreCase(ignore_case) {}
  FastNameMap(const FastNameMap &) = delete;
  FastNameMap &operator=(const FastNameMap &) = delete;
  ~FastNameMap() { clear(); }

  // The id stored with the name, or -1.
  int getNameId(const char *name) const
  {
    const Entry *e = fast_map_find(entries, count, name, ignoreCase, [](const Entry &x) { return x.name; });
    return e ? e->id : -1;
  }
  // Adds a copy of the name with `id` unless the name is there; returns the
  // id the name has afterwards (-1 for a null name).
  int addNameId(const char *name, int id)
  {
    if (!name) return -1;
    // One bisection both finds the name and gives the place for a new one.
    long lo = 0, hi = count;
    while (lo < hi)
    {
      const long mid = (lo + hi) / 2;
      const int r = ignoreCase ? zd_stricmp(entries[mid].name, name) : strcmp(entries[mid].name, name);
      if (r == 0) return entries[mid].id;
      (r < 0 ? lo : hi) = r < 0 ? mid + 1 : mid;
    }
    const Entry e{str_dup(name, allocator), id};
    int64_t cap = capacity, cnt = count, out = lo;
    entries = (Entry *)zar_tab_insert2(entries, cap, cnt, allocator, lo, 1, sizeof(Entry), &e, 32, out);
    capacity = (long)cap, count = (long)cnt;
    return id;
  }
  int nameCount() const { return (int)count; }
  const Entry &getEntry(int i) const { return entries[i]; }
  // Frees every name copy, then the entries.
  void clear();

  Entry *entries = nullptr;
  long count = 0;
  IMemAlloc *allocator;
  long capacity = 0;
  bool ignoreCase;

protected:
  const Entry *findEntry(const char *name) const
  {
    return fast_map_find(entries, count, name, ignoreCase, [](const Entry &x) { return x.name; });
  }
  long insertEntry(const Entry &e)
  {
    return ignoreCase ? tab_sorted_insert(entries, capacity, count, allocator, e, 32, LambdaStricmp())
                      : tab_sorted_insert(entries, capacity, count, allocator, e, 32, LambdaStrcmp());
  }
};

class FastNameMapEx : public FastNameMap
{
public:
  explicit FastNameMapEx(IMemAlloc *a = tmpmem, bool ignore_case = false) : FastNameMap(a, ignore_case) {}
  ~FastNameMapEx() { reset(); }

  // Ids are issued in insertion order: the first name gets 0.
  int addNameId(const char *name);
  const char *getName(int id) const { return (unsigned)id < (unsigned)namesCount ? namesById[id] : nullptr; }
  void reset();

  const char **namesById = nullptr;
  long namesCount = 0;
  IMemAlloc *namesAllocator = allocator;
  long namesCapacity = 0;
};

template<typename T, long defVal> class FastStrMapT
{
public:
  struct Entry
  {
    const char *key;
    T value;
  };
  struct LambdaStrcmp
  {
    int operator()(const Entry &a, const Entry &b) const { return strcmp(a.key, b.key); }
  };
  struct LambdaStricmp
  {
    int operator()(const Entry &a, const Entry &b) const { return zd_stricmp(a.key, b.key); }
  };

  explicit FastStrMapT(IMemAlloc *a = tmpmem, bool ignore_case = false) : allocator(a), ignoreCase(ignore_case) {}
  FastStrMapT(const FastStrMapT &) = delete;
  FastStrMapT &operator=(const FastStrMapT &) = delete;
  ~FastStrMapT()
  {
    if (entries) allocator->free(entries);
  }

  // The value stored with the key, or the default value.
  T getStrId(const char *key) const
  {
    const Entry *e = find(key);
    return e ? e->value : (T)defVal;
  }
  // Inserts {key, value} at the key's sorted place; the key is not copied.
  int addStrId(const char *key, T value)
  {
    Entry e{key, value};
    return (int)(ignoreCase ? tab_sorted_insert(entries, capacity, count, allocator, e, 32, LambdaStricmp())
                            : tab_sorted_insert(entries, capacity, count, allocator, e, 32, LambdaStrcmp()));
  }
  int size() const { return (int)count; }
  const Entry *find(const char *key) const
  {
    return fast_map_find(entries, count, key, ignoreCase, [](const Entry &x) { return x.key; });
  }

  Entry *entries = nullptr;
  long count = 0;
  IMemAlloc *allocator;
  long capacity = 0;
  bool ignoreCase;
};

class FastStrStrMap : public FastStrMapT<char *, 0l>
{
public:
  using FastStrMapT<char *, 0l>::FastStrMapT;
  ~FastStrStrMap() { clear(); }

  // Stores copies of key and value; an existing key gets the new value.
  int setStr(const char *key, const char *value);
  // Frees every value and every key, last first, then the entries.
  void clear();
};
