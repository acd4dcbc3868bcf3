// Script values and reference counting: the counted holder SQObjectPtr, the
// counted base SQRefCounted with its weak reference, the collectable and
// delegable bases, metamethod indices and the static values.
//
// Invariants:
//  - a value owns one count on its object exactly when its type word has
//    SQOBJECT_REF_COUNTED; tagSQObject records own nothing;
//  - bit 31 of a collectable's count is the collector's mark bit, set only
//    while a collection runs;
//  - a collectable is on its shared state's _gc_chain, or, while marked, on
//    the collector's marked chain.
#pragma once

#include "sqVector.h"

#include <squirrel.h>

#include <type_traits>

enum SQMetaMethod
{
  MT_ADD = 0,
  MT_SUB = 1,
  MT_MUL = 2,
  MT_DIV = 3,
  MT_UNM = 4,
  MT_MODULO = 5,
  MT_SET = 6,
  MT_GET = 7,
  MT_TYPEOF = 8,
  MT_NEXTI = 9,
  MT_CMP = 10,
  MT_CALL = 11,
  MT_CLONED = 12,
  MT_NEWSLOT = 13,
  MT_DELSLOT = 14,
  MT_TOSTRING = 15,
  MT_NEWMEMBER = 16,
  MT_INHERITED = 17,
  MT_IN = 18,
  MT_LAST = 19
};

#define SQ_MARK_BIT 0x80000000u

// Reports a failed consistency check of the machine through the engine's
// assertion hook, naming `func` and the condition text `cond`.
void sq_report_assert(const char *file, int line, const char *func, const char *cond);
#define SQ_ASSERT_AT(func, cond) sq_report_assert(__FILE__, __LINE__, func, cond)

struct SQRefCounted
{
  SQRefCounted() = default;
  SQRefCounted(const SQRefCounted &) = delete;
  SQRefCounted &operator=(const SQRefCounted &) = delete;
  virtual ~SQRefCounted();
  // Objects end through Release; the deleting destructor exists only for
  // completeness and returns memory to whichever engine allocator owns it.
  static void operator delete(void *p);
  virtual void Release() = 0;

  SQWeakRef *GetWeakRef(SQObjectType type);

  SQUnsignedInteger _uiRef = 0;
  SQWeakRef *_weakref = nullptr;
};

#define sq_type(obj) ((obj)._type)
#define is_delegable(t) (sq_type(t) & SQOBJECT_DELEGABLE)
#define raw_type(obj) ((obj)._type & _RT_MASK)

#define _integer(obj) ((obj)._unVal.nInteger)
#define _int64(obj) ((obj)._unVal.nInt64)
#define _float(obj) ((obj)._unVal.fFloat)
#define _string(obj) ((obj)._unVal.pString)
#define _table(obj) ((obj)._unVal.pTable)
#define _array(obj) ((obj)._unVal.pArray)
#define _closure(obj) ((obj)._unVal.pClosure)
#define _nativeclosure(obj) ((obj)._unVal.pNativeClosure)
#define _generator(obj) ((obj)._unVal.pGenerator)
#define _userdata(obj) ((obj)._unVal.pUserData)
#define _userpointer(obj) ((obj)._unVal.pUserPointer)
#define _thread(obj) ((obj)._unVal.pThread)
#define _funcproto(obj) ((obj)._unVal.pFunctionProto)
#define _class(obj) ((obj)._unVal.pClass)
#define _instance(obj) ((obj)._unVal.pInstance)
#define _weakref(obj) ((obj)._unVal.pWeakRef)
#define _refcounted(obj) ((obj)._unVal.pRefCounted)
#define _rawval(obj) ((obj)._unVal.raw)

inline void sq_obj_addref(const tagSQObject &o)
{
  if (ISREFCOUNTED(o._type)) o._unVal.pRefCounted->_uiRef++;
}
inline void sq_obj_release(SQObjectType t, SQObjectValue v)
{
  if (ISREFCOUNTED(t) && --v.pRefCounted->_uiRef == 0) v.pRefCounted->Release();
}

