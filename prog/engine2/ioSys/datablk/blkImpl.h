// Shared internals of the DataBlock sources: access to a block's tables,
// value storage in complexParams and the complaint path of the typed access.
#pragma once

#include "dataBlockNM.h"

#include <kernel/assertion.h>
#include <kernel/fatal.h>
#include <kernel/log.h>

struct BlkImpl
{
  static DataBlockNM *nm(const DataBlock &b) { return b.nameMap; }
  static DataBlock::ParamsTab &params(DataBlock &b) { return b.params; }
  static const DataBlock::ParamsTab &params(const DataBlock &b) { return b.params; }
  static BlkTab<int> &complex(DataBlock &b) { return b.complexParams; }
  static const BlkTab<int> &complex(const DataBlock &b) { return b.complexParams; }
  static BlkTab<DataBlock *> &blocks(DataBlock &b) { return b.blocks; }
  static int growStep(const DataBlock &b) { return b.growStep(); }
  // clearData without the empty-block check (the destructor needs it there too).
  static void clearData(DataBlock &b);

  // Words a value of `type` takes in complexParams (0 for inline values).
  static int complexWords(int type)
  {
    switch (type)
    {
      case DataBlock::TYPE_POINT2:
      case DataBlock::TYPE_IPOINT2:
      case DataBlock::TYPE_INT64:
        return 2;
      case DataBlock::TYPE_POINT3:
      case DataBlock::TYPE_POINT4:
      case DataBlock::TYPE_IPOINT3:
        return 4;
      case DataBlock::TYPE_MATRIX:
        return 12;
      default:
        return 0;
    }
  }
  // Appends `words` words (the first `bytes` of them from src, the rest zero);
  // returns their word offset.
  static int appendComplex(DataBlock &b, int words, const void *src, int bytes)
  {
    int at = b.complexParams.append(words, nullptr, 8);
    memset(&b.complexParams[at], 0, words * 4);
    if (src) memcpy(&b.complexParams[at], src, bytes);
    return at;
  }
  // Appends one record named `name_id` of `type`; returns its index.
  static int appendParam(DataBlock &b, int name_id, int type)
  {
    int i = b.params.appendOne(b.growStep());
    b.params[i].set(name_id, type);
    b.params[i].value.i = 0;
    return i;
  }
};

// A complaint of the typed access: a fatal error when `fatal`, else an error
// line with the source location.
#define BLK_COMPLAIN(fatal, ...)                                                                                                 \
  do {                                                                                                                           \
    if (fatal)                                                                                                                   \
      ZAR_FATAL(__VA_ARGS__);                                                                                                    \
    else                                                                                                                         \
      logerr_ctx(__VA_ARGS__);                                                                                                   \
  } while (0)
