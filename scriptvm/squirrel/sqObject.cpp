// The counted base, weak references, the collectable chain, delegation, type
// names and static values, and the array, user data, closure and generator
// kinds.
#include "sqObject.h"
#include "sqArray.h"
#include "sqClosure.h"
#include "sqFuncProto.h"
#include "sqState.h"
#include "sqString.h"
#include "sqTable.h"
#include "sqUserData.h"
#include "sqVm.h"

#include <kernel/assertion.h>
#include <memory/memAlloc.h>

#include <float.h>
#include <math.h>
#include <new>

const SQObjectPtr _null_;
const SQObjectPtr _true_(true);
const SQObjectPtr _false_(false);
const SQObjectPtr _one_(SQInteger(1));
const SQObjectPtr _minusone_(SQInteger(-1));

void sq_report_assert(const char *file, int line, const char *func, const char *cond)
{
  if (zar_assertion_failed(false, file, line, func, cond, nullptr, nullptr, 0)) zar_assertion_stop();
}

void sq_report_null_object(const char *view)
{
  sq_report_assert(__FILE__, __LINE__, "SQObjectPtr", view);
}

SQFloat sq_double_to_float(double d)
{
  if (isnan(d)) return NAN;
  const double a = fabs(d);
  if (a <= double(FLT_MAX)) return static_cast<SQFloat>(d);
  // Halfway between FLT_MAX and the next power of two rounds to even: infinity.
  const double limit = double(FLT_MAX) + 0x1p103;
  const SQFloat f = a < limit ? FLT_MAX : INFINITY;
  return d < 0 ? -f : f;
}

const SQChar *IdType2Name(SQObjectType type)
{
  switch (type & _RT_MASK)
  {
    case _RT_NULL:
      return "null";
    case _RT_INTEGER:
      return "integer";
    case _RT_FLOAT:
      return "float";
    case _RT_BOOL:
      return "bool";
    case _RT_STRING:
      return "string";
    case _RT_TABLE:
      return "table";
    case _RT_ARRAY:
      return "array";
    case _RT_GENERATOR:
      return "generator";
    case _RT_CLOSURE:
    case _RT_NATIVECLOSURE:
    case _RT_FUNCPROTO:
      return "function";
    case _RT_USERDATA:
    case _RT_USERPOINTER:
      return "userdata";
    case _RT_THREAD:
      return "thread";
    case _RT_CLASS:
      return "class";
    case _RT_INSTANCE:
      return "instance";
    case _RT_WEAKREF:
      return "weakref";
    case _RT_INT64:
      return "int64";
    default:
      return nullptr;
  }
}

const SQChar *GetTypeName(const SQObjectPtr &obj)
{
  return IdType2Name(sq_type(obj));
}

// ---- counted base and weak references

SQRefCounted::~SQRefCounted()
{
  if (_weakref)
  {
    _weakref->_obj._type = OT_NULL;
    _weakref->_obj._unVal.raw = 0;
  }
}

void SQRefCounted::operator delete(void *p)
{
  memfree_anywhere(p);
}

SQWeakRef *SQRefCounted::GetWeakRef(SQObjectType t)
{
  if (!_weakref)
  {
    _weakref = new (sq_vm_malloc(sizeof(SQWeakRef))) SQWeakRef;
    _weakref->_obj._type = t;
    _weakref->_obj._unVal.raw = 0;
    _weakref->_obj._unVal.pRefCounted = this;
  }
  return _weakref;
}

void SQWeakRef::Release()
{
  if (ISREFCOUNTED(_obj._type)) _obj._unVal.pRefCounted->_weakref = nullptr;
  this->~SQWeakRef();
  sq_vm_free(this, sizeof(SQWeakRef));
}

// ---- collectable chain

void SQCollectable::AddToChain(SQCollectable **chain, SQCollectable *c)
{
  c->_prev = nullptr;
  c->_next = *chain;
  if (*chain) (*chain)->_prev = c;
  *chain = c;
}

void SQCollectable::RemoveFromChain(SQCollectable **chain, SQCollectable *c)
{
  if (c->_prev)
    c->_prev->_next = c->_next;
  else
    *chain = c->_next;
  if (c->_next) c->_next->_prev = c->_prev;
  c->_next = nullptr;
  c->_prev = nullptr;
}

void sq_chain_add(SQCollectable *c, SQSharedState *ss)
{
  c->_sharedstate = ss;
  SQCollectable::AddToChain(&ss->_gc_chain, c);
}

void sq_chain_remove(SQCollectable *c)
{
  if (!c->IsMarked()) SQCollectable::RemoveFromChain(&c->_sharedstate->_gc_chain, c);
}

void sq_mark_finish(SQCollectable *c, SQCollectable **chain)
{
  SQCollectable::RemoveFromChain(&c->_sharedstate->_gc_chain, c);
  SQCollectable::AddToChain(chain, c);
}

