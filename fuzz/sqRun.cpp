// Fuzz target of the interpreter: the bytes are compiled as script text and,
// when the compiled code is hang-free by construction, run once. Hang-free
// means no backward jump in any function (so no loop), no call instruction
// (so no recursion and no generator), and no class or delegate (so no
// metamethod): every instruction then runs at most once. What remains covers
// the operators on every type, member access on tables, arrays and strings,
// exceptions and the error texts.
#include "fuzzTarget.h"

#include <squirrel.h>

#include <sqClosure.h>
#include <sqFuncProto.h>
#include <sqVm.h>

#include <stddef.h>
#include <stdint.h>

namespace
{
void ignore_error(HSQUIRRELVM, const SQChar *, const SQChar *, SQInteger, SQInteger) {}

bool hang_free(const SQFunctionProto *f)
{
  for (SQInteger i = 0; i < f->_ninstructions; i++)
  {
    const SQInstruction &in = f->_instructions[i];
    switch (in.op)
    {
      case SQOpcode::JUMP:
      case SQOpcode::JUMP_IF_TRUE:
      case SQOpcode::JUMP_IF_FALSE:
      case SQOpcode::AND:
      case SQOpcode::OR:
      case SQOpcode::PUSH_TRAP:
      case SQOpcode::FOREACH:
      case SQOpcode::FOREACH_POST:
        if (in.W < 0) return false;
        break;
      case SQOpcode::CALL:
      case SQOpcode::TAIL_CALL:
      case SQOpcode::RESUME:
      case SQOpcode::NEW_CLASS:
      case SQOpcode::SET_DELEGATE:
        return false;
      default:
        break;
    }
  }
  for (SQInteger i = 0; i < f->_nfunctions; i++)
    if (!hang_free(_funcproto(f->_functions[i]))) return false;
  return true;
}
} // namespace

ZARVO_FUZZ_TARGET(sqRun)
{
  HSQUIRRELVM v = sq_open(64);
  sq_setcompilererrorhandler(v, ignore_error);
  if (SQ_SUCCEEDED(sq_compilebuffer(v, reinterpret_cast<const SQChar *>(data), SQInteger(size), "fuzz.nut", SQFalse)))
  {
    if (hang_free(_funcproto(_closure(v->Top())->_function)))
    {
      sq_pushroottable(v);
      sq_call(v, 1, SQFalse, SQFalse);
    }
  }
  sq_close(v);
  return 0;
}
