// The execute loop with its short forms against the plain interpreter: the
// same generated scripts through both, compared on what they print, return
// and raise.
#include "support/sqRunSupport.h"

#include <random>
#include <regex>
#include <string>
#include <vector>

namespace
{
// Writes random scripts over a fixed prelude: integer, int64 and float
// arithmetic with wrapping and mixed types, comparisons and loops of every
// direction, tables with a delegate's metamethods and missing keys, arrays,
// instances with fields, methods and metamethods, and script calls. Most
// statements run under a try that prints the error, so one failure does not
// hide the rest of the script.
class ScriptWriter
{
public:
  // The seed settles the whole script, so a failing seed can be run again by itself. The text
  // belongs to one build, though: std::uniform_int_distribution may differ between standard
  // libraries, and the order in which the operands of a + chain draw from rng is up to the
  // compiler.
  explicit ScriptWriter(uint32_t seed) : rng(seed) {}

  // The prelude has to come first, since the statements use its tables, objects and functions. The
  // locals v0 to v4 follow at the top level, where nested blocks can see them. The returned text
  // gathers the end state, so a wrong value that was never printed still shows up as a difference.
  std::string script()
  {
    std::string s = prelude;
    for (int i = 0; i < vars; i++) s += "local v" + std::to_string(i) + " = " + literal() + ";\n";
    const int n = pick(8, 20);
    for (int i = 0; i < n; i++) s += statement(0);
    s += "local r = \"\";\n";
    for (int i = 0; i < vars; i++) s += "r += show(v" + std::to_string(i) + ") + \",\";\n";
    s += "return r + show(t.a) + show(o.x) + a.len() + log;\n";
    return s;
  }

private:
  static constexpr int vars = 5;
  // Keys missing from t reach the delegate: reading t.z gives "d:z", reading t.boom throws,
  // writing t.z appends "z;" to the global log and writing t.ro throws. P defines _add and _cmp
  // but no other operator, so o * 2 raises an error. show gives the value of simple types and just
  // the type name of the rest, which keeps object addresses out of its text.
  static constexpr const char *prelude =
      "log <- \"\";\n"
      "function show(x) {\n"
      "  local ty = typeof x;\n"
      "  if (ty == \"integer\" || ty == \"int64\" || ty == \"float\" || ty == \"string\" || ty == \"bool\" || ty == \"null\")\n"
      "    return ty + \":\" + x;\n"
      "  return ty;\n"
      "}\n"
      "local D = {\n"
      "  function _get(k) { if (k == \"boom\") throw \"no \" + k; return \"d:\" + k; }\n"
      "  function _set(k, v) { if (k == \"ro\") throw \"read only\"; ::log += k + \";\"; }\n"
      "  function _add(o) { return 40; }\n"
      "}\n"
      "class P {\n"
      "  x = 0; y = 1.5; s = \"p\";\n"
      "  constructor(a) { x = a; }\n"
      "  function m(b) { return x + b; }\n"
      "  function _add(o) { return x; }\n"
      "  function _cmp(o) { return 1; }\n"
      "}\n"
      "function f(p, q) { return p * 2 + q; }\n"
      "function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }\n"
      "function many(...) { return vargc; }\n"
      "local t = { a = 1, b = 2.5, c = \"s\" };\n"
      "t = delegate D : t;\n"
      "local a = [1, 2.5, \"x\"];\n"
      "local o = P(3);\n";

  // Both ends are included, and lo must not exceed hi.
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  template<size_t N> const char *one(const char *const (&from)[N]) { return from[pick(0, int(N) - 1)]; }
  std::string var() { return "v" + std::to_string(pick(0, vars - 1)); }

  std::string literal()
  {
    // The integers crowd the edges of 32 and 64 bits, where wrapping shows, and the zeros provoke
    // division errors. The smallest 64-bit integer is written as a subtraction because its digits
    // without the sign exceed the largest signed value.
    static const char *const pool[] = {"0",
                                       "1",
                                       "-1",
                                       "3",
                                       "7",
                                       "255",
                                       "2147483647",
                                       "-2147483648",
                                       "4294967296",
                                       "9223372036854775807",
                                       "(-9223372036854775807 - 1)",
                                       "5L",
                                       "-3L",
                                       "0L",
                                       "9223372036854775807L",
                                       "0.5",
                                       "-2.25",
                                       "1.0e10",
                                       "3.0",
                                       "\"s\"",
                                       "null",
                                       "true",
                                       "false"};
    return one(pool);
  }

