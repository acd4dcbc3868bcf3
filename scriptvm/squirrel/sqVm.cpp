// Machine lifetime: creation, initialisation, finalization, marking and the
// frame storage.
#include "sqVm.h"
#include "sqState.h"
#include "sqString.h"
#include "sqTable.h"

#include <new>

SQVM *SQVM::Create(SQSharedState *ss)
{
  return new (sq_vm_malloc(sizeof(SQVM))) SQVM(ss);
}

SQVM::SQVM(SQSharedState *ss)
{
  sharedState = ss;
  sq_chain_add(this, ss);
}

bool SQVM::Init(SQVM *friendvm, SQInteger stacksize)
{
  valueStack.resize(SQUnsignedInteger(stacksize > 0 ? stacksize : 0));
  if (stacksize <= 0) valueStack.reserve(4);
  callFrames.resize(4);
  callStackCapacity = 4;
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
    nativeDebugHook = friendvm->nativeDebugHook;
    debugHookClosure = friendvm->debugHookClosure;
  }
  else
    rootTable = SQTable::Create(sharedState, 0);
  // The base library registers itself here once it exists.
  return true;
}

SQVM::~SQVM()
{
  Finalize();
  sq_chain_remove(this);
}

void SQVM::Release()
{
  this->~SQVM();
  sq_vm_free(this, sizeof(SQVM));
}

void SQVM::Finalize()
{
  rootTable.Null();
  lastError.Null();
  errorHandler.Null();
  debugHookClosure.Null();
  tempReg.Null();
  debugHookActive = false;
  nativeDebugHook = nullptr;
  callFrames.resize(0);
  callStackSize = 0;
  currentFrame = nullptr;
  for (SQUnsignedInteger i = 0; i < valueStack.size(); i++) valueStack[i].Null();
}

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
  for (SQInteger i = 0; i < callStackSize; i++) SQSharedState::MarkObject(callStack[i].closure, chain);
  sq_mark_finish(this, chain);
}

void SQVM::Raise_Error(const SQChar *msg)
{
  lastError = SQString::Create(sharedState, msg);
}

CallInfo &SQVM::PushCallFrame()
{
  if (callStackSize == callStackCapacity)
  {
    callStackCapacity *= 2;
    if (callStackCapacity == 0) callStackCapacity = 4;
    callFrames.resize(SQUnsignedInteger(callStackCapacity));
    callStack = &callFrames[0];
  }
  currentFrame = &callStack[callStackSize++];
  *currentFrame = CallInfo();
  return *currentFrame;
}

void SQVM::PopCallFrame()
{
  callStackSize--;
  callStack[callStackSize].closure.Null();
  currentFrame = callStackSize ? &callStack[callStackSize - 1] : nullptr;
}
