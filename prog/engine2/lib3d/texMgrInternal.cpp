// The registry's state and its structural operations: the record table and
// name map, the locks, name lookup, tag marking and the tag scopes.
#include "texMgrPriv.h"

#include <3d/baseTexture.h>
#include <3d/textureMetaData.h>
#include <kernel/fatal.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/critSec.h>
#include <osApiWrappers/directory.h>
#include <osApiWrappers/localConv.h>

#include <string.h>

using namespace texmgr_internal;

namespace texmgr_internal
{
// Ids hold an index into this table, so a record keeps its index for good, and a freed one is
// reused in place through first_free.
DynTab<ManagedTextureRec> managed_tex_list(inimem);
FastStrMapT<int, -1> managed_tex_map(strmem ? strmem : tmpmem, false);
int first_free = -1;
TextureFactory *default_tex_mgr_factory = nullptr;
os_spinlock_t rec_lock;
int mt_enabled = 0;
bool auto_add_tex_on_get_id = false;
bool disable_add_warning = false;
bool dbg_texq_only_stubs = false;
int reload_jobmgr_id = -1;
TexTagInfo textagInfo[TEXTAG__COUNT];
// The block pack_managed_tex_list makes. Strings inside it are not freed one by one, hence the
// contains() checks ahead of a free.
StrTableStorage str_table = {nullptr, 0};

static bool default_should_release_tex(BaseTexture *)
{
  return true;
}
static int default_mip_bias_group(const char *)
{
  return 0;
}
static int default_lq_skip_levels(const ddsx::Header &)
{
  return 16;
}
static void default_process_hq_part(const ddsx::Header &) {}

// release_last calls this under rec_lock and without a null check, so a replacement must be short
// and must be a real function.
bool (*should_release_tex)(BaseTexture *tex) = &default_should_release_tex;
int (*get_mip_bias_group_for_pack)(const char *pack_name) = &default_mip_bias_group;
int (*get_lq_skip_levels_for_qid)(const ddsx::Header &hdr) = &default_lq_skip_levels;
void (*process_hq_part_combined)(const ddsx::Header &hdr) = &default_process_hq_part;
} // namespace texmgr_internal

