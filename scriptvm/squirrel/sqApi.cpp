// The C interface: machines and threads, the stack and plain values, handles,
// objects and their slots, arrays, classes and instances, closures, calls,
// suspension, errors and hooks.
//
// Contents:
//   1. shared checks       4. handles            7. arrays
//   2. machines            5. objects            8. closures and calls
//   3. stack and values    6. slots              9. errors and hooks
#include "sqArray.h"
#include "sqClass.h"
#include "sqClosure.h"
#include "sqFuncProto.h"
#include "sqState.h"
#include "sqString.h"
#include "sqTable.h"
#include "sqUserData.h"
#include "sqVm.h"

#include <new>
#include <stdio.h>

// ---- 1. shared checks

namespace
{
SQObjectPtr &stack_get(HSQUIRRELVM v, SQInteger idx)
{
  return idx >= 0 ? v->GetAt(idx + v->_stackbase - 1) : v->GetUp(idx);
}

// The typed check: true when the value at idx has exactly type `type`.
bool sq_aux_gettypedarg(HSQUIRRELVM v, SQInteger idx, SQObjectType type, SQObjectPtr **o)
{
  *o = &stack_get(v, idx);
  if (sq_type(**o) == type) return true;
  SQObjectPtr oval = v->PrintObjVal(**o);
  v->Raise_Error("wrong argument type, expected '%s' got '%.50s'", IdType2Name(type), _stringval(oval));
  return false;
}

SQRESULT sq_aux_invalidtype(HSQUIRRELVM v, SQObjectType type)
{
  SQChar *buf = sq_getscratchpad(v, 100);
  snprintf(buf, 100, "unexpected type %s", IdType2Name(type));
  return sq_throwerror(v, buf);
}

// The current frame holds at least n values.
bool sq_aux_paramscheck(HSQUIRRELVM v, SQInteger n)
{
  if (sq_gettop(v) >= n) return true;
  v->Raise_Error("not enough params in the stack");
  return false;
}

// After a pop, a removal or a resize: a large buffer three-quarters empty is
// given back.
void sq_array_shrink(SQArray *a)
{
  const SQUnsignedInteger size = a->_values.size();
  if (size > 4 && size <= a->_values.capacity() / 4) a->_values.shrinktofit();
}

// Exchanges two slots without touching their counts.
inline void sq_swap_slots(SQObjectPtr &a, SQObjectPtr &b)
{
  tagSQObject t = a;
  static_cast<tagSQObject &>(a) = b;
  static_cast<tagSQObject &>(b) = t;
}
} // namespace

// ---- 2. machines

HSQUIRRELVM sq_open(SQInteger initialstacksize)
{
  SQSharedState *ss = new (sq_vm_malloc(sizeof(SQSharedState))) SQSharedState;
  ss->Init();
  SQVM *v = SQVM::Create(ss);
  ss->_root_vm = v;
  v->Init(nullptr, initialstacksize);
  return v;
}

HSQUIRRELVM sq_newthread(HSQUIRRELVM friendvm, SQInteger initialstacksize)
{
  SQVM *v = SQVM::Create(_ss(friendvm));
  SQObjectPtr hold(v);
  v->Init(friendvm, initialstacksize);
  friendvm->Push(hold);
  return v;
}

void sq_close(HSQUIRRELVM v)
{
  SQSharedState *ss = v->sharedState;
  _thread(ss->_root_vm)->Finalize();
  ss->~SQSharedState();
  sq_vm_free(ss, sizeof(SQSharedState));
}

SQInteger sq_getvmstate(HSQUIRRELVM v)
{
  if (v->suspended) return SQ_VMSTATE_SUSPENDED;
  return v->callStackSize != 0 ? SQ_VMSTATE_RUNNING : SQ_VMSTATE_IDLE;
}

void sq_setforeignptr(HSQUIRRELVM v, SQUserPointer p)
{
  v->foreignPtr = p;
}

SQUserPointer sq_getforeignptr(HSQUIRRELVM v)
{
  return v->foreignPtr;
}

void sq_setprintfunc(HSQUIRRELVM v, SQPRINTFUNCTION printfunc)
{
  _ss(v)->_printfunc = printfunc;
}

SQPRINTFUNCTION sq_getprintfunc(HSQUIRRELVM v)
{
  return _ss(v)->_printfunc;
}

void *sq_malloc(SQUnsignedInteger size)
{
  return sq_vm_malloc(size);
}

void *sq_realloc(void *p, SQUnsignedInteger oldsize, SQUnsignedInteger newsize)
{
  return sq_vm_realloc(p, oldsize, newsize);
}

void sq_free(void *p, SQUnsignedInteger size)
{
  sq_vm_free(p, size);
}

SQChar *sq_getscratchpad(HSQUIRRELVM v, SQInteger minsize)
{
  return _ss(v)->GetScratchPad(minsize);
}

SQChar *sq_getscratchpad_realloc(HSQUIRRELVM v, SQInteger size)
{
  return _ss(v)->GetScratchPadRealloc(size);
}

SQInteger sq_collectgarbage(HSQUIRRELVM v)
{
  return _ss(v)->CollectGarbage(v);
}

// ---- 3. stack and values

SQInteger sq_gettop(HSQUIRRELVM v)
{
  return v->_top - v->_stackbase;
}

void sq_settop(HSQUIRRELVM v, SQInteger newtop)
{
  SQInteger top = sq_gettop(v);
  if (top > newtop)
    sq_pop(v, top - newtop);
  else
  {
    v->Reserve(newtop - top);
    while (top++ < newtop) sq_pushnull(v);
  }
}

void sq_pop(HSQUIRRELVM v, SQInteger nelemstopop)
{
  if (v->_top < nelemstopop)
  {
    SQ_ASSERT_AT("sq_pop", "v->_top >= nelemstopop");
    nelemstopop = v->_top;
  }
  v->Pop(nelemstopop);
}

void sq_poptop(HSQUIRRELVM v)
{
  if (v->_top < 1)
  {
    SQ_ASSERT_AT("sq_poptop", "v->_top >= 1");
    return;
  }
  v->Pop();
}

void sq_push(HSQUIRRELVM v, SQInteger idx)
{
  SQObjectPtr o = stack_get(v, idx);
  v->Push(o);
}

void sq_remove(HSQUIRRELVM v, SQInteger idx)
{
  v->Remove(idx);
}

