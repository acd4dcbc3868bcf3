// The C interface: opening and closing a machine, its stack and values, slots,
// native closures, calls, suspension, errors and hooks.
#include "sqClosure.h"
#include "sqFuncProto.h"
#include "sqState.h"
#include "sqString.h"
#include "sqTable.h"
#include "sqVm.h"

#include <new>

namespace
{
SQObjectPtr &stack_get(HSQUIRRELVM v, SQInteger idx)
{
  return idx >= 0 ? v->GetAt(idx + v->_stackbase - 1) : v->GetUp(idx);
}

SQRESULT sq_aux_gettypedarg(HSQUIRRELVM v, SQInteger idx, SQObjectType type, SQObjectPtr **o)
{
  *o = &stack_get(v, idx);
  if (sq_type(**o) == type) return true;
  SQObjectPtr oval = v->PrintObjVal(**o);
  v->Raise_Error("wrong argument type, expected '%s' got '%.50s'", IdType2Name(type), _stringval(oval));
  return false;
}
} // namespace

// ---- machines

HSQUIRRELVM sq_open(SQInteger initialstacksize)
{
  SQSharedState *ss = new (sq_vm_malloc(sizeof(SQSharedState))) SQSharedState;
  ss->Init();
  SQVM *v = SQVM::Create(ss);
  ss->_root_vm = v;
  v->Init(nullptr, initialstacksize);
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

void sq_setprintfunc(HSQUIRRELVM v, SQPRINTFUNCTION printfunc)
{
  _ss(v)->_printfunc = printfunc;
}

SQPRINTFUNCTION sq_getprintfunc(HSQUIRRELVM v)
{
  return _ss(v)->_printfunc;
}

// ---- stack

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

void sq_reservestack(HSQUIRRELVM v, SQInteger nsize)
{
  if (v->_top + nsize > SQInteger(v->valueStack.size())) v->valueStack.resize(SQUnsignedInteger(v->_top + nsize));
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

void sq_pushroottable(HSQUIRRELVM v)
{
  v->Push(v->rootTable);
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

SQRESULT sq_getstring(HSQUIRRELVM v, SQInteger idx, const SQChar **c)
{
  SQObjectPtr *o = nullptr;
  if (!sq_aux_gettypedarg(v, idx, OT_STRING, &o)) return SQ_ERROR;
  *c = _stringval(*o);
  return SQ_OK;
}

SQRESULT sq_getstackobj(HSQUIRRELVM v, SQInteger idx, HSQOBJECT *po)
{
  *po = stack_get(v, idx);
  return SQ_OK;
}

// ---- slots

SQRESULT sq_newslot(HSQUIRRELVM v, SQInteger idx, SQBool bstatic)
{
  if (sq_gettop(v) < 3)
  {
    v->Raise_Error("not enough params in the stack");
    return SQ_ERROR;
  }
  SQObjectPtr self = stack_get(v, idx);
  if (sq_type(self) == OT_TABLE || sq_type(self) == OT_CLASS)
  {
    SQObjectPtr key = v->GetUp(-2), val = v->GetUp(-1);
    if (sq_type(key) == OT_NULL)
    {
      v->Raise_Error("null is not a valid key");
      return SQ_ERROR;
    }
    v->NewSlot(self, key, val, bstatic != 0);
    v->Pop(2);
  }
  return SQ_OK;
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
  v->Raise_Error("the index doesn't exist");
  return SQ_ERROR;
}

// ---- closures and calls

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
  if (sq_type(o) != OT_NATIVECLOSURE)
  {
    v->Raise_Error("native closure expected");
    return SQ_ERROR;
  }
  SQNativeClosure *nc = _nativeclosure(o);
  nc->_nparamscheck = nparamscheck;
  if (typemask)
  {
    sqvector<SQInteger> res;
    if (!CompileTypemask(res, typemask))
    {
      v->Raise_Error("invalid typemask");
      return SQ_ERROR;
    }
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
  if (sq_type(o) != OT_NATIVECLOSURE)
  {
    v->Raise_Error("the object is not a nativeclosure");
    return SQ_ERROR;
  }
  _nativeclosure(o)->_name = SQString::Create(_ss(v), name);
  return SQ_OK;
}

SQRESULT sq_call(HSQUIRRELVM v, SQInteger params, SQBool retval, SQBool raiseerror)
{
  SQObjectPtr res;
  SQObjectPtr closure = v->GetUp(-(params + 1));
  if (v->Call(closure, params, v->_top - params, res, raiseerror))
  {
    if (!v->suspended) v->Pop(params);
    if (retval && !v->suspended) v->Push(res);
    return SQ_OK;
  }
  v->Pop(params);
  return SQ_ERROR;
}

SQRESULT sq_suspendvm(HSQUIRRELVM v)
{
  return v->Suspend();
}

SQRESULT sq_wakeupvm(HSQUIRRELVM v, SQBool wakeupret, SQBool retval, SQBool raiseerror)
{
  SQObjectPtr ret;
  if (!v->suspended)
  {
    v->Raise_Error("cannot resume a vm that is not running any code");
    return SQ_ERROR;
  }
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

// ---- errors and hooks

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
    v->Push(c->_outervalues[idx]);
    return _stringval(func->_outervalues[idx].name);
  }
  idx -= SQUnsignedInteger(func->_noutervalues);
  // The base of this level's frame: each inner frame records its offset.
  SQInteger stackbase = v->_stackbase;
  for (SQUnsignedInteger l = 0; l < level; l++) stackbase -= v->callStack[cstksize - l - 1].prevStackBase;
  const SQInteger nop = ci.ip - func->_instructions - 1;
  return func->GetLocal(v, SQUnsignedInteger(stackbase), idx, SQUnsignedInteger(nop > 0 ? nop : 0));
}
