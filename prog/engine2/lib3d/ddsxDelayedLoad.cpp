// Delayed loading of pack texture data: per priority, each pack's queued
// records are sorted into file order, merged into a few read areas (gaps
// under 32 KiB are read through), streamed by one read-ahead reader and
// uploaded here or by the decoder workers; a pass can be asked to stop
// between textures. Also the reload of active textures and the shutdown of
// all pack data.
#include "ddsxTexPackPriv.h"
#include "texMgrPriv.h"

#include <3d/baseTexture.h>
#include <3d/drv3d.h>
#include <3d/textureMetaData.h>
#include <3d/tql.h>
#include <ioSys/fastSeqRead.h>
#include <kernel/fatal.h>
#include <kernel/log.h>
#include <kernel/refTime.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/asyncRead.h>
#include <osApiWrappers/cpuJobs.h>
#include <osApiWrappers/process.h>
#include <util/str.h>

#include <stdlib.h>
#include <string.h>

using namespace texmgr_internal;
using namespace ddsx_pack;
using Factory = DDSxTexturePack2::Factory;
using Rec = DDSxTexturePack2::Rec;

namespace ddsx_pack
{
// Runs the loading passes of the registered packs. tex_pack2_perform_delayed_data_loading, called
// directly or from a job, claims active[prio] and sends the packs through performDelayedLoad in up
// to eight rounds. A pass moves matching records from its pack's toLoad to a local list, uploads
// them and requeues those it did not reach. Two rules tie the code together: pending[prio] changes
// with every push to or erase from toLoad, and clearing active[prio] is the request to stop.
// Failed uploads go through retries instead.
volatile int passes_in_flight = 0;
// Jobs queued or running per priority; should_start_load_prio holds off while there is one.
volatile int async_jobs[ddsx::DXP_PRIO_COUNT];
int interrupt_main_polls = 30;
} // namespace ddsx_pack

namespace
{
constexpr uint32_t GENMIP = ddsx::Header::FLG_GENMIP_BOX | ddsx::Header::FLG_GENMIP_KAISER;

volatile int decoded[ddsx::DXP_PRIO_COUNT];
// A counter used as a try-lock: raising it from 0 to 1 wins. It is per priority, not per pack,
// because all packs share reader[p] and areas[p].
volatile int pass_lock[ddsx::DXP_PRIO_COUNT];
FastSeqReader *reader[ddsx::DXP_PRIO_COUNT];
// Left filled after a pass, so loader_area shows the latest areas until the next pass or the
// shutdown clears them.
Tab<FastSeqReader::Range> areas[ddsx::DXP_PRIO_COUNT] = {Tab<FastSeqReader::Range>(inimem), Tab<FastSeqReader::Range>(inimem),
                                                         Tab<FastSeqReader::Range>(inimem)};

int cmp_ofs(Rec *const *a, Rec *const *b)
{
  // Ascending order also puts two entries of one record side by side, which the duplicate test in
  // performDelayedLoad needs.
  return (*a)->ofs - (*b)->ofs;
}

// Failed uploads wait here for the next call, so one bad texture does not
// spin a call's passes.
struct Retry
{
  Factory *f;
  Rec *r;
};
Tab<Retry> retries(inimem);
// Taken while a pass holds texLock, so no pack may be locked by a thread that holds this one.
WinCritSec retries_lock;

bool read_or_fail(IGenLoad &crd, void *p, int n)
{
  try
  {
    crd.read(p, n);
    return true;
  }
  catch (const IGenLoad::LoadException &)
  {
    return false;
  }
}
} // namespace

// ---- background loading ----------------------------------------------------

