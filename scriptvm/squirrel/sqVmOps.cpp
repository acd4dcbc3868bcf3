// The value operations of the execute loop: arithmetic with the numeric mixing
// rules, bitwise operators, comparison and equality, negation, increments,
// string concatenation, string conversion and typeof.
//
// Integer results wrap in 64-bit two's complement; every conversion and shift
// below is written so that no input reaches undefined behaviour.
#include "sqOpcodes.h"
#include "sqState.h"
#include "sqString.h"
#include "sqTable.h"
#include "sqVm.h"

#include <float.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

namespace
{
// A 64-bit integer result of '+', '-', '*', '/' or '%'; a zero divisor gives 0
// and sets `divzero`.
template<typename T> T sq_int_op(SQUnsignedInteger op, T a, T b, bool &divzero)
{
  // Signed overflow is undefined in C++, so the sums are done unsigned and converted back. The
  // largest value plus 1 thus gives the most negative one.
  typedef uint64_t U;
  switch (op)
  {
    case '+':
      return T(U(a) + U(b));
    case '-':
      return T(U(a) - U(b));
    case '*':
      return T(U(a) * U(b));
    case '/':
      if (b == 0)
      {
        divzero = true;
        return 0;
      }
      if (b == -1) return T(U(0) - U(a)); // the most negative value wraps to itself
      // Division truncates toward zero and the remainder takes the sign of the dividend: -7 / 2 is
      // -3 and -7 % 2 is -1.
      return a / b;
    case '%':
      if (b == 0)
      {
        divzero = true;
        return 0;
      }
      // The answer is 0 for any a, but computing it for the most negative value would overflow
      // just as the division would.
      if (b == -1) return 0;
      return a % b;
    default:
      return 0;
  }
}

// Rounds an extended-precision result to a float; out-of-range values become
// infinities (the conversion itself would be undefined).
SQFloat sq_round_float(long double r)
{
  // The range is tested before the cast. A NaN fails both comparisons and passes through as a NaN.
  if (r > (long double)FLT_MAX) return HUGE_VALF;
  if (r < -(long double)FLT_MAX) return -HUGE_VALF;
  return SQFloat(r);
}

long double sq_extended(const SQObjectPtr &o)
{
  // Callers check that the operand is numeric first; anything that is not one of the two integer
  // types is read as a float.
  switch (sq_type(o))
  {
    case OT_INTEGER:
      return (long double)_integer(o);
    case OT_INT64:
      return (long double)_int64(o);
    default:
      return (long double)_float(o);
  }
}

SQInt64 sq_as_int64(const SQObjectPtr &o)
{
  // Widens a plain integer for mixed arithmetic. Floats must be sorted out beforehand, as ARITH_OP
  // and ObjCmp do.
  return sq_type(o) == OT_INT64 ? _int64(o) : SQInt64(_integer(o));
}

template<typename T> T sq_bitwise(SQUnsignedInteger op, T a, T b, bool &ok)
{
  typedef uint64_t U;
  // The count is taken modulo 64, since shifting by 64 or more is undefined. A count of 65 shifts
  // by 1, and -1 shifts by 63.
  const unsigned s = unsigned(U(b) & 63);
  ok = true;
  switch (op)
  {
    case SQ_BW_AND:
      return a & b;
    case SQ_BW_OR:
      return a | b;
    case SQ_BW_XOR:
      return a ^ b;
    case SQ_BW_SHIFTL:
      return T(U(a) << s);
    case SQ_BW_SHIFTR:
      return a >> s; // arithmetic on signed values
    case SQ_BW_USHIFTR:
      // Zeros come in from the left, so -1 shifted by 60 gives 15, where the arithmetic shift
      // would give -1.
      return T(U(a) >> s);
    default:
      ok = false;
      return 0;
  }
}

// Compares an integer value with a float exactly; NaN is unordered.
enum SQOrder
{
  SQ_LESS = -1,
  SQ_EQUAL = 0,
  SQ_GREATER = 1,
  SQ_UNORDERED = 2
};
SQOrder sq_mixed_order(const SQObjectPtr &o1, const SQObjectPtr &o2)
{
  // Converting the integer to a float would lose digits: 16777217 would become 16777216 and
  // compare equal to that float. In extended precision it stays greater.
  const long double a = sq_extended(o1), b = sq_extended(o2);
  // A NaN is the one value that differs from itself.
  if (a != a || b != b) return SQ_UNORDERED;
  return a < b ? SQ_LESS : (a > b ? SQ_GREATER : SQ_EQUAL);
}

bool sq_mixed_with_float(SQObjectType t1, SQObjectType t2)
{
  // The numeric types share a flag bit, so the AND is nonzero only if both operands are numbers.
  // Two floats give false here because their types are equal.
  return t1 != t2 && (t1 & t2 & SQOBJECT_NUMERIC) && (t1 == OT_FLOAT || t2 == OT_FLOAT);
}
} // namespace

