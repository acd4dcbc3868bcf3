// The game-resource registry: the system's state, gameResCritSec with this
// thread's depth, the factory registry, names and ids, access by id, pointer
// and name, freeing and reset.
#include "gameResPriv.h"

#include <3d/texMgr.h>
#include <gameRes/gameResHooks.h>
#include <kernel/assertion.h>
#include <kernel/refTime.h>
#include <osApiWrappers/process.h>
#include <startup/globals.h>

#include <string.h>

namespace gameresprivate
{
// A std::timed_mutex cannot be locked twice by one thread, so nesting rests on grs_depth: only the
// entry that finds the depth at 0 takes the mutex.
std::timed_mutex gameResCritSec;
// loadGameResPack only tries this lock while it may hold gameResCritSec. If another thread is
// loading, it gives up every level of gameResCritSec before it blocks here, so the loading thread
// can still get in.
WinCritSec grpLoadCritSec("grpLoadCritSec");
ZarvoGameResNames resNameMap;
Tab<GameResPackInfo> packInfo(midmem);
Tab<RealGameResInfo> rgrInfo(midmem);
Tab<GameResInfo> grInfo(midmem);
// One flat array for all resources: a GameResInfo owns the numRefs items from firstRef on.
Tab<int> grInfoRefs(midmem);
// Indexed by name id, with -1 for an id that has no entry.
Tab<int> resId_to_grInfo(midmem), realResId_to_rgrInfo(midmem), realResId_to_packId(midmem);
Tab<GameResourceFactory *> factories(inimem);
// Runs parallel to factories: the same index means the same factory, so both must change together.
Tab<unsigned> factoryIds(inimem);

int sysVer = 1;
bool noFactoryFatal = true;

// The packs tried during the current outermost demand. A listed pack is not read again until
// load_game_resource_pack clears the list, which stops packs that refer to each other from loading
// in circles.
Tab<int> loadedPacksList(inimem);
bool nestedLoad = false;
int creatingRealResId = -1;
std::vector<int> creatingResIds;
int grp_load_enabled = 1;
// OGLE_ONE_PACK lets a single pack through: loadGameResPack turns it into OGLE_NOT_ENABLED at the
// first load it starts.
int one_grp_load_enabled = OGLE_ALWAYS;
bool finerLoad = false, ignoreUnavailable = false;
bool gameResPatchInProgress = false;

Bitarray reqResBits(inimem);
FastIntList reqResList(inimem);

FastNameMap *availableFiles = nullptr;
DataBlock *recListBlk = nullptr;
const char *gameResPrefix = nullptr, *ddsxTexPrefix = nullptr;
int curRelFnOfs = 0;

int restorePoint[5] = {-1, -1, -1, -1, -1};

constinit thread_local int grs_depth = 0;

// The lock-time profiler hears of every entry, as of any critical section's.
void grs_enter_profiled(void (*hook)(const char *, int, unsigned))
{
  // Taken before the lock, so the reported time includes the wait for another thread.
  const int64_t t0 = ref_time_ticks();
  if (!grs_depth) gameResCritSec.lock();
  grs_depth++;
  hook(nullptr, 0, (unsigned)get_time_usec(t0));
}

// True adds one level that the caller must give back with grs_leave; false leaves the depth as it
// was. A thread already inside succeeds at once, and a timeout of 0 or less means a single try.
bool grs_try_enter(int timeout_ms)
{
  auto hook = zarvo_profiler_reg_lock_time;
  const int64_t t0 = hook ? ref_time_ticks() : 0;
  // A wall-clock deadline, as the critical sections take it (and as thread
  // checkers follow it).
  const bool ok =
      grs_depth || gameResCritSec.try_lock() ||
      (timeout_ms > 0 && gameResCritSec.try_lock_until(std::chrono::system_clock::now() + std::chrono::milliseconds(timeout_ms)));
  if (ok) grs_depth++;
  if (hook) hook(nullptr, 0, (unsigned)get_time_usec(t0));
  return ok;
}

int grs_full_leave()
{
  // Read before the loop brings it to 0: the caller hands this count to grs_reenter to get the
  // same nesting back. A thread that held nothing gets 0, and re-entering 0 times does nothing.
  const int d = grs_depth;
  while (grs_depth > 0) grs_leave();
  return d;
}

void grs_reenter(int depth)
{
  for (int i = 0; i < depth; i++) grs_enter();
}

String class_name_text(unsigned class_id)
{
  if (GameResourceFactory *f = find_factory(class_id)) return String(f->getResClassName());
  return String(0, "<classId=0x%X>", class_id);
}

String res_name(int id)
{
  String s;
  get_game_resource_name(id, s);
  return s;
}

// Makes t[id] a valid slot and fills the new ones with -1. With size and capacity 4, id 9 reserves
// 10 (twice 4 is too small) and sets t[4] to t[9]; id 4 reserves 8, so ids that grow one by one do
// not reallocate each time.
void cover_index(Tab<int> &t, int id)
{
  if (id < (int)t.size()) return;
  if (id >= t.capacity()) t.reserve(t.capacity() * 2 > id + 1 ? t.capacity() * 2 : id + 1);
  const int at = t.append(id + 1 - (int)t.size());
  for (int i = at; i < (int)t.size(); i++) t[i] = -1;
}

void free_unused_resources(bool forced)
{
  GameResAutoLock lock;
  bool any = false;
  for (GameResPackInfo &p : packInfo)
    if (p.refCount <= 0)
    {
      // The next demand must go through loadPack and read the records again; with the flag still
      // set, loadGameResPack would only run processGrData. The parsed descriptor in grData is
      // kept.
      p.loaded = false;
      any = true;
    }
  // While every pack is referenced, no factory is asked at all.
  if (!any) return;
  // Freeing one resource can drop the last reference to another whose factory was already passed,
  // so the passes go on until one frees nothing.
  for (bool freed = true; freed;)
  {
    freed = false;
    for (int i = (int)factories.size() - 1; i >= 0; i--)
      if (factories[i]->freeUnusedResources(forced, false)) freed = true;
  }
}
} // namespace gameresprivate

