// DataBlock typed reading and writing. One template per family serves the
// twelve stems; the members declared per stem in dataBlock.h forward here.
//
// Repeated names: every by-name or by-id access looks at the first parameter
// of that name only. Int and Int64 accept each other's type where the value
// allows; every other stem accepts only its own type.
#include "blkImpl.h"

#include <string.h>
#include <type_traits>

using Param = DataBlock::Param;

namespace
{
// The table row of each stem's type (blkImpl.h).
template<typename T> using BT = BlkTypeOf<T>;

// Guards the writers against changing DataBlock::emptyBlock, a single shared object: a parameter
// stored there would show up for everyone who holds it. The test compares addresses, not contents,
// so an ordinary block without parameters passes. On a hit it asserts and then returns `ret` from
// the function that uses the macro, so it has to stand before the first change to the block.
#define BLK_NOT_EMPTY(b, ret)                                                                                                    \
  do {                                                                                                                           \
    if (&(b) == &DataBlock::emptyBlock)                                                                                          \
    {                                                                                                                            \
      ZAR_ASSERT_FAIL("this != &emptyBlock");                                                                                    \
      return ret;                                                                                                                \
    }                                                                                                                            \
  } while (0)
// New names and string values go into the block's name map, so a block without one cannot take
// them. Like the macro above it leaves the calling function, and it must come before that
// function's first `nm(b)->` call.
#define BLK_HAS_MAP(b, ret)                                                                                                      \
  do {                                                                                                                           \
    if (!BlkImpl::nm(b))                                                                                                         \
    {                                                                                                                            \
      ZAR_ASSERT_FAIL("nameMap");                                                                                                \
      return ret;                                                                                                                \
    }                                                                                                                            \
  } while (0)

// Instantiated once per stored C++ type; BlkTypeOf supplies the type number and `words`. With
// `words` 0 the value sits in Param::value itself (a string as a handle into the name map);
// otherwise value.i is the offset of its first word in complexParams. The struct has no state: its
// methods are static and get the block passed in.
template<typename T> struct Typed
{
  static constexpr int TYPE = BT<T>::type;
  static constexpr bool IS_INT = std::is_same_v<T, int>;
  static constexpr bool IS_INT64 = std::is_same_v<T, int64_t>;

  static T read(const DataBlock &b, const Param &p) { return BlkImpl::value<BT<T>>(b, p); }
  // Lets the int stem look at a stored int64: its own read() would take value.i for the number,
  // while here value.i is an offset. The words are four bytes each, so the value may start at an
  // address that is not a multiple of 8, which is why it is copied out with memcpy.
  static int64_t read64(const DataBlock &b, const Param &p)
  {
    int64_t v;
    memcpy(&v, &BlkImpl::complex(b)[p.value.i], sizeof(v));
    return v;
  }
  // Another stored type that this stem accepts (int <-> int64).
  static bool accepts(int t) { return (IS_INT && t == DataBlock::TYPE_INT64) || (IS_INT64 && t == DataBlock::TYPE_INT); }

  // --- reading ---
  static T getIdx(const DataBlock &b, int i, T fail)
  {
    // The cast folds both range checks into one: -1 becomes 4294967295, above any int count, so a
    // negative index gives `fail` without touching the array.
    if ((unsigned)i >= (unsigned)b.paramCount()) return fail;
    const Param &p = BlkImpl::params(b)[i];
    int t = p.getType();
    if (t == TYPE) return read(b, p);
    if constexpr (IS_INT)
      if (t == DataBlock::TYPE_INT64)
      {
        int64_t v = read64(b, p);
        // Narrowing counts only when nothing is lost. A stored 7 reads as 7; 5000000000 would
        // narrow to 705032704, which differs, so the caller gets 0 instead.
        if (v == (int)v) return (int)v;
        // Printed as two 32-bit halves, the low one padded to eight digits: 4294967296 shows as
        // 0x100000000.
        if (!b.isSilent()) logerr_ctx("getInt() for int64=0x%X%08X", (unsigned)(uint64_t(v) >> 32), (unsigned)v);
        return 0;
      }
    // Widening always fits, so there is no range test; the int is read straight from the Param,
    // not from complexParams.
    if constexpr (IS_INT64)
      if (t == DataBlock::TYPE_INT) return (T)p.value.i;
    return fail;
  }

  // The lenient read: a missing parameter, a type that does not convert and an int64 too large for
  // an int all end in `def`, so a caller cannot tell these cases apart from the result.
  static T getDef(const DataBlock &b, int id, T def)
  {
    int i = b.findParam(id);
    if (i < 0)
    {
      // A missing parameter is expected here, so it is logged only under the global switch, and
      // without asking isSilent() as the complaints below do.
      if (DataBlock::logMissingParameters)
        logwarn("BLK param missing: datablock='%s', param='%s'", b.getBlockName(), b.getName(id));
      return def;
    }
    const Param &p = BlkImpl::params(b)[i];
    int t = p.getType();
    if (t == TYPE) return read(b, p);
    if constexpr (IS_INT)
      if (t == DataBlock::TYPE_INT64)
      {
        // Same lossless test as in getIdx, but with a different fallback: with def = -1 a stored
        // 5000000000 gives -1 here, not 0.
        int64_t v = read64(b, p);
        if (v == (int)v) return (int)v;
        if (!b.isSilent())
          BLK_COMPLAIN(DataBlock::strongTypeChecking, "getInt() for 0x%X%08X", (unsigned)(uint64_t(v) >> 32), (unsigned)v);
        return def;
      }
    if constexpr (IS_INT64)
      if (t == DataBlock::TYPE_INT) return (T)p.value.i;
    // Reached when the types neither match nor convert, for example a real read as an int. A
    // silent block drops the message only; the result is `def` either way.
    if (!b.isSilent())
      BLK_COMPLAIN(DataBlock::strongTypeChecking,
                   "BLK param wrong type: block='%s', param='%s' %s expected (type %d!=%d) in file<%s>", b.getBlockName(),
                   b.getName(id), DataBlock::typeName(TYPE), TYPE, t, b.resolveFilename());
    return def;
  }

  // The strict read, for parameters that must exist. The stored type has to match exactly: an
  // int64 holding 5 is not converted for an int request, but ends in the type complaint and
  // `fail`. Missing and mistyped parameters are governed by separate switches, fatalOnMissingVar
  // and fatalOnBadVarType.
  static T getReq(const DataBlock &b, const char *name, T fail)
  {
    int i = b.findParam(b.getNameId(name));
    if (i < 0)
    {
      if (!b.isSilent())
        BLK_COMPLAIN(DataBlock::fatalOnMissingVar, "BLK param missing: block='%s', param='%s' in file <%s>", b.getBlockName(),
                     name, b.resolveFilename());
      return fail;
    }
    const Param &p = BlkImpl::params(b)[i];
    if (p.getType() == TYPE) return read(b, p);
    if (!b.isSilent())
      BLK_COMPLAIN(DataBlock::fatalOnBadVarType, "BLK type error: block='%s', param='%s' (%s expected) in file <%s>",
                   b.getBlockName(), name, DataBlock::typeName(TYPE), b.resolveFilename());
    return fail;
  }

  // --- writing ---
  static void storeInline(DataBlock &b, Param &p, T v)
  {
    // Meant for a parameter without an earlier value: it sets the whole field and, for a string,
    // passes strDup 0 where overwrite passes the old handle. Types with `words` != 0 match none of
    // these branches and would be left unwritten, so they must go through appendComplex.
    if constexpr (std::is_same_v<T, const char *>)
      p.value.u = BlkImpl::nm(b)->strDup(v, 0);
    else if constexpr (IS_INT)
      p.value.i = v;
    else if constexpr (std::is_same_v<T, float>)
      p.value.r = v;
    else if constexpr (std::is_same_v<T, bool>)
      p.value.u = v ? 1 : 0;
    else if constexpr (std::is_same_v<T, E3DCOLOR>)
      p.value.u = v.u;
  }
  // Appends a new parameter holding v; returns its index.
  static int storeNew(DataBlock &b, int id, const T &v)
  {
    if constexpr (BT<T>::words != 0)
    {
      T copy = v; // v may live in complexParams, which the append can move
      // The size is given both in words and in bytes, but the returned offset counts words, as
      // complex(b)[...] expects. An int64 takes 2 words, 8 bytes.
      int ofs = BlkImpl::appendComplex(b, BT<T>::words, &copy, (int)sizeof(T));
      int i = BlkImpl::appendParam(b, id, TYPE);
      BlkImpl::params(b)[i].value.i = ofs;
      return i;
    }
    else
    {
      int i = BlkImpl::appendParam(b, id, TYPE);
      storeInline(b, BlkImpl::params(b)[i], v);
      return i;
    }
  }
  // Requires that parameter i already has type TYPE. The value is replaced where it lies, so the
  // index, the name and any complexParams offset stay as they are. A bool touches only the low
  // byte: 0x1201 set to false becomes 0x1200.
  static void overwrite(DataBlock &b, int i, const T &v)
  {
    Param &p = BlkImpl::params(b)[i];
    // memmove, because `v` may refer into the same complexParams storage, even to the very words
    // being written.
    if constexpr (BT<T>::words != 0)
      memmove(&BlkImpl::complex(b)[p.value.i], (const void *)&v, sizeof(T));
    else if constexpr (std::is_same_v<T, const char *>)
    {
      // This compares pointers, not text: handing back the string just read from this parameter
      // changes nothing. Equal text at another address still goes through strDup, and the handle
      // it returns replaces the old one.
      if (v != BlkImpl::nm(b)->getStr(p.value.u)) p.value.u = BlkImpl::nm(b)->strDup(v, p.value.u);
    }
    else if constexpr (std::is_same_v<T, bool>)
      p.value.u = (p.value.u & ~0xFFu) | (v ? 1u : 0u);
    else
      storeInline(b, p, v);
  }

  // Writes by position, so it can reach a later parameter of a repeated name, which the by-name
  // setters do not. It never adds a parameter: a bad index gives false without a message, a type
  // conflict gives false with one.
  static bool setIdx(DataBlock &b, int i, const T &v)
  {
    BLK_NOT_EMPTY(b, false);
    if ((unsigned)i >= (unsigned)b.paramCount()) return false;
    Param &p = BlkImpl::params(b)[i];
    int t = p.getType();
    if (t == TYPE)
    {
      overwrite(b, i, v);
      return true;
    }
    if constexpr (IS_INT)
      if (t == DataBlock::TYPE_INT64)
      {
        // The two old words stay in complexParams, unreferenced.
        p.set(p.getNameId(), TYPE);
        // An int lives in the Param itself, so this value takes the place of the old offset; the
        // type has to change along with it, or readers would use the number as an offset.
        p.value.i = v;
        return true;
      }
    if constexpr (IS_INT64)
      if (t == DataBlock::TYPE_INT)
      {
        // Going from int to int64 needs room the Param does not have, so two words are appended
        // and value.i turns from the number into their offset. The parameter keeps its index and
        // its name.
        int64_t copy = v;
        int ofs = BlkImpl::appendComplex(b, 2, &copy, 8);
        // Looked up again after the append, so that the writes do not rely on a reference taken
        // before it.
        Param &q = BlkImpl::params(b)[i];
        q.set(q.getNameId(), TYPE);
        q.value.i = ofs;
        return true;
      }
    if (!b.isSilent())
      BLK_COMPLAIN(DataBlock::fatalOnBadVarType, "BLK param #%d (%s) conflicting type %d (%s) != %d (%s) in file <%s>", i,
                   b.getName(p.getNameId()), t, DataBlock::typeName(t), TYPE, DataBlock::typeName(TYPE), b.resolveFilename());
    return false;
  }

  // Appends even when the name is already present, which is how repeated names arise. The type is
  // checked against the first parameter of that name only: with "x" stored as int, adding an int64
  // "x" passes, while adding a real "x" complains and returns -1.
  static int add(DataBlock &b, const char *name, const T &v)
  {
    BLK_HAS_MAP(b, -1);
    BLK_NOT_EMPTY(b, -1);
    int id = BlkImpl::nm(b)->addNameId(name);
    if (id != -1)
    {
      int i = b.findParam(id);
      // With no earlier parameter of this name, TYPE stands in for its type, so the conflict test
      // below cannot fire.
      int t = i < 0 ? TYPE : b.getParamType(i);
      if (t != TYPE && !accepts(t))
      {
        if (!b.isSilent())
          BLK_COMPLAIN(DataBlock::fatalOnBadVarType, "BLK param '%s' already exists with type: %s in file <%s>", name,
                       DataBlock::typeName(t), b.resolveFilename());
        return -1;
      }
    }
    return storeNew(b, id, v);
  }

  // Appends without searching for the name, so it saves the lookup that add() does, but also lets
  // parameters of one name have conflicting types without a complaint.
  static int addNew(DataBlock &b, int id, const T &v)
  {
    BLK_HAS_MAP(b, -1);
    BLK_NOT_EMPTY(b, -1);
    if (id == -1) ZAR_ASSERT_FAIL("-1 != paramNameId");
    return storeNew(b, id, v);
  }

  // Sets the first parameter of this name or appends one. The returned index can differ from the
  // old one, because a change of type may move the parameter to the end; -1 means a type conflict.
  static int setById(DataBlock &b, int id, const T &v)
  {
    if (id == -1) ZAR_ASSERT_FAIL("-1 != paramNameId");
    BLK_NOT_EMPTY(b, -1);
    int i = b.findParam(id);
    if (i < 0) return storeNew(b, id, v);
    int t = b.getParamType(i);
    // With an equal type only the first parameter changes; later ones of the same name stay,
    // unlike in the replacement below.
    if (t == TYPE)
    {
      overwrite(b, i, v);
      return i;
    }
    // A type change passes either under the global switch or between int and int64. In both cases
    // control goes on to the replacement, so even setting an int over an int64 removes the
    // duplicates.
    if (!DataBlock::allowVarTypeChange && !accepts(t))
    {
      if (!b.isSilent())
      {
        const char *n = b.getName(id);
        BLK_COMPLAIN(DataBlock::fatalOnBadVarType, "BLK param '%s' already exists with type: %s in file <%s>", n ? n : "<none>",
                     DataBlock::typeName(t), b.resolveFilename());
      }
      return -1;
    }
    // Replace: the name keeps exactly one parameter, of the new type.
    T copy = v;
    // Runs downwards so that a removal does not shift indices still to be visited. It can stop at
    // i, since findParam gave the first parameter of this name.
    for (int j = b.paramCount() - 1; j >= i; j--)
      if (b.getParamNameId(j) == id) b.removeParam(j);
    if constexpr (BT<T>::words == 0)
    {
      // A type held in the Param goes back to the old position; one held in complexParams is
      // appended instead. With parameters a, b, c and a new type for b, an int returns 1 and keeps
      // the order, while a Point3 gives a, c, b and returns 2.
      BlkImpl::params(b).insertOneAt(i, BlkImpl::growStep(b));
      Param &p = BlkImpl::params(b)[i];
      p.set(id, TYPE);
      p.value.i = 0;
      storeInline(b, p, copy);
      return i;
    }
    else
      return storeNew(b, id, copy);
  }

  static int setByName(DataBlock &b, const char *name, const T &v)
  {
    // Checked here because the next line already uses the map; setById itself tests only for the
    // empty block.
    BLK_HAS_MAP(b, -1);
    return setById(b, BlkImpl::nm(b)->addNameId(name), v);
  }
};
} // namespace