  std::string atom()
  {
    switch (pick(0, 9))
    {
      case 0:
      case 1:
      case 2:
      case 3:
        return var();
      case 4:
      case 5:
        return literal();
      case 6:
      {
        static const char *const keys[] = {"a", "b", "c", "z", "boom"};
        return std::string("t.") + one(keys);
      }
      case 7:
      {
        static const char *const fields[] = {"x", "y", "s"};
        return std::string("o.") + one(fields);
      }
      case 8:
        // The array starts with three elements, so -1 and 3 miss at first; index 3 exists once a
        // statement has appended.
        return "a[" + std::to_string(pick(-1, 3)) + "]";
      default:
      {
        static const char *const others[] = {"o", "t", "a.len()", "f(1, 2)", "o.m(2)", "many(1, 2, 3)"};
        return one(others);
      }
    }
  }

  std::string expr(int depth)
  {
    // Depth above 1 ends the recursion: expr(0) nests at most two operators deep, with up to four
    // atoms, and expr(1) one deep, with up to two.
    if (depth > 1 || pick(0, 2) == 0) return atom();
    static const char *const ops[] = {"+", "-",  "*",  "/",   "%", "+", "-",  "*",  "&",  "|",
                                      "^", "<<", ">>", ">>>", "<", ">", "<=", ">=", "==", "!="};
    // Without the parentheses a negative literal such as -3 would give --3, which reads as a
    // decrement.
    if (pick(0, 9) == 0) return "-(" + expr(depth + 1) + ")";
    // The outer parentheses fix the grouping, so the tree drawn here is the tree parsed, whatever
    // the precedence of the operators.
    return "(" + expr(depth + 1) + " " + one(ops) + " " + expr(depth + 1) + ")";
  }

  std::string block(int depth)
  {
    std::string s = "{\n";
    const int n = pick(1, 3);
    for (int i = 0; i < n; i++) s += statement(depth + 1);
    return s + "}\n";
  }

  std::string loop(int depth)
  {
    // Counters of their own, which no other statement writes: every loop ends.
    const std::string i = "i" + std::to_string(depth);
    // A count of 0 matters too: the < and > loops then skip their body, while the <= and >= loops
    // run it once.
    const int from = pick(-3, 3), count = pick(0, 5);
    switch (pick(0, 5))
    {
      case 0:
        return "for (local " + i + " = " + std::to_string(from) + "; " + i + " < " + std::to_string(from + count) + "; " + i +
               "++) " + block(depth);
      case 1:
        // The step of 2 can jump over the bound: from 0 with a count of 5 the counter takes 0, 2
        // and 4, and 6 ends the loop.
        return "for (local " + i + " = " + std::to_string(from) + "; " + i + " <= " + std::to_string(from + count) + "; " + i +
               " += 2) " + block(depth);
      case 2:
        return "for (local " + i + " = " + std::to_string(from) + "; " + i + " > " + std::to_string(from - count) + "; " + i +
               "--) " + block(depth);
      case 3:
        return "for (local " + i + " = " + std::to_string(from) + "; " + i + " >= " + std::to_string(from - count) + "; --" + i +
               ") " + block(depth);
      case 4:
        // A counter that turns float on the way, and a bound in a register.
        return "{ local n = " + std::to_string(from + count) + "; for (local " + i + " = " + std::to_string(from) + "; " + i +
               " < n; " + i + "++) { if (" + i + " == " + std::to_string(from + 1) + ") " + i + " += 0.5; " +
               statement(depth + 1) + "} }\n";
      default:
        return "{ local " + i + " = 0; while (" + i + " < " + std::to_string(count) + ") { " + i + "++; " + statement(depth + 1) +
               "} }\n";
    }
  }

