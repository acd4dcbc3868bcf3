// Machine lifetime, the frame storage, calls and returns of script and native
// functions, and the execute loop with its exception traps, generators and
// suspension.
#include "sqVm.h"
#include "sqArray.h"
#include "sqClass.h"
#include "sqClosure.h"
#include "sqFuncProto.h"
#include "sqOpcodes.h"
#include "sqState.h"
#include "sqString.h"
#include "sqTable.h"
#include "sqVmShortForms.h"

#include <kernel/log.h>
#include <kernel/zarvoException.h>
#include <kernel/refTime.h>
#include <sqstdaux.h>

#include <algorithm>
#include <type_traits>
#include <new>
#include <string.h>

// ---- lifetime

SQVM *SQVM::Create(SQSharedState *ss)
{
  // Placement new over the machine's own allocator. Release mirrors it with an explicit destructor
  // call and sq_vm_free of the same sizeof(SQVM), so a plain delete must not be used on a machine.
  return new (sq_vm_malloc(sizeof(SQVM))) SQVM(ss);
}

// Only records the shared state and links the machine into its chain. The value stack, frame array
// and root table are set up by Init, which has to run before any call.
SQVM::SQVM(SQSharedState *ss)
{
  sharedState = ss;
  sq_chain_add(this, ss);
}

// With a friend, the new machine takes over its root table, error handler and hook settings, so
// scripts on both see the same globals. Without one it gets an empty root table of its own. The
// stacks are separate in either case.
bool SQVM::Init(SQVM *friendvm, SQInteger stacksize)
{
  // A negative size is turned into 0 first, because the cast to unsigned would make it enormous.
  valueStack.resize(SQUnsignedInteger(stacksize > 0 ? stacksize : 0));
  // reserve raises only the capacity: the size stays 0, so there is no usable slot until GrowStack
  // extends it.
  if (stacksize <= 0) valueStack.reserve(4);
  callFrames.resize(4);
  callStackCapacity = 4;
  // callStack points into the storage of callFrames, so it must be taken again whenever that array
  // is reallocated, as GrowCallFrames does.
  callStack = &callFrames[0];
  callStackSize = 0;
  currentFrame = nullptr;
  _stackbase = 0;
  _top = 0;
  if (friendvm)
  {
    rootTable = friendvm->rootTable;
    errorHandler = friendvm->errorHandler;
    debugHookActive = friendvm->debugHookActive;
    shortForms = friendvm->shortForms;
    nativeDebugHook = friendvm->nativeDebugHook;
    debugHookClosure = friendvm->debugHookClosure;
  }
  else
    rootTable = SQTable::Create(sharedState, 0);
  // Runs for both cases, once the stack, the frame array and the root table are in place.
  sq_base_register(this);
  return true;
}

// References are dropped while the machine is still linked; leaving the chain comes last.
SQVM::~SQVM()
{
  Finalize();
  sq_chain_remove(this);
}

// The object frees its own storage, so the caller must not touch the machine after this returns.
void SQVM::Release()
{
  this->~SQVM();
  sq_vm_free(this, sizeof(SQVM));
}

// Drops the references the machine holds while leaving the object itself alive. The destructor
// calls it as well, so it must tolerate a second run: nulling a null value and resizing an empty
// array to 0 do nothing.
void SQVM::Finalize()
{
  rootTable.Null();
  lastError.Null();
  errorHandler.Null();
  debugHookClosure.Null();
  tempReg.Null();
  debugHookActive = false;
  nativeDebugHook = nullptr;
  // Destroying the frame records lets go of the closures they hold. The count and currentFrame are
  // reset along with them, so nothing reads a destroyed record.
  callFrames.resize(0);
  callStackSize = 0;
  currentFrame = nullptr;
  // Nulls the slots in place up to the full size, not just to _top, since a slot above the top may
  // still hold a value. The storage itself is kept.
  for (SQUnsignedInteger i = 0; i < valueStack.size(); i++) valueStack[i].Null();
  for (SQUnsignedInteger i = 0; i < varargStack.size(); i++) varargStack[i].Null();
}

// Passes on to the collector what this machine can reach. Both value stacks are walked to their
// full size, so a value left above _top still counts as reachable; a false from sq_mark_begin ends
// the walk at once.
void SQVM::Mark(SQCollectable **chain)
{
  if (!sq_mark_begin(this)) return;
  SQSharedState::MarkObject(lastError, chain);
  SQSharedState::MarkObject(errorHandler, chain);
  SQSharedState::MarkObject(debugHookClosure, chain);
  SQSharedState::MarkObject(rootTable, chain);
  SQSharedState::MarkObject(tempReg, chain);
  for (SQUnsignedInteger i = 0; i < valueStack.size(); i++) SQSharedState::MarkObject(valueStack[i], chain);
  for (SQUnsignedInteger i = 0; i < varargStack.size(); i++) SQSharedState::MarkObject(varargStack[i], chain);
  // Unlike the value stacks, frames are marked only up to callStackSize: the records beyond it
  // belong to calls that have ended.
  for (SQInteger i = 0; i < callStackSize; i++) SQSharedState::MarkObject(callStack[i].closure, chain);
  sq_mark_finish(this, chain);
}

// ---- stack and frames

void SQVM::GrowCallFrames()
{
  // Capacity goes 4, 8, 16 and so on, which keeps the copying rare in deep recursion.
  callStackCapacity *= 2;
  // Doubling 0 gives 0 again, so an empty array starts over at 4.
  if (callStackCapacity == 0) callStackCapacity = 4;
  callFrames.resize(SQUnsignedInteger(callStackCapacity));
  // The resize may have moved the records. A CallInfo pointer or reference taken earlier,
  // currentFrame included, is stale until it is set again.
  callStack = &callFrames[0];
}

// Makes at least minsize slots usable and never shrinks. Growing may move the stack, so references
// and raw pointers into it become invalid while indexes stay good; that is why callers keep
// positions as offsets from _stackbase.
void SQVM::GrowStack(SQInteger minsize)
{
  // Capacity at least doubles, so deep recursion does not copy the stack on
  // every call; the usable size grows only as far as asked.
  SQUnsignedInteger want = SQUnsignedInteger(minsize);
  // With a capacity of 100, a request for 130 reserves 200 and sets the size to 130, so a later
  // request for 180 copies nothing. A request for 500 reserves exactly 500, as doubling would not
  // be enough.
  if (want > valueStack.capacity()) valueStack.reserve(want > valueStack.capacity() * 2 ? want : valueStack.capacity() * 2);
  if (want > valueStack.size()) valueStack.resize(want);
}

// Takes one value out of the stack and closes the gap. A positive n counts from 1 at the frame's
// base, a negative one back from the top: with _stackbase 10 and _top 15, 2 means slot 11 and -1
// means slot 14.
void SQVM::Remove(SQInteger n)
{
  n = (n >= 0) ? n + _stackbase - 1 : _top + n;
  for (SQInteger i = n; i < _top - 1; i++) valueStack[i] = valueStack[i + 1];
  // After the shift the old top slot still holds a second reference to the last value, or the
  // removed value itself if it was on top; nulling it lets go of that.
  valueStack[_top - 1].Null();
  _top--;
}

// ---- calls

