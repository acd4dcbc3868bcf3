// Expressions compile to the exact instruction sequences: assignments,
// constants, calls, member access, literals, operators and their precedence.
// Golden lists are the main function's code without its closing RETURN;
// slot 0 is "this", locals follow in declaration order.
#include "sqCompileSupport.h"

#include <sqState.h>
#include <sqTable.h>

// Adds nothing to the fixture; it groups the expression tests under their own suite name.
class SqCompileExpr : public SqCompileTest
{
};

// The lists fix slot numbers and instruction merging as well as the choice of instruction. In "a =
// b = 2" the two moves become one MOVE_PAIR, and two neighbouring literal loads become LOAD_PAIR,
// so a change to merging or to the order in which temporaries are taken shows up here even if
// scripts still behave the same.
TEST_F(SqCompileExpr, GoldenCode)
{
  // Locals are used in place and temporaries start right above them. With a in slot 1 and b in
  // slot 2, "a = b + 1" loads the 1 into slot 3 and gives "ARITH 1 3 2 43": target a, right
  // operand 3, left operand b, and the character code of '+'. The right operand stands before the
  // left one, which matters when reading the lists for - and /.
  struct Case
  {
    const char *src;
    // An entry is the instruction name followed by its operands, as sq_dump_code writes them.
    // LOAD_FLOAT carries the bit pattern of the float, so 0.5 appears as 1056964608. LOAD_INT64
    // splits its value into a high half in the second operand and an unsigned low half at the end:
    // 5000000000 is 1 * 4294967296 + 705032704, and a value of all one bits appears as -1 and
    // 4294967295.
    Code expected;
  } cases[] = {
      // Assignments.
      {"local a = 1; local b\na = b = 2", {"LOAD_INT 1 1 0 0", "LOAD_NULLS 2 1 0 0", "LOAD_INT 3 2 0 0", "MOVE_PAIR 2 3 1 2"}},
      {"x = 1", {"LOAD 1 0 0 0", "LOAD_INT 2 1 0 0", "SET 1 0 1 2"}},
      {"x <- 1", {"LOAD 1 0 0 0", "LOAD_INT 2 1 0 0", "NEW_SLOT 1 0 1 2"}},
      {"a.b += 2", {"GET_LIT 1 0 0 0", "LOAD 2 1 0 0", "LOAD_INT 3 2 0 0", "COMPOUND_MEMBER 1 65539 2 43"}},
      {"local a\na -= 3", {"LOAD_NULLS 1 1 0 0", "LOAD_INT 2 3 0 0", "COMPOUND_LOCAL 2 1 2 45"}},
      {"local a, b\na = b + 1", {"LOAD_NULLS 1 2 0 0", "LOAD_INT 3 1 0 0", "ARITH 1 3 2 43"}},
      // Constants and enums are loaded, not looked up.
      {"const C = 5\nlocal y = C", {"LOAD_INT 1 5 0 0"}},
      {"const C = 5\nC += 1", {"LOAD_INT 1 5 0 0", "LOAD_INT 2 1 0 0", "COMPOUND_LOCAL 1 1 2 43"}},
      {"const S = \"s\"\nconst F = 0.5\nconst L = 3L\nlocal a = S, b = F, c = L",
       {"LOAD 1 0 0 0", "LOAD_FLOAT 2 1056964608 0 0", "LOAD_INT64 3 0 0 0 3"}},
      {"enum E { A, B = 10, C }\nlocal x = E.A, y = E.B, z = E.C", {"LOAD_INT 1 0 0 0", "LOAD_INT 2 10 0 0", "LOAD_INT 3 1 0 0"}},
      // Small integers go in the instruction; others through literals.
      {"local a = 0x80000000, b = 0xFFFFFFFFFFFFFFFF, c = 0x7FFFFFFF", {"LOAD_PAIR 1 0 2 1", "LOAD_INT 3 2147483647 0 0"}},
      {"local a = \"s\", b = null, c = true, d = false, e = 1.5",
       {"LOAD 1 0 0 0", "LOAD_NULLS 2 1 0 0", "LOAD_BOOL 3 1 0 0", "LOAD_BOOL 4 0 0 0", "LOAD_FLOAT 5 1069547520 0 0"}},
      {"local a = 5000000000L, b = 0xFFFFFFFFFFFFFFFFL, c = -1L",
       {"LOAD_INT64 1 1 0 0 705032704", "LOAD_INT64 2 -1 0 0 4294967295", "LOAD_INT64 3 0 0 0 1", "NEGATE 3 3 0 0"}},
      // Calls.
      {"local f\nf(1, 2)", {"LOAD_NULLS 1 1 0 0", "MOVE 2 0 0 0", "LOAD_INT 3 1 0 0", "LOAD_INT 4 2 0 0", "CALL 2 1 2 3"}},
      {"local o\no.f(1)", {"LOAD_NULLS 1 1 0 0", "GET_CALLEE_LIT 2 0 1 3", "LOAD_INT 4 1 0 0", "CALL 2 2 3 2"}},
      {"local a, f\nf(a)", {"LOAD_NULLS 1 2 0 0", "MOVE_PAIR 3 0 4 1", "CALL 3 2 3 2"}},
      {"f(1 2)", {"GET_CALLEE_LIT 1 0 0 2", "LOAD_INT 3 1 0 0", "LOAD_INT 4 2 0 0", "CALL 1 1 2 3"}},
      {"::print(1)", {"LOAD_ROOT 1 0 0 0", "GET_CALLEE_LIT 1 0 1 2", "LOAD_INT 3 1 0 0", "CALL 1 1 2 2"}},
      {"local t, f\nlocal r = t.x + (f)()",
       {"LOAD_NULLS 1 2 0 0", "GET_LIT 3 0 1 0", "MOVE 4 0 0 0", "CALL 4 2 4 1", "ARITH 3 4 3 43"}},
      {"a.b(1)[2].c()",
       {"GET_LIT 1 0 0 0", "GET_CALLEE_LIT 1 1 1 2", "LOAD_INT 3 1 0 0", "CALL 1 1 2 2", "LOAD_INT 2 2 0 0", "GET 1 1 2 0",
        "GET_CALLEE_LIT 1 2 1 2", "CALL 1 1 2 1"}},
      // Literals.
      {"local a = [1 2 3]",
       {"NEW_ARRAY 1 3 0 0", "LOAD_INT 2 1 0 0", "ARRAY_APPEND 1 2 0 0", "LOAD_INT 2 2 0 0", "ARRAY_APPEND 1 2 0 0",
        "LOAD_INT 2 3 0 0", "ARRAY_APPEND 1 2 0 0"}},
      {"local b = [\"s\", 1,]", {"NEW_ARRAY 1 2 0 0", "ARRAY_APPEND 1 0 255 255", "LOAD_INT 2 1 0 0", "ARRAY_APPEND 1 2 0 0"}},
      {"local t = {a = 1 b = 2}",
       {"NEW_TABLE 1 2 0 0", "LOAD 2 0 0 0", "LOAD_INT 3 1 0 0", "NEW_MEMBER 0 1 2 3", "LOAD 2 1 0 0", "LOAD_INT 3 2 0 0",
        "NEW_MEMBER 0 1 2 3"}},
      {"local t = {}", {"NEW_TABLE 1 0 0 0"}},
      {"local t = {[1] = 2, function f() {}}",
       {"NEW_TABLE 1 2 0 0", "LOAD_INT 2 1 0 0", "LOAD_INT 3 2 0 0", "NEW_MEMBER 0 1 2 3", "LOAD 2 0 0 0", "MAKE_CLOSURE 3 0 0 0",
        "NEW_MEMBER 0 1 2 3"}},
      {"local C = class extends B </ x = 1 /> { static y = 2 </ z = 3 /> function f() {} }",
       {"GET_LIT 1 0 0 0", "NEW_TABLE 2 1 0 0", "LOAD 3 1 0 0", "LOAD_INT 4 1 0 0", "NEW_MEMBER 0 2 3 4", "NEW_CLASS 1 1 2 0",
        "LOAD 2 2 0 0", "LOAD_INT 3 2 0 0", "NEW_MEMBER 2 1 2 3", "NEW_TABLE 2 1 0 0", "LOAD 3 3 0 0", "LOAD_INT 4 3 0 0",
        "NEW_MEMBER 0 2 3 4", "LOAD 3 4 0 0", "MAKE_CLOSURE 4 0 0 0", "NEW_MEMBER 1 1 3 4"}},
      {"local C = class { constructor() {} }",
       {"NEW_CLASS 1 -1 255 0", "LOAD 2 0 0 0", "MAKE_CLOSURE 3 0 0 0", "NEW_MEMBER 0 1 2 3"}},
      // Conditional and short-circuit operators leave one value.
      {"local a, b, c\nlocal r = a ? b : c",
       {"LOAD_NULLS 1 3 0 0", "JUMP_IF_FALSE 1 2 0 0", "MOVE 4 2 0 0", "JUMP 0 1 0 0", "MOVE 4 3 0 0"}},
      {"local a, b\nlocal r = a || b", {"LOAD_NULLS 1 2 0 0", "OR 3 2 1 0", "MOVE 3 1 0 0", "MOVE 3 2 0 0"}},
      {"local a, b\nlocal r = a && b", {"LOAD_NULLS 1 2 0 0", "AND 3 2 1 0", "MOVE 3 1 0 0", "MOVE 3 2 0 0"}},
      {"local a, b, c\nlocal r = a || b || c",
       {"LOAD_NULLS 1 3 0 0", "OR 4 5 1 0", "MOVE 4 1 0 0", "OR 5 2 2 0", "MOVE 5 2 0 0", "MOVE 5 3 0 0", "MOVE 4 5 0 0"}},
      // Operators, their codes and precedence.
      {"local a, b\nlocal r = a in b, s = a instanceof b", {"LOAD_NULLS 1 2 0 0", "HAS_KEY 3 2 1 0", "INSTANCE_OF 4 2 1 0"}},
      {"local a, b\nlocal r = a & b | a ^ b", {"LOAD_NULLS 1 2 0 0", "BITWISE 3 2 1 0", "BITWISE 4 2 1 3", "BITWISE 3 4 3 2"}},
      {"local a, b\nlocal r = a << b >> a >>> b",
       {"LOAD_NULLS 1 2 0 0", "BITWISE 3 2 1 4", "BITWISE 3 1 3 5", "BITWISE 3 2 3 6"}},
      {"local a, b\nlocal r = a < b == b > a", {"LOAD_NULLS 1 2 0 0", "COMPARE 3 2 1 3", "EQUAL 3 2 3 0", "COMPARE 3 1 3 0"}},
      {"local a, b\nlocal r = a >= b != a <= b",
       {"LOAD_NULLS 1 2 0 0", "COMPARE 3 2 1 2", "NOT_EQUAL 3 1 3 0", "COMPARE 3 2 3 4"}},
      {"local a, b\nlocal r = a - b * a / b % a + b",
       {"LOAD_NULLS 1 2 0 0", "ARITH 3 1 2 42", "ARITH 3 2 3 47", "ARITH 3 1 3 37", "ARITH 3 3 1 45", "ARITH 3 2 3 43"}},
      {"local a, b\nlocal r = a & b == a", {"LOAD_NULLS 1 2 0 0", "EQUAL 3 1 2 0", "BITWISE 3 3 1 0"}},
      {"local a\nlocal r = a == \"s\"", {"LOAD_NULLS 1 1 0 0", "EQUAL 2 0 1 255"}},
      {"local x\nlocal y = typeof clone -x, z = !~x",
       {"LOAD_NULLS 1 1 0 0", "NEGATE 2 1 0 0", "CLONE 2 2 0 0", "TYPEOF 2 2 0 0", "BIT_NOT 3 1 0 0", "NOT 3 3 0 0"}},
      {"local y = -a.b", {"GET_LIT 1 0 0 0", "GET_LIT 1 1 1 0", "NEGATE 1 1 0 0"}},
      {"local g\nlocal r = resume g", {"LOAD_NULLS 1 1 0 0", "RESUME 2 1 0 0"}},
      {"local d, t\nlocal r = delegate d : t", {"LOAD_NULLS 1 2 0 0", "SET_DELEGATE 3 2 1 0"}},
      {"local p = parent, q = this.parent, r = ::parent",
       {"GET_PARENT 1 0 0 0", "GET_PARENT 2 0 0 0", "LOAD_ROOT 3 0 0 0", "GET_PARENT 3 3 0 0"}},
      // Increments, deletes and the member-only operand.
      {"local a\n++a.b.c", {"LOAD_NULLS 1 1 0 0", "GET_LIT 2 0 1 0", "LOAD 3 1 0 0", "INC_MEMBER 2 2 3 1"}},
      {"local a\na.b--", {"LOAD_NULLS 1 1 0 0", "LOAD 2 0 0 0", "POSTINC_MEMBER 2 1 2 255"}},
      {"local i\ni++\n--i", {"LOAD_NULLS 1 1 0 0", "POSTINC_LOCAL 2 1 0 1", "INC_LOCAL 2 1 0 255"}},
      {"local i\ni\n++i", {"LOAD_NULLS 1 1 0 0", "INC_LOCAL 2 1 0 1"}},
      {"local a\ndelete a.b", {"LOAD_NULLS 1 1 0 0", "LOAD 2 0 0 0", "DELETE_SLOT 2 1 2 0"}},
      // A postfix result is a plain value; an increment on the next line is
      // the next statement, so the member before it is read.
      {"++p++", {"LOAD 1 0 0 0", "POSTINC_MEMBER 1 0 1 1", "INC_LOCAL 1 1 0 1"}},
      {"local x\nx = t.v\n++x",
       {"LOAD_NULLS 1 1 0 0", "GET_LIT 2 0 0 0", "GET_LIT 2 1 2 0", "MOVE 1 2 0 0", "INC_LOCAL 2 1 0 1"}},
      {"delete a.b\n--c", {"GET_LIT 1 0 0 0", "LOAD 2 1 0 0", "DELETE_SLOT 1 1 2 0", "LOAD 1 2 0 0", "INC_MEMBER 1 0 1 255"}},
      {"local a\ndelete a[1]", {"LOAD_NULLS 1 1 0 0", "LOAD_INT 2 1 0 0", "DELETE_SLOT 2 1 2 0"}},
      // The index of a table entry on a new line after a comma.
      {"t <- {a = x,\n[1] = 2}",
       {"LOAD 1 0 0 0", "NEW_TABLE 2 2 0 0", "LOAD_PAIR 3 1 4 2", "GET 4 0 4 0", "NEW_MEMBER 0 2 3 4", "LOAD_INT 3 1 0 0",
        "LOAD_INT 4 2 0 0", "NEW_MEMBER 0 2 3 4", "NEW_SLOT 1 0 1 2"}},
  };
  // The cases run in order on one VM, and constants stay defined from one to the next. After the
  // first "const C = 5", a later case that reads a bare C would load 5 instead of looking the name
  // up on "this", so names used for constants should not be reused as globals further down the
  // table.
  for (const Case &c : cases) EXPECT_EQ(code(c.src), c.expected) << c.src;
}

