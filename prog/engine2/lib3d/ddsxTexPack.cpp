// DDSx texture packs: reading a pack's header and table dump (from the pack
// or its header cache), checking and relocating the dump, registering its
// textures and pairing "$hq*" parts with their bases, the registry of loaded
// packs with its read/write lock, and reading a texture's whole data.
//
// A pack's dump is outside input: before anything is registered every table
// and name must lie inside the dump (names NUL-terminated, apart from the
// tables), the three counts agree, the names are strictly sorted, the dump
// fits the file and the cache, and every record's data fit the file.
#include "ddsxTexPackPriv.h"
#include "texMgrPriv.h"

#include <3d/baseTexture.h>
#include <3d/drv3d.h>
#include <3d/tql.h>
#include <coreUtil/settings.h>
#include <ioSys/dataBlock.h>
#include <ioSys/fileIo.h>
#include <ioSys/lzmaDecIo.h>
#include <ioSys/memIo.h>
#include <ioSys/virtualRomFs.h>
#include <ioSys/zlibIo.h>
#include <kernel/fatal.h>
#include <kernel/log.h>
#include <kernel/refTime.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/asyncRead.h>
#include <osApiWrappers/directory.h>
#include <osApiWrappers/localConv.h>
#include <osApiWrappers/process.h>
#include <util/str.h>

#include <sched.h>
#include <string.h>

using namespace texmgr_internal;
using ddsx_pack::LOAD;

// ---- registry and pack lock ------------------------------------------------

namespace ddsx_pack
{
// Holds one entry per loaded path, with a reference count. Read it under ReadLock; adding or
// erasing entries needs the write lock.
Tab<RegRec> registry(inimem);

namespace
{
// The exclusive lock is taken by the first reader and given back by the last,
// possibly on another thread: a plain flag, not an owned mutex.
std::atomic<int> excl{0};
// Protects the reader count together with the taking and giving back of excl that depends on it.
std::atomic<int> guard{0};
int readers = 0;
// Read depth in the low 16 bits, write depth in the high 16.
thread_local unsigned tls_depth = 0;

void spin_take(std::atomic<int> &l)
{
  // The first 65 failed tries repeat at once, and after that each failure yields the processor. A
  // failed exchange overwrites z, so it is set to 0 again in every round.
  for (int n = 0;; n++)
  {
    int z = 0;
    if (l.compare_exchange_weak(z, 1, std::memory_order_acquire)) return;
    if (n > 64) sched_yield();
  }
}
void spin_give(std::atomic<int> &l)
{
  l.store(0, std::memory_order_release);
}

void take_share()
{
  spin_take(guard);
  // The first reader waits for excl while it holds guard, which keeps later readers out until the
  // writer is done. No reader is inside at that moment, so none needs guard to leave.
  if (++readers == 1) spin_take(excl);
  spin_give(guard);
}
void give_share()
{
  spin_take(guard);
  if (--readers == 0) spin_give(excl);
  spin_give(guard);
}
} // namespace

void lock_read(const char *name)
{
  // A thread that already holds the write lock only nests deeper; asking for a share would make it
  // wait for itself. unlock_read makes the same test, so calls must be strictly nested.
  if (tls_depth & 0xFFFF0000u)
  {
    tls_depth += 0x10000;
    return;
  }
  // Only the outermost read touches the shared count, and only its waiting time is reported to the
  // profiler hook.
  if ((tls_depth & 0xFFFF) == 0)
  {
    if (auto hook = zarvo_profiler_reg_lock_time)
    {
      const int64_t t0 = ref_time_ticks();
      take_share();
      hook(name, 3, (unsigned)get_time_usec(t0));
    }
    else
      take_share();
  }
  tls_depth++;
}

void unlock_read()
{
  if (tls_depth & 0xFFFF0000u)
  {
    tls_depth -= 0x10000;
    return;
  }
  // Nested reads just lower this thread's depth; the share goes back with the last of them.
  if ((tls_depth & 0xFFFF) == 1) give_share();
  tls_depth--;
}

void lock_write()
{
  if (tls_depth & 0xFFFF0000u)
  {
    tls_depth += 0x10000;
    return;
  }
  // This thread's own share must go first, or excl would never become free. Another writer may get
  // in between, so whatever was read under the share has to be looked up again.
  if (tls_depth & 0xFFFF) give_share();
  spin_take(excl);
  // The read depth stays in the low half so that unlock_write can restore it. A write over two
  // nested reads is 0x00010002.
  tls_depth = (tls_depth & 0xFFFF) | 0x10000;
}

bool try_lock_write()
{
  if (tls_depth & 0xFFFF0000u)
  {
    tls_depth += 0x10000;
    return true;
  }
  if (tls_depth & 0xFFFF) give_share();
  int z = 0;
  // The strong form is used because a spurious failure of the weak one would be reported as a lock
  // that is taken.
  if (!excl.compare_exchange_strong(z, 1, std::memory_order_acquire))
  {
    // On failure the thread gets back the share it held on entry. It may have to wait for that,
    // and the registry may have changed meanwhile.
    if (tls_depth & 0xFFFF) take_share();
    return false;
  }
  tls_depth = (tls_depth & 0xFFFF) | 0x10000;
  return true;
}

void unlock_write()
{
  // Only the outermost write gives up the lock, then takes back the share of any enclosing read.
  // From 0x00010001 the depth becomes 1 and the thread is a reader again.
  if ((tls_depth >> 16) == 1)
  {
    spin_give(excl);
    if (tls_depth & 0xFFFF) take_share();
  }
  tls_depth -= 0x10000;
}
} // namespace ddsx_pack

