// The resource name table: a sorted, case-insensitive name map that guards
// itself (readers share, a writer excludes everyone), hands out dense ids in
// order of first insertion, keeps an id-to-name list, and can pack every
// name into one string pool. Lookups go through a hash index of the ids; its
// case folding is ASCII's, which is what the engine's case tables do below
// byte 128 (bytes above compare as they are).
//
// Locking: one atomic word holds the number of readers, or -1 while a writer
// has the map, so a lookup costs one exchange to enter and one to leave, and
// a reader may leave on another thread than the one it entered on.
#pragma once

#include <atomic>
#include <util/fastNameMap.h>

#include <atomic>
#include <stddef.h>
#include <stdint.h>

class FastNameMapTS : public FastNameMap
{
public:
  explicit FastNameMapTS(IMemAlloc *a = strmem, bool ignore_case = true) : FastNameMap(a, ignore_case) {}
  ~FastNameMapTS();

  int getNameId(const char *name) const;
  // The name's id, the name added with the next id when it is new; -1 for null.
  int addNameId(const char *name);
  // Adds names[0..n) as n calls of addNameId in that order would, in one
  // sorted merge: ids[i] receives each name's id (-1 for a null name).
  void addNameIds(const char *const *names, int n, int *ids);
  // ids[i] receives the id of each entry of `names` in its entry order (-1
  // when absent), under one read lock; a map sorted as this one is walked
  // alongside instead of searched name by name.
  void findIds(const FastNameMap &names, int *ids) const;
  // Whether ids[i] is the id of names[i] for every i < n (-1 for a null
  // name), under one read lock; then addNameIds would give those ids.
  bool idsName(const char *const *names, int n, const int *ids) const;
  // fn(name_of) under one read lock, name_of(id) giving the id's name or
  // null; fn's result. fn must not call into the map.
  template<typename Fn> bool withNames(Fn fn) const
  {
    lockRead();
    const bool r = fn([this](int id) -> const char * { return id >= 0 && id < count ? namesById[id] : nullptr; });
    unlockRead();
    return r;
  }
  // The name of an id, or null.
  const char *getNameSlow(int id) const;
  int nameCount() const;

  void lockRead() const;
  void unlockRead() const { lockState.fetch_sub(1, std::memory_order_release); }
  void lockWrite() const;
  void unlockWrite() const;

protected:
  void growById(int n);
  // The hash index over the names: a slot per id, open addressing.
  int indexFind(const char *name) const;
  int indexFind(const char *name, uint32_t hash) const;
  // indexFind from slot `from` on, names compared ignoring case.
  [[gnu::noinline]] int indexFindFolded(const char *name, uint32_t hash, uint32_t from) const;
  template<typename NameOf> void indexFindMany(int n, NameOf name, int *ids) const;
  void indexAdd(int id); // namesById[id] set; ids below it indexed
  void indexClear();

  // Entry name of each id (they are dense): namesById[id].
  const char **namesById = nullptr;
  int namesByIdCap = 0;

  struct Slot
  {
    uint32_t hash;
    int id; // -1: empty
  };
  Slot *slots = nullptr;
  int slotCap = 0; // a power of two, at least twice the name count

private:
  mutable std::atomic<int> lockState{0};
};

class ZarvoGameResNames : public FastNameMapTS
{
public:
  ZarvoGameResNames() : FastNameMapTS(strmem, true) {}
  ~ZarvoGameResNames() { reset(); }

  // Copies every name into one new pool, in entry order.
  void repack();
  // Frees the pool, every name and the entries.
  void reset();

  const char *poolData() const { return pool; }
  size_t poolSize() const { return poolSz; }

private:
  bool inPool(const char *p) const { return pool && p >= pool && p < pool + poolSz; }

  char *pool = nullptr;
  size_t poolSz = 0;
};