TEST_F(SqCompileExpr, ConstantsPersistInTheSharedState)
{
  ASSERT_TRUE(compile("const A = 1\nenum E { X = \"x\", Y }").ok);
  SQObjectPtr val;
  // Asserted and not just expected, because val is read as an integer on the next line and holds
  // nothing useful if the lookup failed.
  ASSERT_TRUE(_table(ss->_consts)->Get(str("A"), val));
  EXPECT_EQ(_integer(val), 1);
  ASSERT_TRUE(_table(ss->_consts)->Get(str("E"), val));
  // An enum is stored as one entry whose value is a table of its members, in the same table as
  // plain constants. A const and an enum of the same name would therefore share a key.
  ASSERT_EQ(sq_type(val), OT_TABLE);
  SQObjectPtr y;
  ASSERT_TRUE(_table(val)->Get(str("Y"), y));
  EXPECT_EQ(_integer(y), 0) << "an explicit value does not move the counter";
  // The integer is built into the instruction, while the string "x" goes through literal 0 of the
  // new function. Neither name leaves a lookup in the code.
  EXPECT_EQ(code("local a = A, y = E.X"), (Code{"LOAD_INT 1 1 0 0", "LOAD 2 0 0 0"})) << "seen by later compilations";
  // Since values are copied into the code, redefining A affects what is compiled from here on; the
  // "LOAD_INT 1 1 0 0" produced above has its 1 built in.
  ASSERT_TRUE(compile("const A = 2").ok);
  EXPECT_EQ(code("local a = A"), (Code{"LOAD_INT 1 2 0 0"})) << "a constant may be redefined";
}