bool SQVM::StartCall(SQClosure *closure, SQInteger target, SQInteger args, SQInteger stackbase, bool tailcall)
{
  // Enters a script function whose arguments already lie from stackbase upwards, `this` first. The
  // argument count is settled before a frame is pushed, so on failure the caller's frame is still
  // the current one. No instruction runs here: the execute loop picks up the new frame's ip.
  SQFunctionProto *func = _funcproto(closure->_function);
  const SQInteger paramssize = func->_nparameters;
  const SQInteger stacksize = func->_stacksize;
  // The function's registers are the slots from stackbase up to, but not including, newtop.
  const SQInteger newtop = stackbase + stacksize;
  SQInteger nargs = args;
  // A tail call reuses the current frame, so it adds no depth and is exempt from the limit.
  if (!tailcall && callStackSize >= SQ_MAX_CALL_FRAMES) [[unlikely]]
  {
    Raise_Error("stack overflow, too many nested calls (%d)", int(SQ_MAX_CALL_FRAMES));
    return false;
  }
  // Leaves two more frame sizes of room above the new top: with stackbase 100 and a frame of 20
  // slots, newtop is 120 and the stack gets at least 160. It must come before the parameters are
  // touched, as it may move the stack.
  if (newtop + stacksize * 2 > SQInteger(valueStack.size())) GrowStack(newtop + stacksize * 2);
  SQUnsignedInteger nvargs = 0;
  if (paramssize != nargs)
  {
    if (func->_ndefaultparams > 0 && nargs < paramssize)
    {
      // The missing arguments are taken from the end of the defaults. With 4 parameters, 2
      // defaults and 3 arguments, diff is 1 and ndef is 2, so only the last default is copied,
      // into slot 3.
      SQInteger diff = paramssize - nargs;
      SQInteger ndef = SQInteger(closure->_defaultparams.size());
      // Checks the prototype's count and the number of values the closure really holds. The second
      // test keeps ndef - diff from going negative in the loop below.
      if (diff > func->_ndefaultparams || diff > ndef)
      {
        Raise_Error("wrong number of parameters (%d passed, at least %d required)", int(nargs), int(paramssize));
        return false;
      }
      for (SQInteger n = ndef - diff; n < ndef; n++) valueStack[stackbase + nargs++] = closure->_defaultparams[n];
    }
    else if (func->_varparams)
    {
      if (nargs < paramssize)
      {
        Raise_Error("wrong number of parameters (%d passed, at least %d required)", int(nargs), int(paramssize));
        return false;
      }
      // Arguments beyond the declared parameters move to varargStack: 5 arguments for 3 parameters
      // give 2 of them.
      nvargs = SQUnsignedInteger(nargs - paramssize);
      // Written as a subtraction so that the unsigned sum cannot wrap. It relies on varargStack
      // never exceeding the limit, which this check upholds. The frame keeps size and base in 16
      // bits, so the limit has to fit those too.
      if (nvargs > SQ_MAX_VARARGS - varargStack.size())
      {
        Raise_Error("too many variable arguments (%d)", int(varargStack.size() + nvargs));
        return false;
      }
      for (SQUnsignedInteger n = 0; n < nvargs; n++)
      {
        // These slots are where the function's local registers begin, so each is nulled once its
        // value has been moved; otherwise a local would start out holding an argument.
        SQObjectPtr &arg = valueStack[stackbase + paramssize + SQInteger(n)];
        varargStack.push_back(arg);
        arg.Null();
      }
    }
    else
    {
      Raise_Error("wrong number of parameters (%d passed, %d required)", int(nargs), int(paramssize));
      return false;
    }
  }
  // A closure bound to an environment ignores the `this` that was passed: slot 0 is replaced by
  // the object behind the weak reference.
  if (sq_type(closure->_env) == OT_WEAKREF) valueStack[stackbase] = _weakref(closure->_env)->_obj;

  CallInfo *ci;
  if (!tailcall)
  {
    // Base and top are kept as distances from the caller's base. If the caller has base 100 and
    // top 120 and the callee starts at 112, they are 12 and 20; Return gets back 112 - 12 = 100
    // and 100 + 20 = 120.
    ci = &PushCallFrame();
    ci->prevStackBase = int32_t(stackbase - _stackbase);
    ci->prevTop = int32_t(_top - _stackbase);
    ci->target = int32_t(target);
    ci->callCount = 1;
  }
  else
  {
    // A tail call keeps the old record's prevStackBase, prevTop and target, so the result goes
    // straight to whoever called the replaced function. callCount remembers how many calls the
    // frame stands for.
    ci = currentFrame;
    ci->callCount++;
  }
  ci->varargs.size = uint16_t(nvargs);
  // The frame's variable arguments are the topmost nvargs entries of varargStack, so base is the
  // index of the first one. With none, base is simply the current size.
  ci->varargs.base = uint16_t(varargStack.size() - nvargs);
  // This reference keeps the function alive for as long as the frame runs, which the plain
  // literals and ip pointers set next depend on.
  ci->closure = closure;
  ci->literals = func->_literals;
  ci->ip = func->_instructions;
  _top = newtop;
  _stackbase = stackbase;
  // Comes last, so the hook already sees the complete frame of the called function.
  if (debugHookActive) CallDebugHook('c');
  return true;
}

bool SQVM::Return(SQInteger _arg0, SQInteger _arg1, SQObjectPtr &retval)
{
  // Leaves the current frame and delivers its result: register _arg1, or null if _arg0 is
  // SQ_NO_REG. True means a root frame ended, with the value in retval, and the execute loop must
  // stop. Otherwise the value is in the caller's target register, or dropped if the target is -1.
  // The hook gets one 'r' for each call the frame stands for, tail calls included.
  if (debugHookActive)
    for (int32_t i = 0; i < currentFrame->callCount; i++) CallDebugHook('r');
  // What is needed from the record is read before PopCallFrame, because afterwards it no longer
  // belongs to this call.
  CallInfo *ci = currentFrame;
  const bool broot = ci->root != 0;
  const SQInteger last_top = _top;
  const SQInteger target = ci->target;
  const SQInteger oldstackbase = _stackbase;
  _stackbase -= ci->prevStackBase;
  _top = _stackbase + ci->prevTop;
  PopVarArgs(ci->varargs);
  PopCallFrame();
  if (broot)
  {
    // The popped frame's registers still hold their values here, so the result can be read through
    // the old base.
    if (_arg0 != SQ_NO_REG)
      retval = valueStack[oldstackbase + _arg1];
    else
      retval.Null();
  }
  else if (target != -1)
  {
    if (_arg0 != SQ_NO_REG)
      valueStack[_stackbase + target] = valueStack[oldstackbase + _arg1];
    else
      valueStack[_stackbase + target].Null();
  }
  // Has to follow the copy above, since the result may lie in one of the slots being cleared.
  ClearSlots(last_top, _top);
  return broot;
}

// An ordinary function around the inline body, so that code outside this file can run the same
// checks CallNative expands in place.
bool SQVM::NativeAccepts(SQNativeClosure *nclosure, SQInteger nargs, SQInteger newbase)
{
  return NativeAcceptsInline(nclosure, nargs, newbase);
}

// NativeAccepts' body, expanded in CallNative: the checks read the arguments
// in place (nothing here can move the stack).
inline bool SQVM::NativeAcceptsInline(SQNativeClosure *nclosure, SQInteger nargs, SQInteger newbase)
{
  // 0 accepts any number of arguments, a positive value demands exactly that many and a negative
  // one sets a minimum: 3 means exactly 3, -2 means 2 or more.
  const SQInteger nparamscheck = nclosure->_nparamscheck;
  if ((nparamscheck > 0 && nparamscheck != nargs) || (nparamscheck < 0 && nargs < -nparamscheck)) [[unlikely]]
  {
    Raise_Error("wrong number of parameters (%d passed, %d required)", int(nargs), int(nparamscheck));
    return false;
  }
  const SQInteger tcs = SQInteger(nclosure->_typecheck.size());
  // Only positions that have both an argument and a mask are checked: optional arguments left out,
  // and extra ones past the last mask, pass untested.
  const SQInteger n = nargs < tcs ? nargs : tcs;
  const SQInteger *masks = nclosure->_typecheck._vals;
  const SQObjectPtr *args = valueStack._vals + newbase;
  for (SQInteger i = 0; i < n; i++)
  {
    const SQInteger mask = masks[i];
    const SQObjectType t = sq_type(args[i]);
    // A mask of -1 accepts any type. Otherwise the argument's type bits must share at least one
    // bit with the mask, so one mask can allow several types.
    if (mask != -1 && !(SQInteger(t & _RT_MASK) & mask)) [[unlikely]]
    {
      Raise_ParamTypeError(i, mask, SQInteger(t));
      return false;
    }
  }
  return true;
}