using namespace gameresprivate;

namespace
{
// A managed texture standing for a game resource: a '*' followed by the
// name's end or by '?' (where texture metadata starts).
bool is_gameres_tex_name(const char *name)
{
  // Each '*' is tried in turn: "wall*" and "a*b*" match, "a*b" does not. A null name gives false.
  for (const char *p = name ? strchr(name, '*') : nullptr; p; p = strchr(p + 1, '*'))
    if (!p[1] || p[1] == '?') return true;
  return false;
}

// The class id of a resource: the hook, else the tables; 0 when unknown.
unsigned class_of(int res_id)
{
  unsigned c = 0;
  if (gamereshooks::on_get_game_res_class_id && gamereshooks::on_get_game_res_class_id(res_id, c)) return c;
  const GameResInfo *g = find_gr(res_id);
  return g ? rgrInfo[g->rgrIdx].classId : 0;
}

// Offers the pointer to each factory's releaseGameResource until one takes it.
bool release_by_factories(GameResource *res)
{
  for (GameResourceFactory *f : factories)
    if (f->releaseGameResource(res)) return true;
  return false;
}
} // namespace

// ---- version and lock --------------------------------------------------------

void set_gameres_sys_ver(int ver)
{
  // Any other value leaves sysVer unchanged. With version 2 the reference calls by pointer first
  // look for a texture id in the pointer.
  if (ver != 1 && ver != 2)
  {
    ZAR_ASSERT_FAIL("ver==1||ver==2");
    return;
  }
  sysVer = ver;
}

int get_gameres_sys_ver()
{
  return sysVer;
}

bool control_gameres_critical_section(bool enter, int timeout_ms)
{
  // When this returns false the lock was not taken, and the caller must not make the matching call
  // with enter false.
  if (enter) return grs_try_enter(timeout_ms);
  grs_leave();
  return true;
}

bool is_ignoring_unavailable_resources()
{
  return ignoreUnavailable;
}

// ---- factories -------------------------------------------------------------------

void add_factory(GameResourceFactory *f)
{
  if (!f) return;
  for (GameResourceFactory *g : factories)
    if (g == f) return;
  // One factory per class id, so a lookup by class has a single answer. The same pointer added
  // twice was already let through silently above.
  if (GameResourceFactory *g = find_factory(f->getResClassId()))
  {
    ZAR_FATAL("Conflicting GameResourceFactory id 0x%X for %s (%p) and %s (%p)", f->getResClassId(), g->getResClassName(), g,
              f->getResClassName(), f);
    return;
  }
  factories.push_back(f, 16);
  factoryIds.push_back(f->getResClassId(), 16);
}

