// The managed texture registry: the record table, the name map, references
// per quality slot and the calls into texture factories.
//
// Locks: the registry lock (a recursive section, real only in multi-threaded
// mode) serialises structural changes: records added or freed, the map, the
// free list, tag scans, packing. rec_lock guards the fields that loading
// threads read while they change (name on reuse, tex, factory, curQL,
// loadPending); it is never held across a factory call. Reference counts and
// tag counters change atomically; release_managed_tex takes no registry lock.
#include "texMgrPriv.h"

#include <3d/baseTexture.h>
#include <3d/textureMetaData.h>
#include <kernel/fatal.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <startup/globals.h>

#include <string.h>

using namespace texmgr_internal;

// --- lookup and registration ---------------------------------------------

TEXTUREID add_managed_texture(const char *name, TextureFactory *factory, int texq)
{
  if ((texq = check_texq(texq)) < 0) return BAD_TEXTUREID;
  TexMgrAutoLock lock;
  const int idx = find_texture_rec(name, true);
  if (idx < 0) return BAD_TEXTUREID;
  TextureFactory *use = factory ? factory : default_tex_mgr_factory;
  ManagedTextureRec &r = managed_tex_list[idx];
  TextureFactory *had = nullptr;
  bool removed = false, differs = false;
  {
    RecLock rl;
    removed = r.removed;
    if (!removed)
    {
      if (!r.factory && !r.tex)
        r.factory = use;
      else if (r.factory != use)
        differs = true, had = r.factory;
    }
  }
  if (removed)
  {
    ZAR_FATAL("adding texture %s that wasnt properly removed", name);
    return BAD_TEXTUREID;
  }
  if (differs && !disable_add_warning)
    logerr_ctx("%s(%s), texId=%d: factory already set (%p, %p)", "add_managed_texture", name, idx, (void *)had, (void *)use);
  return idx * TEXID_QSUM + texq;
}

TEXTUREID register_managed_tex(const char *name, BaseTexture *tex, int texq)
{
  if ((texq = check_texq(texq)) < 0) return BAD_TEXTUREID;
  TexMgrAutoLock lock;
  const int idx = find_texture_rec(name, true);
  if (idx < 0) return BAD_TEXTUREID;
  ManagedTextureRec &r = managed_tex_list[idx];
  if (r.removed)
  {
    ZAR_FATAL("adding texture %s that wasnt properly removed", name);
    return BAD_TEXTUREID;
  }
  bool used = false;
  {
    RecLock rl;
    if (r.factory || r.tex)
      used = true;
    else
    {
      r.tex = tex;
      mark_texture_rec_updated(idx, 1);
    }
  }
  if (used) logerr_ctx("add_managed_texture_basetex: <%s> texture id already used", name);
  return idx * TEXID_QSUM + texq;
}

TEXTUREID get_managed_texture_id(const char *name, int texq)
{
  if ((texq = check_texq(texq)) < 0) return BAD_TEXTUREID;
  TexMgrAutoLock lock;
  const int idx = find_texture_rec(name, auto_add_tex_on_get_id);
  if (idx < 0) return BAD_TEXTUREID;
  if (auto_add_tex_on_get_id)
  {
    RecLock rl;
    ManagedTextureRec &r = managed_tex_list[idx];
    if (!r.factory && !r.tex) r.factory = default_tex_mgr_factory;
  }
  return idx * TEXID_QSUM + texq;
}

TEXTUREID get_managed_texture_id(TEXTUREID id, int texq)
{
  if (id < 0 || (id >> 1) >= rec_count()) return BAD_TEXTUREID;
  if ((texq = check_texq(texq)) < 0) return BAD_TEXTUREID;
  return (id >> 1) * TEXID_QSUM + texq;
}

const char *get_managed_texture_name(TEXTUREID id)
{
  if (id < 0 || (id >> 1) >= rec_count()) return nullptr;
  const ManagedTextureRec &r = managed_tex_list[id >> 1];
  return r.removed ? nullptr : r.name;
}

int get_managed_texture_quality(TEXTUREID id)
{
  return id < 0 ? -1 : id & 1;
}