// Runs a native function on the nargs values starting at newbase, in a frame of its own. On
// success retval holds its result; on false the error has been raised and the caller's frame is
// current again, if a frame was pushed at all.
bool SQVM::CallNative(SQNativeClosure *nclosure, SQInteger nargs, SQInteger newbase, SQObjectPtr &retval, bool &suspend)
{
  MakeFuncProfile profile(eventHandler, nclosure, true);
  // Set ahead of the early returns, because callers pass in an uninitialised variable.
  suspend = false;
  // Native calls and execute loops share this counter, so the limit bounds how deep the C++ stack
  // can nest through either.
  if (nativeCallDepth + 1 > SQ_MAX_NATIVE_CALLS)
  {
    Raise_Error("Native stack overflow");
    return false;
  }
  if (!NativeAcceptsInline(nclosure, nargs, newbase)) return false;
  // Counted only after the checks that return early, as those paths have no matching decrement.
  nativeCallDepth++;
  const SQInteger nouters = SQInteger(nclosure->_outervalues.size());
  // Checks for spare slots both above the current top and above the arguments plus outer values.
  // With 100 slots and _top at 95, 95 + 9 reaches 100 and the stack grows to at least 120. After
  // this, only indexes may be used to find the arguments.
  if (_top + 9 >= SQInteger(valueStack.size()) || newbase + nargs + nouters + 10 > SQInteger(valueStack.size()))
    GrowStack(std::max(SQInteger(valueStack.size()) + 20, newbase + nargs + nouters + 10));

  // This reference is good only until the function runs: nested calls may move the frame records,
  // so the code after the call goes through currentFrame.
  CallInfo &ci = PushCallFrame();
  ci.closure = nclosure;
  ci.prevStackBase = int32_t(newbase - _stackbase);
  ci.prevTop = int32_t(_top - _stackbase);
  ci.callCount = 1;
  _stackbase = newbase;
  _top = newbase + nargs;
  // The closure's outer values are pushed right after the arguments, so the function finds them on
  // top of its stack and its own top count includes them.
  for (SQInteger i = 0; i < nouters; i++) valueStack[_top++] = nclosure->_outervalues[i];
  if (sq_type(nclosure->_env) == OT_WEAKREF) valueStack[newbase] = _weakref(nclosure->_env)->_obj;

  SQInteger ret;
  // Counted with this call's frame already pushed, so dropping frames down to this number leaves
  // it on top for the normal clean-up.
  const SQInteger frames = callStackSize;
  try
  {
    ret = nclosure->_function(this);
  }
  catch (const ZarvoException &e)
  {
    // An engine exception from a bound function ends only this native call:
    // it becomes the script error of the call, and frames a nested call left
    // behind are dropped, so nothing unwinds through the interpreter.
    while (callStackSize > frames) PopCallFrame();
    // The loop above pops records without restoring the base, so it is put back here. The error
    // path below works out _top from it.
    _stackbase = newbase;
    lastError = SQString::Create(sharedState, e.excDesc ? e.excDesc : "unknown error");
    ret = SQ_ERROR;
  }
  nativeCallDepth--;
  // Tested ahead of the negative check, so the suspend flag is never mistaken for an error
  // whatever its sign.
  if (ret == SQ_SUSPEND_FLAG)
    suspend = true;
  else if (ret < 0)
  {
    // The native frame goes first, so the error is raised with the caller's frame current.
    _stackbase -= currentFrame->prevStackBase;
    _top = _stackbase + currentFrame->prevTop;
    PopCallFrame();
    Raise_Error(lastError);
    return false;
  }
  // A result of 0 means no return value. For any other, the single value on top of the stack is
  // taken, whatever the number. A suspending call also comes through here, so its top value
  // travels out in retval.
  if (ret == 0 || _top <= 0)
    retval.Null();
  else
  {
    retval = valueStack[_top - 1];
    valueStack[_top - 1].Null();
  }
  _stackbase -= currentFrame->prevStackBase;
  _top = _stackbase + currentFrame->prevTop;
  PopCallFrame();
  return true;
}

// Calls a value from native code, with nparams arguments starting at stackbase. Closures, native
// closures and classes are handled; for other types it returns false without raising an error, and
// no call metamethod is looked up.
bool SQVM::Call(SQObjectPtr &closure, SQInteger nparams, SQInteger stackbase, SQObjectPtr &outres, SQBool raiseerror)
{
  switch (sq_type(closure))
  {
    case OT_CLOSURE:
      // The second argument is the target register, which a new call does not use: its frame is
      // marked as root, so the result goes to outres.
      return Execute(closure, _top - nparams, nparams, stackbase, outres, raiseerror);
    case OT_NATIVECLOSURE:
    {
      bool suspend;
      return CallNative(_nativeclosure(closure), nparams, stackbase, outres, suspend);
    }
    case OT_CLASS:
    {
      // cls holds its own reference, because the value passed in may sit in a stack slot that
      // changes while the instance is built.
      SQObjectPtr cls = closure, constr, temp;
      CreateClassInstance(_class(cls), outres, constr);
      if (sq_type(constr) != OT_NULL)
      {
        // The instance takes the first argument slot, so the constructor gets it as `this`. The
        // constructor's own result lands in temp and is dropped: the caller receives the instance.
        valueStack[stackbase] = outres;
        return Call(constr, nparams, stackbase, temp, raiseerror);
      }
      return true;
    }
    default:
      return false;
  }
}

// Meant to be returned by a native function, as CallNative recognises the flag in the function's
// result.
SQInteger SQVM::Suspend()
{
  if (suspended) return sq_throwerror(this, "cannot suspend an already suspended vm");
  // Depth 2 is one execute loop plus the native function it called. Anything deeper means further
  // C++ frames lie in between, and those cannot be put aside and continued later.
  if (nativeCallDepth != 2) return sq_throwerror(this, "cannot suspend through native calls/metamethods");
  return SQ_SUSPEND_FLAG;
}

// ---- the execute loop

namespace
{
// Counts an execute loop in nativeCallDepth for as long as it lives, so the loop's many return
// paths need no decrement of their own.
struct DepthGuard
{
  explicit DepthGuard(SQInteger &d) : depth(d) { depth++; }
  ~DepthGuard() { depth--; }
  SQInteger &depth;
};

// The time-out clock of one execute loop.
struct TimeoutClock
{
  // The depth picks this loop's entry in zar_sq_timeout_reset. The clock is built after DepthGuard
  // has counted, so an outermost loop uses entry 1.
  explicit TimeoutClock(SQInteger d) : depth(d) { restart(); }
  void restart()
  {
    if (zar_sq_timeout_ms_value > 0)
    {
      // Drops a reset request left over from an earlier loop at the same depth.
      zar_sq_timeout_reset[depth] = 0;
      start = get_time_msec();
    }
    else
      start = 0;
  }
  void check(HSQUIRRELVM v)
  {
    int now = get_time_msec();
    // A nonzero entry asks the loop at this depth to begin its period anew. It is cleared when
    // taken, and the elapsed time below then comes out as 0.
    if (zar_sq_timeout_reset[depth])
    {
      zar_sq_timeout_reset[depth] = 0;
      start = now;
    }
    // Subtracting as unsigned gives the right span even when the millisecond count passes the
    // largest int: from 0x7FFFFFF0 to 0x80000010 it yields 32.
    if (int32_t(uint32_t(now) - uint32_t(start)) > zar_sq_timeout_ms_value)
    {
      logmessage(LOGLEVEL_DEBUG, "squirrel function is executing longer than %d ms", zar_sq_timeout_ms_value);
      // The script is reported, not stopped. Restarting the period means the next report comes
      // only after another full time-out.
      start = now;
      sqstd_printcallstack(v);
    }
  }
  SQInteger depth;
  int start = 0;
};

// Stores a scalar into a register: only a counted old value needs the
// release; the rest is overwritten in place.
//
// The counted case can run any code (a release hook), which may look at the
// frame's ip: it is stored first (see SQ_SYNC_IP). True when it ran: the
// handler then takes its frame and registers again (SQ_REFRAME_IF).
template<typename T> inline bool sq_set_scalar(SQObjectPtr &r, T v, CallInfo *ci, SQInstruction *ip)
{
  if (ISREFCOUNTED(r._type)) [[unlikely]]
  {
    ci->ip = ip;
    r = v;
    return true;
  }
  else if constexpr (std::is_same_v<T, bool>)
  {
    r._type = OT_BOOL;
    r._unVal.raw = v ? 1 : 0;
  }
  else
  {
    r._type = OT_INTEGER;
    r._unVal.nInteger = v;
  }
  return false;
}
// Fixes the template type, since the type decides which tag is written: a 32-bit operand is
// widened and stored as OT_INTEGER.
inline bool sq_set_int(SQObjectPtr &r, SQInteger v, CallInfo *ci, SQInstruction *ip)
{
  return sq_set_scalar<SQInteger>(r, v, ci, ip);
}
// The bool counterpart: with T as bool, the value is tagged OT_BOOL and stored as 0 or 1.
inline bool sq_set_bool(SQObjectPtr &r, bool v, CallInfo *ci, SQInstruction *ip)
{
  return sq_set_scalar<bool>(r, v, ci, ip);
}

// Any value into a register; the old one is released only when counted.
inline bool sq_set_reg(SQObjectPtr &r, const tagSQObject &v, CallInfo *ci, SQInstruction *ip)
{
  if (ISREFCOUNTED(r._type)) [[unlikely]]
  {
    ci->ip = ip;
    r = v;
    return true;
  }
  else
  {
    // The old value needs no release, so type and payload are copied raw and the register then
    // takes its reference on the new value. Taking a reference runs no other code, so false is
    // right even when the new value is counted.
    r._type = v._type;
    r._unVal = v._unVal;
    sq_obj_addref(r);
  }
  return false;
}
} // namespace

// Finds the register from the current stack storage and base on each use, so it stays right after
// calls that grow the stack. Handlers that call out use this instead of SK, and look the slot up
// again rather than keep a reference.
#define STK(a) valueStack._vals[_stackbase + (a)]
// The frame's registers as of the last SQ_DISPATCH: valid while nothing has
// called out, pushed a frame or grown the stack since.
#define SK(a) stk[(a)]
// After a store that released a value: a release hook may have called into
// the machine, growing and moving the value stack and the frame records.
// An assignment to a register that may release its old value.
#define SQ_STORE(dst, ...)                                                                                                       \
  do {                                                                                                                           \
    SQObjectPtr &stored_ = (dst);                                                                                                \
    const bool counted_ = ISREFCOUNTED(stored_._type);                                                                           \
    stored_ = (__VA_ARGS__);                                                                                                     \
    SQ_REFRAME_IF(counted_);                                                                                                     \
  } while (0)
