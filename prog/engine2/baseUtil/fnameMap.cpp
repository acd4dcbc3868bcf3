// The global file-name map: a table of (text, id) records sorted by strcmp
// of the texts, over texts packed into append-only pages. Pages are never
// moved or freed before a clear, which is what lets callers keep the texts.
// One spin lock around every operation; the last-hit pointer makes adding the
// same name again cost one comparison.
#include <util/fnameMap.h>

#include <generic/zar_tab.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/spinlock.h>

#include <algorithm>
#include <stdint.h>
#include <string.h>

namespace
{
enum
{
  PAGE_HDR = 16,
  PAGE_MIN = 2048,
  ENTRY_STEP = 32,
};

struct Entry
{
  const char *text;
  int id;
};
static_assert(sizeof(Entry) == 16);

struct Page
{
  Page *next;
  int64_t used;
  char *text() { return (char *)this + PAGE_HDR; }
};
static_assert(sizeof(Page) == PAGE_HDR);

class ZarvoFnameMapGlobalObj
{
public:
  ~ZarvoFnameMapGlobalObj() { clear(); }

  const char *add(const char *fn, bool use_last_hit)
  {
    if (use_last_hit && lastHit && strcmp(lastHit, fn) == 0) return lastHit;
    int at;
    if (const Entry *e = find(fn, at))
    {
      if (use_last_hit) lastHit = e->text;
      return e->text;
    }
    const char *text = store(fn);
    entries.insertOne(at, Entry{text, (int)entries.size()}, ENTRY_STEP);
    if (use_last_hit) lastHit = text;
    return text;
  }

  // The entry of `fn`, or null with `at` its sorted insertion place.
  const Entry *find(const char *fn, int &at) const
  {
    const int n = entries.size();
    if (n > 4)
    {
      int c = strcmp(fn, entries[0].text);
      if (c <= 0)
      {
        at = 0;
        return c ? nullptr : &entries[0];
      }
      c = strcmp(fn, entries[n - 1].text);
      if (c >= 0)
      {
        at = n;
        return c ? nullptr : &entries[n - 1];
      }
      int lo = 1, hi = n - 2; // entries[lo - 1] < fn < entries[hi + 1]
      while (lo <= hi)
      {
        int mid = (lo + hi) / 2;
        c = strcmp(fn, entries[mid].text);
        if (!c) return &entries[mid];
        if (c < 0)
          hi = mid - 1;
        else
          lo = mid + 1;
      }
      at = lo;
      return nullptr;
    }
    for (int i = 0; i < n; i++)
    {
      int c = strcmp(fn, entries[i].text);
      if (!c) return &entries[i];
      if (c < 0)
      {
        at = i;
        return nullptr;
      }
    }
    at = n;
    return nullptr;
  }

  const char *resolve(int id) const
  {
    for (const Entry &e : entries)
      if (e.id == id) return e.text;
    return nullptr;
  }

  int count(int *allocated, int *used) const
  {
    int64_t a = 0, u = 0;
    for (Page *p = pages; p; p = p->next)
    {
      a += (int64_t)midmem->getSize(p);
      u += (int32_t)p->used;
    }
    a += (int64_t)entries.capacity() * (int64_t)sizeof(Entry) + 48;
    u += (int64_t)entries.size() * (int64_t)sizeof(Entry);
    if (allocated) *allocated = (int)a;
    if (used) *used = (int)u;
    return entries.size();
  }

  int size() const { return entries.size(); }

  void clear()
  {
    entries.reset();
    while (pages)
    {
      Page *next = pages->next;
      midmem->free(pages);
      pages = next;
    }
    lastHit = nullptr;
  }

  ZaSpinlock lock;

private:
  static Page *newPage(int64_t size)
  {
    // Out of memory is fatal through alloc; the map never goes on without the page.
    void *p = midmem->tryAlloc((size_t)size);
    if (!p) p = midmem->alloc((size_t)size);
    Page *page = (Page *)p;
    page->next = nullptr;
    page->used = 0;
    return page;
  }

  const char *store(const char *fn)
  {
    const int64_t size = (int64_t)strlen(fn) + 1;
    Page **link = &pages;
    Page *page = pages;
    for (; page; link = &page->next, page = page->next)
      if ((int64_t)midmem->getSize(page) - PAGE_HDR >= (int32_t)page->used + size) break;
    if (!page)
    {
      // The first page is 2048 bytes unless its one name needs more.
      const int64_t min_cap = PAGE_MIN;
      int64_t cap = pages ? std::max(size + 1, min_cap) : std::max(size, min_cap);
      page = *link = newPage(cap + PAGE_HDR);
    }
    char *dst = page->text() + (int32_t)page->used;
    memcpy(dst, fn, (size_t)size);
    page->used += size;
    return dst;
  }

  Tab<Entry> entries{midmem};
  Page *pages = nullptr;
  const char *lastHit = nullptr;
};

ZarvoFnameMapGlobalObj &fname_map()
{
  static ZarvoFnameMapGlobalObj map;
  return map;
}
// Made before main like any global, so that its destructor runs at exit.
[[maybe_unused]] ZarvoFnameMapGlobalObj &fname_map_at_start = fname_map();
} // namespace

const char *zarvo_fname_map_add_fn(const char *fn)
{
  if (!fn) return nullptr;
  ZarvoFnameMapGlobalObj &m = fname_map();
  OSSpinlockScopedLock g(m.lock, "fnameMap");
  return m.add(fn, true);
}

int zarvo_fname_map_get_fn_id(const char *fn, bool add)
{
  if (!fn) return -1;
  ZarvoFnameMapGlobalObj &m = fname_map();
  OSSpinlockScopedLock g(m.lock, "fnameMap");
  int at;
  if (const Entry *e = m.find(fn, at)) return e->id;
  if (!add) return -1;
  int id = m.size();
  m.add(fn, false);
  return id;
}

const char *zarvo_fname_map_resolve_id(int id)
{
  ZarvoFnameMapGlobalObj &m = fname_map();
  OSSpinlockScopedLock g(m.lock, "fnameMap");
  return m.resolve(id);
}

int zarvo_fname_map_count(int *allocated, int *used)
{
  ZarvoFnameMapGlobalObj &m = fname_map();
  OSSpinlockScopedLock g(m.lock, "fnameMap");
  return m.count(allocated, used);
}

void zarvo_fname_map_clear()
{
  ZarvoFnameMapGlobalObj &m = fname_map();
  OSSpinlockScopedLock g(m.lock, "fnameMap");
  m.clear();
}