namespace
{
constexpr int MAX_COUNTED_MGR = 64;
volatile int mgr_jobs[MAX_COUNTED_MGR];

// One loading call on a job manager's thread. Its counts are dropped once,
// by whichever of doJob and releaseJob comes first (a job removed before it
// ran is only released).
struct AsyncLoadPendingTexJob final : cpujobs::IJob
{
  int prio, mgr;
  AsyncLoadPendingTexJob(int p, int m) : prio(p), mgr(m) {}
  void dropCounts()
  {
    // Each field is overwritten once used, which makes a second call do nothing. For mgr 3 and
    // prio 0x101 the first call lowers mgr_jobs[3] and async_jobs[1], then leaves 64 and -1
    // behind.
    if (mgr < MAX_COUNTED_MGR) interlocked_decrement(mgr_jobs[mgr]);
    mgr = MAX_COUNTED_MGR;
    if (prio >= 0) interlocked_decrement(async_jobs[prio & 0xFF]);
    prio = -1;
  }
  void doJob() override
  {
    d3d::driver_command(DRV3D_COMMAND_ACQUIRE_SEC_CONTEXT, nullptr, nullptr, nullptr);
    ddsx::tex_pack2_perform_delayed_data_loading(prio);
    d3d::driver_command(DRV3D_COMMAND_RELEASE_SEC_CONTEXT, nullptr, nullptr, nullptr);
    dropCounts();
  }
  void releaseJob() override
  {
    dropCounts();
    // The job was built by placement new in defaultmem, so it is destroyed and freed by hand.
    this->~AsyncLoadPendingTexJob();
    defaultmem->free(this);
  }
  unsigned getJobTag() override { return ASYNC_LOAD_TAG; }
};

} // namespace

// Clears the high-quality priority's pass and waits for the reload job
// manager to go idle (on the main thread only briefly), then drops its queue.
bool interrupt_texq_loading()
{
  const int hp = ddsx::hq_tex_priority;
  if (hp > 0 && hp < ddsx::DXP_PRIO_COUNT && interlocked_acquire_load(active[hp])) interlocked_release_store(active[hp], 0);
  const int id = reload_jobmgr_id;
  // A loading call running as a job of that manager would wait for itself.
  const bool self = cpujobs::get_current_job_manager() == id;
  if (!self && is_main_thread())
  {
    bool busy = cpujobs::is_job_manager_busy(id);
    for (int i = 0; busy && i < interrupt_main_polls; i++)
    {
      sleep_msec(1);
      busy = cpujobs::is_job_manager_busy(id);
    }
    if (busy)
    {
      // Gives up with the flag taken back and the queue kept; the false result makes
      // end_bg_interrupt do nothing.
      logwarn("failed to interrupt_texq_loading() from main thread");
      texq_load_disabled = false;
      return false;
    }
  }
  while (!self && cpujobs::is_job_manager_busy(id)) sleep_msec(1);
  cpujobs::reset_job_queue(id, true);
  return true;
}

bool ddsx_pack::interrupt_bg_loading()
{
  if (reload_jobmgr_id < 0) return false;
  texq_load_disabled = true;
  cpujobs::remove_jobs_by_tag(reload_jobmgr_id, ASYNC_LOAD_TAG, true);
  // Queued jobs were removed first, as one starting after this store would claim the flag again.
  interlocked_release_store(active[0], 0);
  return interrupt_texq_loading();
}

void ddsx_pack::end_bg_interrupt(bool r)
{
  if (r) texq_load_disabled = false;
}

int ddsx_pack::async_jobs_of_manager(int mgr)
{
  return mgr >= 0 && mgr < MAX_COUNTED_MGR ? interlocked_acquire_load(mgr_jobs[mgr]) : 0;
}

void ddsx::tex_pack2_perform_delayed_data_loading_async(int prio, int jobmgr_id, bool prepend, int max_jobs)
{
  // The low byte is the priority and the bits above are options: 0x100 means priority 0 without
  // the decoder workers.
  ZAR_ASSERTF_RETURN(prio >= 0 && (prio & 0xFF) < DXP_PRIO_COUNT, , "prio >= 0 && (prio&0xFF) < DXP_PRIO_COUNT");
  ZAR_ASSERTF_RETURN(jobmgr_id >= 0, , "jobmgr_id>=0");
  if (jobmgr_id < MAX_COUNTED_MGR)
  {
    // A full manager drops the request silently; the records stay in toLoad for a later call.
    if (interlocked_acquire_load(mgr_jobs[jobmgr_id]) >= max_jobs) return;
    interlocked_increment(mgr_jobs[jobmgr_id]);
  }
  // Counted before add_job, since the job may run and drop its counts before add_job returns.
  interlocked_increment(async_jobs[prio & 0xFF]);
  auto *job = new (defaultmem->alloc(sizeof(AsyncLoadPendingTexJob))) AsyncLoadPendingTexJob(prio, jobmgr_id);
  // A job the manager refuses would never run nor drop its counts.
  if (!cpujobs::add_job(jobmgr_id, job, prepend, true))
  {
    logerr("tex_pack2_perform_delayed_data_loading_async(%d): job manager %d refused the job", prio, jobmgr_id);
    job->releaseJob();
  }
}

