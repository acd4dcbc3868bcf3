// sqHost: runs one script file (text in any of its encodings, or compiled)
// with the standard libraries and error handlers, printing through standard
// output, and exits 0 when it ran to its end, 1 when it failed.
// Usage: sqHost file
#include <squirrel.h>
#include <sqstdaux.h>
#include <sqstdblob.h>
#include <sqstdio.h>
#include <sqstdmath.h>
#include <sqstdstring.h>
#include <sqstdsystem.h>

#include <stdarg.h>
#include <stdio.h>

namespace
{
void print_stdout(HSQUIRRELVM, const SQChar *fmt, ...)
{
  va_list vl;
  va_start(vl, fmt);
  vfprintf(stdout, fmt, vl);
  va_end(vl);
}

} // namespace

int main(int argc, char **argv)
{
  if (argc != 2)
  {
    fprintf(stderr, "usage: sqHost file\n");
    return 2;
  }
  HSQUIRRELVM v = sq_open(1024);
  sq_setprintfunc(v, print_stdout);
  sqstd_seterrorhandlers(v);
  sq_pushroottable(v);
  sqstd_register_bloblib(v);
  sqstd_register_iolib(v);
  sqstd_register_systemlib(v);
  sqstd_register_mathlib(v);
  sqstd_register_stringlib(v);
  sq_poptop(v);
  int rc = 1;
  if (SQ_SUCCEEDED(sqstd_loadfile(v, argv[1], SQTrue)))
  {
    sq_pushroottable(v);
    if (SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue)))
      rc = 0;
    else
    {
      sq_getlasterror(v);
      const SQChar *e = "?";
      if (sq_gettype(v, -1) == OT_STRING) sq_getstring(v, -1, &e);
      fprintf(stderr, "error: %s\n", e);
    }
  }
  else
  {
    sq_getlasterror(v);
    const SQChar *e = "?";
    if (sq_gettype(v, -1) == OT_STRING) sq_getstring(v, -1, &e);
    fprintf(stderr, "cannot load %s: %s\n", argv[1], e);
  }
  fflush(stdout);
  sq_close(v);
  return rc;
}
