// Script error reports: a text image of the call stack with the locals of the
// innermost frames (verbose or compact), the engine's compiler and run-time
// error handlers, and an override through which a host receives every
// run-time error as text in a buffer of its own, with the source and line.
#pragma once

#include <squirrel.h>

// The host's handler of overridden errors: the report, its source and line.
typedef void (*SqZarvoErrorHandler)(const char *text, const char *source, int line);

// Writes the image into buf and returns its length, or size - 1 when it was
// cut (the caller puts the 0 at the returned index).
SQInteger _imprint_callstack(HSQUIRRELVM v, SQChar *buf, SQInteger size, bool compact);
// Into buf (terminated), or with a null buf through the print function.
void sqzarvo_printcallstack(HSQUIRRELVM v, char *buf = nullptr, int size = 0, bool compact = false);
int sqzarvo_imprint_exception_stack(HSQUIRRELVM v, char *buf, int size, bool compact);
// "AN ERROR HAS OCCURED [...]" with the verbose image, terminated; its length.
SQInteger sqzarvo_imprint_error(HSQUIRRELVM v, char *buf, SQInteger size);
void sqzarvo_printerror(HSQUIRRELVM v);
void _sqzarvo_compiler_error(HSQUIRRELVM v, const SQChar *desc, const SQChar *source, SQInteger line, SQInteger column);
SQInteger sqzarvo_error_handler(HSQUIRRELVM v);
void sqzarvo_seterrorhandlers(HSQUIRRELVM v);
// The buffer must stay valid until the machine is closed.
void sqzarvo_override_error_handler(HSQUIRRELVM v, SqZarvoErrorHandler handler, char *buf, int buf_size);
bool zar_sq_is_errhandler_overriden(HSQUIRRELVM v);