namespace
{
CritSecStorage crit_sec;
// Counts this thread's holds of the registry lock, which lets release_all_texmgr_locks leave
// exactly as many as were entered.
thread_local int texmgr_lock_depth = 0;

struct TexTagContext
{
  // The tags of the scopes open on this thread; mark_texture_rec sets them on the records that
  // find_texture_rec finds or adds.
  uint32_t curMask;
  int scopeMaskStackDepth;
  uint32_t scopeMaskStack[TEXTAG__COUNT];
};
thread_local TexTagContext tag_ctx = {};

// A hash index over the map's keys: lookups by name go through it (one probe
// instead of a bisection over thousands of strings), while the map itself
// stays the sorted table of record. Linear probing, at most half full.
struct KeySlot
{
  const char *key; // null: empty
  // Kept so that a resize or an erase can place the slot again without hashing the key, and to
  // skip the string compare when hashes differ.
  uint32_t hash;
  int idx;
};
KeySlot *key_slots = nullptr;
// key_cap is a power of two, from 64 up by doubling, so that hash & (key_cap - 1) is a valid slot.
uint32_t key_cap = 0, key_used = 0;

uint32_t key_hash(const char *s)
{
  uint32_t h = 2166136261u;
  for (; *s; s++) h = (h ^ (unsigned char)*s) * 16777619u;
  return h;
}

// Needs an empty slot, or the probe would not end, and a key that is not yet in the index, since
// duplicates are not looked for.
void key_index_put(const char *key, uint32_t h, int idx)
{
  for (uint32_t i = h & (key_cap - 1);; i = (i + 1) & (key_cap - 1))
    if (!key_slots[i].key)
    {
      key_slots[i] = {key, h, idx};
      key_used++;
      return;
    }
}

void key_index_resize(uint32_t cap)
{
  KeySlot *old = key_slots;
  const uint32_t old_cap = key_cap;
  key_slots = (KeySlot *)inimem->alloc(sizeof(KeySlot) * cap);
  memset(key_slots, 0, sizeof(KeySlot) * cap);
  key_cap = cap, key_used = 0;
  for (uint32_t i = 0; i < old_cap; i++)
    if (old[i].key) key_index_put(old[i].key, old[i].hash, old[i].idx);
  if (old) inimem->free(old);
}

void key_index_add(const char *key, int idx)
{
  // Grows before the table would pass half: with 64 slots the 33rd key makes 66 > 64 and doubles
  // it to 128. The empty slots this leaves also end the search loops.
  if ((key_used + 1) * 2 > key_cap) key_index_resize(key_cap ? key_cap * 2 : 64);
  key_index_put(key, key_hash(key), idx);
}

int key_index_find(const char *key)
{
  if (!key_cap) return -1;
  const uint32_t h = key_hash(key);
  for (uint32_t i = h & (key_cap - 1); key_slots[i].key; i = (i + 1) & (key_cap - 1))
    if (key_slots[i].hash == h && strcmp(key_slots[i].key, key) == 0) return key_slots[i].idx;
  return -1;
}

// Removes the slot of `key` and closes the gap behind it.
void key_index_erase(const char *key)
{
  if (!key_cap) return;
  const uint32_t mask = key_cap - 1, h = key_hash(key);
  uint32_t i = h & mask;
  for (; key_slots[i].key; i = (i + 1) & mask)
    if (key_slots[i].hash == h && strcmp(key_slots[i].key, key) == 0) break;
  if (!key_slots[i].key) return;
  key_slots[i].key = nullptr;
  key_used--;
  // A lookup stops at the first empty slot, so the new hole would hide keys that were pushed past
  // it. With A in slot 5 and B, also meant for 5, in slot 6, erasing A must move B back to 5. Each
  // key up to the next gap is therefore lifted and put again.
  for (uint32_t j = (i + 1) & mask; key_slots[j].key; j = (j + 1) & mask)
  {
    KeySlot e = key_slots[j];
    key_slots[j].key = nullptr;
    key_used--;
    key_index_put(e.key, e.hash, e.idx);
  }
}

// Start-up and exit of the locks and of every string the registry owns. It
// is defined after the table and the map, so it ends before they do.
struct RecLockInit
{
  RecLockInit()
  {
    os_spinlock_init(&rec_lock);
    create_critical_section(&crit_sec, "texMgr");
  }
  ~RecLockInit()
  {
    // Has to come before str_table is cleared, which is how packed strings are told from those
    // allocated singly.
    for (ManagedTextureRec &r : managed_tex_list)
      if (r.name && !str_table.contains(r.name)) memfree_anywhere((void *)r.name);
    for (long i = 0; i < managed_tex_map.count; i++)
      if (!str_table.contains(managed_tex_map.entries[i].key)) memfree_anywhere((void *)managed_tex_map.entries[i].key);
    managed_tex_map.count = 0;
    if (key_slots) inimem->free(key_slots);
    key_slots = nullptr, key_cap = key_used = 0;
    managed_tex_list.clear();
    if (str_table.data) memfree_anywhere(str_table.data);
    str_table = {nullptr, 0};
    destroy_critical_section(&crit_sec);
    os_spinlock_destroy(&rec_lock);
  }
} rec_lock_init;

} // namespace

void texmgr_internal::free_str(const char *s)
{
  if (s && !str_table.contains(s)) memfree_anywhere((void *)s);
}

void texmgr_internal::add_tag_bits(int idx, uint32_t mask)
{
  ManagedTextureRec &r = managed_tex_list[idx];
  // fetch_or returns the mask as it was, so only bits this call turned on are counted: with 5
  // already set, adding 6 counts tag 1 alone. Two threads setting the same bit cannot both count
  // it.
  uint32_t had = __atomic_fetch_or(&r.tagMask, mask, __ATOMIC_ACQ_REL);
  for (uint32_t m = mask & ~had; m; m &= m - 1) interlocked_increment(textagInfo[__builtin_ctz(m)].texCount);
}

void texmgr_internal::drop_tag_bit(ManagedTextureRec &r, int tag)
{
  uint32_t bit = 1u << tag;
  if (__atomic_fetch_and(&r.tagMask, ~bit, __ATOMIC_ACQ_REL) & bit) interlocked_decrement(textagInfo[tag].texCount);
}

bool texmgr_internal::check_tag(int tag)
{
  if (tag >= 0 && tag < TEXTAG__COUNT) return true;
  ZAR_ASSERT_FAIL("textag >= 0 && textag < TEXTAG__COUNT");
  return false;
}
// --- registry lock --------------------------------------------------------

void texmgr_internal::acquire_texmgr_lock()
{
  if (!mt_enabled) return;
  enter_critical_section(&crit_sec, "texMgr");
  texmgr_lock_depth++;
}

