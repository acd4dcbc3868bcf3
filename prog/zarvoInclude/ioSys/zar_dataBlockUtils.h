// Copying parameters between data blocks by type and merging one tree into
// another, as the settings overrides do.
#pragma once

#include <kernel/assertion.h>
#include <ioSys/dataBlock.h>

// Copies parameter `i` of `src` into `dst`: overwrite sets the first parameter
// of that name, otherwise a new one is appended.
inline void addOverrideParam(DataBlock &dst, const DataBlock &src, int i, bool overwrite)
{
  const char *n = src.getParamName(i);
#define ZAR_OVR_CASE(T, Stem)                                                                                                    \
  case DataBlock::T:                                                                                                             \
    overwrite ? (void)dst.set##Stem(n, src.get##Stem(i)) : (void)dst.add##Stem(n, src.get##Stem(i));                             \
    break;
  switch (src.getParamType(i))
  {
    ZAR_OVR_CASE(TYPE_STRING, Str)
    ZAR_OVR_CASE(TYPE_INT, Int)
    ZAR_OVR_CASE(TYPE_REAL, Real)
    ZAR_OVR_CASE(TYPE_POINT2, Point2)
    ZAR_OVR_CASE(TYPE_POINT3, Point3)
    ZAR_OVR_CASE(TYPE_POINT4, Point4)
    ZAR_OVR_CASE(TYPE_IPOINT2, IPoint2)
    ZAR_OVR_CASE(TYPE_IPOINT3, IPoint3)
    ZAR_OVR_CASE(TYPE_BOOL, Bool)
    ZAR_OVR_CASE(TYPE_E3DCOLOR, E3dcolor)
    ZAR_OVR_CASE(TYPE_MATRIX, Tm)
    ZAR_OVR_CASE(TYPE_INT64, Int64)
    default:
      ZAR_ASSERT_FAIL("0");
  }
#undef ZAR_OVR_CASE
}

namespace blkmerge
{
// Sub-blocks merge by name; a source parameter replaces every target
// parameter of its name, and repeated source parameters stay repeated.
struct OverrideAll
{
};
} // namespace blkmerge

inline void merge_data_block(DataBlock &dst, const DataBlock &src, const blkmerge::OverrideAll &policy)
{
  for (int i = 0; i < src.blockCount(); i++)
  {
    const DataBlock *sb = src.getBlock(i);
    if (DataBlock *db = dst.addBlock(sb->getBlockName())) merge_data_block(*db, *sb, policy);
  }
  for (int i = 0; i < src.paramCount(); i++) dst.removeParam(src.getParamName(i));
  for (int i = 0; i < src.paramCount(); i++) addOverrideParam(dst, src, i, false);
}
