// The texture factory of a DDSx pack: creating a texture object from its
// header without data (at the quality the settings and the LQ/MQ lists give,
// with its base texture and its high-quality part), queueing it for the
// delayed loader, releasing it, and changing a texture's requested quality
// now or through queued requests when the pack is busy.
#include "ddsxTexPackPriv.h"
#include "texMgrPriv.h"

#include <3d/baseTexture.h>
#include <3d/createTexFactory.h>
#include <3d/drv3d.h>
#include <3d/textureMetaData.h>
#include <3d/tql.h>
#include <ioSys/memIo.h>
#include <kernel/fatal.h>
#include <kernel/log.h>
#include <osApiWrappers/process.h>
#include <startup/globals.h>
#include <util/delayedActions.h>
#include <util/str.h>

#include <string.h>

using namespace texmgr_internal;
using namespace ddsx_pack;
using Factory = DDSxTexturePack2::Factory;

namespace texmgr_internal
{
// When this is set, createTexture gives a new texture the requested level -1 and queues no load
// for it; a later quality change has to ask for the data.
bool texq_load_on_demand = false;
std::atomic<bool> texq_load_disabled{false};
int dbg_texq_load_sleep_ms = 0;

// An out-of-range priority gives 0, so a caller sees it as nothing pending and no element outside
// the array is read.
int get_pending_tex_prio(int prio)
{
  ZAR_ASSERTF_RETURN(prio >= 0 && prio < ddsx::DXP_PRIO_COUNT, 0, "prio=%d", prio);
  return interlocked_acquire_load(ddsx_pack::pending[prio]);
}
} // namespace texmgr_internal

