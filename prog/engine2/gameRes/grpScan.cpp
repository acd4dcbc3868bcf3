// Scanning GRP2 packs: the descriptor is read (from the pack, or from its
// header cache in the mounted images), checked whole, and only then entered
// into the registry's tables, so a damaged pack changes nothing.
#include "gameResPriv.h"

#include <coreUtil/settings.h>
#include <ioSys/dataBlock.h>
#include <ioSys/fileIo.h>
#include <ioSys/memIo.h>
#include <ioSys/virtualRomFs.h>
#include <kernel/assertion.h>
#include <osApiWrappers/directory.h>
#include <osApiWrappers/localConv.h>

#include <string.h>
#include <vector>

using namespace gamerespackbin;

namespace gameresprivate
{
// Turns a GRP2 pack, given as a file or as a memory buffer, into entries of the shared tables
// packInfo, rgrInfo, grInfo and grInfoRefs. Both entry points lead to scan_from, which refuses a
// bad pack by throwing, often through grp_corrupt, and catches that itself, so callers get a log
// line and no result to test. enter_pack then maps the pack's own name indices to ids of
// resNameMap and enters real resources before the game resources that use them. An existing game
// resource entry stays as it is unless gameResPatchInProgress is set.
void grp_corrupt(const char *why)
{
  grs_log("Corrupt file: %s", why);
  throw IGenLoad::LoadException(why, 0);
}

namespace
{
// With no settings or no "debug" block the answer is true, so the comparison is skipped only on an
// explicit setting.
bool check_packs_consistency()
{
  const DataBlock *s = zgs_get_settings();
  const DataBlock *d = s ? s->getBlockByName("debug") : nullptr;
  return d ? d->getBool("checkPacksConsistency", true) : true;
}

// Returns the rgrInfo index for a class and real name, adding an entry if there is none. A pack_id
// of -1 means that the caller only refers to the resource and does not claim to hold it.
int find_or_add_real(unsigned class_id, int real_res_id, int pack_id)
{
  // The index holds the latest entry of a named real resource; a search is
  // needed only for another class of the same name or for one without name.
  const int hint = real_res_id >= 0 && real_res_id < (int)realResId_to_rgrInfo.size() ? realResId_to_rgrInfo[real_res_id] : -1;
  int idx = hint >= 0 && rgrInfo[hint].classId == class_id ? hint : -1;
  // A named resource without a hint has no entry of any class yet, so the linear search is skipped
  // and a new entry is added.
  if (idx < 0 && (real_res_id < 0 || hint >= 0))
    for (int i = 0; i < (int)rgrInfo.size(); i++)
      if (rgrInfo[i].classId == class_id && rgrInfo[i].realResId == real_res_id)
      {
        idx = i;
        break;
      }
  if (idx >= 0)
  {
    RealGameResInfo &r = rgrInfo[idx];
    // An entry made by a mere reference has packId -1 and is claimed by the first pack that holds
    // the resource. After that only a patch moves it: with pack 3 recorded, pack 5 changes nothing
    // in a normal scan but takes over during a patch.
    if (pack_id >= 0 && (r.packId < 0 || gameResPatchInProgress))
    {
      r.packId = pack_id;
      if (real_res_id >= 0) realResId_to_packId[real_res_id] = pack_id;
    }
    return idx;
  }
  idx = rgrInfo.push_back(RealGameResInfo{class_id, real_res_id, pack_id}, 128);
  if (real_res_id >= 0)
  {
    cover_index(realResId_to_rgrInfo, real_res_id);
    cover_index(realResId_to_packId, real_res_id);
    realResId_to_rgrInfo[real_res_id] = idx;
    realResId_to_packId[real_res_id] = pack_id;
  }
  return idx;
}

// Enters a checked descriptor into the tables; nothing here can fail.
void enter_pack(const char *path, const char *block, const GrpDesc &d, const char *mem_data, int mem_size)
{
  // The path is duplicated, but mem_data is stored as the caller's pointer.
  const int packId =
      packInfo.push_back(GameResPackInfo{str_dup(path, strmem), nullptr, 0, false, false, false, mem_data, mem_size});
  DataBlock *dest = getDestBlock(path, true);

  // Ids as addNameId one by one would give them: real-resource names first,
  // in record order, then the name table in its order.
  const int realCnt = (int)d.realRes.size(), namesCnt = (int)d.names.size();
  std::vector<const char *> order(realCnt + namesCnt);
  // An unnamed real resource still takes a slot, as null, so that ids[j] stays in step with record
  // j.
  for (int j = 0; j < realCnt; j++) order[j] = d.realRes[j].nameIdx < 0 ? nullptr : d.names[d.realRes[j].nameIdx];
  for (int i = 0; i < namesCnt; i++) order[realCnt + i] = d.names[i];
  std::vector<int> ids(order.size());
  resNameMap.addNameIds(order.data(), (int)order.size(), ids.data());
  // With 2 real resources and 3 names, ids has 5 slots and nameIds starts at ids[2], the id of
  // name 0.
  const int *nameIds = ids.data() + realCnt;
  if (namesCnt > 0)
  {
    GameResPackInfo &p = packInfo[packId];
    p.scanNameIds = (int *)midmem->alloc(sizeof(int) * (size_t)namesCnt);
    memcpy(p.scanNameIds, nameIds, sizeof(int) * (size_t)namesCnt);
    p.scanNameCnt = namesCnt;
  }
  auto id_of = [&](int idx) { return idx < 0 ? -1 : nameIds[idx]; };

  rgrInfo.reserve((int)rgrInfo.size() + realCnt);
  grInfo.reserve((int)grInfo.size() + (int)d.gameRes.size());
  grInfoRefs.reserve((int)grInfoRefs.size() + (int)d.refsTotal);
  const int names = resNameMap.nameCount();
  if (names > 0)
  {
    cover_index(resId_to_grInfo, names - 1);
    cover_index(realResId_to_rgrInfo, names - 1);
    cover_index(realResId_to_packId, names - 1);
  }

  // This must precede the game resource loop: the lookups there pass -1 and would otherwise add
  // entries without a pack for resources this pack holds.
  for (int j = 0; j < realCnt; j++) find_or_add_real(d.realRes[j].classId, ids[j], packId);

  for (const GameResRec &r : d.gameRes)
  {
    const int resId = id_of(r.resNameIdx);
    if (resId < 0) continue;
    // References are appended before the duplicate check below, so a repeated resource also uses
    // up part of the 0x10000 total.
    const int first = (int)grInfoRefs.size();
    for (uint32_t k = 0; k < r.refsCount; k++)
    {
      const uint16_t v = grp_ref_item(block, r, k);
      grInfoRefs.push_back(v == NO_INDEX ? -1 : nameIds[v]);
    }
    const int realResId = id_of(r.realResNameIdx);
    const int gi = resId < (int)resId_to_grInfo.size() ? resId_to_grInfo[resId] : -1;
    if (gi < 0)
    {
      // The real resource may lie in another pack; its entry then waits with packId -1 until that
      // pack is scanned.
      const int rgr = find_or_add_real(r.classId, realResId, -1);
      cover_index(resId_to_grInfo, resId);
      // The cast of first loses nothing for a record with references, since scan_from keeps the
      // total within 0x10000 and the last index is thus 0xFFFF.
      resId_to_grInfo[resId] =
          grInfo.push_back(GameResInfo{resId, rgr, packId, uint16_t(first), uint16_t(r.refsCount), r.classId, realResId});
    }
    else if (gameResPatchInProgress)
    {
      GameResInfo &g = grInfo[gi];
      g.packId = packId;
      g.firstRef = uint16_t(first);
      g.numRefs = uint16_t(r.refsCount);
    }
    else
    {
      // Outside a patch the earlier entry wins. A repeat with the same class and real resource
      // passes silently, and a differing one is only logged.
      const GameResInfo &g = grInfo[gi];
      const RealGameResInfo &rr = rgrInfo[g.rgrIdx];
      if (rr.classId != r.classId || rr.realResId != realResId)
        logerr("Invalid game resource packs:\nresource %s from %s is %s:%s\nbut the same resource from %s is %s:%s",
               res_name(resId), packInfo[g.packId].fileName, class_name_text(rr.classId), res_name(rr.realResId), path,
               class_name_text(r.classId), res_name(realResId));
    }
    if (dest)
    {
      const char *n = resNameMap.getNameSlow(resId);
      if (gameResPatchInProgress)
        dest->setInt(n, (int)r.classId);
      else
        dest->addInt(n, (int)r.classId);
    }
  }
}

// Reads, checks and enters one pack from `crd`, positioned at its header.
// file_size < 0: not known (a cache read alone), taken from the header.
void scan_from(const char *path, IGenLoad &crd, int64_t file_size, const char *mem_data, int mem_size)
{
  try
  {
    uint32_t hdr[4];
    crd.read(hdr, sizeof(hdr));
    if (hdr[0] != GRP2_LABEL)
    {
      grs_log("no GRP2 label (hdr: 0x%x 0x%x 0x%x 0x%x)", hdr[0], hdr[1], hdr[2], hdr[3]);
      throw IGenLoad::LoadException("no GRP2 label", crd.tell());
    }
    // The sum is made in 64 bits, because a restFileSize near 0xFFFFFFFF would wrap in 32 bits and
    // could match a small file.
    if (file_size >= 0 && int64_t(HDR_SIZE) + hdr[3] != file_size)
    {
      grs_log("Corrupt file: hdr+restFileSize=%u != filesz=%d", unsigned(HDR_SIZE + hdr[3]), int(file_size));
      throw IGenLoad::LoadException("Corrupt file: restFileSize", crd.tell());
    }
    if (file_size < 0) file_size = int64_t(HDR_SIZE) + hdr[3];
    const uint32_t descSize = hdr[2];
    // Tested before the buffer is sized, so a descriptor size larger than the file never leads to
    // an allocation.
    if (int64_t(HDR_SIZE) + descSize > file_size || descSize > 0x7FFFFFF0u) grp_corrupt("descriptor past the file's end");
    Tab<char> block(tmpmem);
    block.resize(int(HDR_SIZE + descSize));
    memcpy(block.data(), hdr, HDR_SIZE);
    crd.read(block.data() + HDR_SIZE, int(descSize));

    GrpDesc d;
    if (const char *why = parse_grp_desc(block.data(), descSize, file_size, true, d)) grp_corrupt(why);
    // Counts the references of all packs so far: with 65000 held, a pack bringing 600 is refused,
    // as 65600 exceeds 65536. It has to run before enter_pack, which has no way to back out.
    if (grInfoRefs.size() + d.refsTotal > 0x10000)
    {
      ZAR_ASSERT_FAIL("grInfoRefs.count()<=0x10000");
      grp_corrupt("more than 0x10000 references in all");
    }
    enter_pack(path, block.data(), d, mem_data, mem_size);
  }
  catch (const IGenLoad::LoadException &)
  {
    grs_log("Error reading GameResPack file %s", path);
  }
}
} // namespace

void scanGameResPack(const char *path)
{
  if (!is_available_file(path))
  {
    logwarn("Skip missing GRP: %s", path);
    return;
  }
  String cacheName(0, "%scache.bin", path);
  GenSlice<const char> cache = vromfs_get_file_data(cacheName.str());
  // A pack that is itself in the mounted images is read directly, and its cache is ignored.
  const bool packInImages = vromfs_get_file_data(path).data() != nullptr;
  bool useCache = cache.data() && !packInImages;
  if (useCache)
    if (const char *why = grp_bad_cache(cache.data(), cache.size(), 2))
    {
      logerr("ignoring GRP cache %s (%s)", cacheName.str(), why);
      useCache = false;
    }

  FullFileLoadCB file(nullptr);
  // Stays -1 when the cache is used without opening the pack; scan_from then takes the size from
  // the header.
  int64_t fileSize = -1;
  if (useCache && check_packs_consistency())
  {
    if (!file.open(path, ZF_READ))
    {
      grs_log("Can't open GameResPack file %s", path);
      return;
    }
    fileSize = zf_length(file.fileHandle);
    Tab<char> head(tmpmem);
    head.resize(cache.size());
    int got = 0;
    // tryRead may deliver less than asked, so reading goes on until the buffer is full or a call
    // returns nothing or an error.
    for (int n; got < (int)head.size() && (n = file.tryRead(head.data() + got, (int)head.size() - got)) > 0;) got += n;
    // The cache must equal the first bytes of the pack. A 4096-byte cache against a 3000-byte pack
    // gives "short grp" before any bytes are compared.
    const char *bad = got < (int)head.size()                           ? "inconsistent cache for %s (short grp)"
                      : memcmp(head.data(), cache.data(), head.size()) ? "inconsistent cache for %s (grp header differs)"
                                                                       : nullptr;
    if (bad)
    {
      logerr(bad, path);
      useCache = false;
    }
    // Rewinds because the same open file is scanned from its header below if the cache was
    // rejected.
    file.seekto(0);
  }
  if (useCache)
  {
    InPlaceMemLoadCB crd(cache.data(), cache.size());
    scan_from(path, crd, fileSize, nullptr, 0);
    return;
  }
  if (!file.fileHandle && !file.open(path, ZF_READ))
  {
    grs_log("Can't open GameResPack file %s", path);
    return;
  }
  scan_from(path, file, zf_length(file.fileHandle), nullptr, 0);
}

// The buffer must hold the whole pack, since size is checked against the header as the file size.
// Its address is kept in packInfo, so the buffer has to outlive this call.
void scanGameResPackData(const char *path, const void *data, int size)
{
  InPlaceMemLoadCB crd(data, size);
  scan_from(path, crd, size, (const char *)data, size);
}

// Returns null when no list is being collected or the prefix is unset, so callers must test the
// result.
DataBlock *getDestBlock(const char *path, bool game_res)
{
  const char *prefix = game_res ? gameResPrefix : ddsxTexPrefix;
  if (!recListBlk || !prefix) return nullptr;
  // Limits the offset to the path's length; a shorter path leaves an empty remainder instead of a
  // pointer past its end.
  const int skip = (int)strlen(path) < curRelFnOfs ? (int)strlen(path) : curRelFnOfs;
  String p(0, "%s/%s", prefix, path + skip);
  char *s = p.data();
  zd_simplify_fname_c(s);
  auto cut_ext = [&](const char *ext)
  {
    const size_t l = strlen(s), n = strlen(ext);
    if (l < n || zd_stricmp(s + l - n, ext) != 0) return false;
    s[l - n] = 0;
    return true;
  };
  // "a.grp" and "a.dxp.bin" both become "a", while a plain "a.dxp" keeps its extension, because
  // ".dxp" is cut only after ".bin".
  if (!cut_ext(".grp") && cut_ext(".bin")) cut_ext(".dxp");
  DataBlock *b = recListBlk;
  // Splits the string in place, going one block deeper per part; empty parts, as from a doubled or
  // trailing slash, are skipped.
  for (char *part = s; part && *part;)
  {
    char *slash = strchr(part, '/');
    if (slash) *slash = 0;
    if (*part) b = b->addBlock(part);
    part = slash ? slash + 1 : nullptr;
  }
  return b;
}
} // namespace gameresprivate
