// The registry's own state, for the texture code that works on its records
// (texture packs, their loaders): the record table, the name map, the locks
// and the replaceable hooks.
#pragma once

#include <3d/texMgr.h>
#include <generic/zar_dynTab.h>
#include <osApiWrappers/spinlock.h>
#include <util/fastNameMap.h>

#include <stdint.h>

namespace ddsx
{
struct Header;
}

struct ManagedTextureRec
{
  const char *name;        // as first registered; null for a free record
  TextureFactory *factory; // null for a ready-made texture
  BaseTexture *tex;        // null while not created
  // References per quality slot, both in one 64-bit word, so that one atomic
  // step changes a slot's count and the total it makes (their sum) together.
  union
  {
    volatile int refCount[TEXID_QSUM];
    volatile uint64_t refCounts;
  };
  volatile uint32_t tagMask;
  int16_t loadPrio;
  int16_t curQL; // -1 nothing loaded, 0 partial, 1 complete
  uint8_t loadPending;
  uint8_t removed; // unregistered while referenced
  // The next free record while this one is free (-1 ends the list). Kept
  // apart from `tex`, so that a stale id of a free record finds no texture.
  int32_t nextFree;

  // A consistent snapshot of both counts.
  struct Counts
  {
    int slot[TEXID_QSUM];
    int total() const { return slot[0] + slot[1]; }
  };
  Counts counts() const
  {
    const uint64_t w = __atomic_load_n(&refCounts, __ATOMIC_ACQUIRE);
    return {{(int)(uint32_t)w, (int)(uint32_t)(w >> 32)}};
  }
  int refCountTotal() const { return counts().total(); }
  // Adds `delta` to one slot's count in one atomic step; the counts before
  // the change go to `before`. Without `expect`, unconditional; with it, only
  // while the slot's count still equals *expect (false otherwise, *expect then
  // updated).
  // One reference more on `slot` in one atomic add; the counts before it go
  // to `before`.
  void incRef(int slot, Counts &before)
  {
    const uint64_t w = __atomic_fetch_add(&refCounts, uint64_t(1) << (32 * slot), __ATOMIC_ACQ_REL);
    before.slot[0] = (int)(uint32_t)w, before.slot[1] = (int)(uint32_t)(w >> 32);
    // Slot 0 coming up from -1 (an unbalanced release of a ready-made
    // texture) carried into slot 1: take the carry back.
    if (slot == 0 && before.slot[0] == -1) __atomic_fetch_sub(&refCounts, uint64_t(1) << 32, __ATOMIC_ACQ_REL);
  }
  // One reference less on `slot` while its count is above 1, which cannot
  // borrow from the other half; false when the count is 1 or less.
  bool decRefAboveOne(int slot, Counts &before)
  {
    uint64_t w = __atomic_load_n(&refCounts, __ATOMIC_RELAXED);
    for (;;)
    {
      before.slot[0] = (int)(uint32_t)w, before.slot[1] = (int)(uint32_t)(w >> 32);
      if (before.slot[slot] <= 1) return false;
      if (__atomic_compare_exchange_n(&refCounts, &w, w - (uint64_t(1) << (32 * slot)), false, __ATOMIC_ACQ_REL,
                                      __ATOMIC_RELAXED))
        return true;
    }
  }
  bool addRef(int slot, int delta, Counts &before, const int *expect = nullptr)
  {
    // The halves are changed in registers: going through a Counts in memory
    // would stall every reference on a store-forwarding miss.
    uint64_t w = __atomic_load_n(&refCounts, __ATOMIC_RELAXED);
    for (;;)
    {
      const uint32_t lo = (uint32_t)w, hi = (uint32_t)(w >> 32);
      before.slot[0] = (int)lo, before.slot[1] = (int)hi;
      if (expect && (int)(slot ? hi : lo) != *expect) return false;
      const uint64_t nw =
          slot ? uint64_t(lo) | uint64_t(hi + (uint32_t)delta) << 32 : uint64_t(lo + (uint32_t)delta) | uint64_t(hi) << 32;
      if (__atomic_compare_exchange_n(&refCounts, &w, nw, false, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED)) return true;
    }
  }
};

namespace texmgr_internal
{
constexpr int def_texq = 1;

extern DynTab<ManagedTextureRec> managed_tex_list;
extern FastStrMapT<int, -1> managed_tex_map;
extern int first_free;
extern TextureFactory *default_tex_mgr_factory;
extern os_spinlock_t rec_lock;
extern int mt_enabled;
extern bool auto_add_tex_on_get_id;
extern bool disable_add_warning;
extern bool dbg_texq_only_stubs;
extern int reload_jobmgr_id;
extern TexTagInfo textagInfo[TEXTAG__COUNT];

// The packed name table: names and keys inside it are never freed one by one.
struct StrTableStorage
{
  char *data;
  int size;
  bool contains(const char *p) const { return data && p >= data && p < data + size; }
};
extern StrTableStorage str_table;

extern bool (*should_release_tex)(BaseTexture *tex);
extern int (*get_mip_bias_group_for_pack)(const char *pack_name);
extern int (*get_lq_skip_levels_for_qid)(const ddsx::Header &hdr);
extern void (*process_hq_part_combined)(const ddsx::Header &hdr);

// The registry lock: a recursive section, held only in multi-threaded mode.
void acquire_texmgr_lock();
void release_texmgr_lock();
void release_all_texmgr_locks();

int find_texture_rec(const char *name, bool add);
void mark_texture_rec(int idx);
void mark_texture_rec_updated(int idx, int ql);
void remove_from_managed_tex_map(int idx);
} // namespace texmgr_internal