using namespace ddsx_pack;

namespace
{
// ---- kind statistics -------------------------------------------------------

struct KindStat
{
  int cnt;
  int64_t memSz, packedSz;
  // With d -1 the call takes a header out again, which initTex uses to move a texture from one
  // kind to another.
  void add(const ddsx::Header &h, int d = 1) { cnt += d, memSz += d * (int64_t)h.memSz, packedSz += d * (int64_t)h.packedSz; }
};
KindStat st_split_lq, st_split_hq, st_genmip, st_difftex, st_mip0, st_other;

// Set from the first pack that gets this far and then used for each factory built later.
int shared_chunk_size = 0;

bool has_hq_marker(const char *n)
{
  return strstr(n, "$hq*") != nullptr;
}

// ---- dump checks -----------------------------------------------------------

struct Span
{
  // The end is exclusive, so [0, 8) and [8, 16) touch without overlapping.
  uint64_t a, b; // [a, b)
  bool overlaps(const Span &o) const { return a < o.b && o.a < b; }
};

// Null when the dump is sound, else the reason for the "LOAD" line.
const char *check_dump(const char *dump, uint32_t dump_sz, int64_t file_len)
{
  if (dump_sz < sizeof(DDSxTexturePack2)) return "dump smaller than its head";
  // The words are copied out because the head still holds offsets and not pointers. Each table has
  // its offset and count in words 0 and 1, 4 and 5, or 8 and 9.
  uint32_t w[12];
  memcpy(w, dump, sizeof(w));
  const uint32_t n = w[1];
  if (w[5] != n || w[9] != n) return "table counts differ";
  // A pack without textures is sound, and its offsets aren't looked at; relocation then gives null
  // tables.
  if (!n) return nullptr;
  // The sums are made in 64 bits. A count of 0x20000000 with 8-byte entries would wrap to 0 in 32
  // bits and pass the size test.
  const uint64_t ofs[3] = {w[0], w[4], w[8]};
  const uint64_t esz[3] = {8, sizeof(ddsx::Header), sizeof(DDSxTexturePack2::Rec)};
  Span tab[4] = {{0, sizeof(DDSxTexturePack2)}};
  for (int t = 0; t < 3; t++)
  {
    // The tables are used in place as arrays of structures and pointers, so each has to start on
    // an 8-byte boundary.
    if (ofs[t] % 8) return "misaligned table";
    tab[t + 1] = {ofs[t], ofs[t] + esz[t] * n};
    if (tab[t + 1].b > dump_sz) return "table past the dump";
    // The new table is compared with the pack's head and with each table placed before it, which
    // covers every pair once.
    for (int u = 0; u <= t; u++)
      if (tab[t + 1].overlaps(tab[u])) return "tables overlap";
  }
  const char *prev = nullptr;
  for (uint32_t i = 0; i < n; i++)
  {
    int32_t no;
    memcpy(&no, dump + ofs[0] + 8 * i, 4);
    if (no < 0 || (uint32_t)no >= dump_sz) return "name past the dump";
    const char *s = dump + no;
    // The search for the end stops at the end of the dump, so the strcmp below runs only on names
    // known to be terminated.
    const char *e = (const char *)memchr(s, 0, dump_sz - no);
    if (!e) return "name without its end";
    const Span ns{(uint64_t)no, (uint64_t)(e - dump) + 1};
    // Relocation writes pointers over the tables, so a name stored inside one would be destroyed.
    // The span includes the final NUL.
    for (const Span &t : tab)
      if (ns.overlaps(t)) return "name inside a table";
    // Strict order rules out duplicates as well as disorder.
    if (prev && strcmp(prev, s) >= 0) return "names not strictly sorted";
    prev = s;
  }
  for (uint32_t i = 0; i < n; i++)
  {
    DDSxTexturePack2::Rec r;
    memcpy(&r, dump + ofs[2] + sizeof(r) * i, sizeof(r));
    // The sum is made in 64 bits because two large positive 32-bit values could overflow and look
    // small.
    if (r.ofs < 0 || r.size < 0 || (int64_t)r.ofs + r.size > file_len) return "texture data past the file";
  }
  return nullptr;
}

template<class T> void relocate(DDSxTexturePack2::Table<T> &t, char *dump)
{
  uint32_t w[2];
  // Offset and count are copied out first, as the two assignments write over the bytes they are
  // read from. An empty table gets null, whatever its offset says.
  memcpy(w, &t, sizeof(w));
  t.data = w[1] ? (T *)(dump + w[0]) : nullptr;
  t.count = w[1];
}

bool read_full(IGenLoad &crd, void *p, int n)
{
  // A short read counts as a failure, so the caller never goes on with a partly filled buffer.
  return crd.tryRead(p, n) == n;
}

bool check_packs_consistency()
{
  const DataBlock *s = zgs_get_settings();
  const DataBlock *d = s ? s->getBlockByName("debug") : nullptr;
  // The check is on unless the settings turn it off; missing settings or a missing debug block
  // leave it on.
  return d ? d->getBool("checkPacksConsistency", true) : true;
}
} // namespace

