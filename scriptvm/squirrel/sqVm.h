// SQVM: one script machine (a thread value). This holds the machine record,
// its frames and traps, its lifetime and the stack helpers; the interpreter
// that runs frames comes with the instruction set.
#pragma once

#include "sqObject.h"

struct SQInstruction;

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

struct SQVMEventHandler;

class SQVM : public SQCollectable
{
public:
  static SQVM *Create(SQSharedState *ss);
  bool Init(SQVM *friendvm, SQInteger stacksize);
  void Release() override;
  void Mark(SQCollectable **chain) override;
  void Finalize() override;

  // Records `msg` as the machine's last error.
  void Raise_Error(const SQChar *msg);

  // Pushes a new frame, growing the frame storage by doubling when full.
  CallInfo &PushCallFrame();
  void PopCallFrame();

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
  SQObjectPtr &Top() { return valueStack[_top - 1]; }
  SQObjectPtr &GetUp(SQInteger n) { return valueStack[_top + n]; }
  SQObjectPtr &GetAt(SQInteger n) { return valueStack[n]; }

  sqvector<SQObjectPtr> valueStack;
  sqvector<SQObjectPtr> varargStack;
  SQInteger _top = 0;
  SQInteger _stackbase = 0;
  SQObjectPtr rootTable;
  SQObjectPtr lastError;
  SQObjectPtr errorHandler;
  bool debugHookActive = false;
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