// Only ci and stk are taken again. The local ip is left alone: a jump handler may have moved it
// without storing it in the frame.
#define SQ_REFRAME_IF(released)                                                                                                  \
  do {                                                                                                                           \
    if (released) [[unlikely]]                                                                                                   \
    {                                                                                                                            \
      ci = currentFrame;                                                                                                         \
      stk = valueStack._vals + _stackbase;                                                                                       \
    }                                                                                                                            \
  } while (0)
// The next instruction of the frame in `ci`. The frame's ip must name the
// instruction after the running one whenever anything may look at it
// (errors, traps, calls, hooks, a release hook, the time-out's call stack):
// every handler stores it on entry (SQ_SYNC_IP), except the integer and
// jump handlers, which store it only before they call anything.
#define SQ_DISPATCH_SAME()                                                                                                       \
  do {                                                                                                                           \
    if (zar_sq_timeout_ms_value > 0) [[unlikely]]                                                                                \
    {                                                                                                                            \
      ci->ip = ip; /* a jump moved it: the call stack shows the target */                                                        \
      clock.check(this);                                                                                                         \
    }                                                                                                                            \
    ip++;                                                                                                                        \
    goto *dispatch[uint8_t(pi->op)];                                                                                             \
  } while (0)
// After anything that may have changed the frame, its ip or the stack.
#define SQ_DISPATCH()                                                                                                            \
  do {                                                                                                                           \
    ci = currentFrame;                                                                                                           \
    ip = ci->ip;                                                                                                                 \
    stk = valueStack._vals + _stackbase;                                                                                         \
    SQ_DISPATCH_SAME();                                                                                                          \
  } while (0)
// A computed goto runs no destructors: handlers with live object locals end
// with SQ_NEXT, which leaves their scope through the shared label.
#define SQ_NEXT() goto sq_next_instruction
// Dispatch has already advanced ip past the running instruction, so what is stored is the place to
// continue. A frame that makes a call therefore resumes right after it.
#define SQ_SYNC_IP() (ci->ip = ip)
// Handlers in opcode order; bytes past the last opcode do nothing.
#define SQ_DISPATCH_TABLE                                                                                                        \
  &&L_LINE, &&L_LOAD, &&L_LOAD_INT, &&L_LOAD_FLOAT, &&L_LOAD_PAIR, &&L_TAIL_CALL, &&L_CALL, &&L_GET_CALLEE, &&L_GET_CALLEE_LIT,  \
      &&L_GET_LIT, &&L_MOVE, &&L_NEW_SLOT, &&L_DELETE_SLOT, &&L_SET, &&L_GET, &&L_EQUAL, &&L_NOT_EQUAL, &&L_ARITH, &&L_BITWISE,  \
      &&L_RETURN, &&L_LOAD_NULLS, &&L_LOAD_ROOT, &&L_LOAD_BOOL, &&L_MOVE_PAIR, &&L_JUMP, &&L_JUMP_IF_TRUE, &&L_JUMP_IF_FALSE,    \
      &&L_LOAD_OUTER, &&L_VARARG_COUNT, &&L_VARARG_GET, &&L_NEW_TABLE, &&L_NEW_ARRAY, &&L_ARRAY_APPEND, &&L_GET_PARENT,          \
      &&L_COMPOUND_MEMBER, &&L_COMPOUND_LOCAL, &&L_INC_MEMBER, &&L_INC_LOCAL, &&L_POSTINC_MEMBER, &&L_POSTINC_LOCAL,             \
      &&L_COMPARE, &&L_HAS_KEY, &&L_INSTANCE_OF, &&L_AND, &&L_OR, &&L_NEGATE, &&L_NOT, &&L_BIT_NOT, &&L_MAKE_CLOSURE, &&L_YIELD, \
      &&L_RESUME, &&L_FOREACH, &&L_FOREACH_POST, &&L_SET_DELEGATE, &&L_CLONE, &&L_TYPEOF, &&L_PUSH_TRAP, &&L_POP_TRAPS,          \
      &&L_THROW, &&L_NEW_CLASS, &&L_NEW_MEMBER, &&L_LOAD_INT64, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP,   \
      &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP,       \
      &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP,       \
      &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP,       \
      &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP,       \
      &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP,       \
      &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP,       \
      &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP,       \
      &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP,       \
      &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP,       \
      &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP,       \
      &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP,       \
      &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP,       \
      &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP,       \
      &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP,       \
      &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP
// ip moved by a test's outcome as a branch, never a conditional move: every
// load of the next instruction hangs on ip, and a conditional move would put
// the test's operands (the loop counter just stored) in front of all of them
// in every iteration. The empty asm keeps GCC from converting the branch.
// A loop's test jumps out only once, and is marked so.
#define SQ_BRANCH_IP(cond, to)                                                                                                   \
  do {                                                                                                                           \
    if (cond)                                                                                                                    \
    {                                                                                                                            \
      ip = (to);                                                                                                                 \
      asm volatile("" : "+r"(ip));                                                                                               \
    }                                                                                                                            \
  } while (0)
// GCC lays a type test of the form "== constant" out as a taken jump, which
// put most fast paths of the handlers behind one: SQ_LIKELY marks each term.
#define SQ_LIKELY(x) __builtin_expect(!!(x), 1)
// lastError must be set before this, as the trap code reads the error from there. It is an
// ordinary goto out of the handler, so the handler's local objects are destroyed on the way.
#define SQ_THROW() goto exception_trap
// For operations that return false once they have raised their error. It must not wrap a call that
// can fail without setting lastError.
#define _GUARD(exp)                                                                                                              \
  {                                                                                                                              \
    if (!(exp)) SQ_THROW();                                                                                                      \
  }

// shortForms is read once on entry, so changing it affects only loops started afterwards; a loop
// already running keeps its variant.
bool SQVM::Execute(SQObjectPtr &func, SQInteger target, SQInteger nargs, SQInteger stackbase, SQObjectPtr &outres,
                   SQBool raiseerror, ExecutionType et)
{
  return shortForms ? ExecuteLoop<SQ_FORMS_ALL>(func, target, nargs, stackbase, outres, raiseerror, et)
                    : ExecuteLoop<0>(func, target, nargs, stackbase, outres, raiseerror, et);
}