void texmgr_internal::release_texmgr_lock()
{
  // After release_all_texmgr_locks (a fatal path that went on) there is
  // nothing left to leave.
  if (!mt_enabled || texmgr_lock_depth <= 0) return;
  texmgr_lock_depth--;
  leave_critical_section(&crit_sec);
}

void texmgr_internal::release_all_texmgr_locks()
{
  for (; texmgr_lock_depth > 0; texmgr_lock_depth--) leave_critical_section(&crit_sec);
}

// --- names and records ----------------------------------------------------

int texmgr_internal::find_texture_rec(const char *name, bool add)
{
  if (!name || !*name) return -1;
  const char *q = strchr(name, '?');
  if (q)
  {
    // A suffix that does not decode names no texture (and has been logged).
    TextureMetaData tmd;
    if (!tmd.decodeData(q, false)) return -1;
  }
  // The suffix is checked but left out of the key, so names that differ just in it share one
  // record.
  const size_t len = q ? size_t(q - name) : strlen(name);
  char buf[256];
  char *key = len < sizeof(buf) ? buf : (char *)tmpmem->alloc(len + 1);
  memcpy(key, name, len);
  key[len] = 0;
  zd_simplify_fname_c(key);
  zd_strlwr(key);

  int idx = key_index_find(key);
  if (idx < 0 && add)
  {
    if (first_free >= 0)
    {
      idx = first_free;
      first_free = managed_tex_list[idx].nextFree;
    }
    else
    {
      const int n = rec_count();
      if (mt_enabled && n == managed_tex_list.capacity())
      {
        // Other threads index the table without the lock: it must not move.
        const int cap = managed_tex_list.capacity();
        release_all_texmgr_locks();
        ZAR_FATAL("exceeded texmgr limit for mt mode: %d", cap);
        if (key != buf) tmpmem->free(key);
        return -1;
      }
      if (n * TEXID_QSUM >= MAX_TEXTUREID)
      {
        ZAR_ASSERTF_FAIL("id*TEXID_QSUM < MAX_TEXTUREID", "id=%d  MAX_TEXTUREID=%d", n, (int)MAX_TEXTUREID);
        if (key != buf) tmpmem->free(key);
        return -1;
      }
      // Reached with the table full only outside multi-threaded mode. The table may move then, so
      // a record reference taken earlier does not survive a lookup that adds.
      managed_tex_list.append(1, nullptr, 32);
      idx = n;
    }
    {
      RecLock lock;
      ManagedTextureRec &r = managed_tex_list[idx];
      // The name is kept as given, suffix included, so its settings can be decoded later; the key
      // below is a second string. A name already in the packed block is shared, not copied.
      r.name = str_table.contains(name) ? name : str_dup(name, strmem);
      r.factory = nullptr;
      r.tex = nullptr;
      r.refCounts = 0;
      r.tagMask = 0;
      r.loadPrio = 0;
      r.curQL = -1;
      r.loadPending = 0;
      r.removed = 0;
      r.nextFree = -1;
    }
    const char *stored = str_dup(key, strmem);
    managed_tex_map.addStrId(stored, idx);
    key_index_add(stored, idx);
  }
  if (key != buf) tmpmem->free(key);
  // Records that were already there are tagged too, so a plain lookup inside a tag scope marks the
  // texture.
  if (idx >= 0) mark_texture_rec(idx);
  return idx;
}

void texmgr_internal::mark_texture_rec(int idx)
{
  const uint32_t mask = tag_ctx.curMask;
  if (!mask) return;
  if (idx < 0 || idx >= rec_count())
  {
    ZAR_ASSERTF_FAIL("idx >= 0 && idx < texmgr_internal::managed_tex_list.count()", "idx=%d managed_tex_list=%d", idx,
                     rec_count());
    return;
  }
  add_tag_bits(idx, mask);
}

// Sets the loaded quality; the callers here hold rec_lock. Going from -1 to 1 adds one to the
// loadCount of each tag the record has. A fall to -1 does not take it off again, so loadCount
// tells of rises in quality, not of textures loaded now.
void texmgr_internal::mark_texture_rec_updated(int idx, int ql)
{
  if (idx < 0 || idx >= rec_count())
  {
    ZAR_ASSERTF_FAIL("idx >= 0 && idx < texmgr_internal::managed_tex_list.count()", "idx=%d managed_tex_list=%d", idx,
                     rec_count());
    return;
  }
  ManagedTextureRec &r = managed_tex_list[idx];
  // A freed record passes this even at an unchanged -1, because its tags still have to be dropped.
  if (ql == r.curQL && r.name)
  {
    if (ql >= 0) r.loadPending = 0;
    return;
  }
  for (uint32_t m = r.tagMask; m; m &= m - 1)
  {
    const int tag = __builtin_ctz(m);
    if (ql > r.curQL)
      interlocked_increment(textagInfo[tag].loadCount);
    else if (!r.name)
      drop_tag_bit(r, tag);
  }
  r.curQL = (int16_t)ql;
  if (ql >= 0) r.loadPending = 0;
}

