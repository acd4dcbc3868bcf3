// The script compiler's entry point.
#pragma once

#include "sqObject.h"

// Compiles one source read through `rg` into the prototype of its main
// function (stored in `out`). On a compile error returns false with the
// message as v's last error; with `raiseerror` the shared state's compiler
// error handler, when set, gets the message, source name, line and column.
// `lineinfo` emits LINE instructions for the debug hook.
bool Compile(SQVM *v, SQLEXREADFUNC rg, SQUserPointer up, const SQChar *sourcename, SQObjectPtr &out, bool raiseerror,
             bool lineinfo);

// How deeply statements and expressions may nest before the compiler refuses
// the script (the parser is recursive; this keeps it off the end of the stack).
constexpr SQInteger SQ_MAX_NESTING = 200;
