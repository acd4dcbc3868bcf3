// The game-resource system's tables and state, shared by the registry, the
// pack scanner and the pack loader (all process-wide, defined in
// gameResources.cpp).
//
// Ids: a resource id and a real resource id are ids of names in resNameMap
// (they share one id space); a pack id is an index in packInfo, in scanning
// order. Tables:
//   packInfo    one entry per scanned pack;
//   rgrInfo     one entry per real resource {class id, real resource id, pack
//               holding its data (-1 while none does)}, unique per (class id,
//               real resource id);
//   grInfo      one entry per game resource {resource id, its rgrInfo index,
//               the pack describing it, its references in grInfoRefs},
//               unique per resource id;
//   grInfoRefs  the references of all game resources, resource ids or -1;
//               at most 0x10000 in all, since an entry keeps 16-bit indices;
//   resId_to_grInfo, realResId_to_rgrInfo, realResId_to_packId: indexed by
//               id, -1 where nothing is known.
// Scanning appends to these tables; nothing else changes them until a reset
// (or a restore point cuts them back). Loading only reads them.
//
// Locks: gameResCritSec (recursive) guards the factories, the loading state
// and the packs' descriptors and flags; grpLoadCritSec is held while one pack
// loads and is always taken before gameResCritSec; a thread waiting for it
// releases gameResCritSec completely first. gameResCritSec is a plain mutex
// made recursive by each thread's depth in it (grs_enter and its siblings):
// only a thread's first entry touches the mutex.
#pragma once

#include "gameResNames.h"
#include "grpData.h"

#include <gameRes/gameResources.h>
#include <generic/zar_tab.h>
#include <kernel/fatal.h>
#include <kernel/log.h>
#include <osApiWrappers/critSec.h>
#include <util/bitarray.h>
#include <util/fastIntList.h>

#include <stdint.h>

#include <mutex>
#include <vector>

class DataBlock;
class IGenLoad;

namespace gameresprivate
{
struct GameResPackInfo
{
  char *fileName;                  // strmem copy
  gamerespackbin::GrpData *grData; // the descriptor, read at the first load and kept
  int refCount;
  bool loaded;         // the pack's data were read since the flag was last cleared
  bool failed;         // its data could not be read: it is not tried again
  bool partly;         // the restriction left some of its records unread
  const char *memData; // when set, the pack's bytes (in place of a file)
  int memSize;
  // The ids the scan gave the name table, until the descriptor is read: the
  // loader only checks that they still name the same names (midmem).
  int *scanNameIds = nullptr;
  int scanNameCnt = 0;

  void dropScanNameIds()
  {
    if (scanNameIds) midmem->free(scanNameIds);
    scanNameIds = nullptr;
    scanNameCnt = 0;
  }