bool SQVM::ARITH_OP(SQUnsignedInteger op, SQObjectPtr &trg, const SQObjectPtr &o1, const SQObjectPtr &o2)
{
  const SQObjectType t1 = sq_type(o1), t2 = sq_type(o2);
  if (t1 & t2 & SQOBJECT_NUMERIC)
  {
    bool divzero = false;
    // One float operand makes the result a float: 1 / 2.0 is 0.5, while 1 / 2 is 0.
    if (t1 == OT_FLOAT || t2 == OT_FLOAT)
    {
      const long double a = sq_extended(o1), b = sq_extended(o2);
      long double r;
      switch (op)
      {
        case '+':
          r = a + b;
          break;
        case '-':
          r = a - b;
          break;
        case '*':
          r = a * b;
          break;
        case '/':
        case '%':
          // Division by zero records an error but still returns true with a result of 0, so the
          // operation counts as done. A NaN divisor is treated the same way.
          if (b == 0 || b != b)
          {
            Raise_Error("float division by zero");
            trg = SQFloat(0);
            return true;
          }
          r = op == '/' ? a / b : fmodl(a, b);
          break;
        default:
          r = 0;
          break;
      }
      trg = sq_round_float(r);
      return true;
    }
    // If either side is a 64-bit object, the other is widened and the result has that type too.
    if (t1 == OT_INT64 || t2 == OT_INT64)
    {
      SQInt64 r = sq_int_op<SQInt64>(op, sq_as_int64(o1), sq_as_int64(o2), divzero);
      if (divzero) Raise_Error("integer division by zero");
      trg = r;
      return true;
    }
    SQInteger r = sq_int_op<SQInteger>(op, _integer(o1), _integer(o2), divzero);
    if (divzero) Raise_Error("integer division by zero");
    trg = r;
    return true;
  }
  // Two numbers have been dealt with above, so one string operand is enough to make '+' a
  // concatenation: "1" + 2 gives "12".
  if (op == '+' && (t1 == OT_STRING || t2 == OT_STRING)) return StringCat(o1, o2, trg);
  if (!ArithMetaMethod(SQInteger(op), o1, o2, trg))
  {
    if (metaFailed) return false;
    // The message uses the types saved at the top, because o1 and o2 may point into a stack that
    // the metamethod call has moved.
    Raise_Error("arith op %c on between '%s' and '%s'", int(op), IdType2Name(t1), IdType2Name(t2));
    return false;
  }
  return true;
}

bool SQVM::BW_OP(SQUnsignedInteger op, SQObjectPtr &trg, const SQObjectPtr &o1, const SQObjectPtr &o2)
{
  // Both operands must be plain integers. There is no conversion from floats or 64-bit objects,
  // and no metamethod is tried.
  if (sq_type(o1) != OT_INTEGER || sq_type(o2) != OT_INTEGER)
  {
    Raise_Error("bitwise op between '%s' and '%s'", GetTypeName(o1), GetTypeName(o2));
    return false;
  }
  bool ok;
  SQInteger r = sq_bitwise<SQInteger>(op, _integer(o1), _integer(o2), ok);
  if (!ok)
  {
    Raise_Error("internal vm error bitwise op failed");
    return false;
  }
  trg = r;
  return true;
}

