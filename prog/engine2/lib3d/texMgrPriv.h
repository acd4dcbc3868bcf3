// The registry's private helpers, shared by its sources: the scoped locks,
// the id checks and the string and tag bookkeeping.
#pragma once

#include <3d/texMgrInternal.h>

#include <kernel/assertion.h>
#include <osApiWrappers/interlocked.h>

namespace texmgr_internal
{
struct RecLock
{
  RecLock() { os_spinlock_lock(&rec_lock, "texMgrRex"); }
  ~RecLock() { os_spinlock_unlock(&rec_lock); }
  RecLock(const RecLock &) = delete;
  RecLock &operator=(const RecLock &) = delete;
};

// The registry lock exists only in multi-threaded mode; these skip the call otherwise.
inline void lock_texmgr()
{
  if (mt_enabled) acquire_texmgr_lock();
}
inline void unlock_texmgr()
{
  if (mt_enabled) release_texmgr_lock();
}

struct TexMgrAutoLock
{
  TexMgrAutoLock() { lock_texmgr(); }
  ~TexMgrAutoLock() { unlock_texmgr(); }
  TexMgrAutoLock(const TexMgrAutoLock &) = delete;
  TexMgrAutoLock &operator=(const TexMgrAutoLock &) = delete;
};

inline int rec_count()
{
  return (int)managed_tex_list.size();
}

// The slot of an operation: -1 is the default slot, anything else outside
// 0..1 a failed check (-1 then).
inline int check_texq(int texq)
{
  if (texq == -1) return def_texq;
  if (texq < 0 || texq >= TEXID_QSUM)
  {
    ZAR_ASSERT_FAIL("texq >= 0 && texq < TEXID_QSUM");
    return -1;
  }
  return texq;
}

inline bool check_id(TEXTUREID id)
{
  if ((id >> 1) < rec_count()) return true;
  ZAR_ASSERT_FAIL("id >= -1 && id < managed_tex_list.count()");
  return false;
}

// Frees a name or key unless it lies in the packed table.
void free_str(const char *s);
// Adds the tags of `mask` to a record, counting each tag the record gains.
void add_tag_bits(int idx, uint32_t mask);
void drop_tag_bit(ManagedTextureRec &r, int tag);
bool check_tag(int tag);
// Points the hash index of the map's keys at the keys again (after packing).
void rebuild_key_index();
} // namespace texmgr_internal
