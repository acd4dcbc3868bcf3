// SQVM: one script machine (a thread value): its value stack, call frames and
// exception traps, the interpreter that runs compiled functions, the value
// operations the instructions invoke (operators, member access, metamethods)
// and the error, debug-hook and time-out machinery.
//
// Invariants:
//  - callStack points at callFrames' storage; currentFrame is the innermost
//    active frame or null;
//  - a script frame has at least twice its prototype's stack size of free
//    slots above its top when it is entered, a native frame ten;
//  - growing valueStack moves every slot: no reference to a slot is held
//    across anything that can call, push a frame or reserve stack. The value
//    operations below copy their operands before calling out and are handed
//    destinations that do not live on the stack.
#pragma once

#include "sqObject.h"

struct SQInstruction;
struct SQClosure;
struct SQNativeClosure;
struct SQClass;
struct SQFunctionProto;

struct VarArgs
{
  uint16_t size = 0;
  uint16_t base = 0;
};

struct CallInfo
{
  SQInstruction *ip = nullptr;
  SQObjectPtr *literals = nullptr;
  SQObjectPtr closure;
  SQGenerator *generator = nullptr;
  int32_t trapCount = 0;
  int32_t prevStackBase = 0;
  int32_t prevTop = 0;
  int32_t target = -1;
  int32_t callCount = 0;
  SQUnsignedInteger root = 0;
  VarArgs varargs;
};

struct SQExceptionTrap
{
  SQExceptionTrap() = default;
  SQExceptionTrap(SQInteger ss, SQInteger stackbase, SQInstruction *_ip, SQInteger ex_target)
      : stackBase(stackbase), stackSize(ss), ip(_ip), exTarget(ex_target)
  {
  }
  SQInteger stackBase = 0;
  SQInteger stackSize = 0;
  SQInstruction *ip = nullptr;
  SQInteger exTarget = 0;
};

enum ExecutionType
{
  EXEC_CALL = 0,
  EXEC_RESUME_GENERATOR = 1,
  EXEC_RESUME_VM = 2
};

// Nested execute loops and native calls of one machine.
constexpr SQInteger SQ_MAX_NATIVE_CALLS = 99;
// Script frames of one machine: deeper recursion is a script error, not an
// allocation that grows until the process ends.
constexpr SQInteger SQ_MAX_CALL_FRAMES = 10000;
// The most variable arguments all active frames may hold together (the
// vararg records are 16-bit).
constexpr SQUnsignedInteger SQ_MAX_VARARGS = 0xFFFF;

// Tells the machine's event handler about a native call for its duration.
struct MakeFuncProfile
{
  MakeFuncProfile(SQVMEventHandler *h, void *func, bool isNative) : handler(h)
  {
    if (handler) handler->onEnter(func, isNative);
  }
  ~MakeFuncProfile()
  {
    if (handler) handler->onLeave();
  }
  MakeFuncProfile(const MakeFuncProfile &) = delete;
  MakeFuncProfile &operator=(const MakeFuncProfile &) = delete;
  SQVMEventHandler *handler;
};

class SQVM : public SQCollectable
{
public:
  static SQVM *Create(SQSharedState *ss);
  bool Init(SQVM *friendvm, SQInteger stacksize);
  void Release() override;
  void Mark(SQCollectable **chain) override;
  void Finalize() override;

  // ---- calls (sqVm.cpp)
  bool Execute(SQObjectPtr &func, SQInteger target, SQInteger nargs, SQInteger stackbase, SQObjectPtr &outres, SQBool raiseerror,
               ExecutionType et = EXEC_CALL);
  template<unsigned forms>
  bool ExecuteLoop(SQObjectPtr &func, SQInteger target, SQInteger nargs, SQInteger stackbase, SQObjectPtr &outres,
                   SQBool raiseerror, ExecutionType et);
  bool Call(SQObjectPtr &closure, SQInteger nparams, SQInteger stackbase, SQObjectPtr &outres, SQBool raiseerror);
  bool StartCall(SQClosure *closure, SQInteger target, SQInteger nargs, SQInteger stackbase, bool tailcall);
  bool Return(SQInteger _arg0, SQInteger _arg1, SQObjectPtr &retval);
  bool CallNative(SQNativeClosure *nclosure, SQInteger nargs, SQInteger newbase, SQObjectPtr &retval, bool &suspend);
  // Whether a native's parameter count and type masks take the nargs values
  // at newbase (records the refusal as the last error when not).
  bool NativeAccepts(SQNativeClosure *nclosure, SQInteger nargs, SQInteger newbase);
  bool NativeAcceptsInline(SQNativeClosure *nclosure, SQInteger nargs, SQInteger newbase);
  SQInteger Suspend();
  SQVMEventHandler *setEventHandler(SQVMEventHandler *h)
  {
    SQVMEventHandler *old = eventHandler;
    eventHandler = h;
    return old;
  }