  std::string simple()
  {
    static const char *const compound[] = {"+=", "-=", "*=", "/=", "%="};
    static const char *const cmp[] = {"<", ">", "<=", ">=", "==", "!="};
    switch (pick(0, 16))
    {
      case 0:
      case 1:
        return var() + " = " + expr(0) + ";\n";
      case 2:
        return var() + " " + one(compound) + " " + expr(1) + ";\n";
      case 3:
        return var() + (pick(0, 1) ? "++;\n" : "--;\n");
      case 4:
        return var() + " = " + (pick(0, 1) ? "++" : "--") + var() + ";\n";
      case 5:
        return var() + " = " + var() + (pick(0, 1) ? "++;\n" : "--;\n");
      case 6:
        return "print(show(" + expr(0) + "));\n";
      case 7:
        return std::string("if (") + var() + " " + one(cmp) + " " + (pick(0, 1) ? std::to_string(pick(-2, 8)) : expr(1)) +
               ") print(\"y\"); else print(\"n\");\n";
      case 8:
      {
        static const char *const keys[] = {"a", "b", "z", "ro"};
        // The slots a and b exist and are overwritten; z and ro are never created, so they go to
        // the delegate's _set.
        return std::string("t.") + one(keys) + " = " + expr(1) + ";\n";
      }
      case 9:
        return std::string("t.") + (pick(0, 1) ? "n" : "a") + " <- " + expr(1) + ";\n";
      case 10:
      {
        static const char *const fields[] = {"x", "y", "s", "nope"};
        // P has neither a field nope nor a _set, so that assignment raises an error.
        return std::string("o.") + one(fields) + " = " + expr(1) + ";\n";
      }
      case 11:
        return "a.append(" + expr(1) + ");\n";
      case 12:
        return "a[" + std::to_string(pick(-1, 4)) + "] = " + expr(1) + ";\n";
      case 13:
        return var() + " = f(" + expr(1) + ", " + expr(1) + ");\n";
      case 14:
        // The argument is a small constant because the calls grow exponentially: fib(8) takes 67
        // of them, and a variable may hold a huge number.
        return var() + " = fib(" + std::to_string(pick(0, 8)) + ");\n";
      case 15:
        return var() + " = o.m(" + expr(1) + ");\n";
      default:
        return var() + " = " + var() + " " + (pick(0, 1) ? "+" : "-") + " " + std::to_string(pick(-3, 3)) + ";\n";
    }
  }

  std::string statement(int depth)
  {
    std::string s;
    // From depth 2 on the statements are simple ones, which ends the recursion through loop and
    // block.
    const int kind = depth < 2 ? pick(0, 9) : 0;
    if (kind == 8)
      s = loop(depth);
    else if (kind == 9)
      s = std::string("if (") + expr(1) + ") " + block(depth) + "else " + block(depth);
    else
      s = simple();
    // One statement in sixteen goes without a try of its own. Its error lands in an enclosing try
    // or, at the top level, ends the script, which is what gives the comparison of raised errors
    // something to compare.
    if (pick(0, 15) != 0) s = "try { " + s + "} catch (e) { print(\"E:\" + e); }\n";
    return s;
  }

  std::mt19937 rng;
};

// Objects print with their addresses, which differ between the two machines.
std::string sq_without_addresses(const std::string &s)
{
  // The prefix may be repeated: "0x0x55ab" and "0x55ab" both become "0x?".
  static const std::regex address("(0x)+[0-9a-fA-F]+");
  return std::regex_replace(s, address, "0x?");
}
} // namespace

TEST_F(SqRunTest, ShortFormsMatchThePlainInterpreter)
{
  // This machine does not come from the fixture, so the test registers its natives and closes it
  // itself.
  HSQUIRRELVM plain = sq_open(64);
  plain->shortForms = false;
  v->shortForms = true;
  sq_test_register_natives(plain);
  int ran = 0;
  for (uint32_t seed = 1; seed <= 400; seed++)
  {
    // The text is built once and handed to both machines. They live on from seed to seed, and the
    // prelude's first line starts the global log afresh.
    const std::string src = ScriptWriter(seed).script();
    const SqRun tuned = sq_test_run(v, src);
    const SqRun general = sq_test_run(plain, src);
    ASSERT_TRUE(tuned.compiled) << tuned.error << "\n" << src;
    EXPECT_EQ(tuned.ok, general.ok) << src;
    EXPECT_EQ(sq_without_addresses(tuned.output), sq_without_addresses(general.output)) << src;
    EXPECT_EQ(sq_without_addresses(tuned.result), sq_without_addresses(general.result)) << src;
    EXPECT_EQ(sq_without_addresses(tuned.error), sq_without_addresses(general.error)) << src;
    // Stopping here keeps the report to the first script that differs.
    if (HasFailure()) break;
    ran += tuned.ok;
  }
  // Most scripts run through: the comparison covers more than their first error.
  EXPECT_GT(ran, 200);
  sq_close(plain);
}