void sq_reservestack(HSQUIRRELVM v, SQInteger nsize)
{
  if (v->_top + nsize > SQInteger(v->valueStack.size())) v->valueStack.resize(SQUnsignedInteger(v->_top + nsize));
}

SQInteger sq_cmp(HSQUIRRELVM v)
{
  SQInteger res = 0;
  SQObjectPtr a = v->GetUp(-1), b = v->GetUp(-2);
  v->ObjCmp(a, b, res);
  return res;
}

void sq_move(HSQUIRRELVM dest, HSQUIRRELVM src, SQInteger idx)
{
  SQObjectPtr o = stack_get(src, idx);
  dest->Push(o);
}

void sq_wipe_unused_stack(HSQUIRRELVM v)
{
  for (SQUnsignedInteger i = SQUnsignedInteger(v->_top); i < v->valueStack.size(); i++) v->valueStack[i].Null();
}

void sq_pushnull(HSQUIRRELVM v)
{
  v->Push(_null_);
}

void sq_pushstring(HSQUIRRELVM v, const SQChar *s, SQInteger len)
{
  if (s)
    v->Push(SQObjectPtr(SQString::Create(_ss(v), s, len)));
  else
    v->Push(_null_);
}

void sq_pushinteger(HSQUIRRELVM v, SQInteger n)
{
  v->Push(SQObjectPtr(n));
}

void sq_pushint64(HSQUIRRELVM v, SQInt64 n)
{
  v->Push(SQObjectPtr(n));
}

void sq_pushbool(HSQUIRRELVM v, SQBool b)
{
  v->Push(SQObjectPtr(b != 0));
}

void sq_pushfloat(HSQUIRRELVM v, SQFloat f)
{
  v->Push(SQObjectPtr(f));
}

void sq_pushuserpointer(HSQUIRRELVM v, SQUserPointer p)
{
  v->Push(SQObjectPtr(p));
}

void sq_tostring(HSQUIRRELVM v, SQInteger idx)
{
  SQObjectPtr o = stack_get(v, idx), res;
  v->ToString(o, res);
  v->Push(res);
}

SQObjectType sq_gettype(HSQUIRRELVM v, SQInteger idx)
{
  return sq_type(stack_get(v, idx));
}

SQRESULT sq_getinteger(HSQUIRRELVM v, SQInteger idx, SQInteger *i)
{
  const SQObjectPtr &o = stack_get(v, idx);
  switch (sq_type(o))
  {
    case OT_INTEGER:
      *i = _integer(o);
      return SQ_OK;
    case OT_INT64:
      *i = SQInteger(_int64(o));
      return SQ_OK;
    case OT_FLOAT:
      *i = sq_float_to_integer(_float(o));
      return SQ_OK;
    default:
      return SQ_ERROR;
  }
}

SQRESULT sq_getint64(HSQUIRRELVM v, SQInteger idx, SQInt64 *i)
{
  SQInteger n;
  if (SQ_FAILED(sq_getinteger(v, idx, &n))) return SQ_ERROR;
  *i = SQInt64(n);
  return SQ_OK;
}

SQRESULT sq_getint32(HSQUIRRELVM v, SQInteger idx, int32_t *i32)
{
  SQInteger i;
  if (SQ_FAILED(sq_getinteger(v, idx, &i))) return SQ_ERROR;
  *i32 = int32_t(uint32_t(uint64_t(i)));
  if (SQInteger(*i32) != i) SQ_ASSERT_AT("sq_getint32", "*i32 == i");
  return SQ_OK;
}

SQRESULT sq_getfloat(HSQUIRRELVM v, SQInteger idx, SQFloat *f)
{
  const SQObjectPtr &o = stack_get(v, idx);
  switch (sq_type(o))
  {
    case OT_INTEGER:
      *f = SQFloat(_integer(o));
      return SQ_OK;
    case OT_INT64:
      *f = SQFloat(_int64(o));
      return SQ_OK;
    case OT_FLOAT:
      *f = _float(o);
      return SQ_OK;
    default:
      return SQ_ERROR;
  }
}

SQRESULT sq_getbool(HSQUIRRELVM v, SQInteger idx, SQBool *b)
{
  const SQObjectPtr &o = stack_get(v, idx);
  if (sq_type(o) != OT_BOOL) return SQ_ERROR;
  *b = _rawval(o) ? 1 : 0;
  return SQ_OK;
}

void sq_tobool(HSQUIRRELVM v, SQInteger idx, SQBool *b)
{
  *b = SQVM::IsFalse(stack_get(v, idx)) ? 0 : 1;
}

SQRESULT sq_getstring(HSQUIRRELVM v, SQInteger idx, const SQChar **c)
{
  SQObjectPtr *o = nullptr;
  if (!sq_aux_gettypedarg(v, idx, OT_STRING, &o)) return SQ_ERROR;
  *c = _stringval(*o);
  return SQ_OK;
}

SQRESULT sq_getthread(HSQUIRRELVM v, SQInteger idx, HSQUIRRELVM *thread)
{
  SQObjectPtr *o = nullptr;
  if (!sq_aux_gettypedarg(v, idx, OT_THREAD, &o)) return SQ_ERROR;
  *thread = _thread(*o);
  return SQ_OK;
}

SQRESULT sq_getuserpointer(HSQUIRRELVM v, SQInteger idx, SQUserPointer *p)
{
  SQObjectPtr *o = nullptr;
  if (!sq_aux_gettypedarg(v, idx, OT_USERPOINTER, &o)) return SQ_ERROR;
  *p = _userpointer(*o);
  return SQ_OK;
}

SQInteger sq_getsize(HSQUIRRELVM v, SQInteger idx)
{
  const SQObjectPtr &o = stack_get(v, idx);
  switch (sq_type(o))
  {
    case OT_STRING:
      return _string(o)->_len;
    case OT_ARRAY:
      return _array(o)->Size();
    case OT_USERDATA:
      return _userdata(o)->_size;
    case OT_TABLE:
      return _table(o)->CountUsed();
    default:
      return sq_aux_invalidtype(v, sq_type(o));
  }
}

// ---- 4. handles

SQRESULT sq_getstackobj(HSQUIRRELVM v, SQInteger idx, HSQOBJECT *po)
{
  *po = stack_get(v, idx);
  return SQ_OK;
}

void sq_pushobject(HSQUIRRELVM v, HSQOBJECT obj)
{
  v->Push(SQObjectPtr(obj));
}

