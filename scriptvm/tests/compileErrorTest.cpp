// Compile errors: every message with the line and column the compiler error
// handler receives, the raise-error switch, the limits (slots, nesting), and
// that a failed compilation leaves nothing behind.
#include "sqCompileSupport.h"

#include <sqState.h>
#include <sqTable.h>

#include <string>

using namespace std::string_literals;

// The empty subclass gives these tests a suite name of their own, while v, ss, str() and compile()
// are inherited from the fixture.
class SqCompileError : public SqCompileTest
{
};

TEST_F(SqCompileError, MessagesLinesAndColumns)
{
  struct Case
  {
    // Held as std::string because one source carries an embedded NUL, written with the s suffix. A
    // plain C string would end at that NUL and hide it from the compiler.
    std::string src;
    std::string error;
    SQInteger line, column;
  } cases[] = {
      // Expressions.
      {"(1", "expected ')'", 1, 2},
      {"x[1", "expected ']'", 1, 3},
      {"a ? b c", "expected ':'", 1, 7},
      {"t <- {a 1}", "expected '='", 1, 9},
      {"a.1", "expected 'IDENTIFIER'", 1, 3},
      {"x = )", "expression expected", 1, 5},
      {"{ x = 1", "expression expected", 1, 7},
      {"f(1,)", "expression expected, found ')'", 1, 5},
      {"1 = 2", "can't assign expression", 1, 3},
      {"x + a.b = 1", "can't assign expression", 1, 9},
      {"-a.b = 1", "can't assign expression", 1, 6},
      {"(a.b) = 1", "can't assign expression", 1, 7},
      {"const C = 5\nC = 1", "free variables cannot be modified", 2, 6},
      {"const C = 5\nC <- 1", "free variables cannot be modified", 2, 7},
      {"local y\nlocal f = function() : (y) { y = 1 }", "free variables cannot be modified", 2, 37},
      {"local x\nx <- 1", "can't 'create' a local slot", 2, 7},
      {"t <- {a = x\n[1] = 2}", "cannot brake deref/or comma needed after [exp]=exp slot declaration", 2, 2},
      {"x\n[1]", "cannot brake deref/or comma needed after [exp]=exp slot declaration", 2, 2},
      {"x.parent = 1", "parent cannot be set", 1, 10},
      {"delete x.parent", "parent cannot be set", 1, 15},
      {"delete f()", "can't delete an expression", 1, 10},
      {"local a\ndelete a", "cannot delete a local", 2, 9},
      {"p++ = 1", "can't assign expression", 1, 5},
      {"delete p++", "can't delete an expression", 1, 10},
      {"enum E { A }\nlocal x = E.B", "invalid constant [E.B]", 2, 14},
      {"enum E { A }\nlocal x = E", "expected '.'", 2, 12},
      // Statements.
      {"x = 1 y = 2", "end of statement expected (; or lf)", 1, 7},
      {"if (a) { b() } c()", "end of statement expected (; or lf)", 1, 16},
      {"switch (x) { case 1: a() case 2: b() }", "end of statement expected (; or lf)", 1, 29},
      {"break", "'break' has to be in a loop block", 1, 5},
      {"continue", "'continue' has to be in a loop block", 1, 8},
      {"switch (x) { case 1: continue }", "'continue' has to be in a loop block", 1, 29},
      {"class 1 {}", "invalid class name", 1, 9},
      {"local A\nclass A {}", "cannot create a class in a local with the syntax(class <local>)", 2, 10},
      {"const X = -1", "scalar expected : integer,float or string", 1, 11},
      {"enum E { A = x }", "scalar expected : integer,float or string", 1, 14},
      {"enum E { 1 }", "expected 'IDENTIFIER'", 1, 10},
      {"do a(); while (x)", "expected 'while'", 1, 7},
      {"foreach (v t) {}", "expected 'in'", 1, 12},
      {"try {} x", "expected 'catch'", 1, 8},
      {"local function f() {}", "expected 'IDENTIFIER'", 1, 14},
      {"x <- class x", "expected '{'", 1, 12},
      {"function f {}", "expected '('", 1, 12},
      {"switch (x) { default: case 1: }", "expected '}'", 1, 26},
      {"for (a b)", "expected ';'", 1, 8},
      {"function f(... x) {}", "expected ')'", 1, 16},
      {"function f(a b) {}", "expected ')' or ','", 1, 14},
      {"local f = function() : (a b) {}", "expected ')' or ','", 1, 27},
      {"function f(a, b = 1, c) {}", "expected '='", 1, 23},
      {"function f(a = 1, ...) {}", "function with default parameters cannot have variable number of parameters", 1, 21},
      // Lexer errors reach the handler with the lexer's position.
      {"x = 'ab'", "constant too long", 1, 8},
      {"x = 1\0"s, "unexpected character(control)", 1, 4},
      {"x = 18446744073709551616", "integer number too large", 1, 24},
  };
  // The cases share one VM, and constants outlive the compilation that defined them. Once a case
  // has declared C or E, a later source that uses the bare name gets the constant, so a new case
  // needing an ordinary variable should pick another name.
  for (const Case &c : cases)
  {
    Outcome o = compile(c.src);
    EXPECT_FALSE(o.ok) << c.src;
    EXPECT_EQ(o.error, c.error) << c.src;
    // The text passed to the handler and the text kept as the last error travel separately, so
    // both are compared; the next test has the second set while the first stays silent.
    EXPECT_EQ(o.lastError, c.error) << c.src;
    EXPECT_EQ(o.line, c.line) << c.src;
    EXPECT_EQ(o.column, c.column) << c.src;
    EXPECT_EQ(o.source, "test.nut");
    // One report per source shows that parsing stops at the first error and does not go on to
    // report what follows from it.
    EXPECT_EQ(o.reports, 1);
  }
}

