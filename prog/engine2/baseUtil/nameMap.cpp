// Linear name maps with a stream form, and the reference-counted global name
// map. Texts are owned copies on strmem.
#include <util/nameMap.h>
#include <ioSys/genIo.h>

#include <kernel/assertion.h>
#include <kernel/fatal.h>
#include <osApiWrappers/localConv.h>

#include <string.h>

// A null allocator trips the assertion, though the table itself has already fallen back to tmpmem.
BaseNameMap::BaseNameMap(IMemAlloc *a) : names(a ? a : tmpmem)
{
  ZAR_ASSERT(a);
}

BaseNameMap::~BaseNameMap()
{
  clear();
}

// The table holds plain pointers, so the texts must be freed before it is reset.
void BaseNameMap::clear()
{
  for (int i = 0; i < names.size(); i++)
    if (names[i]) strmem->free(names[i]);
  names.reset();
  live = 0;
}

// Leaves a null slot, so the ids of the other names do not shift. Removing the last live name
// empties the table, and ids start from 0 again. The unsigned cast also rejects negative ids.
int BaseNameMap::removeNameId(int id)
{
  if ((unsigned)id >= (unsigned)names.size() || !names[id]) return -1;
  strmem->free(names[id]);
  names[id] = nullptr;
  if (--live <= 0) clear();
  return id;
}

// Copies slot by slot, holes included, so an id means the same name in both maps. Copying onto
// itself must stop early, or clear() would free the source.
void BaseNameMap::copyFrom(const BaseNameMap &o)
{
  if (&o == this) return;
  clear();
  names.resize(o.names.size(), 1);
  for (int i = 0; i < o.names.size(); i++) names[i] = o.names[i] ? str_dup(o.names[i], strmem) : nullptr;
  live = o.live;
}

// Stores a copy without looking for duplicates; the addNameId methods check first. A free slot is
// reused before the table grows, and with several free the highest one is taken.
int BaseNameMap::addNameCopy(const char *name)
{
  live++;
  int empty = -1;
  for (int i = 0; i < names.size(); i++)
    if (!names[i]) empty = i;
  char *copy = str_dup(name, strmem);
  if (empty >= 0)
  {
    names[empty] = copy;
    return empty;
  }
  // Tables grow to the next multiple of 100 entries.
  int cnt = names.size();
  // 0 to 99 entries reserve 100, and 100 entries reserve 200.
  names.reserve((cnt + 100) / 100 * 100);
  return names.append(1, &copy, 1);
}

static void bnm_w32(IGenSave &cb, uint32_t v, bool native)
{
  if (!native) v = __builtin_bswap32(v);
  cb.write(&v, 4);
}
static void bnm_w16(IGenSave &cb, uint16_t v, bool native)
{
  if (!native) v = __builtin_bswap16(v);
  cb.write(&v, 2);
}

// Writes a 32-bit count, then 16-bit lengths, then the texts without terminators, then zeros up to
// a multiple of 4. With native false the numbers are byte-swapped. load() mirrors this layout, so
// the two must change together.
void BaseNameMap::save(IGenSave &cb, bool native) const
{
  int n = names.size();
  ZAR_ASSERT(n <= MAX_NAME_COUNT);
  if (n > MAX_NAME_COUNT) n = MAX_NAME_COUNT;
  bnm_w32(cb, (uint32_t)n, native);
  int start = cb.tell();
  Tab<uint16_t> lens(tmpmem);
  lens.resize(n);
  for (int i = 0; i < n; i++)
  {
    size_t len = names[i] ? strlen(names[i]) : 0;
    // A longer text could not be loaded again; it is stored as an empty entry.
    ZAR_ASSERTF(len <= (size_t)MAX_NAME_LEN, "name %d is %d bytes long", i, (int)len);
    // The length is kept so that the second loop writes exactly as many bytes as were announced
    // here.
    lens[i] = len <= (size_t)MAX_NAME_LEN ? (uint16_t)len : 0;
    bnm_w16(cb, lens[i], native);
  }
  for (int i = 0; i < n; i++)
    if (lens[i]) cb.write(names[i], lens[i]);
  static const char zeros[4] = {};
  // The padding is counted from behind the name count, not from the start of the stream: "ab" and
  // "cde" take 4 + 5 = 9 bytes, so 3 zeros follow.
  int d = (cb.tell() - start) & 3;
  if (d) cb.write(zeros, 4 - d);
}

