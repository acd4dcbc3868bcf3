// Script closures, native closures and generators.
#pragma once

#include "sqObject.h"
#include "sqVm.h"

struct SQStreamCursor;

struct SQClosure : public SQCollectable
{
  static SQClosure *Create(SQSharedState *ss, SQFunctionProto *func);
  // A compiled script: the closure start tag, the character size, the
  // prototype and the end tag. Load verifies the prototype and makes a
  // closure over it with null outer values and no default values.
  bool Save(SQVM *v, SQUserPointer up, SQWRITEFUNC write);
  static bool Load(SQVM *v, SQStreamCursor &in, SQObjectPtr &ret);
  void Release() override;
  void Mark(SQCollectable **chain) override;
  void Finalize() override;

  SQObjectPtr _env;
  SQObjectPtr _function;
  sqvector<SQObjectPtr> _outervalues;
  sqvector<SQObjectPtr> _defaultparams;

private:
  SQClosure(SQSharedState *ss, SQFunctionProto *func);
  ~SQClosure() override;
};

struct SQNativeClosure : public SQCollectable
{
  static SQNativeClosure *Create(SQSharedState *ss, SQFUNCTION func);
  void Release() override;
  void Mark(SQCollectable **chain) override;
  void Finalize() override;

  SQInteger _nparamscheck = 0;
  sqvector<SQInteger> _typecheck;
  sqvector<SQObjectPtr> _outervalues;
  SQObjectPtr _env;
  SQFUNCTION _function = nullptr;
  SQObjectPtr _name;
  // Plain bytes the native reads back while it runs (a bound function's
  // pointer), kept in the closure so that no free variable is pushed per call.
  alignas(8) unsigned char _payload[SQ_NATIVE_PAYLOAD_SIZE] = {};

private:
  SQNativeClosure(SQSharedState *ss, SQFUNCTION func);
  ~SQNativeClosure() override;
};

enum SQGeneratorState
{
  GEN_RUNNING = 0,
  GEN_SUSPENDED = 1,
  GEN_DEAD = 2
};

struct SQGenerator : public SQCollectable
{
  static SQGenerator *Create(SQSharedState *ss, SQClosure *closure);
  void Release() override;
  void Mark(SQCollectable **chain) override;
  void Finalize() override;

  // Moves the running frame's registers, varargs and traps into the
  // generator; false (with the machine's last error set) when not running.
  bool Yield(SQVM *v);
  // Pushes the saved frame back onto `v` with its result going to `target`.
  bool Resume(SQVM *v, SQInteger target);
  void Kill()
  {
    _state = GEN_DEAD;
    _stack.resize(0);
    _closure.Null();
  }

  SQObjectPtr _closure;
  sqvector<SQObjectPtr> _stack;
  sqvector<SQObjectPtr> _vargsstack;
  CallInfo _ci;
  sqvector<SQExceptionTrap> _etraps;
  int32_t _state = GEN_RUNNING;

private:
  SQGenerator(SQSharedState *ss, SQClosure *closure);
  ~SQGenerator() override;
};
