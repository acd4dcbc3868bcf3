// Reading and checking the pack list and the GRP2 and DxP2 pack headers, and
// the two item lookups of the patcher.
#include "resPackHeaders.h"

#include <ioSys/dataBlock.h>
#include <ioSys/fileIo.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/directory.h>
#include <osApiWrappers/localConv.h>

#include <limits.h>
#include <string.h>

// Read only by findRes and findTex to decide on extra log lines; what they answer does not depend
// on it.
int patch_update_game_resources_verbose = 0;

namespace
{
const uint32_t GRP2_LABEL = 0x32505247, DXP2_LABEL = 0x32507844;
// Counts the terminating zero too, so the longest accepted name has 2047 characters.
const int MAX_NAME_LEN = 2048;

uint32_t rd32(const char *p)
{
  // Table offsets come from the file and may be unaligned, so the bytes are copied out instead of
  // being read through a cast pointer.
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
int16_t rd16(const char *p)
{
  int16_t v;
  memcpy(&v, p, 2);
  return v;
}

// A table of `count` entries of `elem` bytes at `ofs` lies within [lo, hi).
bool table_inside(uint32_t ofs, uint32_t count, uint32_t elem, int64_t lo, int64_t hi)
{
  // The sum is done in 64 bits: 0x40000000 entries of 4 bytes would wrap to 0 in 32 bits and pass.
  // An empty table passes too, but only if its offset lies from `lo` to `hi`.
  return int64_t(ofs) >= lo && int64_t(ofs) + int64_t(count) * elem <= hi;
}

// A zero-terminated name starts at `ofs` within [lo, hi) and ends within
// MAX_NAME_LEN bytes and before `hi`.
bool name_ok(const char *base, int64_t ofs, int64_t lo, int64_t hi)
{
  if (ofs < lo || ofs >= hi) return false;
  // The search never looks past `hi`, so a name that passes can later go to strlen or strncmp
  // without running off the buffer.
  int64_t room = hi - ofs < MAX_NAME_LEN ? hi - ofs : MAX_NAME_LEN;
  return memchr(base + ofs, 0, (size_t)room) != nullptr;
}

String simplified(const char *path)
{
  String s(path);
  // Simplifying works in place and can shorten the text, so the result is built again from the C
  // string to get a matching length(); the caller uses that length to find the last character.
  if (s.length()) zd_simplify_fname_c(s.data());
  return String(s.str());
}

// Reads `size` more bytes of a header into `buf`, refusing sizes the stream
// cannot hold before anything is allocated for them.
char *read_block(IGenLoad &cb, int stream_len, int head, uint32_t size, int alloc)
{
  // `head` bytes at the front are left for the caller to fill, and whatever `alloc` exceeds `head
  // + size` by stays zero as padding.
  if (int64_t(head) + size > stream_len) throw IGenLoad::LoadException("read error", cb.tell());
  char *buf = (char *)tmpmem->alloc(alloc);
  memset(buf, 0, alloc);
  try
  {
    cb.read(buf + head, (int)size);
  }
  catch (...)
  {
    // No record owns the buffer yet, so it has to be freed here before the exception goes on.
    tmpmem->free(buf);
    throw;
  }
  return buf;
}
} // namespace

GrpBinData::~GrpBinData()
{
  if (hdrCopy) tmpmem->free(hdrCopy);
}

// Needs fileName to be set already, for the log. The name table is emptied together with hdrCopy
// because its pointers lead into that buffer, and the null pointer keeps the destructor from
// freeing it twice.
bool GrpBinData::reportCorrupted(int code)
{
  logerr("file is corrupted: %s (%d)", fileName.str(), code);
  resName.clear();
  resOfs.clear();
  resSize.clear();
  if (hdrCopy) tmpmem->free(hdrCopy);
  hdrCopy = nullptr;
  hdrCopySize = 0;
  return false;
}

void GrpBinData::buildNameMap()
{
  // Nameless resources are skipped and the first of several equal names wins: "a", "b", "a" gives
  // a = 0 and b = 1.
  for (int i = 0; i < resName.size(); i++)
    if (resName[i] && nameMap.getStrId(resName[i]) < 0) nameMap.addStrId(resName[i], i);
}

DxpBinData::~DxpBinData()
{
  if (hdrCopy) tmpmem->free(hdrCopy);
}

bool DxpBinData::reportCorrupted(int code)
{
  logerr("file is corrupted: %s (%d)", fileName.str(), code);
  texName.clear();
  texHdr.clear();
  texOfs.clear();
  texSize.clear();
  if (hdrCopy) tmpmem->free(hdrCopy);
  hdrCopy = nullptr;
  hdrCopySize = 0;
  return false;
}

bool read_grp_bin_data(IGenLoad &cb, int stream_len, bool known_len, const char *file_name, GrpBinData &out, int *code)
{
  *code = 0;
  char hdr[16];
  cb.read(hdr, 16);
  const uint32_t descSize = rd32(hdr + 8), restSize = rd32(hdr + 12);
  const int64_t fileSize = int64_t(restSize) + 16;
  // Nothing has been allocated at this point, so a foreign or truncated file costs only the 16
  // bytes read. A header cache holds no pack data, hence its length is not compared.
  if (rd32(hdr) != GRP2_LABEL || (known_len && fileSize != stream_len)) return false;
  // Offsets and sizes are 32-bit signed through the file layer.
  if (fileSize > INT_MAX) return false;

  // The header copy is the descriptor's buffer too: offsets in the
  // descriptor count from the file's start, as they do in the copy.
  const int copySize = int((int64_t(descSize) + 31) & ~int64_t(15));
  // `stream_len` is an int, so a descriptor this large cannot fit in the stream and is treated
  // like a read past its end.
  if (int64_t(descSize) + 31 > INT_MAX) throw IGenLoad::LoadException("read error", cb.tell());
  // Worked size: a descriptor of 50 bytes gives 50 + 31 = 81, rounded down to 80, which is 16
  // header bytes, 50 descriptor bytes and 14 zeros.
  char *buf = read_block(cb, stream_len, 16, descSize, copySize);
  memcpy(buf, hdr, 16);
  out.hdrCopy = buf;
  out.hdrCopySize = copySize;
  out.fileSize = int(fileSize);
  out.fileName = file_name;

  // `hi` is the end of the descriptor proper, so no table or name may reach into the zero padding
  // behind it.
  const int64_t lo = 16, hi = 16 + int64_t(descSize);
  auto fail = [&](int c)
  {
    *code = c;
    return out.reportCorrupted(c);
  };
  // The three offset and count pairs below sit 16 bytes apart, at 0, 16 and 32, and must be
  // present before they are read.
  if (descSize < 48) return fail(229);
  const char *d = buf + 16;
  const uint32_t namesOfs = rd32(d), namesCnt = rd32(d + 4);
  const uint32_t resOfs = rd32(d + 16), resCnt = rd32(d + 20);
  const uint32_t refsOfs = rd32(d + 32), refsCnt = rd32(d + 36);

  if (!table_inside(namesOfs, namesCnt, 4, lo, hi)) return fail(229);
  Tab<const char *> names(tmpmem);
  names.resize(int(namesCnt));
  for (uint32_t i = 0; i < namesCnt; i++)
  {
    // Read as signed, so an offset with the top bit set turns negative and fails the lower bound
    // in name_ok.
    int64_t ofs = int32_t(rd32(buf + namesOfs + 4 * i));
    if (!name_ok(buf, ofs, lo, hi)) return fail(232);
    names[i] = buf + ofs;
  }

  if (!table_inside(resOfs, resCnt, 12, lo, hi)) return fail(235);
  out.resName.resize(int(resCnt));
  out.resOfs.resize(int(resCnt));
  for (uint32_t j = 0; j < resCnt; j++)
  {
    const char *r = buf + resOfs + 12 * j;
    int idx = rd16(r + 8);
    // -1 marks a resource without a name. The count is widened to 64 bits because comparing a
    // negative index with an unsigned count would turn it into a huge number.
    if (idx < -1 || idx >= int64_t(namesCnt)) return fail(238);
    out.resName[j] = idx < 0 ? nullptr : names[idx];
    out.resOfs[j] = int(rd32(r + 4));
  }

  if (!table_inside(refsOfs, refsCnt, 24, lo, hi)) return fail(242);
  // These entries are checked but not kept; one bad index or range still rejects the whole pack.
  for (uint32_t k = 0; k < refsCnt; k++)
  {
    const char *r = buf + refsOfs + 24 * k;
    int n1 = rd16(r + 4), n2 = rd16(r + 6);
    if (n1 < -1 || n1 >= int64_t(namesCnt)) return fail(246);
    if (n2 < -1 || n2 >= int64_t(namesCnt)) return fail(248);
    if (!table_inside(rd32(r + 8), rd32(r + 12), 2, lo, hi)) return fail(251);
  }

  // Data ranges: each resource runs to the next one's offset, the last to the end.
  out.resSize.resize(int(resCnt));
  // With offsets 4096 and 6000 in a file of 10000 bytes the sizes are 1904 and 4000. The loop must
  // run forward: a bad entry's offset is zeroed below, and the entry before it has to be measured
  // against the original value.
  for (uint32_t j = 0; j < resCnt; j++)
  {
    const int64_t ofs = uint32_t(out.resOfs[j]);
    const int64_t end = j + 1 < resCnt ? uint32_t(out.resOfs[j + 1]) : fileSize;
    const int64_t sz = end - ofs;
    out.resSize[j] = int(sz);
    // Offsets that are not ascending show up as a negative size. Only the offending entry is
    // emptied; its name and index stay, so the tables remain parallel.
    if (ofs < descSize || sz < 0 || ofs > fileSize || ofs + sz > fileSize)
    {
      logwarn("%s: corrupted res %d <%s>  ofs=%d sz=%d", out.fileName.str(), int(j), out.resName[j] ? out.resName[j] : "",
              int(ofs), int(sz));
      out.resOfs[j] = 0;
      out.resSize[j] = 0;
    }
  }
  return true;
}

bool read_dxp_bin_data(IGenLoad &cb, int stream_len, bool known_len, const char *file_name, DxpBinData &out, int *code)
{
  *code = 0;
  char hdr[16];
  cb.read(hdr, 16);
  if (rd32(hdr) != DXP2_LABEL || rd32(hdr + 4) != 2) return false;
  const uint32_t dumpSize = rd32(hdr + 12);
  if (int64_t(dumpSize) + 16 > INT_MAX) throw IGenLoad::LoadException("read error", cb.tell());
  const int copySize = int(dumpSize) + 16;
  char *buf = read_block(cb, stream_len, 16, dumpSize, copySize);
  memcpy(buf, hdr, 16);
  out.hdrCopy = buf;
  out.hdrCopySize = copySize;
  out.fileName = file_name;

  auto fail = [&](int c)
  {
    *code = c;
    return out.reportCorrupted(c);
  };
  // Offsets in the dump count from its start.
  const char *d = buf + 16;
  const int64_t hi = dumpSize;
  if (dumpSize < 48) return fail(372);
  const uint32_t namesOfs = rd32(d), namesCnt = rd32(d + 4);
  const uint32_t hdrsOfs = rd32(d + 16), hdrsCnt = rd32(d + 20);
  const uint32_t recsOfs = rd32(d + 32), recsCnt = rd32(d + 36);

  // Each name entry takes 8 bytes, of which only the first 4, the offset, are used.
  if (int32_t(namesCnt) < 0 || !table_inside(namesOfs, namesCnt, 8, 0, hi)) return fail(372);
  out.texName.resize(int(namesCnt));
  for (uint32_t i = 0; i < namesCnt; i++)
  {
    int64_t ofs = int32_t(rd32(d + namesOfs + 8 * i));
    if (!name_ok(d, ofs, 0, hi)) return fail(375);
    out.texName[i] = d + ofs;
  }
  // Entry i of every table belongs to texture i, so the header and record
  // tables must reach as far as the names do.
  if (int32_t(hdrsCnt) < 0 || hdrsCnt < namesCnt || !table_inside(hdrsOfs, hdrsCnt, 32, 0, hi)) return fail(379);
  if (int32_t(recsCnt) < 0 || recsCnt < namesCnt || !table_inside(recsOfs, recsCnt, 24, 0, hi)) return fail(382);

  out.texHdr.resize(int(namesCnt));
  out.texOfs.resize(int(namesCnt));
  out.texSize.resize(int(namesCnt));
  int64_t furthest = 0;
  for (uint32_t i = 0; i < namesCnt; i++)
  {
    // The entry is copied as 32 raw bytes, so ddsx::Header must keep the layout the dump has.
    memcpy(&out.texHdr[i], d + hdrsOfs + 32 * i, 32);
    const char *r = d + recsOfs + 24 * i;
    out.texOfs[i] = int(rd32(r + 12));
    out.texSize[i] = int(rd32(r + 16));
    const int64_t ofs = uint32_t(out.texOfs[i]), sz = out.texSize[i];
    // Textures at 1000 with 500 bytes and at 1504 with 300 bytes give 1804. Negative sizes are
    // left out here and emptied in the second loop, which can only run once the length is known.
    if (sz >= 0 && ofs + sz > furthest) furthest = ofs + sz;
  }
  // A header cache does not tell the pack's length: it is where the furthest texture ends.
  const int64_t len = known_len ? stream_len : furthest;
  // Only a length derived from the textures can be this large. The record still owns its buffer,
  // which goes when the caller drops the record.
  if (len > INT_MAX) return false;
  for (uint32_t i = 0; i < namesCnt; i++)
  {
    const int64_t ofs = uint32_t(out.texOfs[i]), sz = out.texSize[i];
    if (ofs < dumpSize || sz < 0 || ofs + sz > len)
    {
      logwarn("%s: corrupted tex %d <%s>  ofs=%d sz=%d", out.fileName.str(), int(i), out.texName[i], int(ofs), int(sz));
      // The name stays in place even for an emptied texture, because findName bisects the names
      // and its index is used in all four tables.
      out.texOfs[i] = 0;
      out.texSize[i] = 0;
    }
  }
  out.fileSize = int(len);
  return true;
}

bool load_res_pack_headers(const char *list_file, const char *base_dir, DynTab<GrpBinData> &grps, DynTab<DxpBinData> &dxps,
                           bool from_header_cache, IGameResPatchProgressBar *bar)
{
  DataBlock list(tmpmem);
  if (!list_file || !list.load(list_file))
  {
    logerr("cannot load res pack list: %s", list_file ? list_file : "");
    return false;
  }

  char loc[ZARVO_MAX_PATH];
  String base;
  if (base_dir)
    base = base_dir;
  else
    base = zd_get_fname_location(loc, list_file);
  base = simplified(base);
  if (!base.length()) base = "./";
  // Pack names are appended directly, so "game/res" has to become "game/res/".
  if (base.str()[base.length() - 1] != '/') base += "/";

  // The position in this array selects the record type below: index 0 is read as DxP2, index 1 as
  // GRP2.
  const char *kinds[2] = {"ddsxTexPacks", "gameResPacks"};
  for (int kind = 0; kind < 2; kind++)
  {
    const DataBlock *blk = list.getBlockByName(kinds[kind]);
    if (!blk) continue;
    const int packNid = list.getNameId("pack");
    for (int i = 0; i < blk->paramCount(); i++)
    {
      if (blk->getParamNameId(i) != packNid || blk->getParamType(i) != DataBlock::TYPE_STRING) continue;
      if (bar && bar->isCancelled()) return false;

      String path(0, "%s%s%s", base.str(), blk->getStr(i), from_header_cache ? "cache.bin" : "");
      FullFileLoadCB cb(path);
      if (!cb.fileHandle)
      {
        logerr("failed to open %s", path.str());
        continue;
      }
      const int streamLen = zf_length(cb.fileHandle);
      // 9 is the length of "cache.bin". Records from a cache thus carry the pack's own name, which
      // the patcher compares with the old list and uses as the file to rebuild.
      String fileName = simplified(String(path.str(), path.length() - (from_header_cache ? 9 : 0)));

      int code = 0;
      if (kind == 0)
      {
        // Records cannot be copied, so each is filled in its place in the list and removed again
        // if the reader refuses it. An exception from the reader is not caught here and ends the
        // whole load.
        DxpBinData &rec = dxps.emplace_back();
        if (!read_dxp_bin_data(cb, streamLen, !from_header_cache, fileName, rec, &code)) dxps.pop_back();
      }
      else
      {
        GrpBinData &rec = grps.emplace_back();
        if (!read_grp_bin_data(cb, streamLen, !from_header_cache, fileName, rec, &code)) grps.pop_back();
      }
    }
  }
  debug("loaded %d grp(s) and %d dxp(s) from %s", grps.size(), dxps.size(), list_file);
  return true;
}

bool GrpBinData::findRes(GenSlice<GrpBinData> packs, int prefPack, const char *name, int size, int &outPack, int &outRes)
{
  outRes = -1;
  auto lookup = [&](int p)
  {
    GrpBinData &g = packs[p];
    // The map is built once per pack, on its first lookup, so packs that are never searched cost
    // nothing.
    if (!g.nameMap.size()) g.buildNameMap();
    return g.nameMap.getStrId(name);
  };
  auto differs = [&](int p, int i)
  {
    if (patch_update_game_resources_verbose && size != packs[p].resSize[i])
      debug("res %-40s differs: %7d != %7d, found at %s:%d (%s)", name, size, packs[p].resSize[i], packs[p].fileName.str(), i,
            packs[p].resName[i]);
  };
  if (name && prefPack >= 0 && prefPack < packs.size())
  {
    int i = lookup(prefPack);
    if (i >= 0)
    {
      outPack = prefPack;
      outRes = i;
      differs(prefPack, i);
      // The preferred pack settles the answer once it has the name: with a different size the
      // result is false, though `outPack` and `outRes` are set, and no other pack is tried.
      return size == packs[prefPack].resSize[i];
    }
  }
  if (name)
    for (int p = 0; p < packs.size(); p++)
    {
      if (p == prefPack) continue;
      int i = lookup(p);
      if (i < 0) continue;
      outPack = p;
      outRes = i;
      differs(p, i);
      debug("moved res: %s  sz=%d", name, size);
      // The same holds here: the first pack in list order that has the name decides, whatever its
      // size.
      return size == packs[p].resSize[i];
    }
  debug("new res: sz=%d", size);
  return false;
}

int DxpBinData::findName(const char *name) const
{
  const int n = texName.size();
  if (!n) return -1;
  const size_t len = strlen(name);
  // Only as many characters as `name` has are compared, so "rock" matches a stored "rock?"
  // followed by metadata.
  auto cmp = [&](int i) { return strncmp(name, texName[i], len); };
  int c = cmp(0);
  if (c < 0) return -1;
  if (c == 0) return 0;
  if (n == 1) return -1;
  c = cmp(n - 1);
  if (c > 0) return -1;
  if (c == 0) return n - 1;
  // Both ends have been ruled out, so `name` sorts strictly between entries `lo` and `hi`, and
  // each step keeps it so. For a name missing between 2 and 3 of five entries, the probes are 2, 3
  // and 2 again; a probe equal to `lo` means nothing is left between.
  int lo = 0, hi = n - 1;
  for (;;)
  {
    int mid = (lo + hi) / 2;
    c = cmp(mid);
    if (c == 0) return mid;
    if (mid == lo) return -1;
    if (c < 0)
      hi = mid;
    else if (mid < hi)
      lo = mid;
    else
      return -1;
  }
}

bool DxpBinData::findTex(GenSlice<DxpBinData> packs, int prefPack, const char *name, const ddsx::Header &hdr, int size,
                         int &outPack, int &outTex)
{
  outTex = -1;
  int found = -1;
  // `found` is assigned inside the condition: if the preferred pack is absent or lacks the name,
  // it stays negative and the other packs are searched in order.
  if (prefPack >= 0 && prefPack < packs.size() && (found = packs[prefPack].findName(name)) >= 0)
    outPack = prefPack;
  else
    for (int p = 0; p < packs.size(); p++)
    {
      if (p == prefPack) continue;
      if ((found = packs[p].findName(name)) < 0) continue;
      outPack = p;
      debug("moved tex: %s  sz=%d", name, size);
      break;
    }
  if (found < 0)
  {
    debug("new tex: sz=%d", size);
    return false;
  }
  outTex = found;
  const DxpBinData &q = packs[outPack];
  const ddsx::Header &old = q.texHdr[found];
  // Width goes in the low half and height in the high half, so 256x128 becomes 0x00800100 and one
  // comparison covers both.
  const uint32_t oldWh = uint32_t(old.w) | uint32_t(old.h) << 16, newWh = uint32_t(hdr.w) | uint32_t(hdr.h) << 16;
  const bool same = oldWh == newWh && old.d3dFormat == hdr.d3dFormat;
  if (patch_update_game_resources_verbose)
  {
    if (q.texSize[found] != size)
      debug("tex %-40s differs: %7d != %7d, found at %s:%d (%s)", name, size, q.texSize[found], q.fileName.str(), found,
            q.texName[found]);
    if (!same)
      debug("tex %-40s differs: %4dx%-4x, %08X != %4dx%-4x, %08X", name, hdr.w, hdr.h, hdr.d3dFormat, old.w, old.h,
            old.d3dFormat);
  }
  // The packed size does not affect the answer, unlike in findRes; the patcher copies the smaller
  // of the old and new sizes.
  return same;
}
