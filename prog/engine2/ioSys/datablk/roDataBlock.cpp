// Read-only data blocks: loading and patching of an image, lookups, and the
// copies into an ordinary DataBlock. An image comes from outside, so load()
// checks every offset and count against the image before it patches
// anything: a malformed image is refused and no read leaves the buffer.
#include "blkImpl.h"

#include <ioSys/genIo.h>
#include <ioSys/roDataBlock.h>

#include <string.h>

RoDataBlock RoDataBlock::emptyBlock = {nullptr, 0, nullptr, 0, nullptr, -1, 0};

// --- lookups -----------------------------------------------------------------

int RoNameMap::getNameId(const char *name) const
{
  if (!map || count <= 0 || !name) return -1;
  int c = strcmp(name, map[0]);
  if (c < 0) return -1;
  if (c == 0) return 0;
  if (count == 1) return -1;
  int hi = (int)count - 1;
  c = strcmp(name, map[hi]);
  if (c > 0) return -1;
  if (c == 0) return hi;
  for (int lo = 0;;)
  {
    int mid = (lo + hi) / 2;
    c = strcmp(name, map[mid]);
    if (c == 0) return mid;
    if (mid == lo) return -1;
    (c < 0 ? hi : lo) = mid;
  }
}

int RoDataBlock::findParam(int name_id, int after) const
{
  for (int i = after + 1; i < (int)paramCnt; i++)
    if (params[i].nameId == name_id) return i;
  return -1;
}

const RoDataBlock *RoDataBlock::getBlockByName(int name_id, int after) const
{
  for (int i = after + 1; i < (int)blockCnt; i++)
    if (blocks[i].nameId == name_id) return &blocks[i];
  return nullptr;
}

// --- loading -----------------------------------------------------------------

namespace
{
struct Stored
{
  uint32_t paramOfs, paramCnt;
  uint64_t resv0;
  uint32_t blockOfs, blockCnt;
  uint64_t resv1;
  int32_t nmOfs, nmIgnored;
  int32_t nameId, pad;
};
static_assert(sizeof(Stored) == sizeof(RoDataBlock));

// Checks a stored image before it is patched. load() rewrites the block
// records, the name-map head and the name entries in place, and reads the
// parameter arrays through the rewritten records, so each of these regions
// must lie apart from every other; values and name strings are only read and
// may share bytes with each other.
struct ImageCheck
{
  enum : uint8_t
  {
    OWNED = 1,  // a region of its own
    SHARED = 2, // a wide value
    TEXT = 4,   // part of a string known to be terminated
  };
  const char *img;
  uint32_t size;
  int32_t nmOfs = -1;
  uint32_t nameCnt = 0;
  Tab<uint8_t> mark{tmpmem}; // one per image byte
  const char *why = nullptr;

  bool fail(const char *what)
  {
    why = what;
    return false;
  }
  bool range(int64_t ofs, int64_t bytes) const
  {
    return ofs >= 0 && bytes >= 0 && ofs <= (int64_t)size && bytes <= (int64_t)size - ofs;
  }
  // Claims bytes that no other region may touch.
  bool own(int64_t ofs, int64_t bytes)
  {
    if (!range(ofs, bytes)) return false;
    uint8_t *m = mark.data() + ofs;
    for (int64_t i = 0; i < bytes; i++)
      if (m[i]) return false;
    memset(m, OWNED, (size_t)bytes);
    return true;
  }
  bool shared(int64_t ofs, int64_t bytes)
  {
    if (!range(ofs, bytes)) return false;
    uint8_t *m = mark.data() + ofs;
    for (int64_t i = 0; i < bytes; i++)
    {
      if (m[i] & OWNED) return false;
      m[i] |= SHARED;
    }
    return true;
  }
  // A terminated string; the walk stops early at a string checked before, so
  // every byte is walked once however many values point into it.
  bool text(int64_t ofs)
  {
    if (!range(ofs, 1)) return false;
    for (int64_t i = ofs; i < (int64_t)size; i++)
    {
      if (mark[i] & TEXT) return true;
      if (mark[i] & OWNED) return false;
      mark[i] |= TEXT;
      if (!img[i]) return true;
    }
    return false;
  }

  bool nameTable()
  {
    const Stored &root = *(const Stored *)img;
    nmOfs = root.nmOfs;
    if (nmOfs < 0 || (nmOfs & 7)) return fail("name map outside the image");
    if (!own(nmOfs, 16)) return fail("name map overlaps another region");
    uint32_t ents[2];
    memcpy(ents, img + nmOfs, 8);
    nameCnt = ents[1];
    if (!nameCnt) return true;
    if ((ents[0] & 7) || !own(ents[0], (int64_t)nameCnt * 8)) return fail("name entries outside the image or overlapping");
    for (uint32_t i = 0; i < nameCnt; i++)
    {
      int32_t o;
      memcpy(&o, img + ents[0] + i * 8ull, 4);
      if (o < 0 || !text(o)) return fail("name outside the image");
    }
    return true;
  }

  bool value(int type, uint32_t v)
  {
    int64_t at = (int64_t)nmOfs + (int32_t)v;
    return blk_visit_type(type,
                          [&](auto r)
                          {
                            using R = decltype(r);
                            if constexpr (R::type == DataBlock::TYPE_STRING)
                              return text(at);
                            else if constexpr (R::words != 0)
                              return shared(at, (int64_t)sizeof(typename R::T));
                            else
                              return true;
                          });
  }