  // ---- operators (sqVmOps.cpp)
  bool ARITH_OP(SQUnsignedInteger op, SQObjectPtr &trg, const SQObjectPtr &o1, const SQObjectPtr &o2);
  bool BW_OP(SQUnsignedInteger op, SQObjectPtr &trg, const SQObjectPtr &o1, const SQObjectPtr &o2);
  bool BW_OP64(SQUnsignedInteger op, SQObjectPtr &trg, const SQObjectPtr &o1, const SQObjectPtr &o2);
  bool ObjCmp(const SQObjectPtr &o1, const SQObjectPtr &o2, SQInteger &result);
  bool CMP_OP(SQUnsignedInteger op, const SQObjectPtr &o1, const SQObjectPtr &o2, SQObjectPtr &res);
  bool IsEqual(const SQObjectPtr &o1, const SQObjectPtr &o2, bool &res);
  bool NEG_OP(SQObjectPtr &trg, const SQObjectPtr &o1);
  bool StringCat(const SQObjectPtr &str, const SQObjectPtr &obj, SQObjectPtr &dest);
  void ToString(const SQObjectPtr &o, SQObjectPtr &res);
  void TypeOf(const SQObjectPtr &obj1, SQObjectPtr &dest);
  bool LOCAL_INC(SQUnsignedInteger op, SQObjectPtr &target, SQObjectPtr &local, const SQObjectPtr &incr);
  bool PLOCAL_INC(SQUnsignedInteger op, SQObjectPtr &target, SQObjectPtr &local, const SQObjectPtr &incr);
  bool DerefInc(SQUnsignedInteger op, SQObjectPtr &target, const SQObjectPtr &self, const SQObjectPtr &key,
                const SQObjectPtr &incr, bool postfix);
  static bool IsFalse(const tagSQObject &o)
  {
    if (sq_type(o) == OT_FLOAT) return !(_float(o) < 0.0f || _float(o) > 0.0f); // 0.0, -0.0 and NaN
    return _rawval(o) == 0;
  }

