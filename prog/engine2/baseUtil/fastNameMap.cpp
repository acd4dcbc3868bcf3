// Sorted name maps: the parts that are not templates.
#include <util/fastNameMap.h>

// Empties and fills tables that own copies of their strings, taken from the table's allocator. The
// map with ids reaches one copy two ways, through the sorted entries and through namesById, so the
// string is freed once, through the entries.
void FastNameMap::clear()
{
  for (long i = 0; i < count; i++) allocator->free((void *)entries[i].name);
  if (entries) allocator->free(entries);
  entries = nullptr;
  count = capacity = 0;
}

int FastNameMapEx::addNameId(const char *name)
{
  if (!name) return -1;
  if (const Entry *e = findEntry(name)) return e->id;
  // The id is the count before insertion, so ids run 0, 1, 2 in order of adding and index
  // namesById.
  int id = (int)count;
  const char *copy = str_dup(name, allocator);
  insertEntry(Entry{copy, id});
  int64_t cap = namesCapacity, cnt = namesCount, out;
  namesById = (const char **)zar_tab_insert2(namesById, cap, cnt, namesAllocator, cnt, 1, sizeof(const char *), &copy, 32, out);
  namesCapacity = (long)cap, namesCount = (long)cnt;
  return id;
}

void FastNameMapEx::reset()
{
  clear();
  if (namesById) namesAllocator->free(namesById);
  namesById = nullptr;
  namesCount = namesCapacity = 0;
}

int FastStrStrMap::setStr(const char *key, const char *value)
{
  if (!key) return -1;
  // Copied before the old value is freed, so value may point at the text it replaces.
  char *v = str_dup(value, allocator);
  if (const Entry *e = find(key))
  {
    Entry &m = entries[e - entries];
    if (m.value) allocator->free(m.value);
    m.value = v;
    return (int)(e - entries);
  }
  return addStrId(str_dup(key, allocator), v);
}

void FastStrStrMap::clear()
{
  for (long i = count - 1; i >= 0; i--)
    if (entries[i].value) allocator->free(entries[i].value);
  for (long i = count - 1; i >= 0; i--) allocator->free((void *)entries[i].key);
  if (entries) allocator->free(entries);
  entries = nullptr;
  count = capacity = 0;
}
