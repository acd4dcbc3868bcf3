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
      // An empty record takes the factory, and a repeat call with the same factory passes quietly.
      // Otherwise the first factory stays and the caller still gets the id. A texture stored by
      // register_managed_tex has no factory, so it counts as differing too.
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
  // The id packs both parts, and id >> 1 and id & 1 take them apart elsewhere: record 5 at quality
  // 1 is id 11.
  return idx * TEXID_QSUM + texq;
}

// Stores a texture that exists already, with no factory and no reference counted. Lacking a
// factory, it is not discarded by release_last at zero references, and waits for an unregister or
// a change.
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

// Without auto_add_tex_on_get_id this is a plain lookup, and an unknown name gives BAD_TEXTUREID.
// With it, a new or empty record takes the default factory, so that a later acquire can create the
// texture.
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

// A negative slot means the id's own, and TEXID_QSUM or more asks for the sum. With counts 2 and
// 3, id 10 gives 2 by default and 5 for the sum.
int get_managed_texture_refcount(TEXTUREID id, int slot)
{
  if (id < 0 || (id >> 1) >= rec_count()) return -1;
  const ManagedTextureRec &r = managed_tex_list[id >> 1];
  if (!r.name) return -1;
  if (slot < 0) slot = id & 1;
  const ManagedTextureRec::Counts c = r.counts();
  return slot < TEXID_QSUM ? c.slot[slot] : c.total();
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
  // A texture pointer alone is not enough, as acquire_slow can store one with curQL still at -1. A
  // partial load needs 0, a full one needs 1.
  return r.tex && r.curQL >= (full ? 1 : 0);
}

bool check_all_managed_textures_loaded(const TEXTUREID *ids, int count, bool full)
{
  for (int i = 0; i < count; i++)
    if (ids[i] < 0 || !check_managed_texture_loaded(ids[i], full)) return false;
  return true;
}

// --- references and life cycle ------------------------------------------

// The paths of acquire_managed_tex and release_managed_tex that leave the
// plain count change: kept out of line so that the common path stays short.
namespace
{
// Entered with the registry lock held and the reference already counted. Each path out leaves the
// lock, and the two that cannot go on give the reference back first.
[[gnu::noinline]] BaseTexture *acquire_slow(TEXTUREID id, ManagedTextureRec &r)
{
  const int idx = id >> 1, slot = id & 1;
  ManagedTextureRec::Counts c;
  if (!r.name)
  {
    r.addRef(slot, -1, c);
    unlock_texmgr();
    return nullptr;
  }
  TextureFactory *f = r.factory;
  if (!f)
  {
    r.addRef(slot, -1, c);
    unlock_texmgr();
    ZAR_FATAL("cannot get texture: baseTexture & factory is NULL!\nname=<%s>", r.name);
    return nullptr;
  }
  {
    RecLock rl;
    r.tex = nullptr;
    r.curQL = -1;
    r.loadPending = 0;
  }
  // This hold on the lock is given up for the factory call, so two threads may create the same
  // texture at once. The check of r.tex below lets the first one stored win.
  unlock_texmgr();
  BaseTexture *made = f->createTexture(id);
  lock_texmgr();
  BaseTexture *result;
  bool lost = false;
  {
    RecLock rl;
    if (r.tex)
      lost = true;
    else
    {
      // A null from the factory is stored as well. The reference stays counted, the caller still
      // has to release it, and the next acquire tries the factory again.
      r.tex = made;
      const bool loaded = made && !r.loadPending && made->getReqQualityLevel() >= 0;
      mark_texture_rec_updated(idx, loaded ? 1 : -1);
    }
    result = r.tex;
  }
  unlock_texmgr();
  // Another thread stored its texture first: ours goes.
  if (lost && made) made->destroy();
  return result;
}

// A release that finds the slot's count at 1 or below: the slot's last
// reference, or a misuse (a free record, an unbalanced release).
enum class Release
{
  Counted, // the reference was taken away: `before` holds the counts it changed
  Retry,   // another thread changed the counts meanwhile
  Done,    // reported (and repaired): nothing else happens
};
[[gnu::noinline]] Release release_checked(TEXTUREID id, ManagedTextureRec &r, const ManagedTextureRec::Counts &c,
                                          ManagedTextureRec::Counts &before)
{
  const int idx = id >> 1, slot = id & 1, cs = c.slot[slot];
  if (!r.name)
  {
    ZAR_FATAL("trying to free removed texture %d", idx);
    return Release::Done;
  }
  // Passing cs makes the step conditional: the slot goes from 1 to 0 only if it still holds the
  // value seen. If another thread got in between, Retry sends release_managed_tex round its loop
  // with fresh counts.
  if (cs > 0) return r.addRef(slot, -1, before, &cs) ? Release::Counted : Release::Retry;
  const int total = c.total();
  if (r.factory)
  {
    ZAR_FATAL("trying to release texture '%s' q%d with refcount = %d/%d!", r.name, slot, cs, total);
    RecLock rl;
    // Repairs the record if the fatal call returns. The release is taken from the first slot that
    // holds a reference, so counts 0 and 3 become 0 and 2. With none held, the slot goes back to
    // zero and the texture and factory are forgotten.
    if (total > 0)
    {
      for (int s = 0; s < TEXID_QSUM; s++)
        if (c.slot[s] > 0)
        {
          r.addRef(s, -1, before);
          break;
        }
    }
    else
    {
      r.addRef(slot, -cs, before);
      r.tex = nullptr;
      r.factory = nullptr;
    }
    return Release::Done;
  }
  logerr_ctx("trying to release texture '%s' with refcount = %d!", r.name, cs);
  if (total <= 0) return Release::Done;
  r.addRef(slot, -1, before);
  return Release::Counted;
}

// `after` is what this release itself left, not a fresh read. When several threads give up the
// last references together, just one of them sees a total of 0 and does the final work.
[[gnu::noinline]] void release_last(TEXTUREID id, ManagedTextureRec &r, const ManagedTextureRec::Counts &after)
{
  const int now = after.slot[id & 1], total = after.total();
  TextureFactory *f = r.factory;
  // The slot has run empty while the other is in use, so the factory is told the best quality
  // still wanted: counts 1 and 0 after a release of slot 1 ask for 0.
  if (total > 0 && f && now == 0) f->changeTextureQuality(id, after.slot[1] > 0 ? 1 : after.slot[0] > 0 ? 0 : -1);
  if (total == 0 && f)
  {
    bool discard;
    {
      RecLock rl;
      discard = r.removed || should_release_tex(r.tex);
    }
    // Called with rec_lock left, since it takes that lock itself and calls the factory. It looks
    // at the count again, so a texture acquired in the meantime stays.
    if (discard) discard_unused_managed_texture(id);
  }
  if (total == 0 && r.removed) unregister_managed_tex(id);
}
} // namespace