// Identity: equal type words and bit-equal payloads.
inline bool sq_same_object(const tagSQObject &a, const tagSQObject &b)
{
  return a._type == b._type && a._unVal.raw == b._unVal.raw;
}

void sq_report_null_object(const char *view);

struct SQObjectPtr : public tagSQObject
{
  SQObjectPtr()
  {
    _type = OT_NULL;
    _unVal.raw = 0;
  }
  SQObjectPtr(const SQObjectPtr &o)
  {
    _type = o._type;
    _unVal = o._unVal;
    sq_obj_addref(*this);
  }
  SQObjectPtr(const tagSQObject &o)
  {
    _type = o._type;
    _unVal = o._unVal;
    sq_obj_addref(*this);
  }
  SQObjectPtr(SQInteger i)
  {
    _type = OT_INTEGER;
    _unVal.nInteger = i;
  }
  SQObjectPtr(int i) : SQObjectPtr(SQInteger(i)) {}
  SQObjectPtr(SQInt64 i)
  {
    _type = OT_INT64;
    _unVal.nInt64 = i;
  }
  SQObjectPtr(SQFloat f)
  {
    _type = OT_FLOAT;
    _unVal.raw = 0;
    _unVal.fFloat = f;
  }
  SQObjectPtr(bool b)
  {
    _type = OT_BOOL;
    _unVal.raw = b ? 1 : 0;
  }
  SQObjectPtr(SQUserPointer p)
  {
    _type = OT_USERPOINTER;
    _unVal.raw = 0;
    _unVal.pUserPointer = p;
  }
#define SQ_OBJPTR_FROM(T, ot, view)                                                                                              \
  SQObjectPtr(T *x)                                                                                                              \
  {                                                                                                                              \
    _unVal.raw = 0;                                                                                                              \
    if (!x) [[unlikely]]                                                                                                         \
    {                                                                                                                            \
      /* a null object never becomes a counted value */                                                                          \
      sq_report_null_object("_unVal." #view);                                                                                    \
      _type = OT_NULL;                                                                                                           \
      return;                                                                                                                    \
    }                                                                                                                            \
    _type = ot;                                                                                                                  \
    _unVal.view = x;                                                                                                             \
    reinterpret_cast<SQRefCounted *>(_unVal.pRefCounted)->_uiRef++;                                                              \
  }
  SQ_OBJPTR_FROM(SQTable, OT_TABLE, pTable)
  SQ_OBJPTR_FROM(SQClass, OT_CLASS, pClass)
  SQ_OBJPTR_FROM(SQInstance, OT_INSTANCE, pInstance)
  SQ_OBJPTR_FROM(SQArray, OT_ARRAY, pArray)
  SQ_OBJPTR_FROM(SQClosure, OT_CLOSURE, pClosure)
  SQ_OBJPTR_FROM(SQNativeClosure, OT_NATIVECLOSURE, pNativeClosure)
  SQ_OBJPTR_FROM(SQGenerator, OT_GENERATOR, pGenerator)
  SQ_OBJPTR_FROM(SQString, OT_STRING, pString)
  SQ_OBJPTR_FROM(SQUserData, OT_USERDATA, pUserData)
  SQ_OBJPTR_FROM(SQWeakRef, OT_WEAKREF, pWeakRef)
  SQ_OBJPTR_FROM(SQVM, OT_THREAD, pThread)
  SQ_OBJPTR_FROM(SQFunctionProto, OT_FUNCPROTO, pFunctionProto)
#undef SQ_OBJPTR_FROM

  ~SQObjectPtr()
  {
    sq_obj_release(_type, _unVal);
  }

  // The new count is taken before the old one is dropped, so assigning a
  // value to itself (or to something it owns) is harmless.
  SQObjectPtr &operator=(const tagSQObject &o)
  {
    SQObjectType tOld = _type;
    SQObjectValue vOld = _unVal;
    _type = o._type;
    _unVal = o._unVal;
    sq_obj_addref(*this);
    sq_obj_release(tOld, vOld);
    return *this;
  }
  SQObjectPtr &operator=(const SQObjectPtr &o)
  {
    return *this = static_cast<const tagSQObject &>(o);
  }
  // Scalars assign as their own type: without these a bool, a float or an
  // int64 would convert to SQInteger and store an integer.
  SQObjectPtr &operator=(SQInteger i)
  {
    return assignScalar(SQObjectPtr(i));
  }
  SQObjectPtr &operator=(int i)
  {
    return assignScalar(SQObjectPtr(SQInteger(i)));
  }
  SQObjectPtr &operator=(SQInt64 i)
  {
    return assignScalar(SQObjectPtr(i));
  }
  SQObjectPtr &operator=(SQFloat f)
  {
    return assignScalar(SQObjectPtr(f));
  }
  // (A template, so that pointers, which convert to bool, do not pick it.)
  template<typename B>
  requires std::is_same_v<B, bool> SQObjectPtr &operator=(B b)
  {
    return assignScalar(SQObjectPtr(b));
  }
  void Null()
  {
    SQObjectType tOld = _type;
    SQObjectValue vOld = _unVal;
    _type = OT_NULL;
    _unVal.raw = 0;
    sq_obj_release(tOld, vOld);
  }

private:
  SQObjectPtr &assignScalar(const SQObjectPtr &t)
  {
    SQObjectType tOld = _type;
    SQObjectValue vOld = _unVal;
    _type = t._type;
    _unVal = t._unVal;
    sq_obj_release(tOld, vOld);
    return *this;
  }
  SQObjectPtr(const SQChar *) = delete;
};

struct SQWeakRef : public SQRefCounted
{
  void Release() override;
  tagSQObject _obj;
};

#define _realval(o) (sq_type(o) != OT_WEAKREF ? (const tagSQObject &)(o) : _weakref(o)->_obj)

struct SQCollectable : public SQRefCounted
{
  virtual void Mark(SQCollectable **chain) = 0;
  virtual void Finalize() = 0;

