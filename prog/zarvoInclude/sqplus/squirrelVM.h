// SquirrelVM: the binding kit's current script machine of the calling thread,
// opened with the math and string libraries and the standard error handlers,
// and the helpers the engine binds its natives with.
#pragma once

#include <squirrel.h>
#include <sqplus/squirrelObject.h>

class SquirrelVM
{
public:
  // Opens the machine (1024-slot stack) as this thread's current one; the
  // flags are not read.
  static void Init(unsigned flags = 0);
  static void Shutdown(bool = false);
  static bool IsInitialized() { return GetVMPtr() != nullptr; }
  static HSQUIRRELVM GetVMPtr();
  // Increases with every Init; handles of an older machine release nothing.
  static unsigned GetGeneration();

  // Compiles the text into `out` (errors go to the compiler error handler).
  static bool CompileBuffer(const SQChar *text, SQInteger len, const SQChar *source, SquirrelObject &out);
  // Calls the closure with `self` as this (the root table when null); the
  // machine's error handler reports a failure. The result goes to `result`.
  static bool RunScript(const SquirrelObject &closure, SquirrelObject *result = nullptr, SquirrelObject *self = nullptr);

  static SquirrelObject GetRootTable();
  // Classes registered through the kit, keyed by their type tag as an integer.
  static SquirrelObject GetNativeClassesTable();
  // The same table's plain handle (no reference taken), for the hot paths.
  static const HSQOBJECT &GetNativeClassesHandle();
  static SquirrelObject CreateTable();
  static SquirrelObject CreateArray(SQInteger size = 0);

  // A named native closure as a new slot of `table`. Mask "*": no check;
  // null: "t|y|x" (this may be a table, class or instance) and no arguments;
  // otherwise "t|y|x" followed by the mask, one argument per letter group.
  static void CreateFunction(const SquirrelObject &table, SQFUNCTION f, const char *name, const char *mask = nullptr);
  // The same into the table on top of the stack.
  static void CreateFunction(SQFUNCTION f, const char *name, const char *mask = nullptr);
};
