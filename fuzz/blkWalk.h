// What the data-block targets do with a tree they loaded: read every value
// through its typed getter, and write the tree out again. The writers must
// give data that loads back into the same tree; a tree they cannot carry is
// a fault, so the target traps.
#pragma once

#include <ioSys/dataBlock.h>
#include <ioSys/memIo.h>
#include <util/str.h>

#include "fuzzTarget.h"

#include <string.h>

namespace zfuzz
{
// Renames every include to a file that cannot exist, so an input reaches the
// include path without reading the machine's files.
inline void blk_no_include_files()
{
  struct NoFiles : DataBlock::IIncludeFileResolver
  {
    bool resolveIncludeFile(String &name) override
    {
      String flat(0, "/nonexistent-fuzz-include/%s", name.str());
      for (char *p = flat.data() + 26; *p; p++)
        if (*p == '/' || *p == '\\') *p = '_';
      name = flat;
      return true;
    }
  };
  static NoFiles no_files;
  DataBlock::setIncludeResolver(&no_files);
}

// Folds every value of the subtree into a checksum, so no read is optimised away.
inline uint32_t blk_touch(const DataBlock &b, int depth = 0)
{
  uint32_t h = (uint32_t)b.paramCount() * 31u + (uint32_t)b.blockCount();
  auto mix = [&](const void *p, size_t n)
  {
    for (size_t i = 0; i < n; i++) h = h * 16777619u ^ ((const unsigned char *)p)[i];
  };
  if (const char *n = b.getBlockName()) mix(n, strlen(n));
  for (int i = 0; i < b.paramCount(); i++)
  {
    if (const char *n = b.getParamName(i)) mix(n, strlen(n));
    switch (b.getParamType(i))
    {
#define ZFUZZ_TOUCH(T, expr)                                                                                                     \
  case DataBlock::T:                                                                                                             \
  {                                                                                                                              \
    auto v = expr;                                                                                                               \
    mix(&v, sizeof(v));                                                                                                          \
    break;                                                                                                                       \
  }
      case DataBlock::TYPE_STRING:
        if (const char *s = b.getStr(i)) mix(s, strlen(s));
        break;
        ZFUZZ_TOUCH(TYPE_INT, b.getInt(i))
        ZFUZZ_TOUCH(TYPE_REAL, b.getReal(i))
        ZFUZZ_TOUCH(TYPE_POINT2, b.getPoint2(i))
        ZFUZZ_TOUCH(TYPE_POINT3, b.getPoint3(i))
        ZFUZZ_TOUCH(TYPE_POINT4, b.getPoint4(i))
        ZFUZZ_TOUCH(TYPE_IPOINT2, b.getIPoint2(i))
        ZFUZZ_TOUCH(TYPE_IPOINT3, b.getIPoint3(i))
        ZFUZZ_TOUCH(TYPE_BOOL, b.getBool(i))
        ZFUZZ_TOUCH(TYPE_E3DCOLOR, b.getE3dcolor(i))
        ZFUZZ_TOUCH(TYPE_MATRIX, b.getTm(i))
        ZFUZZ_TOUCH(TYPE_INT64, b.getInt64(i))
#undef ZFUZZ_TOUCH
      default:
        break;
    }
  }
  for (int i = 0; i < b.blockCount(); i++) h ^= blk_touch(*b.getBlock(i), depth + 1);
  return h;
}

// Same names, types and value bits throughout; `exact_values` off compares
// the shape only (text rounds reals).
inline bool blk_same(const DataBlock &a, const DataBlock &b, bool exact_values)
{
  auto same_str = [](const char *x, const char *y) { return x == y || (x && y && strcmp(x, y) == 0); };
  if (a.paramCount() != b.paramCount() || a.blockCount() != b.blockCount()) return false;
  if (!same_str(a.getBlockName(), b.getBlockName())) return false;
  for (int i = 0; i < a.paramCount(); i++)
  {
    if (a.getParamType(i) != b.getParamType(i) || !same_str(a.getParamName(i), b.getParamName(i))) return false;
    if (!exact_values) continue;
    bool same = true;
    switch (a.getParamType(i))
    {
#define ZFUZZ_SAME(T, Stem)                                                                                                      \
  case DataBlock::T:                                                                                                             \
  {                                                                                                                              \
    auto x = a.get##Stem(i), y = b.get##Stem(i);                                                                                 \
    same = memcmp(&x, &y, sizeof(x)) == 0;                                                                                       \
    break;                                                                                                                       \
  }
      case DataBlock::TYPE_STRING:
        same = same_str(a.getStr(i), b.getStr(i));
        break;
        ZFUZZ_SAME(TYPE_INT, Int)
        ZFUZZ_SAME(TYPE_REAL, Real)
        ZFUZZ_SAME(TYPE_POINT2, Point2)
        ZFUZZ_SAME(TYPE_POINT3, Point3)
        ZFUZZ_SAME(TYPE_POINT4, Point4)
        ZFUZZ_SAME(TYPE_IPOINT2, IPoint2)
        ZFUZZ_SAME(TYPE_IPOINT3, IPoint3)
        ZFUZZ_SAME(TYPE_BOOL, Bool)
        ZFUZZ_SAME(TYPE_E3DCOLOR, E3dcolor)
        ZFUZZ_SAME(TYPE_MATRIX, Tm)
        ZFUZZ_SAME(TYPE_INT64, Int64)
#undef ZFUZZ_SAME
      default:
        break;
    }
    if (!same) return false;
  }
  for (int i = 0; i < a.blockCount(); i++)
    if (!blk_same(*a.getBlock(i), *b.getBlock(i), exact_values)) return false;
  return true;
}

// Reads the tree, then writes it as binary BLK and, with `text_too`, as text,
// and loads each back through the load entry point. Only trees that came from
// text must survive the text form: binary names may hold any byte.
inline void blk_exercise(const DataBlock &b, bool text_too)
{
  volatile uint32_t sink = blk_touch(b);
  (void)sink;

  DynamicMemGeneralSaveCB bin(tmpmem);
  b.saveToStream(bin);
  InPlaceMemLoadCB bin_in(bin.data(), bin.size());
  DataBlock back;
  if (!back.loadFromStream(bin_in, "fuzz-back.bin")) fail("the binary form does not load back");
  if (!blk_same(b, back, true)) fail("the binary form loads back different");

  if (!text_too) return;
  DynamicMemGeneralSaveCB text(tmpmem);
  if (!b.saveToTextStream(text)) fail("the text form is not written");
  DataBlock reread;
  if (!reread.loadText((const char *)text.data(), text.size(), "fuzz-back.blk")) fail("the text form does not load back");
  if (!blk_same(b, reread, false)) fail("the text form loads back different");
}
} // namespace zfuzz
