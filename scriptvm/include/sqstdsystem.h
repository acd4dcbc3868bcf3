// The system library: environment, shell commands, clocks, calendar dates,
// file removal and renaming.
#pragma once

#include <squirrel.h>

extern "C"
{

  // Adds the functions to the table on top of the stack.
  SQInteger sqstd_register_systemlib(HSQUIRRELVM v);

} // extern "C"