// ---- loading passes --------------------------------------------------------

int ddsx_pack::loader_area_count(int prio)
{
  return (int)areas[prio].size();
}
void ddsx_pack::loader_area(int prio, int i, int &start, int &end)
{
  start = areas[prio][i].start, end = areas[prio][i].end;
}

void ddsx_pack::drop_retries(Factory *f)
{
  WinAutoLock l(retries_lock);
  // Runs backwards so that an erase does not shift entries still to be checked.
  for (int i = (int)retries.size() - 1; i >= 0; i--)
    if (retries[i].f == f) retries.erase(i);
}

void ddsx_pack::add_retry(Factory *f, Rec *r)
{
  WinAutoLock l(retries_lock);
  retries.push_back(Retry{f, r});
}

// One pass over this pack. True means the upload loop was entered, even if it was stopped early or
// some uploads failed.
bool Factory::performDelayedLoad(int prio)
{
  const int p = prio & 0xFF;
  ZAR_ASSERTF_RETURN(p >= 0 && p < ddsx::DXP_PRIO_COUNT, false, "prio=%d", prio);
  if (!toLoad.size() || dbg_texq_only_stubs) return false;

  for (int fails = 0;; fails++)
  {
    // The loser takes its increment back and sleeps 10 ms. It warns after about 100 ms, gives up
    // after about 100 s, and leaves early if this queue has been emptied meanwhile.
    if (interlocked_increment(pass_lock[p]) == 1) break;
    interlocked_decrement(pass_lock[p]);
    sleep_msec(10);
    if (fails == 10) logwarn("simultaneous call to performDelayedLoad() stalled thread at least for 100 msec");
    if (!toLoad.size()) return false;
    if (fails > 10002)
    {
      ZAR_ASSERT_FAIL("tex_pack2_perform_delayed_data_loading() is VERY busy");
      return false;
    }
  }

  // Held until undo, uploads included, so another thread that needs this lock waits for the whole
  // pass.
  texLock.lock();
  interlocked_increment(passes_in_flight);
  // use_dctx stays fixed for undo and the final wait, while dctx can turn false midway. The raised
  // factory_uses_dctx keeps set_decoder_workers_count from replacing the workers during the pass.
  const bool use_dctx = p == 0 && !(prio & 0x100) && decoder_ctx_exists();
  bool dctx = use_dctx;
  if (dctx) interlocked_increment(factory_uses_dctx);
  auto undo = [&]
  {
    if (use_dctx) interlocked_decrement(factory_uses_dctx);
    interlocked_decrement(passes_in_flight);
    interlocked_decrement(pass_lock[p]);
    texLock.unlock();
  };
  const int t0 = get_time_msec();
  processChangeQualityRequests();

  qsort(toLoad.data(), toLoad.size(), sizeof(Rec *), (int (*)(const void *, const void *))cmp_ofs);
  // Runs from the end so that erasing does not disturb what is left to visit. Of a sorted A, A, B
  // the first A goes, as its neighbour is the same record. The pending count lowered is that of
  // the record's own priority, because the queue mixes priorities.
  for (int i = (int)toLoad.size() - 1; i >= 0; i--)
  {
    Rec *r = toLoad[i];
    if (!r->tex || r->tex->getReqQualityLevel() < 0 || (i + 1 < (int)toLoad.size() && toLoad[i + 1] == r))
    {
      interlocked_decrement(pending[texProps[recIdx(r)].prio]);
      toLoad.erase(i);
    }
  }

  Tab<Rec *> local(tmpmem);
  // Collected forwards to keep file order; the next loop erases backwards with the same test, so
  // both pick the same records.
  for (int i = 0; i < (int)toLoad.size(); i++)
  {
    const TexProp &tp = texProps[recIdx(toLoad[i])];
    if (tp.prio == p && tp.ldState == 0) local.push_back(toLoad[i]);
  }
  for (int i = (int)toLoad.size() - 1; i >= 0; i--)
  {
    const TexProp &tp = texProps[recIdx(toLoad[i])];
    if (tp.prio == p && tp.ldState == 0)
    {
      toLoad.erase(i);
      interlocked_decrement(pending[p]);
    }
  }

  // A difference texture waits for its base's system-memory copy; one whose
  // base comes earlier in this same pass may stay.
  for (int i = 0; i < (int)local.size(); i++)
  {
    Rec *r = local[i];
    const int ri = recIdx(r);
    const TexProp &tp = texProps[ri];
    BaseTexture *b = r->tex ? d3d::get_paired_basetex(r->tex) : nullptr;
    if (!b || !(pack->texHdr[ri].flags & ddsx::Header::FLG_NEED_PAIRED_BASETEX) || tp.hqRef || !(tp.flags & 0xA0)) continue;
    const char *bt_nm = TextureMetaData::decodeBaseTexName(get_managed_texture_name(r->texId));
    if (!bt_nm)
    {
      ZAR_ASSERTF_FAIL("bt_nm!=NULL", "texId=%d %s", r->texId, pack->texNames.map[ri]);
      continue;
    }
    String bn(0, "%s*", bt_nm);
    const TEXTUREID bid = get_managed_texture_id(bn.str(), 1);
    if (d3d::is_paired_basetex_ref_invalid(b))
    {
      b = acquire_managed_tex(bid);
      request_basetex_level(1, b, bid);
      d3d::update_paired_basetex(r->tex, b);
      ZAR_ASSERT(!d3d::is_paired_basetex_ref_invalid(r->tex));
    }
    if (!b || d3d::get_tex_sysmem_copy_data(b).data) continue;
    if (b->getReqQualityLevel() == -1) request_basetex_level(1, b, bid);
    bool base_earlier = false;
    // The list is in file order, so a lower index uploads first. A difference texture at offset
    // 500 stays if its base is listed at 100; the other way round it goes back to toLoad and may
    // be tried again in the next round.
    for (int j = 0; j < i && !base_earlier; j++) base_earlier = local[j]->tex == b;
    if (i == 0 || !base_earlier)
    {
      logwarn("repost <%s> for later loading (paired basetex <%s*> not ready yet)", pack->texNames.map[ri], bt_nm);
      toLoad.push_back(r);
      local.erase(i--);
      interlocked_increment(pending[p]);
    }
  }
  if (!local.size())
  {
    undo();
    return false;
  }

  const int fd = dataFile();
  if (fd < 0)
  {
    ZAR_FATAL("Can't open TexPack '%s'", nameBuf);
    // These records had already left toLoad and pending, so both are restored.
    for (Rec *r : local) toLoad.push_back(r);
    interlocked_add(pending[p], (int)local.size());
    undo();
    return false;
  }
  if (!reader[p]) reader[p] = new FastSeqReader;
  FastSeqReader &crd = *reader[p];
  crd.assignFile((void *)(intptr_t)fd, nameBuf, fileLength, chunkSize, 32);

  Tab<FastSeqReader::Range> &ar = areas[p];
  ar.clear();
  // Offsets ascend, so comparing with the last area is enough. If that ends at 100000, a record at
  // 132767 extends it and one at 132768 opens a new area. A record lying wholly inside changes
  // nothing.
  for (Rec *r : local)
    if (!ar.size() || r->ofs > ar.back().end + 0x7FFF)
      ar.push_back(FastSeqReader::Range{r->ofs, r->ofs + r->size});
    else if (r->ofs + r->size > ar.back().end)
      ar.back().end = r->ofs + r->size;
  crd.setRangesOfInterest(ar.data(), (int)ar.size());

  int64_t bytes = 0;
  int done = 0;
  const Rec *last = nullptr;
  for (; done < (int)local.size(); done++)
  {
    if (!interlocked_acquire_load(active[p])) break;
    Rec *r = local[done];
    const int ri = recIdx(r);
    TexProp &tp = texProps[ri];
    ddsx::Header &hdr = pack->texHdr[ri];
    if (!r->tex)
    {
      logwarn("skip loading tex %s at %p (hq=%d), all references released", pack->texNames.map[ri],
              (const void *)(intptr_t)r->ofs, int(hdr.flags & ddsx::Header::FLG_HQ_PART));
      continue;
    }
    if (r->tex->getReqQualityLevel() < 0)
    {
      // A texture at a negative level is skipped unless it has generated mips, must hold a
      // system-memory copy, lacks one and is still referenced. Then it is raised to level 1 and
      // loaded.
      const bool restore = (hdr.flags & GENMIP) && (hdr.flags & ddsx::Header::FLG_HOLD_SYSMEM_COPY) &&
                           !d3d::get_tex_sysmem_copy_data(r->tex).data && get_managed_texture_refcount(r->texId, 1) >= 1;
      if (!restore) continue;
      logmessage(LOAD, "restore ql=1 to get sysMemCopy: %s", pack->texNames.map[ri]);
      r->tex->setReqQualityLevel(1);
    }
    ZAR_ASSERT(r != last);
    const int ql = tp.flags & 0x1F;
    crd.seekto(r->ofs);
    interlocked_increment(decoded[p]);
    const bool want_hq = tp.hqRef && hq_part_wanted(tp, r->tex);
    if (dctx)
    {
      DecodeJob *j = acquire_decode_job();
      // Asks for one byte at least, so an empty record is not mistaken for a failed allocation.
      char *data = j ? (char *)tmpmem->tryAlloc(r->size > 0 ? r->size : 1) : nullptr;
      if (data && read_or_fail(crd, data, r->size))
      {
        // The job takes over data but borrows pointers into the pack's tables, which is why the
        // pass waits for the workers before it unlocks.
        j->tex = r->tex, j->hdr = &hdr, j->data = data, j->name = pack->texNames.map[ri], j->packName = nameBuf;
        j->size = r->size, j->ql = ql, j->ldState = &tp.ldState, j->ldStateHq = want_hq ? &hq_ld_state_of(tp) : nullptr;
        j->texId = r->texId, j->texIdToRelease = -1, j->failed = false, j->owner = this, j->rec = r;
        // The result can be ignored: on false the job has already been run on this thread.
        push_decode_job(j);
        bytes += r->size;
        last = r;
        continue;
      }
      if (data)
      {
        // The pack ended under the reader: like a failed upload.
        tmpmem->free(data);
        // This job never ran, and acquire_decode_job had cleared its failed mark, so settling it
        // later adds no second retry.
        free_decode_job(j);
        logerr("error loading tex %s", pack->texNames.map[ri]);
        mark_texture_rec_updated(r->texId >> 1, -1);
        add_retry(this, r);
        continue;
      }
      free_decode_job(j);
      if (j) ZAR_ASSERTF_FAIL("0", "%s allocation of %dK failed, fallback to serial load", "performDelayedLoad", r->size >> 10);
      // A missing job or buffer switches this record and the rest of the pass to the serial path
      // below.
      dctx = false;
      crd.seekto(r->ofs);
    }
    if (prio & 0x200) sleep_msec(dbg_texq_load_sleep_ms);
    bool ok;
    try
    {
      ok = d3d::load_ddsx_tex_contents(r->tex, hdr, crd, ql);
    }
    catch (const IGenLoad::LoadException &)
    {
      ok = false;
    }
    if (!ok)
    {
      // Left as a stub and retried by the next call.
      logerr("error loading tex %s", pack->texNames.map[ri]);
      mark_texture_rec_updated(r->texId >> 1, -1);
      add_retry(this, r);
      bytes += r->size;
      last = r;
      continue;
    }
    if (tp.ldState == -1 && (hdr.flags & GENMIP))
    {
      logmessage(LOAD, "loaded lone HQ get sysMemCopy: %s", pack->texNames.map[ri]);
      tp.ldState = 0;
    }
    else if (tp.ldState != 0)
      ZAR_ASSERTF_FAIL("texProps[rec_id].ldState == 0", "%s ld=%d", pack->texNames.map[ri], tp.ldState);
    tp.ldState = 1;
    if (want_hq)
    {
      // Zero is the state that passes collect, so this opens the high-quality part for loading.
      // The paired base is dropped below just when no such part is wanted.
      int8_t &h = hq_ld_state_of(tp);
      ZAR_ASSERT(h != 0);
      h = 0;
    }
    mark_texture_rec_updated(r->texId >> 1, want_hq ? 0 : 1);
    if (!want_hq) drop_paired_basetex(r->tex, r->texId, true);
    bytes += r->size;
    last = r;
  }
  if (done < (int)local.size())
  {
    // With 10 records and a stop before index 4, records 4 to 9 go back and pending rises by 6.
    for (int i = done; i < (int)local.size(); i++) toLoad.push_back(local[i]);
    interlocked_add(pending[p], (int)local.size() - done);
    logmessage(LOAD, "performDelayedLoad(%d) interrupted, pending=%d", p, pending[p]);
  }

  crd.reset();
  if (use_dctx) wait_decoders_idle();
  processChangeQualityRequests();
  const int dt = get_time_msec() - t0;
  const int range = ar.size() ? ar.back().end - ar[0].start : 0;
  logmessage(LOAD, "(%s).performDelayedLoad(%d): %d ms (%dK of %dK range in %d areas), %dK/s", nameBuf, p, dt, int(bytes >> 10),
             range >> 10, (int)ar.size(), int(dt ? bytes / dt : bytes));
  undo();
  return true;
}