bool SQVM::BW_OP64(SQUnsignedInteger op, SQObjectPtr &trg, const SQObjectPtr &o1, const SQObjectPtr &o2)
{
  // Mixing with a plain integer is refused here, unlike in ARITH_OP, which widens it.
  if (sq_type(o1) != OT_INT64 || sq_type(o2) != OT_INT64)
  {
    Raise_Error("bitwise op between '%s' and '%s'", GetTypeName(o1), GetTypeName(o2));
    return false;
  }
  bool ok;
  SQInt64 r = sq_bitwise<SQInt64>(op, _int64(o1), _int64(o2), ok);
  if (!ok)
  {
    Raise_Error("internal vm error bitwise op64 failed");
    return false;
  }
  trg = r;
  return true;
}

bool SQVM::ObjCmp(const SQObjectPtr &o1, const SQObjectPtr &o2, SQInteger &result)
{
  const SQObjectType t1 = sq_type(o1), t2 = sq_type(o2);
  if (t1 == t2)
  {
    // These are compared by number before the raw test below; IsEqual also keeps this type away
    // from raw comparison.
    if (t1 == OT_INT64)
    {
      result = _int64(o1) < _int64(o2) ? -1 : (_int64(o1) > _int64(o2) ? 1 : 0);
      return true;
    }
    // An object compared with itself is equal at once, without calling its _cmp.
    if (_rawval(o1) == _rawval(o2))
    {
      result = 0;
      return true;
    }
    switch (t1)
    {
      case OT_INTEGER:
        result = _integer(o1) < _integer(o2) ? -1 : (_integer(o1) > _integer(o2) ? 1 : 0);
        return true;
      case OT_FLOAT:
        result = _float(o1) < _float(o2) ? -1 : 1;
        return true;
      case OT_STRING:
      {
        int c = strcmp(_stringval(o1), _stringval(o2));
        // strcmp promises only the sign of its result, so it is reduced to -1, 0 or 1.
        result = c < 0 ? -1 : (c > 0 ? 1 : 0);
        return true;
      }
      case OT_TABLE:
      case OT_USERDATA:
      case OT_INSTANCE:
        if (_delegable(o1)->_delegate)
        {
          SQObjectPtr a = o1, b = o2, res;
          Reserve(2);
          Push(a);
          Push(b);
          // The left operand's _cmp decides. It has to return an integer, whose sign is what
          // CMP_OP looks at.
          const MetaResult r = TryMetaMethod(_delegable(a), MT_CMP, 2, res);
          if (r == MM_FAILED) return false;
          if (r == MM_DONE)
          {
            if (sq_type(res) != OT_INTEGER)
            {
              Raise_CompareError(a, b);
              return false;
            }
            result = _integer(res);
            return true;
          }
          // Without a usable _cmp, different objects are ordered by their raw values, which says
          // nothing about their contents. The copies are compared, since the call may have moved
          // the stack.
          result = _rawval(a) < _rawval(b) ? -1 : 1;
          return true;
        }
        [[fallthrough]];
      default:
        result = _rawval(o1) < _rawval(o2) ? -1 : 1;
        return true;
    }
  }
  if (t1 & t2 & SQOBJECT_NUMERIC)
  {
    if (t1 == OT_FLOAT || t2 == OT_FLOAT)
    {
      // An integer against a NaN is unordered: never equal (1 == nan is false).
      SQOrder ord = sq_mixed_order(o1, o2);
      // Reporting 1 keeps IsEqual from calling the pair equal. CMP_OP filters this case out before
      // it gets here, or `>` would come out true.
      result = ord == SQ_UNORDERED ? 1 : SQInteger(ord);
      return true;
    }
    const SQInt64 a = sq_as_int64(o1), b = sq_as_int64(o2);
    result = a < b ? -1 : (a > b ? 1 : 0);
    return true;
  }
  // Null sorts below everything else, so comparing any value with null gives an answer and not an
  // error.
  if (t1 == OT_NULL)
  {
    result = -1;
    return true;
  }
  if (t2 == OT_NULL)
  {
    result = 1;
    return true;
  }
  Raise_CompareError(o1, o2);
  return false;
}