namespace ddsx_pack
{
// Counts the queued records by priority. Factory::toLoadAdd adds one per entry, so code that takes
// an entry out of a toLoad list must subtract one under the same priority, as termTex does.
volatile int pending[ddsx::DXP_PRIO_COUNT];
volatile int active[ddsx::DXP_PRIO_COUNT];

namespace
{
// Both lists stay in ascending order without duplicates. list_add keeps this up and in_list
// depends on it.
Tab<int> lq_list(midmem), mq_list(midmem);
BaseTexture *default_basetex = nullptr;

bool in_list(const Tab<int> &l, int v)
{
  // Binary search over [lo, hi). With {4, 8, 12} and 9, the middle 8 moves lo to 2, then 12 moves
  // hi to 2, and the empty range means not found.
  int lo = 0, hi = (int)l.size();
  while (lo < hi)
  {
    const int m = (lo + hi) / 2;
    if (l[m] == v) return true;
    (l[m] < v ? lo = m + 1 : hi = m);
  }
  return false;
}
void list_add(Tab<int> &l, int v)
{
  // The value -1 stands for no texture, so it must not get in and match a failed lookup later.
  if (v == -1) return;
  TexMgrAutoLock lock;
  int at = 0;
  while (at < (int)l.size() && l[at] < v) at++;
  if (at < (int)l.size() && l[at] == v) return;
  l.insertOne(at, v);
}

BaseTexture *get_default_basetex()
{
  // The texture is made on first use and then shared. If creation fails the pointer stays null and
  // the next call tries again.
  if (default_basetex) return default_basetex;
  // The buffer is zeroed and larger than the header, so the pixel bytes read after the header are
  // zeros.
  char buf[64] = {};
  ddsx::Header h = {};
  h.label = ddsx::Header::LABEL, h.d3dFormat = 21, h.flags = 0x11, h.w = h.h = 1, h.levels = 1, h.depth = 0;
  h.bitsPerPixel = 32, h.memSz = 4, h.packedSz = 0;
  memcpy(buf, &h, sizeof(h));
  InPlaceMemLoadCB crd(buf, sizeof(buf));
  default_basetex = d3d::create_ddsx_tex(crd, 0x600010, 0, 1, "defBT", nullptr);
  return default_basetex;
}

// Delayed actions are freed by the queue with the engine's allocator.
template<class T, class... A> T *make_action(A... a)
{
  return new (defaultmem->alloc(sizeof(T))) T(a...);
}

} // namespace

bool quality_lists_empty()
{
  return !lq_list.size() && !mq_list.size();
}

int effective_tex_quality(TEXTUREID tid, int q)
{
  // A higher number means lower quality, and the lists can only lower it. An id in both lists gets
  // 2 because the LQ list is tested first; with q 0 the MQ list alone gives 1, while q 2 or 3
  // comes back unchanged without taking the lock.
  if (q >= 2) return q;
  TexMgrAutoLock lock;
  if (in_list(lq_list, tid)) return 2;
  if (q == 1) return 1;
  return in_list(mq_list, tid) ? 1 : q;
}

bool hq_part_wanted(const TexProp &p, BaseTexture *tex)
{
  // Level -1 means no data are requested, so no part is wanted either. Level 0 tests bit 0x40 and
  // level 1 tests bit 0x20; createTexture sets each bit when the matching skip count still leaves
  // at least one high-quality level in use.
  const int l = tex->getReqQualityLevel();
  if (l < 0 || !p.hqRef) return false;
  return l == 0 ? (p.flags & 0x40) != 0 : (p.flags & 0x20) != 0;
}

TEXTUREID drop_paired_basetex(BaseTexture *tex, TEXTUREID tid, bool release)
{
  BaseTexture *b = d3d::get_paired_basetex(tex);
  if (!b || d3d::is_paired_basetex_ref_invalid(b)) return BAD_TEXTUREID;
  const char *name = get_managed_texture_name(tid);
  const char *bn = name ? TextureMetaData::decodeBaseTexName(name) : nullptr;
  // Without a decoded name the base's id can't be found, so the base stays attached and no
  // reference is given back.
  if (!bn)
  {
    logerr("failed to decode baseTexName for tid=%d %s", tid, name ? name : "");
    return BAD_TEXTUREID;
  }
  // The link is cut before the base is released, so the texture never points to a base that the
  // release may destroy. With release false the caller gets the id and the reference is left as it
  // was.
  d3d::update_paired_basetex(tex, nullptr);
  String n(0, "%s*", bn);
  const TEXTUREID bid = get_managed_texture_id(n.str(), 1);
  if (release) release_managed_tex(bid);
  return bid;
}

void request_basetex_level(int level, BaseTexture *base, TEXTUREID base_id)
{
  // Only a base that has no level requested yet is raised. The level argument just tells whether
  // the texture is wanted at all: the base is asked for level 1 even when the texture itself is at
  // level 0.
  if (level < 0 || !base || base->getReqQualityLevel() != -1 || base_id < 0) return;
  if (TextureFactory *f = managed_tex_list[base_id >> 1].factory) f->changeTextureQuality(base_id, 1);
}

void destroy_default_basetex()
{
  // Clearing the pointer lets get_default_basetex build a new one after this call.
  if (default_basetex) default_basetex->destroy();
  default_basetex = nullptr;
}
} // namespace ddsx_pack

void ddsx::add_texname_to_lq_tex_list(TEXTUREID tid)
{
  list_add(lq_list, tid);
}
void ddsx::add_texname_to_mq_tex_list(TEXTUREID tid)
{
  list_add(mq_list, tid);
}
void ddsx::reset_lq_tex_list()
{
  TexMgrAutoLock lock;
  lq_list.clear();
}
void ddsx::reset_mq_tex_list()
{
  TexMgrAutoLock lock;
  mq_list.clear();
}

// ---- creation --------------------------------------------------------------