TEST_F(SqCompileError, RaiseErrorSwitchAndSourceName)
{
  // The second argument asks for line information and the third is the raise switch. Turning it
  // off silences the handler, but the compilation still fails and still records its message.
  Outcome o = compile("x = ", false, false);
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.reports, 0) << "no handler call without raising";
  EXPECT_EQ(o.lastError, "expression expected");

  o = compile("x = ", false, true, nullptr);
  EXPECT_EQ(o.reports, 1);
  EXPECT_EQ(o.source, "unknown");

  // Here raising stays on and the missing handler alone accounts for the zero. This step comes
  // last because the VM keeps the null handler, so the report expected for the "unknown" source
  // has to be counted before it.
  sq_setcompilererrorhandler(v, nullptr);
  o = compile("x = ");
  EXPECT_EQ(o.reports, 0);
  EXPECT_EQ(o.lastError, "expression expected");
}

TEST_F(SqCompileError, LongMessagesAreCut)
{
  // Uncut, the message would be 421 characters: 20 for "invalid constant [E.", 400 for the name
  // and one for the closing bracket. At 255 the bracket and the tail of the name are gone, while
  // the prefix checked below survives.
  std::string name(400, 'n');
  Outcome o = compile("enum E { A }\nx <- E." + name);
  ASSERT_FALSE(o.ok);
  EXPECT_EQ(o.error.size(), 255u);
  EXPECT_EQ(o.error.substr(0, 20), "invalid constant [E.");
}

TEST_F(SqCompileError, SlotsPastTheLastRegister)
{
  // Slot 0 holds "this", so p0 to p255 would need slots 1 to 256, one more than the last register,
  // 255. The error comes up with the closing parenthesis as the last token read, which is why the
  // expected column is found by searching for it.
  std::string params = "function f(p0";
  for (int i = 1; i < 256; i++) params += ", p" + std::to_string(i);
  params += ") {}";
  Outcome o = compile(params);
  EXPECT_EQ(o.error, "internal compiler error: too many locals") << "256 parameters and \"this\"";
  EXPECT_EQ(o.column, SQInteger(params.find(')') + 1));
  // Dropping the last name leaves p0 to p254, which fill slots 1 to 255 exactly.
  params.replace(params.find(", p255"), 6, "");
  EXPECT_TRUE(compile(params).ok) << "255 parameters fit";

  std::string locals;
  for (int i = 1; i <= 256; i++) locals += (i > 1 ? "\nlocal v" : "local v") + std::to_string(i);
  o = compile(locals);
  EXPECT_EQ(o.error, "internal compiler error: too many locals");
  EXPECT_EQ(o.line, 256);
  EXPECT_EQ(o.column, 11) << "columns count from 1 after a newline";

  std::string call = "f(";
  // The callee takes slot 1 and "this" slot 2, so argument k goes to slot k + 2 and argument 254
  // would need slot 256. Its digit stands at column 2 + 2 * 253 + 1 = 509.
  for (int i = 0; i < 300; i++) call += "0,";
  call += "0)";
  o = compile(call);
  EXPECT_EQ(o.error, "internal compiler error: too many locals");
  EXPECT_EQ(o.column, 509) << "at the argument that would need slot 256";

  o = compile("local t\nforeach (a in t) foreach (b in t) {}");
  EXPECT_TRUE(o.ok) << "hidden locals are ordinary slots";
  std::string many = "local t";
  // The loops nest, as each is the body of the one before, so their slots are held at the same
  // time. 86 loops at three slots each make 258, plus "this" and t: 260, past the 256 available.
  for (int i = 0; i < 86; i++) many += "\nforeach (a" + std::to_string(i) + " in t)";
  many += " {}";
  o = compile(many);
  EXPECT_EQ(o.error, "internal compiler error: too many locals") << "the hidden loop locals are checked too";
}