BaseTexture *acquire_managed_tex(TEXTUREID id)
{
  if (id < 0)
  {
    TexMgrAutoLock lock;
    return nullptr;
  }
  if (!check_id(id)) return nullptr;
  const int slot = id & 1;
  lock_texmgr();
  ManagedTextureRec &r = managed_tex_list[id >> 1];
  if (r.removed)
  {
    unlock_texmgr();
    ZAR_FATAL("[TEXMGR] trying to get removed tex %d (%s)", id >> 1, r.name ? r.name : "");
    return nullptr;
  }
  // The reference is counted first, in one step with the total.
  ManagedTextureRec::Counts before;
  r.incRef(slot, before);
  // Read after the reference is counted: a discard that checks the total from here on finds it
  // nonzero and leaves the texture.
  BaseTexture *t = r.tex;
  if (!t) [[unlikely]]
    return acquire_slow(id, r);
  // Only a slot's first reference can change the wanted quality. Slot 0 taken while slot 1 is in
  // use still asks for 1, so the higher quality is not lost.
  if (before.slot[slot] == 0 && r.factory) r.factory->changeTextureQuality(id, (slot == 1 || before.slot[1] > 0) ? 1 : 0);
  unlock_texmgr();
  return t;
}

void release_managed_tex(TEXTUREID id)
{
  if (id < 0) return;
  if (!check_id(id)) return;
  const int slot = id & 1;
  ManagedTextureRec &r = managed_tex_list[id >> 1];

  // The count comes down only from the value it was seen at, so exactly one
  // release takes a slot's last reference, none takes it below 0, and each
  // knows the total its own step left.
  ManagedTextureRec::Counts before;
  while (!r.decRefAboveOne(slot, before))
  {
    const ManagedTextureRec::Counts seen = before;
    const Release res = release_checked(id, r, seen, before);
    if (res == Release::Counted) break;
    if (res == Release::Done) return;
  }
  ManagedTextureRec::Counts after = before;
  after.slot[slot]--;
  if (after.slot[slot] <= 0) [[unlikely]]
    release_last(id, r, after);
}

// Hands an unreferenced texture back to its factory but keeps the record, so a later acquire can
// create it again. Does nothing while a reference is held.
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
    if (r.refCountTotal() != 0 || !r.factory || !r.tex) return;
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

// Returns true only if the record was freed here. A record still referenced is just marked, which
// refuses new acquires, and its last release comes back to finish the job.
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
  const int total = r.refCountTotal();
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
    // The name has to be null by now, which is what makes this call drop the record's tags. With a
    // name still set and curQL at -1 it would return early and leave the tag counts too high.
    mark_texture_rec_updated(idx, -1);
    r.nextFree = first_free;
  }
  // The freed index is the next one handed out, so an id kept beyond this point can come to mean
  // another texture.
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
  // Also keeps a factory deleted after the registry's own exit away from the lock, which is
  // destroyed by then: the table is emptied first.
  if (!rec_count() || !managed_tex_map.size()) return;
  TexMgrAutoLock lock;
  for (int i = 0; i < rec_count(); i++)
  {
    ManagedTextureRec &r = managed_tex_list[i];
    if (!r.name || r.factory != f || !r.tex) continue;
    if (r.refCountTotal() == 0)
    {
      // Returned here, with both pointers cleared afterwards, so that unregister_managed_tex below
      // frees the record without calling the factory a second time.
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
    // Comes after the copy. A string of the old packed block is passed over by free_str, as
    // str_table still describes that block, which goes as a whole at the end.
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
  // The index slots hold key pointers, and each of those has moved.
  rebuild_key_index();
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
    else if (r.refCountTotal() || r.tex || r.factory)
      state = "FAIL", errors++;
    else
      state = "FREE", freed++;
    // Only "FREE" has an R in second place. Skipped records still count in the totals.
    if (skip_free && state[1] == 'R') continue;
    debug("#%03d: [%s] Ref=%03d, Ptr=%p, Factory=%p, Name=%s", i, state, r.refCountTotal(), (void *)r.tex, (void *)r.factory,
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
      // lodBias is in thousandths: 500 with an add of 0.25 gives 0.75. It is worked out from the
      // name each time, so repeated calls do not add up.
      const float bias = tmd.lodBias * 0.001f + add;
      debug("rec.name = %s = %g", r.name, bias);
      r.tex->texlod(bias);
    }
}