// Writes out the nine members of one stem. RetT selects the Typed instantiation; ArgT is how
// values and defaults are passed, by const reference for the larger types. FAIL_IDX is returned by
// the index getter, FAIL_REQ by the getter without a default.
#define BLK_DEFINE_STEM(RetT, ArgT, Stem, FAIL_IDX, FAIL_REQ)                                                                    \
  RetT DataBlock::get##Stem(int param_idx) const                                                                                 \
  {                                                                                                                              \
    return Typed<RetT>::getIdx(*this, param_idx, FAIL_IDX);                                                                      \
  }                                                                                                                              \
  RetT DataBlock::get##Stem##ByNameId(int name_id, ArgT def) const                                                               \
  {                                                                                                                              \
    return Typed<RetT>::getDef(*this, name_id, def);                                                                             \
  }                                                                                                                              \
  RetT DataBlock::get##Stem(const char *name, ArgT def) const                                                                    \
  {                                                                                                                              \
    return Typed<RetT>::getDef(*this, getNameId(name), def);                                                                     \
  }                                                                                                                              \
  RetT DataBlock::get##Stem(const char *name) const                                                                              \
  {                                                                                                                              \
    return Typed<RetT>::getReq(*this, name, FAIL_REQ);                                                                           \
  }                                                                                                                              \
  bool DataBlock::set##Stem(int param_idx, ArgT v)                                                                               \
  {                                                                                                                              \
    return Typed<RetT>::setIdx(*this, param_idx, v);                                                                             \
  }                                                                                                                              \
  int DataBlock::set##Stem##ByNameId(int name_id, ArgT v)                                                                        \
  {                                                                                                                              \
    return Typed<RetT>::setById(*this, name_id, v);                                                                              \
  }                                                                                                                              \
  int DataBlock::set##Stem(const char *name, ArgT v)                                                                             \
  {                                                                                                                              \
    return Typed<RetT>::setByName(*this, name, v);                                                                               \
  }                                                                                                                              \
  int DataBlock::add##Stem(const char *name, ArgT v)                                                                             \
  {                                                                                                                              \
    return Typed<RetT>::add(*this, name, v);                                                                                     \
  }                                                                                                                              \
  int DataBlock::addNew##Stem##ByNameId(int name_id, ArgT v)                                                                     \
  {                                                                                                                              \
    return Typed<RetT>::addNew(*this, name_id, v);                                                                               \
  }