  static void AddToChain(SQCollectable **chain, SQCollectable *c);
  static void RemoveFromChain(SQCollectable **chain, SQCollectable *c);
  void UnMark() { _uiRef &= SQ_MARK_BIT - 1; }
  bool IsMarked() const { return (_uiRef & SQ_MARK_BIT) != 0; }

  SQCollectable *_next = nullptr;
  SQCollectable *_prev = nullptr;
  SQSharedState *_sharedstate = nullptr;
};

struct SQDelegable : public SQCollectable
{
  bool SetDelegate(SQTable *m);
  virtual bool GetMetaMethod(SQVM *v, SQMetaMethod mm, SQObjectPtr &res);
  SQTable *_delegate = nullptr;
};

// Links a new collectable into its state's chain / unlinks it at destruction
// (a marked object sits on a collector's temporary chain instead).
void sq_chain_add(SQCollectable *c, SQSharedState *ss);
void sq_chain_remove(SQCollectable *c);

// The shared mark step: false when already marked, else sets the bit. The
// caller then marks its children and calls sq_mark_finish.
inline bool sq_mark_begin(SQCollectable *c)
{
  if (c->_uiRef & SQ_MARK_BIT) return false;
  c->_uiRef |= SQ_MARK_BIT;
  return true;
}
void sq_mark_finish(SQCollectable *c, SQCollectable **chain);

const SQChar *IdType2Name(SQObjectType type);
const SQChar *GetTypeName(const SQObjectPtr &obj);

// Float to integer, truncating toward zero. A NaN or a value outside the
// 64-bit range gives the most negative 64-bit value, as the hardware does.
inline SQInteger sq_float_to_integer(SQFloat f)
{
  if (!(f >= -9223372036854775808.0f && f < 9223372036854775808.0f)) return SQInteger(INT64_MIN);
  return SQInteger(f);
}

// Double to float, rounding to nearest; a value beyond the float range
// becomes an infinity (a plain conversion would be undefined there).
SQFloat sq_double_to_float(double d);

extern const SQObjectPtr _null_;
extern const SQObjectPtr _true_;
extern const SQObjectPtr _false_;
extern const SQObjectPtr _one_;
extern const SQObjectPtr _minusone_;

#define SQ_MAX_CHAIN_RELEASES 65535
