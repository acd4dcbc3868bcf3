// The texture packs' shared insides: the relocated pack dump, the pack's
// texture factory with its per-record state, the registry of loaded packs
// and its lock, and the load-queue counters the delayed loader drains.
//
// Locks, outermost first: the pack lock (registry and tables against
// unloading), a pack's texture lock (records, texProps, toLoad), the
// registry's record spin lock. A high-quality pack's texture lock is only
// ever tried while a base pack's lock is held.
#pragma once

#include <3d/ddsxTex.h>
#include <3d/ddsxTexPack.h>
#include <3d/texMgr.h>
#include <generic/zar_tab.h>
#include <ioSys/roDataBlock.h>
#include <osApiWrappers/critSec.h>

#include <atomic>
#include <stdint.h>

class BaseTexture;

namespace ddsx_pack
{
constexpr int LOAD = 0x44414F4C; // the "LOAD" log channel
}

struct DDSxTexturePack2
{
  class Factory;
  struct Rec
  {
    BaseTexture *tex;
    int texId;
    int ofs;
    int size;
    int _resv;
  };
  template<class T> struct Table
  {
    T *data;
    int64_t count;
    T &operator[](int i) const { return data[i]; }
  };

  // The dump starts with these 56 bytes, relocated in place.
  RoNameMap texNames;
  Table<ddsx::Header> texHdr;
  Table<Rec> texRec;
  Factory *factory;

  static DDSxTexturePack2 *make(const char *path, bool patch_mode);
  void initTex(bool patch_mode);
  void termTex();
  // Unregisters what was registered and frees the block (a discarded or released pack).
  void destroy();
  static DDSxTexturePack2 *find_tex_in_pack(TEXTUREID tid, int &rec_idx);
  static void globalProcessChangeQualityRequests(void *counter);
};
static_assert(sizeof(DDSxTexturePack2::Rec) == 24, "records are 24 bytes on disk");
static_assert(sizeof(DDSxTexturePack2) == 56, "the dump's head");

struct TexProp
{
  DDSxTexturePack2::Factory *hqRef;
  int hqRefIdx;
  uint8_t prio;
  int8_t ldState; // 0 waiting, 1 loaded, -1 waiting for the base part
  uint8_t hqPartLevels;
  uint8_t flags; // bits 0-4 quality id; 0x20 hq wanted at level 1, 0x40 at level 0, 0x80 is an hq part
};

class DDSxTexturePack2::Factory final : public TextureFactory
{
public:
  Factory(DDSxTexturePack2 *p, const char *resolved_name);
  ~Factory() override;

  bool changeTextureQuality(TEXTUREID tid, int level) override;
  bool setTextureLoadPriority(TEXTUREID tid, int prio) override;
  BaseTexture *createTexture(TEXTUREID tid) override;
  void releaseTexture(BaseTexture *tex, TEXTUREID tid) override;

  bool changeReqQL(TEXTUREID tid, int level, bool &changed);
  void processChangeQualityRequests();
  void toLoadAdd(int rec_idx, int ld_state);
  void scheduleHqRefLoading(int rec_idx, BaseTexture *tex);
  bool performDelayedLoad(int prio);
  void reloadActiveTextures(int prio);
  int recIdx(const Rec *r) const { return int(r - pack->texRec.data); }
  // The pack file for reading data; -1 when it does not open.
  int dataFile();

  DDSxTexturePack2 *pack;
  Tab<Rec *> toLoad;
  Tab<TexProp> texProps;
  WinCritSec texLock;
  const char *name; // null when the pack registered nothing
  int mipBiasGroup = 0;
  WinCritSec reqLock;
  struct Request
  {
    TEXTUREID tid;
    int level;
  };
  Tab<Request> requests;
  int fileHandle = -1;
  int fileLength = 0;
  int chunkSize;
  char nameBuf[1]; // the resolved file name runs on past the object

  static std::atomic<int> cqrTotal;
};