BaseTexture *Factory::createTexture(TEXTUREID tid)
{
  // The object is built without holding texLock and published in the pack's record under it. Two
  // threads may therefore both build one; the second to reach the record destroys its own and
  // returns the first.
  const char *name = get_managed_texture_name(tid);
  ZAR_ASSERT_RETURN(name && *name, nullptr);
  const int idx = pack->texNames.getNameId(name);
  if (idx < 0)
  {
    ZAR_FATAL("not found %s", name);
    return nullptr;
  }
  TextureMetaData tmd;
  String base_name;
  tmd.decode(name, &base_name);
  // This is a copy, so the changes to skips, levels and flags below hold for this texture alone
  // and leave the pack's table as registered.
  ddsx::Header h = pack->texHdr[idx];
  int q = zgs_tex_quality;
  if (!quality_lists_empty()) q = effective_tex_quality(tid, q);
  TexProp &p = texProps[idx];
  // The low five bits hold the quality and the top three are flags. Flags 0x80 with q 2 become
  // 0xE2: bit 0x80 survives, the old quality is replaced, and 0x20 and 0x40 start out set until
  // the branches below clear them.
  p.flags = (p.flags & 0xE0) | (q & 0x1F) | 0x60;

  if (!p.hqRef)
  {
    if (zgs_tex_quality < 3) h.ultralowQualitySkip = h.hqPartLevels == 0 ? (mipBiasGroup & 0xF) : 0;
    // The header counts k top levels that belong to a high-quality part, but no part is paired.
    // The skips count from the top of the full chain, so k is taken off: with k 2, a medium skip
    // of 3 becomes 1 and a low skip of 1 becomes 0.
    if (const int k = h.hqPartLevels)
    {
      p.flags &= ~0x60;
      if (!(h.flags & (ddsx::Header::FLG_HQ_PART | ddsx::Header::FLG_ALT_BLOCKS)))
      {
        h.mediumQualitySkip = h.mediumQualitySkip > k ? h.mediumQualitySkip - k : 0;
        h.lowQualitySkip = h.lowQualitySkip > k ? h.lowQualitySkip - k : 0;
        h.hqPartLevels = 0;
      }
    }
  }
  else
  {
    // The base's level count must be saved before h is replaced by the part's header. A part with
    // 2 levels over a base with 8 gives a texture of 10.
    const int base_levels = h.levels;
    h = p.hqRef->pack->texHdr[p.hqRefIdx];
    process_hq_part_combined(h);
    h.flags &= ~ddsx::Header::FLG_HQ_PART;
    const int hq = h.levels, n = hq + base_levels;
    h.levels = (uint8_t)n;
    if (zgs_tex_quality < 3) h.ultralowQualitySkip = mipBiasGroup & 0xF;
    int skip = q == 1 ? h.mediumQualitySkip : q == 2 ? h.lowQualitySkip : q == 3 ? h.ultralowQualitySkip : 0;
    // At least one level has to remain, so a skip of 12 on a chain of 10 is cut to 9.
    if ((q >= 1 && q <= 3 && skip >= n) || n == 0) skip = n - 1;
    // The part's levels are the first hq ones, so it is needed only while the skip is below hq.
    // With hq 2, a skip of 1 sets bit 0x20 and a skip of 2 clears it.
    p.flags = (p.flags & ~0x60) | (skip < hq ? 0x20 : 0) | (get_lq_skip_levels_for_qid(h) < hq ? 0x40 : 0);
  }

  TEXTUREID base_id = BAD_TEXTUREID;
  BaseTexture *base = nullptr;
  // Only the id of the real base is looked up here, and the allocation gets the shared
  // placeholder. The reference to the real base is taken further down, after this object has won
  // the record, so a losing thread has none to give back.
  const char *btn = TextureMetaData::decodeBaseTexName(name);
  if ((h.flags & ddsx::Header::FLG_NEED_PAIRED_BASETEX) && btn && (p.flags & 0x20))
  {
    String bn(0, "%s*", btn);
    base_id = get_managed_texture_id(bn.str(), 1);
    if (base_id < 0)
      logerr("texMgr: failed to resolve basetex: %s (for %s)", bn.str(), name);
    else
      base = get_default_basetex();
  }

  BaseTexture *tex = d3d::alloc_ddsx_tex(h, 0x400, q, 0, name, base, tmd.stubTexIdx & 0xF);
  if (!tex)
  {
    ZAR_FATAL("d3d::alloc_ddsx_tex(%s) failed with error '%s'", name, d3d::get_last_error());
    return nullptr;
  }
  if (BaseTexture *b = d3d::get_paired_basetex(tex); b && !d3d::is_paired_basetex_ref_invalid(b))
    d3d::update_paired_basetex(tex, nullptr);
  apply_gen_tex_props(tex, tmd, true);

  // The main thread does not queue behind a background pass of this pack.
  if (!is_main_thread())
    texLock.lock();
  else if (!texLock.tryLock())
  {
    // The background pass is stopped before the blocking lock. Quality requests that the busy pack
    // held back are tried while the pass is still stopped, and the value returned here must go
    // back to end_bg_interrupt.
    const bool r = interrupt_bg_loading();
    texLock.lock();
    if (cqrTotal) DDSxTexturePack2::globalProcessChangeQualityRequests(nullptr);
    end_bg_interrupt(r);
  }
  Rec &rec = pack->texRec[idx];
  if (rec.tex)
  {
    // Another thread made it first.
    BaseTexture *t = rec.tex;
    texLock.unlock();
    tex->destroy();
    return t;
  }
  tex->setTexId(tid);
  const ManagedTextureRec &mr = managed_tex_list[tid >> 1];
  const ManagedTextureRec::Counts c = mr.counts();
  // The id's low bit is separate from the record index tid >> 1. Id 13 means record 6 at level 1;
  // id 12 means the same record, at level 0 unless slot 1 already holds references.
  const int l = texq_load_on_demand ? -1 : ((tid & 1) || (c.total() > 0 && c.slot[1] > 0)) ? 1 : 0;
  tex->setReqQualityLevel(l);
  rec.tex = tex;
  if (l != -1)
  {
    if ((p.flags & 0x20) && (!p.hqRef || hq_part_wanted(p, tex)) && base_id >= 0 &&
        d3d::is_paired_basetex_ref_invalid(d3d::get_paired_basetex(tex)))
    {
      BaseTexture *b = acquire_managed_tex(base_id);
      d3d::update_paired_basetex(tex, b);
      request_basetex_level(l, b, base_id);
    }
    {
      RecLock rl;
      // From here until the mark is cleared, changeReqQL refuses to set level 0 or 1 and leaves
      // the request for later.
      managed_tex_list[tid >> 1].loadPending = 1;
    }
    toLoadAdd(idx, 0);
  }
  texLock.unlock();
  // This runs after texLock is released because it tries the lock of the part's pack; the two need
  // not be held together here.
  if (!dbg_texq_only_stubs) scheduleHqRefLoading(idx, tex);
  return tex;
}