void remove_factory(GameResourceFactory *f)
{
  if (!f) return;
  for (int i = 0; i < (int)factories.size(); i++)
    if (factories[i] == f)
    {
      // Erasing from both arrays keeps them parallel and keeps the order in which pointers are
      // offered to the remaining factories.
      factories.erase(i);
      factoryIds.erase(i);
      return;
    }
}

GameResourceFactory *find_gameres_factory(unsigned class_id)
{
  return find_factory(class_id);
}

const char *get_resource_type_name(unsigned class_id)
{
  GameResourceFactory *f = find_factory(class_id);
  return f ? f->getResClassName() : nullptr;
}

// ---- names and ids -----------------------------------------------------------------

void get_game_resource_name(int id, String &out)
{
  if (id == -1)
  {
    out = "<null>";
    return;
  }
  if (const char *n = resNameMap.getNameSlow(id))
    out = n;
  else
    out.printf(0, "<id=%d>", id);
}

void get_real_game_res_name(int id, String &out)
{
  if (id == -1)
  {
    out = "<null>";
    return;
  }
  // Unlike get_game_resource_name, the hook gets a chance to name the id before the "<id=57>" form
  // is used.
  if (const char *n = resNameMap.getNameSlow(id))
    out = n;
  else if (!gamereshooks::on_get_res_name || !gamereshooks::on_get_res_name(id, out))
    out.printf(0, "<id=%d>", id);
}

int get_real_game_res_id(int res_id)
{
  int r = -1;
  if (gamereshooks::on_get_real_game_res_id && gamereshooks::on_get_real_game_res_id(res_id, r)) return r;
  const GameResInfo *g = find_gr(res_id);
  return g ? rgrInfo[g->rgrIdx].realResId : -1;
}

unsigned get_game_res_class_id(int res_id)
{
  return class_of(res_id);
}

unsigned get_resource_type_id(const char *name)
{
  const int id = resNameMap.addNameId(name);
  return id < 0 ? 0 : class_of(id);
}

String get_real_res_name(const String &name)
{
  // A linear walk: the first entry spelled exactly like the name decides, and a name with no entry
  // gives an empty string.
  for (const GameResInfo &g : grInfo)
  {
    const char *n = resNameMap.getNameSlow(g.resId);
    if (!n || strcmp(n, name.str()) != 0) continue;
    const int real = get_real_game_res_id(g.resId);
    // Tested here because get_real_game_res_name would turn -1 into "<null>".
    if (real < 0) return String();
    String out;
    get_real_game_res_name(real, out);
    return out;
  }
  return String();
}

void get_loaded_game_resource_names(DynTab<String> &out)
{
  // Appends to what out already holds, and takes every entry of grInfo whether or not its pack has
  // been read.
  for (const GameResInfo &g : grInfo) get_game_resource_name(g.resId, out.emplace_back());
}

void repack_real_game_res_id_table()
{
  resNameMap.repack();
}

// ---- by resource id ------------------------------------------------------------------

GameResource *get_game_resource(int res_id)
{
  if (res_id == -1) return nullptr;
  GameResource *res = nullptr;
  // A hook that returns true has the last word, even if it left res null.
  if (gamereshooks::on_get_game_resource && gamereshooks::on_get_game_resource(res_id, factories, res)) return res;
  const GameResInfo *g = find_gr(res_id);
  if (!g)
  {
    grs_log("missing resource %s", res_name(res_id));
    return nullptr;
  }
  const unsigned cls = rgrInfo[g->rgrIdx].classId;
  GameResourceFactory *f = find_factory(cls);
  if (!f)
  {
    missing_factory("No GameResourceFactory for classId 0x%X", cls);
    return nullptr;
  }
  return f->getGameResource(res_id);
}

void release_game_resource(int res_id)
{
  if (gamereshooks::on_release_game_resource && gamereshooks::on_release_game_resource(res_id, factories)) return;
  // A class without a factory is passed over silently here, while an unrecognized pointer in the
  // overload below is fatal.
  if (GameResourceFactory *f = find_factory(class_of(res_id))) f->releaseGameResource(res_id);
}