// True if any pack's pass reached its upload loop. A call that finds the priority already claimed
// waits for the flag to clear and returns false without a pass of its own.
bool ddsx::tex_pack2_perform_delayed_data_loading(int prio)
{
  const int t0 = get_time_msec();
  bool interrupted = false;
  // A plain priority 0 call stops background loading. It must do so before it claims active[0],
  // because the interrupt clears that flag.
  if (prio == 0 && decoder_ctx_exists() && reload_jobmgr_id >= 0)
  {
    if (!interlocked_acquire_load(pending[0])) return false;
    interrupted = interrupt_bg_loading();
  }
  const int p = prio & 0xFF;
  ZAR_ASSERTF_RETURN(p < DXP_PRIO_COUNT && prio >= 0, false, "prio=%d", prio);
  bool any = false;
  if (interlocked_compare_exchange(active[p], 1, 0) == 0)
  {
    if (interlocked_acquire_load(pending[p]))
    {
      decoded[p] = 0;
      {
        ReadLock lock("tex_pack2_perform_delayed_data_loading");
        // Later rounds pick up records sent back to wait for a base, which this or another pack
        // may have loaded meanwhile. The limit ends the loop if the base does not come.
        for (int pass = 1; pass <= 8; pass++)
        {
          for (int i = 0; i < (int)registry.size() && interlocked_acquire_load(active[p]); i++)
            any |= registry[i].pack->factory->performDelayedLoad(prio);
          if (!interlocked_acquire_load(pending[p]) || !interlocked_acquire_load(active[p])) break;
          if (pass < 8)
            logwarn("tex_pack2_perform_delayed_data_loading(%d): do another pass (%d), pending=%d", p, pass, pending[p]);
        }
      }
      const int ms = get_time_msec() - t0;
      if (ms > 1)
      {
        if (p == 0 && !(prio & 0x100))
          logmessage(LOAD, "%s(%d): decoded %d tex (using %d jobs) for %d msec", "tex_pack2_perform_delayed_data_loading", 0,
                     decoded[0], decoder_ctx_exists() ? decoder_workers() : 1, ms);
        else
          logmessage(LOAD, "%s(%d): decoded %d tex (serial mode) for %d msec", "tex_pack2_perform_delayed_data_loading", p,
                     decoded[p], ms);
      }
    }
    interlocked_release_store(active[p], 0);
  }
  else
  {
    while (interlocked_acquire_load(active[p])) sleep_msec(1);
    const int ms = get_time_msec() - t0;
    if (ms > 10) logwarn("simultaneous call to tex_pack2_perform_delayed_data_loading(%d) stalled thread for %d msec", p, ms);
  }
  {
    // Failed uploads go back into their queues for the next call. A pass
    // adds to the list under its pack's lock, so the list is taken out
    // before any pack is locked.
    Tab<Retry> again(tmpmem);
    {
      WinAutoLock l(retries_lock);
      for (const Retry &r : retries) again.push_back(r);
      retries.clear();
    }
    for (const Retry &r : again)
    {
      WinAutoLock fl(r.f->texLock);
      // The texture was released after the failure, so there is nothing left to fill and the retry
      // is forgotten.
      if (!r.r->tex) continue;
      r.f->toLoad.push_back(r.r);
      interlocked_increment(pending[r.f->texProps[r.f->recIdx(r.r)].prio]);
    }
  }
  if (DDSxTexturePack2::Factory::cqrTotal) DDSxTexturePack2::globalProcessChangeQualityRequests(nullptr);
  end_bg_interrupt(interrupted);
  return any;
}

