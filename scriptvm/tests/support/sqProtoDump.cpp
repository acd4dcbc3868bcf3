// Prototype dumps for tests and the sqProtoDump tool.
#include "sqProtoDump.h"

#include <sqString.h>

#include <stdio.h>

namespace
{
// Indexed by the numeric opcode, so the entries have to stay in the order of the SQOpcode
// enumerators. The array bound rejects a name too many at compile time, but a name too few leaves
// a null pointer in the last element, which the range check in sq_opcode_name lets through.
const char *const kOpcodeNames[SQ_OPCODE_COUNT] = {"LINE",
                                                   "LOAD",
                                                   "LOAD_INT",
                                                   "LOAD_FLOAT",
                                                   "LOAD_PAIR",
                                                   "TAIL_CALL",
                                                   "CALL",
                                                   "GET_CALLEE",
                                                   "GET_CALLEE_LIT",
                                                   "GET_LIT",
                                                   "MOVE",
                                                   "NEW_SLOT",
                                                   "DELETE_SLOT",
                                                   "SET",
                                                   "GET",
                                                   "EQUAL",
                                                   "NOT_EQUAL",
                                                   "ARITH",
                                                   "BITWISE",
                                                   "RETURN",
                                                   "LOAD_NULLS",
                                                   "LOAD_ROOT",
                                                   "LOAD_BOOL",
                                                   "MOVE_PAIR",
                                                   "JUMP",
                                                   "JUMP_IF_TRUE",
                                                   "JUMP_IF_FALSE",
                                                   "LOAD_OUTER",
                                                   "VARARG_COUNT",
                                                   "VARARG_GET",
                                                   "NEW_TABLE",
                                                   "NEW_ARRAY",
                                                   "ARRAY_APPEND",
                                                   "GET_PARENT",
                                                   "COMPOUND_MEMBER",
                                                   "COMPOUND_LOCAL",
                                                   "INC_MEMBER",
                                                   "INC_LOCAL",
                                                   "POSTINC_MEMBER",
                                                   "POSTINC_LOCAL",
                                                   "COMPARE",
                                                   "HAS_KEY",
                                                   "INSTANCE_OF",
                                                   "AND",
                                                   "OR",
                                                   "NEGATE",
                                                   "NOT",
                                                   "BIT_NOT",
                                                   "MAKE_CLOSURE",
                                                   "YIELD",
                                                   "RESUME",
                                                   "FOREACH",
                                                   "FOREACH_POST",
                                                   "SET_DELEGATE",
                                                   "CLONE",
                                                   "TYPEOF",
                                                   "PUSH_TRAP",
                                                   "POP_TRAPS",
                                                   "THROW",
                                                   "NEW_CLASS",
                                                   "NEW_MEMBER",
                                                   "LOAD_INT64"};

// The format has to consume exactly one long long. A 64-bit value takes at most 20 characters with
// its sign, so even "%lldL" needs no more than 22 of the 64 bytes, terminator included.
std::string fmt(const char *f, long long a)
{
  char buf[64];
  snprintf(buf, sizeof(buf), f, a);
  return buf;
}
} // namespace

const char *sq_opcode_name(SQOpcode op)
{
  // The unsigned conversion turns a negative value into a large one, so the single comparison
  // covers both ends and an opcode outside the table reads as "?".
  unsigned n = unsigned(op);
  return n < SQ_OPCODE_COUNT ? kOpcodeNames[n] : "?";
}

std::string sq_dump_instruction(const SQInstruction &i)
{
  char buf[96];
  // W is the one operand of the four printed as signed. The casts make each variadic argument
  // match its %u or %d whatever the width of the field.
  snprintf(buf, sizeof(buf), "%s %u %d %u %u", sq_opcode_name(i.op), unsigned(i.A), int(i.W), unsigned(i.B), unsigned(i.C));
  std::string s = buf;
  // A zero X is left out except for LOAD_INT64: with A = 2 and the rest zero that opcode gives
  // "LOAD_INT64 2 0 0 0 0", while MOVE gives "MOVE 2 0 0 0".
  if (i.op == SQOpcode::LOAD_INT64 || i.X != 0) s += " " + std::to_string(i.X);
  return s;
}

std::vector<std::string> sq_dump_code(const SQFunctionProto *f)
{
  // Entry n is instruction n of this prototype alone; the code of nested prototypes is not
  // included.
  std::vector<std::string> out;
  for (SQInteger i = 0; i < f->_ninstructions; i++) out.push_back(sq_dump_instruction(f->_instructions[i]));
  return out;
}