void Factory::toLoadAdd(int rec_idx, int ld_state)
{
  // The caller must hold this factory's texLock. The state is stored even when only stubs are in
  // use, but then nothing is queued or counted.
  TexProp &p = texProps[rec_idx];
  p.ldState = (int8_t)ld_state;
  if (dbg_texq_only_stubs) return;
  toLoad.push_back(&pack->texRec[rec_idx]);
  interlocked_increment(pending[p.prio]);
}

namespace
{
// Stands in for scheduleHqRefLoading when the part's pack was busy. It keeps indices and not the
// texture pointer, because the texture may be released or set to another level before the action
// runs.
struct DelayedHqTexCreate final : DelayedAction
{
  Factory *hq, *base;
  int hqIdx, baseIdx;
  DelayedHqTexCreate(Factory *h, Factory *b, int hi, int bi) : hq(h), base(b), hqIdx(hi), baseIdx(bi) {}
  void perform() override
  {
    const bool now = hq->texLock.tryLock();
    logmessage(LOAD, "[%s] delayed HQ tex create pack=%p[%d] (%s:%s)", now ? "now" : "later", (const void *)hq, hqIdx,
               hq->name ? hq->name : "", hq->pack->texNames.map[hqIdx]);
    if (!now)
    {
      // A failed try queues a fresh copy, since the queue frees this object after it has run.
      add_delayed_action_buffered(make_action<DelayedHqTexCreate>(hq, base, hqIdx, baseIdx));
      return;
    }
    BaseTexture *tex = base->pack->texRec[baseIdx].tex;
    if (tex && hq_part_wanted(base->texProps[baseIdx], tex))
    {
      hq->pack->texRec[hqIdx].tex = tex;
      // While the base is itself still in state 0 the part is queued with -1, the same as in
      // scheduleHqRefLoading; otherwise it is queued with 0.
      hq->toLoadAdd(hqIdx, base->texProps[baseIdx].ldState == 0 ? -1 : 0);
    }
    else
      hq->texProps[hqIdx].ldState = -1;
    hq->texLock.unlock();
  }
};

// Takes over the texture from releaseTexture, which returns without destroying it when the part's
// pack is busy. Destroying it is therefore this action's duty.
struct DelayedHqTexRelease final : DelayedAction
{
  Factory *hq;
  int hqIdx;
  BaseTexture *tex;
  DelayedHqTexRelease(Factory *h, int hi, BaseTexture *t) : hq(h), hqIdx(hi), tex(t) {}
  void perform() override
  {
    const bool now = hq->texLock.tryLock();
    logmessage(LOAD, "[%s] delayed HQ tex release tex=%p  pack=%p[%d] (%s:%s)", now ? "now" : "later", (const void *)tex,
               (const void *)hq, hqIdx, hq->name ? hq->name : "", hq->pack->texNames.map[hqIdx]);
    if (!now)
    {
      add_delayed_action_buffered(make_action<DelayedHqTexRelease>(hq, hqIdx, tex));
      return;
    }
    DDSxTexturePack2::Rec &r = hq->pack->texRec[hqIdx];
    // The record may have been given another texture in the meantime, and that one must stay. The
    // record's texId is the base texture's id, so the paired base's name is decoded from the base
    // texture's name.
    if (r.tex == tex)
    {
      r.tex = nullptr;
      drop_paired_basetex(tex, r.texId, true);
    }
    hq->texLock.unlock();
    tex->destroy();
  }
};
} // namespace

