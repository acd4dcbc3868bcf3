// SmartNameId: a handle on a name interned in a GlobalNameMap, holding one
// reference for as long as it lives. The map is chosen by a tag type whose
// static `nameMap` is the instance (GuiGlobalNameMap below), so handles of
// different maps never mix. Equal names give equal ids; -1 is no name.
#pragma once

#include <util/nameMap.h>

template<class Map> class SmartNameId
{
public:
  SmartNameId() = default;
  explicit SmartNameId(const char *name) : id(Map::nameMap.addNameId(name)) {}
  SmartNameId(const SmartNameId &o) : id(o.id) { Map::nameMap.addNameRef(id); }
  SmartNameId(SmartNameId &&o) noexcept : id(o.id) { o.id = -1; }
  ~SmartNameId() { release(); }

  SmartNameId &operator=(const SmartNameId &o)
  {
    if (o.id != id)
    {
      Map::nameMap.addNameRef(o.id);
      release();
      id = o.id;
    }
    return *this;
  }
  SmartNameId &operator=(SmartNameId &&o) noexcept
  {
    if (this != &o)
    {
      release();
      id = o.id;
      o.id = -1;
    }
    return *this;
  }
  SmartNameId &operator=(const char *name)
  {
    int n = Map::nameMap.addNameId(name);
    release();
    id = n;
    return *this;
  }

  int get() const { return id; }
  // "" for no name.
  const char *c_str() const { return Map::nameMap.getName(id); }
  bool operator==(const SmartNameId &o) const { return id == o.id; }
  explicit operator bool() const { return id >= 0; }

private:
  void release()
  {
    if (id >= 0) Map::nameMap.releaseNameId(id);
    id = -1;
  }
  int id = -1;
};

// The names of the GUI cursor's modes.
struct GuiGlobalNameMap
{
  static GlobalNameMap nameMap;
};