void sq_resetobject(HSQOBJECT *po)
{
  po->_type = OT_NULL;
  po->_unVal.raw = 0;
}

void sq_addref(HSQUIRRELVM v, HSQOBJECT *po)
{
  if (ISREFCOUNTED(po->_type)) _ss(v)->_refs_table.AddRef(*po);
}

SQInteger sq_release(HSQUIRRELVM v, HSQOBJECT *po)
{
  if (!ISREFCOUNTED(po->_type)) return 1;
  return _ss(v)->_refs_table.Release(*po) ? 1 : 0;
}

const SQChar *sq_objtostring(const HSQOBJECT *o)
{
  return sq_type(*o) == OT_STRING ? _string(*o)->Val() : nullptr;
}

SQInteger sq_objtointeger(const HSQOBJECT *o)
{
  switch (sq_type(*o))
  {
    case OT_INTEGER:
      return _integer(*o);
    case OT_INT64:
      return SQInteger(_int64(*o));
    case OT_FLOAT:
      return sq_float_to_integer(_float(*o));
    default:
      return 0;
  }
}

SQInt64 sq_objtoint64(const HSQOBJECT *o)
{
  return SQInt64(sq_objtointeger(o));
}

SQFloat sq_objtofloat(const HSQOBJECT *o)
{
  switch (sq_type(*o))
  {
    case OT_INTEGER:
      return SQFloat(_integer(*o));
    case OT_INT64:
      return SQFloat(_int64(*o));
    case OT_FLOAT:
      return _float(*o);
    default:
      return 0.0f;
  }
}

SQBool sq_objtobool(const HSQOBJECT *o)
{
  return sq_type(*o) == OT_BOOL && _rawval(*o) ? SQTrue : SQFalse;
}

SQRESULT sq_getobjtypetag(const HSQOBJECT *o, SQUserPointer *typetag)
{
  switch (sq_type(*o))
  {
    case OT_USERDATA:
      *typetag = _userdata(*o)->_typetag;
      return SQ_OK;
    case OT_CLASS:
      *typetag = _class(*o)->_typetag;
      return SQ_OK;
    case OT_INSTANCE:
      *typetag = _instance(*o)->_class ? _instance(*o)->_class->_typetag : nullptr;
      return SQ_OK;
    default:
      return SQ_ERROR;
  }
}

// ---- 5. objects

void sq_pushroottable(HSQUIRRELVM v)
{
  v->Push(v->rootTable);
}

void sq_pushregistrytable(HSQUIRRELVM v)
{
  v->Push(_ss(v)->_registry);
}

void sq_pushconsttable(HSQUIRRELVM v)
{
  v->Push(_ss(v)->_consts);
}

SQRESULT sq_setroottable(HSQUIRRELVM v)
{
  const SQObjectPtr &o = stack_get(v, -1);
  if (sq_type(o) != OT_TABLE && sq_type(o) != OT_NULL) return sq_throwerror(v, "ivalid type");
  v->rootTable = o;
  v->Pop();
  return SQ_OK;
}

SQRESULT sq_setconsttable(HSQUIRRELVM v)
{
  const SQObjectPtr &o = stack_get(v, -1);
  if (sq_type(o) != OT_TABLE) return sq_throwerror(v, "ivalid type, expected table");
  _ss(v)->_consts = o;
  v->Pop();
  return SQ_OK;
}

void sq_newtable(HSQUIRRELVM v)
{
  v->Push(SQObjectPtr(SQTable::Create(_ss(v), 0)));
}

void sq_newarray(HSQUIRRELVM v, SQInteger size)
{
  v->Push(SQObjectPtr(SQArray::Create(_ss(v), size)));
}

SQUserPointer sq_newuserdata(HSQUIRRELVM v, SQUnsignedInteger size)
{
  SQUserData *ud = SQUserData::Create(_ss(v), SQInteger(size));
  v->Push(SQObjectPtr(ud));
  return ud->Data();
}

SQRESULT sq_newclass(HSQUIRRELVM v, SQBool hasbase)
{
  SQClass *baseclass = nullptr;
  if (hasbase)
  {
    const SQObjectPtr &base = stack_get(v, -1);
    if (sq_type(base) != OT_CLASS) return sq_throwerror(v, "invalid base type");
    baseclass = _class(base);
  }
  SQObjectPtr cls(SQClass::Create(_ss(v), baseclass));
  if (baseclass) v->Pop();
  v->Push(cls);
  return SQ_OK;
}

SQRESULT sq_createinstance(HSQUIRRELVM v, SQInteger idx)
{
  SQObjectPtr *o = nullptr;
  if (!sq_aux_gettypedarg(v, idx, OT_CLASS, &o)) return SQ_ERROR;
  SQObjectPtr inst(_class(*o)->CreateInstance());
  v->Push(inst);
  return SQ_OK;
}

SQRESULT sq_setinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer p)
{
  SQObjectPtr &o = stack_get(v, idx);
  if (sq_type(o) != OT_INSTANCE) return sq_throwerror(v, "the object is not a class instance");
  _instance(o)->_userpointer = p;
  return SQ_OK;
}

const HSQOBJECT *sq_getstackbase(HSQUIRRELVM v)
{
  return &v->GetAt(v->_stackbase);
}

SQUserPointer sq_objinstanceup(const HSQOBJECT *o, SQUserPointer typetag)
{
  if (sq_type(*o) != OT_INSTANCE) return nullptr;
  SQInstance *inst = _instance(*o);
  if (!typetag) return inst->_userpointer;
  for (SQClass *c = inst->_class; c; c = c->_base)
    if (c->_typetag == typetag) return inst->_userpointer;
  return nullptr;
}

SQRESULT sq_setobjinstanceup(HSQOBJECT *o, SQUserPointer p)
{
  if (!o || sq_type(*o) != OT_INSTANCE) return SQ_ERROR;
  _instance(*o)->_userpointer = p;
  return SQ_OK;
}

SQRESULT sq_getinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer *p, SQUserPointer typetag)
{
  SQObjectPtr &o = stack_get(v, idx);
  if (sq_type(o) != OT_INSTANCE) return sq_throwerror(v, "the object is not a class instance");
  *p = _instance(o)->_userpointer;
  if (!typetag) return SQ_OK;
  for (SQClass *c = _instance(o)->_class; c; c = c->_base)
    if (c->_typetag == typetag) return SQ_OK;
  return sq_throwerror(v, "invalid type tag");
}

