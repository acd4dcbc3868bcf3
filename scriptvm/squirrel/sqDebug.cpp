// Errors and their texts, the error handler and debug hook calls, call-stack
// levels, and the host observation points: store hooks and the execution
// time-out state.
#include "sqClosure.h"
#include "sqFuncProto.h"
#include "sqState.h"
#include "sqString.h"
#include "sqVm.h"

#include <algorithm>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

// Turns failures into values kept in lastError and reports them, with their source position, to
// whoever observes the machine. The raising functions only format and store; CallErrorHandler
// passes a stored or given value on, first to the native hook and then to the script handler.
// Positions come from currentFrame and the line records of its prototype, so only script frames
// have them. The store hooks and the time-out state are plain globals shared by every machine in
// the process.
IZarvoSqCB *zar_sq_hooks = nullptr;
int zar_sq_timeout_ms_value = 0;
uint8_t zar_sq_timeout_reset[SQ_MAX_NATIVE_CALLS + 1];

void zar_sq_set_hooks(IZarvoSqCB *cb)
{
  zar_sq_hooks = cb;
}

// Also clears whatever flags an earlier kick raised, so a new limit starts from a clean array.
void zar_sq_set_timeout_ms(int ms)
{
  zar_sq_timeout_ms_value = ms;
  memset(zar_sq_timeout_reset, 0, sizeof(zar_sq_timeout_reset));
}

void zar_sq_timeout_kick()
{
  memset(zar_sq_timeout_reset, 1, sizeof(zar_sq_timeout_reset));
}

// Formats twice: the first pass only measures, the second writes. Measuring uses up `vl`, hence
// the copy. For "%d" with 12 it measures 2, asks for 3 bytes and creates a string of length 2.
void SQVM::Raise_Error(const SQChar *fmt, ...)
{
  va_list vl, vl2;
  va_start(vl, fmt);
  va_copy(vl2, vl);
  int n = vsnprintf(nullptr, 0, fmt, vl);
  va_end(vl);
  // A negative count means the format failed; as 0 it leaves room for the terminator alone.
  if (n < 0) n = 0;
  SQChar *buf = sharedState->GetScratchPad(SQInteger(n) + 1);
  vsnprintf(buf, size_t(n) + 1, fmt, vl2);
  va_end(vl2);
  lastError = SQString::Create(sharedState, buf, n);
}

void SQVM::Raise_Error(const SQObjectPtr &desc)
{
  lastError = desc;
}

// The result is a string in every branch, which lets the callers use _stringval without a check.
// Values other than strings and numbers appear as their type name.
SQObjectPtr SQVM::PrintObjVal(const SQObjectPtr &o)
{
  char buf[64];
  switch (sq_type(o))
  {
    case OT_STRING:
      return o;
    case OT_INTEGER:
      snprintf(buf, sizeof(buf), "%lld", (long long)_integer(o));
      break;
    case OT_INT64:
      snprintf(buf, sizeof(buf), "%lld", (long long)_int64(o));
      break;
    case OT_FLOAT:
      snprintf(buf, sizeof(buf), "%.14g", double(_float(o)));
      break;
    default:
      return SQObjectPtr(SQString::Create(sharedState, GetTypeName(o)));
  }
  return SQObjectPtr(SQString::Create(sharedState, buf));
}

void SQVM::Raise_IdxError(const SQObjectPtr &o)
{
  SQObjectPtr oval = PrintObjVal(o);
  Raise_Error("the index '%.50s' does not exist", _stringval(oval));
}

void SQVM::Raise_CompareError(const SQObjectPtr &o1, const SQObjectPtr &o2)
{
  SQObjectPtr oval1 = PrintObjVal(o1), oval2 = PrintObjVal(o2);
  Raise_Error("comparsion between '%.50s' and '%.50s'", _stringval(oval1), _stringval(oval2));
}

// Tests the low 16 bits of `typemask` and joins the names of those set with '|'; bits without a
// name are skipped.
void SQVM::Raise_ParamTypeError(SQInteger nparam, SQInteger typemask, SQInteger type)
{
  char exptypes[256];
  size_t len = 0;
  exptypes[0] = 0;
  for (int i = 0; i < 16; i++)
  {
    const SQInteger bit = SQInteger(1) << i;
    if (!(typemask & bit)) continue;
    const SQChar *name = IdType2Name(SQObjectType(bit));
    if (!name) continue;
    int n = snprintf(exptypes + len, sizeof(exptypes) - len, "%s%s", len ? "|" : "", name);
    // snprintf returns the length it wanted, not what it wrote. Capping at 255 leaves a size of at
    // least 1, so a full buffer stays terminated and further names add nothing.
    if (n > 0) len = std::min(sizeof(exptypes) - 1, len + size_t(n));
  }
  Raise_Error("parameter %d has an invalid type '%s' ; expected: '%s'", int(nparam), IdType2Name(SQObjectType(type)), exptypes);
}

