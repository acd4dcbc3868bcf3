// RoDataBlock: a read-only data block used in place. One memory image holds
// the root (at offset 0), every sub-block, parameter and value, and a sorted
// name table; load() turns its stored offsets into pointers once. Nothing is
// copied or allocated per block, and after loading the image only changes
// when its owner frees it (one tmpmem allocation, the root's address).
//
// Image layout (machine byte order): a block is 48 bytes - parameters
// (u32 offset, u32 count), 8 reserved, sub-blocks (u32 offset, u32 count),
// 8 reserved, name table (i32 offset, 4 ignored), i32 name id, 4 padding.
// Sub-blocks lie contiguously. A parameter is 8 bytes: value word, u16 name
// id, u16 type; wide values and strings sit at signed offsets from the name
// table's address. The name table is (u32 offset, u32 count, 8 reserved)
// followed by 8-byte entries holding the i32 offset of each sorted name.
#pragma once

#include <stdint.h>

class IGenLoad;

struct RoNameMap
{
  const char *const *map; // patched entries; null when there are none
  int64_t count;

  int getNameId(const char *name) const;
  const char *getName(int id) const { return map[id]; }
};

struct RoDataBlock
{
  struct Param
  {
    uint32_t v; // the value itself, or an offset from the name table's address
    uint16_t nameId;
    uint16_t type;
  };

  Param *params;
  int64_t paramCnt;
  RoDataBlock *blocks;
  int64_t blockCnt;
  RoNameMap *nameMap; // also the base of the value offsets
  int32_t nameId;
  int32_t _resv;

  static RoDataBlock emptyBlock;

  // Reads an image (preceded by its u32 size when `size` is -1) and returns
  // its patched root, or null when the image is malformed. The caller frees
  // the root with tmpmem->free.
  static RoDataBlock *load(IGenLoad &cb, int size = -1);
  // Turns this block's and its descendants' stored offsets into pointers;
  // for images already checked by load.
  void patchData(void *base);
  ~RoDataBlock() {}

  int paramCount() const { return (int)paramCnt; }
  int blockCount() const { return (int)blockCnt; }
  const RoDataBlock *getBlock(int i) const { return &blocks[i]; }
  int getNameId(const char *name) const { return nameMap ? nameMap->getNameId(name) : -1; }
  const char *getName(int id) const { return nameMap ? nameMap->getName(id) : nullptr; }
  const char *getBlockName() const { return nameId >= 0 ? getName(nameId) : nullptr; }
  int getParamType(int i) const { return params[i].type; }
  int getParamNameId(int i) const { return params[i].nameId; }
  // Address of a parameter's out-of-line value (strings and wide types).
  const void *valuePtr(int i) const { return (const char *)nameMap + (int32_t)params[i].v; }

  int findParam(int name_id, int after = -1) const;
  const RoDataBlock *getBlockByName(int name_id, int after = -1) const;
};
static_assert(sizeof(RoDataBlock) == 48, "stored and patched blocks have the same size");