SQRESULT sq_setclassudsize(HSQUIRRELVM v, SQInteger idx, SQInteger udsize)
{
  SQObjectPtr &o = stack_get(v, idx);
  if (sq_type(o) != OT_CLASS) return sq_throwerror(v, "the object is not a class");
  if (_class(o)->_locked) return sq_throwerror(v, "the class is locked");
  _class(o)->_udsize = udsize;
  return SQ_OK;
}

SQRESULT sq_getuserdata(HSQUIRRELVM v, SQInteger idx, SQUserPointer *p, SQUserPointer *typetag)
{
  SQObjectPtr *o = nullptr;
  if (!sq_aux_gettypedarg(v, idx, OT_USERDATA, &o)) return SQ_ERROR;
  *p = _userdata(*o)->Data();
  if (typetag) *typetag = _userdata(*o)->_typetag;
  return SQ_OK;
}

SQRESULT sq_settypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer typetag)
{
  SQObjectPtr &o = stack_get(v, idx);
  switch (sq_type(o))
  {
    case OT_USERDATA:
      _userdata(o)->_typetag = typetag;
      return SQ_OK;
    case OT_CLASS:
      _class(o)->_typetag = typetag;
      return SQ_OK;
    default:
      return sq_throwerror(v, "invalid object type");
  }
}

SQRESULT sq_gettypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer *typetag)
{
  HSQOBJECT o = stack_get(v, idx);
  if (SQ_FAILED(sq_getobjtypetag(&o, typetag))) return sq_throwerror(v, "invalid object type");
  return SQ_OK;
}

void sq_setreleasehook(HSQUIRRELVM v, SQInteger idx, SQRELEASEHOOK hook)
{
  if (sq_gettop(v) < 1) return;
  SQObjectPtr &o = stack_get(v, idx);
  switch (sq_type(o))
  {
    case OT_USERDATA:
      _userdata(o)->_hook = hook;
      break;
    case OT_INSTANCE:
      _instance(o)->_hook = hook;
      break;
    case OT_CLASS:
      _class(o)->_hook = hook;
      break;
    default:
      break;
  }
}

SQRESULT sq_getbase(HSQUIRRELVM v, SQInteger idx)
{
  SQObjectPtr *o = nullptr;
  if (!sq_aux_gettypedarg(v, idx, OT_CLASS, &o)) return SQ_ERROR;
  SQClass *base = _class(*o)->_base;
  if (base)
    v->Push(SQObjectPtr(base));
  else
    v->Push(_null_);
  return SQ_OK;
}

SQRESULT sq_getclass(HSQUIRRELVM v, SQInteger idx)
{
  SQObjectPtr *o = nullptr;
  if (!sq_aux_gettypedarg(v, idx, OT_INSTANCE, &o)) return SQ_ERROR;
  SQClass *c = _instance(*o)->_class;
  if (c)
    v->Push(SQObjectPtr(c));
  else
    v->Push(_null_);
  return SQ_OK;
}

SQInteger sq_instanceof(HSQUIRRELVM v)
{
  const SQObjectPtr &inst = stack_get(v, -1), &cls = stack_get(v, -2);
  if (sq_type(inst) != OT_INSTANCE || sq_type(cls) != OT_CLASS) return sq_throwerror(v, "invalid param type");
  return _instance(inst)->InstanceOf(_class(cls)) ? 1 : 0;
}

SQRESULT sq_setattributes(HSQUIRRELVM v, SQInteger idx)
{
  SQObjectPtr *o = nullptr;
  if (!sq_aux_gettypedarg(v, idx, OT_CLASS, &o)) return SQ_ERROR;
  SQObjectPtr cls = *o, key = v->GetUp(-2), val = v->GetUp(-1), attrs;
  if (sq_type(key) == OT_NULL)
  {
    attrs = _class(cls)->_attributes;
    _class(cls)->_attributes = val;
  }
  else if (!_class(cls)->GetAttributes(key, attrs) || !_class(cls)->SetAttributes(key, val))
    return sq_throwerror(v, "wrong index");
  v->Pop(2);
  v->Push(attrs);
  return SQ_OK;
}

SQRESULT sq_getattributes(HSQUIRRELVM v, SQInteger idx)
{
  SQObjectPtr *o = nullptr;
  if (!sq_aux_gettypedarg(v, idx, OT_CLASS, &o)) return SQ_ERROR;
  SQObjectPtr cls = *o, key = v->GetUp(-1), attrs;
  if (sq_type(key) == OT_NULL)
    attrs = _class(cls)->_attributes;
  else if (!_class(cls)->GetAttributes(key, attrs))
    return sq_throwerror(v, "wrong index");
  v->Pop();
  v->Push(attrs);
  return SQ_OK;
}

void sq_weakref(HSQUIRRELVM v, SQInteger idx)
{
  SQObjectPtr o = stack_get(v, idx);
  if (ISREFCOUNTED(sq_type(o)))
    v->Push(SQObjectPtr(_refcounted(o)->GetWeakRef(sq_type(o))));
  else
    v->Push(o);
}

SQRESULT sq_getweakrefval(HSQUIRRELVM v, SQInteger idx)
{
  const SQObjectPtr &o = stack_get(v, idx);
  if (sq_type(o) != OT_WEAKREF) return sq_throwerror(v, "the object must be a weakref");
  SQObjectPtr target = _weakref(o)->_obj;
  v->Push(target);
  return SQ_OK;
}

SQRESULT sq_setdelegate(HSQUIRRELVM v, SQInteger idx)
{
  SQObjectPtr self = stack_get(v, idx), mt = v->GetUp(-1);
  const SQObjectType t = sq_type(self);
  if ((t != OT_TABLE && t != OT_USERDATA) || (sq_type(mt) != OT_TABLE && sq_type(mt) != OT_NULL)) return sq_aux_invalidtype(v, t);
  SQTable *d = sq_type(mt) == OT_TABLE ? _table(mt) : nullptr;
  if (!_delegable(self)->SetDelegate(d)) return sq_throwerror(v, "delagate cycle");
  v->Pop();
  return SQ_OK;
}

SQRESULT sq_getdelegate(HSQUIRRELVM v, SQInteger idx)
{
  const SQObjectPtr &self = stack_get(v, idx);
  if (sq_type(self) != OT_TABLE && sq_type(self) != OT_USERDATA) return sq_throwerror(v, "wrong type");
  SQTable *d = _delegable(self)->_delegate;
  if (d)
    v->Push(SQObjectPtr(d));
  else
    v->Push(_null_);
  return SQ_OK;
}

