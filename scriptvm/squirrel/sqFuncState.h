// SQFuncState: the compiler's workbench for one function body. It hands out
// stack slots (named locals, parameters and the temporaries that hold
// expression results), resolves names to locals and outer values, interns
// literals, emits instructions with line records, folds common instruction
// pairs as they are emitted, and finally builds the SQFunctionProto.
//
// Invariants:
//  - every slot on the target stack is below the live-local count;
//  - a live-local entry has a null name exactly when it is a temporary;
//  - the literal table maps each literal to a distinct index 0..literalCount-1;
//  - every register handed out is at most SQ_MAX_REGISTER.
#pragma once

#include "sqFuncProto.h"
#include "sqOpcodes.h"

// Reports a compile error; the compiler's callback does not return.
typedef void (*SQCompilerErrorFunc)(void *target, const SQChar *message);

struct SQFuncState
{
  SQFuncState(SQSharedState *ss, SQFuncState *parent, SQCompilerErrorFunc efunc, void *etarget);
  ~SQFuncState();
  SQFuncState(const SQFuncState &) = delete;
  SQFuncState &operator=(const SQFuncState &) = delete;

  void Error(const SQChar *message);

  // Literals and objects kept alive until the prototype holds them.
  SQInteger GetConstant(const SQObjectPtr &cons);
  SQInteger GetNumericConstant(SQInteger cons);
  SQInteger GetNumericConstant(SQFloat cons);
  SQObjectPtr CreateString(const SQChar *s, SQInteger len = -1);
  SQObjectPtr CreateTable();
  bool IsConstant(const SQObjectPtr &name, SQObjectPtr &value);

  // Stack slots and targets.
  SQInteger AllocStackPos();
  SQInteger PushTarget(SQInteger n = -1);
  SQInteger PopTarget();
  SQInteger TopTarget() const { return targetStack.back(); }
  SQInteger GetUpTarget(SQInteger n) const { return targetStack[targetStack.size() - 1 - SQUnsignedInteger(n)]; }
  SQInteger GetStackSize() const { return SQInteger(liveLocals.size()); }
  void SetStackSize(SQInteger n);

  // Locals, parameters and outer values.
  SQInteger PushLocalVariable(const SQObjectPtr &name);
  void AddParameter(const SQObjectPtr &name);
  void AddDefaultParam(SQInteger slot) { defaultParams.push_back(slot); }
  SQInteger GetLocalVariable(const SQObjectPtr &name) const;
  bool IsLocal(SQUnsignedInteger slot) const;
  SQInteger GetOuterVariable(const SQObjectPtr &name) const;
  void AddOuterValue(const SQObjectPtr &name);

  // Code.
  void AddLineInfos(SQInteger line, bool lineop, bool force = false);
  void AddInstruction(SQInstruction &i);
  void AddInstruction(SQOpcode op, SQInteger a = 0, SQInteger w = 0, SQInteger b = 0, SQInteger c = 0, SQUnsignedInteger x = 0);
  void SetIntructionParams(SQInteger pos, SQInteger a, SQInteger w, SQInteger b, SQInteger c, SQUnsignedInteger x = 0);
  void SetIntructionParam(SQInteger pos, SQInteger which, SQInteger value);
  SQInstruction &GetInstruction(SQInteger pos) { return instructions[SQUnsignedInteger(pos)]; }
  // Index of the last emitted instruction (-1 when none).
  SQInteger GetCurrentPos() const { return SQInteger(instructions.size()) - 1; }
  void PopInstructions(SQInteger n)
  {
    for (SQInteger i = 0; i < n; i++) instructions.pop_back();
  }
  // Keeps the next instruction from folding into the last one (a jump may target it).
  void SnoozeOpt() { optimization = false; }

  SQFunctionProto *BuildProto();

  SQFuncState *PushChildState(SQSharedState *ss);
  void PopChildState();

  SQInteger returnExpPos = 0;
  sqvector<SQLocalVarInfo> liveLocals;
  sqvector<SQInteger> targetStack;
  SQInteger stackSize = 0;
  bool varParams = false;
  bool isGenerator = false;
  sqvector<SQInteger> pendingBreaks;
  sqvector<SQInteger> pendingContinues;
  sqvector<SQObjectPtr> functions;
  sqvector<SQObjectPtr> parameters;
  sqvector<SQOuterVar> outerValues;
  sqvector<SQInstruction> instructions;
  sqvector<SQLocalVarInfo> closedLocals;
  SQObjectPtr literals;
  SQObjectPtr keptObjects;
  SQObjectPtr name;
  SQObjectPtr sourceName;
  SQInteger literalCount = 0;
  sqvector<SQLineInfo> lineInfos;
  SQFuncState *parent = nullptr;
  sqvector<SQInteger> breakTargets;
  sqvector<SQInteger> continueTargets;
  sqvector<SQInteger> defaultParams;
  SQInteger lastLine = 0;
  SQInteger trapDepth = 0;
  bool optimization = true;
  SQSharedState *sharedState = nullptr;
  sqvector<SQFuncState *> childStates;
  SQCompilerErrorFunc errorFunc = nullptr;
  void *errorTarget = nullptr;
};
