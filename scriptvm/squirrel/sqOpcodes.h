// The instruction record and the 62 opcodes of the script machine.
//
// Operand conventions the compiler keeps and the interpreter relies on:
//  - A, B and C are bytes, so every register lies in 0..255 (the function
//    state refuses a function that needs more stack slots);
//  - W is a signed 32-bit wide operand: a literal index, a constant, a jump
//    offset counted from the next instruction, a count or a packed pair;
//  - X is the low half of an int64 constant (LOAD_INT64) and 0 elsewhere;
//  - 0xFF in A of RETURN and YIELD means "no value"; -1 in W of NEW_CLASS
//    means "no base" and 0xFF in its B "no attributes";
//  - the steps of INC_* and POSTINC_* are C read as a signed byte.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum class SQOpcode : uint8_t
{
  LINE = 0,
  LOAD = 1,
  LOAD_INT = 2,
  LOAD_FLOAT = 3,
  LOAD_PAIR = 4,
  TAIL_CALL = 5,
  CALL = 6,
  GET_CALLEE = 7,
  GET_CALLEE_LIT = 8,
  GET_LIT = 9,
  MOVE = 10,
  NEW_SLOT = 11,
  DELETE_SLOT = 12,
  SET = 13,
  GET = 14,
  EQUAL = 15,
  NOT_EQUAL = 16,
  ARITH = 17,
  BITWISE = 18,
  RETURN = 19,
  LOAD_NULLS = 20,
  LOAD_ROOT = 21,
  LOAD_BOOL = 22,
  MOVE_PAIR = 23,
  JUMP = 24,
  JUMP_IF_TRUE = 25,
  JUMP_IF_FALSE = 26,
  LOAD_OUTER = 27,
  VARARG_COUNT = 28,
  VARARG_GET = 29,
  NEW_TABLE = 30,
  NEW_ARRAY = 31,
  ARRAY_APPEND = 32,
  GET_PARENT = 33,
  COMPOUND_MEMBER = 34,
  COMPOUND_LOCAL = 35,
  INC_MEMBER = 36,
  INC_LOCAL = 37,
  POSTINC_MEMBER = 38,
  POSTINC_LOCAL = 39,
  COMPARE = 40,
  HAS_KEY = 41,
  INSTANCE_OF = 42,
  AND = 43,
  OR = 44,
  NEGATE = 45,
  NOT = 46,
  BIT_NOT = 47,
  MAKE_CLOSURE = 48,
  YIELD = 49,
  RESUME = 50,
  FOREACH = 51,
  FOREACH_POST = 52,
  SET_DELEGATE = 53,
  CLONE = 54,
  TYPEOF = 55,
  PUSH_TRAP = 56,
  POP_TRAPS = 57,
  THROW = 58,
  NEW_CLASS = 59,
  NEW_MEMBER = 60,
  LOAD_INT64 = 61,
};

// Opcodes 0..SQ_OPCODE_COUNT-1 exist; a byte above is skipped when run.
constexpr unsigned SQ_OPCODE_COUNT = 62;

// Codes in C of BITWISE and COMPARE.
enum SQBitwiseOp : uint8_t
{
  SQ_BW_AND = 0,
  SQ_BW_OR = 2,
  SQ_BW_XOR = 3,
  SQ_BW_SHIFTL = 4,
  SQ_BW_SHIFTR = 5,
  SQ_BW_USHIFTR = 6,
};
enum SQCompareOp : uint8_t
{
  SQ_CMP_G = 0,
  SQ_CMP_GE = 2,
  SQ_CMP_L = 3,
  SQ_CMP_LE = 4,
};

// Flags in A of NEW_MEMBER.
constexpr uint8_t SQ_NEWMEMBER_ATTRS = 1; // attributes in STK(B - 1)
constexpr uint8_t SQ_NEWMEMBER_STATIC = 2;

// The "no value" / "none" sentinels of the byte operands.
constexpr uint8_t SQ_NO_REG = 0xFF;

// The highest register number an operand byte can address.
constexpr int SQ_MAX_REGISTER = 255;

// One instruction, 12 bytes, laid out as in compiled scripts.
struct SQInstruction
{
  SQInstruction() = default;
  SQInstruction(SQOpcode o, uint8_t a, int32_t w, uint8_t b, uint8_t c, uint32_t x = 0) : W(w), op(o), A(a), B(b), C(c), X(x) {}

  int32_t W = 0;
  SQOpcode op = SQOpcode::LINE;
  uint8_t A = 0;
  uint8_t B = 0;
  uint8_t C = 0;
  uint32_t X = 0;
};
static_assert(sizeof(SQInstruction) == 12, "the instruction record is 12 bytes");
static_assert(offsetof(SQInstruction, W) == 0 && offsetof(SQInstruction, op) == 4 && offsetof(SQInstruction, A) == 5 &&
                  offsetof(SQInstruction, B) == 6 && offsetof(SQInstruction, C) == 7 && offsetof(SQInstruction, X) == 8,
              "compiled scripts store the fields in this order");
