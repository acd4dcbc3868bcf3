// Shared internals of the DataBlock sources: the table of parameter types,
// access to a block's tables, value storage in complexParams and the
// complaint path of the typed access.
#pragma once

#include "dataBlockNM.h"

#include <kernel/assertion.h>
#include <kernel/fatal.h>
#include <kernel/log.h>
#include <math/mathTypes.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <type_traits>

// --- the parameter types -------------------------------------------------------
// One row per stored type: its C++ type as the typed access hands it out; for
// a value of several numbers their element type and count; the words it takes
// in complexParams (0: held in the record itself); its type letters in BLK
// text; the word complaints use for it; and its stem in the typed access.
// Everything that treats the types one by one (text, binary, JSON, copies,
// comparison, typed access, the image check of RoDataBlock) goes through
// blk_visit_type over this table, so a type added here reaches all of them.
#define BLK_PARAM_TYPES(X)                                                                                                       \
  X(TYPE_STRING, const char *, char, 0, 0, "t", "string", Str)                                                                   \
  X(TYPE_INT, int, int, 0, 0, "i", "int", Int)                                                                                   \
  X(TYPE_REAL, float, float, 0, 0, "r", "real", Real)                                                                            \
  X(TYPE_POINT2, Point2, float, 2, 2, "p2", "point2", Point2)                                                                    \
  X(TYPE_POINT3, Point3, float, 3, 4, "p3", "point3", Point3)                                                                    \
  X(TYPE_POINT4, Point4, float, 4, 4, "p4", "point4", Point4)                                                                    \
  X(TYPE_IPOINT2, IPoint2, int, 2, 2, "ip2", "ipoint2", IPoint2)                                                                 \
  X(TYPE_IPOINT3, IPoint3, int, 3, 4, "ip3", "ipoint3", IPoint3)                                                                 \
  X(TYPE_BOOL, bool, bool, 0, 0, "b", "boolean", Bool)                                                                           \
  X(TYPE_E3DCOLOR, E3DCOLOR, unsigned, 0, 0, "c", "e3dcolor", E3dcolor)                                                          \
  X(TYPE_MATRIX, TMatrix, float, 12, 12, "m", "TMatrix", Tm)                                                                     \
  X(TYPE_INT64, int64_t, int64_t, 0, 2, "i64", "int64", Int64)

template<int TYPE> struct BlkType;
// No stored type: TYPE_NONE and anything out of range.
template<> struct BlkType<DataBlock::TYPE_NONE>
{
  static constexpr int type = DataBlock::TYPE_NONE, words = 0;
  static constexpr const char *name = "unknown";
};
template<typename T> struct BlkTypeOf;

