// The DDSx decoder workers: the delayed loader reads a texture's bytes into
// a job and pushes it into a small ring; a worker takes it (by
// compare-and-exchange on the tail), unpacks and uploads it through its own
// secondary graphics context and marks the job done. Single producer (the
// loader, under the context lock), many consumers.
//
// Hand-over: the producer writes the slot, then publishes head with release
// order; a worker reads head with acquire order before it reads the slot. A
// job's done word is stored with release order by the worker and loaded with
// acquire order by the loader. Every wait on another thread is bounded by
// wait_limit_ms and ends with an error line.
#include "ddsxTexPackPriv.h"
#include "texMgrPriv.h"

#include <3d/baseTexture.h>
#include <3d/drv3d.h>
#include <ioSys/memIo.h>
#include <kernel/log.h>
#include <kernel/refTime.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/event.h>
#include <osApiWrappers/process.h>
#include <osApiWrappers/zaThread.h>

#include <sched.h>
#include <stdio.h>

using namespace texmgr_internal;
using namespace ddsx_pack;

namespace ddsx_pack
{
volatile int factory_uses_dctx = 0;
int dec_wait_limit_ms = 10000;

} // namespace ddsx_pack

namespace
{
class NamedInPlaceMemLoadCB final : public InPlaceMemLoadCB
{
public:
  NamedInPlaceMemLoadCB(const void *d, int sz, const char *n) : InPlaceMemLoadCB(d, sz), target(n) {}
  const char *getTargetName() override { return target; }

private:
  const char *target;
};

struct DecodeCtx;

class DecThread final : public ZaThread
{
public:
  DecThread() : ZaThread("DDSX decoder", 0x20000, 0) { os_event_create(&event, "DDSX decoder"); }
  ~DecThread() override { os_event_destroy(&event); }
  void execute() override;

  os_event_t event;
  DecodeCtx *ctx = nullptr;
};

struct DecodeCtx
{
  volatile uint32_t head = 0, tail = 0;
  DecodeJob **slots = nullptr;
  uint32_t size = 0, mask = 0;
  DecThread workers[8];
  DecodeJob *jobs = nullptr;
  int jobCount = 0;
  int workersCount = 0;
  WinCritSec lock;