// Replaces the contents. On false the map is empty, because the count and all lengths are checked
// before a slot is made. A stored length of 0 comes back as an empty text, not as a free slot.
bool BaseNameMap::load(IGenLoad &cb, bool native)
{
  clear();
  uint32_t n;
  cb.read(&n, 4);
  if (!native) n = __builtin_bswap32(n);
  int start = cb.tell();
  if (n > (uint32_t)MAX_NAME_COUNT) return false;
  Tab<uint16_t> lens(tmpmem);
  lens.resize((int)n);
  if (n) cb.read(lens.data(), (int)n * 2);
  for (uint32_t i = 0; i < n; i++)
  {
    if (!native) lens[i] = __builtin_bswap16(lens[i]);
    if (lens[i] > MAX_NAME_LEN) return false;
  }
  names.resize((int)n, 1);
  // No slot may hold a stray pointer while the texts are being allocated, since clear() frees
  // whatever is not null.
  for (uint32_t i = 0; i < n; i++) names[i] = nullptr;
  for (uint32_t i = 0; i < n; i++)
  {
    char *s = (char *)strmem->alloc(lens[i] + 1u);
    s[lens[i]] = 0;
    names[i] = s;
    if (lens[i]) cb.read(s, lens[i]);
  }
  live = (int)n;
  int d = (cb.tell() - start) & 3;
  if (d) cb.seekrel(4 - d);
  return true;
}

// --- NameMap / NameMapCI -----------------------------------------------------

template<bool CI> static int nm_find(const Tab<char *> &names, const char *name)
{
  if (!name) return -1;
  for (int i = 0; i < names.size(); i++)
    if (names[i] && (CI ? zd_stricmp(names[i], name) : strcmp(names[i], name)) == 0) return i;
  return -1;
}

int NameMap::getNameId(const char *name) const
{
  return nm_find<false>(names, name);
}
int NameMap::addNameId(const char *name)
{
  if (!name) return -1;
  int id = getNameId(name);
  return id >= 0 ? id : addNameCopy(name);
}
// An unknown name arrives in removeNameId as -1, which it rejects, so the result is -1 as well.
int NameMap::removeName(const char *name)
{
  return removeNameId(getNameId(name));
}

int NameMapCI::getNameId(const char *name) const
{
  return nm_find<true>(names, name);
}
int NameMapCI::addNameId(const char *name)
{
  if (!name) return -1;
  int id = getNameId(name);
  return id >= 0 ? id : addNameCopy(name);
}
int NameMapCI::removeName(const char *name)
{
  return removeNameId(getNameId(name));
}

// --- GlobalNameMap -----------------------------------------------------------

GlobalNameMap::GlobalNameMap(const char *map_name, IMemAlloc *a)
    : mapName(map_name), entries(a ? a : tmpmem), freeIds(a ? a : tmpmem)
{
  ZAR_ASSERT(a);
}

GlobalNameMap::~GlobalNameMap()
{
  freeIds.reset();
  for (int i = 0; i < entries.size(); i++)
    if (entries[i].name) strmem->free(entries[i].name);
  entries.reset();
}

// A hit takes a reference, which the caller has to give back through releaseNameId. Released
// entries keep their text but are skipped here.
int GlobalNameMap::getNameId(const char *name) const
{
  if (!name || !*name) return -1;
  for (int i = 0; i < entries.size(); i++)
    if (entries[i].refCount > 0 && strcmp(entries[i].name ? entries[i].name : "", name) == 0)
    {
      entries[i].refCount++;
      return i;
    }
  return -1;
}

// The returned id carries one reference for the caller, whether the name was found, put in a
// released slot or appended.
int GlobalNameMap::addNameId(const char *name)
{
  if (!name || !*name) return -1;
  int id = getNameId(name);
  if (id >= 0) return id;
  if (freeIds.size())
  {
    // The most recently released id is reused first. Its old text is still there and is kept if
    // the same name returns.
    id = freeIds.back();
    freeIds.pop_back();
    Entry &e = entries[id];
    if (!e.name || strcmp(e.name, name) != 0)
    {
      if (e.name) strmem->free(e.name);
      e.name = str_dup(name, strmem);
    }
    ZAR_ASSERT(e.refCount == 0);
    e.refCount = 1;
    return id;
  }
  Entry e{str_dup(name, strmem), 1};
  return entries.append(1, &e, 8);
}

void GlobalNameMap::addNameRef(int id)
{
  if ((unsigned)id < (unsigned)entries.size() && entries[id].refCount > 0) entries[id].refCount++;
}

// At zero the id becomes free for another name, but the text stays until the slot is reused or the
// map destroyed.
void GlobalNameMap::releaseNameId(int id)
{
  if ((unsigned)id >= (unsigned)entries.size()) return;
  Entry &e = entries[id];
  // Releasing an unreferenced id must change nothing, or the id would enter freeIds twice and be
  // given to two names.
  if (e.refCount < 1)
  {
    _core_fatal_at("prog/engine2/baseUtil/globNameMap", __LINE__, true,
                   "attempt to decrement refcount %d of name='%s', id=%d in global name map %s", e.refCount, e.name ? e.name : "",
                   id, mapName);
    return;
  }
  if (--e.refCount == 0) freeIds.push_back(id, 8);
}

const char *GlobalNameMap::getName(int id) const
{
  if ((unsigned)id >= (unsigned)entries.size() || entries[id].refCount <= 0 || !entries[id].name) return "";
  return entries[id].name;
}

int GlobalNameMap::getNameRefCount(int id) const
{
  return (unsigned)id < (unsigned)entries.size() ? entries[id].refCount : 0;
}
