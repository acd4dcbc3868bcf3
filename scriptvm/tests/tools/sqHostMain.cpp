// sqHost: runs one script file with the standard libraries, printing through
// standard output, and exits 0 when it ran to its end.
// Usage: sqHost file [args...]   (the arguments reach the script as vargv)
#include <squirrel.h>
#include <sqstdaux.h>
#include <sqstdmath.h>
#include <sqstdstring.h>
#include <sqstdsystem.h>

#include <stdarg.h>
#include <stdio.h>
#include <string>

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
  if (argc < 2)
  {
    fprintf(stderr, "usage: sqHost file [args...]\n");
    return 2;
  }
  FILE *in = fopen(argv[1], "rb");
  if (!in)
  {
    fprintf(stderr, "cannot open %s\n", argv[1]);
    return 2;
  }
  std::string text;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), in)) > 0) text.append(buf, n);
  fclose(in);

  HSQUIRRELVM v = sq_open(1024);
  sq_setprintfunc(v, print_stdout);
  sqstd_seterrorhandlers(v);
  sq_pushroottable(v);
  sqstd_register_systemlib(v);
  sqstd_register_mathlib(v);
  sqstd_register_stringlib(v);
  sq_poptop(v);
  int rc = 1;
  if (SQ_SUCCEEDED(sq_compilebuffer(v, text.data(), SQInteger(text.size()), argv[1], SQTrue)))
  {
    sq_pushroottable(v);
    for (int i = 2; i < argc; i++) sq_pushstring(v, argv[i], -1);
    if (SQ_SUCCEEDED(sq_call(v, argc - 1, SQFalse, SQTrue)))
      rc = 0;
    else
    {
      sq_getlasterror(v);
      const SQChar *e = "?";
      if (sq_gettype(v, -1) == OT_STRING) sq_getstring(v, -1, &e);
      fprintf(stderr, "error: %s\n", e);
    }
  }
  fflush(stdout);
  sq_close(v);
  return rc;
}