int get_managed_texture_refcount(TEXTUREID id, int slot)
{
  if (id < 0 || (id >> 1) >= rec_count()) return -1;
  const ManagedTextureRec &r = managed_tex_list[id >> 1];
  if (!r.name) return -1;
  if (slot < 0) slot = id & 1;
  return slot < TEXID_QSUM ? interlocked_acquire_load(r.refCount[slot]) : interlocked_acquire_load(r.refCountTotal);
}

int get_managed_texture_load_priority(TEXTUREID id)
{
  if (id < 0 || (id >> 1) >= rec_count()) return 0;
  return managed_tex_list[id >> 1].loadPrio;
}

bool set_managed_texture_load_priority(TEXTUREID id, int prio)
{
  if (id < 0 || (id >> 1) >= rec_count()) return false;
  ManagedTextureRec &r = managed_tex_list[id >> 1];
  if (!r.factory || r.loadPrio == prio) return false;
  if (!r.factory->setTextureLoadPriority(id, prio)) return false;
  r.loadPrio = (int16_t)prio;
  return true;
}

bool check_managed_texture_loaded(TEXTUREID id, bool full)
{
  if (dbg_texq_only_stubs) return true;
  if (id < 0 || (id >> 1) >= rec_count()) return false;
  const ManagedTextureRec &r = managed_tex_list[id >> 1];
  return r.tex && r.curQL >= (full ? 1 : 0);
}

bool check_all_managed_textures_loaded(const TEXTUREID *ids, int count, bool full)
{
  for (int i = 0; i < count; i++)
    if (ids[i] < 0 || !check_managed_texture_loaded(ids[i], full)) return false;
  return true;
}

// --- references and life cycle ------------------------------------------

BaseTexture *acquire_managed_tex(TEXTUREID id)
{
  if (id < 0)
  {
    TexMgrAutoLock lock;
    return nullptr;
  }
  if (!check_id(id)) return nullptr;
  const int idx = id >> 1, slot = id & 1;
  acquire_texmgr_lock();
  ManagedTextureRec &r = managed_tex_list[idx];
  if (r.removed)
  {
    release_texmgr_lock();
    ZAR_FATAL("[TEXMGR] trying to get removed tex %d (%s)", idx, r.name ? r.name : "");
    return nullptr;
  }
  interlocked_increment(r.refCountTotal);
  if (BaseTexture *t = r.tex)
  {
    if (interlocked_increment(r.refCount[slot]) == 1 && r.factory)
      r.factory->changeTextureQuality(id, (slot == 1 || interlocked_acquire_load(r.refCount[1]) > 0) ? 1 : 0);
    release_texmgr_lock();
    return t;
  }
  if (!r.name)
  {
    interlocked_decrement(r.refCountTotal);
    release_texmgr_lock();
    return nullptr;
  }
  TextureFactory *f = r.factory;
  if (!f)
  {
    interlocked_decrement(r.refCountTotal);
    release_texmgr_lock();
    ZAR_FATAL("cannot get texture: baseTexture & factory is NULL!\nname=<%s>", r.name);
    return nullptr;
  }
  {
    RecLock rl;
    r.tex = nullptr;
    r.curQL = -1;
    r.loadPending = 0;
  }
  release_texmgr_lock();
  BaseTexture *made = f->createTexture(id);
  acquire_texmgr_lock();
  BaseTexture *result;
  bool lost = false;
  {
    RecLock rl;
    if (r.tex)
      lost = true;
    else
    {
      r.tex = made;
      const bool loaded = made && !r.loadPending && made->getReqQualityLevel() >= 0;
      mark_texture_rec_updated(idx, loaded ? 1 : -1);
    }
    interlocked_increment(r.refCount[slot]);
    result = r.tex;
  }
  release_texmgr_lock();
  // Another thread stored its texture first: ours goes.
  if (lost && made) made->destroy();
  return result;
}