  // ---- member access and metamethods (sqVmMembers.cpp)
  bool Get(const SQObjectPtr &self, const SQObjectPtr &key, SQObjectPtr &dest, bool raw, bool root, bool existence = false);
  bool FallBackGet(const SQObjectPtr &self, const SQObjectPtr &key, SQObjectPtr &dest, bool raw, bool existence);
  bool ChainGet(const SQObjectPtr &self, const SQObjectPtr &key, SQObjectPtr &dest, bool raw);
  bool ChainSet(const SQObjectPtr &self, const SQObjectPtr &key, const SQObjectPtr &val);
  bool Set(const SQObjectPtr &self, const SQObjectPtr &key, const SQObjectPtr &val, bool root);
  bool NewSlot(const SQObjectPtr &self, const SQObjectPtr &key, const SQObjectPtr &val, bool bstatic);
  bool DeleteSlot(const SQObjectPtr &self, const SQObjectPtr &key, SQObjectPtr &res);
  bool Clone(const SQObjectPtr &self, SQObjectPtr &target);
  // One iteration step over `o1` with the key, value and position in
  // registers keyReg..keyReg+2 of the current frame; `jump` is the number of
  // instructions to skip. `resumed` tells that a generator frame was pushed.
  bool FOREACH_OP(const SQObjectPtr &o1, SQInteger keyReg, SQInteger exitOffset, SQInteger &jump, bool &resumed);
  // How a metamethod call went. A metamethod that throws null, or a native
  // one whose parameter check refuses the values, declines: the operation
  // goes on as if there were none. Any other failure is an error of its own,
  // left in lastError.
  enum MetaResult
  {
    MM_DONE,
    MM_ABSENT,
    MM_FAILED
  };
  // Calls the metamethod over the nparams values already pushed, then pops them.
  MetaResult TryMetaMethod(SQDelegable *del, SQMetaMethod mm, SQInteger nparams, SQObjectPtr &outres);
  // Calls a metamethod's closure over the nparams values on top of the stack
  // (the caller pops them).
  MetaResult CallDeclinable(SQObjectPtr &closure, SQInteger nparams, SQObjectPtr &outres);
  // True only when the metamethod was there and answered.
  bool CallMetaMethod(SQDelegable *del, SQMetaMethod mm, SQInteger nparams, SQObjectPtr &outres);
  bool ArithMetaMethod(SQInteger op, const SQObjectPtr &o1, const SQObjectPtr &o2, SQObjectPtr &dest);
  bool DELEGATE_OP(SQObjectPtr &trg, const SQObjectPtr &o1, const SQObjectPtr &o2);
  bool GETPARENT_OP(const SQObjectPtr &o, SQObjectPtr &target);
  bool GETVARGV_OP(SQObjectPtr &target, const SQObjectPtr &idx, CallInfo *ci);
  bool CLOSURE_OP(SQObjectPtr &target, SQFunctionProto *func);
  bool CLASS_OP(SQObjectPtr &target, SQInteger baseclass, SQInteger attributes);
  bool CreateClassInstance(SQClass *theclass, SQObjectPtr &inst, SQObjectPtr &constructor);

  // ---- errors, hooks and the time-out (sqDebug.cpp)
  // Records a printf-formatted message as the machine's last error.
  void Raise_Error(const SQChar *fmt, ...) __attribute__((format(printf, 2, 3)));
  void Raise_Error(const SQObjectPtr &desc);
  void Raise_IdxError(const SQObjectPtr &o);
  // After a failed Get or Set: the index error, unless a metamethod's own
  // error already stands.
  void Raise_LookupError(const SQObjectPtr &key)
  {
    if (!metaFailed) Raise_IdxError(key);
  }
  void Raise_CompareError(const SQObjectPtr &o1, const SQObjectPtr &o2);
  void Raise_ParamTypeError(SQInteger nparam, SQInteger typemask, SQInteger type);
  SQObjectPtr PrintObjVal(const SQObjectPtr &o);
  void CallErrorHandler(const SQObjectPtr &e);
  void CallDebugHook(SQInteger type, SQInteger forcedline = 0);
  // The source line of the current frame's instruction (0 outside scripts).
  SQInteger CurrentLine() const;
  void NotifySet(const SQObjectPtr &container, const SQObjectPtr &key, const SQObjectPtr &val);
  void NotifyNewSlot(const SQObjectPtr &container, const SQObjectPtr &key, const SQObjectPtr &val, bool bstatic);

