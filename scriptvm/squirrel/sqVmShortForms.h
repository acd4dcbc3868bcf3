// The execute loop's short forms: straight paths for the instructions that
// loops, calls and member access are made of, each named after what it
// short-cuts (integer and float arithmetic without the operator call, a
// constant operand taken from its load, a loop's test run with the jump that
// leads to it and with the counter's step, script calls and returns without
// the general frame steps, member reads that release nothing for good, an
// array's append without a native frame). The loop in sqVm.cpp is the plain
// interpreter: each handler names its short forms (SQ_SHORT) before its
// general path. It is compiled twice, with every family and with none; a
// machine runs the one its `shortForms` flag picks, on by default unless
// ZARVO_PLAIN_PATHS is set. Measured on bench/scriptvm against Lua 5.4
// (ours/peer, plain loop -> short forms): fib 3.1 -> 1.4-1.7, the arithmetic
// loop 7.0 -> 1.3-1.6, the for-sum program 8.5 -> 1.3-1.5, method calls 2.3
// -> 1.0-1.1; each family here gains at least 10% on a pair that misses its
// goal without it.
//
// The invariant both keep: a short form does exactly what the general path
// would, in the same order (the same stores, errors, hooks and the frame's ip
// wherever anything may read it), or it leaves the instruction to the general
// path untouched. The differential test in tests/shortFormsTest.cpp runs the
// same generated scripts through both loops.
//
// Included by sqVm.cpp alone: the macros use the loop's locals (ip, ci, stk,
// loopTest) and labels.
#pragma once

#include "sqClass.h"
#include "sqFuncProto.h"
#include "sqOpcodes.h"
#include "sqState.h"
#include "sqTable.h"
#include "sqVm.h"

#include <stdint.h>

namespace
{
// If chains, not a switch: the switch became a second indirect jump in every
// arithmetic handler. The likely '+' is the straight path; a selection by
// conditional moves instead was slower, lengthening the chain through a sum.
inline SQInteger sq_int_arith(SQInteger op, SQInteger a, SQInteger b, bool &ok)
{
  ok = true;
  if (op == '+') [[likely]]
    return SQInteger(SQUnsignedInteger(a) + SQUnsignedInteger(b));
  if (op == '-') return SQInteger(SQUnsignedInteger(a) - SQUnsignedInteger(b));
  if (op == '*') return SQInteger(SQUnsignedInteger(a) * SQUnsignedInteger(b));
  // Zero and -1 divisors take the full path (last error, wrapping).
  if ((op == '/' || op == '%') && b != 0 && b != -1) return op == '/' ? a / b : a % b;
  ok = false;
  return 0;
}

// CMP_OP's answer for two integers; an unknown code compares false.
inline bool sq_int_compare(uint8_t c, SQInteger a, SQInteger b)
{
  return c == SQ_CMP_L ? a < b : c == SQ_CMP_G ? a > b : c == SQ_CMP_LE ? a <= b : c == SQ_CMP_GE && a >= b;
}

// The loop test a back jump last ran in one step, decoded: a compare of two
// integers (registers, or the bound loaded just before into the result's
// register) and the conditional jump on its result. It describes the code at
// `at` while no prototype has been freed since `frees`; every use still
// checks the operands' types and that the result's register holds nothing
// counted, as the step does without it.
struct LoopTestCache
{
  const SQInstruction *at = nullptr;
  // The back jump whose step tests its own register here, once seen.
  const SQInstruction *stepJump = nullptr;
  uint64_t frees = 0;
  const SQInstruction *taken = nullptr, *fall = nullptr; // where the conditional jump goes
  bool jumpIfTrue = false;
  bool lhsBound = false, rhsBound = false;
  // The usual shape, a register against the bound: one operand to check.
  bool regBound = false;
  // Its code as "register < less", perhaps negated: a > b is !(a < b + 1)
  // and a <= b is a < b + 1 (the bound is a 32-bit constant: b + 1 cannot
  // overflow). A swap of the operands was a second branch in every test.
  bool negate = false;
  SQInteger less = 0;
  uint8_t code = 0;
  uint8_t res = 0, lhs = 0;
  int32_t rhs = 0;
  tagSQObject bound = {};
};

// Whether storing v over r can run no code: r holds nothing counted, v
// itself, or an object something else holds too (dropping this reference
// frees nothing). sq_store_quiet then stores it.
__attribute__((always_inline)) inline bool sq_store_is_quiet(const SQObjectPtr &r, const tagSQObject &v)
{
  return !ISREFCOUNTED(r._type) || sq_same_object(r, v) || r._unVal.pRefCounted->_uiRef > 1;
}
__attribute__((always_inline)) inline void sq_store_quiet(SQObjectPtr &r, const tagSQObject &v)
{
  // Only a counted r needs the test for v itself: a plain one is simply
  // overwritten (with itself, at worst), and after sq_store_is_quiet GCC
  // then knows the usual case needs no compare at all.
  if (ISREFCOUNTED(r._type))
  {
    if (sq_same_object(r, v)) return;
    r._unVal.pRefCounted->_uiRef--;
  }
  r._type = v._type;
  r._unVal = v._unVal;
  sq_obj_addref(r);
}

// A member read of a table or an instance into a register, done only when
// the store releases nothing for good (the register holds a plain value or
// an object held elsewhere too, as in a loop): nothing else can run, so the
// caller goes straight on. False leaves it to the full path.
// `literal`: the key is a literal of the code, read again on every pass.
template<bool literal = false>
__attribute__((always_inline)) inline bool sq_get_quiet(const SQObjectPtr &obj, const SQObjectPtr &key, SQObjectPtr &dst)
{
  const tagSQObject *found = sq_type(obj) == OT_TABLE
                                 ? (literal ? _table(obj)->FindValueHinted(key) : _table(obj)->FindValue(key))
                             : sq_type(obj) == OT_INSTANCE ? _instance(obj)->Find(key)
                                                           : nullptr;
  if (!found || !sq_store_is_quiet(dst, *found)) return false;
  sq_store_quiet(dst, *found);
  return true;
}

// The same for a callee and its receiver (an array's methods are its
// default delegate's). One store after the other: the first may drop a
// reference the second needed to be quiet. When the second is not, the full
// path stores the receiver again (the same value) and goes on.
template<bool literal = false>
__attribute__((always_inline)) inline bool sq_get_callee_quiet(SQSharedState *ss, const SQObjectPtr &o, const SQObjectPtr &k,
                                                               SQObjectPtr &self, SQObjectPtr &dst)
{
  const tagSQObject *found = sq_type(o) == OT_TABLE      ? (literal ? _table(o)->FindValueHinted(k) : _table(o)->FindValue(k))
                             : sq_type(o) == OT_INSTANCE ? _instance(o)->Find(k)
                             : sq_type(o) == OT_ARRAY && sq_type(k) == OT_STRING
                                 ? _table(ss->_array_default_delegate)->FindValue(k)
                                 : nullptr;
  if (!found || !sq_store_is_quiet(self, o)) return false;
  sq_store_quiet(self, o);
  if (!sq_store_is_quiet(dst, *found)) return false;
  sq_store_quiet(dst, *found);
  return true;
}

} // namespace