SQRESULT sq_getdefaultdelegate(HSQUIRRELVM v, SQObjectType t)
{
  SQSharedState *ss = _ss(v);
  switch (t)
  {
    case OT_TABLE:
      v->Push(ss->_table_default_delegate);
      break;
    case OT_ARRAY:
      v->Push(ss->_array_default_delegate);
      break;
    case OT_STRING:
      v->Push(ss->_string_default_delegate);
      break;
    case OT_INTEGER:
    case OT_FLOAT:
    case OT_INT64:
      v->Push(ss->_number_default_delegate);
      break;
    case OT_GENERATOR:
      v->Push(ss->_generator_default_delegate);
      break;
    case OT_CLOSURE:
    case OT_NATIVECLOSURE:
      v->Push(ss->_closure_default_delegate);
      break;
    case OT_THREAD:
      v->Push(ss->_thread_default_delegate);
      break;
    case OT_CLASS:
      v->Push(ss->_class_default_delegate);
      break;
    case OT_INSTANCE:
      v->Push(ss->_instance_default_delegate);
      break;
    case OT_WEAKREF:
      v->Push(ss->_weakref_default_delegate);
      break;
    default:
      return sq_throwerror(v, "the type doesn't have a default delegate");
  }
  return SQ_OK;
}

SQRESULT sq_clone(HSQUIRRELVM v, SQInteger idx)
{
  SQObjectPtr self = stack_get(v, idx), res;
  if (!v->Clone(self, res)) return sq_aux_invalidtype(v, sq_type(self));
  v->Push(res);
  return SQ_OK;
}

// ---- 6. slots

SQRESULT sq_newslot(HSQUIRRELVM v, SQInteger idx, SQBool bstatic)
{
  if (!sq_aux_paramscheck(v, 3)) return SQ_ERROR;
  SQObjectPtr self = stack_get(v, idx);
  if (sq_type(self) != OT_TABLE && sq_type(self) != OT_CLASS) return sq_aux_invalidtype(v, sq_type(self));
  SQObjectPtr key = v->GetUp(-2), val = v->GetUp(-1);
  if (sq_type(key) == OT_NULL) return sq_throwerror(v, "null is not a valid key");
  // A slot that cannot be made (a locked class, a failing _newslot) is a
  // failure; key and value go either way.
  const bool made = v->NewSlot(self, key, val, bstatic != 0);
  v->Pop(2);
  return made ? SQ_OK : SQ_ERROR;
}

SQRESULT sq_deleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval)
{
  if (!sq_aux_paramscheck(v, 2)) return SQ_ERROR;
  SQObjectPtr *o = nullptr;
  if (!sq_aux_gettypedarg(v, idx, OT_TABLE, &o)) return SQ_ERROR;
  SQObjectPtr self = *o, key = v->GetUp(-1), res;
  if (sq_type(key) == OT_NULL) return sq_throwerror(v, "null is not a valid key");
  if (!v->DeleteSlot(self, key, res)) return SQ_ERROR;
  if (pushval)
    v->GetUp(-1) = res;
  else
    v->Pop();
  return SQ_OK;
}

SQRESULT sq_set(HSQUIRRELVM v, SQInteger idx)
{
  SQObjectPtr self = stack_get(v, idx), key = v->GetUp(-2), val = v->GetUp(-1);
  if (v->Set(self, key, val, false))
  {
    v->Pop(2);
    return SQ_OK;
  }
  v->Raise_LookupError(key);
  return SQ_ERROR;
}

SQRESULT sq_get(HSQUIRRELVM v, SQInteger idx)
{
  SQObjectPtr self = stack_get(v, idx), key = v->GetUp(-1), res;
  if (v->Get(self, key, res, false, false))
  {
    v->GetUp(-1) = res;
    return SQ_OK;
  }
  v->Pop();
  if (v->metaFailed) return SQ_ERROR; // the metamethod's own error stands
  return sq_throwerror(v, "the index doesn't exist");
}

SQRESULT sq_rawget(HSQUIRRELVM v, SQInteger idx)
{
  SQObjectPtr self = stack_get(v, idx), key = v->GetUp(-1), res;
  bool found = false;
  switch (sq_type(self))
  {
    case OT_TABLE:
      found = _table(self)->Get(key, res);
      break;
    case OT_ARRAY:
      found = v->Get(self, key, res, false, false);
      break;
    case OT_CLASS:
    {
      SQClass *c = _class(self);
      SQObjectPtr mi;
      if (c->_members && c->_members->Get(key, mi))
      {
        res = _isfield(mi) ? c->_defaultvalues[_member_idx(mi)].val : c->_methods[_member_idx(mi)].val;
        found = true;
      }
      break;
    }
    case OT_INSTANCE:
    {
      SQInstance *inst = _instance(self);
      SQObjectPtr mi;
      if (inst->_class && inst->_class->_members && inst->_class->_members->Get(key, mi))
      {
        if (_isfield(mi))
        {
          found = _member_idx(mi) < inst->_nvalues;
          if (found) res = inst->Values()[_member_idx(mi)];
        }
        else
        {
          res = inst->_class->_methods[_member_idx(mi)].val;
          found = true;
        }
      }
      break;
    }
    default:
      v->Pop();
      return sq_throwerror(v, "rawget works only on array/table/instance and class");
  }
  if (!found)
  {
    v->Pop();
    return sq_throwerror(v, "the index doesn't exist");
  }
  v->GetUp(-1) = _realval(res);
  return SQ_OK;
}

SQRESULT sq_rawset(HSQUIRRELVM v, SQInteger idx)
{
  SQObjectPtr self = stack_get(v, idx), key = v->GetUp(-2), val = v->GetUp(-1);
  if (sq_type(key) == OT_NULL) return sq_throwerror(v, "null key");
  switch (sq_type(self))
  {
    case OT_TABLE:
      _table(self)->NewSlot(key, val);
      break;
    case OT_CLASS:
      _class(self)->NewSlot(_ss(v), key, val, false);
      break;
    case OT_ARRAY:
      if (!v->Set(self, key, val, false))
      {
        v->Raise_IdxError(key);
        return SQ_ERROR;
      }
      break;
    case OT_INSTANCE:
    {
      SQInstance *inst = _instance(self);
      SQObjectPtr mi;
      if (!inst->_class || !inst->_class->_members || !inst->_class->_members->Get(key, mi) || !_isfield(mi) ||
          _member_idx(mi) >= inst->_nvalues)
      {
        v->Raise_IdxError(key);
        return SQ_ERROR;
      }
      inst->Values()[_member_idx(mi)] = val;
      break;
    }
    default:
      v->Pop(2);
      return sq_throwerror(v, "rawset works only on array/table/class and instance");
  }
  v->Pop(2);
  return SQ_OK;
}

