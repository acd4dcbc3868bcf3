// SqPlus::SquirrelFunction: a script function kept for a later call, with the
// machine it belongs to and the value it is called on (its `this`); the
// function and that value are held with script references for as long as the
// record lives.
#pragma once

#include <sqplus/squirrelObject.h>
#include <squirrel.h>

namespace SqPlus
{
template<typename R> struct SquirrelFunction;

// The kind without a result: the caller pushes arguments and calls itself.
template<> struct SquirrelFunction<void>
{
  HSQUIRRELVM v = nullptr;
  SquirrelObject object; // the environment: `this` of the call
  SquirrelObject func;

  SquirrelFunction() = default;
  SquirrelFunction(HSQUIRRELVM vm, const SquirrelObject &env, const SquirrelObject &fn) : v(vm), object(env), func(fn) {}

  bool IsNull() const { return func.IsNull(); }
  // Lets go of both references.
  void Reset()
  {
    object.Reset();
    func.Reset();
    v = nullptr;
  }
};
} // namespace SqPlus