// ---- make ------------------------------------------------------------------

DDSxTexturePack2 *DDSxTexturePack2::make(const char *path, bool patch_mode)
{
  // The name is the pack's path with a suffix: a.dxp gives a.dxpcache.bin. If that file is in the
  // virtual ROM, the header and dump are read from it and the pack need not be opened for them.
  String cache_name(0, "%scache.bin", path);
  GenSlice<const char> cache = vromfs_get_file_data(cache_name.str());
  const bool has_cache = cache.data() != nullptr;
  InPlaceMemLoadCB cache_crd(cache.data(), (int)cache.size());
  FullFileLoadCB file_crd(has_cache ? nullptr : path);
  IGenLoad *crd = has_cache ? (IGenLoad *)&cache_crd : (IGenLoad *)&file_crd;
  if (!has_cache && !file_crd.fileHandle) return nullptr;

  int64_t file_len = has_cache ? -1 : zf_length(file_crd.fileHandle);
  bool from_cache = has_cache;
  if (has_cache && check_packs_consistency())
  {
    FullFileLoadCB pf(path);
    if (!pf.fileHandle)
    {
      ZAR_FATAL("'%s' not found", path);
      return nullptr;
    }
    file_len = zf_length(pf.fileHandle);
    // The cache must be a byte-for-byte copy of the pack's beginning. If it isn't and the fatal
    // error returns, reading starts afresh from the pack itself.
    Tab<char> buf(tmpmem);
    buf.resize(cache.size());
    const int got = pf.tryRead(buf.data(), (int)buf.size());
    const char *bad = got != (int)buf.size()                         ? "inconsistent cache for %s (short dxp)"
                      : memcmp(buf.data(), cache.data(), buf.size()) ? "inconsistent cache for %s (dxp header differs)"
                                                                     : nullptr;
    if (bad)
    {
      ZAR_FATAL(bad, path);
      if (!file_crd.open(path, ZF_READ)) return nullptr;
      crd = &file_crd;
      // From here on the room for the dump has to be measured against the pack and no longer
      // against the cache.
      from_cache = false;
    }
  }

  const char *real = zf_get_real_name(path, true);
  if (!real)
  {
    logerr("missing <%s> (while %s presents in hdr-cache vrom)", path, cache_name.str());
    return nullptr;
  }
  String resolved(real);
  // The length is still unknown when a cache was used without the check. A pack that can't be
  // opened counts as 0 bytes, which leaves -16 after the header, so even an empty dump is refused
  // below.
  if (file_len < 0)
  {
    FullFileLoadCB pf(resolved.str());
    file_len = pf.fileHandle ? zf_length(pf.fileHandle) : 0;
  }

  uint32_t hdr[4];
  if (!read_full(*crd, hdr, sizeof(hdr)) || hdr[0] != 0x32507844 || hdr[1] != 2)
  {
    logmessage(LOAD, "bad DXP header 0x%x 0x%x 0x%x 0x%x at '%s'", hdr[0], hdr[1], hdr[2], hdr[3], resolved.str());
    return nullptr;
  }
  const uint32_t dump_sz = hdr[3];
  const int64_t room = from_cache ? (int64_t)cache.size() - 16 : file_len - 16;
  // The 16 header bytes come off both limits. With a pack of 1000 bytes the dump may take up to
  // 984, and when it comes from the cache it must fit there too.
  if ((int64_t)dump_sz > room || (int64_t)dump_sz > file_len - 16)
  {
    logmessage(LOAD, "bad DXP tables at '%s': %s", resolved.str(), "dump past the file");
    return nullptr;
  }
  // One block holds the dump, the Factory and the path's characters, so a single free releases
  // them all. The dump's size is rounded up to 16 to align the Factory: 100 bytes become 112.
  const size_t dump_room = (dump_sz + 15) & ~size_t(15);
  const size_t name_len = strlen(resolved.str());
  char *block = (char *)midmem->alloc(dump_room + sizeof(Factory) + name_len);
  if (!read_full(*crd, block, (int)dump_sz))
  {
    logmessage(LOAD, "bad DXP tables at '%s': %s", resolved.str(), "dump past the file");
    midmem->free(block);
    return nullptr;
  }
  // This must come before relocation, which follows the offsets without testing them again.
  if (const char *why = check_dump(block, dump_sz, file_len))
  {
    logmessage(LOAD, "bad DXP tables at '%s': %s", resolved.str(), why);
    midmem->free(block);
    return nullptr;
  }

  DDSxTexturePack2 *p = (DDSxTexturePack2 *)block;
  {
    uint32_t w[2];
    memcpy(w, &p->texNames, sizeof(w));
    p->texNames.map = w[1] ? (const char *const *)(block + w[0]) : nullptr;
    p->texNames.count = w[1];
    // Each 8-byte slot holds an offset in its low 32 bits and is overwritten with the pointer it
    // stands for. The offset has to be read before the slot is written.
    for (uint32_t i = 0; i < w[1]; i++)
    {
      uint64_t *slot = (uint64_t *)(block + w[0]) + i;
      const char *s = block + (int32_t)(uint32_t)*slot;
      memcpy(slot, &s, sizeof(s));
    }
  }
  relocate(p->texHdr, block);
  relocate(p->texRec, block);
  if (!shared_chunk_size) shared_chunk_size = zfa_chunk_size(resolved.str());
  // The object is built inside the block, so it can't be deleted: termTex calls its destructor and
  // destroy frees the memory. The factory pointer is set before initTex, which works through it.
  Factory *f = new (block + dump_room) Factory(p, resolved.str());
  p->factory = f;
  p->initTex(patch_mode);
  return p;
}

