// Fuzz target of the script compiler: the bytes are compiled as script text
// in a fresh machine, which is then closed. The first byte chooses whether
// line instructions are emitted, so both emission paths are covered.
#include "fuzzTarget.h"

#include <squirrel.h>

#include <stddef.h>
#include <stdint.h>

namespace
{
void ignore_error(HSQUIRRELVM, const SQChar *, const SQChar *, SQInteger, SQInteger) {}
} // namespace

ZARVO_FUZZ_TARGET(sqCompiler)
{
  HSQUIRRELVM v = sq_open(64);
  sq_setcompilererrorhandler(v, ignore_error);
  if (size > 0)
  {
    sq_enabledebuginfo(v, (data[0] & 1) ? SQTrue : SQFalse);
    data++;
    size--;
  }
  // On success the closure stays on the stack; closing the machine releases it.
  sq_compilebuffer(v, reinterpret_cast<const SQChar *>(data), SQInteger(size), "fuzz.nut", SQTrue);
  sq_close(v);
  return 0;
}