SQRESULT sq_rawdeleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval)
{
  if (!sq_aux_paramscheck(v, 2)) return SQ_ERROR;
  SQObjectPtr *o = nullptr;
  if (!sq_aux_gettypedarg(v, idx, OT_TABLE, &o)) return SQ_ERROR;
  SQObjectPtr self = *o, key = v->GetUp(-1), old;
  if (_table(self)->Get(key, old)) _table(self)->Remove(key);
  if (pushval)
    v->GetUp(-1) = old;
  else
    v->Pop();
  return SQ_OK;
}

SQRESULT sq_clear(HSQUIRRELVM v, SQInteger idx)
{
  SQObjectPtr o = stack_get(v, idx);
  switch (sq_type(o))
  {
    case OT_TABLE:
      _table(o)->Clear();
      return SQ_OK;
    case OT_ARRAY:
      _array(o)->_values.resize(0);
      return SQ_OK;
    default:
      return sq_throwerror(v, "clear only works on table and array");
  }
}

SQRESULT sq_next(HSQUIRRELVM v, SQInteger idx)
{
  SQObjectPtr o = stack_get(v, idx), pos = v->GetUp(-1);
  if (sq_type(o) == OT_GENERATOR) return sq_throwerror(v, "cannot iterate a generator");
  // The machine's iteration step over three scratch slots above the top:
  // key, value and the new position. An exit offset of 0 tells the end.
  v->Reserve(3);
  const SQInteger keyReg = v->_top - v->_stackbase;
  v->Push(_null_);
  v->Push(_null_);
  v->Push(pos);
  SQInteger jump = 0;
  bool resumed = false;
  const bool ok = v->FOREACH_OP(o, keyReg, 0, jump, resumed);
  if (!ok || jump != 1)
  {
    v->Pop(3);
    return SQ_ERROR;
  }
  SQObjectPtr key = v->GetUp(-3), val = v->GetUp(-2), next = v->GetUp(-1);
  v->Pop(3);
  v->GetUp(-1) = next;
  v->Push(key);
  v->Push(val);
  return SQ_OK;
}

// ---- 7. arrays

SQRESULT sq_arrayappend(HSQUIRRELVM v, SQInteger idx)
{
  if (!sq_aux_paramscheck(v, 2)) return SQ_ERROR;
  SQObjectPtr *o = nullptr;
  if (!sq_aux_gettypedarg(v, idx, OT_ARRAY, &o)) return SQ_ERROR;
  _array(*o)->Append(v->GetUp(-1));
  v->Pop();
  return SQ_OK;
}

SQRESULT sq_arraypop(HSQUIRRELVM v, SQInteger idx, SQBool pushval)
{
  if (!sq_aux_paramscheck(v, 1)) return SQ_ERROR;
  SQObjectPtr *o = nullptr;
  if (!sq_aux_gettypedarg(v, idx, OT_ARRAY, &o)) return SQ_ERROR;
  SQArray *a = _array(*o);
  if (a->Size() == 0) return sq_throwerror(v, "empty array");
  SQObjectPtr hold(a);
  if (pushval) v->Push(a->_values.back());
  a->_values.pop_back();
  sq_array_shrink(a);
  return SQ_OK;
}

SQRESULT sq_arrayresize(HSQUIRRELVM v, SQInteger idx, SQInteger newsize)
{
  if (!sq_aux_paramscheck(v, 1)) return SQ_ERROR;
  SQObjectPtr *o = nullptr;
  if (!sq_aux_gettypedarg(v, idx, OT_ARRAY, &o)) return SQ_ERROR;
  if (newsize < 0) return sq_throwerror(v, "negative size");
  SQObjectPtr hold = *o;
  _array(hold)->_values.resize(SQUnsignedInteger(newsize));
  sq_array_shrink(_array(hold));
  return SQ_OK;
}

SQRESULT sq_arrayreverse(HSQUIRRELVM v, SQInteger idx)
{
  if (!sq_aux_paramscheck(v, 1)) return SQ_ERROR;
  SQObjectPtr *o = nullptr;
  if (!sq_aux_gettypedarg(v, idx, OT_ARRAY, &o)) return SQ_ERROR;
  sqvector<SQObjectPtr> &vals = _array(*o)->_values;
  const SQUnsignedInteger n = vals.size();
  for (SQUnsignedInteger i = 0; i < n / 2; i++) sq_swap_slots(vals[i], vals[n - 1 - i]);
  return SQ_OK;
}

SQRESULT sq_arrayremove(HSQUIRRELVM v, SQInteger idx, SQInteger itemidx)
{
  if (!sq_aux_paramscheck(v, 1)) return SQ_ERROR;
  SQObjectPtr *o = nullptr;
  if (!sq_aux_gettypedarg(v, idx, OT_ARRAY, &o)) return SQ_ERROR;
  SQArray *a = _array(*o);
  if (itemidx < 0 || itemidx >= a->Size()) return sq_throwerror(v, "index out of range");
  SQObjectPtr hold(a);
  a->_values.remove(SQUnsignedInteger(itemidx));
  sq_array_shrink(a);
  return SQ_OK;
}

SQRESULT sq_arrayinsert(HSQUIRRELVM v, SQInteger idx, SQInteger destpos)
{
  if (!sq_aux_paramscheck(v, 1)) return SQ_ERROR;
  SQObjectPtr *o = nullptr;
  if (!sq_aux_gettypedarg(v, idx, OT_ARRAY, &o)) return SQ_ERROR;
  SQObjectPtr arr = *o, val = v->GetUp(-1);
  v->Pop();
  SQArray *a = _array(arr);
  if (destpos < 0 || destpos > a->Size()) return sq_throwerror(v, "index out of range");
  a->_values.insert(SQUnsignedInteger(destpos), val);
  return SQ_OK;
}

// ---- 8. closures and calls