// Counts the waiting quality requests of all factories together, so callers can skip the walk over
// the packs when it is 0. Each change to a requests list has to adjust it.
std::atomic<int> DDSxTexturePack2::Factory::cqrTotal{0};

DDSxTexturePack2::Factory::Factory(DDSxTexturePack2 *p, const char *resolved_name)
    : pack(p), toLoad(tmpmem), texProps(midmem), requests(midmem), chunkSize(shared_chunk_size)
{
  texProps.resize((int)p->texRec.count);
  if (p->texRec.count) memset(texProps.data(), 0, sizeof(TexProp) * texProps.size());
  // texProps runs parallel to texRec. The index is set to -1 because the zero left by memset would
  // be a valid record.
  for (TexProp &tp : texProps) tp.hqRefIdx = -1;
  strcpy(nameBuf, resolved_name);
  name = nameBuf;
}

DDSxTexturePack2::Factory::~Factory()
{
  if (fileHandle >= 0) zfa_close(fileHandle);
  TextureFactory::onTexFactoryDeleted(this);
  // Requests that die with the factory are taken off the shared count; otherwise
  // globalProcessChangeQualityRequests would go on looking for work that no longer exists.
  if (requests.size()) cqrTotal -= (int)requests.size();
}

int DDSxTexturePack2::Factory::dataFile()
{
  // The file is opened on first use and stays open until the destructor. A failed open returns -1
  // and is tried again on the next call.
  if (fileHandle < 0)
  {
    fileHandle = zfa_open_for_read(nameBuf, 1);
    if (fileHandle < 0) return -1;
  }
  if (!fileLength) fileLength = zfa_file_length(fileHandle);
  return fileHandle;
}

// ---- registration ----------------------------------------------------------

