// Verification of prototypes that did not come from the compiler (compiled
// scripts read from outside): everything the interpreter takes on trust.
//
// The interpreter indexes registers, literals, nested prototypes and outer
// values straight from the operands and follows jumps without bounds checks;
// it also expects traps to be pushed and popped in pairs within a function.
// A prototype passes when every operand it will use is in range, every jump
// and trap handler lands inside the code, control never runs off the end,
// and every instruction is reached with one trap depth (none on a return or
// a tail call). Nested prototypes are checked against their parent, whose
// frame and outer values their closures are made from.
#include "sqFuncProto.h"
#include "sqOpcodes.h"

namespace
{
class Verifier
{
public:
  Verifier(const SQFunctionProto *proto, const SQFunctionProto *parentProto) : f(proto), parent(parentProto) {}

  bool run() { return header() && records() && operands() && flow(); }

  const char *why = nullptr;

private:
  bool fail(const char *w)
  {
    why = w;
    return false;
  }
  bool reg(SQInteger r) const { return r >= 0 && r < f->_stacksize; }
  bool lit(SQInteger k) const { return k >= 0 && k < f->_nliterals; }
  static bool nameOrNull(const SQObjectPtr &o) { return sq_type(o) == OT_STRING || sq_type(o) == OT_NULL; }

  bool header()
  {
    if (!nameOrNull(f->_sourcename) || !nameOrNull(f->_name)) return fail("names");
    // Registers are bytes: a frame holds at most 256 slots, `this` first.
    if (f->_stacksize < 1 || f->_stacksize > SQ_MAX_REGISTER + 1) return fail("stack size");
    if (f->_nparameters < 1 || f->_nparameters > f->_stacksize) return fail("parameters");
    if (f->_ndefaultparams > f->_nparameters) return fail("default parameters");
    if (f->_ninstructions < 1) return fail("no code");
    return true;
  }

  bool records()
  {
    for (SQInteger i = 0; i < f->_nliterals; i++)
    {
      switch (sq_type(f->_literals[i]))
      {
        case OT_NULL:
        case OT_INTEGER:
        case OT_FLOAT:
        case OT_INT64:
        case OT_STRING:
          break;
        default:
          return fail("literal type");
      }
    }
    for (SQInteger i = 0; i < f->_nparameters; i++)
      if (sq_type(f->_parameters[i]) != OT_STRING) return fail("parameter name");
    for (SQInteger i = 0; i < f->_noutervalues; i++)
    {
      const SQOuterVar &o = f->_outervalues[i];
      if (sq_type(o.name) != OT_STRING) return fail("outer name");
      switch (o.kind)
      {
        case SQ_OUTER_LOCAL:
          if (sq_type(o.src) != OT_INTEGER || _integer(o.src) < 0) return fail("outer local");
          if (parent && _integer(o.src) >= parent->_stacksize) return fail("outer local");
          break;
        case SQ_OUTER_OUTER:
          if (sq_type(o.src) != OT_INTEGER || _integer(o.src) < 0) return fail("outer of outer");
          if (parent && _integer(o.src) >= parent->_noutervalues) return fail("outer of outer");
          break;
        case SQ_OUTER_GLOBAL:
          if (sq_type(o.src) != OT_STRING) return fail("outer global");
          break;
        default:
          return fail("outer kind");
      }
    }
    for (SQInteger i = 0; i < f->_nlocalvarinfos; i++)
    {
      const SQLocalVarInfo &l = f->_localvarinfos[i];
      if (!nameOrNull(l.name) || l.slot >= SQUnsignedInteger(f->_stacksize)) return fail("local");
    }
    for (SQInteger i = 0; i < f->_ndefaultparams; i++)
    {
      // Default values are taken from the parent's frame.
      const SQInteger slot = f->_defaultparams[i];
      if (slot < 0 || (parent && slot >= parent->_stacksize)) return fail("default parameter");
    }
    for (SQInteger i = 0; i < f->_nfunctions; i++)
    {
      if (sq_type(f->_functions[i]) != OT_FUNCPROTO) return fail("nested function");
      if (!sq_verify_proto(_funcproto(f->_functions[i]), f, &why)) return false;
    }
    return true;
  }

