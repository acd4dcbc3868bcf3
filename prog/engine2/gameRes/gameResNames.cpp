// The resource name table: reader-writer access, id assignment one by one
// and in sorted batches, the id-to-name list and the string pool.
#include "gameResNames.h"

#include <kernel/assertion.h>
#include <kernel/refTime.h>
#include <osApiWrappers/critSec.h>
#include <osApiWrappers/localConv.h>
#include <osApiWrappers/process.h>

#include <algorithm>
#include <string.h>
#include <vector>

namespace
{
// Enters the lock word: as a reader while no writer holds it, or as the
// writer while nobody does. The time spent waiting, in microseconds, when
// anyone asks.
unsigned lock_take(std::atomic<int> &state, bool writer, bool timed)
{
  int s = state.load(std::memory_order_relaxed);
  auto try_once = [&]()
  {
    if (writer)
    {
      s = 0;
      return state.compare_exchange_weak(s, -1, std::memory_order_acquire, std::memory_order_relaxed);
    }
    if (s < 0)
    {
      s = state.load(std::memory_order_relaxed);
      return false;
    }
    return state.compare_exchange_weak(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed);
  };
  if (try_once()) return 0;
  const int64_t t0 = timed ? ref_time_ticks() : 0;
  for (int n = 0; !try_once(); n++)
    if (n > 64) sleep_msec(0);
  return timed ? (unsigned)get_time_usec(t0) : 0;
}

int name_cmp(bool ignore_case, const char *a, const char *b)
{
  return ignore_case ? zd_stricmp(a, b) : strcmp(a, b);
}

bool same_bytes(const char *a, const char *b)
{
  while (*a && *a == *b) a++, b++;
  return *a == *b;
}

// Most lookups spell the name as it was added: the byte compare settles
// those. Names are short, so an inline loop beats a call.
bool name_eq(bool ignore_case, const char *a, const char *b)
{
  return same_bytes(a, b) || (ignore_case && zd_stricmp(a, b) == 0);
}

// FNV-1a over the bytes, folded to upper case for a case-insensitive map.
uint32_t name_hash(const char *s, bool ignore_case)
{
  uint32_t h = 2166136261u;
  for (const unsigned char *p = (const unsigned char *)s; *p; p++)
  {
    const unsigned c = ignore_case && *p >= 'a' && *p <= 'z' ? *p - 32 : *p;
    h = (h ^ c) * 16777619u;
  }
  return h;
}
} // namespace

FastNameMapTS::~FastNameMapTS()
{
  if (namesById) allocator->free(namesById);
  if (slots) allocator->free(slots);
}

int FastNameMapTS::indexFind(const char *name) const
{
  return name && slotCap ? indexFind(name, name_hash(name, ignoreCase)) : -1;
}

int FastNameMapTS::indexFind(const char *name, uint32_t h) const
{
  if (!name || !slotCap) return -1;
  const uint32_t mask = uint32_t(slotCap - 1);
  // Byte compares only, so the probe makes no call; at the first entry of
  // the same hash spelled otherwise, the folding probe goes on from there.
  for (uint32_t i = h & mask;; i = (i + 1) & mask)
  {
    const Slot &s = slots[i];
    if (s.id < 0) return -1;
    if (s.hash != h) continue;
    if (same_bytes(namesById[s.id], name)) return s.id;
    if (ignoreCase) return indexFindFolded(name, h, i);
  }
}

int FastNameMapTS::indexFindFolded(const char *name, uint32_t h, uint32_t from) const
{
  const uint32_t mask = uint32_t(slotCap - 1);
  for (uint32_t i = from;; i = (i + 1) & mask)
  {
    const Slot &s = slots[i];
    if (s.id < 0) return -1;
    if (s.hash == h && name_eq(ignoreCase, namesById[s.id], name)) return s.id;
  }
}

void FastNameMapTS::indexAdd(int id)
{
  // Ids are dense: id + 1 names are indexed afterwards.
  if ((int64_t)(id + 1) * 2 > slotCap)
  {
    int cap = slotCap ? slotCap : 64;
    while ((int64_t)(id + 1) * 2 > cap) cap *= 2;
    Slot *n = (Slot *)allocator->alloc(sizeof(Slot) * (size_t)cap);
    for (int i = 0; i < cap; i++) n[i] = Slot{0, -1};
    for (int i = 0; i < slotCap; i++)
      if (slots[i].id >= 0)
        for (uint32_t k = slots[i].hash & uint32_t(cap - 1);; k = (k + 1) & uint32_t(cap - 1))
          if (n[k].id < 0)
          {
            n[k] = slots[i];
            break;
          }
    if (slots) allocator->free(slots);
    slots = n;
    slotCap = cap;
  }
  const uint32_t h = name_hash(namesById[id], ignoreCase), mask = uint32_t(slotCap - 1);
  for (uint32_t i = h & mask;; i = (i + 1) & mask)
    if (slots[i].id < 0)
    {
      slots[i] = Slot{h, id};
      return;
    }
}