void sq_newclosure(HSQUIRRELVM v, SQFUNCTION func, SQUnsignedInteger nfreevars)
{
  SQObjectPtr nc(SQNativeClosure::Create(_ss(v), func));
  for (SQUnsignedInteger i = 0; i < nfreevars; i++)
  {
    _nativeclosure(nc)->_outervalues.push_back(v->Top());
    v->Pop();
  }
  v->Push(nc);
}

SQRESULT sq_setparamscheck(HSQUIRRELVM v, SQInteger nparamscheck, const SQChar *typemask)
{
  SQObjectPtr o = stack_get(v, -1);
  if (sq_type(o) != OT_NATIVECLOSURE) return sq_throwerror(v, "native closure expected");
  SQNativeClosure *nc = _nativeclosure(o);
  nc->_nparamscheck = nparamscheck;
  if (typemask)
  {
    sqvector<SQInteger> res;
    if (!CompileTypemask(res, typemask)) return sq_throwerror(v, "invalid typemask");
    nc->_typecheck.resize(0);
    nc->_typecheck.reserve(res.size());
    for (SQUnsignedInteger i = 0; i < res.size(); i++) nc->_typecheck.push_back(res[i]);
  }
  else
    nc->_typecheck.resize(0);
  if (nparamscheck == -99999) nc->_nparamscheck = SQInteger(nc->_typecheck.size());
  return SQ_OK;
}

SQRESULT sq_setnativeclosurename(HSQUIRRELVM v, SQInteger idx, const SQChar *name)
{
  SQObjectPtr &o = stack_get(v, idx);
  if (sq_type(o) != OT_NATIVECLOSURE) return sq_throwerror(v, "the object is not a nativeclosure");
  _nativeclosure(o)->_name = SQString::Create(_ss(v), name);
  return SQ_OK;
}

SQRESULT sq_setnativepayload(HSQUIRRELVM v, SQInteger idx, const void *data, SQUnsignedInteger size)
{
  SQObjectPtr &o = stack_get(v, idx);
  if (sq_type(o) != OT_NATIVECLOSURE) return sq_throwerror(v, "the object is not a nativeclosure");
  if (size > SQ_NATIVE_PAYLOAD_SIZE) return sq_throwerror(v, "native payload too large");
  memcpy(_nativeclosure(o)->_payload, data, size);
  return SQ_OK;
}

const void *sq_getnativepayload(HSQUIRRELVM v)
{
  CallInfo *ci = v->currentFrame;
  if (!ci || sq_type(ci->closure) != OT_NATIVECLOSURE) return nullptr;
  return _nativeclosure(ci->closure)->_payload;
}

SQRESULT sq_getclosureinfo(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger *nparams, SQUnsignedInteger *nfreevars)
{
  const SQObjectPtr &o = stack_get(v, idx);
  if (sq_type(o) != OT_CLOSURE) return sq_throwerror(v, "the object is not a closure");
  SQClosure *c = _closure(o);
  *nparams = SQUnsignedInteger(_funcproto(c->_function)->_nparameters);
  *nfreevars = c->_outervalues.size();
  return SQ_OK;
}

const SQChar *sq_getfreevariable(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger nval)
{
  const SQObjectPtr &o = stack_get(v, idx);
  if (sq_type(o) != OT_CLOSURE) return nullptr;
  SQClosure *c = _closure(o);
  SQFunctionProto *fp = _funcproto(c->_function);
  if (nval >= SQUnsignedInteger(fp->_noutervalues) || nval >= c->_outervalues.size()) return nullptr;
  SQObjectPtr val = c->_outervalues[nval];
  v->Push(val);
  const SQObjectPtr &name = fp->_outervalues[nval].name;
  return sq_type(name) == OT_STRING ? _stringval(name) : "";
}

SQRESULT sq_setfreevariable(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger nval)
{
  SQObjectPtr self = stack_get(v, idx);
  sqvector<SQObjectPtr> *outers;
  switch (sq_type(self))
  {
    case OT_CLOSURE:
      outers = &_closure(self)->_outervalues;
      break;
    case OT_NATIVECLOSURE:
      outers = &_nativeclosure(self)->_outervalues;
      break;
    default:
      return sq_aux_invalidtype(v, sq_type(self));
  }
  if (nval >= outers->size()) return sq_throwerror(v, "invalid free var index");
  (*outers)[nval] = v->GetUp(-1);
  v->Pop();
  return SQ_OK;
}

SQRESULT sq_bindenv(HSQUIRRELVM v, SQInteger idx)
{
  SQObjectPtr o = stack_get(v, idx), env = v->GetUp(-1);
  if (sq_type(o) != OT_CLOSURE && sq_type(o) != OT_NATIVECLOSURE) return sq_throwerror(v, "the target is not a closure");
  if (sq_type(env) != OT_TABLE && sq_type(env) != OT_CLASS && sq_type(env) != OT_INSTANCE)
    return sq_throwerror(v, "invalid environment");
  SQObjectPtr w(_refcounted(env)->GetWeakRef(sq_type(env)));
  SQObjectPtr ret;
  if (sq_type(o) == OT_CLOSURE)
  {
    SQClosure *src = _closure(o);
    SQClosure *c = SQClosure::Create(_ss(v), _funcproto(src->_function));
    ret = c;
    c->_outervalues.copy(src->_outervalues);
    c->_defaultparams.copy(src->_defaultparams);
    c->_env = w;
  }
  else
  {
    SQNativeClosure *src = _nativeclosure(o);
    SQNativeClosure *c = SQNativeClosure::Create(_ss(v), src->_function);
    ret = c;
    c->_outervalues.copy(src->_outervalues);
    c->_typecheck.copy(src->_typecheck);
    c->_nparamscheck = src->_nparamscheck;
    c->_name = src->_name;
    memcpy(c->_payload, src->_payload, sizeof(c->_payload));
    c->_env = w;
  }
  v->Pop();
  v->Push(ret);
  return SQ_OK;
}

SQRESULT sq_call(HSQUIRRELVM v, SQInteger params, SQBool retval, SQBool raiseerror)
{
  SQObjectPtr res;
  SQObjectPtr closure = v->GetUp(-(params + 1));
  if (v->Call(closure, params, v->_top - params, res, raiseerror))
  {
    // A suspended call keeps its arguments; its result is the value the
    // suspending native left.
    if (!v->suspended) v->Pop(params);
    if (retval) v->Push(res);
    return SQ_OK;
  }
  v->Pop(params);
  return SQ_ERROR;
}