// ---- delegation

bool SQDelegable::SetDelegate(SQTable *mt)
{
  for (SQTable *t = mt; t; t = t->_delegate)
    if (t == this) return false;
  if (mt) mt->_uiRef++;
  SQTable *old = _delegate;
  _delegate = mt;
  // A chain that this frees is freed level by level: each level's count on
  // the next is taken over before it goes, so no destructor nests in another.
  while (old && --old->_uiRef == 0)
  {
    SQTable *next = old->_delegate;
    old->_delegate = nullptr;
    old->Release();
    old = next;
  }
  return true;
}

bool SQDelegable::GetMetaMethod(SQVM *, SQMetaMethod mm, SQObjectPtr &res)
{
  if (!_delegate) return false;
  return _delegate->Get((*_sharedstate->_metamethods)[mm], res);
}

// ---- arrays

SQArray *SQArray::Create(SQSharedState *ss, SQInteger nInitialSize)
{
  return new (sq_vm_malloc(sizeof(SQArray))) SQArray(ss, nInitialSize);
}

SQArray::SQArray(SQSharedState *ss, SQInteger nsize)
{
  if (nsize > 0) _values.resize(SQUnsignedInteger(nsize));
  sq_chain_add(this, ss);
}

SQArray::~SQArray()
{
  sq_chain_remove(this);
}

void SQArray::Release()
{
  this->~SQArray();
  sq_vm_free(this, sizeof(SQArray));
}

void SQArray::Extend(const SQArray *a)
{
  SQUnsignedInteger n = a->_values.size();
  for (SQUnsignedInteger i = 0; i < n; i++) _values.push_back(SQObjectPtr(a->_values[i]));
}

void SQArray::Mark(SQCollectable **chain)
{
  if (!sq_mark_begin(this)) return;
  for (SQUnsignedInteger i = 0; i < _values.size(); i++) SQSharedState::MarkObject(_values[i], chain);
  sq_mark_finish(this, chain);
}

void SQArray::Finalize()
{
  _values.resize(0);
}

// ---- user data

SQUserData *SQUserData::Create(SQSharedState *ss, SQInteger size)
{
  SQUserData *ud = new (sq_vm_malloc(sq_block_size(sizeof(SQUserData), 1, SQUnsignedInteger(size)))) SQUserData(ss);
  ud->_size = size;
  return ud;
}

SQUserData::SQUserData(SQSharedState *ss)
{
  sq_chain_add(this, ss);
}

SQUserData::~SQUserData()
{
  sq_chain_remove(this);
  SetDelegate(nullptr);
}

void SQUserData::Release()
{
  if (_hook) _hook(Data(), _size);
  SQInteger size = _size;
  this->~SQUserData();
  sq_vm_free(this, sizeof(SQUserData) + SQUnsignedInteger(size));
}

void SQUserData::Mark(SQCollectable **chain)
{
  if (!sq_mark_begin(this)) return;
  if (_delegate) _delegate->Mark(chain);
  sq_mark_finish(this, chain);
}

void SQUserData::Finalize()
{
  SetDelegate(nullptr);
}

// ---- script closures

SQClosure *SQClosure::Create(SQSharedState *ss, SQFunctionProto *func)
{
  return new (sq_vm_malloc(sizeof(SQClosure))) SQClosure(ss, func);
}

SQClosure::SQClosure(SQSharedState *ss, SQFunctionProto *func) : _function(func)
{
  sq_chain_add(this, ss);
}

SQClosure::~SQClosure()
{
  sq_chain_remove(this);
}

void SQClosure::Release()
{
  this->~SQClosure();
  sq_vm_free(this, sizeof(SQClosure));
}

void SQClosure::Mark(SQCollectable **chain)
{
  if (!sq_mark_begin(this)) return;
  for (SQUnsignedInteger i = 0; i < _outervalues.size(); i++) SQSharedState::MarkObject(_outervalues[i], chain);
  for (SQUnsignedInteger i = 0; i < _defaultparams.size(); i++) SQSharedState::MarkObject(_defaultparams[i], chain);
  sq_mark_finish(this, chain);
}

void SQClosure::Finalize()
{
  _outervalues.resize(0);
}

// ---- native closures

SQNativeClosure *SQNativeClosure::Create(SQSharedState *ss, SQFUNCTION func)
{
  return new (sq_vm_malloc(sizeof(SQNativeClosure))) SQNativeClosure(ss, func);
}

SQNativeClosure::SQNativeClosure(SQSharedState *ss, SQFUNCTION func) : _function(func)
{
  sq_chain_add(this, ss);
}

SQNativeClosure::~SQNativeClosure()
{
  sq_chain_remove(this);
}

void SQNativeClosure::Release()
{
  this->~SQNativeClosure();
  sq_vm_free(this, sizeof(SQNativeClosure));
}