TEST_F(SqCompileExpr, FunctionsOuterValuesAndTailCalls)
{
  // One source covers four things: a capture from the enclosing function (y), a capture of a name
  // it does not know (z), a call returned from a function, and the same call returned from the
  // compilation unit.
  Outcome o = compile("local y = 1\n"
                      "local f = function(x) : (y, z) { return x + y }\n"
                      "function g(x) { return h(x) }\n"
                      "return h(1)");
  ASSERT_TRUE(o.ok) << o.error;
  // Unlike code(), this dump keeps the closing RETURN, so two appear: the script's own with its
  // value in slot 3, and the closing one, where 255 stands for no value. In "CALL 3 3 4 2" the
  // count of 2 covers "this" in slot 4 and the argument in slot 5.
  EXPECT_EQ(sq_dump_code(o.main()),
            (Code{"LOAD_INT 1 1 0 0", "MAKE_CLOSURE 2 0 0 0", "LOAD 3 0 0 0", "MAKE_CLOSURE 4 1 0 0", "NEW_SLOT 3 0 3 4",
                  "GET_CALLEE_LIT 3 1 0 4", "LOAD_INT 5 1 0 0", "CALL 3 3 4 2", "RETURN 1 3 0 0", "RETURN 255 0 0 0"}))
      << "the compilation unit keeps CALL";
  const SQFunctionProto *f = o.nested(0);
  EXPECT_EQ(sq_type(f->_name), OT_NULL) << "a function literal has no name";
  ASSERT_EQ(f->_noutervalues, 2);
  // The kind is settled when the function is compiled. y is a local of the enclosing function, so
  // its source is slot 1; z is not found there and is recorded as a global.
  EXPECT_EQ(f->_outervalues[0].kind, SQ_OUTER_LOCAL);
  EXPECT_EQ(_integer(f->_outervalues[0].src), 1);
  EXPECT_EQ(f->_outervalues[1].kind, SQ_OUTER_GLOBAL);
  // x is in slot 1, so the captured y is loaded into the first free slot, 2, at the point of use.
  // z is captured but not used, and no load is produced for it.
  EXPECT_EQ(sq_dump_code(f), (Code{"LOAD_OUTER 2 0 0 0", "ARITH 2 2 1 43", "RETURN 1 2 0 0", "RETURN 255 0 0 0"}));
  const SQFunctionProto *g = o.nested(1);
  EXPECT_STREQ(_stringval(g->_name), "g");
  // A returned call becomes TAIL_CALL inside a function, yet the RETURN that reads its result slot
  // is still produced after it.
  EXPECT_EQ(sq_dump_code(g),
            (Code{"GET_CALLEE_LIT 2 0 0 3", "MOVE 4 1 0 0", "TAIL_CALL 2 2 3 2", "RETURN 1 2 0 0", "RETURN 255 0 0 0"}));

  // vargv and vargc have instructions of their own, and "..." reserves no slot: the first
  // temporary here is slot 1, directly above "this".
  o = compile("function f(...) { return vargv[vargc - 1] }");
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_TRUE(o.nested(0)->_varparams);
  EXPECT_EQ(sq_dump_code(o.nested(0)), (Code{"VARARG_COUNT 1 0 0 0", "LOAD_INT 2 1 0 0", "ARITH 1 2 1 45", "VARARG_GET 1 1 0 0",
                                             "RETURN 1 1 0 0", "RETURN 255 0 0 0"}));
}

TEST_F(SqCompileExpr, ModifyingAnOuterValueOrConstantOnlyChangesItsCopy)
{
  // Compound assignments and increments are allowed and work on the loaded copy.
  Outcome o = compile("local y = 1\nlocal f = function() : (y) { y += 2; y++ }");
  // Plain "=" on a captured value is rejected with "free variables cannot be modified", so these
  // two forms have to be tested apart from it.
  ASSERT_TRUE(o.ok) << o.error;
  // LOAD_OUTER appears twice because each use fetches the captured value again. With y captured as
  // 1, "y += 2" makes slot 1 hold 3, then the second load puts 1 back before the increment, so the
  // two statements do not add up.
  EXPECT_EQ(sq_dump_code(o.nested(0)), (Code{"LOAD_OUTER 1 0 0 0", "LOAD_INT 2 2 0 0", "COMPOUND_LOCAL 1 1 2 43",
                                             "LOAD_OUTER 1 0 0 0", "POSTINC_LOCAL 1 1 0 1", "RETURN 255 0 0 0"}));
}