bool SQVM::CMP_OP(SQUnsignedInteger op, const SQObjectPtr &o1, const SQObjectPtr &o2, SQObjectPtr &res)
{
  // An integer and a NaN are unordered: every comparison is false.
  if (sq_mixed_with_float(sq_type(o1), sq_type(o2)) && sq_mixed_order(o1, o2) == SQ_UNORDERED)
  {
    res = false;
    return true;
  }
  SQInteger r;
  if (!ObjCmp(o1, o2, r)) return false;
  switch (op)
  {
    case SQ_CMP_G:
      res = r > 0;
      return true;
    case SQ_CMP_GE:
      res = r >= 0;
      return true;
    case SQ_CMP_L:
      res = r < 0;
      return true;
    case SQ_CMP_LE:
      res = r <= 0;
      return true;
    default:
      res = false;
      return true;
  }
}

bool SQVM::IsEqual(const SQObjectPtr &o1, const SQObjectPtr &o2, bool &res)
{
  const SQObjectType t1 = sq_type(o1), t2 = sq_type(o2);
  // Values of one type are compared raw and _cmp is not called, so two tables with the same
  // contents are still different.
  if (t1 == t2 && t1 != OT_INT64)
    res = _rawval(o1) == _rawval(o2);
  else if (t1 & t2 & SQOBJECT_NUMERIC)
  {
    SQInteger r;
    // The return value can be ignored because ObjCmp sets r and succeeds for every pair of
    // numbers. 1 and 1.0 are equal here.
    ObjCmp(o1, o2, r);
    res = r == 0;
  }
  else
    res = false;
  return true;
}

bool SQVM::NEG_OP(SQObjectPtr &trg, const SQObjectPtr &o)
{
  switch (sq_type(o))
  {
    case OT_INTEGER:
      // Negating through unsigned lets the most negative value wrap to itself without overflow.
      trg = SQInteger(SQUnsignedInteger(0) - SQUnsignedInteger(_integer(o)));
      return true;
    case OT_INT64:
      trg = SQInt64(uint64_t(0) - uint64_t(_int64(o)));
      return true;
    case OT_FLOAT:
      trg = SQFloat(-_float(o));
      return true;
    case OT_TABLE:
    case OT_USERDATA:
    case OT_INSTANCE:
      if (_delegable(o)->_delegate)
      {
        SQObjectPtr a = o;
        Reserve(1);
        Push(a);
        // The result goes to tempReg first, so trg is not written unless the metamethod succeeds.
        const MetaResult r = TryMetaMethod(_delegable(a), MT_UNM, 1, tempReg);
        if (r == MM_DONE)
        {
          trg = tempReg;
          return true;
        }
        if (r == MM_FAILED) return false;
        Raise_Error("attempt to negate a %s", GetTypeName(a));
        return false;
      }
      [[fallthrough]];
    default:
      Raise_Error("attempt to negate a %s", GetTypeName(o));
      return false;
  }
}