  // `ofs`: the block's own offset, its record already claimed; children must
  // lie after it.
  bool block(uint32_t ofs, bool is_root, int depth)
  {
    if (depth > 256) return fail("blocks nested too deep");
    const Stored &b = *(const Stored *)(img + ofs);
    if (b.nmOfs != nmOfs) return fail("block with another name map");
    if (b.nameId < (is_root ? -1 : 0) || (b.nameId >= 0 && (uint32_t)b.nameId >= nameCnt))
      return fail("block name id out of range");
    if ((int32_t)b.paramCnt < 0 || (int32_t)b.blockCnt < 0) return fail("negative count");
    if (b.paramCnt)
    {
      if ((b.paramOfs & 3) || !own(b.paramOfs, (int64_t)b.paramCnt * 8))
        return fail("parameters outside the image or overlapping");
      for (uint32_t i = 0; i < b.paramCnt; i++)
      {
        RoDataBlock::Param p;
        memcpy(&p, img + b.paramOfs + i * 8ull, 8);
        if (p.nameId >= nameCnt) return fail("parameter name id out of range");
        if (!value(p.type, p.v)) return fail("value outside the image or overlapping");
      }
    }
    if (!b.blockCnt) return true;
    if ((b.blockOfs & 7) || b.blockOfs <= ofs || !own(b.blockOfs, (int64_t)b.blockCnt * 48))
      return fail("sub-blocks outside the image or overlapping");
    for (uint32_t i = 0; i < b.blockCnt; i++)
      if (!block(b.blockOfs + i * 48, false, depth + 1)) return false;
    return true;
  }
};
} // namespace

static void ro_patch_fields(RoDataBlock &blk, char *base)
{
  Stored s;
  memcpy(&s, &blk, sizeof(s));
  blk.nameMap = s.nmOfs < 0 ? nullptr : (RoNameMap *)(base + s.nmOfs);
  blk.blockCnt = (int32_t)s.blockCnt;
  blk.blocks = s.blockCnt ? (RoDataBlock *)(base + s.blockOfs) : nullptr;
  blk.paramCnt = (int32_t)s.paramCnt;
  blk.params = s.paramCnt ? (RoDataBlock::Param *)(base + s.paramOfs) : nullptr;
}

void RoDataBlock::patchData(void *base)
{
  ro_patch_fields(*this, (char *)base);
  for (int i = 0; i < (int)blockCnt; i++) blocks[i].patchData(base);
}

RoDataBlock *RoDataBlock::load(IGenLoad &cb, int size)
{
  uint32_t sz = (uint32_t)size;
  if (size == -1) cb.read(&sz, 4);
  if (sz < sizeof(RoDataBlock) || sz > 0x7FFFFFF0u)
  {
    logerr("RoDataBlock image refused: size %u", sz);
    return nullptr;
  }
  // The size is the image's own word: read in growing pieces, so a damaged
  // one costs no more memory than the stream really holds.
  uint32_t cap = sz < (1u << 20) ? sz : (1u << 20), got = 0;
  char *img = (char *)tmpmem->alloc(cap);
  try
  {
    while (got < sz)
    {
      if (got == cap)
      {
        cap = sz - cap < cap ? sz : cap * 2;
        img = (char *)tmpmem->realloc(img, cap);
      }
      cb.read(img + got, (int)(cap - got));
      got = cap;
    }
  }
  catch (...)
  {
    // The image would have no owner: free it before the error goes on.
    tmpmem->free(img);
    throw;
  }

  ImageCheck chk{img, sz};
  chk.mark.resize((int)sz);
  memset(chk.mark.data(), 0, sz);
  chk.own(0, sizeof(Stored));
  if (!chk.nameTable() || !chk.block(0, true, 0))
  {
    logerr("RoDataBlock image refused: %s", chk.why);
    tmpmem->free(img);
    return nullptr;
  }

  RoDataBlock *root = (RoDataBlock *)img;
  ro_patch_fields(*root, img);
  for (int i = 0; i < (int)root->blockCnt; i++) root->blocks[i].patchData(img);
  RoNameMap *nm = root->nameMap;
  uint32_t ents[2];
  memcpy(ents, nm, 8);
  nm->count = (int32_t)ents[1];
  nm->map = ents[1] ? (const char *const *)(img + ents[0]) : nullptr;
  for (int64_t i = 0; i < nm->count; i++)
  {
    char **e = (char **)&nm->map[i];
    int32_t o;
    memcpy(&o, e, 4);
    *e = img + o;
  }
  return root;
}

// --- copies into a DataBlock -------------------------------------------------

void DataBlock::setParamsFrom(const RoDataBlock &ro)
{
  ZAR_ASSERT_RETURN(this != &emptyBlock);
  params.clear();
  complexParams.release();
  for (int i = 0; i < ro.paramCount(); i++)
  {
    const RoDataBlock::Param &p = ro.params[i];
    const char *name = ro.getName(p.nameId);
    const void *at = ro.valuePtr(i);
    if (!BlkImpl::addStored(*this, name, p.type, p.v, at, (const char *)at)) ZAR_ASSERT_FAIL("0");
  }
}

void DataBlock::setFrom(const RoDataBlock &ro)
{
  ZAR_ASSERT_RETURN(this != &emptyBlock);
  BlkImpl::clearData(*this);
  setParamsFrom(ro);
  for (int i = 0; i < ro.blockCount(); i++)
  {
    const RoDataBlock &sub = ro.blocks[i];
    if (DataBlock *nb = addNewBlock(ro.getName(sub.nameId))) nb->setFrom(sub);
  }
}