#define BLK_TYPE_ROW(TYPE_, CPP, ELEM, N, WORDS, LETTERS, WORD, STEM)                                                            \
  template<> struct BlkType<DataBlock::TYPE_>                                                                                    \
  {                                                                                                                              \
    using T = CPP;                                                                                                               \
    using Elem = ELEM;                                                                                                           \
    static constexpr int type = DataBlock::TYPE_, elems = N, words = WORDS;                                                      \
    static constexpr const char *letters = LETTERS, *word = WORD, *name = #TYPE_;                                                \
    static int add(DataBlock &b, const char *name, const T &v) { return b.add##STEM(name, v); }                                  \
  };                                                                                                                             \
  template<> struct BlkTypeOf<CPP> : BlkType<DataBlock::TYPE_>                                                                   \
  {                                                                                                                              \
  };
BLK_PARAM_TYPES(BLK_TYPE_ROW)
#undef BLK_TYPE_ROW

// Calls f with the table row of `type` (BlkType<TYPE_NONE> for no stored type).
template<typename F> decltype(auto) blk_visit_type(int type, F &&f)
{
  switch (type)
  {
#define BLK_TYPE_CASE(TYPE_, ...)                                                                                                \
  case DataBlock::TYPE_:                                                                                                         \
    return f(BlkType<DataBlock::TYPE_>{});
    BLK_PARAM_TYPES(BLK_TYPE_CASE)
#undef BLK_TYPE_CASE
    default:
      return f(BlkType<DataBlock::TYPE_NONE>{});
  }
}
template<typename R> constexpr bool blk_is_none = R::type == DataBlock::TYPE_NONE;
inline bool blk_is_stored_type(int type)
{
  return blk_visit_type(type, [](auto r) { return !blk_is_none<decltype(r)>; });
}

// Elements [first, first + count) of a value of several numbers as text, "%g"
// or "%d" each, `sep` between them; appended at buf[*len] (at most `size`).
template<typename R>
void blk_elems_text(char *buf, int size, int *len, const typename R::T &v, int first, int count, const char *sep)
{
  typename R::Elem e[R::elems];
  static_assert(sizeof(e) == sizeof(v));
  memcpy((void *)e, (const void *)&v, sizeof(e));
  for (int k = first; k < first + count && *len < size; k++)
  {
    if (k > first) *len += snprintf(buf + *len, size - *len, "%s", sep);
    if (*len >= size) break;
    if constexpr (std::is_same_v<typename R::Elem, float>)
      *len += snprintf(buf + *len, size - *len, "%g", e[k]);
    else
      *len += snprintf(buf + *len, size - *len, "%d", e[k]);
  }
}

// The type whose letters are `s`, or TYPE_NONE.
inline int blk_type_from_letters(const char *s)
{
#define BLK_TYPE_LETTERS(TYPE_, CPP, ELEM, N, WORDS, LETTERS, ...)                                                               \
  if (strcmp(s, LETTERS) == 0) return DataBlock::TYPE_;
  BLK_PARAM_TYPES(BLK_TYPE_LETTERS)
#undef BLK_TYPE_LETTERS
  return DataBlock::TYPE_NONE;
}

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

  // The forms loadFromStream tells apart by the first 12 bytes, `hdr` (blkLoad.cpp).
  static bool loadBinary(DataBlock &b, IGenLoad &cb, const unsigned char *hdr, const char *fname);
  static bool loadPacked(DataBlock &b, IGenLoad &cb, const unsigned char *hdr, const char *fname);
  static bool loadSizedText(DataBlock &b, IGenLoad &cb, const unsigned char *hdr, const char *fname);
  // Text: what the header holds (after a byte order mark) and the rest of the stream.
  static bool loadRestAsText(DataBlock &b, IGenLoad &cb, const unsigned char *hdr, bool bom, const char *fname);

  // Words a value of `type` takes in complexParams (0 for inline values).
  static int complexWords(int type)
  {
    return blk_visit_type(type, [](auto r) { return decltype(r)::words; });
  }
  // The value of parameter `p` of a type with row R.
  template<typename R> static typename R::T value(const DataBlock &b, const DataBlock::Param &p)
  {
    using T = typename R::T;
    if constexpr (R::words != 0)
    {
      T v;
      memcpy((void *)&v, &b.complexParams[p.value.i], sizeof(T));
      return v;
    }
    else if constexpr (R::type == DataBlock::TYPE_STRING)
      return b.nameMap->getStr(p.value.u);
    else
      return inlineValue<R>(p.value.u);
  }
  // A value held in the record itself, from its word.
  template<typename R> static typename R::T inlineValue(uint32_t u)
  {
    static_assert(R::words == 0 && R::type != DataBlock::TYPE_STRING);
    if constexpr (R::type == DataBlock::TYPE_INT)
      return (int)u;
    else if constexpr (R::type == DataBlock::TYPE_REAL)
    {
      float f;
      memcpy(&f, &u, 4);
      return f;
    }
    else if constexpr (R::type == DataBlock::TYPE_BOOL)
      return (u & 0xFF) != 0;
    else
      return E3DCOLOR{u};
  }
  // Adds a parameter `name` of `type` from a stored value: the record's word
  // `u` for values held in it, the bytes at `at` for values of complexParams'
  // kind, `str` for a string. False when `type` is no stored type.
  static bool addStored(DataBlock &b, const char *name, int type, uint32_t u, const void *at, const char *str)
  {
    return blk_visit_type(type,
                          [&](auto r)
                          {
                            using R = decltype(r);
                            if constexpr (blk_is_none<R>)
                              return false;
                            else
                            {
                              typename R::T v;
                              if constexpr (R::words != 0)
                                memcpy((void *)&v, at, sizeof(v));
                              else if constexpr (R::type == DataBlock::TYPE_STRING)
                                v = str;
                              else
                                v = inlineValue<R>(u);
                              R::add(b, name, v);
                              return true;
                            }
                          });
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