SQInteger SQVM::CurrentLine() const
{
  if (!currentFrame || sq_type(currentFrame->closure) != OT_CLOSURE) return 0;
  return _funcproto(_closure(currentFrame->closure)->_function)->GetLine(currentFrame->ip);
}

void SQVM::NotifySet(const SQObjectPtr &container, const SQObjectPtr &key, const SQObjectPtr &val)
{
  if (zar_sq_hooks) zar_sq_hooks->onSet(uint32_t(CurrentLine()), &container, &key, &val);
}

void SQVM::NotifyNewSlot(const SQObjectPtr &container, const SQObjectPtr &key, const SQObjectPtr &val, bool bstatic)
{
  if (zar_sq_hooks) zar_sq_hooks->onNewSlot(uint32_t(CurrentLine()), &container, &key, &val, bstatic);
}

void SQVM::CallErrorHandler(const SQObjectPtr &error)
{
  // A copy, because `error` may refer to a slot such as lastError that the hook or the handler can
  // overwrite.
  SQObjectPtr e = error;
  if (nativeDebugHook)
  {
    const SQChar *src = "";
    SQInteger line = 0;
    if (currentFrame && sq_type(currentFrame->closure) == OT_CLOSURE)
    {
      SQFunctionProto *fp = _funcproto(_closure(currentFrame->closure)->_function);
      src = sq_type(fp->_sourcename) == OT_STRING ? _stringval(fp->_sourcename) : nullptr;
      line = fp->GetLine(currentFrame->ip);
    }
    nativeDebugHook(this, 'e', src, line, sq_type(e) == OT_STRING ? _stringval(e) : nullptr);
  }
  if (sq_type(errorHandler) != OT_NULL)
  {
    // The local reference keeps the handler alive even if it replaces itself while running. Its
    // result and any failure are ignored.
    SQObjectPtr handler = errorHandler, out;
    Reserve(2);
    Push(rootTable);
    Push(e);
    Call(handler, 2, _top - 2, out, SQFalse);
    Pop(2);
  }
}

void SQVM::CallDebugHook(SQInteger type, SQInteger forcedline)
{
  if (!currentFrame || sq_type(currentFrame->closure) != OT_CLOSURE) return;
  debugHookActive = false;
  SQFunctionProto *func = _funcproto(_closure(currentFrame->closure)->_function);
  // Holds the prototype during the hook, since `src` and `fname` point into strings it owns.
  SQObjectPtr fobj(func);
  const SQInteger line = forcedline ? forcedline : func->GetLine(currentFrame->ip);
  if (nativeDebugHook)
  {
    const SQChar *src = sq_type(func->_sourcename) == OT_STRING ? _stringval(func->_sourcename) : nullptr;
    const SQChar *fname = sq_type(func->_name) == OT_STRING ? _stringval(func->_name) : nullptr;
    nativeDebugHook(this, type, src, line, fname);
  }
  else if (sq_type(debugHookClosure) != OT_NULL)
  {
    SQObjectPtr hook = debugHookClosure, out;
    Reserve(5);
    Push(rootTable);
    Push(SQObjectPtr(type));
    Push(func->_sourcename);
    Push(SQObjectPtr(line));
    Push(func->_name);
    Call(hook, 5, _top - 5, out, SQFalse);
    Pop(5);
  }
  debugHookActive = true;
}

// Level 0 is the innermost frame: with three frames it maps to callStack[2] and level 2 to
// callStack[0]. The texts are borrowed from the closure and must not outlive it.
SQRESULT sq_stackinfos(HSQUIRRELVM v, SQInteger level, SQStackInfos *si)
{
  const SQInteger cssize = v->callStackSize;
  if (level < 0 || level >= cssize) return SQ_ERROR;
  memset(si, 0, sizeof(SQStackInfos));
  CallInfo &ci = v->callStack[cssize - level - 1];
  switch (sq_type(ci.closure))
  {
    case OT_CLOSURE:
    {
      SQFunctionProto *func = _funcproto(_closure(ci.closure)->_function);
      if (sq_type(func->_name) == OT_STRING) si->funcname = _stringval(func->_name);
      if (sq_type(func->_sourcename) == OT_STRING) si->source = _stringval(func->_sourcename);
      si->line = func->GetLine(ci.ip);
      break;
    }
    case OT_NATIVECLOSURE:
      si->source = "NATIVE";
      si->funcname = "unknown";
      if (sq_type(_nativeclosure(ci.closure)->_name) == OT_STRING) si->funcname = _stringval(_nativeclosure(ci.closure)->_name);
      si->line = -1;
      break;
    default:
      break;
  }
  return SQ_OK;
}