void release_managed_tex(TEXTUREID id)
{
  if (id < 0) return;
  if (!check_id(id)) return;
  const int idx = id >> 1, slot = id & 1;
  ManagedTextureRec &r = managed_tex_list[idx];

  // The slot count comes down by compare-exchange, so exactly one release
  // sees it reach 0, and none takes it below 0.
  int now;
  for (;;)
  {
    const int c = interlocked_acquire_load(r.refCount[slot]);
    if (c <= 1 && !r.name)
    {
      ZAR_FATAL("trying to free removed texture %d", idx);
      return;
    }
    if (c <= 0)
    {
      const int total = interlocked_acquire_load(r.refCountTotal);
      if (r.factory)
      {
        ZAR_FATAL("trying to release texture '%s' q%d with refcount = %d/%d!", r.name, slot, c, total);
        RecLock rl;
        if (total > 0)
        {
          interlocked_decrement(r.refCountTotal);
          for (int s = 0; s < TEXID_QSUM; s++)
            if (r.refCount[s])
            {
              interlocked_decrement(r.refCount[s]);
              break;
            }
        }
        else
        {
          r.refCount[slot] = 0;
          r.tex = nullptr;
          r.factory = nullptr;
        }
        return;
      }
      logerr_ctx("trying to release texture '%s' with refcount = %d!", r.name, c);
      if (total <= 0) return;
      now = interlocked_decrement(r.refCount[slot]);
      break;
    }
    if (interlocked_compare_exchange(r.refCount[slot], c - 1, c) == c)
    {
      now = c - 1;
      break;
    }
  }
  const int total = interlocked_decrement(r.refCountTotal);
  if (now > 0) return;

  TextureFactory *f = r.factory;
  if (total > 0 && f && now == 0) f->changeTextureQuality(id, highest_slot(r));
  if (total == 0 && f)
  {
    bool discard;
    {
      RecLock rl;
      discard = r.removed || should_release_tex(r.tex);
    }
    if (discard) discard_unused_managed_texture(id);
  }
  if (total == 0 && r.removed) unregister_managed_tex(id);
}

void discard_unused_managed_texture(TEXTUREID id)
{
  if (id < 0) return;
  if ((id >> 1) >= rec_count())
  {
    ZAR_ASSERT_FAIL("idx >= -1 && idx < managed_tex_list.count()");
    return;
  }
  const int idx = id >> 1;
  ManagedTextureRec &r = managed_tex_list[idx];
  BaseTexture *t;
  TextureFactory *f;
  {
    RecLock rl;
    if (interlocked_acquire_load(r.refCountTotal) != 0 || !r.factory || !r.tex) return;
    t = r.tex, f = r.factory;
    // A texture that knows its id stays: its factory decides what to keep.
    if (t->getTexId() < 0)
    {
      r.tex = nullptr;
      mark_texture_rec_updated(idx, -1);
    }
  }
  f->releaseTexture(t, id);
}

bool unregister_managed_tex(TEXTUREID id)
{
  if (id < 0 || (id >> 1) >= rec_count()) return false;
  const int idx = id >> 1;
  TexMgrAutoLock lock;
  ManagedTextureRec &r = managed_tex_list[idx];
  if (!r.name)
  {
    ZAR_FATAL("remove already removed texture %d", idx);
    return false;
  }
  const int total = interlocked_acquire_load(r.refCountTotal);
  if (total > 0)
  {
    r.removed = 1;
    return false;
  }
  if (total < 0)
  {
    logerr("trying to unregister texture '%s' with refcount = %d!", r.name, total);
    return false;
  }
  if (r.tex && r.factory) discard_unused_managed_texture(id);
  remove_from_managed_tex_map(idx);
  {
    RecLock rl;
    free_str(r.name);
    r.name = nullptr;
    r.tex = nullptr;
    r.factory = nullptr;
    r.removed = 0;
    mark_texture_rec_updated(idx, -1);
    r.nextFree = first_free;
  }
  first_free = idx;
  return true;
}

bool change_managed_texture(TEXTUREID id, BaseTexture *tex, TextureFactory *factory)
{
  if (id < 0 || (id >> 1) >= rec_count()) return false;
  const int idx = id >> 1;
  ManagedTextureRec &r = managed_tex_list[idx];
  if (!r.name) return false;
  BaseTexture *old_tex;
  TextureFactory *old_factory;
  {
    RecLock rl;
    old_tex = r.tex, old_factory = r.factory;
    r.tex = tex, r.factory = factory;
  }
  if (old_tex && old_factory) old_factory->releaseTexture(old_tex, idx * TEXID_QSUM + def_texq);
  return true;
}