std::string sq_dump_value(const tagSQObject &o)
{
  switch (sq_type(o))
  {
    case OT_NULL:
      return "null";
    case OT_STRING:
      // The length comes from the string object, so an embedded zero character does not cut the
      // text short. Quotes inside the text are not escaped.
      return "\"" + std::string(_string(o)->Val(), size_t(_string(o)->_len)) + "\"";
    case OT_INTEGER:
      return fmt("%lld", _integer(o));
    case OT_INT64:
      return fmt("%lldL", _int64(o));
    case OT_FLOAT:
    {
      char buf[64];
      // %g keeps six significant digits and drops trailing zeros: 1.0 prints as 1f and 1234567.0
      // as 1.23457e+06f. The suffix tells 1f from the integer 1.
      snprintf(buf, sizeof(buf), "%gf", double(_float(o)));
      return buf;
    }
    case OT_BOOL:
      return _rawval(o) ? "true" : "false";
    default:
      // Other types show just their type name, without an address, so the text stays the same from
      // run to run.
      return std::string("<") + GetTypeName(SQObjectPtr(o)) + ">";
  }
}

std::string sq_dump_proto(const SQFunctionProto *f, int indent)
{
  // A negative indent would become a huge count in the conversion to size_t, so callers pass zero
  // or more.
  std::string pad(size_t(indent), ' ');
  std::string s;
  s += pad + "function " + sq_dump_value(f->_name) + " source " + sq_dump_value(f->_sourcename) + " stack " +
       std::to_string(f->_stacksize) + (f->_varparams ? " varargs" : "") + (f->_bgenerator ? " generator" : "") + "\n";
  // The section labels are printed even for empty arrays, so every dump has the same lines up to
  // the instructions.
  s += pad + " parameters:";
  for (SQInteger i = 0; i < f->_nparameters; i++) s += " " + sq_dump_value(f->_parameters[i]);
  s += "\n" + pad + " literals:";
  for (SQInteger i = 0; i < f->_nliterals; i++) s += " " + std::to_string(i) + "=" + sq_dump_value(f->_literals[i]);
  s += "\n" + pad + " outer values:";
  // Each outer value reads kind:name=source, with the kind as its bare enum number.
  for (SQInteger i = 0; i < f->_noutervalues; i++)
    s += " " + std::to_string(int(f->_outervalues[i].kind)) + ":" + sq_dump_value(f->_outervalues[i].name) + "=" +
         sq_dump_value(f->_outervalues[i].src);
  s += "\n" + pad + " defaults:";
  for (SQInteger i = 0; i < f->_ndefaultparams; i++) s += " " + std::to_string(f->_defaultparams[i]);
  s += "\n" + pad + " locals:";
  // A local named x in slot 2 with firstOp 0 and lastOp 5 reads "x"@2[0,5].
  for (SQInteger i = 0; i < f->_nlocalvarinfos; i++)
  {
    const SQLocalVarInfo &l = f->_localvarinfos[i];
    s += " " + sq_dump_value(l.name) + "@" + std::to_string(l.slot) + "[" + std::to_string(l.firstOp) + "," +
         std::to_string(SQInteger(l.lastOp)) + "]";
  }
  s += "\n" + pad + " lines:";
  for (SQInteger i = 0; i < f->_nlineinfos; i++)
    s += " " + std::to_string(f->_lineinfos[i].line) + "@" + std::to_string(f->_lineinfos[i].op);
  s += "\n";
  for (SQInteger i = 0; i < f->_ninstructions; i++)
  {
    char num[32];
    // The index is padded to four columns, so instructions 0 to 9999 line up.
    snprintf(num, sizeof(num), "%4lld ", static_cast<long long>(i));
    s += pad + num + sq_dump_instruction(f->_instructions[i]) + "\n";
  }
  // Nested prototypes follow the parent's last instruction, two spaces further in at each level.
  // The type is tested first because _funcproto only makes sense for an OT_FUNCPROTO object; other
  // entries are skipped.
  for (SQInteger i = 0; i < f->_nfunctions; i++)
    if (sq_type(f->_functions[i]) == OT_FUNCPROTO) s += sq_dump_proto(_funcproto(f->_functions[i]), indent + 2);
  return s;
}
