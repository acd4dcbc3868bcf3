// Small string <-> id maps. BaseNameMap is a table of owned texts whose index
// is the id, with a compact stream form; NameMap and NameMapCI search it
// linearly (exact or case-insensitive) and reuse the ids of removed names.
// GlobalNameMap interns reference-counted names shared through ids.
// None of them locks.
#pragma once

#include <generic/zar_tab.h>

class IGenSave;
class IGenLoad;

class BaseNameMap
{
public:
  // Longest text the stream form stores; save and load share it so that
  // whatever is saved reads back.
  static constexpr int MAX_NAME_LEN = 32766;
  static constexpr int MAX_NAME_COUNT = 65535;

  explicit BaseNameMap(IMemAlloc *a = tmpmem);
  ~BaseNameMap();
  BaseNameMap(const BaseNameMap &) = delete;
  BaseNameMap &operator=(const BaseNameMap &) = delete;

  void clear();
  int nameCount() const { return names.size(); }
  int liveCount() const { return live; }
  const char *getName(int id) const { return (unsigned)id < (unsigned)names.size() ? names[id] : nullptr; }
  int removeNameId(int id);
  void copyFrom(const BaseNameMap &o);
  // The entries as one view (index = id).
  GenSlice<char *> slice() const { return GenSlice<char *>(names.data(), names.size()); }

  void save(IGenSave &cb, bool native_byte_order) const;
  bool load(IGenLoad &cb, bool native_byte_order);

protected:
  int addNameCopy(const char *name);

  Tab<char *> names;
  int live = 0;
};

class NameMap : public BaseNameMap
{
public:
  using BaseNameMap::BaseNameMap;
  int getNameId(const char *name) const;
  int addNameId(const char *name);
  int removeName(const char *name);
};

class NameMapCI : public BaseNameMap
{
public:
  using BaseNameMap::BaseNameMap;
  int getNameId(const char *name) const;
  int addNameId(const char *name);
  int removeName(const char *name);
};

class GlobalNameMap
{
public:
  GlobalNameMap(const char *map_name, IMemAlloc *a);
  ~GlobalNameMap();
  GlobalNameMap(const GlobalNameMap &) = delete;
  GlobalNameMap &operator=(const GlobalNameMap &) = delete;

  // Takes one reference on a live name; -1 when absent.
  int getNameId(const char *name) const;
  int addNameId(const char *name);
  void addNameRef(int id);
  void releaseNameId(int id);
  const char *getName(int id) const;
  int getNameRefCount(int id) const;

private:
  struct Entry
  {
    char *name;
    int refCount;
  };
  const char *mapName;
  mutable Tab<Entry> entries;
  Tab<int> freeIds;
};
