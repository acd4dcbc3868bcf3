// The standard error handlers' call-stack printer.
#pragma once

#include <squirrel.h>

// Prints the call stack (levels 1 and outward) and the locals of the ten
// innermost levels through the machine's print function; nothing without one.
void sqstd_printcallstack(HSQUIRRELVM v);