void SQNativeClosure::Mark(SQCollectable **chain)
{
  if (!sq_mark_begin(this)) return;
  for (SQUnsignedInteger i = 0; i < _outervalues.size(); i++) SQSharedState::MarkObject(_outervalues[i], chain);
  sq_mark_finish(this, chain);
}

void SQNativeClosure::Finalize()
{
  _outervalues.resize(0);
}

// ---- generators

SQGenerator *SQGenerator::Create(SQSharedState *ss, SQClosure *closure)
{
  return new (sq_vm_malloc(sizeof(SQGenerator))) SQGenerator(ss, closure);
}

SQGenerator::SQGenerator(SQSharedState *ss, SQClosure *closure)
{
  _closure = closure;
  sq_chain_add(this, ss);
}

SQGenerator::~SQGenerator()
{
  sq_chain_remove(this);
}

void SQGenerator::Release()
{
  this->~SQGenerator();
  sq_vm_free(this, sizeof(SQGenerator));
}

void SQGenerator::Mark(SQCollectable **chain)
{
  if (!sq_mark_begin(this)) return;
  for (SQUnsignedInteger i = 0; i < _stack.size(); i++) SQSharedState::MarkObject(_stack[i], chain);
  for (SQUnsignedInteger i = 0; i < _vargsstack.size(); i++) SQSharedState::MarkObject(_vargsstack[i], chain);
  SQSharedState::MarkObject(_closure, chain);
  sq_mark_finish(this, chain);
}

void SQGenerator::Finalize()
{
  _stack.resize(0);
  _closure.Null();
}

bool SQGenerator::Yield(SQVM *v)
{
  if (_state == GEN_SUSPENDED)
  {
    v->Raise_Error("internal vm error, yielding dead generator");
    return false;
  }
  if (_state == GEN_DEAD)
  {
    v->Raise_Error("internal vm error, yielding a dead generator");
    return false;
  }
  SQInteger size = v->_top - v->_stackbase;
  _ci = *v->currentFrame;
  _stack.resize(SQUnsignedInteger(size));
  for (SQInteger n = 0; n < size; n++)
  {
    _stack[n] = v->valueStack[v->_stackbase + n];
    v->valueStack[v->_stackbase + n].Null();
  }
  for (SQInteger j = SQInteger(_ci.varargs.size) - 1; j >= 0; j--) _vargsstack.push_back(v->varargStack[_ci.varargs.base + j]);
  _ci.generator = nullptr;
  for (int32_t i = 0; i < _ci.trapCount; i++)
  {
    _etraps.push_back(v->trapStack.back());
    v->trapStack.pop_back();
  }
  _state = GEN_SUSPENDED;
  return true;
}

bool SQGenerator::Resume(SQVM *v, SQInteger target)
{
  if (_state == GEN_DEAD)
  {
    v->Raise_Error("resuming dead generator");
    return false;
  }
  if (_state == GEN_RUNNING)
  {
    v->Raise_Error("resuming active generator");
    return false;
  }
  SQInteger size = SQInteger(_stack.size());
  if (v->callStackSize >= SQ_MAX_CALL_FRAMES)
  {
    v->Raise_Error("stack overflow, too many nested calls (%d)", int(SQ_MAX_CALL_FRAMES));
    return false;
  }
  if (_vargsstack.size() > SQ_MAX_VARARGS - v->varargStack.size())
  {
    v->Raise_Error("too many variable arguments (%d)", int(v->varargStack.size() + _vargsstack.size()));
    return false;
  }
  // The frame gets the room a call would give it.
  v->Reserve(size * 3);
  SQInteger prevtop = v->_top - v->_stackbase;
  SQInteger oldstackbase = v->_stackbase;
  CallInfo &ci = v->PushCallFrame();
  ci = _ci;
  v->_stackbase = v->_top;
  ci.target = int32_t(target);
  ci.generator = this;
  ci.varargs.size = uint16_t(_vargsstack.size());
  for (int32_t i = 0; i < _ci.trapCount; i++)
  {
    v->trapStack.push_back(_etraps.back());
    _etraps.pop_back();
  }
  for (SQInteger n = 0; n < size; n++)
  {
    v->valueStack[v->_stackbase + n] = _stack[n];
    _stack[n].Null();
  }
  while (!_vargsstack.empty())
  {
    v->varargStack.push_back(_vargsstack.back());
    _vargsstack.pop_back();
  }
  ci.varargs.base = uint16_t(v->varargStack.size() - ci.varargs.size);
  v->_top = v->_stackbase + size;
  ci.prevTop = int32_t(prevtop);
  ci.prevStackBase = int32_t(v->_stackbase - oldstackbase);
  _state = GEN_RUNNING;
  if (v->debugHookActive) v->CallDebugHook('c');
  return true;
}