void texmgr_internal::rebuild_key_index()
{
  if (!key_cap) return;
  memset(key_slots, 0, sizeof(KeySlot) * key_cap);
  key_used = 0;
  for (long i = 0; i < managed_tex_map.count; i++)
    key_index_put(managed_tex_map.entries[i].key, key_hash(managed_tex_map.entries[i].key), managed_tex_map.entries[i].value);
}

void texmgr_internal::remove_from_managed_tex_map(int idx)
{
  if (idx == BAD_TEXTUREID)
  {
    ZAR_ASSERT_FAIL("tid != BAD_TEXTUREID");
    return;
  }
  auto *e = managed_tex_map.entries;
  long n = managed_tex_map.count, at = -1;
  // The map is sorted by key, not by index, so the whole of it is searched. Going on after a match
  // catches an index entered twice.
  for (long i = 0; i < n; i++)
    if (e[i].value == idx)
    {
      if (at >= 0)
      {
        ZAR_ASSERT_FAIL("e[i].id != tid");
        continue;
      }
      at = i;
    }
  if (at < 0)
  {
    ZAR_ASSERT_FAIL("idx >= 0");
    return;
  }
  // Comes first because it compares the key's text, which the next line may free.
  key_index_erase(e[at].key);
  free_str(e[at].key);
  // Closes the gap in place to keep the keys sorted: of 5 entries, removing the one at 2 moves 2
  // down.
  memmove(e + at, e + at + 1, sizeof(*e) * size_t(n - at - 1));
  managed_tex_map.count--;
}

// --- texture tags -----------------------------------------------------------

void textag_mark_begin(int tag)
{
  if (!check_tag(tag)) return;
  TexTagContext *ctx = &tag_ctx;
  const uint32_t m = 1u << tag;
  if (ctx->curMask & m) ZAR_ASSERTF_FAIL("!(ctx->curMask & m)", "textag=%d already begun, mask=%08X", tag, ctx->curMask);
  if (ctx->scopeMaskStackDepth >= TEXTAG__COUNT)
  {
    ZAR_ASSERTF_FAIL("ctx->scopeMaskStackDepth < TEXTAG__COUNT", "too deep scopes (%d) for textag=%d", ctx->scopeMaskStackDepth,
                     tag);
    return;
  }
  // Saves the whole mask, not the tag, so that an end restores what was there: from 0, begin 1
  // gives 2, begin 3 gives 10, and one end gives 2 again.
  ctx->scopeMaskStack[ctx->scopeMaskStackDepth++] = ctx->curMask;
  ctx->curMask |= m;
}

void textag_mark_end()
{
  TexTagContext *ctx = &tag_ctx;
  if (ctx->scopeMaskStackDepth <= 0)
  {
    ZAR_ASSERTF_FAIL("ctx->scopeMaskStackDepth > 0", "too many textag_mark_end() calls");
    return;
  }
  ctx->curMask = ctx->scopeMaskStack[--ctx->scopeMaskStackDepth];
}

void textag_clear_tag(int tag)
{
  if (!check_tag(tag)) return;
  TexMgrAutoLock lock;
  for (ManagedTextureRec &r : managed_tex_list)
    if (r.name) drop_tag_bit(r, tag);
}

TexTagInfo &textag_get_info(int tag)
{
  return textagInfo[tag];
}

void textag_get_list(int tag, Tab<TEXTUREID> &list, bool only_referenced)
{
  if (!check_tag(tag)) return;
  list.clear();
  // Read ahead of the lock and used as the limit too, so the list does not outgrow its reserve. A
  // texture tagged after this read may be left out.
  const int want = interlocked_acquire_load(textagInfo[tag].texCount);
  list.reserve(want);
  TexMgrAutoLock lock;
  for (int i = 0; i < rec_count() && (int)list.size() < want; i++)
  {
    const ManagedTextureRec &r = managed_tex_list[i];
    if (!r.name || !(r.tagMask & (1u << tag))) continue;
    if (only_referenced && !r.refCountTotal()) continue;
    list.push_back(i * TEXID_QSUM + def_texq);
  }
}
