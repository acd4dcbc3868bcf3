// String and numeric property sets. Writers of string properties hold
// ObjScene::critSec from interning to storing, so a pool rebuild (which
// re-points every set) never falls between the two.
#include <zaGUI/guiProps.h>
#include <zaGUI/guiRegistry.h>
#include <zaGUI/objScene.h>
#include <zaGUI/propNames.h>

#include "spinGuard.h"

#include <kernel/assertion.h>
#include <kernel/log.h>
#include <osApiWrappers/critSec.h>
#include <osApiWrappers/localConv.h>

#include <sanitizer/asan_interface.h>

#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(p, n) ((void)(p), (void)(n))
#define ASAN_UNPOISON_MEMORY_REGION(p, n) ((void)(p), (void)(n))
#endif

#include <atomic>
#include <new>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace zagui
{
int perf_counters[13];
// Atomic: the main thread merges sets without ObjScene::critSec.
static std::atomic<uint32_t> style_stores{0};

uint32_t style_prop_stores()
{
  return style_stores.load(std::memory_order_relaxed);
}
static IPropStringPreprocessor *prop_string_hook = nullptr;

void set_prop_string_preprocessor(IPropStringPreprocessor *hook)
{
  prop_string_hook = hook;
}

IPropStringPreprocessor *get_prop_string_preprocessor()
{
  return prop_string_hook;
}

static const int TAB_STEP = 8;

// Bases 2^32 apart: a set would need 2^32 writes to reach the next one's.
static std::atomic<uint64_t> set_stamp_base{0};

uint64_t props_detail::new_set_stamp()
{
  return set_stamp_base.fetch_add(SET_STAMP_SPAN, std::memory_order_relaxed);
}

uint64_t props_detail::new_set_stamps(int n)
{
  return set_stamp_base.fetch_add(SET_STAMP_SPAN * (uint64_t)n, std::memory_order_relaxed);
}

// --- entry arrays ------------------------------------------------------------

// The entry arrays of string sets: a scene holds thousands of sets of a few
// entries each, made and dropped with their objects, and a trip through the
// heap for each cost a load more than filling them. Blocks of one size share
// a chunk and come off its free list. A header word before each payload
// names the block's class, 0 for a heap block beyond the largest class, so
// free and realloc need no lookup; payloads are 8-byte aligned, which is all
// entries need. A chunk goes back to the heap when its last block does,
// save one empty chunk kept per class.
namespace
{
constexpr size_t CHUNK_SIZE = 16 << 10, CHUNK_HEAD = 64, GRAIN = 16, HEAD = 8;
constexpr int CLASSES = 16; // class c holds blocks of (c + 1) * GRAIN bytes, 32 to 272
constexpr size_t MAX_PAYLOAD = (CLASSES + 1) * GRAIN - HEAD;
constexpr uint32_t LIVE_TAG = 0x6c697665, FREE_TAG = 0x66726565;

struct BlockHead
{
  uint32_t cls;
  uint32_t tag;
};

constexpr size_t block_size(uint32_t cls)
{
  return (cls + 1) * GRAIN;
}

struct Chunk
{
  Chunk *prev, *next; // in the class's list of chunks with a free block
  void *base;         // what the heap gave
  char *freeList;     // returned blocks; each one's payload holds the next
  uint32_t cls, capacity, carved, live;
  char *block(uint32_t i) { return (char *)this + CHUNK_HEAD + i * block_size(cls); }
};
static_assert(sizeof(Chunk) <= CHUNK_HEAD);

// Sets are written under ObjScene::critSec, but dropped by any thread
// without it: a spin of its own, as short as the object slabs' one.
std::atomic<bool> chunks_busy{false};
struct ChunkLock : SpinGuard
{
  ChunkLock() : SpinGuard(chunks_busy) {}
};

Chunk *open_chunks[CLASSES + 1];
int empty_chunks[CLASSES + 1];
int chunk_count = 0;

void unlink_chunk(Chunk *c)
{
  if (c->prev)
    c->prev->next = c->next;
  else
    open_chunks[c->cls] = c->next;
  if (c->next) c->next->prev = c->prev;
  c->prev = c->next = nullptr;
}

void link_chunk(Chunk *c)
{
  c->prev = nullptr;
  c->next = open_chunks[c->cls];
  if (c->next) c->next->prev = c;
  open_chunks[c->cls] = c;
}

Chunk *new_chunk(uint32_t cls)
{
  void *base = nullptr;
  void *m = uimem->allocAligned(CHUNK_SIZE, CHUNK_SIZE, base);
  uint32_t cap = uint32_t((CHUNK_SIZE - CHUNK_HEAD) / block_size(cls));
  Chunk *c = new (m) Chunk{nullptr, nullptr, base, nullptr, cls, cap, 0, 0};
  ASAN_POISON_MEMORY_REGION(c->block(0), cap * block_size(cls));
  link_chunk(c);
  empty_chunks[cls]++;
  chunk_count++;
  return c;
}

class EntryArrayMem final : public IMemAlloc
{
public:
  constexpr EntryArrayMem() = default;
  void destroy() override {}
  bool isEmpty() override { return false; }
  size_t getSize(void *p) override
  {
    const BlockHead *h = head(p);
    return h->cls ? block_size(h->cls) - HEAD : uimem->getSize((void *)h) - HEAD;
  }
  void *alloc(size_t n) override
  {
    if (n > MAX_PAYLOAD)
    {
      BlockHead *h = (BlockHead *)uimem->alloc(n + HEAD);
      *h = BlockHead{0, LIVE_TAG};
      return h + 1;
    }
    uint32_t cls = n + HEAD <= 2 * GRAIN ? 1 : uint32_t((n + HEAD + GRAIN - 1) / GRAIN - 1);
    char *b;
    {
      ChunkLock lock;
      Chunk *c = open_chunks[cls] ? open_chunks[cls] : new_chunk(cls);
      if (!c->live) empty_chunks[cls]--;
      if (c->freeList)
      {
        b = c->freeList;
        ASAN_UNPOISON_MEMORY_REGION(b + HEAD, block_size(cls) - HEAD);
        c->freeList = *(char **)(b + HEAD);
      }
      else
      {
        b = c->block(c->carved++);
        ASAN_UNPOISON_MEMORY_REGION(b, block_size(cls));
      }
      if (++c->live == c->capacity) unlink_chunk(c);
    }
    *(BlockHead *)b = BlockHead{cls, LIVE_TAG};
    return b + HEAD;
  }
  void *tryAlloc(size_t n) override { return alloc(n); }
  void *allocAligned(size_t n, size_t align, void *&base) override
  {
    char *p = (char *)alloc(n + align);
    base = p;
    return (void *)(((uintptr_t)p + align - 1) & ~(uintptr_t)(align - 1));
  }
  void shrink(void *, size_t) override {}
  bool expand(void *p, size_t n) override { return p && n <= getSize(p); }
  void *realloc(void *p, size_t n) override
  {
    if (!p) return alloc(n);
    size_t have = getSize(p);
    if (n <= have && head(p)->cls) return p;
    void *q = alloc(n);
    memcpy(q, p, have < n ? have : n);
    free(p);
    return q;
  }
  void free(void *p) override
  {
    if (!p) return;
    BlockHead *h = head(p);
    if (h->tag != LIVE_TAG)
    {
      ZAR_ASSERTF_FAIL("tag", "property entry array 0x%p freed twice or never allocated", p);
      return;
    }
    h->tag = FREE_TAG;
    if (!h->cls)
    {
      uimem->free(h);
      return;
    }
    Chunk *c = (Chunk *)((uintptr_t)h & ~(uintptr_t)(CHUNK_SIZE - 1));
    void *release = nullptr;
    {
      ChunkLock lock;
      *(char **)p = c->freeList;
      c->freeList = (char *)h;
      // The header stays readable: a second free is caught by its tag.
      ASAN_POISON_MEMORY_REGION(p, block_size(c->cls) - HEAD);
      if (c->live-- == c->capacity) link_chunk(c);
      if (!c->live)
      {
        if (!empty_chunks[c->cls])
          empty_chunks[c->cls] = 1;
        else
        {
          unlink_chunk(c);
          chunk_count--;
          release = c->base;
        }
      }
    }
    if (!release) return;
    ASAN_UNPOISON_MEMORY_REGION(c, CHUNK_SIZE);
    uimem->free(release);
  }

private:
  static BlockHead *head(void *p) { return (BlockHead *)((char *)p - HEAD); }
};

EntryArrayMem entry_array_mem;
} // namespace

IMemAlloc *props_detail::entry_mem()
{
  return &entry_array_mem;
}

int props_detail::entry_mem_chunks()
{
  ChunkLock lock;
  return chunk_count;
}

// --- ObjDynProps -------------------------------------------------------------

bool ObjDynProps::storeInterned(int id, const char *text, bool intern)
{
  if (id == -1)
  {
    ZAR_ASSERT_FAIL("prop_id != -1");
    return false;
  }
  WinAutoLock lock(ObjScene::critSec);
  // Counted under the lock: detached jobs store properties too.
  perf_counters[0]++;
  return storeLocked(id, text, intern);
}

bool ObjDynProps::storeLocked(int id, const char *text, bool intern)
{
  int at;
  if (!text)
  {
    int i = find(id, at);
    if (i < 0) return false;
    entries.erase(i);
    stamp++;
    if (owner) note_layout_input_write(owner);
    return true;
  }
  presentMask |= uint64_t(1) << (id & 63);
  if (id == PROPID_STYLE) style_stores.fetch_add(1, std::memory_order_relaxed);
  // A text already pooled (rule values, copies between sets) stays as it is.
  if (intern && (!*text || !strTab->isInternedPtr(text))) text = strTab->internStr(text);
  int i = find(id, at);
  if (i >= 0)
  {
    if (entries[i].text == text) return false;
    entries[i].text = text;
    stamp++;
    if (owner) note_layout_input_write(owner);
    return true;
  }
  entries.insertOne(at, Entry{id, text}, TAB_STEP);
  stamp++;
  if (owner) note_layout_input_write(owner);
  return true;
}

bool ObjDynProps::setProp(int id, const char *text)
{
  return storeInterned(id, text, true);
}

bool ObjDynProps::setProp(int id, int bsid)
{
  return storeInterned(id, strTab->strPoolStart + bsid, false);
}

bool ObjDynProps::setPropInt(int id, int value)
{
  char buf[32];
  snprintf(buf, sizeof(buf), "%d", value);
  return storeInterned(id, buf, true);
}

bool ObjDynProps::setPropInt2(int id, int a, int b)
{
  char buf[32];
  snprintf(buf, sizeof(buf), "%d,%d", a, b);
  return storeInterned(id, buf, true);
}

void ObjDynProps::changePropByIdx(int index, const char *text)
{
  WinAutoLock lock(ObjScene::critSec);
  entries[index].text = strTab->internStr(text);
  stamp++;
  if (owner) note_layout_input_write(owner);
}

bool ObjDynProps::setAnyProp(int id, const char *text)
{
  if (id == PROPID_BEHAVIOUR)
  {
    int bid = get_gui_behaviour_id(text);
    if (bid < 0) return false;
    for (int b : bhvIds)
      if (b == bid) return false;
    bhvIds.push_back(bid, TAB_STEP);
    stamp++;
    return true;
  }
  if (prop_string_hook) text = prop_string_hook->processPropString(id, text);
  return setProp(id, text);
}

void ObjDynProps::setSingleBehaviour(const char *name)
{
  bhvIds.clear();
  stamp++;
  int bid = get_gui_behaviour_id(name);
  if (bid >= 0) bhvIds.push_back(bid, TAB_STEP);
}

int ObjDynProps::getPropInt(int id, int def) const
{
  const char *t = getProp(id);
  return t ? (int)strtol(t, nullptr, 10) : def;
}

bool ObjDynProps::getPropInt2(int id, int &a, int &b) const
{
  const char *t = getProp(id);
  if (!t) return false;
  a = (int)strtol(t, nullptr, 10);
  const char *comma = strchr(t, ',');
  if (!comma) return false;
  b = (int)strtol(comma + 1, nullptr, 10);
  return true;
}

int ObjDynProps::getPropBsId(int id) const
{
  int at, i = find(id, at);
  return i >= 0 ? (int)(entries[i].text - strTab->strPoolStart) : -1;
}

bool ObjDynProps::cmpProp(int id, const char *text) const
{
  const char *t = getProp(id);
  if (!t) return !text;
  if (!text || strTab->hasPtr(text)) return t == text;
  return strcmp(t, text) == 0;
}

bool ObjDynProps::cmpiProp(int id, const char *text) const
{
  const char *t = getProp(id);
  if (!t) return !text;
  if (t == text) return true;
  if (!text) return false;
  return zd_stricmp(t, text) == 0;
}

template<typename T> static void copy_exact(const Tab<T> &src, Tab<T> &dst)
{
  if (dst.size() != src.size())
  {
    dst.reset();
    dst.reserve(src.size());
  }
  dst.clear();
  if (src.size()) dst.append(src.size(), src.data(), 1);
}

void ObjDynProps::copyTo(ObjDynProps &dst) const
{
  if (presentMask & (uint64_t(1) << (PROPID_STYLE & 63))) style_stores.fetch_add(1, std::memory_order_relaxed);
  copy_exact(entries, dst.entries);
  copy_exact(bhvIds, dst.bhvIds);
  dst.presentMask = presentMask;
  dst.stamp++;
  if (dst.owner) note_layout_input_write(dst.owner);
}

bool ObjDynProps::addProps(ObjDynProps &src)
{
  bool changed = false;
  auto merge = [&](bool intern)
  {
    for (int i = src.entries.size() - 1; i >= 0; i--)
    {
      const Entry &e = src.entries[i];
      if (e.id == -1)
        ZAR_ASSERT_FAIL("prop_id != -1");
      else
        changed |= storeLocked(e.id, e.text, intern);
    }
  };
  // The writes count as merged, not as single writes.
  if (src.entries.size())
  {
    // A set on the same table holds what interning gives, and only the main
    // thread rebuilds the pool: there the texts go in as they are, unlocked.
    if (src.strTab == strTab && is_main_thread())
      merge(false);
    else
    {
      WinAutoLock lock(ObjScene::critSec);
      merge(true);
    }
  }
  perf_counters[1] += src.entries.size();
  for (int i = src.bhvIds.size() - 1; i >= 0; i--)
  {
    int b = src.bhvIds[i];
    bool have = false;
    for (int x : bhvIds)
      if (x == b)
      {
        have = true;
        break;
      }
    if (!have)
    {
      bhvIds.push_back(b, TAB_STEP);
      stamp++;
      changed = true;
    }
  }
  return changed;
}

bool ObjDynProps::changeStrTable()
{
  stamp++;
  for (Entry &e : entries)
  {
    const char *t = strTab->addStr(e.text);
    if (!t) return false;
    e.text = t;
  }
  return true;
}

// --- ObjStProps --------------------------------------------------------------

// Ids 165 and 166 belong to the object's saved property sets, which the
// object keeps itself: no numeric write may alias them.
static bool writable_id(int id)
{
  if (id == -1)
  {
    ZAR_ASSERT_FAIL("prop_id != -1");
    return false;
  }
  if (id == PROPID_LASTDYNPROPSPTR || id == PROPID_LASTSTPROPSPTR)
  {
    ZAR_ASSERT_FAIL("prop_id != PROPID_LASTDYNPROPSPTR && prop_id != PROPID_LASTSTPROPSPTR");
    return false;
  }
  return true;
}

// setProp of an absent id.
bool ObjStProps::insertProp(int id, long value)
{
  if (!writable_id(id)) return false;
  int at;
  find(id, at);
  entries.insertOne(at, Entry{id, value}, TAB_STEP);
  stamp++;
  noteId(id);
  notePosition(id, value);
  if (owner) note_layout_input_write(owner);
  return true;
}

long ObjStProps::incProp(int id, long delta)
{
  if (!writable_id(id)) return 0;
  if (owner && delta) note_layout_input_write(owner);
  stamp++;
  int at, i = find(id, at);
  if (i >= 0)
  {
    entries[i].value += delta;
    notePosition(id, entries[i].value);
    return entries[i].value;
  }
  entries.insertOne(at, Entry{id, delta}, TAB_STEP);
  noteId(id);
  notePosition(id, delta);
  return delta;
}

float ObjStProps::getPropFloat(int id, float def) const
{
  float f = def;
  getPropFloatEx(id, f);
  return f;
}

bool ObjStProps::getPropFloatEx(int id, float &out) const
{
  int i = lookup(id);
  if (i < 0) return false;
  uint32_t bitsOfValue = (uint32_t)entries[i].value;
  memcpy(&out, &bitsOfValue, sizeof(out));
  return true;
}

bool ObjStProps::getProp2x16(int id, short &first, short &second) const
{
  int i = lookup(id);
  if (i < 0) return false;
  uint32_t v = (uint32_t)entries[i].value;
  first = (short)(uint16_t)(v >> 16);
  second = (short)(uint16_t)(v & 0xFFFF);
  return true;
}

bool ObjStProps::getProp2x16(int id, int &first, int &second) const
{
  short a, b;
  if (!getProp2x16(id, a, b)) return false;
  first = a;
  second = b;
  return true;
}

void ObjStProps::copyTo(ObjStProps &dst) const
{
  copy_exact(entries, dst.entries);
  dst.stamp++;
  if (dst.owner) note_layout_input_write(dst.owner);
  dst.bits = bits;
  dst.user_bits = user_bits;
  dst.pathBits = pathBits;
  dst.idMask = idMask;
  dst.position = position;
}
} // namespace zagui