  bool operand(const SQInstruction &in)
  {
    const SQInteger A = in.A, B = in.B, C = in.C, W = in.W;
    switch (in.op)
    {
      case SQOpcode::LINE:
      case SQOpcode::JUMP:
      case SQOpcode::POP_TRAPS:
        return true;
      case SQOpcode::LOAD:
        return reg(A) && lit(W);
      case SQOpcode::LOAD_INT:
      case SQOpcode::LOAD_FLOAT:
      case SQOpcode::LOAD_ROOT:
      case SQOpcode::LOAD_BOOL:
      case SQOpcode::LOAD_INT64:
      case SQOpcode::VARARG_COUNT:
      case SQOpcode::JUMP_IF_TRUE:
      case SQOpcode::JUMP_IF_FALSE:
      case SQOpcode::PUSH_TRAP:
      case SQOpcode::THROW:
      case SQOpcode::FOREACH_POST:
        return reg(A);
      case SQOpcode::LOAD_PAIR:
        return reg(A) && lit(W) && reg(B) && lit(C);
      case SQOpcode::CALL:
      case SQOpcode::TAIL_CALL:
        // The arguments, `this` first, lie in registers B .. B + C - 1.
        return reg(A) && reg(W) && reg(B) && C >= 1 && B + C <= f->_stacksize;
      case SQOpcode::GET_CALLEE:
        return reg(A) && reg(B) && reg(W) && reg(C);
      case SQOpcode::GET_CALLEE_LIT:
        return reg(A) && reg(B) && lit(W) && reg(C);
      case SQOpcode::GET_LIT:
        return reg(A) && reg(B) && lit(W);
      case SQOpcode::EQUAL:
      case SQOpcode::NOT_EQUAL:
      case SQOpcode::ARRAY_APPEND:
        return reg(A) && (in.op == SQOpcode::ARRAY_APPEND || reg(B)) && (C ? lit(W) : reg(W));
      case SQOpcode::MOVE:
      case SQOpcode::GET_PARENT:
      case SQOpcode::NEGATE:
      case SQOpcode::NOT:
      case SQOpcode::BIT_NOT:
      case SQOpcode::CLONE:
      case SQOpcode::TYPEOF:
      case SQOpcode::VARARG_GET:
      case SQOpcode::INC_LOCAL:
      case SQOpcode::POSTINC_LOCAL:
      case SQOpcode::RESUME:
        return reg(A) && reg(W);
      case SQOpcode::GET:
      case SQOpcode::DELETE_SLOT:
      case SQOpcode::ARITH:
      case SQOpcode::BITWISE:
      case SQOpcode::COMPARE:
      case SQOpcode::COMPOUND_LOCAL:
      case SQOpcode::INC_MEMBER:
      case SQOpcode::POSTINC_MEMBER:
      case SQOpcode::HAS_KEY:
      case SQOpcode::INSTANCE_OF:
      case SQOpcode::SET_DELEGATE:
        return reg(A) && reg(B) && reg(W);
      case SQOpcode::NEW_SLOT:
      case SQOpcode::SET:
        return reg(A) && reg(B) && reg(C) && reg(W);
      case SQOpcode::MOVE_PAIR:
        return reg(A) && reg(W) && reg(B) && reg(C);
      case SQOpcode::RETURN:
      case SQOpcode::YIELD:
        return A == SQ_NO_REG || reg(W);
      case SQOpcode::LOAD_NULLS:
        return reg(A) && W >= 0 && A + W <= f->_stacksize;
      case SQOpcode::LOAD_OUTER:
        return reg(A) && W >= 0 && W < f->_noutervalues;
      case SQOpcode::NEW_TABLE:
      case SQOpcode::NEW_ARRAY:
        // A size hint: a literal cannot hold more entries than instructions.
        return reg(A) && W <= f->_ninstructions;
      case SQOpcode::COMPOUND_MEMBER:
        return reg(A) && reg(B) && reg(SQInteger(uint32_t(W) >> 16)) && reg(SQInteger(uint32_t(W) & 0xFFFF));
      case SQOpcode::AND:
      case SQOpcode::OR:
        return reg(A) && reg(B);
      case SQOpcode::MAKE_CLOSURE:
        return reg(A) && W >= 0 && W < f->_nfunctions;
      case SQOpcode::FOREACH:
        // Key, value and position take three registers from B.
        return reg(A) && reg(B) && B + 2 < f->_stacksize;
      case SQOpcode::NEW_CLASS:
        return reg(A) && (W == -1 || reg(W)) && (B == SQ_NO_REG || reg(B));
      case SQOpcode::NEW_MEMBER:
        return reg(W) && reg(B) && reg(C) && (!(A & SQ_NEWMEMBER_ATTRS) || reg(B - 1));
      default:
        return false;
    }
  }