bool ddsx::cease_delayed_data_loading(int prio)
{
  ZAR_ASSERTF_RETURN(prio >= 0 && prio < DXP_PRIO_COUNT, false, "prio=%d", prio);
  // This is a request and does not wait; the pass stops before its next texture. True means the
  // flag was set.
  return interlocked_compare_exchange(active[prio], 0, 1) == 1;
}

bool ddsx_pack::should_start_load_prio(int prio)
{
  ZAR_ASSERTF_RETURN(prio >= 0 && prio < ddsx::DXP_PRIO_COUNT, false, "prio>=0 && prio <DXP_PRIO_COUNT");
  return interlocked_acquire_load(pending[prio]) != 0 && interlocked_acquire_load(active[prio]) == 0 &&
         interlocked_acquire_load(async_jobs[prio]) == 0;
}

void Factory::reloadActiveTextures(int prio)
{
  WinAutoLock l(texLock);
  int was[ddsx::DXP_PRIO_COUNT];
  for (int i = 0; i < ddsx::DXP_PRIO_COUNT; i++) was[i] = pending[i];
  bool first = true;
  for (int i = 0; i < (int)pack->texRec.count; i++)
  {
    Rec &r = pack->texRec[i];
    if (!r.tex) continue;
    const TEXTUREID id = get_managed_texture_id(pack->texNames.map[i], -1);
    const int refs = id >= 0 ? get_managed_texture_refcount(id, 2) : 0;
    if (id < 0 || refs < 1) continue;
    if (prio >= 0) texProps[i].prio = (uint8_t)prio;
    // Passes collect records in state 0, so without this the queued record would be passed over.
    // In stub-only mode the state is reset but nothing is queued.
    texProps[i].ldState = 0;
    if (!dbg_texq_only_stubs)
    {
      toLoad.push_back(&r);
      interlocked_increment(pending[texProps[i].prio]);
    }
    if (first) logmessage(LOAD, "reload %s:", nameBuf);
    first = false;
    logmessage(LOAD, "  [%4d] (%5d, %s) ref=%d", i, id, pack->texNames.map[i], refs);
    if (!dbg_texq_only_stubs) scheduleHqRefLoading(i, r.tex);
  }
  for (int i = 0; i < ddsx::DXP_PRIO_COUNT; i++)
    if (pending[i] != was[i]) logmessage(LOAD, "should reload prio=%d", i);
}

