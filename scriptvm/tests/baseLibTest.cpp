// The base library's globals: type names, tables, printing, assertions,
// run-time compilation, threads, arrays, stack descriptions, the collector,
// the version constants, and the number readers behind the conversions.
#include "support/sqRunSupport.h"

#include <sqBaseLib.h>
#include <sqClosure.h>
#include <sqFuncProto.h>

#include <stdarg.h>
#include <stdio.h>

namespace
{
// Grows across calls, so each test empties it just before the output it wants to look at.
std::string printed;
// Text beyond 511 characters would be cut off by vsnprintf, so scripts captured this way have to
// print short values.
void capture_print(HSQUIRRELVM, const SQChar *fmt, ...)
{
  char buf[512];
  va_list vl;
  va_start(vl, fmt);
  vsnprintf(buf, sizeof(buf), fmt, vl);
  va_end(vl);
  printed += buf;
}

int compilerErrors = 0;
void count_compiler_error(HSQUIRRELVM, const SQChar *, const SQChar *, SQInteger, SQInteger)
{
  compilerErrors++;
}
} // namespace

using SqBaseLibTest = SqRunTest;

TEST_F(SqBaseLibTest, TypeNamesAndConstants)
{
  EXPECT_EQ(out("print(type(1)); print(type(1L)); print(type(1.0)); print(type(null)); print(type(print));"
                "print(type(\"\")); print(type({})); print(type([])); print(type(true));"),
            "integer\nint64\nfloat\nnull\nfunction\nstring\ntable\narray\nbool\n");
  // type() names the built-in type and ignores the class, while typeof calls _typeof; the same C()
  // therefore gives "instance" and then "C".
  EXPECT_EQ(out("class C { function _typeof() { return \"C\" } } print(type(C())); print(typeof C());"), "instance\nC\n");
  EXPECT_EQ(out("print(_intsize_); print(_charsize_); print(_version_);"), "8\n1\nSquirrel 2.2.1 stable\n");
  EXPECT_EQ(out("print(dummy(1, 2, 3) == null);"), "true\n");
  // (A new thread brings the base print back, so its type is the result.)
  EXPECT_EQ(run("return type(newthread(print))").result, "thread");
}

TEST_F(SqBaseLibTest, PrintGoesThroughThePrintFunction)
{
  // The base print again: the fixture's own was registered over it.
  HSQUIRRELVM t = sq_newthread(v, 12);
  (void)t;
  // Popping the thread does not undo its effect: the base print it registered stays in the root
  // table that v's scripts use. With no print function set, that print succeeds and writes
  // nothing.
  sq_poptop(v);
  printed.clear();
  EXPECT_TRUE(run("print(\"no function set\")").ok);
  EXPECT_EQ(printed, "");
  sq_setprintfunc(v, capture_print);
  EXPECT_TRUE(run("print(1); print(\" \"); print(2.5); print({ _tostring = 1 })").ok);
  // In this table _tostring is an ordinary slot, not a metamethod, so the default text is printed.
  // Only ten characters are compared: "1", " ", "2.5" and "(tabl".
  EXPECT_EQ(printed.substr(0, 10), "1 2.5(tabl");
  printed.clear();
  // Here the function sits in the table's delegate, where it does act as a metamethod, so print
  // writes its result.
  EXPECT_TRUE(run("local t = delegate { _tostring = function() { return \"T\" } } : {}; print(t)").ok);
  EXPECT_EQ(printed, "T");
  sq_setprintfunc(v, nullptr);
}

TEST_F(SqBaseLibTest, ANewThreadRestoresTheBaseFunctions)
{
  // The fixture's print adds a line break and the base print does not, which is how the two are
  // told apart before and after newthread.
  EXPECT_EQ(out("print(\"mine\")"), "mine\n");
  EXPECT_TRUE(run("newthread(function() {})").ok);
  sq_setprintfunc(v, capture_print);
  printed.clear();
  EXPECT_TRUE(run("print(\"base\")").ok);
  EXPECT_EQ(printed, "base") << "the base print, without a line break";
  sq_setprintfunc(v, nullptr);
}

