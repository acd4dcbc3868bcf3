// sqProtoDump: compiles a script file (or standard input) and prints the
// prototypes it compiles to, or the compile error with its line and column.
// Usage: sqProtoDump [-g] [file]   (-g emits line instructions)
#include "support/sqProtoDump.h"

#include <sqCompiler.h>
#include <sqLexer.h>
#include <sqState.h>
#include <sqVm.h>

#include <stdio.h>
#include <string.h>
#include <string>

namespace
{
void report(HSQUIRRELVM, const SQChar *desc, const SQChar *source, SQInteger line, SQInteger column)
{
  fprintf(stderr, "%s:%lld:%lld: %s\n", source, static_cast<long long>(line), static_cast<long long>(column), desc);
}
} // namespace

int main(int argc, char **argv)
{
  bool lineinfo = false;
  const char *path = nullptr;
  for (int i = 1; i < argc; i++)
  {
    if (strcmp(argv[i], "-g") == 0)
      lineinfo = true;
    else
      path = argv[i];
  }
  FILE *in = path ? fopen(path, "rb") : stdin;
  if (!in)
  {
    fprintf(stderr, "cannot open %s\n", path);
    return 2;
  }
  std::string text;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), in)) > 0) text.append(buf, n);
  if (in != stdin) fclose(in);

  HSQUIRRELVM v = sq_open(64);
  sq_setcompilererrorhandler(v, report);
  SQBufState bs;
  bs.buf = text.data();
  bs.size = SQInteger(text.size());
  SQObjectPtr proto;
  bool ok = Compile(v, buf_lexfeed, &bs, path ? path : "stdin", proto, true, lineinfo);
  if (ok) fputs(sq_dump_proto(_funcproto(proto)).c_str(), stdout);
  proto.Null();
  sq_close(v);
  return ok ? 0 : 1;
}