void DDSxTexturePack2::initTex(bool patch_mode)
{
  if (ddsx::hq_tex_priority < 0 || ddsx::hq_tex_priority >= ddsx::DXP_PRIO_COUNT)
  {
    ZAR_ASSERT_FAIL("ddsx::hq_tex_priority >= 0 && ddsx::hq_tex_priority < DXP_PRIO_COUNT");
    ddsx::hq_tex_priority = ddsx::hq_tex_priority < 0 ? 0 : ddsx::DXP_PRIO_COUNT - 1;
  }
  Factory &f = *factory;
  f.mipBiasGroup = get_mip_bias_group_for_pack(f.name);
  int registered = 0;
  for (int i = 0; i < (int)texNames.count; i++)
  {
    const char *n = texNames.map[i];
    ddsx::Header &h = texHdr[i];
    if (!has_hq_marker(n))
    {
      TEXTUREID id = get_managed_texture_id(n, -1);
      // Outside patch mode the pack that registered a name first keeps it, and this entry is left
      // out.
      if (id != BAD_TEXTUREID && !patch_mode)
      {
        logmessage(LOAD, "tex name[%d] conflict: '%s'", i, n);
        continue;
      }
      if (id != BAD_TEXTUREID)
      {
        const int rc = get_managed_texture_refcount(id, 2);
        // A patch may replace only a texture without references, because unregistering one in use
        // would leave its users with a dead id.
        if (rc != 0)
        {
          logerr("  %s already created, DxP patch changes may conflict, rc=%d", n, rc);
          continue;
        }
        int k;
        // An id of -1 disowns the old record: find_tex_in_pack no longer reports it, and termTex
        // of that pack won't unregister the new owner's texture.
        if (DDSxTexturePack2 *o = find_tex_in_pack(id, k))
          o->texRec[k].texId = -1;
        else
          logerr("%s is registered as non-DxP texture!", n);
        unregister_managed_tex(id);
      }
      texRec[i].texId = add_managed_texture(n, &f, 1);
      // Keeps the count from the file, since pairing may change it in the header. Undoing a
      // pairing restores the header from here.
      f.texProps[i].hqPartLevels = h.hqPartLevels;
      if (texRec[i].texId >= 0)
      {
        TexMgrAutoLock lock;
        ManagedTextureRec &r = managed_tex_list[texRec[i].texId >> 1];
        // The names differ only in letter case. The record takes this pack's spelling, because the
        // record's name is what gets looked up in the pack's name table; the old string is freed
        // only after the new one is in place.
        if (r.name && strcmp(r.name, n) != 0 && zd_stricmp(r.name, n) == 0)
        {
          logwarn("texMgr: fix %s -> %s", r.name, n);
          const char *old = r.name;
          r.name = str_dup(n, strmem);
          free_str(old);
        }
      }
      if (h.flags & ddsx::Header::FLG_NEED_PAIRED_BASETEX)
        st_difftex.add(h);
      else if (h.flags & (ddsx::Header::FLG_GENMIP_BOX | ddsx::Header::FLG_GENMIP_KAISER))
        st_genmip.add(h);
      else if (h.levels == 1)
        st_mip0.add(h);
      else
        st_other.add(h);
      registered++;
      continue;
    }

    // In patch mode an entry without levels goes on to undo an existing pairing and stops after
    // that, so a patch can remove a high-quality part.
    if (!h.levels && !patch_mode) continue;
    // For rock$hq* the part before the marker is rock, and the base looked up is rock*. That base
    // must already be registered by a pack, or the entry is skipped.
    String base(n, int(strstr(n, "$hq") - n));
    base += "*";
    const TEXTUREID base_id = get_managed_texture_id(base.str(), 1);
    int j = -1;
    DDSxTexturePack2 *q = find_tex_in_pack(base_id, j);
    if (!q)
    {
      if (h.levels)
      {
        TextureFactory *bf = base_id >= 0 ? managed_tex_list[base_id >> 1].factory : nullptr;
        logmessage(LOAD, "skip - no base found %s %d(%p)", n, base_id >= 0 ? base_id >> 1 : -1, (const void *)bf);
      }
      continue;
    }
    TexMgrAutoLock lock;
    Factory &qf = *q->factory;
    ddsx::Header &g = q->texHdr[j];
    TexProp &qp = qf.texProps[j];
    if (qp.hqRef)
    {
      if (patch_mode)
      {
        // The old part is unpaired completely: the base gets its level count back and the old
        // record loses its id, so neither refers to the other.
        g.hqPartLevels = qp.hqPartLevels;
        qp.hqRef->pack->texRec[qp.hqRefIdx].texId = -1;
        qp.hqRef = nullptr;
        qp.hqRefIdx = -1;
      }
      else
        logerr("tex name[%d] conflict: '%s' (%s and %s:%d)", i, n, f.name, qp.hqRef->name, qp.hqRefIdx);
    }
    if (!h.levels) continue;
    // The base must continue where the part ends. A part of 1024x512 with 2 levels needs a base of
    // 256x128. Sizes don't go below 1, and 16 or more levels skip the shift and count as 1.
    const int bw = h.levels < 16 ? h.w >> h.levels : 0, bh = h.levels < 16 ? h.h >> h.levels : 0;
    if (g.d3dFormat != h.d3dFormat || g.w != (bw > 1 ? bw : 1) || g.h != (bh > 1 ? bh : 1))
    {
      logwarn("skip - non-matching base %dx%d lev=%d/%d fmt=%X for %s (%s) %dx%d lev=%d fmt=%X", g.w, g.h, g.levels,
              g.hqPartLevels, g.d3dFormat, n, f.name, h.w, h.h, h.levels, h.d3dFormat);
      continue;
    }
    // The number of levels that the part really has wins over the number the base's header claims.
    if (g.hqPartLevels != h.levels)
    {
      logwarn("fixed - non-matching hqPartLevels (%d!=%d) for %s (%s)", h.levels, g.hqPartLevels, n, f.name);
      g.hqPartLevels = h.levels;
    }
    ((uint8_t *)&h)[22] = ((const uint8_t *)&g)[22];
    // The skip counts from the top of the combined chain, so the part's levels are added: 1 on the
    // base with 2 part levels becomes 3. The result is kept to four bits.
    h.ultralowQualitySkip = (g.ultralowQualitySkip + g.hqPartLevels) & 0xF;
    if (!(g.flags & (ddsx::Header::FLG_HQ_PART | ddsx::Header::FLG_ALT_BLOCKS)) && g.hqPartLevels) g.hqPartLevels = 0;
    qp.hqRef = &f;
    qp.hqRefIdx = i;
    TexProp &p = f.texProps[i];
    p.prio = (uint8_t)ddsx::hq_tex_priority;
    p.ldState = -1;
    p.flags |= 0x80;
    // The part's record borrows the base's id and no managed texture is registered for it. Code
    // that walks the records must not take this id as owned by this pack.
    texRec[i].texId = base_id;
    if (q->texRec[j].tex) logwarn("  %s already created, hq changes may not apply", base.str());
    st_other.add(g, -1);
    st_split_lq.add(g);
    st_split_hq.add(h);
    registered++;
  }
  for (int i = 0; i + 1 < (int)texNames.count; i++) ZAR_ASSERT(strcmp(texNames.map[i], texNames.map[i + 1]) < 0);
  // A null name tells load_tex_pack2 that the pack brought nothing; it then destroys the pack and
  // reports 1. The path itself stays in nameBuf.
  if (!registered) f.name = nullptr;
}