void Factory::scheduleHqRefLoading(int rec_idx, BaseTexture *tex)
{
  if (dbg_texq_only_stubs) return;
  TexProp &p = texProps[rec_idx];
  if (!p.hqRef || !(p.flags & 0x20)) return;
  Factory &hf = *p.hqRef;
  if (!hf.texLock.tryLock())
  {
    add_delayed_action(make_action<DelayedHqTexCreate>(&hf, this, p.hqRefIdx, rec_idx));
    return;
  }
  if (hq_part_wanted(p, tex))
  {
    // The part has no texture of its own: its record points to the base record's object, and its
    // levels go into that.
    hf.pack->texRec[p.hqRefIdx].tex = tex;
    hf.toLoadAdd(p.hqRefIdx, -1);
  }
  else
    hf.texProps[p.hqRefIdx].ldState = -1;
  hf.texLock.unlock();
}

// ---- release ---------------------------------------------------------------

void Factory::releaseTexture(BaseTexture *tex, TEXTUREID tid)
{
  ManagedTextureRec &mr = managed_tex_list[tid >> 1];
  if (!texLock.tryLock())
  {
    const bool r = is_main_thread() && interrupt_bg_loading();
    static int tries = 0;
    if (!tries) tries = is_main_thread() ? 10 : 200;
    bool got = false;
    for (int i = 0; i < tries && !got; i++)
    {
      sleep_msec(1);
      got = texLock.tryLock();
    }
    // Giving up leaves the object and both records in place, so the texture stays usable. Its
    // requested level is dropped only if it has no references and no load pending.
    if (!got)
    {
      {
        RecLock rl;
        if (!mr.loadPending && mr.tex && mr.refCountTotal() == 0) mr.tex->setReqQualityLevel(-1);
      }
      logwarn("[%d].%s t=%p can't be released right now, discarded", tid, mr.name ? mr.name : "", (const void *)tex);
      if (cqrTotal) DDSxTexturePack2::globalProcessChangeQualityRequests(nullptr);
      end_bg_interrupt(r);
      return;
    }
    if (cqrTotal) DDSxTexturePack2::globalProcessChangeQualityRequests(nullptr);
    end_bg_interrupt(r);
  }
  const int idx = pack->texNames.getNameId(mr.name);
  if (idx < 0)
  {
    texLock.unlock();
    ZAR_FATAL("not found %s", mr.name ? mr.name : "");
    return;
  }
  {
    RecLock rl;
    // The count is checked again under the lock, because a reference may have been taken while
    // this thread waited.
    if (!mr.tex || mr.refCountTotal() != 0)
    {
      // Still wanted (or already gone): nothing to release.
      texLock.unlock();
      return;
    }
    // Both pointers are cleared under both locks before the object is destroyed, so a later
    // createTexture builds a new one and does not return this one.
    mr.tex = nullptr;
    pack->texRec[idx].tex = nullptr;
    mark_texture_rec_updated(tid >> 1, -1);
  }
  texLock.unlock();
  TexProp &p = texProps[idx];
  if (p.hqRef)
  {
    Factory &hf = *p.hqRef;
    if (!hf.texLock.tryLock())
    {
      add_delayed_action(make_action<DelayedHqTexRelease>(&hf, p.hqRefIdx, tex));
      // The delayed action detaches the base and destroys the texture, so doing either here as
      // well would do it twice.
      return;
    }
    if (hf.pack->texRec[p.hqRefIdx].tex == tex) hf.pack->texRec[p.hqRefIdx].tex = nullptr;
    hf.texLock.unlock();
  }
  drop_paired_basetex(tex, tid, true);
  tex->destroy();
}