// The loop with the short forms of the families in `forms` (see sqVmShortForms.h).
template<unsigned forms>
bool SQVM::ExecuteLoop(SQObjectPtr &func, SQInteger target, SQInteger nargs, SQInteger stackbase, SQObjectPtr &outres,
                       SQBool raiseerror, ExecutionType et)
{
  // Checked before the guard counts this loop, so the early return has nothing to undo.
  if (nativeCallDepth + 1 > SQ_MAX_NATIVE_CALLS)
  {
    Raise_Error("Native stack overflow");
    return false;
  }
  DepthGuard depthGuard(nativeCallDepth);
  // Kept alive here: the value the caller handed in may sit on the stack.
  SQObjectPtr closure = func;
  // The number of traps set by frames of this loop. trapStack is shared by nested loops of the
  // same machine, so this count tells whether any of its entries are ours to use.
  SQInteger traps = 0;
  TimeoutClock clock(nativeCallDepth);

  switch (et)
  {
    case EXEC_CALL:
      // The result will go to outres, because the frame is made a root just below. The target
      // handed over here only fills the frame's field.
      if (!StartCall(_closure(closure), _top - nargs, nargs, stackbase, false))
      {
        // With no frame at all there is no script left that could catch the error, so the handler
        // hears of it here.
        if (!currentFrame) CallErrorHandler(lastError);
        return false;
      }
      // Marks the frame at which this loop ends: Return reports true for it, and unwinding after
      // an error goes no further.
      currentFrame->root = 1;
      if (eventHandler) eventHandler->onEnter(_closure(closure), false);
      break;
    case EXEC_RESUME_GENERATOR:
      // The generator's frame comes back with the traps it had when it yielded, so they are added
      // to this loop's count below.
      if (!_generator(closure)->Resume(this, target)) return false;
      currentFrame->root = 1;
      traps = currentFrame->trapCount;
      break;
    case EXEC_RESUME_VM:
      // Picks up what the call handler saved when a native function suspended. The suspended frame
      // was never popped, so the loop carries on from its stored ip.
      traps = suspendedTraps;
      currentFrame->root = suspendedRoot;
      currentFrame->varargs = suspendedVarargs;
      suspended = 0;
      break;
  }

  // Threaded dispatch: every handler ends in its own indirect jump, which the
  // branch predictor learns per opcode.
  static void *const dispatch[256] = {SQ_DISPATCH_TABLE};
  // A cached copy of currentFrame, renewed by SQ_DISPATCH. After a frame is pushed or popped it no
  // longer names the running frame.
  CallInfo *ci;
  // GCC's allocator spilled ip to the frame in parts of this function, so
  // that every handler began by reading it back: it is pinned to a
  // callee-saved register.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
  register SQInstruction *ip asm("r12");
#else
  SQInstruction *ip;
#endif
// The running instruction, always the one before ip: as a pointer of its own
// it was one more live value, spilled and read back in every handler.
#define pi (static_cast<const SQInstruction *>(ip - 1))
  // The address of register 0 of the running frame, used by SK. It has the same lifetime as ci: a
  // grown stack or another base makes it stale.
  SQObjectPtr *stk;
  [[maybe_unused]] LoopTestCache loopTest;
// Both labels lead to the full dispatch, which reloads ci, ip and stk from the machine. Code that
// switches frames therefore only has to leave currentFrame and its ip correct.
exception_restore:
sq_next_instruction:
  SQ_DISPATCH();
  {
    // Control does not fall into this switch: SQ_DISPATCH jumps straight to one of the L_ labels.
    // A new opcode needs its label here and the matching position in SQ_DISPATCH_TABLE.
    switch (pi->op)
    {
      case SQOpcode::LINE:
      L_LINE:
        SQ_SYNC_IP();
        // The hook may call into the machine and move frames or stack, so this path reloads
        // everything; without a hook the cheap dispatch is enough.
        if (debugHookActive)
        {
          CallDebugHook('l', pi->W);
          SQ_DISPATCH();
        }
        SQ_DISPATCH_SAME();
      case SQOpcode::LOAD:
      L_LOAD:
        SQ_REFRAME_IF(sq_set_reg(SK(pi->A), ci->literals[pi->W], ci, ip));
        SQ_DISPATCH_SAME();
      case SQOpcode::LOAD_INT:
      L_LOAD_INT:
        SQ_SHORT(CONST_OPERAND);
        SQ_REFRAME_IF(sq_set_int(SK(pi->A), SQInteger(pi->W), ci, ip));
        SQ_DISPATCH_SAME();
      case SQOpcode::LOAD_FLOAT:
      L_LOAD_FLOAT:
      {
        SQFloat f;
        // W carries the bits of the float. memcpy reinterprets them without converting the number.
        memcpy(&f, &pi->W, sizeof(f));
        SQ_REFRAME_IF(sq_set_reg(SK(pi->A), SQObjectPtr(f), ci, ip));
        SQ_DISPATCH_SAME();
      }
      case SQOpcode::LOAD_PAIR:
      L_LOAD_PAIR:
        SQ_SYNC_IP();
        // The first store may release a value and move the stack. SQ_STORE renews ci and stk, so
        // the second one works on current pointers.
        SQ_STORE(SK(pi->A), ci->literals[pi->W]);
        SQ_STORE(SK(pi->B), ci->literals[pi->C]);
        SQ_DISPATCH_SAME();
      case SQOpcode::TAIL_CALL:
      L_TAIL_CALL:
      case SQOpcode::CALL:
      L_CALL:
      {
        // W is the register of the called value, B the first argument slot, C the argument count
        // and A the register for the result. Storing ip first lets the frame continue after this
        // instruction when the call returns.
        SQ_SYNC_IP();
        SQ_SHORT(SCRIPT_CALL);
        SQ_SHORT(ARRAY_APPEND_CALL);
        // The top as the call found it (nothing above has changed it), read
        // here: the straight paths do not need it.
        const SQInteger savedTop = _top;
        tempReg = STK(pi->W);
        // A reference of its own, because the register it came from may be overwritten by moved
        // arguments or by the result while the call is set up.
        SQObjectPtr clo = tempReg;
        SQInteger tgt = pi->A;
        bool tail = pi->op == SQOpcode::TAIL_CALL;
      redispatch:
      {
        switch (sq_type(clo))
        {
          case OT_CLOSURE:
          {
            SQClosure *c = _closure(clo);
            // Calling a generator function runs none of its body. StartCall builds the frame,
            // Yield stores it in the new generator, and Return pops it again; the caller gets the
            // generator object.
            if (_funcproto(c->_function)->_bgenerator)
            {
              if (eventHandler) eventHandler->onEnter(c, false);
              _GUARD(StartCall(c, tgt, pi->C, _stackbase + pi->B, false));
              SQObjectPtr gen(SQGenerator::Create(sharedState, c));
              _GUARD(_generator(gen)->Yield(this));
              SQObjectPtr dummy;
              Return(SQ_NO_REG, 0, dummy);
              // Return has just put null into the target register, so the generator is stored
              // after it.
              if (tgt != -1) STK(tgt) = gen;
              for (SQInteger i = savedTop; i >= _top; i--) valueStack[i].Null();
              break;
            }
            if (tail)
            {
              // Releases the current frame's variable arguments first, since StartCall may push
              // those of the new function and the reused record has room for just one range.
              PopVarArgs(ci->varargs);
              // Slides the arguments down to the start of the frame: with B 5 and C 3, slots 5, 6,
              // 7 go to 0, 1, 2. Ascending order matters when the ranges overlap, as each source
              // is read before it is overwritten.
              for (SQInteger k = 0; k < pi->C; k++) STK(k) = STK(pi->B + k);
              _GUARD(StartCall(c, ci->target, pi->C, _stackbase, true));
              // The new function may need fewer registers than the old one. Slots above its top
              // would otherwise keep the old function's values alive.
              for (SQInteger i = _top; i < savedTop; i++) valueStack[i].Null();
            }
            else
            {
              if (eventHandler) eventHandler->onEnter(c, false);
              _GUARD(StartCall(c, tgt, pi->C, _stackbase + pi->B, false));
            }
            break;
          }
          case OT_NATIVECLOSURE:
          {
            bool suspend;
            // The result goes to a local because the function may move the stack while it runs;
            // the target register is looked up only afterwards.
            SQObjectPtr res;
            _GUARD(CallNative(_nativeclosure(clo), pi->C, _stackbase + pi->B, res, suspend));
            if (suspend)
            {
              // Suspending leaves the script frame in place and returns true from the loop with
              // the function's value in outres. The saved fields are what EXEC_RESUME_VM and the
              // resuming code need to go on.
              suspended = 1;
              suspendedTarget = tgt;
              suspendedRoot = currentFrame->root;
              suspendedTraps = traps;
              suspendedVarargs = currentFrame->varargs;
              outres = res;
              return true;
            }
            if (tgt != -1) STK(tgt) = res;
            break;
          }
          case OT_CLASS:
          {
            SQObjectPtr inst, ctor;
            CreateClassInstance(_class(clo), inst, ctor);
            // The target gets the instance before the constructor runs. The constructor is then
            // called with target -1, so its return value cannot overwrite it.
            if (tgt != -1) STK(tgt) = inst;
            if (sq_type(ctor) != OT_NULL)
            {
              // The instance becomes the constructor's `this`. The jump back lets the constructor
              // be a script or a native closure alike, and as a plain call, since it stands in for
              // just part of this instruction.
              STK(pi->B) = inst;
              clo = ctor;
              tgt = -1;
              tail = false;
              goto redispatch;
            }
            break;
          }
          case OT_TABLE:
          case OT_USERDATA:
          case OT_INSTANCE:
          {
            SQObjectPtr mm;
            // An object with a delegate may handle the call itself. Its metamethod receives the
            // object as an extra first argument, followed by the original ones, hence C + 1.
            if (_delegable(clo)->_delegate && _delegable(clo)->GetMetaMethod(this, MT_CALL, mm))
            {
              Reserve(pi->C + 1);
              Push(clo);
              for (SQInteger k = 0; k < pi->C; k++) Push(STK(pi->B + k));
              SQObjectPtr res;
              const MetaResult r = CallDeclinable(mm, pi->C + 1, res);
              Pop(pi->C + 1);
              // Three outcomes: done stores the result, failed throws the error already raised,
              // and anything else means the metamethod declined, which ends in the ordinary
              // "attempt to call" error.
              if (r == MM_DONE)
              {
                if (tgt != -1) STK(tgt) = res;
                break;
              }
              if (r == MM_FAILED) SQ_THROW();
            }
            Raise_Error("attempt to call '%s'", GetTypeName(clo));
            SQ_THROW();
          }
          default:
            Raise_Error("attempt to call '%s'", GetTypeName(clo));
            SQ_THROW();
        }
      }
        SQ_NEXT();
      }
      case SQOpcode::GET_CALLEE_LIT:
      L_GET_CALLEE_LIT:
        SQ_SYNC_IP();
        SQ_SHORT(GET_CALLEE_LIT_QUIET);
        goto sq_get_callee_full;
      case SQOpcode::GET_CALLEE:
      L_GET_CALLEE:
        SQ_SYNC_IP();
        SQ_SHORT(GET_CALLEE_QUIET);
      sq_get_callee_full:
      {
        SQ_SHORT(GET_CALLEE_RAW);
        SQObjectPtr res;
        // The two opcodes differ only in the key: W is a literal index for one and a register for
        // the other. Key and object are copied, as the lookup may run a metamethod that moves the
        // stack.
        SQObjectPtr key = pi->op == SQOpcode::GET_CALLEE_LIT ? ci->literals[pi->W] : STK(pi->W);
        SQObjectPtr obj = STK(pi->B);
        if (Get(obj, key, res, false, true))
        {
          // Register C receives the `this` for the call that follows. For a function fetched from
          // a class it is the running function's own `this`, so a base class method works on the
          // current object instead of on the class.
          STK(pi->C) = sq_type(obj) == OT_CLASS ? STK(0) : obj;
          STK(pi->A) = res;
          SQ_NEXT();
        }
        // A name the class lacks may be one of the methods common to all classes. Those act on the
        // class, so here `this` is the class itself.
        if (sq_type(obj) == OT_CLASS && _table(sharedState->_class_default_delegate)->Get(key, res))
        {
          STK(pi->C) = obj;
          STK(pi->A) = res;
          SQ_NEXT();
        }
        Raise_LookupError(key);
        SQ_THROW();
      }
      case SQOpcode::GET_LIT:
      L_GET_LIT:
        SQ_SYNC_IP();
        SQ_SHORT(GET_LIT_QUIET);
        goto sq_get_full;
      case SQOpcode::GET:
      L_GET:
        SQ_SYNC_IP();
        SQ_SHORT(GET_QUIET);
      sq_get_full:
      {
        SQ_SHORT(GET_RAW);
        SQObjectPtr res;
        // The operands trade places: GET_LIT has the object in B and a literal key in W, GET has
        // the object in W and the key in B.
        SQObjectPtr o = STK(pi->op == SQOpcode::GET_LIT ? pi->B : pi->W),
                    k = pi->op == SQOpcode::GET_LIT ? ci->literals[pi->W] : STK(pi->B);
        if (Get(o, k, res, false, true))
        {
          STK(pi->A) = res;
          SQ_NEXT();
        }
        Raise_LookupError(k);
        SQ_THROW();
      }
      case SQOpcode::MOVE:
      L_MOVE:
        SQ_REFRAME_IF(sq_set_reg(SK(pi->A), SK(pi->W), ci, ip));
        SQ_DISPATCH_SAME();
      case SQOpcode::NEW_SLOT:
      L_NEW_SLOT:
        SQ_SYNC_IP();
        _GUARD(NewSlot(STK(pi->W), STK(pi->B), STK(pi->C), false));
        // An assignment is also an expression, so its value is copied to the result register
        // unless that is the value's own register.
        if (pi->A != pi->C) STK(pi->A) = STK(pi->C);
        SQ_NEXT();
      case SQOpcode::DELETE_SLOT:
      L_DELETE_SLOT:
      {
        SQ_SYNC_IP();
        SQObjectPtr res;
        _GUARD(DeleteSlot(STK(pi->W), STK(pi->B), res));
        STK(pi->A) = res;
        SQ_NEXT();
      }
      case SQOpcode::SET:
      L_SET:
        SQ_SYNC_IP();
        if (!Set(STK(pi->W), STK(pi->B), STK(pi->C), true))
        {
          Raise_LookupError(STK(pi->B));
          SQ_THROW();
        }
        if (pi->A != pi->C) STK(pi->A) = STK(pi->C);
        SQ_NEXT();
      case SQOpcode::EQUAL:
      L_EQUAL:
      case SQOpcode::NOT_EQUAL:
      L_NOT_EQUAL:
      {
        SQ_SYNC_IP();
        bool res;
        // A nonzero C makes W a literal index, so comparing with a constant needs no load first.
        IsEqual(SK(pi->B), pi->C ? ci->literals[pi->W] : SK(pi->W), res);
        SQ_STORE(SK(pi->A), pi->op == SQOpcode::EQUAL ? res : !res);
        SQ_DISPATCH_SAME();
      }
      case SQOpcode::ARITH:
      L_ARITH:
      {
        SQ_SHORT(ARITH_NUMBERS);
        SQ_SYNC_IP();
        SQObjectPtr res;
        // The result is built in a local, because an operator metamethod may move the stack. On
        // failure register A keeps its old value.
        _GUARD(ARITH_OP(pi->C, res, STK(pi->B), STK(pi->W)));
        STK(pi->A) = res;
        SQ_NEXT();
      }
      case SQOpcode::BITWISE:
      L_BITWISE:
      {
        SQ_SYNC_IP();
        const SQObjectPtr &o1 = STK(pi->B), &o2 = STK(pi->W);
        SQObjectPtr res;
        // One 64-bit operand is enough to choose the 64-bit operation for both.
        if (sq_type(o1) == OT_INT64 || sq_type(o2) == OT_INT64)
        {
          _GUARD(BW_OP64(pi->C, res, o1, o2));
        }
        else
          _GUARD(BW_OP(pi->C, res, o1, o2));
        STK(pi->A) = res;
        SQ_NEXT();
      }
      case SQOpcode::RETURN:
      L_RETURN:
        SQ_SYNC_IP();
        SQ_SHORT(RETURN_TO_SCRIPT);
        // A generator whose body returns is finished, and killing it here is what FOREACH_POST and
        // later resumes see as the dead state.
        if (ci->generator) ci->generator->Kill();
        if (eventHandler) eventHandler->onLeave();
        // True only for this loop's root frame. Otherwise the result is already in the caller's
        // register and dispatch goes on in the caller.
        if (Return(pi->A, pi->W, outres)) return true;
        SQ_NEXT();
      case SQOpcode::LOAD_NULLS:
      L_LOAD_NULLS:
        SQ_SYNC_IP();
        // Each release may move the stack: every slot is found anew.
        for (int32_t n = 0; n < pi->W; n++) STK(pi->A + n).Null();
        SQ_REFRAME_IF(pi->W > 0);
        SQ_DISPATCH_SAME();
      case SQOpcode::LOAD_ROOT:
      L_LOAD_ROOT:
        SQ_SYNC_IP();
        SQ_STORE(SK(pi->A), rootTable);
        SQ_DISPATCH_SAME();
      case SQOpcode::LOAD_BOOL:
      L_LOAD_BOOL:
        SQ_REFRAME_IF(sq_set_bool(SK(pi->A), pi->W != 0, ci, ip));
        SQ_DISPATCH_SAME();
      case SQOpcode::MOVE_PAIR:
      L_MOVE_PAIR:
        SQ_SYNC_IP();
        // The moves happen one after the other: if C names the same register as A, the second move
        // copies the value just stored.
        SQ_STORE(SK(pi->A), SK(pi->W));
        SQ_STORE(SK(pi->B), SK(pi->C));
        SQ_DISPATCH_SAME();
      case SQOpcode::JUMP:
      L_JUMP:
        // ip already points past the jump, so W counts from the next instruction: 0 falls through
        // and -1 would repeat the jump itself.
        ip += pi->W;
        SQ_SHORT(JUMP_TO_LOOP_TEST);
        SQ_DISPATCH_SAME();
      // Reached only from the short forms: the loop test a jump leads to.
      sq_jumped_back:
        __attribute__((unused));
        SQ_SHORT_LOOP_TEST();
      case SQOpcode::JUMP_IF_TRUE:
      L_JUMP_IF_TRUE:
        SQ_BRANCH_IP(!IsFalse(SK(pi->A)), ip + pi->W);
        SQ_DISPATCH_SAME();
      case SQOpcode::JUMP_IF_FALSE:
      L_JUMP_IF_FALSE:
        SQ_BRANCH_IP(IsFalse(SK(pi->A)), ip + pi->W);
        SQ_DISPATCH_SAME();
      case SQOpcode::LOAD_OUTER:
      L_LOAD_OUTER:
        SQ_SYNC_IP();
        SQ_STORE(SK(pi->A), _closure(ci->closure)->_outervalues[SQUnsignedInteger(pi->W)]);
        SQ_DISPATCH_SAME();
      case SQOpcode::VARARG_COUNT:
      L_VARARG_COUNT:
        SQ_SYNC_IP();
        SQ_STORE(SK(pi->A), SQInteger(ci->varargs.size));
        SQ_DISPATCH_SAME();
      case SQOpcode::VARARG_GET:
      L_VARARG_GET:
      {
        SQ_SYNC_IP();
        SQObjectPtr res;
        _GUARD(GETVARGV_OP(res, STK(pi->W), ci));
        STK(pi->A) = res;
        SQ_NEXT();
      }
      case SQOpcode::NEW_TABLE:
      L_NEW_TABLE:
        SQ_SYNC_IP();
        // W is a size hint, and a negative one counts as 0.
        STK(pi->A) = SQTable::Create(sharedState, pi->W > 0 ? pi->W : 0);
        SQ_NEXT();
      case SQOpcode::NEW_ARRAY:
      L_NEW_ARRAY:
      {
        SQ_SYNC_IP();
        SQArray *a = SQArray::Create(sharedState, 0);
        // Reserves capacity only. The array starts empty and ARRAY_APPEND fills it; without a hint
        // there is room for 4 values.
        a->_values.reserve(pi->W > 0 ? SQUnsignedInteger(pi->W) : 4);
        STK(pi->A) = a;
        SQ_NEXT();
      }
      case SQOpcode::ARRAY_APPEND:
      L_ARRAY_APPEND:
      {
        SQ_SYNC_IP();
        // Code read from a compiled script could aim it at something else.
        if (sq_type(STK(pi->A)) != OT_ARRAY) [[unlikely]]
        {
          Raise_Error("cannot append to a %s", GetTypeName(STK(pi->A)));
          SQ_THROW();
        }
        SQArray *a = _array(STK(pi->A));
        const SQObjectPtr &val = pi->C ? ci->literals[pi->W] : STK(pi->W);
        // Notified before the append, so the array's current size is the index the value is about
        // to get.
        if (zar_sq_hooks) NotifyNewSlot(STK(pi->A), SQObjectPtr(a->Size()), val, false);
        a->Append(val);
        SQ_NEXT();
      }
      case SQOpcode::GET_PARENT:
      L_GET_PARENT:
      {
        SQ_SYNC_IP();
        SQObjectPtr res;
        _GUARD(GETPARENT_OP(STK(pi->W), res));
        STK(pi->A) = res;
        SQ_NEXT();
      }
      case SQOpcode::COMPOUND_MEMBER:
      L_COMPOUND_MEMBER:
      {
        SQ_SYNC_IP();
        SQObjectPtr res;
        // W packs two registers: 0x00050003 means the object is in 5 and the value in 3. The
        // unsigned cast keeps the shift from dragging the sign into a large object register.
        const SQInteger objReg = SQInteger(uint32_t(pi->W) >> 16), valReg = SQInteger(uint32_t(pi->W) & 0xFFFF);
        _GUARD(DerefInc(pi->C, res, STK(objReg), STK(pi->B), STK(valReg), false));
        STK(pi->A) = res;
        SQ_NEXT();
      }
      case SQOpcode::COMPOUND_LOCAL:
      L_COMPOUND_LOCAL:
      {
        SQ_SHORT(COMPOUND_LOCAL_INT);
        SQ_SYNC_IP();
        SQObjectPtr res;
        _GUARD(ARITH_OP(pi->C, res, STK(pi->W), STK(pi->B)));
        // The new value goes to the result register and back to the variable. Both stores copy
        // from the local, since the first may release a value and move the stack.
        STK(pi->A) = res;
        STK(pi->W) = res;
        SQ_NEXT();
      }
      case SQOpcode::INC_MEMBER:
      L_INC_MEMBER:
      case SQOpcode::POSTINC_MEMBER:
      L_POSTINC_MEMBER:
      {
        SQ_SYNC_IP();
        SQObjectPtr res;
        // C is a byte holding a signed step: 0xFF becomes -1, so a decrement is an addition of -1.
        // The last argument asks for the value from before the change.
        _GUARD(DerefInc('+', res, STK(pi->W), STK(pi->B), SQObjectPtr(SQInteger(int8_t(pi->C))),
                        pi->op == SQOpcode::POSTINC_MEMBER));
        STK(pi->A) = res;
        SQ_NEXT();
      }
      case SQOpcode::INC_LOCAL:
      L_INC_LOCAL:
      {
        SQ_SHORT(INC_LOCAL_INT);
        SQ_SYNC_IP();
        SQObjectPtr res;
        _GUARD(ARITH_OP('+', res, STK(pi->W), SQObjectPtr(SQInteger(int8_t(pi->C)))));
        STK(pi->A) = res;
        STK(pi->W) = res;
        SQ_NEXT();
      }
      case SQOpcode::POSTINC_LOCAL:
      L_POSTINC_LOCAL:
      {
        SQ_SHORT(POSTINC_LOCAL_INT);
        SQ_SYNC_IP();
        SQObjectPtr old = STK(pi->W);
        SQObjectPtr res;
        _GUARD(ARITH_OP('+', res, old, SQObjectPtr(SQInteger(int8_t(pi->C)))));
        // The old value is stored first: if A and W are the same register, it ends up with the
        // incremented value.
        STK(pi->A) = old;
        STK(pi->W) = res;
        SQ_NEXT();
      }
      case SQOpcode::COMPARE:
      L_COMPARE:
      {
        SQ_SYNC_IP();
        SQObjectPtr res;
        _GUARD(CMP_OP(pi->C, STK(pi->B), STK(pi->W), res));
        STK(pi->A) = res;
        SQ_NEXT();
      }
      case SQOpcode::HAS_KEY:
      L_HAS_KEY:
      {
        SQ_SYNC_IP();
        SQObjectPtr res;
        bool found = Get(STK(pi->W), STK(pi->B), res, false, false, true);
        // A missing key is a normal answer here, not an error. Only a metamethod that failed
        // during the lookup throws.
        if (!found && metaFailed) SQ_THROW();
        STK(pi->A) = found;
        SQ_NEXT();
      }
      case SQOpcode::INSTANCE_OF:
      L_INSTANCE_OF:
      {
        SQ_SYNC_IP();
        const SQObjectPtr &cls = STK(pi->W), &inst = STK(pi->B);
        if (sq_type(cls) != OT_CLASS || sq_type(inst) != OT_INSTANCE)
        {
          Raise_Error("cannot apply instanceof between a %s and a %s", GetTypeName(cls), GetTypeName(inst));
          SQ_THROW();
        }
        STK(pi->A) = _instance(inst)->InstanceOf(_class(cls));
        SQ_NEXT();
      }
      case SQOpcode::AND:
      L_AND:
        SQ_SYNC_IP();
        // A false left operand is the result, and the jump skips the code of the right one.
        // Otherwise A is left alone and the code that follows computes it.
        if (IsFalse(SK(pi->B)))
        {
          SQ_STORE(SK(pi->A), SK(pi->B));
          ip += pi->W;
        }
        SQ_DISPATCH_SAME();
      case SQOpcode::OR:
      L_OR:
        SQ_SYNC_IP();
        // The mirror of AND: a true left operand is kept as it is, not turned into a bool, and the
        // right one is skipped.
        if (!IsFalse(SK(pi->B)))
        {
          SQ_STORE(SK(pi->A), SK(pi->B));
          ip += pi->W;
        }
        SQ_DISPATCH_SAME();
      case SQOpcode::NEGATE:
      L_NEGATE:
      {
        SQ_SYNC_IP();
        SQObjectPtr res;
        _GUARD(NEG_OP(res, STK(pi->W)));
        STK(pi->A) = res;
        SQ_NEXT();
      }
      case SQOpcode::NOT:
      L_NOT:
        SQ_REFRAME_IF(sq_set_bool(SK(pi->A), IsFalse(SK(pi->W)), ci, ip));
        SQ_DISPATCH_SAME();
      case SQOpcode::BIT_NOT:
      L_BIT_NOT:
      {
        SQ_SYNC_IP();
        const SQObjectPtr &o = STK(pi->W);
        // Plain and 64-bit integers each keep their own type; a float or anything else is an
        // error.
        if (sq_type(o) == OT_INTEGER)
        {
          STK(pi->A) = SQInteger(~_integer(o));
          SQ_NEXT();
        }
        if (sq_type(o) == OT_INT64)
        {
          STK(pi->A) = SQInt64(~_int64(o));
          SQ_NEXT();
        }
        Raise_Error("attempt to perform a bitwise op on a %s", GetTypeName(o));
        SQ_THROW();
      }
      case SQOpcode::MAKE_CLOSURE:
      L_MAKE_CLOSURE:
      {
        SQ_SYNC_IP();
        SQObjectPtr res;
        SQFunctionProto *fp = _funcproto(_closure(ci->closure)->_function);
        // W indexes the functions nested in the running one, so the prototype is looked up through
        // the frame's closure.
        _GUARD(CLOSURE_OP(res, _funcproto(fp->_functions[pi->W])));
        STK(pi->A) = res;
        SQ_NEXT();
      }
      case SQOpcode::YIELD:
      L_YIELD:
      {
        SQ_SYNC_IP();
        if (!ci->generator)
        {
          Raise_Error("trying to yield a '%s',only genenerator can be yielded", "generator");
          SQ_THROW();
        }
        // A is 0xFF for a yield without a value (W is then 0, not a register).
        const bool hasValue = pi->A != SQ_NO_REG;
        SQObjectPtr val;
        // The value is held aside across Yield, which stores the frame away, and then put back,
        // because Return reads it from register W.
        if (hasValue) val = STK(pi->W);
        _GUARD(ci->generator->Yield(this));
        // The frame takes its traps along into the generator, so this loop stops counting them.
        // RESUME and FOREACH add them back.
        traps -= ci->trapCount;
        if (hasValue) STK(pi->W) = val;
        if (Return(pi->A, pi->W, outres)) return true;
        SQ_NEXT();
      }
      case SQOpcode::RESUME:
      L_RESUME:
      {
        SQ_SYNC_IP();
        SQObjectPtr gen = STK(pi->W);
        if (sq_type(gen) != OT_GENERATOR)
        {
          Raise_Error("trying to resume a '%s',only genenerator can be resumed", GetTypeName(gen));
          SQ_THROW();
        }
        // A becomes the target of the resumed frame, so the next yield or return delivers its
        // value there. The loop then continues inside the generator.
        _GUARD(_generator(gen)->Resume(this, pi->A));
        traps += currentFrame->trapCount;
        SQ_NEXT();
      }
      case SQOpcode::FOREACH:
      L_FOREACH:
      {
        SQ_SYNC_IP();
        SQInteger jump = 0;
        bool resumed = false;
        // Remembered as an index: iterating a generator pushes its frame, which changes
        // currentFrame and may move the records. The jump must still go to the frame that holds
        // the loop.
        const SQInteger frame = callStackSize - 1;
        SQObjectPtr container = STK(pi->A);
        _GUARD(FOREACH_OP(container, pi->B, pi->W, jump, resumed));
        callStack[frame].ip += jump;
        if (resumed) traps += currentFrame->trapCount;
        SQ_NEXT();
      }
      case SQOpcode::FOREACH_POST:
      L_FOREACH_POST:
      {
        SQ_SYNC_IP();
        const SQObjectPtr &o = STK(pi->A);
        // A generator that died on the last resume delivered no element, so the loop is left. ip
        // is already one past this instruction, hence W - 1 for a distance counted from the
        // instruction itself. Other containers pass straight on.
        if (sq_type(o) == OT_GENERATOR && _generator(o)->_state == GEN_DEAD) ci->ip += pi->W - 1;
        SQ_NEXT();
      }
      case SQOpcode::SET_DELEGATE:
      L_SET_DELEGATE:
      {
        SQ_SYNC_IP();
        SQObjectPtr res;
        _GUARD(DELEGATE_OP(res, STK(pi->W), STK(pi->B)));
        STK(pi->A) = res;
        SQ_NEXT();
      }
      case SQOpcode::CLONE:
      L_CLONE:
      {
        SQ_SYNC_IP();
        SQObjectPtr res;
        if (!Clone(STK(pi->W), res))
        {
          Raise_Error("cloning a %s", GetTypeName(STK(pi->W)));
          SQ_THROW();
        }
        STK(pi->A) = res;
        SQ_NEXT();
      }
      case SQOpcode::TYPEOF:
      L_TYPEOF:
      {
        SQ_SYNC_IP();
        SQObjectPtr res;
        TypeOf(STK(pi->W), res);
        STK(pi->A) = res;
        SQ_NEXT();
      }
      case SQOpcode::PUSH_TRAP:
      L_PUSH_TRAP:
        SQ_SYNC_IP();
        // Saves what is needed to continue in the catch block: top, base, its address and the
        // register for the error. ci->ip was just stored, so W counts from the next instruction.
        trapStack.push_back(SQExceptionTrap(_top, _stackbase, ci->ip + pi->W, pi->A));
        // The entries of trapStack, the frame's trapCount and the loop's traps move together. If
        // one of them drifts, an error would be caught by the wrong frame or a trap left behind.
        ci->trapCount++;
        traps++;
        SQ_NEXT();
      case SQOpcode::POP_TRAPS:
      L_POP_TRAPS:
        SQ_SYNC_IP();
        // Leaves A try blocks at once, as when a jump goes out of nested ones.
        for (SQInteger n = 0; n < pi->A; n++)
        {
          trapStack.pop_back();
          traps--;
          ci->trapCount--;
        }
        SQ_NEXT();
      case SQOpcode::THROW:
      L_THROW:
        SQ_SYNC_IP();
        // A script may throw any value, not just a string. Raising it puts it where the trap code
        // looks for it.
        Raise_Error(STK(pi->A));
        SQ_THROW();
      case SQOpcode::NEW_CLASS:
      L_NEW_CLASS:
      {
        SQ_SYNC_IP();
        SQObjectPtr res;
        _GUARD(CLASS_OP(res, pi->W, pi->B));
        STK(pi->A) = res;
        SQ_NEXT();
      }
      case SQOpcode::NEW_MEMBER:
      L_NEW_MEMBER:
      {
        SQ_SYNC_IP();
        // Copies, because the metamethod call below may move the stack the registers live in.
        SQObjectPtr cls = STK(pi->W), key = STK(pi->B), val = STK(pi->C);
        SQObjectPtr attrs;
        // The attributes sit in the register just before the key, and are read only if the flag
        // says so; otherwise they stay null.
        if (pi->A & SQ_NEWMEMBER_ATTRS) attrs = STK(pi->B - 1);
        bool handled = false;
        // A class may take over the adding of members through its metamethod, which gets class,
        // key, value and attributes. When that call succeeds, the ordinary insertion below is
        // skipped.
        if (sq_type(cls) == OT_CLASS && sq_type(_class(cls)->_metamethods[MT_NEWMEMBER]) != OT_NULL)
        {
          SQObjectPtr mm = _class(cls)->_metamethods[MT_NEWMEMBER], res;
          Reserve(4);
          Push(cls);
          Push(key);
          Push(val);
          Push(attrs);
          handled = Call(mm, 4, _top - 4, res, SQFalse);
          Pop(4);
        }
        if (!handled)
        {
          _GUARD(NewSlot(cls, key, val, (pi->A & SQ_NEWMEMBER_STATIC) != 0));
          if ((pi->A & SQ_NEWMEMBER_ATTRS) && sq_type(cls) == OT_CLASS) _class(cls)->SetAttributes(key, attrs);
        }
        SQ_NEXT();
      }
      case SQOpcode::LOAD_INT64:
      L_LOAD_INT64:
        SQ_SYNC_IP();
        // W holds the high half and X the low half: W 1 with X 0 gives 4294967296. The cast to
        // unsigned stops a negative W from spreading its sign before the shift.
        SQ_STORE(SK(pi->A), SQInt64((uint64_t(uint32_t(pi->W)) << 32) | uint64_t(pi->X)));
        SQ_DISPATCH_SAME();
      default:
      L_NOP:
        SQ_SYNC_IP();
        // Opcodes past the last one do nothing.
        SQ_NEXT();
    }
  }

// Reached with the error in lastError. The nearest trap among this loop's frames is tried first,
// dropping the frames above it; without one, the frames down to the root go and the loop returns
// false.
exception_trap:
{
  // Kept in a local, since the error handler and the releases during unwinding can run code that
  // replaces lastError.
  SQObjectPtr currerror = lastError;
  // The top at the moment of the error. Unwinding lowers _top, and the slots in between must be
  // nulled afterwards.
  SQInteger last_top = _top;
  if (!currentFrame)
  {
    lastError = currerror;
    return false;
  }
  // In this mode the handler hears of errors that will be caught too. The later call is skipped in
  // that case, so one error is not reported twice by this loop.
  if (sharedState->_notifyallexceptions) CallErrorHandler(currerror);
  if (traps > 0)
  {
    while (currentFrame)
    {
      CallInfo *ci = currentFrame;
      // A root frame ends this loop's frames: its caller's traps are not ours.
      if (!ci->trapCount && ci->root) break;
      if (ci->trapCount > 0)
      {
        // A reference into trapStack, so the entry may be popped only after its last field has
        // been read.
        SQExceptionTrap &et = trapStack.top();
        ci->trapCount--;
        traps--;
        ci->ip = et.ip;
        _top = et.stackSize;
        _stackbase = et.stackBase;
        valueStack[_stackbase + et.exTarget] = currerror;
        trapStack.pop_back();
        // Lets go of what the abandoned calls left above the restored top. The error value is
        // already in its register by now.
        for (SQInteger i = last_top; i >= _top; i--) valueStack[i].Null();
        // The catch block gets a full time-out period of its own.
        clock.restart();
        goto exception_restore;
      }
      // This frame has no trap and is given up. A generator running in it cannot be continued, so
      // it is killed.
      if (ci->generator) ci->generator->Kill();
      PopVarArgs(ci->varargs);
      _stackbase -= ci->prevStackBase;
      _top = _stackbase + ci->prevTop;
      PopCallFrame();
    }
  }
  // Called while the frames are still in place, so the handler can look at the call stack of the
  // error.
  if (raiseerror && !sharedState->_notifyallexceptions) CallErrorHandler(currerror);
  while (currentFrame)
  {
    CallInfo *ci = currentFrame;
    const bool root = ci->root != 0;
    if (ci->generator) ci->generator->Kill();
    PopVarArgs(ci->varargs);
    _stackbase -= ci->prevStackBase;
    _top = _stackbase + ci->prevTop;
    PopCallFrame();
    // Stops after this loop's root frame. It also stops when no frame is left or the next one
    // belongs to a native function, which cleans up its own frame in CallNative.
    if (root || !currentFrame || sq_type(currentFrame->closure) != OT_CLOSURE) break;
  }
  for (SQInteger i = last_top; i >= _top; i--) valueStack[i].Null();
  // Set again at the very end, because nulling the slots may run release hooks that change it, and
  // the caller reads the error from here.
  lastError = currerror;
  return false;
}
#undef pi
}