void DDSxTexturePack2::termTex()
{
  // Undo the pairings with other packs, so that neither side keeps a
  // pointer into this pack.
  {
    TexMgrAutoLock lock;
    for (int i = 0; i < (int)texRec.count; i++)
    {
      TexProp &tp = factory->texProps[i];
      if (!tp.hqRef) continue;
      Factory &hf = *tp.hqRef;
      WinAutoLock hl(hf.texLock);
      Rec *hr = &hf.pack->texRec[tp.hqRefIdx];
      // A part still waiting to load is taken out of its pack's queue and the pending count
      // lowered to match, since the base it would load into is going away.
      for (int k = (int)hf.toLoad.size() - 1; k >= 0; k--)
        if (hf.toLoad[k] == hr)
        {
          interlocked_decrement(pending[hf.texProps[tp.hqRefIdx].prio]);
          hf.toLoad.erase(k);
        }
      hr->tex = nullptr, hr->texId = -1;
      hf.texProps[tp.hqRefIdx].ldState = -1;
      tp.hqRef = nullptr, tp.hqRefIdx = -1;
    }
    for (const RegRec &e : registry)
    {
      if (e.pack == this) continue;
      Factory &of = *e.pack->factory;
      for (int j = 0; j < (int)e.pack->texRec.count; j++)
        if (of.texProps[j].hqRef == factory)
        {
          of.texProps[j].hqRef = nullptr, of.texProps[j].hqRefIdx = -1;
          // The base in the other pack is without its part again, so its header gets back the
          // level count from registration.
          e.pack->texHdr[j].hqPartLevels = of.texProps[j].hqPartLevels;
        }
    }
  }
  drop_retries(factory);
  for (int i = 0; i < (int)texRec.count; i++)
  {
    const TEXTUREID id = texRec[i].texId;
    // The record may belong to another factory: a high-quality part carries its base's id, and a
    // patch may have taken a name over. Only ids still owned by this factory are unregistered.
    if (id >= 0 && (id >> 1) < (int)managed_tex_list.size() && managed_tex_list[id >> 1].factory == factory)
      unregister_managed_tex(id);
    texRec[i].texId = -1;
  }
  factory->~Factory();
}

void DDSxTexturePack2::destroy()
{
  termTex();
  // The factory and its name lie in the same block, so pointers to any of them are dead after
  // this.
  midmem->free(this);
}