  // A job off the ring, or null when it is empty.
  DecodeJob *take()
  {
    for (;;)
    {
      uint32_t t = __atomic_load_n(&tail, __ATOMIC_ACQUIRE);
      const uint32_t h = __atomic_load_n(&head, __ATOMIC_ACQUIRE);
      if ((t & mask) == (h & mask)) return nullptr;
      DecodeJob *j = __atomic_load_n(&slots[t & mask], __ATOMIC_ACQUIRE);
      if (__atomic_compare_exchange_n(&tail, &t, t + 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) return j;
    }
  }
};
DecodeCtx *ctx = nullptr;

void settle(DecodeJob &j)
{
  if (j.failed) add_retry(j.owner, j.rec);
  j.failed = false;
  if (j.texIdToRelease != -1) release_managed_tex(j.texIdToRelease);
  j.texId = j.texIdToRelease = -1;
}

void run_job(DecodeJob *j)
{
  if (__atomic_load_n(&j->done, __ATOMIC_ACQUIRE) != 0) ZAR_ASSERT_FAIL("job->done == 0");
  j->doJob();
  __atomic_store_n(&j->done, 1, __ATOMIC_RELEASE);
}

void DecThread::execute()
{
  while (!isThreadTerminating())
  {
    // The time-out only guards against a lost wake-up; the ring is checked anyway.
    os_event_wait(&event, 100);
    if (isThreadTerminating()) break;
    DecodeJob *j = ctx->take();
    if (!j) continue;
    d3d::driver_command(DRV3D_COMMAND_ACQUIRE_SEC_CONTEXT, nullptr, nullptr, nullptr);
    for (; j; j = ctx->take())
    {
      run_job(j);
      if (isThreadTerminating()) break;
    }
    d3d::driver_command(DRV3D_COMMAND_RELEASE_SEC_CONTEXT, nullptr, nullptr, nullptr);
  }
}

bool timed_out(int64_t t0)
{
  return get_time_usec(t0) / 1000 >= dec_wait_limit_ms;
}

void teardown()
{
  for (int i = 0; i < ctx->workersCount; i++) ctx->workers[i].terminate(true, -1, &ctx->workers[i].event);
  delete[] ctx->slots;
  for (int i = 0; i < ctx->jobCount; i++)
  {
    // A job still in the ring (its workers gone) owns its data.
    if (ctx->jobs[i].data) tmpmem->free(ctx->jobs[i].data);
    settle(ctx->jobs[i]);
  }
  delete[] ctx->jobs;
  delete ctx;
  ctx = nullptr;
}
} // namespace

void DecodeJob::doJob()
{
  failed = false;
  if ((hdr->flags & ddsx::Header::FLG_NEED_PAIRED_BASETEX) && !ldStateHq)
    if (BaseTexture *b = d3d::get_paired_basetex(tex); b && !d3d::is_paired_basetex_ref_invalid(b))
    {
      const int64_t t0 = ref_time_ticks();
      bool ready;
      while (!(ready = d3d::get_tex_sysmem_copy_data(b).data != nullptr) && !timed_out(t0)) sleep_msec(1);
      const int us = get_time_usec(t0);
      if (!ready)
        logerr("'%s' decoding gave up waiting for basetex after %d usec", name, us);
      else if (us > 1000)
        logwarn("'%s' decoding stalled for %d usec to wait for basetex", name, us);
    }
  char meta_name[516];
  const int n = snprintf(meta_name, sizeof(meta_name), "%s/%s", packName, name);
  ZAR_ASSERT((unsigned)n < (unsigned)sizeof(meta_name));
  NamedInPlaceMemLoadCB crd(data, size, meta_name);
  bool ok;
  try
  {
    ok = d3d::load_ddsx_tex_contents(tex, *hdr, crd, ql);
  }
  catch (const IGenLoad::LoadException &)
  {
    ok = false;
  }
  tmpmem->free(data);
  data = nullptr;
  if (!ok)
  {
    // Stays a stub; the loader queues it again.
    logerr("error loading tex '%s' from pack '%s'", name, packName);
    failed = true;
    mark_texture_rec_updated(texId >> 1, -1);
    name = packName = nullptr;
    return;
  }
  if (*ldState != 0) ZAR_ASSERTF_FAIL("*ldState == 0", "%s ld=%d", name, *ldState);
  *ldState = 1;
  if (ldStateHq)
  {
    if (*ldStateHq == 0) ZAR_ASSERT_FAIL("*ldStateHq != 0");
    *ldStateHq = 0;
  }
  else
    texIdToRelease = drop_paired_basetex(tex, texId, false);
  name = packName = nullptr;
  mark_texture_rec_updated(texId >> 1, ldStateHq ? 0 : 1);
}

namespace ddsx_pack
{
bool decoder_ctx_exists()
{
  return ctx != nullptr;
}
int decoder_workers()
{
  return ctx ? ctx->workersCount : 0;
}

int set_decoder_ctx(int n, bool start_workers)
{
  const int c = ctx ? ctx->workersCount : 0;
  if (n < 2) n = 0;
  if (n > 8) n = 8;
  if (n == c) return c;
  if (ctx) teardown();
  if (!n) return c;
  ctx = new DecodeCtx;
  uint32_t s = 2 * n - 1;
  s |= s >> 1, s |= s >> 2;
  ctx->size = s + 1;
  ZAR_ASSERT((ctx->size & (ctx->size - 1)) == 0);
  ctx->mask = ctx->size - 1;
  ctx->slots = new DecodeJob *[ctx->size]();
  ctx->jobCount = 2 * n;
  ctx->jobs = new DecodeJob[ctx->jobCount];
  ctx->workersCount = n;
  for (int i = 0; i < n; i++)
  {
    ctx->workers[i].ctx = ctx;
    if (start_workers) ctx->workers[i].start();
  }
  return c;
}

int decoder_ring_size()
{
  return ctx ? (int)ctx->size : 0;
}
int decoder_job_count()
{
  return ctx ? ctx->jobCount : 0;
}

DecodeJob *acquire_decode_job()
{
  const int64_t t0 = ref_time_ticks();
  int spins = 0;
  for (;;)
  {
    {
      WinAutoLock l(ctx->lock);
      for (int i = 0; i < ctx->jobCount; i++)
      {
        DecodeJob &j = ctx->jobs[i];
        if (__atomic_load_n(&j.done, __ATOMIC_ACQUIRE) != 1) continue;
        settle(j);
        __atomic_store_n(&j.done, 0, __ATOMIC_RELEASE);
        return &j;
      }
    }
    if (timed_out(t0))
    {
      logerr("DDSx decoder: no free job after %d ms, decoding serially", dec_wait_limit_ms);
      return nullptr;
    }
    // A job takes about a millisecond: yield first, so the loader does not
    // oversleep the next free one.
    if (++spins < 2000)
      sched_yield();
    else
      sleep_msec(1);
  }
}

void free_decode_job(DecodeJob *j)
{
  if (j) __atomic_store_n(&j->done, 1, __ATOMIC_RELEASE);
}

// False when the ring stayed full past the limit: the caller then runs the job itself.
bool push_decode_job(DecodeJob *j)
{
  ZAR_ASSERTF_RETURN(ctx->size, false, "attempt to push to empty queue");
  WinAutoLock l(ctx->lock);
  const uint32_t h = ctx->head;
  const int64_t t0 = ref_time_ticks();
  while (((h + 1) & ctx->mask) == (__atomic_load_n(&ctx->tail, __ATOMIC_ACQUIRE) & ctx->mask))
  {
    if (timed_out(t0))
    {
      logerr("DDSx decoder: ring full for %d ms, decoding '%s' on the loading thread", dec_wait_limit_ms, j->name);
      run_job(j);
      return false;
    }
    sched_yield();
  }
  __atomic_store_n(&ctx->slots[h & ctx->mask], j, __ATOMIC_RELEASE);
  __atomic_store_n(&ctx->head, h + 1, __ATOMIC_RELEASE);
  for (int i = ctx->workersCount - 1; i >= 0; i--)
    if (ctx->workers[i].isThreadStarted()) ZAR_VERIFY(os_event_set(&ctx->workers[i].event) == 0);
  return true;
}

bool wait_decoders_idle()
{
  if (!ctx) return true;
  const int64_t t0 = ref_time_ticks();
  bool ok = true;
  while (__atomic_load_n(&ctx->head, __ATOMIC_ACQUIRE) != __atomic_load_n(&ctx->tail, __ATOMIC_ACQUIRE))
  {
    if (timed_out(t0))
    {
      logerr("DDSx decoder: queue not drained after %d ms", dec_wait_limit_ms);
      return false;
    }
    sleep_msec(1);
  }
  for (int i = 0; i < ctx->jobCount; i++)
  {
    DecodeJob &j = ctx->jobs[i];
    while (__atomic_load_n(&j.done, __ATOMIC_ACQUIRE) != 1)
    {
      if (timed_out(t0))
      {
        logerr("DDSx decoder: job %d not done after %d ms", i, dec_wait_limit_ms);
        return false;
      }
      sleep_msec(1);
    }
    settle(j);
  }
  return ok;
}

void shutdown_decoders()
{
  if (ctx) teardown();
}
} // namespace ddsx_pack

int ddsx::set_decoder_workers_count(int n)
{
  if (factory_uses_dctx)
  {
    ZAR_ASSERTF_FAIL("!ddsx_factory_uses_dctx", "ddsx_factory_uses_dctx=%d", factory_uses_dctx);
    return ctx ? ctx->workersCount : 0;
  }
  return set_decoder_ctx(n, true);
}