void ddsx::reload_active_textures(int prio)
{
  // A running pass holds its pack's texLock to the end and reloadActiveTextures needs that lock,
  // so background passes are asked to stop first.
  const bool r = interrupt_bg_loading();
  {
    ReadLock lock;
    for (const RegRec &e : registry) e.pack->factory->reloadActiveTextures(prio);
    if (DDSxTexturePack2::Factory::cqrTotal) DDSxTexturePack2::globalProcessChangeQualityRequests(nullptr);
  }
  end_bg_interrupt(r);
}

int ddsx_pack::shutdown_wait_ms = 10000;

void ddsx::shutdown_tex_pack2_data()
{
  for (int i = 0; i < DXP_PRIO_COUNT; i++) interlocked_release_store(active[i], 0);
  // A pass notices the cleared flag before its next texture; one that does
  // not end in time is reported rather than waited on for ever, and its
  // pack is left in place.
  int waited = 0;
  while (interlocked_acquire_load(passes_in_flight) && waited < shutdown_wait_ms) sleep_msec(10), waited += 10;
  if (interlocked_acquire_load(passes_in_flight))
  {
    logerr("shutdown_tex_pack2_data: %d loading passes still running after %d ms", passes_in_flight, waited);
    return;
  }
  // Workers first: settling their jobs may queue retries into the packs.
  shutdown_decoders();
  // Paired bases are let go while every pack still stands, since a base is found by name and may
  // live in another pack.
  for (const RegRec &e : registry)
    for (int i = 0; i < (int)e.pack->texRec.count; i++)
      if (e.pack->texRec[i].tex) drop_paired_basetex(e.pack->texRec[i].tex, e.pack->texRec[i].texId, true);
  while (registry.size())
  {
    // Out of the registry first: a pack's teardown walks the others.
    RegRec e = registry[0];
    registry.erase(0);
    e.pack->destroy();
    if (e.name) strmem->free(e.name);
  }
  for (int i = 0; i < DXP_PRIO_COUNT; i++)
  {
    if (reader[i])
    {
      reader[i]->closeData();
      delete reader[i];
    }
    reader[i] = nullptr;
    areas[i].clear();
    pending[i] = 0;
  }
  // Entries hold bare pointers to records of the packs destroyed above, so none may outlast them.
  retries.clear();
  destroy_default_basetex();
}