TEST_F(SqBaseLibTest, RootConstAndErrorControls)
{
  // The new root holds nothing but print, so the script keeps the old root and both functions in
  // locals; without them it could neither ask for the root nor put the old one back.
  EXPECT_EQ(out("local old = getroottable(), set = setroottable, get = getroottable;"
                "local t = { print = print }; local r = set(t); ::print(r == null); ::print(get() == t); set(old)"),
            "true\ntrue\n");
  EXPECT_EQ(err("setroottable(1)"), "ivalid type");
  EXPECT_EQ(err("setconsttable(null)"), "ivalid type, expected table");
  EXPECT_EQ(out("local c = getconsttable(); c.X <- 5; print(setconsttable(c) == null);"), "true\n");
  // Zero fails in each of the three number types, but an empty string counts as true, as the
  // passing script below shows.
  EXPECT_EQ(err("assert(0)"), "assertion failed");
  EXPECT_EQ(err("assert(0.0)"), "assertion failed");
  EXPECT_EQ(err("assert(0L)"), "assertion failed");
  EXPECT_EQ(out("assert(\"\"); assert(1); print(\"ok\")"), "ok\n");
  EXPECT_EQ(out("local e; seterrorhandler(function(x) : (e) { ::print(\"handled \" + x) });"
                "print(\"set\")"),
            "set\n");
  EXPECT_TRUE(sq_type(v->errorHandler) == OT_CLOSURE);
  EXPECT_TRUE(run("seterrorhandler(null)").ok);
  EXPECT_EQ(sq_type(v->errorHandler), OT_NULL);
  EXPECT_TRUE(run("setdebughook(function(e, s, l, n) {}); setdebughook(null)").ok);
  EXPECT_FALSE(v->debugHookActive);

  EXPECT_TRUE(run("enabledebuginfo(false)").ok);
  EXPECT_TRUE(ss->_debuginfo) << "anything but null switches it on";
  EXPECT_TRUE(run("enabledebuginfo(null)").ok);
  EXPECT_FALSE(ss->_debuginfo);
}

TEST_F(SqBaseLibTest, CompileStringDoesNotReachTheCompilerHandler)
{
  sq_setcompilererrorhandler(v, count_compiler_error);
  compilerErrors = 0;
  EXPECT_EQ(out("print(compilestring(\"return 1+2\")())"), "3\n");
  EXPECT_EQ(out("local f = compilestring(\"return getstackinfos(1).src\", \"named.nut\"); print(f())"), "named.nut\n");
  EXPECT_EQ(out("print(compilestring(\"return getstackinfos(1).src\")())"), "unnamedbuffer\n");
  EXPECT_EQ(err("compilestring(\"return (\")"), "expression expected");
  EXPECT_EQ(compilerErrors, 0);
}

TEST_F(SqBaseLibTest, StackInfos)
{
  // Level 0 is getstackinfos itself, a native function: it has no source line, reported as -1, and
  // an empty table of locals.
  EXPECT_EQ(out("local i = getstackinfos(0), n = 0; foreach (k, v in i.locals) n++;"
                "print(i.func + \" \" + i.src + \" \" + i.line + \" \" + n)"),
            "getstackinfos NATIVE -1 0\n");
  EXPECT_EQ(out("function f(a) { local b = a * 2\n  local i = getstackinfos(1)\n"
                "  print(i.func + \" \" + i.src + \" \" + i.line); print(i.locals.a + \" \" + i.locals.b) }\nf(21)"),
            "f test.nut 2\n21 42\n");
  EXPECT_EQ(out("print(getstackinfos(50) == null); print(getstackinfos(-1) == null)"), "true\ntrue\n");
}

