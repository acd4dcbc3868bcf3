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
  volatile int refCount[TEXID_QSUM];
  volatile int refCountTotal;
  volatile uint32_t tagMask;
  int16_t loadPrio;
  int16_t curQL; // -1 nothing loaded, 0 partial, 1 complete
  uint8_t loadPending;
  uint8_t removed; // unregistered while referenced
  // The next free record while this one is free (-1 ends the list). Kept
  // apart from `tex`, so that a stale id of a free record finds no texture.
  int32_t nextFree;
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