// ---- quality changes -------------------------------------------------------

bool Factory::changeReqQL(TEXTUREID tid, int level, bool &changed)
{
  // Returning false means that the change can't be made now and should be tried again. True means
  // that it is settled, which includes an unknown name, a texture without references and a level
  // that is already set; changed tells whether the level moved.
  changed = false;
  const int l = level == 0 || level == 1 ? level : -1;
  ManagedTextureRec &mr = managed_tex_list[tid >> 1];
  const int idx = mr.name ? pack->texNames.getNameId(mr.name) : -1;
  if (idx < 0 || mr.refCountTotal() == 0) return true;
  {
    RecLock rl;
    if (!mr.tex || mr.tex->getReqQualityLevel() == l) return true;
  }
  if (!texLock.tryLock()) return false;
  if (mr.loadPending && l >= 0)
  {
    texLock.unlock();
    return false;
  }
  BaseTexture *tex = pack->texRec[idx].tex;
  TexProp &p = texProps[idx];
  if (p.hqRef && (p.flags & 0x20))
  {
    Factory &hf = *p.hqRef;
    // The second lock is only tried, and on failure the first is given back, so two threads taking
    // them in opposite order can't block each other.
    if (!hf.texLock.tryLock())
    {
      texLock.unlock();
      return false;
    }
    if (l < 0)
    {
      bool done = false;
      {
        RecLock rl;
        // Unloading waits until the frame number is more than two past getLFU(). With 100 there,
        // frame 102 returns false for another try and frame 103 goes through.
        if (mr.tex && unsigned(mr.tex->getLFU() + 2) < zarvo_frame_no)
        {
          mr.tex->setReqQualityLevel(-1);
          mr.loadPending = 0;
          hq_ld_state_of(p) = -1;
          changed = done = true;
        }
      }
      hf.texLock.unlock();
      texLock.unlock();
      return done;
    }
    if (hq_ld_state_of(p) == 0)
    {
      hf.texLock.unlock();
      texLock.unlock();
      return false;
    }
    hf.texLock.unlock();
  }
  bool queue = false;
  {
    RecLock rl;
    // The level is compared again because it may have changed since the first test. A load is
    // queued only when the current quality differs from the one asked for.
    if (mr.tex && mr.tex->getReqQualityLevel() != l)
    {
      mr.tex->setReqQualityLevel(l);
      changed = true;
      if (l >= 0 && mr.tex->getCurQualityLevel() != l)
        mr.loadPending = 1, queue = true;
      else
        mr.loadPending = 0;
    }
  }
  if (queue)
  {
    toLoadAdd(idx, 0);
    texLock.unlock();
    scheduleHqRefLoading(idx, tex);
    return true;
  }
  texLock.unlock();
  return true;
}