void SQVM::ToString(const SQObjectPtr &o, SQObjectPtr &res)
{
  char buf[64];
  switch (sq_type(o))
  {
    case OT_STRING:
      res = o;
      return;
    case OT_FLOAT:
      // %g keeps six significant digits, so 1234567.0 prints as 1.23457e+06.
      snprintf(buf, sizeof(buf), "%g", double(_float(o)));
      break;
    case OT_INTEGER:
      snprintf(buf, sizeof(buf), "%lld", (long long)_integer(o));
      break;
    case OT_INT64:
      snprintf(buf, sizeof(buf), "%lld", (long long)_int64(o));
      break;
    case OT_BOOL:
      snprintf(buf, sizeof(buf), "%s", _integer(o) ? "true" : "false");
      break;
    case OT_TABLE:
    case OT_USERDATA:
    case OT_INSTANCE:
      if (_delegable(o)->_delegate)
      {
        SQObjectPtr a = o, r;
        Reserve(1);
        Push(a);
        // A missing _tostring, a failed one and one that returns something other than a string all
        // lead to the default text with type name and address.
        if (CallMetaMethod(_delegable(a), MT_TOSTRING, 1, r) && sq_type(r) == OT_STRING)
        {
          res = r;
          return;
        }
        snprintf(buf, sizeof(buf), "(%s : 0x%p)", GetTypeName(a), static_cast<void *>(_refcounted(a)));
        break;
      }
      [[fallthrough]];
    default:
      snprintf(buf, sizeof(buf), "(%s : 0x%p)", GetTypeName(o), static_cast<void *>(_refcounted(o)));
      break;
  }
  res = SQString::Create(sharedState, buf);
}

bool SQVM::StringCat(const SQObjectPtr &str, const SQObjectPtr &obj, SQObjectPtr &dest)
{
  SQObjectPtr a, b;
  {
    // The second operand is copied before the first is converted, because a _tostring called for
    // the first may move the stack that obj points into.
    SQObjectPtr o2 = obj;
    ToString(str, a);
    ToString(o2, b);
  }
  // Joined straight into the new string: a long one built by repeated
  // appends was copied twice on every step through a scratch buffer.
  dest = SQString::CreateJoined(sharedState, _stringval(a), _string(a)->_len, _stringval(b), _string(b)->_len);
  return true;
}

void SQVM::TypeOf(const SQObjectPtr &obj1, SQObjectPtr &dest)
{
  if (is_delegable(obj1) && _delegable(obj1)->_delegate)
  {
    SQObjectPtr a = obj1;
    Reserve(1);
    Push(a);
    // The result of _typeof is passed on as it is, whatever its type. If the call does not
    // succeed, the built-in type name is used.
    if (CallMetaMethod(_delegable(a), MT_TYPEOF, 1, dest)) return;
    dest = SQString::Create(sharedState, GetTypeName(a));
    return;
  }
  dest = SQString::Create(sharedState, GetTypeName(obj1));
}

bool SQVM::LOCAL_INC(SQUnsignedInteger op, SQObjectPtr &target, SQObjectPtr &local, const SQObjectPtr &incr)
{
  // The prefix form: the expression and the local both end up with the new value. On failure the
  // local is not assigned.
  if (!ARITH_OP(op, target, local, incr)) return false;
  local = target;
  return true;
}

bool SQVM::PLOCAL_INC(SQUnsignedInteger op, SQObjectPtr &target, SQObjectPtr &local, const SQObjectPtr &incr)
{
  // The postfix form needs a temporary so that the old value can still be handed out. With local 5
  // and incr 1, target becomes 5 and local 6.
  SQObjectPtr trg;
  if (!ARITH_OP(op, trg, local, incr)) return false;
  target = local;
  local = trg;
  return true;
}

bool SQVM::DerefInc(SQUnsignedInteger op, SQObjectPtr &target, const SQObjectPtr &self, const SQObjectPtr &key,
                    const SQObjectPtr &incr, bool postfix)
{
  // Both Get and Set may run metamethods, so these copies have to last through the whole read,
  // compute and store sequence.
  SQObjectPtr tself = self, tkey = key, tincr = incr, tmp, res;
  if (!Get(tself, tkey, tmp, false, true))
  {
    Raise_LookupError(tkey);
    return false;
  }
  if (!ARITH_OP(op, res, tmp, tincr)) return false;
  // A store that fails is an error: the compound assignment did not happen.
  if (!Set(tself, tkey, res, true))
  {
    Raise_LookupError(tkey);
    return false;
  }
  // For a slot holding 5 and an increment of 2, the slot now holds 7; the postfix form returns 5
  // and the other form 7.
  target = postfix ? tmp : res;
  return true;
}
