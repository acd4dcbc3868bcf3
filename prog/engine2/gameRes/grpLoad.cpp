// Loading GRP2 packs on demand: the loading path with its locks and
// switches, reading a pack's descriptor once and the data records it owns
// in at most 64 ranges, and creating its game resources. A pack whose ranges
// are small is read with one positioned read per range into one buffer; a
// larger one goes through the read-ahead reader, limited to those ranges.
//
// A pack whose data cannot be read is marked failed and is not read again;
// a factory only ever sees a record read in full, through a stream that
// holds exactly that record.
#include "gameResPriv.h"

#include <gameRes/gameResHooks.h>
#include <ioSys/fastSeqRead.h>
#include <ioSys/memIo.h>
#include <ioSys/virtualRomFs.h>
#include <kernel/refTime.h>
#include <osApiWrappers/asyncRead.h>
#include <osApiWrappers/directory.h>
#include <osApiWrappers/process.h>

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <memory>

using namespace gamerespackbin;

namespace gameresprivate
{
int64_t grp_direct_read_max = 16 << 20;
constinit thread_local IGenLoad *record_in_memory = nullptr;
constinit thread_local int pack_items_coming = 0;

namespace
{
enum
{
  MAX_RANGES = 64,
  RANGE_GAP = 0x8000,
  MAX_BACK_SEEK = 0x8000,
};

// How many items of each class are still to come, counted down as each is
// handed over; a pack holds a few classes.
class ItemsComing
{
public:
  void add(unsigned class_id)
  {
    for (Count &c : counts)
      if (c.classId == class_id)
      {
        c.left++;
        return;
      }
    counts.push_back(Count{class_id, 1});
  }
  // The count of the class including this item, then one less.
  int take(unsigned class_id)
  {
    for (Count &c : counts)
      if (c.classId == class_id) return c.left > 0 ? c.left-- : 0;
    return 0;
  }

private:
  struct Count
  {
    unsigned classId;
    int left;
  };
  Tab<Count> counts{tmpmem};
};

// pack_items_coming for one call into a factory.
struct ItemsComingFor
{
  const int outer = pack_items_coming;
  explicit ItemsComingFor(int n) { pack_items_coming = n; }
  ~ItemsComingFor() { pack_items_coming = outer; }
};

// With finer loading, other threads get into gameResCritSec between resources.
void let_others_in()
{
  if (!finerLoad) return;
  const int depth = grs_full_leave();
  sleep_msec(0);
  grs_reenter(depth);
}

bool being_created(int res_id)
{
  for (int id : creatingResIds)
    if (id == res_id) return true;
  return false;
}

// A pack file read with positioned reads: the descriptor comes through it,
// and the ranges of a small pack.
class PackFileLoad final : public IBaseLoad
{
public:
  ~PackFileLoad() override { close(); }
  // False for a missing or empty file.
  bool open(const char *fname)
  {
    const char *real = fname ? zf_get_real_name(fname, true) : nullptr;
    fd = real ? zfa_open_for_read(real, 1) : 0;
    if (!fd) return false;
    chunk = zfa_chunk_size(real);
    size = zfa_file_length(fd);
    name = fname;
    return size > 0;
  }
  // Reads up to `len` bytes at file offset `at`; the count read.
  int readAt(int at, char *dst, int len)
  {
    int got = 0;
    while (got < len)
    {
      const ssize_t n = pread(fd, dst + got, size_t(len - got), off_t(at) + got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += int(n);
    }
    return got;
  }
  void read(void *ptr, int n) override
  {
    if (tryRead(ptr, n) != n) throw LoadException("read error", pos);
  }
  int tryRead(void *ptr, int n) override
  {
    if (n > size - pos) n = size - pos;
    if (n <= 0) return 0;
    const int got = readAt(pos, (char *)ptr, n);
    pos += got;
    return got;
  }
  void close()
  {
    zfa_close(fd);
    fd = 0;
  }
  int tell() override { return pos; }
  void seekto(int p) override
  {
    if (p < 0 || p > size) throw LoadException("seek out of range", pos);
    pos = p;
  }
  void seekrel(int ofs) override { seekto(pos + ofs); }
  const char *getTargetName() override { return name ? name : ""; }

  int fd = 0, size = 0, chunk = 1, pos = 0;
  const char *name = nullptr;
};

// The stream over one record in memory, pointed at each record in turn.
class RecordLoad final : public MemGeneralLoadCB
{
public:
  ~RecordLoad() override { assign(nullptr, 0); }
  void assign(const char *data, int size)
  {
    dataptr = data && size > 0 ? (char *)data : nullptr;
    datasize = dataptr ? size : 0;
    curptr = 0;
    blocks.clear();
  }
};

// Reads the header and the loader's descriptor, from the pack's header cache
// in the images when it counts, else from the pack.
GrpData *read_descriptor(GameResPackInfo &pack, IGenLoad &crd, int64_t file_size, bool use_cache)
{
  const char *path = pack.fileName;
  String cacheName(0, "%scache.bin", path);
  GenSlice<const char> cache = use_cache ? vromfs_get_file_data(cacheName.str()) : GenSlice<const char>();
  Tab<char> block(tmpmem);
  uint32_t descSize;
  const char *bad = cache.data() ? grp_bad_cache(cache.data(), cache.size(), 1) : "";
  if (!bad)
  {
    descSize = grp_rd32(cache.data() + 4);
    block.append(int(HDR_SIZE + descSize)); // filled whole below
    memcpy(block.data(), cache.data(), block.size());
  }
  else
  {
    if (*bad) logerr("ignoring GRP cache %s (%s)", cacheName.str(), bad);
    uint32_t hdr[4];
    crd.read(hdr, sizeof(hdr));
    if (hdr[0] != GRP2_LABEL)
    {
      grs_log("no GRP2 label (hdr: 0x%x 0x%x 0x%x 0x%x)", hdr[0], hdr[1], hdr[2], hdr[3]);
      throw IGenLoad::LoadException("no GRP2 label", crd.tell());
    }
    if (int64_t(HDR_SIZE) + hdr[3] != file_size)
    {
      grs_log("Corrupt file: hdr+restFileSize=%u != filesz=%d", unsigned(HDR_SIZE + hdr[3]), int(file_size));
      throw IGenLoad::LoadException("Corrupt file: restFileSize", crd.tell());
    }
    descSize = hdr[1];
    if (int64_t(HDR_SIZE) + descSize > file_size) grp_corrupt("descriptor past the file's end");
    block.append(int(HDR_SIZE + descSize)); // filled whole below
    memcpy(block.data(), hdr, HDR_SIZE);
    crd.read(block.data() + HDR_SIZE, int(descSize));
  }

  // The names are those the scan met unless the file changed since: the
  // scan's ids stand when each still names its name, else all are looked up.
  // Names spelled as the scan found them are checked and compared in one
  // walk; any other spelling, and any fault, takes the full way.
  const int *scanIds = pack.scanNameIds;
  const int scanCnt = pack.scanNameCnt;
  const bool known =
      scanIds && resNameMap.withNames([&](auto name_of)
                                      { return grp_names_match(block.data(), descSize, file_size, scanIds, scanCnt, name_of); });
  GrpData *g = new GrpData;
  GrpDesc d(g->realRes.getMem());
  if (const char *why = parse_grp_desc(block.data(), descSize, file_size, false, d, known))
  {
    delete g;
    grp_corrupt(why);
  }
  if (known)
    g->nameIds.append(scanCnt, scanIds);
  else
  {
    g->nameIds.append(d.names.size());
    if (scanCnt == d.names.size() && resNameMap.idsName(d.names.data(), d.names.size(), scanIds))
      memcpy(g->nameIds.data(), scanIds, sizeof(int) * d.names.size());
    else
      resNameMap.addNameIds(d.names.data(), d.names.size(), g->nameIds.data());
  }
  pack.dropScanNameIds();
  g->realRes = std::move(d.realRes);
  g->gameRes = std::move(d.gameRes);
  return g;
}

// The pack holding the data of the real resource (class id, id). The index
// arrays know one entry per id; another class of the same name takes a search.
int real_owner(unsigned class_id, int real_res_id)
{
  const int hint = real_res_id < (int)realResId_to_rgrInfo.size() ? realResId_to_rgrInfo[real_res_id] : -1;
  if (hint >= 0 && rgrInfo[hint].classId == class_id) return realResId_to_packId[real_res_id];
  for (const RealGameResInfo &r : rgrInfo)
    if (r.realResId == real_res_id && r.classId == class_id) return r.packId;
  return -1;
}

struct Plan
{
  struct Rec
  {
    int idx, realResId;
  };
  Tab<Rec> recs{tmpmem};
  Tab<FastSeqReader::Range> ranges{tmpmem};
  int64_t bytes = 0, waste = 0, wasteRanges = 0;
  bool restricted = false; // the restriction kept a record of this pack unread
};

// The records this pack must read: those with data that the restriction
// allows and whose real resource this pack owns, gathered into ranges.
void plan_reads(const GrpData &g, int pack_id, Plan &plan)
{
  plan.recs.reserve((int)g.realRes.size());
  for (int j = 0; j < (int)g.realRes.size(); j++)
  {
    const RealResRec &r = g.realRes[j];
    const int rid = g.nameId(r.nameIdx);
    if (!r.dataOfs || rid < 0) continue;
    if (real_owner(r.classId, rid) != pack_id) continue;
    if (restriction_on() && !reqResBits.get(rid))
    {
      plan.restricted = true;
      continue;
    }
    plan.recs.push_back(Plan::Rec{j, rid});
    plan.bytes += r.dataEnd - r.dataOfs;
    const int start = (int)r.dataOfs, end = (int)r.dataEnd;
    if (plan.ranges.empty())
    {
      plan.ranges.push_back(FastSeqReader::Range{start, end});
      continue;
    }
    FastSeqReader::Range &last = plan.ranges.back();
    if (start > last.end + RANGE_GAP && plan.ranges.size() < MAX_RANGES)
    {
      plan.ranges.push_back(FastSeqReader::Range{start, end});
      continue;
    }
    if (start > last.end)
    {
      plan.waste += start - last.end;
      if (plan.ranges.size() == MAX_RANGES) plan.wasteRanges += start - last.end;
    }
    if (end > last.end) last.end = end;
  }
}
} // namespace

bool GameResPackInfo::loadPack(int pack_id)
{
  const int64_t t0 = ref_time_ticks();
  GenSlice<const char> img = memData ? GenSlice<const char>(memData, memSize) : vromfs_get_file_data(fileName);
  const bool fromImage = img.data() != nullptr;
  InPlaceMemLoadCB memCrd(img.data(), (int)img.size());
  PackFileLoad file;
  if (!fromImage && !file.open(fileName))
  {
    logerr("Can't open GameResPack file %s", fileName);
    failed = true;
    return false;
  }
  grs_log("loading GRP %s", fileName);
  const int64_t fileSize = fromImage ? img.size() : file.size;

  Plan plan;
  bool ok = true;
  std::unique_ptr<FastSeqReader> ahead; // a large pack's records
  try
  {
    if (!grData) grData = read_descriptor(*this, fromImage ? (IGenLoad &)memCrd : (IGenLoad &)file, fileSize, !memData);
    plan_reads(*grData, pack_id, plan);

    // A small pack's ranges lie back to back in `direct`; `valid` bytes of
    // each arrived (fewer when the file shrank since its descriptor was read).
    int64_t rangeBytes = 0;
    for (const FastSeqReader::Range &g : plan.ranges) rangeBytes += g.end - g.start;
    Tab<char> direct(tmpmem);
    Tab<int> at(tmpmem), valid(tmpmem);
    if (!fromImage && !plan.recs.empty())
    {
      if (rangeBytes <= grp_direct_read_max)
      {
        direct.append(int(rangeBytes)); // left unset: the reads fill it
        at.resize(plan.ranges.size());
        valid.resize(plan.ranges.size());
        int o = 0;
        for (int k = 0; k < (int)plan.ranges.size(); k++)
        {
          const FastSeqReader::Range &g = plan.ranges[k];
          at[k] = o;
          valid[k] = file.readAt(g.start, direct.data() + o, g.end - g.start);
          o += g.end - g.start;
        }
      }
      else
      {
        ahead.reset(new FastSeqReader);
        ahead->assignFile((void *)(intptr_t)file.fd, fileName, file.size, file.chunk, MAX_BACK_SEEK);
        ahead->setRangesOfInterest(plan.ranges.data(), plan.ranges.size());
        ahead->seekto(plan.ranges[0].start);
      }
    }
    ItemsComing coming;
    for (const Plan::Rec &n : plan.recs) coming.add(grData->realRes[n.idx].classId);
    Tab<char> rec(tmpmem);
    RecordLoad record;
    int k = 0; // the range holding the record, for a small pack
    for (const Plan::Rec &n : plan.recs)
    {
      const RealResRec &r = grData->realRes[n.idx];
      const int size = int(r.dataEnd - r.dataOfs);
      // The image's address only where there is one: a pack from a file has none.
      const char *bytes = nullptr;
      if (fromImage)
        bytes = img.data() + r.dataOfs;
      else if (ahead)
      {
        if (size > rec.size()) rec.resize(size);
        // Records mostly lie back to back: a seek to where the reader stands
        // would only cost another round of request bookkeeping.
        if (ahead->tell() != (int)r.dataOfs) ahead->seekto((int)r.dataOfs);
        ahead->read(rec.data(), size);
        bytes = rec.data();
      }
      else
      {
        while (k + 1 < (int)plan.ranges.size() && (int)r.dataOfs >= plan.ranges[k + 1].start) k++;
        const int from = int(r.dataOfs) - plan.ranges[k].start;
        if (from + size > valid[k]) throw IGenLoad::LoadException("read error", plan.ranges[k].start + valid[k]);
        bytes = direct.data() + at[k] + from;
      }
      if (GameResourceFactory *f = find_factory(r.classId))
      {
        record.assign(bytes, size);
        struct InMemory
        {
          InMemory(IGenLoad *r) { record_in_memory = r; }
          ~InMemory() { record_in_memory = nullptr; }
        } inMemory(&record);
        ItemsComingFor hint(coming.take(r.classId));
        f->createRealGameResource(n.realResId, record);
      }
      else
        missing_factory("No factory for game resource %s:%s", class_name_text(r.classId), res_name(n.realResId));
      let_others_in();
    }
  }
  catch (const IGenLoad::LoadException &)
  {
    grs_log("Error reading GameResPack file %s", fileName);
    ok = false;
  }
  ahead.reset();
  file.close();
  if (!ok)
  {
    failed = true;
    return false;
  }

  const int ms = get_time_usec(t0) / 1000;
  const int speed = int(ms > 0 ? plan.bytes / ms : plan.bytes);
  if (fromImage)
    grs_log("loaded GRP %s (from VROMFS), %d ms (%dK in %d res), %dK/s", fileName, ms, int(plan.bytes >> 10), plan.recs.size(),
            speed);
  else
  {
    const int64_t span = plan.ranges.empty() ? 0 : plan.ranges.back().end - plan.ranges[0].start;
    grs_log("loaded GRP %s, %d ms (%dK of %dK range in %d areas, %d res, %dK waste load, %dK waste due to ranges), %dK/s",
            fileName, ms, int(plan.bytes >> 10), int(span >> 10), plan.ranges.size(), plan.recs.size(), int(plan.waste >> 10),
            int(plan.wasteRanges >> 10), speed);
  }
  // Set before the game resources are made: a reference into this same pack
  // then creates what it needs instead of finding the pack busy. A pack the
  // restriction read in part is read again at its next demand.
  loaded = true;
  partly = plan.restricted;
  processGrData(pack_id);
  return true;
}

bool GameResPackInfo::processGrData(int pack_id)
{
  if (!grData) return false;
  grs_log("processing data from GRP %s", fileName);
  const GrpData &d = *grData;
  ItemsComing coming; // at most: some may be skipped below
  for (const GameResRec &g : d.gameRes) coming.add(g.classId);
  for (int k = 0; k < (int)d.gameRes.size(); k++)
  {
    const int left = coming.take(d.gameRes[k].classId);
    const int resId = d.nameId(d.gameRes[k].resNameIdx);
    const GameResInfo *gp = find_gr(resId);
    if (!gp) continue;
    // The entry's copies of its real resource's class and id spare a read of
    // rgrInfo per resource.
    const GameResInfo g = *gp;
    if (restriction_on() && (!reqResBits.get(resId) || !reqResBits.get(g.realResId))) continue;
    if (g.packId != pack_id || being_created(resId)) continue;
    GameResourceFactory *f = find_factory(g.classId);
    if (!f)
    {
      missing_factory("No factory for resource %s -> %s:%s", res_name(resId), class_name_text(g.classId), res_name(g.realResId));
      continue;
    }
    const int outer = creatingRealResId;
    creatingRealResId = g.realResId;
    creatingResIds.push_back(resId);
    ItemsComingFor hint(left);
    f->createGameResource(resId, g.realResId, g.numRefs ? grInfoRefs.data() + g.firstRef : nullptr, g.numRefs);
    creatingResIds.pop_back();
    creatingRealResId = outer;
    let_others_in();
  }
  grs_log("processed data from GRP %s", fileName);
  return true;
}

void GameResPackInfo::addRefResIds(int pack_id, int res_id, Tab<int> &out)
{
  const GameResInfo *g = find_gr(res_id);
  if (!g || g->packId != pack_id) return;
  out.append(g->numRefs, grInfoRefs.data() + g->firstRef);
}

void loadGameResPack(int pack_id, int res_id)
{
  if (pack_id < 0 || pack_id >= (int)packInfo.size()) return;
  grs_log("loadGameResPack(%s) start", packInfo[pack_id].fileName);
  if (!grpLoadCritSec.tryLock())
  {
    const int depth = grs_full_leave();
    grpLoadCritSec.lock();
    grs_reenter(depth);
  }
  {
    GameResAutoLock lock;
    GameResPackInfo &p = packInfo[pack_id];
    bool listed = false;
    for (int id : loadedPacksList) listed |= id == pack_id;
    if (p.failed)
      ;
    else if (p.grData && p.loaded && !p.partly)
      p.processGrData(pack_id);
    else if (listed)
      ;
    else if (one_grp_load_enabled == OGLE_NOT_ENABLED)
    {
      if (!ignoreUnavailable)
        ZAR_FATAL("(!one_grp_load_enabled) loading of <%s> is not allowed, required for res=<%s>", p.fileName,
                  res_id < 0 ? String("NULL") : res_name(res_id));
    }
    else
    {
      if (one_grp_load_enabled == OGLE_ONE_PACK) one_grp_load_enabled = OGLE_NOT_ENABLED;
      // A refused load loads nothing, also when the program goes on.
      if (grp_load_enabled <= 0)
        ZAR_FATAL("loading of <%s> is not allowed, required for res=<%s>", p.fileName,
                  res_id < 0 ? String("NULL") : res_name(res_id));
      else
      {
        loadedPacksList.push_back(pack_id);
        p.loadPack(pack_id);
        grs_log("loadGameResPack(%s) end", p.fileName);
      }
    }
  }
  grpLoadCritSec.unlock();
}
} // namespace gameresprivate

using namespace gameresprivate;

void load_game_resource_pack(int res_id)
{
  if (gamereshooks::on_load_game_resource_pack && gamereshooks::on_load_game_resource_pack(res_id, factories)) return;
  GameResAutoLock lock;
  const int realId = get_real_game_res_id(res_id);
  if (creatingRealResId < 0)
    grs_log("'%s' pulls GRP...", res_name(realId));
  else
    grs_log("'%s' references '%s' that pulls GRP...", res_name(creatingRealResId), res_name(realId));
  const GameResInfo *gp = find_gr(res_id);
  if (!gp) return;
  const GameResInfo g = *gp;
  const RealGameResInfo rr = rgrInfo[g.rgrIdx];
  if (restriction_on() && !reqResBits.get(res_id))
  {
    reqResBits.set(res_id);
    reqResBits.set(rr.realResId);
    loadedPacksList.clear();
    const String name = res_name(res_id);
    logwarn("res <%s> is not present in res restriction list", name);
    ZAR_FATAL("res <%s> is not present in res restriction list", name);
    return;
  }
  const bool outer = !nestedLoad;
  nestedLoad = true;
  loadGameResPack(rr.packId, rr.realResId);
  if (g.packId != rr.packId || res_id != rr.realResId) loadGameResPack(g.packId, res_id);
  if (outer)
  {
    nestedLoad = false;
    loadedPacksList.clear();
  }
}

void load_game_resource_pack(GameResHandle handle)
{
  GameResAutoLock lock;
  load_game_resource_pack(gamereshooks::aux_game_res_handle_to_id(handle, 0));
}