  // Reads the descriptor (once) and the data records this pack owns, then
  // creates its game resources; false when the pack failed.
  bool loadPack(int pack_id);
  // Creates the game resources this pack describes; false without descriptor.
  bool processGrData(int pack_id);
  // Appends the references the pack lists for the resource.
  void addRefResIds(int pack_id, int res_id, Tab<int> &out);
};

struct RealGameResInfo
{
  unsigned classId;
  int realResId;
  int packId;
};

struct GameResInfo
{
  int resId;
  int rgrIdx;
  int packId;
  uint16_t firstRef, numRefs;
  // Copies of rgrInfo[rgrIdx]'s class id and real resource id (which never
  // change), so that following references reads one entry per resource.
  unsigned classId;
  int realResId;
};

extern ZarvoGameResNames resNameMap;
extern Tab<GameResPackInfo> packInfo;
extern Tab<RealGameResInfo> rgrInfo;
extern Tab<GameResInfo> grInfo;
extern Tab<int> grInfoRefs;
extern Tab<int> resId_to_grInfo, realResId_to_rgrInfo, realResId_to_packId;
extern Tab<GameResourceFactory *> factories;
// Each factory's class id, beside `factories`: finding a factory by class
// then makes no virtual call per factory.
extern Tab<unsigned> factoryIds;

extern int sysVer;
extern bool noFactoryFatal; // the missing-factory policy
extern std::timed_mutex gameResCritSec;
extern WinCritSec grpLoadCritSec;

// Loading state.
extern Tab<int> loadedPacksList; // packs loaded by the current outermost load
extern bool nestedLoad;
extern int creatingRealResId; // the real resource whose game resource is being created, -1
// Game resources being created, innermost last: a vector, since its pop is
// one decrement where a Tab moves the (empty) tail.
extern std::vector<int> creatingResIds;
enum
{
  OGLE_ALWAYS = 0,
  OGLE_ONE_PACK = 1,
  OGLE_NOT_ENABLED = 2,
};
extern int grp_load_enabled;
extern int one_grp_load_enabled;
extern bool finerLoad, ignoreUnavailable;
extern bool gameResPatchInProgress;

// The required-resource restriction: on while reqResBits has bits.
extern Bitarray reqResBits;
extern FastIntList reqResList;
inline bool restriction_on()
{
  return reqResBits.size() != 0;
}

// Scanning: the available-files list (null: no filter) and the recorder.
extern FastNameMap *availableFiles;
extern DataBlock *recListBlk;
extern const char *gameResPrefix, *ddsxTexPrefix;
extern int curRelFnOfs;

// The DDSx texture packs the scanner loaded, in order (strmem copies).
extern Tab<char *> ddsxPackList;

// Restore point: counts of packInfo, rgrInfo, grInfo, grInfoRefs and the DDSx
// pack list; a negative pack count means none is set.
extern int restorePoint[5];

// ---- gameResCritSec with this thread's depth ------------------------------

// The calling thread's depth in gameResCritSec: nested entries only count,
// and leaving completely needs no unlock the thread does not own.
extern constinit thread_local int grs_depth;
// An entry while the lock-time profiler listens.
void grs_enter_profiled(void (*hook)(const char *, int, unsigned));
// Every get and release by name or pointer enters twice: the plain entry and
// the last leave are inline.
inline void grs_enter()
{
  if (auto hook = zarvo_profiler_reg_lock_time) [[unlikely]]
    return grs_enter_profiled(hook);
  if (!grs_depth) gameResCritSec.lock();
  grs_depth++;
}
bool grs_try_enter(int timeout_ms);
inline void grs_leave()
{
  if (grs_depth <= 0) return;
  if (!--grs_depth) gameResCritSec.unlock();
}
// Leaves completely; returns the depth it had.
int grs_full_leave();
void grs_reenter(int depth);
struct GameResAutoLock
{
  GameResAutoLock() { grs_enter(); }
  ~GameResAutoLock() { grs_leave(); }
  GameResAutoLock(const GameResAutoLock &) = delete;
  GameResAutoLock &operator=(const GameResAutoLock &) = delete;
};

// ---- lookups ---------------------------------------------------------------

inline const GameResInfo *find_gr(int res_id)
{
  if (res_id < 0 || res_id >= (int)resId_to_grInfo.size()) return nullptr;
  const int i = resId_to_grInfo[res_id];
  return i >= 0 ? &grInfo[i] : nullptr;
}
// Inline: a pack's loader asks twice per resource.
inline GameResourceFactory *find_factory(unsigned class_id)
{
  if (!class_id) return nullptr;
  for (int i = 0; i < (int)factoryIds.size(); i++)
    if (factoryIds[i] == class_id) return factories[i];
  return nullptr;
}
// The factory's class name, or "<classId=0x%X>".
String class_name_text(unsigned class_id);
String res_name(int id);
// Grows an index array to cover `id`, new slots -1.
void cover_index(Tab<int> &t, int id);

template<typename... A> inline void grs_log(const char *fmt, const A &...a)
{
  logmessage(LOGTAG_GRSS, fmt, a...);
}
// A missing factory: fatal under the missing-factory policy, else logged.
template<typename... A> inline void missing_factory(const char *fmt, const A &...a)
{
  if (noFactoryFatal)
    ZAR_FATAL(fmt, a...);
  else
    grs_log(fmt, a...);
}

// Frees unused resources (packs with refCount <= 0 lose their loaded flag,
// then the factories, last first, until a pass frees nothing).
void free_unused_resources(bool forced);

// ---- packs ---------------------------------------------------------------

// Logs "Corrupt file: <why>" and throws the stream error `why` (a literal).
[[noreturn]] void grp_corrupt(const char *why);

// A pack whose needed ranges come to at most this many bytes is read with
// one positioned read per range; a larger one through the read-ahead reader.
extern int64_t grp_direct_read_max;

// The stream the loader is handing to createRealGameResource, a
// MemGeneralLoadCB over exactly one record, or null: a factory may read that
// record in place.
extern constinit thread_local IGenLoad *record_in_memory;
// While the loader hands a factory a real resource (createRealGameResource)
// or has it make a game resource (createGameResource): how many more of
// that factory's class the pack holds, this one included, so that the
// factory can make room for all at once; 0 when not known.
extern constinit thread_local int pack_items_coming;

// Registers a pack's resources without loading it.
void scanGameResPack(const char *path);
// Reads `len` bytes of a record into `out` in steps, so that a length from
// outside past the record's end costs no more than the record; throws
// LoadException (with `what`) when the stream ends first.
void read_record_bytes(IGenLoad &crd, int len, Tab<char> &out, const char *what);
// The same for a pack held in memory (the bytes must outlive the pack entry).
void scanGameResPackData(const char *path, const void *data, int size);
// Loads one pack once within the current operation, or only creates its game
// resources when its data are present; res_id names the resource in messages.
void loadGameResPack(int pack_id, int res_id);
// The recorder's block for a scanned pack, or null.
DataBlock *getDestBlock(const char *path, bool game_res);
// False when an available-files list exists and lacks the (simplified) path.
bool is_available_file(const char *path);
// Loads one DDSx texture pack and records its game-resource textures.
void scanDdsxTexPack(const char *path);
// Marks the references of a required resource; false when one cannot be
// found. class_id: the class of the resource referring to rid (0xFFFFFFFF: none).
bool addReqResListReferences(int rid, unsigned class_id);
} // namespace gameresprivate
