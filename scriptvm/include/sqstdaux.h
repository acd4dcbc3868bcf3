// The standard error handlers and the call-stack printer behind them.
#pragma once

#include <squirrel.h>

extern "C"
{

  // Prints the call stack (levels 1 and outward) and the locals of the ten
  // innermost levels through the machine's print function; nothing without one.
  void sqstd_printcallstack(HSQUIRRELVM v);
  // Installs the standard compiler and run-time error handlers.
  void sqstd_seterrorhandlers(HSQUIRRELVM v);
  // The standard compiler error handler: "<source> line = (<line>) column =
  // (<column>) : error <description>".
  void _sqstd_compiler_error(HSQUIRRELVM v, const SQChar *desc, const SQChar *source, SQInteger line, SQInteger column);

} // extern "C"