TEST_F(SqBaseLibTest, ArraysAndThreads)
{
  // A float size is cut to a whole number: 2.9 gives slots 0 and 1, and index 2 does not exist.
  EXPECT_EQ(out("local a = array(3); print(a[2] == null); print(a[0] == null);"
                "local b = array(2, \"x\"); print(b[0] + b[1]); local c = array(2.9); print(c[1] == null)"),
            "true\ntrue\nxx\ntrue\n");
  EXPECT_EQ(err("local a = array(3); a[3]"), "the index '3' does not exist");
  EXPECT_EQ(err("local c = array(2.9); c[2]"), "the index '2' does not exist");
  EXPECT_EQ(err("array(-1)"), "negative size");
  EXPECT_EQ(err("array(-1, 0)"), "negative size");
  EXPECT_EQ(err("array(\"3\")"), "parameter 1 has an invalid type 'string' ; expected: 'integer|float'");

  // A thread's stack: twice its function's frame and two, at least 12.
  struct Case
  {
    // Frame 3 gives 2 * 3 + 2 = 8, raised to 12; frame 10 gives 22, above the minimum.
    SQInteger frame, expected;
  } cases[] = {{3, 12}, {10, 22}};
  for (const Case &c : cases)
  {
    sq_pushroottable(v);
    sq_pushstring(v, "newthread", -1);
    sq_get(v, -2);
    sq_pushroottable(v);
    SQFunctionProto *fp = SQFunctionProto::Create(0, 1, 0, 0, 0, 0, 0, 1);
    fp->_stacksize = c.frame;
    fp->_instructions[0] = SQInstruction(SQOpcode::RETURN, SQ_NO_REG, 0, 0, 0);
    sq_pushobject(v, SQObjectPtr(SQClosure::Create(ss, fp)));
    ASSERT_EQ(SQ_OK, sq_call(v, 2, SQTrue, SQFalse));
    HSQUIRRELVM t = nullptr;
    ASSERT_EQ(SQ_OK, sq_getthread(v, -1, &t));
    // t is a bare pointer to the thread that v's stack holds, so its size is read before the stack
    // is cleared.
    EXPECT_EQ(SQInteger(t->valueStack.size()), c.expected) << c.frame;
    sq_settop(v, 0);
  }
}

TEST_F(SqBaseLibTest, CollectGarbageCountsWhatItFreed)
{
  // Finalizing one table of the cycle frees the other: one finalized.
  EXPECT_EQ(out("function cycle() { local a = {}, b = {}; a.b <- b; b.a <- a }\ncycle(); print(collectgarbage())"), "1\n");
  EXPECT_EQ(out("print(collectgarbage())"), "0\n");
}

TEST(SqNumberText, Readers)
{
  struct Case
  {
    const char *text;
    // The first pair belongs to str2num64, the second to str2num. They part on a bare "0x", which
    // only str2num accepts, as 0, and on large hex values: str2num64 keeps the 64 bits, so sixteen
    // F digits read as -1, while str2num stops at the largest integer. A decimal point makes a
    // float; without one, "1e3" stops at the e and gives 1.
    bool ok64;
    const char *as64; // the result's type and value, as "i:<n>" or "f:<x>"
    bool ok;
    const char *as;
  } cases[] = {
      {"0x10", true, "i:16", true, "i:16"},
      {"0X1f", true, "i:31", true, "i:31"},
      {"12abc", true, "i:12", true, "i:12"},
      {" 7", true, "i:7", true, "i:7"},
      {"1e3", true, "i:1", true, "i:1"},
      {"1.5e1", true, "f:15", true, "f:15"},
      {"2.7", true, "f:2.7", true, "f:2.7"},
      {"-5", true, "i:-5", true, "i:-5"},
      {"abc", false, "", false, ""},
      {"", false, "", false, ""},
      {"0x", false, "", true, "i:0"},
      {"0xg", false, "", true, "i:0"},
      {"0xFFFFFFFFFFFFFFFF", true, "i:-1", true, "i:9223372036854775807"},
      {"0x8000000000000000", true, "i:-9223372036854775808", true, "i:9223372036854775807"},
      {"99999999999999999999", true, "i:9223372036854775807", true, "i:9223372036854775807"},
      {"-99999999999999999999", true, "i:-9223372036854775808", true, "i:-9223372036854775808"},
      {"1e400.", true, "f:inf", true, "f:inf"},
  };
  auto show = [](const SQObjectPtr &o)
  {
    char buf[64];
    if (sq_type(o) == OT_INTEGER)
      snprintf(buf, sizeof(buf), "i:%lld", (long long)_integer(o));
    else
      snprintf(buf, sizeof(buf), "f:%g", double(_float(o)));
    return std::string(buf);
  };
  for (const Case &c : cases)
  {
    // No case expects -77, so a result that was left alone can be recognised.
    SQObjectPtr r64(SQInteger(-77)), r(SQInteger(-77));
    EXPECT_EQ(str2num64(c.text, r64), c.ok64) << c.text;
    EXPECT_EQ(str2num(c.text, r), c.ok) << c.text;
    EXPECT_EQ(c.ok64 ? show(r64) : std::string(""), c.as64) << c.text;
    EXPECT_EQ(c.ok ? show(r) : std::string(""), c.as) << c.text;
    if (!c.ok64)
    {
      EXPECT_EQ(_integer(r64), -77) << "untouched on failure";
    }
  }
}