bool Factory::changeTextureQuality(TEXTUREID tid, int level)
{
  bool changed = false;
  if (changeReqQL(tid, level, changed))
  {
    // The change just made is the newest, so an older request waiting for the same texture is
    // removed; otherwise it would undo this one later.
    if (cqrTotal)
    {
      WinAutoLock l(reqLock);
      for (int i = (int)requests.size() - 1; i >= 0; i--)
        if (requests[i].tid == tid)
        {
          requests.erase(i);
          cqrTotal--;
        }
    }
    return changed;
  }
  WinAutoLock l(reqLock);
  // A texture has at most one waiting request, and the latest level replaces the earlier one.
  for (Request &r : requests)
    if (r.tid == tid)
    {
      r.level = level;
      return changed;
    }
  requests.push_back(Request{tid, level});
  cqrTotal++;
  return changed;
}

void Factory::processChangeQualityRequests()
{
  if (!requests.size()) return;
  WinAutoLock l(reqLock);
  // The list is walked backwards so that erasing an entry doesn't shift those still to be visited.
  // changeReqQL only tries texLock, so a thread that holds it while waiting for reqLock can't
  // deadlock with this loop.
  for (int i = (int)requests.size() - 1; i >= 0; i--)
  {
    bool changed;
    if (changeReqQL(requests[i].tid, requests[i].level, changed))
    {
      requests.erase(i);
      cqrTotal--;
    }
  }
}

void DDSxTexturePack2::globalProcessChangeQualityRequests(void *counter)
{
  if (!Factory::cqrTotal) return;
  {
    ReadLock lock;
    for (const RegRec &e : registry)
      if (e.pack->factory->requests.size()) e.pack->factory->processChangeQualityRequests();
  }
  // The pointer carries a pass number, not an address. A direct call passes null and starts at 0;
  // each rescheduled call adds one, and the call that gets 100 schedules no further one.
  const intptr_t n = (intptr_t)counter;
  if (Factory::cqrTotal && !pending[0] && !pending[ddsx::hq_tex_priority] && n < 100)
    add_delayed_callback_buffered(&DDSxTexturePack2::globalProcessChangeQualityRequests, (void *)(n + 1));
}

bool Factory::setTextureLoadPriority(TEXTUREID tid, int prio)
{
  const char *name = get_managed_texture_name(tid);
  const int idx = name ? pack->texNames.getNameId(name) : -1;
  if (idx < 0) return false;
  ZAR_ASSERTF_RETURN(prio >= 0 && prio < ddsx::DXP_PRIO_COUNT, false, "q_pri=%d", prio);
  TexProp &p = texProps[idx];
  if (p.prio == prio) return false;
  // A queued record must keep its priority. If it went in under 0 and were changed to 1,
  // pending[0] would keep its one and taking the record out would bring pending[1] to -1.
  for (Rec *r : toLoad) ZAR_ASSERT_RETURN(r != &pack->texRec[idx], false);
  p.prio = (uint8_t)prio;
  return true;
}

bool is_managed_texture_incomplete(TEXTUREID tid)
{
  if (tid < 0 || dbg_texq_only_stubs) return false;
  TexMgrAutoLock lock;
  const char *name = get_managed_texture_name(tid);
  if (!name || !strchr(name, '*')) return false;
  int k;
  DDSxTexturePack2 *p = DDSxTexturePack2::find_tex_in_pack(tid, k);
  // texProps keeps the count of high-quality levels as it was at registration, while the header's
  // may be zeroed by pairing. A nonzero count without a paired part means that those levels are
  // not available.
  if (!p || !p->factory->texProps[k].hqPartLevels) return false;
  return p->factory->texProps[k].hqRef == nullptr;
}
