/*
 * Compiles and runs script text and gathers what it prints in one string shared by all machines in
 * the process. The print native and the print callback append to it; sq_test_run empties it,
 * compiles, calls the main function and then moves the text into its result through
 * sq_test_take_output. The natives have to be registered on a machine before a script there can
 * call them.
 */
#include "sqRunSupport.h"

#include <sqVm.h>

#include <stdarg.h>
#include <stdio.h>

namespace
{
std::string printed;

SQInteger print_native(HSQUIRRELVM v)
{
  sq_tostring(v, 2);
  const SQChar *s = "";
  sq_getstring(v, -1, &s);
  printed += s;
  printed += "\n";
  sq_pop(v, 1);
  return 0;
}

void print_func(HSQUIRRELVM, const SQChar *fmt, ...)
{
  char buf[4096];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof(buf), fmt, ap);
  va_end(ap);
  printed += buf;
}

SQInteger lasterror_native(HSQUIRRELVM v)
{
  sq_getlasterror(v);
  return 1;
}

SQInteger clearerror_native(HSQUIRRELVM v)
{
  sq_reseterror(v);
  return 0;
}
} // namespace

void sq_test_register(HSQUIRRELVM v, const char *name, SQFUNCTION f, SQInteger nparams, const char *mask)
{
  // Stack order matters: the parameter check and the name apply to the closure on top, so both
  // come before sq_newslot, which takes the key and the closure off and leaves the root table at
  // -1.
  sq_pushroottable(v);
  sq_pushstring(v, name, -1);
  sq_newclosure(v, f, 0);
  sq_setparamscheck(v, nparams, mask);
  sq_setnativeclosurename(v, -1, name);
  sq_newslot(v, -3, SQFalse);
  sq_pop(v, 1);
}

void sq_test_register_natives(HSQUIRRELVM v)
{
  sq_test_register(v, "print", print_native, 2);
  sq_test_register(v, "lasterror", lasterror_native, 1);
  sq_test_register(v, "clearerror", clearerror_native, 1);
}

std::string sq_test_take_output()
{
  std::string s;
  s.swap(printed);
  return s;
}

SqRun sq_test_run(HSQUIRRELVM v, const std::string &src, const char *name, bool raiseerror)
{
  SqRun r;
  printed.clear();
  const SQInteger top = sq_gettop(v);
  if (SQ_FAILED(sq_compilebuffer(v, src.data(), SQInteger(src.size()), name, SQFalse)))
  {
    const SQChar *e = "";
    if (sq_type(v->lastError) == OT_STRING) e = _stringval(v->lastError);
    r.error = std::string("compile error: ") + e;
    return r;
  }
  r.compiled = true;
  sq_pushroottable(v);
  if (SQ_SUCCEEDED(sq_call(v, 1, SQTrue, raiseerror ? SQTrue : SQFalse)))
  {
    r.ok = true;
    sq_tostring(v, -1);
    const SQChar *s = "";
    sq_getstring(v, -1, &s);
    r.result = s;
  }
  else
  {
    sq_getlasterror(v);
    sq_tostring(v, -1);
    const SQChar *s = "";
    sq_getstring(v, -1, &s);
    r.error = s;
  }
  // The result or error text is already copied into r here; dropping the stack values may free the
  // string that s points to.
  sq_settop(v, top);
  sq_reseterror(v);
  r.output = sq_test_take_output();
  return r;
}

void sq_test_capture_print(HSQUIRRELVM v)
{
  sq_setprintfunc(v, print_func);
}