// The families of short forms, one bit each: the loop is instantiated for a
// set of them (all, or none for the plain interpreter).
enum : unsigned
{
  SQ_FORM_CONST = 1u << 0,
  SQ_FORM_CALL = 1u << 1,
  SQ_FORM_APPEND = 1u << 2,
  SQ_FORM_MEMBER = 1u << 3,
  SQ_FORM_ARITH = 1u << 4,
  SQ_FORM_RETURN = 1u << 5,
  SQ_FORM_LOOP = 1u << 6,
  SQ_FORM_STEP = 1u << 7,
  SQ_FORMS_ALL = (1u << 8) - 1,
};

// A named short form in a handler of the loop instantiated for `forms`: its
// code when its family is in the set, nothing otherwise. A short form either
// finishes the instruction (and dispatches) or leaves it, unchanged, to the
// general path that follows it in the handler.
#define SQ_SHORT(form)                                                                                                           \
  do {                                                                                                                           \
    if constexpr ((forms & SQ_FAMILY_##form) != 0)                                                                               \
    {                                                                                                                            \
      SQ_SHORT_##form();                                                                                                         \
    }                                                                                                                            \
  } while (0)

// Pairs that loops are made of run in one step: a handler that did its work
// without calling out looks at the next instruction and, when it is the
// partner, does that one too (its effects exactly, and the frame's ip as it
// would be after it). Not while the time-out clock runs, which checks
// before every instruction.
#define SQ_FUSABLE(next) ((next)->op == SQOpcode::JUMP && zar_sq_timeout_ms_value <= 0)
// The next instruction once the time-out clock is known to be off.
#define SQ_DISPATCH_UNTIMED()                                                                                                    \
  do {                                                                                                                           \
    ip++;                                                                                                                        \
    goto *dispatch[uint8_t(pi->op)];                                                                                             \
  } while (0)
// After an integer handler: a JUMP that follows is taken at once (and a
// loop's test at its target with it, see sq_jumped_back).
#define SQ_DISPATCH_OR_JUMP()                                                                                                    \
  do {                                                                                                                           \
    if ((forms & SQ_FORM_LOOP) == 0) SQ_DISPATCH_SAME();                                                                         \
    if (SQ_FUSABLE(ip))                                                                                                          \
    {                                                                                                                            \
      ip += 1 + ip->W;                                                                                                           \
      goto sq_jumped_back;                                                                                                       \
    }                                                                                                                            \
    SQ_DISPATCH_SAME();                                                                                                          \
  } while (0)
// The same after a loop counter's step, which a loop's back jump nearly
// always follows: laid out so that the jump is the straight path.
#define SQ_STEP_DISPATCH_OR_JUMP()                                                                                               \
  do {                                                                                                                           \
    if ((forms & SQ_FORM_LOOP) == 0) SQ_DISPATCH_SAME();                                                                         \
    if (SQ_LIKELY(ip->op == SQOpcode::JUMP) && SQ_LIKELY(zar_sq_timeout_ms_value <= 0))                                          \
    {                                                                                                                            \
      ip += 1 + ip->W;                                                                                                           \
      goto sq_jumped_back;                                                                                                       \
    }                                                                                                                            \
    SQ_DISPATCH_SAME();                                                                                                          \
  } while (0)
// As SQ_STEP_DISPATCH_OR_JUMP after a step that ran no other code and left
// the integer `value` in register `reg`: when the jump leads to the loop's
// remembered test of that register, the test runs here on the value at hand,
// without the jump to the test's step and the register read back. The jump
// that did so is remembered too (its step is the instruction before it), so
// that the next time it is known on sight.
#define SQ_STEP_JUMP_TEST(reg, value)                                                                                            \
  do {                                                                                                                           \
    if ((forms & SQ_FORM_LOOP) == 0) SQ_DISPATCH_SAME();                                                                         \
    if (SQ_LIKELY(ip == loopTest.stepJump) && SQ_LIKELY(zar_sq_timeout_ms_value <= 0) &&                                         \
        SQ_LIKELY(loopTest.frees == sq_proto_frees_now()))                                                                       \
    {                                                                                                                            \
      SQ_RUN_LOOP_TEST(value);                                                                                                   \
      ip = const_cast<SQInstruction *>(loopTest.at);                                                                             \
      goto sq_jumped_back;                                                                                                       \
    }                                                                                                                            \
    if (SQ_LIKELY(ip->op == SQOpcode::JUMP) && SQ_LIKELY(zar_sq_timeout_ms_value <= 0))                                          \
    {                                                                                                                            \
      const SQInteger stepReg = (reg); /* read before ip moves */                                                                \
      SQInstruction *const jump = ip;                                                                                            \
      ip += 1 + ip->W;                                                                                                           \
      if (SQ_LIKELY(ip == loopTest.at) && SQ_LIKELY(loopTest.regBound) && SQ_LIKELY(loopTest.lhs == stepReg) &&                  \
          SQ_LIKELY(loopTest.frees == sq_proto_frees_now()))                                                                     \
      {                                                                                                                          \
        loopTest.stepJump = jump;                                                                                                \
        SQ_RUN_LOOP_TEST(value);                                                                                                 \
      }                                                                                                                          \
      goto sq_jumped_back;                                                                                                       \
    }                                                                                                                            \
    SQ_DISPATCH_SAME();                                                                                                          \
  } while (0)
// The remembered register-against-bound test on the register's value, when
// its result's register holds nothing counted.
#define SQ_RUN_LOOP_TEST(value)                                                                                                  \
  do {                                                                                                                           \
    SQObjectPtr &res = SK(loopTest.res);                                                                                         \
    if (SQ_LIKELY(!ISREFCOUNTED(res._type)))                                                                                     \
    {                                                                                                                            \
      const bool r = ((value) < loopTest.less) != loopTest.negate;                                                               \
      res._type = OT_BOOL;                                                                                                       \
      res._unVal.raw = r;                                                                                                        \
      ip = const_cast<SQInstruction *>(loopTest.fall);                                                                           \
      SQ_BRANCH_IP(__builtin_expect(r == loopTest.jumpIfTrue, 0), const_cast<SQInstruction *>(loopTest.taken));                  \
      SQ_DISPATCH_UNTIMED();                                                                                                     \
    }                                                                                                                            \
  } while (0)

// LOAD_INT: a constant operand straight from its load when the arithmetic or the if's test follows.
constexpr unsigned SQ_FAMILY_CONST_OPERAND = SQ_FORM_CONST;
#define SQ_SHORT_CONST_OPERAND()                                                                                                 \
  /* A loop's bound is loaded just before its test, and a constant */                                                            \
  /* operand just before its arithmetic. When the constant is the */                                                             \
  /* partner's right operand, it is used as it stands in the */                                                                  \
  /* instruction instead of being read back from its register. */                                                                \
  const SQInteger k = SQInteger(pi->W);                                                                                          \
  SQObjectPtr &kreg = SK(pi->A);                                                                                                 \
  if (SQ_LIKELY(zar_sq_timeout_ms_value <= 0) && SQ_LIKELY(!ISREFCOUNTED(kreg._type)))                                           \
  {                                                                                                                              \
    kreg._type = OT_INTEGER;                                                                                                     \
    kreg._unVal.nInteger = k;                                                                                                    \
    SQInstruction *const n = ip;                                                                                                 \
    if (n->op == SQOpcode::ARITH)                                                                                                \
    {                                                                                                                            \
      const SQObjectPtr &o1 = SK(n->B);                                                                                          \
      if (SQ_LIKELY(n->W == pi->A) && SQ_LIKELY(sq_type(o1) == OT_INTEGER))                                                      \
      {                                                                                                                          \
        bool ok;                                                                                                                 \
        const SQInteger r = sq_int_arith(n->C, _integer(o1), k, ok);                                                             \
        SQObjectPtr &dst = SK(n->A);                                                                                             \
        if (SQ_LIKELY(ok) && SQ_LIKELY(!ISREFCOUNTED(dst._type)))                                                                \
        {                                                                                                                        \
          dst._type = OT_INTEGER;                                                                                                \
          dst._unVal.nInteger = r;                                                                                               \
          ip = n + 1;                                                                                                            \
          SQ_DISPATCH_UNTIMED();                                                                                                 \
        }                                                                                                                        \
      }                                                                                                                          \
      ip++;                                                                                                                      \
      goto L_ARITH;                                                                                                              \
    }                                                                                                                            \
    if (n->op == SQOpcode::COMPARE)                                                                                              \
    {                                                                                                                            \
      /* With the conditional jump on its result: an if's test. */                                                               \
      const SQObjectPtr &o1 = SK(n->B);                                                                                          \
      SQObjectPtr &res = SK(n->A);                                                                                               \
      const SQInstruction *const j = n + 1;                                                                                      \
      if (SQ_LIKELY(n->W == pi->A) && SQ_LIKELY(sq_type(o1) == OT_INTEGER) && SQ_LIKELY(!ISREFCOUNTED(res._type)) &&             \
          SQ_LIKELY(j->op == SQOpcode::JUMP_IF_FALSE || j->op == SQOpcode::JUMP_IF_TRUE) && SQ_LIKELY(j->A == n->A))             \
      {                                                                                                                          \
        const bool r = sq_int_compare(n->C, _integer(o1), k);                                                                    \
        res._type = OT_BOOL;                                                                                                     \
        res._unVal.raw = r;                                                                                                      \
        ip = n + 2;                                                                                                              \
        SQ_BRANCH_IP(r == (j->op == SQOpcode::JUMP_IF_TRUE), ip + j->W);                                                         \
        SQ_DISPATCH_UNTIMED();                                                                                                   \
      }                                                                                                                          \
      ip++;                                                                                                                      \
      goto L_COMPARE;                                                                                                            \
    }                                                                                                                            \
    SQ_DISPATCH_UNTIMED();                                                                                                       \
  }

// CALL: a plain script call pushes its frame in line.
constexpr unsigned SQ_FAMILY_SCRIPT_CALL = SQ_FORM_CALL;
#define SQ_SHORT_SCRIPT_CALL()                                                                                                   \
  /* Plain script calls go straight on. The callee is kept in tempReg as */                                                      \
  /* on the general path (it outlives the call there), when that store */                                                        \
  /* releases nothing for good. */                                                                                               \
  const SQObjectPtr &callee = SK(pi->W);                                                                                         \
  if (sq_type(callee) == OT_CLOSURE && pi->op == SQOpcode::CALL && !_funcproto(_closure(callee)->_function)->_bgenerator &&      \
      sq_store_is_quiet(tempReg, callee))                                                                                        \
  {                                                                                                                              \
    sq_store_quiet(tempReg, callee);                                                                                             \
    SQClosure *c = _closure(callee);                                                                                             \
    SQFunctionProto *f = _funcproto(c->_function);                                                                               \
    /* The common case in line: StartCall with the arguments as the */                                                           \
    /* function declares them, no hooks to tell and frame storage to */                                                          \
    /* spare. `callee` lives on the stack: only c and f are used below. */                                                       \
    if (SQ_LIKELY(f->_nparameters == pi->C) && SQ_LIKELY((uintptr_t(eventHandler) | uintptr_t(debugHookActive)) == 0) &&         \
        SQ_LIKELY(sq_type(c->_env) != OT_WEAKREF) && SQ_LIKELY(callStackSize < callStackCapacity) &&                             \
        SQ_LIKELY(callStackSize < SQ_MAX_CALL_FRAMES))                                                                           \
    {                                                                                                                            \
      const SQInteger newbase = _stackbase + pi->B, newtop = newbase + f->_stacksize;                                            \
      if (newtop + f->_stacksize * 2 > SQInteger(valueStack.size())) GrowStack(newtop + f->_stacksize * 2);                      \
      /* PushCallFrame's record written once; the slot's closure is */                                                           \
      /* null (its last frame released it), so taking c needs no release. */                                                     \
      CallInfo *nci = currentFrame = &callStack[callStackSize++];                                                                \
      nci->ip = f->_instructions;                                                                                                \
      nci->literals = f->_literals;                                                                                              \
      c->_uiRef++;                                                                                                               \
      nci->closure._type = OT_CLOSURE;                                                                                           \
      nci->closure._unVal.pClosure = c;                                                                                          \
      nci->generator = nullptr;                                                                                                  \
      nci->trapCount = 0;                                                                                                        \
      nci->prevStackBase = int32_t(pi->B);                                                                                       \
      nci->prevTop = int32_t(_top - _stackbase);                                                                                 \
      nci->target = int32_t(pi->A);                                                                                              \
      nci->callCount = 1;                                                                                                        \
      nci->root = 0;                                                                                                             \
      nci->varargs.size = 0;                                                                                                     \
      nci->varargs.base = uint16_t(varargStack.size());                                                                          \
      _top = newtop;                                                                                                             \
      _stackbase = newbase;                                                                                                      \
      ci = nci;                                                                                                                  \
      ip = f->_instructions;                                                                                                     \
      stk = valueStack._vals + newbase;                                                                                          \
      SQ_DISPATCH_SAME();                                                                                                        \
    }                                                                                                                            \
    if (eventHandler) eventHandler->onEnter(c, false);                                                                           \
    _GUARD(StartCall(c, pi->A, pi->C, _stackbase + pi->B, false));                                                               \
    SQ_DISPATCH();                                                                                                               \
  }

// CALL: an array's append with its one value.
constexpr unsigned SQ_FAMILY_ARRAY_APPEND_CALL = SQ_FORM_APPEND;
#define SQ_SHORT_ARRAY_APPEND_CALL()                                                                                             \
  const SQObjectPtr &callee = SK(pi->W);                                                                                         \
  /* An array's append with its one value: what CallNative would do */                                                           \
  /* for it (the checks it would pass, the element, a null result), */                                                           \
  /* without the native frame. Anything else the call could meet (a */                                                           \
  /* profiler, the native depth limit, a bound environment, free */                                                              \
  /* variables) takes the general path. */                                                                                       \
  if (sq_type(callee) == OT_NATIVECLOSURE && pi->op == SQOpcode::CALL && pi->C == 2 && !eventHandler)                            \
  {                                                                                                                              \
    SQNativeClosure *nc = _nativeclosure(callee);                                                                                \
    bool accepts = nc->_function == sq_array_append_native && sq_type(STK(pi->B)) == OT_ARRAY && nc->_nparamscheck == 2 &&       \
                   nc->_outervalues.size() == 0 && sq_type(nc->_env) != OT_WEAKREF &&                                            \
                   nativeCallDepth + 1 <= SQ_MAX_NATIVE_CALLS;                                                                   \
    /* The type masks as NativeAccepts reads them (a host may have set others). */                                               \
    for (SQUnsignedInteger k = 0; accepts && k < 2 && k < nc->_typecheck.size(); k++)                                            \
      accepts = nc->_typecheck[k] == -1 || (SQInteger(sq_type(STK(pi->B + SQInteger(k))) & _RT_MASK) & nc->_typecheck[k]) != 0;  \
    if (accepts)                                                                                                                 \
    {                                                                                                                            \
      tempReg = callee;                                                                                                          \
      _array(STK(pi->B))->Append(STK(pi->B + 1));                                                                                \
      STK(pi->A).Null();                                                                                                         \
      SQ_NEXT();                                                                                                                 \
    }                                                                                                                            \
  }

// GET_CALLEE_LIT: a quiet lookup by a literal key.
constexpr unsigned SQ_FAMILY_GET_CALLEE_LIT_QUIET = SQ_FORM_MEMBER;
#define SQ_SHORT_GET_CALLEE_LIT_QUIET()                                                                                          \
  /* Each form with its own key: the shared handler tested the opcode */                                                         \
  /* for it on every lookup. */                                                                                                  \
  if (sq_get_callee_quiet<true>(sharedState, SK(pi->B), ci->literals[pi->W], SK(pi->C), SK(pi->A))) SQ_DISPATCH_SAME();

// GET_CALLEE: a quiet lookup.
constexpr unsigned SQ_FAMILY_GET_CALLEE_QUIET = SQ_FORM_MEMBER;
#define SQ_SHORT_GET_CALLEE_QUIET()                                                                                              \
  if (sq_get_callee_quiet(sharedState, SK(pi->B), SK(pi->W), SK(pi->C), SK(pi->A))) SQ_DISPATCH_SAME();

// GET_CALLEE: tables, instances and the methods of arrays answer as Get would.
constexpr unsigned SQ_FAMILY_GET_CALLEE_RAW = SQ_FORM_MEMBER;
#define SQ_SHORT_GET_CALLEE_RAW()                                                                                                \
  SQObjectPtr res;                                                                                                               \
  const SQObjectPtr &o = STK(pi->B);                                                                                             \
  const SQObjectPtr &k = pi->op == SQOpcode::GET_CALLEE_LIT ? ci->literals[pi->W] : STK(pi->W);                                  \
  /* Tables, instances and the methods of arrays answer here as Get */                                                           \
  /* would (an array's string keys go to its default delegate). */                                                               \
  if ((sq_type(o) == OT_TABLE && _table(o)->Get(k, res)) || (sq_type(o) == OT_INSTANCE && _instance(o)->Get(k, res)) ||          \
      (sq_type(o) == OT_ARRAY && sq_type(k) == OT_STRING && _table(sharedState->_array_default_delegate)->Get(k, res)))          \
  {                                                                                                                              \
    STK(pi->C) = o;                                                                                                              \
    STK(pi->A) = res;                                                                                                            \
    SQ_NEXT();                                                                                                                   \
  }

// GET_LIT: a quiet member read by a literal key.
constexpr unsigned SQ_FAMILY_GET_LIT_QUIET = SQ_FORM_MEMBER;
#define SQ_SHORT_GET_LIT_QUIET()                                                                                                 \
  if (sq_get_quiet<true>(SK(pi->B), ci->literals[pi->W], SK(pi->A))) SQ_DISPATCH_SAME();

// GET: a quiet member read.
constexpr unsigned SQ_FAMILY_GET_QUIET = SQ_FORM_MEMBER;
#define SQ_SHORT_GET_QUIET()                                                                                                     \
  if (sq_get_quiet(SK(pi->W), SK(pi->B), SK(pi->A))) SQ_DISPATCH_SAME();

// GET: tables and instances answer as Get would.
constexpr unsigned SQ_FAMILY_GET_RAW = SQ_FORM_MEMBER;
#define SQ_SHORT_GET_RAW()                                                                                                       \
  const SQObjectPtr &obj = STK(pi->op == SQOpcode::GET_LIT ? pi->B : pi->W);                                                     \
  const SQObjectPtr &key = pi->op == SQOpcode::GET_LIT ? ci->literals[pi->W] : STK(pi->B);                                       \
  SQObjectPtr res;                                                                                                               \
  if ((sq_type(obj) == OT_TABLE && _table(obj)->Get(key, res)) ||                                                                \
      (sq_type(obj) == OT_INSTANCE && _instance(obj)->Get(key, res)))                                                            \
  {                                                                                                                              \
    STK(pi->A) = res;                                                                                                            \
    SQ_NEXT();                                                                                                                   \
  }

// ARITH: two integers, or two floats with + - *.
constexpr unsigned SQ_FAMILY_ARITH_NUMBERS = SQ_FORM_ARITH;
#define SQ_SHORT_ARITH_NUMBERS()                                                                                                 \
  const SQObjectPtr &o1 = SK(pi->B), &o2 = SK(pi->W);                                                                            \
  if (SQ_LIKELY(sq_type(o1) == OT_INTEGER) && SQ_LIKELY(sq_type(o2) == OT_INTEGER))                                              \
  {                                                                                                                              \
    bool ok;                                                                                                                     \
    SQInteger r = sq_int_arith(pi->C, _integer(o1), _integer(o2), ok);                                                           \
    if (SQ_LIKELY(ok))                                                                                                           \
    {                                                                                                                            \
      SQ_REFRAME_IF(sq_set_int(SK(pi->A), r, ci, ip));                                                                           \
      SQ_DISPATCH_SAME();                                                                                                        \
    }                                                                                                                            \
  }                                                                                                                              \
  else if (sq_type(o1) == OT_FLOAT && sq_type(o2) == OT_FLOAT && pi->C != '/' && pi->C != '%')                                   \
  {                                                                                                                              \
    const SQFloat a = _float(o1), b = _float(o2);                                                                                \
    SQ_REFRAME_IF(sq_set_reg(SK(pi->A), SQObjectPtr(SQFloat(pi->C == '+' ? a + b : pi->C == '-' ? a - b : a * b)), ci, ip));     \
    SQ_DISPATCH_SAME();                                                                                                          \
  }

// RETURN: a script frame back to its script caller with nothing to tell.
constexpr unsigned SQ_FAMILY_RETURN_TO_SCRIPT = SQ_FORM_RETURN;
#define SQ_SHORT_RETURN_TO_SCRIPT()                                                                                              \
  /* A script frame back to its script caller with nothing to tell: */                                                           \
  /* Return's steps without the hooks, the root and the varargs. */                                                              \
  /* (The five conditions folded into one test: a branch each was most */                                                        \
  /* of the check's cost.) */                                                                                                    \
  if (SQ_LIKELY((uintptr_t(ci->generator) | uintptr_t(eventHandler) | uintptr_t(debugHookActive) | ci->root |                    \
                 uintptr_t(ci->varargs.size)) == 0))                                                                             \
  {                                                                                                                              \
    /* The operands first: the frame's closure (and its code) may die with the frame. */                                         \
    const SQInteger lastTop = _top, target = ci->target, oldBase = _stackbase, a = pi->A, w = pi->W;                             \
    _stackbase -= ci->prevStackBase;                                                                                             \
    _top = _stackbase + ci->prevTop;                                                                                             \
    /* PopCallFrame, with the closure dropped in place when something */                                                         \
    /* else still holds it (its release could run nothing). */                                                                   \
    SQObjectPtr &closureRef = ci->closure;                                                                                       \
    if (ISREFCOUNTED(closureRef._type) && closureRef._unVal.pRefCounted->_uiRef > 1)                                             \
    {                                                                                                                            \
      callStackSize--;                                                                                                           \
      closureRef._unVal.pRefCounted->_uiRef--;                                                                                   \
      closureRef._type = OT_NULL;                                                                                                \
      closureRef._unVal.raw = 0;                                                                                                 \
      currentFrame = ci - 1;                                                                                                     \
    }                                                                                                                            \
    else                                                                                                                         \
      PopCallFrame();                                                                                                            \
    if (target != -1)                                                                                                            \
    {                                                                                                                            \
      SQObjectPtr &dst = valueStack._vals[_stackbase + target];                                                                  \
      if (a == SQ_NO_REG)                                                                                                        \
        dst.Null();                                                                                                              \
      else if (sq_store_is_quiet(dst, valueStack._vals[oldBase + w]))                                                            \
        sq_store_quiet(dst, valueStack._vals[oldBase + w]);                                                                      \
      else                                                                                                                       \
        dst = valueStack._vals[oldBase + w];                                                                                     \
    }                                                                                                                            \
    ClearSlots(lastTop, _top);                                                                                                   \
    /* No object locals to leave: the dispatch is the shared one's, but */                                                       \
    /* a jump of its own, which learns where returns go on. */                                                                   \
    SQ_DISPATCH();                                                                                                               \
  }

// JUMP: with the clock off, on to the test at the target.
constexpr unsigned SQ_FAMILY_JUMP_TO_LOOP_TEST = SQ_FORM_LOOP;
#define SQ_SHORT_JUMP_TO_LOOP_TEST()                                                                                             \
  if (zar_sq_timeout_ms_value <= 0) goto sq_jumped_back;

// The loop test a jump leads to.
constexpr unsigned SQ_FAMILY_LOOP_TEST = SQ_FORM_LOOP;
#define SQ_SHORT_LOOP_TEST()                                                                                                     \
  /* A jump was taken with the time-out clock off and ip is its target. */                                                       \
  /* When that is a loop's test (a compare of two registers, its bound */                                                        \
  /* perhaps loaded just before, and the conditional jump on the result), */                                                     \
  /* the test runs here as one step: the same stores in the same order, */                                                       \
  /* none of which can release anything, and the jump it decides. */                                                             \
  {                                                                                                                              \
    if (SQ_LIKELY(ip == loopTest.at) && SQ_LIKELY(loopTest.frees == sq_proto_frees_now()))                                       \
    {                                                                                                                            \
      /* The same test as last time: its stores are the result's alone */                                                        \
      /* (the bound's, into the same register, is overwritten at once). */                                                       \
      SQObjectPtr &res = SK(loopTest.res);                                                                                       \
      if (loopTest.regBound)                                                                                                     \
      {                                                                                                                          \
        const SQObjectPtr &o1 = SK(loopTest.lhs);                                                                                \
        if (SQ_LIKELY(!ISREFCOUNTED(res._type)) && SQ_LIKELY(sq_type(o1) == OT_INTEGER))                                         \
        {                                                                                                                        \
          const bool r = (_integer(o1) < loopTest.less) != loopTest.negate;                                                      \
          res._type = OT_BOOL;                                                                                                   \
          res._unVal.raw = r;                                                                                                    \
          ip = const_cast<SQInstruction *>(loopTest.fall);                                                                       \
          SQ_BRANCH_IP(__builtin_expect(r == loopTest.jumpIfTrue, 0), const_cast<SQInstruction *>(loopTest.taken));              \
          SQ_DISPATCH_UNTIMED();                                                                                                 \
        }                                                                                                                        \
      }                                                                                                                          \
      else                                                                                                                       \
      {                                                                                                                          \
        const tagSQObject &o1 = loopTest.lhsBound ? loopTest.bound : SK(loopTest.lhs);                                           \
        const tagSQObject &o2 = loopTest.rhsBound ? loopTest.bound : SK(loopTest.rhs);                                           \
        if (SQ_LIKELY(!ISREFCOUNTED(res._type)) && SQ_LIKELY(sq_type(o1) == OT_INTEGER) && SQ_LIKELY(sq_type(o2) == OT_INTEGER)) \
        {                                                                                                                        \
          const bool r = sq_int_compare(loopTest.code, _integer(o1), _integer(o2));                                              \
          res._type = OT_BOOL;                                                                                                   \
          res._unVal.raw = r;                                                                                                    \
          ip = const_cast<SQInstruction *>(loopTest.fall);                                                                       \
          SQ_BRANCH_IP(__builtin_expect(r == loopTest.jumpIfTrue, 0), const_cast<SQInstruction *>(loopTest.taken));              \
          SQ_DISPATCH_UNTIMED();                                                                                                 \
        }                                                                                                                        \
      }                                                                                                                          \
    }                                                                                                                            \
    /* The bound's load is done here when its store releases nothing: */                                                         \
    /* it is what runs next anyway. */                                                                                           \
    SQInstruction *const at = ip;                                                                                                \
    SQInstruction *cmp = ip;                                                                                                     \
    if (cmp->op == SQOpcode::LOAD_INT && !ISREFCOUNTED(SK(cmp->A)._type))                                                        \
    {                                                                                                                            \
      SK(cmp->A)._type = OT_INTEGER;                                                                                             \
      SK(cmp->A)._unVal.nInteger = SQInteger(cmp->W);                                                                            \
      cmp++;                                                                                                                     \
    }                                                                                                                            \
    if (cmp->op == SQOpcode::COMPARE)                                                                                            \
    {                                                                                                                            \
      const SQObjectPtr &o1 = SK(cmp->B), &o2 = SK(cmp->W);                                                                      \
      SQObjectPtr &res = SK(cmp->A);                                                                                             \
      const SQInstruction *const test = cmp + 1;                                                                                 \
      if (sq_type(o1) == OT_INTEGER && sq_type(o2) == OT_INTEGER && !ISREFCOUNTED(res._type) &&                                  \
          (test->op == SQOpcode::JUMP_IF_FALSE || test->op == SQOpcode::JUMP_IF_TRUE) && test->A == cmp->A)                      \
      {                                                                                                                          \
        const bool r = sq_int_compare(cmp->C, _integer(o1), _integer(o2));                                                       \
        res._type = OT_BOOL;                                                                                                     \
        res._unVal.raw = r;                                                                                                      \
        /* A bound loaded elsewhere than the result's register is left to this path. */                                          \
        if (cmp == at || at->A == cmp->A)                                                                                        \
        {                                                                                                                        \
          loopTest.at = at;                                                                                                      \
          loopTest.stepJump = nullptr;                                                                                           \
          loopTest.frees = sq_proto_frees_now();                                                                                 \
          loopTest.fall = cmp + 2;                                                                                               \
          loopTest.taken = cmp + 2 + test->W;                                                                                    \
          loopTest.jumpIfTrue = test->op == SQOpcode::JUMP_IF_TRUE;                                                              \
          loopTest.code = cmp->C;                                                                                                \
          loopTest.res = cmp->A;                                                                                                 \
          loopTest.lhs = cmp->B;                                                                                                 \
          loopTest.rhs = cmp->W;                                                                                                 \
          loopTest.lhsBound = cmp != at && cmp->B == at->A;                                                                      \
          loopTest.rhsBound = cmp != at && cmp->W == at->A;                                                                      \
          loopTest.bound._type = OT_INTEGER;                                                                                     \
          loopTest.bound._unVal.nInteger = cmp != at ? SQInteger(at->W) : 0;                                                     \
          const bool past = cmp->C == SQ_CMP_G || cmp->C == SQ_CMP_LE;                                                           \
          loopTest.negate = cmp->C == SQ_CMP_G || cmp->C == SQ_CMP_GE;                                                           \
          loopTest.less = past ? _integer(loopTest.bound) + 1 : _integer(loopTest.bound);                                        \
          loopTest.regBound = loopTest.rhsBound && !loopTest.lhsBound &&                                                         \
                              (cmp->C == SQ_CMP_L || cmp->C == SQ_CMP_G || cmp->C == SQ_CMP_LE || cmp->C == SQ_CMP_GE);          \
        }                                                                                                                        \
        ip = cmp + 2;                                                                                                            \
        SQ_BRANCH_IP(r == (test->op == SQOpcode::JUMP_IF_TRUE), ip + test->W);                                                   \
        SQ_DISPATCH_UNTIMED();                                                                                                   \
      }                                                                                                                          \
    }                                                                                                                            \
    ip = cmp + 1;                                                                                                                \
    goto *dispatch[uint8_t(cmp->op)];                                                                                            \
  }

// COMPOUND_LOCAL: two integers.
constexpr unsigned SQ_FAMILY_COMPOUND_LOCAL_INT = SQ_FORM_ARITH;
#define SQ_SHORT_COMPOUND_LOCAL_INT()                                                                                            \
  {                                                                                                                              \
    SQObjectPtr &local = SK(pi->W);                                                                                              \
    const SQObjectPtr &o2 = SK(pi->B);                                                                                           \
    if (SQ_LIKELY(sq_type(local) == OT_INTEGER) && SQ_LIKELY(sq_type(o2) == OT_INTEGER))                                         \
    {                                                                                                                            \
      bool ok;                                                                                                                   \
      SQInteger r = sq_int_arith(pi->C, _integer(local), _integer(o2), ok);                                                      \
      if (SQ_LIKELY(ok))                                                                                                         \
      {                                                                                                                          \
        local._unVal.nInteger = r;                                                                                               \
        if (pi->A != pi->W) SQ_REFRAME_IF(sq_set_int(SK(pi->A), r, ci, ip));                                                     \
        SQ_DISPATCH_OR_JUMP();                                                                                                   \
      }                                                                                                                          \
    }                                                                                                                            \
  }

// INC_LOCAL: an integer local's step.
constexpr unsigned SQ_FAMILY_INC_LOCAL_INT = SQ_FORM_STEP;
#define SQ_SHORT_INC_LOCAL_INT()                                                                                                 \
  SQObjectPtr &local = SK(pi->W);                                                                                                \
  if (SQ_LIKELY(sq_type(local) == OT_INTEGER))                                                                                   \
  {                                                                                                                              \
    const SQInteger r = SQInteger(SQUnsignedInteger(_integer(local)) + SQUnsignedInteger(int8_t(pi->C)));                        \
    local._unVal.nInteger = r;                                                                                                   \
    if (pi->A != pi->W) SQ_REFRAME_IF(sq_set_int(SK(pi->A), r, ci, ip));                                                         \
    SQ_STEP_DISPATCH_OR_JUMP();                                                                                                  \
  }

// POSTINC_LOCAL: an integer local's step.
constexpr unsigned SQ_FAMILY_POSTINC_LOCAL_INT = SQ_FORM_STEP;
#define SQ_SHORT_POSTINC_LOCAL_INT()                                                                                             \
  SQObjectPtr &local = SK(pi->W), &dst = SK(pi->A);                                                                              \
  if (SQ_LIKELY(sq_type(local) == OT_INTEGER) && SQ_LIKELY(!ISREFCOUNTED(dst._type)))                                            \
  {                                                                                                                              \
    /* dst may be the local itself: the step's store comes last. */                                                              \
    const SQInteger old = _integer(local);                                                                                       \
    dst._type = OT_INTEGER;                                                                                                      \
    dst._unVal.nInteger = old;                                                                                                   \
    const SQInteger stepped = SQInteger(SQUnsignedInteger(old) + SQUnsignedInteger(int8_t(pi->C)));                              \
    local._unVal.nInteger = stepped;                                                                                             \
    SQ_STEP_JUMP_TEST(pi->W, stepped);                                                                                           \
  }                                                                                                                              \
  if (sq_type(SK(pi->W)) == OT_INTEGER)                                                                                          \
  {                                                                                                                              \
    const SQInteger old = _integer(SK(pi->W));                                                                                   \
    SQ_REFRAME_IF(sq_set_int(SK(pi->A), old, ci, ip));                                                                           \
    SQ_REFRAME_IF(sq_set_int(SK(pi->W), SQInteger(SQUnsignedInteger(old) + SQUnsignedInteger(int8_t(pi->C))), ci, ip));          \
    SQ_STEP_DISPATCH_OR_JUMP();                                                                                                  \
  }