  // ---- stack
  // Pushes a new frame, growing the frame storage by doubling when full.
  CallInfo &PushCallFrame()
  {
    if (callStackSize == callStackCapacity) [[unlikely]]
      GrowCallFrames();
    CallInfo *ci = currentFrame = &callStack[callStackSize++];
    // Field by field: the popped frame already released its closure.
    ci->ip = nullptr;
    ci->literals = nullptr;
    ci->generator = nullptr;
    ci->trapCount = 0;
    ci->prevStackBase = 0;
    ci->prevTop = 0;
    ci->target = -1;
    ci->callCount = 0;
    ci->root = 0;
    ci->varargs = VarArgs();
    return *ci;
  }
  void PopCallFrame()
  {
    callStackSize--;
    callStack[callStackSize].closure.Null();
    currentFrame = callStackSize ? &callStack[callStackSize - 1] : nullptr;
  }
  void GrowCallFrames();
  // Keeps at least n free slots above _top (moves the stack when it grows).
  void Reserve(SQInteger n)
  {
    if (_top + n > SQInteger(valueStack.size())) GrowStack(_top + n);
  }
  void GrowStack(SQInteger minsize);
  // Nulls the slots from `from` down to `to`. Most hold no counted value and
  // are cleared in place; a release can run any code, so the stack and its
  // top are read again after each.
  __attribute__((always_inline)) void ClearSlots(SQInteger from, const SQInteger &to)
  {
    // Walked by address, not index: the index's scaling was a third of each
    // plain slot's work. Both are taken again after a release.
    if (from < to) return;
    SQObjectPtr *o = valueStack._vals + from, *last = valueStack._vals + to;
    for (;;)
    {
      if (ISREFCOUNTED(o->_type) && o->_unVal.pRefCounted->_uiRef > 1)
      {
        // Held elsewhere too: dropping this reference runs nothing.
        o->_unVal.pRefCounted->_uiRef--;
        o->_type = OT_NULL;
        o->_unVal.raw = 0;
      }
      else if (ISREFCOUNTED(o->_type))
      {
        const SQInteger i = o - valueStack._vals;
        o->Null();
        if (i - 1 < to) return;
        o = valueStack._vals + i;
        last = valueStack._vals + to;
      }
      else
      {
        o->_type = OT_NULL;
        o->_unVal.raw = 0;
      }
      if (o == last) return;
      o--;
    }
  }
  void Push(const SQObjectPtr &o) { valueStack[_top++] = o; }
  void Pop()
  {
    _top--;
    valueStack[_top].Null();
  }
  void Pop(SQInteger n)
  {
    for (SQInteger i = 0; i < n; i++) Pop();
  }
  void Remove(SQInteger n);
  SQObjectPtr &Top() { return valueStack[_top - 1]; }
  SQObjectPtr &PopGet() { return valueStack[--_top]; }
  SQObjectPtr &GetUp(SQInteger n) { return valueStack[_top + n]; }
  SQObjectPtr &GetAt(SQInteger n) { return valueStack[n]; }
  void PopVarArgs(VarArgs &vargs)
  {
    for (SQInteger n = 0; n < vargs.size; n++) varargStack.pop_back();
    vargs.size = 0;
  }

  sqvector<SQObjectPtr> valueStack;
  sqvector<SQObjectPtr> varargStack;
  SQInteger _top = 0;
  SQInteger _stackbase = 0;
  SQObjectPtr rootTable;
  SQObjectPtr lastError;
  // Set by a Get, Set or ArithMetaMethod that failed because a metamethod
  // raised an error (in lastError); cleared when the next one starts.
  bool metaFailed = false;
  SQObjectPtr errorHandler;
  bool debugHookActive = false;
  // Whether Execute runs the loop with its short forms (sqVmShortForms.h)
  // or the plain interpreter; a thread takes its friend's choice.
#if ZARVO_PLAIN_PATHS
  bool shortForms = false;
#else
  bool shortForms = true;
#endif
  SQDEBUGHOOK nativeDebugHook = nullptr;
  SQObjectPtr debugHookClosure;
  SQObjectPtr tempReg;
  CallInfo *callStack = nullptr;
  SQInteger callStackSize = 0;
  SQInteger callStackCapacity = 0;
  sqvector<CallInfo> callFrames;
  sqvector<SQExceptionTrap> trapStack;
  CallInfo *currentFrame = nullptr;
  SQUserPointer foreignPtr = nullptr;
  SQSharedState *sharedState = nullptr;
  SQInteger nativeCallDepth = 0;
  SQUnsignedInteger suspended = 0;
  SQUnsignedInteger suspendedRoot = 0;
  SQInteger suspendedTarget = -1;
  SQInteger suspendedTraps = -1;
  VarArgs suspendedVarargs;
  SQVMEventHandler *eventHandler = nullptr;

private:
  explicit SQVM(SQSharedState *ss);
  ~SQVM() override;
};

#define _delegable(o) (static_cast<SQDelegable *>((o)._unVal.pRefCounted))

// The process-wide host hooks and time-out state (sqDebug.cpp). Hidden: the
// machine is linked statically, so the execute loop reads the time-out (before
// every instruction) straight from its address instead of through the GOT.
extern IZarvoSqCB *zar_sq_hooks;
extern __attribute__((visibility("hidden"))) int zar_sq_timeout_ms_value;
extern uint8_t zar_sq_timeout_reset[SQ_MAX_NATIVE_CALLS + 1];