void FastNameMapTS::indexClear()
{
  if (slots) allocator->free(slots);
  slots = nullptr;
  slotCap = 0;
}

void FastNameMapTS::lockRead() const
{
  if (!zarvo_profiler_reg_lock_time) [[likely]]
  {
    int st = lockState.load(std::memory_order_relaxed);
    if (st < 0 || !lockState.compare_exchange_weak(st, st + 1, std::memory_order_acquire, std::memory_order_relaxed))
      lock_take(lockState, false, false);
    return;
  }
  const int64_t t0 = zarvo_profiler_reg_lock_time ? ref_time_ticks() : 0;
  lock_take(lockState, false, false);
  if (zarvo_profiler_reg_lock_time) zarvo_profiler_reg_lock_time("nm:rd", 3, (unsigned)get_time_usec(t0));
}

void FastNameMapTS::lockWrite() const
{
  const unsigned waited = lock_take(lockState, true, zarvo_profiler_reg_lock_time != nullptr);
  if (waited && zarvo_profiler_reg_lock_time) zarvo_profiler_reg_lock_time("nm:wr", 1, waited);
}

void FastNameMapTS::unlockWrite() const
{
  lockState.store(0, std::memory_order_release);
}

int FastNameMapTS::getNameId(const char *name) const
{
  if (!name) return -1;
  const uint32_t h = name_hash(name, ignoreCase); // outside the lock: it reads only the name
  lockRead();
  const int id = indexFind(name, h);
  unlockRead();
  return id;
}

// ids[i] = indexFind(name(i)) for i < n, under the caller's read lock. The
// lookups are independent: each is asked for in stages some names ahead (its
// slot, then its entry in the id-to-name list, then its text), so that their
// memory reads overlap.
template<typename NameOf> void FastNameMapTS::indexFindMany(int n, NameOf name, int *ids) const
{
  if (!slotCap)
  {
    for (int i = 0; i < n; i++) ids[i] = -1;
    return;
  }
  const uint32_t mask = uint32_t(slotCap - 1);
  std::vector<uint32_t> hash(n);
  for (int i = 0; i < n; i++)
  {
    const char *s = name(i);
    hash[i] = s ? name_hash(s, ignoreCase) : 0;
    if (i >= 12) __builtin_prefetch(slots + (hash[i - 12] & mask));
  }
  for (int i = 0; i < n; i++)
  {
    if (i + 12 < n) __builtin_prefetch(slots + (hash[i + 12] & mask));
    if (i + 6 < n)
    {
      const int id = slots[hash[i + 6] & mask].id;
      if (id >= 0) __builtin_prefetch(namesById + id);
    }
    if (i + 3 < n)
    {
      const int id = slots[hash[i + 3] & mask].id;
      if (id >= 0) __builtin_prefetch(namesById[id]);
    }
    const char *s = name(i);
    ids[i] = s ? indexFind(s, hash[i]) : -1;
  }
}

void FastNameMapTS::findIds(const FastNameMap &names, int *ids) const
{
  lockRead();
  indexFindMany(
      names.nameCount(), [&](int i) { return names.getEntry(i).name; }, ids);
  unlockRead();
}

bool FastNameMapTS::idsName(const char *const *names, int n, const int *ids) const
{
  bool same = true;
  lockRead();
  // The names and their ids come in pack order: the walk needs no hashing.
  for (int i = 0; i < n && same; i++)
  {
    const int id = ids[i];
    if (!names[i])
      same = id == -1;
    else
      same = id >= 0 && id < count && name_eq(ignoreCase, namesById[id], names[i]);
  }
  unlockRead();
  return same;
}

int FastNameMapTS::nameCount() const
{
  lockRead();
  const int n = (int)count;
  unlockRead();
  return n;
}

const char *FastNameMapTS::getNameSlow(int id) const
{
  lockRead();
  const char *n = id >= 0 && id < count ? namesById[id] : nullptr;
  unlockRead();
  return n;
}

void FastNameMapTS::growById(int n)
{
  if (n <= namesByIdCap) return;
  int cap = namesByIdCap * 2 > n ? namesByIdCap * 2 : (n < 64 ? 64 : n);
  const char **p = (const char **)allocator->alloc(sizeof(const char *) * (size_t)cap);
  if (count) memcpy(p, namesById, sizeof(const char *) * (size_t)count);
  if (namesById) allocator->free(namesById);
  namesById = p;
  namesByIdCap = cap;
}

