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

// Checks a stored image before it is patched.
struct ImageCheck
{
  const char *img;
  uint32_t size;
  int32_t nmOfs = -1;
  uint32_t nameCnt = 0;
  Tab<uint8_t> seen{tmpmem}; // 8-byte slots already claimed by a block

  bool range(int64_t ofs, int64_t bytes) const
  {
    return ofs >= 0 && bytes >= 0 && ofs <= (int64_t)size && bytes <= (int64_t)size - ofs;
  }
  bool cstr(int64_t ofs) const { return range(ofs, 1) && memchr(img + ofs, 0, size - ofs); }

  bool nameTable()
  {
    const Stored &root = *(const Stored *)img;
    nmOfs = root.nmOfs;
    if (nmOfs < 0 || (nmOfs & 7) || !range(nmOfs, 16)) return false;
    uint32_t ents[2];
    memcpy(ents, img + nmOfs, 8);
    nameCnt = ents[1];
    if (!nameCnt) return true;
    if ((ents[0] & 7) || !range(ents[0], (int64_t)nameCnt * 8)) return false;
    for (uint32_t i = 0; i < nameCnt; i++)
    {
      int32_t o;
      memcpy(&o, img + ents[0] + i * 8ull, 4);
      if (o >= 0 && !cstr(o)) return false;
    }
    return true;
  }

  bool value(int type, uint32_t v) const
  {
    int64_t at = (int64_t)nmOfs + (int32_t)v;
    switch (type)
    {
      case DataBlock::TYPE_STRING:
        return cstr(at);
      case DataBlock::TYPE_POINT2:
      case DataBlock::TYPE_IPOINT2:
      case DataBlock::TYPE_INT64:
        return range(at, 8);
      case DataBlock::TYPE_POINT3:
      case DataBlock::TYPE_IPOINT3:
        return range(at, 12);
      case DataBlock::TYPE_POINT4:
        return range(at, 16);
      case DataBlock::TYPE_MATRIX:
        return range(at, 48);
      default:
        return true;
    }
  }

  // `ofs`: the block's own offset; children must lie after it, which rules
  // out cycles, and no slot may belong to two blocks.
  bool block(uint32_t ofs, bool is_root, int depth)
  {
    if (depth > 256) return false;
    const Stored &b = *(const Stored *)(img + ofs);
    if (b.nmOfs != nmOfs) return false;
    if (!is_root && (b.nameId < 0 || (uint32_t)b.nameId >= nameCnt)) return false;
    if ((int32_t)b.paramCnt < 0 || (int32_t)b.blockCnt < 0) return false;
    if (b.paramCnt)
    {
      if ((b.paramOfs & 3) || !range(b.paramOfs, (int64_t)b.paramCnt * 8)) return false;
      for (uint32_t i = 0; i < b.paramCnt; i++)
      {
        RoDataBlock::Param p;
        memcpy(&p, img + b.paramOfs + i * 8ull, 8);
        if (p.nameId >= nameCnt || !value(p.type, p.v)) return false;
      }
    }
    if (!b.blockCnt) return true;
    if ((b.blockOfs & 7) || b.blockOfs <= ofs || !range(b.blockOfs, (int64_t)b.blockCnt * 48)) return false;
    for (uint32_t i = 0; i < b.blockCnt; i++)
    {
      uint32_t at = b.blockOfs + i * 48;
      if (seen[at / 8]) return false;
      seen[at / 8] = 1;
    }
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
  if (sz < sizeof(RoDataBlock) || sz > 0x7FFFFFF0u) return nullptr;
  char *img = (char *)tmpmem->alloc(sz);
  try
  {
    cb.read(img, (int)sz);
  }
  catch (...)
  {
    // The image would have no owner: free it before the error goes on.
    tmpmem->free(img);
    throw;
  }

  ImageCheck chk{img, sz};
  chk.seen.resize((int)(sz / 8 + 1));
  chk.seen[0] = 1;
  if (!chk.nameTable() || !chk.block(0, true, 0))
  {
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
    *e = o < 0 ? nullptr : img + o;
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
    switch (p.type)
    {
      case TYPE_STRING:
        addStr(name, (const char *)at);
        break;
      case TYPE_INT:
        addInt(name, (int32_t)p.v);
        break;
      case TYPE_REAL:
      {
        float f;
        memcpy(&f, &p.v, 4);
        addReal(name, f);
        break;
      }
      case TYPE_BOOL:
        addBool(name, (p.v & 0xFF) != 0);
        break;
      case TYPE_E3DCOLOR:
        addE3dcolor(name, E3DCOLOR{p.v});
        break;
#define RO_COPY(TYPE, T, ADD)                                                                                                    \
  case TYPE:                                                                                                                     \
  {                                                                                                                              \
    T v;                                                                                                                         \
    memcpy((void *)&v, at, sizeof(T));                                                                                           \
    ADD(name, v);                                                                                                                \
    break;                                                                                                                       \
  }
        RO_COPY(TYPE_POINT2, Point2, addPoint2)
        RO_COPY(TYPE_POINT3, Point3, addPoint3)
        RO_COPY(TYPE_POINT4, Point4, addPoint4)
        RO_COPY(TYPE_IPOINT2, IPoint2, addIPoint2)
        RO_COPY(TYPE_IPOINT3, IPoint3, addIPoint3)
        RO_COPY(TYPE_MATRIX, TMatrix, addTm)
        RO_COPY(TYPE_INT64, int64_t, addInt64)
#undef RO_COPY
      default:
        ZAR_ASSERT_FAIL("0");
        break;
    }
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