TEST_F(SqCompileError, DeepNestingEndsInAnError)
{
  auto repeat = [](const std::string &s, int n)
  {
    std::string r;
    r.reserve(s.size() * size_t(n));
    for (int i = 0; i < n; i++) r += s;
    return r;
  };
  // Far beyond the limit on purpose: a parser that recursed this deep without a check could
  // exhaust the native stack instead of returning an error.
  const int n = 100000;
  const std::string cases[] = {
      repeat("(", n),
      repeat("{", n),
      repeat("[", n),
      repeat("if (1) ", n),
      repeat("while (1) ", n),
      repeat("-", n) + "x",
      repeat("delete ", n) + "x",
      repeat("a || ", n) + "a",
      repeat("a && ", n) + "a",
      repeat("x = ", n) + "1",
      repeat("a ? b : ", n) + "c",
      "local f = " + repeat("function() { return ", n),
      "local t = " + repeat("{a = ", n),
      "local c = " + repeat("class extends ", n),
      "f(" + repeat("g(", n),
  };
  for (const std::string &src : cases)
  {
    Outcome o = compile(src);
    // Some of these sources are megabytes long, so a failure prints just the first 40 characters,
    // enough to tell the construct.
    EXPECT_FALSE(o.ok) << src.substr(0, 40);
    EXPECT_EQ(o.error, "script too deeply nested") << src.substr(0, 40);
  }
  Outcome o = compile(repeat("(", n));
  EXPECT_EQ(o.line, 1);
  // The column is 100 because the next parenthesis has already been read as lookahead.
  EXPECT_EQ(o.column, 100) << "the limit is reached inside the 99th parenthesis";

  // Long chains that the parser walks in a loop are not limited.
  EXPECT_TRUE(compile("x <- " + repeat("a.", 20000) + "b").ok);
  // A chain of + is folded from the left in a loop, whereas || and && take the rest of the chain
  // as their right operand and so recurse; that is why those two are among the failing sources
  // above.
  EXPECT_TRUE(compile("x <- " + repeat("a + ", 20000) + "b").ok);
  EXPECT_TRUE(compile("x <- " + repeat("(", 90) + "1" + repeat(")", 90)).ok) << "ordinary nesting compiles";
  // A block uses up less of the limit than a parenthesis: 150 open braces pass, though 99 open
  // parentheses do not.
  EXPECT_TRUE(compile(repeat("{", 150) + repeat("}", 150)).ok);
}

TEST_F(SqCompileError, AFailedCompilationLeavesNothingBehind)
{
  // Errors at every depth: inside nested functions, tables, classes, loops,
  // a try, a switch and a for step.
  const char *sources[] = {
      "function a() { function b() { local x = [1, {y = function() { return @ } }] } }",
      "class A { function f() { foreach (k, v in this) { try { switch (k) { case 1: for (;; x = ) {} } } catch (e) {} } } }",
      "local s = \"unfinished",
      "enum E { A = 1 }\nconst C = \"c\"\nlocal x = E.A + C + (1 +",
  };
  for (const char *src : sources)
  {
    // Warm up once so that tables grown by the first run are in place.
    compile(src);
    // The stored message is an object on the VM's own heap, so it is released before the counters
    // are sampled and again before they are compared. Otherwise the two samples could differ by a
    // string that is not a leak.
    v->lastError.Null();
    uint32_t used = sqmem_used, ptrs = sqmem_cur_ptrs;
    Outcome o = compile(src);
    EXPECT_FALSE(o.ok) << src;
    // The outcome is still in scope here, so whatever its proto refers to has to be let go before
    // memory is compared.
    o.proto.Null();
    v->lastError.Null();
    EXPECT_EQ(sqmem_used, used) << src;
    EXPECT_EQ(sqmem_cur_ptrs, ptrs) << src;
  }
  // Constants defined before the error stay defined.
  SQObjectPtr val;
  // Both names come from the last source, whose unclosed parenthesis is met after the enum and
  // const statements are complete. This is also why the warm-up run matters: it adds the entries,
  // and the measured run merely stores them again.
  EXPECT_TRUE(_table(ss->_consts)->Get(str("C"), val));
  EXPECT_TRUE(_table(ss->_consts)->Get(str("E"), val));
}