  bool operands()
  {
    for (SQInteger i = 0; i < f->_ninstructions; i++)
    {
      if (uint8_t(f->_instructions[i].op) >= SQ_OPCODE_COUNT) return fail("opcode");
      if (!operand(f->_instructions[i])) return fail("operand");
    }
    return true;
  }

  // Marks instruction `to` as reached with `depth` traps pushed.
  bool reach(SQInteger to, SQInteger depth)
  {
    if (to < 0 || to >= f->_ninstructions) return fail("jump outside the code");
    if (depths[SQUnsignedInteger(to)] == -1)
    {
      depths[SQUnsignedInteger(to)] = depth;
      pending.push_back(to);
      return true;
    }
    return depths[SQUnsignedInteger(to)] == depth || fail("traps do not balance");
  }

  bool flow()
  {
    depths.resize(SQUnsignedInteger(f->_ninstructions), -1);
    if (!reach(0, 0)) return false;
    while (!pending.empty())
    {
      const SQInteger i = pending.back();
      pending.pop_back();
      const SQInteger d = depths[SQUnsignedInteger(i)];
      const SQInstruction &in = f->_instructions[i];
      // Jump offsets count from the next instruction.
      const SQInteger target = i + 1 + SQInteger(in.W);
      bool ok;
      switch (in.op)
      {
        case SQOpcode::RETURN:
          ok = d == 0 || fail("return inside a trap");
          break;
        case SQOpcode::THROW:
          ok = true;
          break;
        case SQOpcode::JUMP:
          ok = reach(target, d);
          break;
        case SQOpcode::JUMP_IF_TRUE:
        case SQOpcode::JUMP_IF_FALSE:
        case SQOpcode::AND:
        case SQOpcode::OR:
          ok = reach(i + 1, d) && reach(target, d);
          break;
        case SQOpcode::FOREACH:
          // On to the next instruction (a generator resumed), past it (a
          // step) or out of the loop.
          ok = reach(i + 1, d) && reach(i + 2, d) && reach(target, d);
          break;
        case SQOpcode::FOREACH_POST:
          ok = reach(i + 1, d) && reach(i + SQInteger(in.W), d);
          break;
        case SQOpcode::PUSH_TRAP:
          ok = reach(i + 1, d + 1) && reach(target, d);
          break;
        case SQOpcode::POP_TRAPS:
          ok = (SQInteger(in.A) <= d || fail("too many traps popped")) && reach(i + 1, d - SQInteger(in.A));
          break;
        case SQOpcode::TAIL_CALL:
          ok = (d == 0 || fail("tail call inside a trap")) && reach(i + 1, d);
          break;
        default:
          ok = reach(i + 1, d);
          break;
      }
      if (!ok) return false;
    }
    return true;
  }

  const SQFunctionProto *f;
  const SQFunctionProto *parent;
  sqvector<SQInteger> depths;
  sqvector<SQInteger> pending;
};
} // namespace

bool sq_verify_proto(const SQFunctionProto *f, const SQFunctionProto *parent, const char **why)
{
  Verifier ver(f, parent);
  if (ver.run()) return true;
  if (why) *why = ver.why;
  return false;
}