void TextureFactory::onTexFactoryDeleted(TextureFactory *f)
{
  if (!rec_count() || !managed_tex_map.size()) return;
  TexMgrAutoLock lock;
  for (int i = 0; i < rec_count(); i++)
  {
    ManagedTextureRec &r = managed_tex_list[i];
    if (!r.name || r.factory != f || !r.tex) continue;
    if (interlocked_acquire_load(r.refCountTotal) == 0)
    {
      f->releaseTexture(r.tex, i * TEXID_QSUM);
      RecLock rl;
      r.tex = nullptr;
      r.factory = nullptr;
    }
    else
    {
      // Still referenced: the record is only marked removed below, and its
      // last release must not call into the factory that is going away.
      RecLock rl;
      r.factory = nullptr;
    }
    unregister_managed_tex(i * TEXID_QSUM);
  }
}

void set_default_tex_factory(TextureFactory *f)
{
  if (default_tex_mgr_factory) default_tex_mgr_factory->texFactoryActiveChanged(false);
  default_tex_mgr_factory = f;
  if (f) f->texFactoryActiveChanged(true);
}

TextureFactory *get_default_tex_factory()
{
  return default_tex_mgr_factory;
}

// --- maintenance and diagnostics ----------------------------------------

void pack_managed_tex_list()
{
  TexMgrAutoLock lock;
  if (!rec_count())
  {
    ZAR_ASSERT_FAIL("texmgr_internal::managed_tex_list.count()");
    return;
  }
  size_t l = 0;
  for (const ManagedTextureRec &r : managed_tex_list)
    if (r.name) l += strlen(r.name) + 1;
  for (long i = 0; i < managed_tex_map.count; i++) l += strlen(managed_tex_map.entries[i].key) + 1;

  char *data = (char *)strmem->alloc(l ? l : 1);
  char *m = data;
  auto move_in = [&](const char *&s)
  {
    const size_t n = strlen(s) + 1;
    memcpy(m, s, n);
    free_str(s);
    s = m;
    m += n;
  };
  for (ManagedTextureRec &r : managed_tex_list)
    if (r.name) move_in(r.name);
  for (long i = 0; i < managed_tex_map.count; i++) move_in(managed_tex_map.entries[i].key);
  if (m != data + l) ZAR_ASSERT_FAIL("m == (data + l)");
  if (str_table.data) memfree_anywhere(str_table.data);
  str_table = {data, (int)l};
}

void dump_texture_usage(bool skip_free)
{
  RecLock rl;
  debug("======= texture dump start ========");
  int used = 0, freed = 0, errors = 0;
  for (int i = 0; i < rec_count(); i++)
  {
    const ManagedTextureRec &r = managed_tex_list[i];
    const char *state;
    if (r.name)
      state = "USED", used++;
    else if (r.refCountTotal || r.tex || r.factory)
      state = "FAIL", errors++;
    else
      state = "FREE", freed++;
    if (skip_free && state[1] == 'R') continue;
    debug("#%03d: [%s] Ref=%03d, Ptr=%p, Factory=%p, Name=%s", i, state, (int)r.refCountTotal, (void *)r.tex, (void *)r.factory,
          r.name ? r.name : "");
  }
  debug("=======");
  debug("Total: \n  Used: %d\n  Free: %d\n  Errors: %d", used, freed, errors);
  debug("=======  texture dump end  ========");
}

void reset_anisotropy()
{
  RecLock rl;
  TextureMetaData tmd;
  for (ManagedTextureRec &r : managed_tex_list)
    if (r.name && r.tex)
    {
      tmd.decodeData(r.name, false);
      r.tex->setAnisotropy(tmd.calcAnisotropy(zgs_tex_anisotropy));
    }
}

void set_add_lod_bias(float add, const char *substr)
{
  RecLock rl;
  TextureMetaData tmd;
  for (ManagedTextureRec &r : managed_tex_list)
    if (r.name && r.tex && (!substr || strstr(r.name, substr)))
    {
      tmd.decodeData(r.name, false);
      const float bias = tmd.lodBias * 0.001f + add;
      debug("rec.name = %s = %g", r.name, bias);
      r.tex->texlod(bias);
    }
}