DDSxTexturePack2 *DDSxTexturePack2::find_tex_in_pack(TEXTUREID tid, int &rec_idx)
{
  rec_idx = -1;
  if (tid < 0 || (tid >> 1) >= (int)managed_tex_list.size()) return nullptr;
  ReadLock lock;
  const ManagedTextureRec &r = managed_tex_list[tid >> 1];
  if (!r.factory || !r.name) return nullptr;
  // The pack is found by its factory and then searched by name. Once the factory matches, no other
  // pack can, so a missing name or a disowned record ends the search with null and index -1.
  for (const RegRec &e : registry)
  {
    if (e.pack->factory != r.factory) continue;
    const int k = e.pack->texNames.getNameId(r.name);
    if (k >= 0 && k < (int)e.pack->texRec.count && e.pack->texRec[k].texId != -1)
    {
      rec_idx = k;
      return e.pack;
    }
    return nullptr;
  }
  return nullptr;
}

// ---- load and release ------------------------------------------------------

namespace
{
int find_reg(const char *path)
{
  // A null path and an empty one count as the same.
  for (int i = 0; i < (int)registry.size(); i++)
    if (zd_fname_equal(registry[i].name ? registry[i].name : "", path ? path : "")) return i;
  return -1;
}
} // namespace

bool ddsx::load_tex_pack2(const char *path, int *result, bool patch_mode)
{
  int dummy;
  int &res = result ? *result : dummy;
  {
    ReadLock lock;
    const int i = find_reg(path);
    if (i >= 0)
    {
      // Several threads may hold the read share at once, so the increment must be atomic. Under
      // the write lock below a plain one is enough.
      interlocked_increment(registry[i].refCount);
      res = 2;
      return true;
    }
  }
  WriteLock lock;
  // Another thread may have loaded the pack while this one gave its share back.
  if (const int i = find_reg(path); i >= 0)
  {
    registry[i].refCount++;
    res = 2;
    return true;
  }
  DDSxTexturePack2 *p = DDSxTexturePack2::make(path ? path : "", patch_mode);
  if (!p)
  {
    res = 4;
    return false;
  }
  // The result is 0 for a newly loaded pack, 1 for one that registered nothing, 2 for one already
  // loaded and 4 for a failure. Only 4 returns false.
  if (p->factory->name)
  {
    registry.push_back(RegRec{path && *path ? str_dup(path, strmem) : nullptr, p, 1});
    res = 0;
  }
  else
  {
    p->destroy();
    res = 1;
  }
  return true;
}

bool ddsx::release_tex_pack2(const char *path, int *result)
{
  int dummy;
  int &res = result ? *result : dummy;
  if (!path || !*path)
  {
    res = 4;
    return false;
  }
  // Background loading holds the read share across its passes: stop it
  // rather than wait for it.
  if (!try_lock_write())
  {
    const bool r = interrupt_bg_loading();
    lock_write();
    if (DDSxTexturePack2::Factory::cqrTotal) DDSxTexturePack2::globalProcessChangeQualityRequests(nullptr);
    end_bg_interrupt(r);
  }
  // Gives the lock back on each return path, whether it was taken by the try or by the blocking
  // call.
  struct Unlock
  {
    ~Unlock() { unlock_write(); }
  } unlock;
  const int i = find_reg(path);
  if (i < 0)
  {
    res = 4;
    return false;
  }
  if (registry[i].refCount-- <= 1)
  {
    // The entry is copied and erased before the pack is destroyed, so the walk over the registry
    // in termTex no longer meets it. The name is freed last, from the copy.
    RegRec e = registry[i];
    registry.erase(i);
    e.pack->destroy();
    if (e.name) strmem->free(e.name);
    res = 1;
  }
  else
    res = 3;
  return true;
}

// ---- whole-texture reads ---------------------------------------------------

