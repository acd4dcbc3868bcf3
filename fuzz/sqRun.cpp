// Fuzz target of the interpreter: the bytes are compiled as script text and,
// when the compiled code is hang-free by construction (sqHangFree.h), run
// once. That covers the operators on every type, member access on tables,
// arrays and strings, exceptions and the error texts.
#include "fuzzTarget.h"
#include "sqHangFree.h"

#include <squirrel.h>

#include <sqVm.h>

#include <stddef.h>
#include <stdint.h>

namespace
{
void ignore_error(HSQUIRRELVM, const SQChar *, const SQChar *, SQInteger, SQInteger) {}
} // namespace

ZARVO_FUZZ_TARGET(sqRun)
{
  HSQUIRRELVM v = sq_open(64);
  sq_setcompilererrorhandler(v, ignore_error);
  if (SQ_SUCCEEDED(sq_compilebuffer(v, reinterpret_cast<const SQChar *>(data), SQInteger(size), "fuzz.nut", SQFalse)))
  {
    if (zfuzz::sq_hang_free(_funcproto(_closure(v->Top())->_function)))
    {
      sq_pushroottable(v);
      sq_call(v, 1, SQFalse, SQFalse);
    }
  }
  sq_close(v);
  return 0;
}