// The brace initializers below are wrapped in parentheses because the preprocessor would otherwise
// split them at their commas. The two failure values differ for matrices: a bad index gives the
// identity, a missing required name gives the zero matrix.
BLK_DEFINE_STEM(const char *, const char *, Str, nullptr, nullptr)
BLK_DEFINE_STEM(int, int, Int, 0, 0)
BLK_DEFINE_STEM(bool, bool, Bool, false, false)
BLK_DEFINE_STEM(float, float, Real, 0.0f, 0.0f)
BLK_DEFINE_STEM(Point2, const Point2 &, Point2, (Point2{0, 0}), (Point2{0, 0}))
BLK_DEFINE_STEM(Point3, const Point3 &, Point3, (Point3{0, 0, 0}), (Point3{0, 0, 0}))
BLK_DEFINE_STEM(Point4, const Point4 &, Point4, (Point4{0, 0, 0, 0}), (Point4{0, 0, 0, 0}))
BLK_DEFINE_STEM(IPoint2, const IPoint2 &, IPoint2, (IPoint2{0, 0}), (IPoint2{0, 0}))
BLK_DEFINE_STEM(IPoint3, const IPoint3 &, IPoint3, (IPoint3{0, 0, 0}), (IPoint3{0, 0, 0}))
BLK_DEFINE_STEM(E3DCOLOR, E3DCOLOR, E3dcolor, (E3DCOLOR{0}), (E3DCOLOR{0}))
BLK_DEFINE_STEM(TMatrix, const TMatrix &, Tm, TMatrix::IDENT, TMatrix::ZERO)
BLK_DEFINE_STEM(int64_t, int64_t, Int64, (int64_t)0, (int64_t)0)