namespace
{
// Appends the texture's unpacked data to `out`. The header's memSz comes
// from the file: the buffer grows only as the data really arrive.
bool read_tex_data(const char *fname, const DDSxTexturePack2::Rec &rec, ddsx::Header &hdr, Tab<char> &out)
{
  FullFileLoadCB crd(fname);
  if (!crd.fileHandle) return false;
  // Data already in the buffer stay in front. If loading throws, the buffer is cut back to this
  // size, so only the failed part is lost.
  const int at = (int)out.size();
  try
  {
    crd.seekto(rec.ofs);
    ZlibLoadCB zl;
    LzmaLoadCB lz;
    IGenLoad *src = &crd;
    if (hdr.isCompressionZLIB())
      zl.open(crd, (int)hdr.packedSz), src = &zl;
    else if (hdr.isCompression7ZIP())
      lz.open(crd, (int)hdr.packedSz), src = &lz;
    // The buffer grows by at most 256 KB at a time: 600 KB come as 256, 256 and 88. A size far
    // beyond the real data fails at the read, before the whole amount is allocated.
    for (uint32_t left = hdr.memSz; left;)
    {
      const int step = left < (256u << 10) ? (int)left : (256 << 10);
      const int from = (int)out.size();
      out.resize(from + step);
      src->read(out.data() + from, step);
      left -= step;
    }
    if (src == &zl) zl.close();
    if (src == &lz) lz.close();
  }
  catch (const IGenLoad::LoadException &)
  {
    out.resize(at);
    return false;
  }
  // This may clear the order flag in hdr, which is why the caller passes a copy of the pack's
  // header and takes the flags from it afterwards.
  ddsx_normalize_mip_order(hdr, out.data() + at, (int)hdr.memSz);
  return true;
}

void fill_public(ddsx::DDSxDataPublicHdr &o, const ddsx::Header &h)
{
  memset(&o, 0, sizeof(o));
  o.d3dFormat = h.d3dFormat, o.flags = h.flags, o.w = h.w, o.h = h.h, o.depth = h.depth, o.bitsPerPixel = h.bitsPerPixel;
  o.levels = h.levels, o.hqPartLevels = h.hqPartLevels, o.blockShift = h.blockShift;
  o.mipSkipQ2 = h.mediumQualitySkip, o.mipSkipQ1 = h.lowQualitySkip, o.mipSkipQ3 = h.ultralowQualitySkip;
}
} // namespace

bool ddsx::read_ddsx_contents(const char *name, Tab<char> &data, DDSxDataPublicHdr &hdr)
{
  const TEXTUREID id = get_managed_texture_id(name, -1);
  data.clear();
  if (id < 0 || !managed_tex_list[id >> 1].factory) return false;
  ReadLock lock;
  const ManagedTextureRec &r = managed_tex_list[id >> 1];
  for (const RegRec &e : registry)
  {
    if (e.pack->factory != r.factory) continue;
    const int k = e.pack->texNames.getNameId(r.name);
    if (k < 0) continue;
    DDSxTexturePack2::Factory &f = *e.pack->factory;
    const TexProp &tp = f.texProps[k];
    // The high-quality part is read first because it holds the top levels, and the base's data are
    // appended after it.
    if (tp.hqRef)
    {
      DDSxTexturePack2::Factory &hf = *tp.hqRef;
      ddsx::Header h = hf.pack->texHdr[tp.hqRefIdx];
      fill_public(hdr, h);
      WinAutoLock l(hf.texLock);
      if (!read_tex_data(hf.nameBuf, hf.pack->texRec[tp.hqRefIdx], h, data)) return false;
      hdr.flags = h.flags;
      // With one of these flags the part's data are returned alone and the base is not read.
      if (h.flags & (Header::FLG_GENMIP_BOX | Header::FLG_GENMIP_KAISER)) return true;
    }
    ddsx::Header h = e.pack->texHdr[k];
    // An empty buffer means that no part came first, so the base's header describes the whole.
    // Otherwise the base's levels are added to the part's: 2 and 8 give 10.
    if (data.empty())
      fill_public(hdr, h);
    else
      hdr.levels += h.levels;
    WinAutoLock l(f.texLock);
    if (!read_tex_data(f.nameBuf, e.pack->texRec[k], h, data)) return false;
    hdr.flags = h.flags;
    return true;
  }
  ZAR_ASSERTF_FAIL("0", "%s id=%d not found in packs", name, id >> 1);
  return false;
}

void ddsx::dump_registered_tex_distribution()
{
  // Sizes are printed in whole units of 2^20 bytes, rounded down, so a kind with less than one
  // shows 0.
  auto m = [](int64_t v) { return (int)(v >> 20); };
  logmessage(LOAD,
             "--- DDSx distribution (memSz, diskSz) ---\nSPLIT   cnt=%5d lqSz=(%5dM, %4dM) hqSz=(%5dM, %4dM)\nGENMIP  cnt=%5d  "
             " sz=(%5dM, %4dM)\nDIFFTEX cnt=%5d   sz=(%5dM, %4dM)\nMIP0    cnt=%5d   sz=(%5dM, %4dM)\nother   cnt=%5d   "
             "sz=(%5dM, %4dM)\n\n",
             st_split_lq.cnt, m(st_split_lq.memSz), m(st_split_lq.packedSz), m(st_split_hq.memSz), m(st_split_hq.packedSz),
             st_genmip.cnt, m(st_genmip.memSz), m(st_genmip.packedSz), st_difftex.cnt, m(st_difftex.memSz),
             m(st_difftex.packedSz), st_mip0.cnt, m(st_mip0.memSz), m(st_mip0.packedSz), st_other.cnt, m(st_other.memSz),
             m(st_other.packedSz));
}