int FastNameMapTS::addNameId(const char *name)
{
  if (!name) return -1;
  const uint32_t h = name_hash(name, ignoreCase);
  lockRead();
  int id = indexFind(name, h);
  unlockRead();
  if (id >= 0) return id;
  lockWrite();
  id = indexFind(name, h);
  if (id < 0)
  {
    id = (int)count;
    growById(id + 1);
    const char *copy = str_dup(name, allocator);
    namesById[id] = copy;
    indexAdd(id);
    insertEntry(Entry{copy, id});
  }
  unlockWrite();
  return id;
}

void FastNameMapTS::addNameIds(const char *const *names, int n, int *ids)
{
  std::vector<int> missing;
  lockRead();
  indexFindMany(
      n, [&](int i) { return names[i]; }, ids);
  unlockRead();
  for (int i = 0; i < n; i++)
    if (ids[i] < 0 && names[i]) missing.push_back(i);
  if (missing.empty()) return;

  lockWrite();
  // Equal names side by side, each group led by its first occurrence.
  std::stable_sort(missing.begin(), missing.end(), [&](int a, int b) { return name_cmp(ignoreCase, names[a], names[b]) < 0; });
  struct Fresh
  {
    int first; // index of the group's first occurrence
    size_t from, to;
  };
  std::vector<Fresh> fresh; // in name order
  for (size_t g = 0; g < missing.size();)
  {
    size_t e = g + 1;
    int first = missing[g];
    while (e < missing.size() && name_cmp(ignoreCase, names[missing[g]], names[missing[e]]) == 0)
      first = std::min(first, missing[e++]);
    // Another thread may have added it since the read.
    const int have = indexFind(names[missing[g]]);
    if (have >= 0)
      for (size_t k = g; k < e; k++) ids[missing[k]] = have;
    else
      fresh.push_back({first, g, e});
    g = e;
  }
  if (!fresh.empty())
  {
    // Ids in order of first occurrence, as single insertions would give.
    std::vector<size_t> byFirst(fresh.size());
    for (size_t k = 0; k < fresh.size(); k++) byFirst[k] = k;
    std::sort(byFirst.begin(), byFirst.end(), [&](size_t a, size_t b) { return fresh[a].first < fresh[b].first; });
    const int base = (int)count;
    growById(base + (int)fresh.size());
    std::vector<Entry> add(fresh.size());
    for (size_t r = 0; r < byFirst.size(); r++)
    {
      const Fresh &f = fresh[byFirst[r]];
      const int id = base + (int)r;
      const char *copy = str_dup(names[f.first], allocator);
      add[byFirst[r]] = Entry{copy, id};
      namesById[id] = copy;
      indexAdd(id);
      for (size_t k = f.from; k < f.to; k++) ids[missing[k]] = id;
    }
    // One merge of the sorted new entries into the sorted table.
    const long total = count + (long)add.size();
    Entry *merged = (Entry *)allocator->alloc(sizeof(Entry) * (size_t)total);
    long i = 0, j = 0, o = 0;
    while (i < count || j < (long)add.size())
      if (j >= (long)add.size() || (i < count && name_cmp(ignoreCase, entries[i].name, add[j].name) < 0))
        merged[o++] = entries[i++];
      else
        merged[o++] = add[j++];
    if (entries) allocator->free(entries);
    entries = merged;
    count = capacity = total;
  }
  unlockWrite();
}

void ZarvoGameResNames::repack()
{
  lockWrite();
  if (!count) ZAR_ASSERT_FAIL("resNameMap.nameCount()");
  size_t l = 0;
  for (long i = 0; i < count; i++) l += strlen(entries[i].name) + 1;
  char *data = l ? (char *)strmem->alloc(l) : nullptr;
  char *m = data;
  for (long i = 0; i < count; i++)
  {
    const size_t n = strlen(entries[i].name) + 1;
    memcpy(m, entries[i].name, n);
    if (!inPool(entries[i].name)) allocator->free((void *)entries[i].name);
    entries[i].name = m;
    namesById[entries[i].id] = m;
    m += n;
  }
  ZAR_ASSERT(m == (data + l));
  if (pool) strmem->free(pool);
  pool = data;
  poolSz = l;
  unlockWrite();
}

void ZarvoGameResNames::reset()
{
  lockWrite();
  for (long i = 0; i < count; i++)
    if (inPool(entries[i].name)) entries[i].name = nullptr;
  if (pool) strmem->free(pool);
  pool = nullptr;
  poolSz = 0;
  unlockWrite();

  lockWrite();
  for (long i = 0; i < count; i++)
    if (entries[i].name) allocator->free((void *)entries[i].name);
  if (entries) allocator->free(entries);
  entries = nullptr;
  count = capacity = 0;
  indexClear();
  unlockWrite();
}