SQRESULT sq_resume(HSQUIRRELVM v, SQBool retval, SQBool raiseerror)
{
  SQObjectPtr gen = v->GetUp(-1);
  if (sq_type(gen) != OT_GENERATOR) return sq_throwerror(v, "only generators can be resumed");
  v->Reserve(1);
  v->Push(_null_);
  SQObjectPtr res;
  if (!v->Execute(gen, v->_top - 1 - v->_stackbase, 0, v->_top, res, raiseerror, EXEC_RESUME_GENERATOR)) return SQ_ERROR;
  v->GetUp(-1) = res;
  if (!retval) v->Pop();
  return SQ_OK;
}

SQRESULT sq_suspendvm(HSQUIRRELVM v)
{
  return v->Suspend();
}

SQRESULT sq_wakeupvm(HSQUIRRELVM v, SQBool wakeupret, SQBool retval, SQBool raiseerror)
{
  SQObjectPtr ret;
  if (!v->suspended) return sq_throwerror(v, "cannot resume a vm that is not running any code");
  SQObjectPtr wake;
  if (wakeupret)
  {
    wake = v->GetUp(-1);
    v->Pop();
  }
  if (v->suspendedTarget != -1) v->GetAt(v->_stackbase + v->suspendedTarget) = wake;
  SQObjectPtr none;
  if (!v->Execute(none, -1, -1, -1, ret, raiseerror, EXEC_RESUME_VM)) return SQ_ERROR;
  if (!v->suspended && v->callStackSize == 0)
  {
    for (SQInteger i = 1; i < v->_top; i++) v->GetAt(i).Null();
    v->_top = 1;
  }
  if (retval) v->Push(ret);
  return SQ_OK;
}

// ---- 9. errors and hooks

SQRESULT sq_throwerror(HSQUIRRELVM v, const SQChar *err)
{
  v->lastError = SQString::Create(_ss(v), err);
  return SQ_ERROR;
}

void sq_getlasterror(HSQUIRRELVM v)
{
  v->Push(v->lastError);
}

void sq_reseterror(HSQUIRRELVM v)
{
  v->lastError.Null();
}

void sq_seterrorhandler(HSQUIRRELVM v)
{
  SQObjectPtr o = stack_get(v, -1);
  if (sq_type(o) == OT_CLOSURE || sq_type(o) == OT_NATIVECLOSURE || sq_type(o) == OT_NULL)
  {
    v->errorHandler = o;
    v->Pop();
  }
}

void sq_setdebughook(HSQUIRRELVM v)
{
  SQObjectPtr o = stack_get(v, -1);
  if (sq_type(o) == OT_CLOSURE || sq_type(o) == OT_NATIVECLOSURE || sq_type(o) == OT_NULL)
  {
    v->debugHookClosure = o;
    v->debugHookActive = sq_type(o) != OT_NULL || v->nativeDebugHook != nullptr;
    v->Pop();
  }
}

void sq_setnativedebughook(HSQUIRRELVM v, SQDEBUGHOOK hook)
{
  v->nativeDebugHook = hook;
  v->debugHookClosure.Null();
  v->debugHookActive = hook != nullptr;
}

SQBool sq_equal(HSQUIRRELVM v, SQInteger idx1, SQInteger idx2)
{
  SQObjectPtr a = stack_get(v, idx1), b = stack_get(v, idx2);
  bool res = false;
  return v->IsEqual(a, b, res) && res ? SQTrue : SQFalse;
}

SQDEBUGHOOK sq_getnativedebughook(HSQUIRRELVM v)
{
  return v->nativeDebugHook;
}

void sq_callerrorhandler(HSQUIRRELVM v)
{
  SQObjectPtr e = stack_get(v, -1);
  v->Pop();
  v->CallErrorHandler(e);
}

SQRESULT sq_setinstanceclass(HSQUIRRELVM v, SQInteger idx)
{
  SQObjectPtr inst = stack_get(v, idx);
  SQObjectPtr cls = stack_get(v, -1);
  if (sq_type(inst) != OT_INSTANCE || sq_type(cls) != OT_CLASS) return sq_throwerror(v, "wrong argument type");
  SQInstance *in = _instance(inst);
  SQClass *nc = _class(cls);
  // The instance keeps its value slots and user-data bytes, so only a class
  // with the same layout can take it over.
  if (!in->_class || SQInteger(nc->_defaultvalues.size()) != in->_nvalues || nc->_udsize != in->_class->_udsize)
    return sq_throwerror(v, "the class has another member layout");
  v->Pop();
  if (nc == in->_class) return SQ_OK;
  nc->Lock();
  nc->_uiRef++;
  SQClass *old = in->_class;
  in->_class = nc;
  in->_delegate = nc->_members;
  if (--old->_uiRef == 0) old->Release();
  return SQ_OK;
}

void sq_notifyallexceptions(HSQUIRRELVM v, SQBool enable)
{
  _ss(v)->_notifyallexceptions = enable != 0;
}

const SQChar *sq_getlocal(HSQUIRRELVM v, SQUnsignedInteger level, SQUnsignedInteger idx)
{
  const SQUnsignedInteger cstksize = SQUnsignedInteger(v->callStackSize);
  if (level >= cstksize) return nullptr;
  CallInfo &ci = v->callStack[cstksize - level - 1];
  if (sq_type(ci.closure) != OT_CLOSURE) return nullptr;
  SQClosure *c = _closure(ci.closure);
  SQFunctionProto *func = _funcproto(c->_function);
  if (SQUnsignedInteger(func->_noutervalues) > idx)
  {
    if (idx >= c->_outervalues.size()) return nullptr;
    v->Push(c->_outervalues[idx]);
    return sq_type(func->_outervalues[idx].name) == OT_STRING ? _stringval(func->_outervalues[idx].name) : "";
  }
  idx -= SQUnsignedInteger(func->_noutervalues);
  // The base of this level's frame: each inner frame records its offset.
  SQInteger stackbase = v->_stackbase;
  for (SQUnsignedInteger l = 0; l < level; l++) stackbase -= v->callStack[cstksize - l - 1].prevStackBase;
  const SQInteger nop = ci.ip - func->_instructions - 1;
  return func->GetLocal(v, SQUnsignedInteger(stackbase), idx, SQUnsignedInteger(nop > 0 ? nop : 0));
}