// The load queues' shared counters, per priority.
namespace ddsx_pack
{
// The ldState of a record's high-quality part.
inline int8_t &hq_ld_state_of(const TexProp &p)
{
  return p.hqRef->texProps[p.hqRefIdx].ldState;
}
extern int shutdown_wait_ms;

extern volatile int pending[ddsx::DXP_PRIO_COUNT];
extern volatile int active[ddsx::DXP_PRIO_COUNT];

// One entry of the pack registry, in load order.
struct RegRec
{
  char *name;
  DDSxTexturePack2 *pack;
  int refCount;
};
extern Tab<RegRec> registry;

// The pack lock: shared by readers, exclusive for a writer; a thread may
// nest both and may write while it reads (its share is given back meanwhile).
// A reader's wait goes to the lock profiler under `name` when one is hooked.
void lock_read(const char *name);
void unlock_read();
void lock_write();
// Takes the write lock only when that needs no waiting.
bool try_lock_write();
void unlock_write();
struct ReadLock
{
  explicit ReadLock(const char *name = "dxpPackLock") { lock_read(name); }
  ~ReadLock() { unlock_read(); }
};
struct WriteLock
{
  WriteLock() { lock_write(); }
  ~WriteLock() { unlock_write(); }
};

bool should_start_load_prio(int prio);

// Background loading: jobs on the job manager texmgr_internal::reload_jobmgr_id
// (or any other) that run the loader for one priority.
constexpr unsigned ASYNC_LOAD_TAG = 0x54416C64;
extern volatile int async_jobs[ddsx::DXP_PRIO_COUNT];
int async_jobs_of_manager(int mgr);
// How often the main thread polls a busy reload job manager (1 ms apart)
// before it gives up interrupting it.
extern int interrupt_main_polls;
// Stops background loading for the caller's work: drops the queued loading
// jobs, stops priority 0 and waits for the reload job manager. True when the
// caller must lower texq_load_disabled afterwards (end_bg_interrupt).
bool interrupt_bg_loading();
void end_bg_interrupt(bool r);

// Quality helpers shared by the factories.
int effective_tex_quality(TEXTUREID tid, int q);
bool quality_lists_empty();
bool hq_part_wanted(const TexProp &p, BaseTexture *tex);
TEXTUREID drop_paired_basetex(BaseTexture *tex, TEXTUREID tid, bool release);
void request_basetex_level(int level, BaseTexture *base, TEXTUREID base_id);
void destroy_default_basetex();

// The decoder workers, for the delayed loader.
struct DecodeJob
{
  volatile int done = 1; // 1 free, 0 handed out
  BaseTexture *tex = nullptr;
  const ddsx::Header *hdr = nullptr;
  char *data = nullptr; // tmpmem, freed by the job
  const char *name = nullptr, *packName = nullptr;
  int size = 0, ql = -1;
  int8_t *ldState = nullptr, *ldStateHq = nullptr;
  TEXTUREID texId = -1, texIdToRelease = -1;
  // A failed upload: the loader queues the record again.
  bool failed = false;
  DDSxTexturePack2::Factory *owner = nullptr;
  DDSxTexturePack2::Rec *rec = nullptr;
  void doJob();
};
bool decoder_ctx_exists();
int decoder_workers();
int decoder_ring_size();
int decoder_job_count();
extern volatile int factory_uses_dctx;
// Bounds every wait on the workers (and theirs on a base texture).
extern int dec_wait_limit_ms;
// A context of n workers (none below 2, at most 8), started or not (for
// tests of the ring alone); returns the previous count.
int set_decoder_ctx(int n, bool start_workers);
// Null when no job came free within the limit.
DecodeJob *acquire_decode_job();
void free_decode_job(DecodeJob *j);
// False when the ring stayed full past the limit; the job then ran here.
bool push_decode_job(DecodeJob *j);
bool wait_decoders_idle();
void shutdown_decoders();
// Queues a record whose upload failed again at the end of the loading call.
void add_retry(DDSxTexturePack2::Factory *f, DDSxTexturePack2::Rec *r);
void drop_retries(DDSxTexturePack2::Factory *f);

// The read areas of the last pass of a priority: start and end of area i.
int loader_area_count(int prio);
void loader_area(int prio, int i, int &start, int &end);

extern volatile int passes_in_flight;
void shutdown_loaders();
} // namespace ddsx_pack