// ---- by pointer ------------------------------------------------------------------------

void game_resource_add_ref(GameResource *res)
{
  if (gameres_ptr_is_none(res)) return;
  // A texture is counted by the texture manager, without gameResCritSec. A texture id whose name
  // lacks the game-resource mark is logged and then offered to the factories like any other
  // pointer.
  if (const int tex = sysVer == 2 ? gameres_ptr_tex_id(res) : 0)
  {
    const char *name = get_managed_texture_name(tex);
    if (is_gameres_tex_name(name))
    {
      acquire_managed_tex(tex);
      return;
    }
    grs_log("strange game_resource_add_ref(%p), name=%s", res, name);
  }
  GameResAutoLock lock;
  for (GameResourceFactory *f : factories)
    if (f->addRefGameResource(res)) return;
  ZAR_FATAL("res %p is not recognized by factories in game_resource_add_ref()", res);
}

void release_gameres_or_texres(GameResource *res)
{
  if (gameres_ptr_is_none(res)) return;
  if (const int tex = sysVer == 2 ? gameres_ptr_tex_id(res) : 0)
  {
    const char *name = get_managed_texture_name(tex);
    if (is_gameres_tex_name(name))
    {
      // With no reference left, the call is logged and the release skipped. In both cases the
      // pointer has been dealt with and the factories are not asked.
      const int rc = get_managed_texture_refcount(tex, -1);
      if (rc < 1)
        grs_log("trying to release_game_resource(%p), tex=%s, refCount=%d", res, name, rc);
      else
        release_managed_tex(tex);
      return;
    }
    grs_log("strange release_game_resource(%p), name=%s", res, name);
  }
  GameResAutoLock lock;
  if (!release_by_factories(res)) ZAR_FATAL("res %p is not recognized by factories in release_gameres_or_texres()", res);
}

// Takes no texture path, whatever sysVer is: a pointer that stands for a managed texture belongs
// in release_gameres_or_texres.
void release_game_resource(GameResource *res)
{
  if (!res) return;
  GameResAutoLock lock;
  if (!release_by_factories(res)) ZAR_FATAL("res %p is not recognized by factories in release_game_resource()", res);
}

bool is_game_resource_valid(GameResource *res)
{
  // The answer can go stale as soon as this lock is left, unless the caller is itself inside
  // gameResCritSec, which nests.
  GameResAutoLock lock;
  for (GameResourceFactory *f : factories)
    if (f->checkResPtr(res)) return true;
  return false;
}

// ---- by name ----------------------------------------------------------------------------

GameResource *get_game_resource(GameResHandle handle, bool no_factory_fatal)
{
  // Held across both steps, so that another thread cannot change noFactoryFatal between setting it
  // and the lookup.
  GameResAutoLock lock;
  noFactoryFatal = no_factory_fatal;
  return get_game_resource(gamereshooks::aux_game_res_handle_to_id(handle, 0));
}

GameResource *get_game_resource_ex(GameResHandle handle, unsigned class_id)
{
  GameResAutoLock lock;
  noFactoryFatal = false;
  int id;
  const GameResInfo *g;
  if (gamereshooks::resolve_res_handle)
    g = find_gr(id = gamereshooks::aux_game_res_handle_to_id(handle, class_id));
  else
  {
    // The conversion of aux_game_res_handle_to_id, finding the entry once.
    const char *name = (const char *)handle;
    g = find_gr(id = name && *name ? resNameMap.addNameId(name) : -1);
    // An entry of another class counts as not found, and the hook below is then asked with id -1
    // too. Class ids 0 and 0xFFFFFFFF switch this filter off.
    if (class_id && class_id != 0xFFFFFFFFu && (!g || g->classId != class_id)) g = find_gr(id = -1);
  }
  GameResource *res = nullptr;
  if (gamereshooks::on_get_game_resource && gamereshooks::on_get_game_resource(id, factories, res)) return res;
  // Class id 0 passed the filter above but ends here: without a class only the hook can supply the
  // resource.
  if (!g || !class_id || g->classId != class_id) return nullptr;
  GameResourceFactory *f = find_factory(class_id);
  return f ? f->getGameResource(id) : nullptr;
}

