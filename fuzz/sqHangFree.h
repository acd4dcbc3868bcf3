// Whether a prototype's code is hang-free by construction, so that a fuzz
// target may run it: no backward or in-place jump in any function (so no
// loop), no call instruction (so no recursion and no generator) and no class
// or delegate (so no metamethod). Every instruction then runs at most once.
#pragma once

#include <sqClosure.h>
#include <sqFuncProto.h>

namespace zfuzz
{
inline bool sq_hang_free(const SQFunctionProto *f)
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
        if (in.W < 0) return false;
        break;
      case SQOpcode::FOREACH_POST:
        // Its jump counts from the instruction itself.
        if (in.W < 1) return false;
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
    if (!sq_hang_free(_funcproto(f->_functions[i]))) return false;
  return true;
}
} // namespace zfuzz