void release_game_resource(GameResHandle handle)
{
  GameResAutoLock lock;
  if (gamereshooks::on_release_game_res2 && gamereshooks::on_release_game_res2(handle, factories)) return;
  release_game_resource(gamereshooks::aux_game_res_handle_to_id(handle, 0));
}

bool is_game_resource_loaded(GameResHandle handle, unsigned class_id, bool wait)
{
  // Without wait, false may only mean that another thread holds the lock at this moment.
  if (wait)
    grs_enter();
  else if (!grs_try_enter(0))
    return false;
  bool loaded = false;
  const int id = gamereshooks::aux_game_res_handle_to_id(handle, class_id);
  if (const GameResInfo *g = find_gr(id))
  {
    // With a class id, only that class's factory is asked, and only if the entry has that class;
    // with 0, each factory is asked until one says yes.
    if (class_id)
    {
      GameResourceFactory *f = rgrInfo[g->rgrIdx].classId == class_id ? find_factory(class_id) : nullptr;
      loaded = f && f->isResLoaded(id);
    }
    else
      for (GameResourceFactory *f : factories)
        if (f->isResLoaded(id))
        {
          loaded = true;
          break;
        }
  }
  grs_leave();
  return loaded;
}

// ---- freeing and reset ------------------------------------------------------------------

void free_unused_game_resources()
{
  free_unused_resources(false);
}

void free_unused_game_resources_mt()
{
  grs_log("GRP unload - start");
  const unsigned frame0 = zarvo_frame_no;
  const int64_t t0 = ref_time_ticks();
  for (;;)
  {
    grs_enter();
    bool any = false;
    // Repeated in every round, since reference counts may have changed while the lock was free.
    for (GameResPackInfo &p : packInfo)
      if (p.refCount <= 0)
      {
        p.loaded = false;
        any = true;
      }
    bool freed = false;
    // Stops at the first factory that freed something, to keep each hold of the lock short. The
    // next round starts again from the last factory, and a round that frees nothing ends the work.
    for (int i = (int)factories.size() - 1; any && i >= 0 && !freed; i--) freed = factories[i]->freeUnusedResources(false, true);
    grs_leave();
    if (!freed) break;
    // Slept outside the lock, so that other threads can get in between rounds.
    sleep_msec(30);
  }
  const int ms = get_time_usec(t0) / 1000;
  if (ms <= 0)
  {
    grs_log("GRP unload - end");
    return;
  }
  // The frame in progress counts, so the divisor is at least 1: 95 ms from frame 100 to frame 102
  // is 3 frames, and 31.67 rounds to 32 ms per frame.
  const int frames = int(zarvo_frame_no - frame0) + 1;
  grs_log("GRP unloaded: %i ms, %i frame%s (%i ms per frame)", ms, frames, frames > 1 ? "s" : "", int(float(ms) / frames + 0.5f));
}

void reset_game_resources()
{
  // With every count at 0, the freeing below treats all packs as unused.
  for (GameResPackInfo &p : packInfo) p.refCount = 0;
  free_unused_resources(false);
  for (int i = (int)factories.size() - 1; i >= 0; i--)
  {
    factories[i]->reset();
    // Whatever this reset let go is freed before the next factory is reset.
    free_unused_resources(false);
  }

  // The descriptors go with their packs: nothing points into them.
  for (GameResPackInfo &p : packInfo)
  {
    memfree_anywhere(p.fileName);
    delete p.grData;
    p.dropScanNameIds();
  }
  // These tables point at each other by index and by name id, so they are emptied together and
  // before the name map. The registered factories and sysVer stay.
  packInfo.clear();
  loadedPacksList.clear();
  rgrInfo.clear();
  grInfo.clear();
  grInfoRefs.clear();
  resId_to_grInfo.clear();
  realResId_to_rgrInfo.clear();
  realResId_to_packId.clear();

  resNameMap.reset();

  reqResBits.freeStorage();
  reqResList.reset();

  grp_load_enabled = 1;
  one_grp_load_enabled = OGLE_ALWAYS;
  restorePoint[0] = restorePoint[1] = restorePoint[2] = -1;
}
