// The interpreter as a host sees it: native calls with their checks, nesting
// limits, suspension, the state after errors and the limits on varargs.
#include "support/sqRunSupport.h"

#include <memory/memAlloc.h>
#include <sqMem.h>
#include <sqVm.h>

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace
{
SQInteger return_argc(HSQUIRRELVM v)
{
  sq_pushinteger(v, sq_gettop(v));
  return 1;
}

// Calls the root function "again" from inside a native, so that execute
// loops and native calls nest until the machine refuses.
SQInteger deepest = 0;
SQInteger reenter(HSQUIRRELVM v)
{
  if (v->nativeCallDepth > deepest) deepest = v->nativeCallDepth;
  sq_pushroottable(v);
  sq_pushstring(v, "again", -1);
  sq_get(v, -2);
  sq_pushroottable(v);
  if (SQ_FAILED(sq_call(v, 1, SQFalse, SQFalse))) return SQ_ERROR;
  sq_pop(v, 2);
  return 0;
}

SQInteger suspend_native(HSQUIRRELVM v)
{
  return sq_suspendvm(v);
}
} // namespace

using SqInterpTest = SqRunTest;

TEST_F(SqInterpTest, NativeCallsCheckCountsAndTypes)
{
  sq_test_register(v, "atleast2", return_argc, -2);
  sq_test_register(v, "exactly3", return_argc, 3);
  sq_test_register(v, "numeric", return_argc, 0, ".n");
  sq_test_register(v, "anything", return_argc, 0, "..");
  EXPECT_EQ(out("print(atleast2(1)); print(atleast2(1, 2, 3)); print(exactly3(1, 2));"), "2\n4\n3\n");
  EXPECT_EQ(out("print(numeric(1)); print(numeric(2.5)); print(anything([])); print(anything(null, 1));"), "2\n2\n2\n3\n");
  EXPECT_EQ(err("atleast2();"), "wrong number of parameters (1 passed, -2 required)");
  EXPECT_EQ(err("exactly3(1);"), "wrong number of parameters (2 passed, 3 required)");
  EXPECT_EQ(err("numeric(\"x\");"), "parameter 1 has an invalid type 'string' ; expected: 'integer|float'");
  EXPECT_EQ(err("numeric(1L);"), "parameter 1 has an invalid type 'int64' ; expected: 'integer|float'");
}

TEST_F(SqInterpTest, NestedLoopsAndNativeCallsStopAtNativeStackOverflow)
{
  deepest = 0;
  sq_test_register(v, "reenter", reenter, 1);
  SqRun r = run("function again() { reenter(); } again();");
  EXPECT_EQ(r.error, "Native stack overflow");
  // Natives run at even depths; the loop at depth 99 is the last one, its
  // call into the native is the level refused.
  EXPECT_EQ(deepest, SQ_MAX_NATIVE_CALLS - 1);
  // Everything unwound: no frame left, the stack back at the start.
  EXPECT_EQ(v->callStackSize, 0);
  EXPECT_EQ(v->nativeCallDepth, 0);
  EXPECT_EQ(v->_top, 0);
  EXPECT_EQ(out("print(\"fine\");"), "fine\n");
}

TEST_F(SqInterpTest, UncaughtErrorRestoresTheStack)
{
  sq_pushinteger(v, 7);
  const SQInteger top = v->_top;
  SqRun r = run("function f(a, b, c) { local x = [1, 2]; throw \"boom\"; } f(1, 2, 3);");
  EXPECT_EQ(r.error, "boom");
  EXPECT_EQ(v->_top, top);
  EXPECT_EQ(v->_stackbase, 0);
  for (SQUnsignedInteger i = SQUnsignedInteger(top); i < v->valueStack.size(); i++)
    EXPECT_EQ(sq_type(v->valueStack[i]), OT_NULL) << "slot " << i;
  EXPECT_TRUE(v->varargStack.empty());
  EXPECT_TRUE(v->trapStack.empty());
}

TEST_F(SqInterpTest, SuspendAndWakeUp)
{
  sq_test_register(v, "suspend", suspend_native, 1);
  const std::string src = "local got = suspend(); print(\"woke with \" + got); return got * 2;";
  ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, src.data(), SQInteger(src.size()), "s.nut", SQFalse)));
  sq_pushroottable(v);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQTrue, SQFalse)));
  EXPECT_EQ(sq_getvmstate(v), SQ_VMSTATE_SUSPENDED);
  EXPECT_EQ(sq_test_take_output(), "");
  sq_pushinteger(v, 21);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_wakeupvm(v, SQTrue, SQTrue, SQFalse)));
  EXPECT_EQ(sq_test_take_output(), "woke with 21\n");
  SQInteger res = 0;
  EXPECT_TRUE(SQ_SUCCEEDED(sq_getinteger(v, -1, &res)));
  EXPECT_EQ(res, 42);
  EXPECT_EQ(sq_getvmstate(v), SQ_VMSTATE_IDLE);
  sq_settop(v, 0);
  EXPECT_TRUE(SQ_FAILED(sq_wakeupvm(v, SQFalse, SQFalse, SQFalse)));
  EXPECT_STREQ(_stringval(v->lastError), "cannot resume a vm that is not running any code");
}

TEST_F(SqInterpTest, SuspendRefusedThroughNativeCalls)
{
  sq_test_register(v, "suspend", suspend_native, 1);
  sq_test_register(v, "reenter", reenter, 1);
  EXPECT_EQ(err("function again() { suspend(); } reenter();"), "cannot suspend through native calls/metamethods");
}

TEST_F(SqInterpTest, VarargsThatDoNotFitTheirRecordsAreRefused)
{
  // Each call keeps 200 variable arguments alive; the records are 16-bit.
  std::string args;
  for (int i = 0; i < 200; i++) args += (i ? ", " : "") + std::to_string(i);
  SqRun r = run("function f(...) { local r = f(" + args + "); return r; } f(" + args + ");");
  EXPECT_EQ(r.error.rfind("too many variable arguments (", 0), 0u) << r.error;
  EXPECT_TRUE(v->varargStack.empty());
  EXPECT_EQ(out("function g(...) { return vargc + vargv[1]; } print(g(" + args + "));"), "201\n");
}

TEST_F(SqInterpTest, RunawayRecursionIsAScriptError)
{
  SqRun r = run("function f(n) { return f(n + 1) + 1; } f(0);");
  EXPECT_EQ(r.error, "stack overflow, too many nested calls (10000)");
  // A generator chain counts its frames too.
  r = run("function g(n) { local inner = g(n + 1); yield resume inner; } resume g(0);");
  EXPECT_EQ(r.error, "stack overflow, too many nested calls (10000)");
  EXPECT_EQ(v->callStackSize, 0);
}

TEST_F(SqInterpTest, HostCallsClassesAndClosures)
{
  ASSERT_EQ(out("class P { v = 0; constructor(x) { v = x; } } function twice(x) { return x * 2; }"), "");
  sq_pushroottable(v);
  sq_pushstring(v, "P", -1);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
  sq_pushroottable(v);
  sq_pushinteger(v, 5);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 2, SQTrue, SQFalse)));
  EXPECT_EQ(sq_gettype(v, -1), OT_INSTANCE);
  sq_pushstring(v, "v", -1);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
  SQInteger x = 0;
  sq_getinteger(v, -1, &x);
  EXPECT_EQ(x, 5);
  sq_settop(v, 1);
  sq_pushstring(v, "twice", -1);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
  const SQInteger top = sq_gettop(v);
  sq_pushroottable(v);
  sq_pushstring(v, "ab", -1);
  EXPECT_TRUE(SQ_FAILED(sq_call(v, 2, SQTrue, SQFalse)));
  EXPECT_STREQ(_stringval(v->lastError), "arith op * on between 'string' and 'integer'");
  EXPECT_EQ(sq_gettop(v), top) << "the arguments are popped, the closure stays";
  EXPECT_EQ(sq_gettype(v, -1), OT_CLOSURE);
  sq_pushroottable(v);
  sq_pushinteger(v, 21);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 2, SQTrue, SQFalse)));
  sq_getinteger(v, -1, &x);
  EXPECT_EQ(x, 42);
  sq_settop(v, 0);
}

TEST_F(SqInterpTest, LoopsReleaseTheirTemporaries)
{
  // Every intermediate string of the loop dies with its iteration; only the
  // result (and the literals) stay interned.
  const SQUnsignedInteger before = ss->_stringtable->_slotused;
  SqRun r = run("local s = \"\"; for (local i = 0; i < 500; i++) { s = s + \"ab\"; local t = s + i; } return s;");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.result.size(), 1000u);
  EXPECT_LT(ss->_stringtable->_slotused, before + 8);
}

namespace
{
void quiet_hook(HSQUIRRELVM, SQInteger, const SQChar *, SQInteger, const SQChar *) {}
struct CountingHandler final : SQVMEventHandler
{
  void onEnter(void *, bool isNative) override { (isNative ? natives : scripts)++; }
  void onLeave() override { leaves++; }
  int natives = 0, scripts = 0, leaves = 0;
};
} // namespace

TEST_F(SqInterpTest, PairedStepsAndInlineCallsMatchTheGeneralPath)
{
  // Loops and calls the execute loop runs in its short forms (a compare with
  // its jump, a step with its back jump, a bound with its test, a back jump
  // straight into the loop's bound, a plain
  // script call, an array's append), against the same script run with the
  // time-out clock on (which checks before every instruction, so nothing is
  // paired), with a debug hook (script calls through the full call path) and
  // with an event handler (every call through the full path).
  const char *src = "function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\n"
                    "function dflt(a, b = 5) { return a * b; }\n"
                    "function va(a, ...) { return a + vargc + vargv[vargc - 1]; }\n"
                    "class C { n = 0; function add(k) { n = n + k; return n; } }\n"
                    "local s = 0, f = 0.0, t = 0, w = 0, d = 0, q = \"\";\n"
                    "for (local i = 0; i < 100; i++) s += i;\n"
                    "for (local i = 10; i > -10; i -= 3) s += i;\n"
                    "for (local i = 0; i <= 2.5; i += 0.5) f += i;\n"
                    "for (local i = 0x7FFFFFFFFFFFFFF0; i > 0; i++) t++;\n"
                    "for (local i = 0; i < 3; i++) for (local j = i; j >= 0; j--) w = w * 3 + j;\n"
                    "while (w > 1000) w -= 999;\n"
                    "do { d++ } while (d < 7);\n"
                    "do { d++ } while (!(d >= 12));\n"
                    "local a = 3, b = \"3\", c = null;\n"
                    "try { if (a < b) q += \"lt\"; } catch (e) { q += e; }\n"
                    "try { if (c > a) q += \"gt\"; } catch (e) { q += \"|\" + e; }\n"
                    "if (2 <= a && a >= 3 && !(a > 3)) q += \"|range\";\n"
                    "local k = 0;\n"
                    "while (k < 4) { k++; q += \"|\" + k; }\n"
                    "local o = C();\n"
                    "for (local i = 0; i < 50; i++) o.add(i);\n"
                    "print(s + \" \" + f + \" \" + t + \" \" + w + \" \" + d + \" \" + q + \" \" + fib(15) + \" \" + dflt(3) +\n"
                    "      \" \" + dflt(3, 4) + \" \" + va(1, 2, 3) + \" \" + o.n);\n"
                    "try { fib(); } catch (e) { print(e); }\n"
                    "try { dflt(); } catch (e) { print(e); }\n"
                    "local arr = [], r = 1;\n"
                    "for (local i = 0; i < 5; i++) r = arr.append(i * i);\n"
                    "arr.push(\"x\"); arr.append(arr); arr.append(null);\n"
                    "print(arr.len() + \" \" + r + \" \" + arr[4] + arr[5] + \" \" + (arr[6] == arr) + \" \" + arr[7]);\n"
                    "try { arr.append(); } catch (e) { print(e); }\n"
                    "try { arr.append(1, 2); } catch (e) { print(e); }\n"
                    "try { local f = arr.append; f(1); } catch (e) { print(e); }\n";
  const std::string plain = out(src);
  EXPECT_EQ(plain, "4957 7.5 16 102 12 comparsion between '3' and '3'|range|1|2|3|4 610 15 12 6 1225\n"
                   "wrong number of parameters (1 passed, 2 required)\n"
                   "wrong number of parameters (1 passed, at least 3 required)\n"
                   "8 (null : 0x(nil)) 16x true (null : 0x(nil))\n"
                   "wrong number of parameters (1 passed, 2 required)\n"
                   "wrong number of parameters (3 passed, 2 required)\n"
                   "parameter 0 has an invalid type 'table' ; expected: 'array'\n");
  zar_sq_set_timeout_ms(1000000);
  const std::string timed = out(src);
  zar_sq_set_timeout_ms(0);
  sq_setnativedebughook(v, quiet_hook);
  const std::string hooked = out(src);
  sq_setnativedebughook(v, nullptr);
  // An event handler sees every call, the appends among them.
  CountingHandler counting;
  v->setEventHandler(&counting);
  const std::string profiled = out(src);
  v->setEventHandler(nullptr);
  EXPECT_EQ(timed, plain);
  EXPECT_EQ(hooked, plain);
  EXPECT_EQ(profiled, plain);
  EXPECT_GE(counting.natives, 8);
}

TEST_F(SqInterpTest, LoopTestsAfterBackJumpsAndFrameReturnsMatchTheGeneralPath)
{
  // A back jump runs the loop's test at its target in the same step (bounds
  // loaded there or held in a register, every compare code, operands that
  // are not both integers, a temporary holding a counted value, wrapping),
  // and script frames return in line. Checked against known values and
  // against the runs with the time-out clock on, with a debug hook and with
  // an event handler, which take the general paths.
  const char *src =
      "local r = [], s = 0;\n"
      "for (local i = 0; i < 10; i++) s += i;\n"
      "r.append(s); s = 0;\n"
      "for (local i = 0; i <= 10; ++i) s += i;\n"
      "r.append(s); s = 0;\n"
      "for (local i = 10; i > 0; i--) s += i;\n"
      "r.append(s); s = 0;\n"
      "for (local i = 10; i >= 0; i -= 3) s += i;\n"
      "r.append(s); s = 0;\n"
      "local n = 5;\n"
      "for (local i = 0; i < n; i++) { s += i; n = n - (i % 2); }\n"
      "r.append(s + \"/\" + n); s = 0;\n"
      "for (local i = 0; i < 2.5; i++) s += i;\n"
      "r.append(s); s = 0.0;\n"
      "for (local i = 0; i < 3; i += 0.5) s += i;\n"
      "r.append(s); s = 0;\n"
      "for (local i = 0; i < 20; i++) { if (i % 3 == 0) continue; if (i > 13) break; s += i; }\n"
      "r.append(s); s = 0;\n"
      "for (local i = 0; i < 4; i++) { local t = \"x\" + i; s += t.len(); }\n"
      "r.append(s); s = 0;\n"
      "for (local i = 0; i < 3; i++) for (local j = 0; j < i; j++) s = s * 10 + j + 1;\n"
      "r.append(s);\n"
      "local k = 0, m = 7;\n"
      "while (k < m) k++;\n"
      "r.append(k); k = 10;\n"
      "while (k > -3) k -= 4;\n"
      "r.append(k); k = 0;\n"
      "while (k != 5) k++;\n"
      "r.append(k); k = 0x7FFFFFFFFFFFFFFE;\n"
      "local c = 0;\n"
      "while (k > 0) { k++; c++; }\n"
      "r.append(c); s = 0;\n"
      "for (local i = 0; i < 3000000000; i += 1000000000) s++;\n"
      "r.append(s);\n"
      "local e = \"\";\n"
      "try { for (local i = 0; i < \"3\"; i++) e += i; } catch (x) { e += x; }\n"
      "r.append(e); s = 0;\n"
      "for (local i = 5; 3 < i; i--) s += i;\n"
      "r.append(s); s = 0;\n"
      "for (local i = 0; i < 5; i++) { s += i; i++; }\n"
      "r.append(s); s = 0;\n"
      "for (local i = 0, j = 10; i < j; i++, j--) s = s * 10 + i;\n"
      "r.append(s);\n"
      "function id(x) { return x; }\n"
      "function add3(a, b, c) { return a + b + c; }\n"
      "::h <- function() { ::h <- null; return 5; };\n"
      "local q = \"ab\";\n"
      "q = id(q + \"c\");\n"
      "r.append(h() + \" \" + (::h == null) + \" \" + add3(id(1), add3(2, 3, id(4)), \"xyz\".len()) + \" \" + q + \" \" +\n"
      "         id(id)(id)(7));\n"
      "local o = \"\";\n"
      "foreach (v in r) o += v + \" \";\n"
      "print(o);\n";
  const std::string plain = out(src);
  EXPECT_EQ(plain, "45 55 55 22 6/3 3 7.5 61 8 112 7 -6 5 2 3 comparsion between '0' and '3' 9 6 1234 5 true 13 abc 7 \n");
  zar_sq_set_timeout_ms(1000000);
  const std::string timed = out(src);
  zar_sq_set_timeout_ms(0);
  sq_setnativedebughook(v, quiet_hook);
  const std::string hooked = out(src);
  sq_setnativedebughook(v, nullptr);
  CountingHandler counting;
  v->setEventHandler(&counting);
  const std::string profiled = out(src);
  v->setEventHandler(nullptr);
  EXPECT_EQ(timed, plain);
  EXPECT_EQ(hooked, plain);
  EXPECT_EQ(profiled, plain);
  // Slots above the top are null after the in-line returns too.
  for (SQUnsignedInteger i = SQUnsignedInteger(v->_top); i < v->valueStack.size(); i++)
    EXPECT_EQ(sq_type(v->valueStack[i]), OT_NULL) << "slot " << i;
}

namespace
{
// Hands a freed block straight back to the next request of the same size, so
// that code compiled after other code was freed lands at its address (the
// sanitizers' heap would hold the freed block back).
struct ReusingAllocator final : IMemAlloc
{
  explicit ReusingAllocator(IMemAlloc *real) : real(real) {}
  ~ReusingAllocator()
  {
    for (auto &b : spare) real->free(b.first);
  }
  void destroy() override {}
  bool isEmpty() override { return false; }
  size_t getSize(void *p) override { return real->getSize(p); }
  void *alloc(size_t n) override
  {
    for (size_t i = spare.size(); i-- > 0;)
      if (spare[i].second == n)
      {
        void *p = spare[i].first;
        spare.erase(spare.begin() + ptrdiff_t(i));
        sizes[p] = n;
        return p;
      }
    void *p = real->alloc(n);
    sizes[p] = n;
    return p;
  }
  void *tryAlloc(size_t n) override { return alloc(n); }
  void *allocAligned(size_t n, size_t align, void *&base) override { return real->allocAligned(n, align, base); }
  void shrink(void *p, size_t n) override { real->shrink(p, n); }
  bool expand(void *p, size_t n) override { return real->expand(p, n); }
  void *realloc(void *p, size_t n) override
  {
    sizes.erase(p);
    return real->realloc(p, n);
  }
  void free(void *p) override
  {
    auto it = sizes.find(p);
    if (it == sizes.end()) return real->free(p);
    spare.emplace_back(p, it->second);
    sizes.erase(it);
  }
  IMemAlloc *real;
  std::unordered_map<void *, size_t> sizes;
  std::vector<std::pair<void *, size_t>> spare;
};
} // namespace

TEST_F(SqInterpTest, ARememberedLoopTestStillChecksItsOperandsAndItsCode)
{
  // The loop test a back jump last ran is kept decoded. Each case breaks one
  // thing it takes for granted: operands that stop being integers, another
  // frame running the same code (registers elsewhere), two loops taking
  // turns, and code freed and compiled again in its place with another bound.
  // Checked against known values and the time-out clock's run, which keeps
  // nothing.
  const struct
  {
    const char *src, *want;
  } cases[] = {
      {"local s = 0;\nfor (local i = 0; i < 6; i++) { s += i; if (i == 3) i = 3.5; }\nprint(s);", "16"},
      {"local s = 0, n = 4;\ntry { for (local i = 0; i < n; i++) { s += i; if (i == 2) n = \"x\"; } } catch (e) { print(e); "
       "}\nprint(s);",
       "comparsion between '3' and 'x'\n3"},
      {"function f(d) { local s = 0; for (local i = 0; i < 3; i++) s = s * 10 + (d > 0 ? f(d - 1) : i + 1); return s; }\n"
       "print(f(2));",
       "1515483"},
      {"local s = 0;\nfor (local i = 0; i < 4; i++) for (local j = 10; j > i; j -= 3) s = s * 2 + j;\nprint(s);", "64138"},
      {"local r = \"\", f = null;\nforeach (k in [1, 2, 3, 4, 5]) {\n"
       "  f = null;\n"
       "  f = compilestring(\"local s = 0; for (local i = 0; i < \" + k * 10 + \"; i++) s += i; return s;\");\n"
       "  r += f() + \" \";\n}\nprint(r);",
       "45 190 435 780 1225 "},
  };
  // The last case's code is freed before the next is compiled; its
  // allocator hands the block back for it.
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.src);
    const bool reuse = &c == &cases[std::size(cases) - 1];
    ReusingAllocator reusing(zarvo_sq_allocator);
    if (reuse) zarvo_sq_allocator = &reusing;
    const std::string plain = out(c.src);
    if (reuse) zarvo_sq_allocator = reusing.real;
    EXPECT_EQ(plain, std::string(c.want) + "\n");
    zar_sq_set_timeout_ms(1000000);
    const std::string timed = out(c.src);
    zar_sq_set_timeout_ms(0);
    EXPECT_EQ(timed, plain);
  }
}

TEST_F(SqInterpTest, AConstantWithItsArithmeticOrTestMatchesTheGeneralPath)
{
  // A small integer constant and the arithmetic or the if's test right after
  // it run as one step, the constant taken from the instruction. Each case
  // is checked against its known value and the time-out clock's run, which
  // runs every instruction alone.
  const struct
  {
    const char *expr, *want;
  } cases[] = {
      {"x * 2", "14"},
      {"x + 2", "9"},
      {"x - 2", "5"},
      {"x % 3", "1"},
      {"x / 2", "3"},
      {"-x % 3", "-1"},
      {"2 - x", "-5"},
      {"x + 2 * 3", "13"},
      {"f * 2", "5"},
      {"\"s\" + 2", "s2"},
      {"(t = x * 3)", "21"},
      {"x / 0", "0"},
      {"x % 0", "0"},
      {"x < 7 ? 1 : 0", "0"},
      {"x > 6 ? 1 : 0", "1"},
      {"x <= 6 ? 1 : 0", "0"},
      {"x >= 7 ? 1 : 0", "1"},
      {"f < 3 ? 1 : 0", "1"},
      {"(x < 7) + \"\"", "false"},
      {"\"s\" < 2 ? 1 : 0", "comparsion between 's' and '2'"},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.expr);
    const std::string src = std::string("local x = 7, f = 2.5, t = \"held\";\n"
                                        "try { print(") +
                            c.expr + "); } catch (e) { print(e); }";
    const std::string plain = out(src.c_str());
    EXPECT_EQ(plain, std::string(c.want) + "\n");
    zar_sq_set_timeout_ms(1000000);
    EXPECT_EQ(out(src.c_str()), plain);
    zar_sq_set_timeout_ms(0);
  }
}

TEST_F(SqInterpTest, ARememberedLoopTestStopsExactlyAtItsBound)
{
  // The remembered test turns every compare code into one "<" against its
  // bound, one further for ">" and "<=". Each loop runs up to its bound,
  // some at the ends of the constants a bound can be loaded from, checked
  // against known counts and the time-out clock's run, which keeps nothing.
  const struct
  {
    const char *loop, *want;
  } cases[] = {
      {"for (local i = 2147483640; i <= 2147483647; i++) c++;", "8"},
      {"for (local i = 2147483647 + 3; i > 2147483647; i--) c++;", "3"},
      {"for (local i = -5; i >= -2147483647; i -= 1000000000) c++;", "3"},
      {"for (local i = 0; i < 2147483647; i += 1000000000) c++;", "3"},
      {"for (local i = -1; i <= 3; i++) c++;", "5"},
      {"for (local i = 4; i > 0; i--) c++;", "4"},
      {"for (local i = 4; i >= 0; i--) c++;", "5"},
      {"for (local i = -4; i < 0; i++) c++;", "4"},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.loop);
    const std::string src = std::string("local c = 0;\n") + c.loop + "\nprint(c);";
    const std::string plain = out(src.c_str());
    EXPECT_EQ(plain, std::string(c.want) + "\n");
    zar_sq_set_timeout_ms(1000000);
    EXPECT_EQ(out(src.c_str()), plain);
    zar_sq_set_timeout_ms(0);
  }
}

namespace
{
HSQUIRRELVM releasing_vm = nullptr;
SQInteger released_at = -1;
SQInteger hooked(HSQUIRRELVM v)
{
  sq_newuserdata(v, 8);
  sq_setreleasehook(v, -1,
                    [](SQUserPointer, SQInteger)
                    {
                      released_at = releasing_vm->CurrentLine();
                      return SQInteger(1);
                    });
  return 1;
}
} // namespace

TEST_F(SqInterpTest, AReleaseHookSeesTheLineOfTheStoreThatReleased)
{
  // The integer and jump steps store the frame's position only when they may
  // run other code: overwriting the last reference to a hooked value is one.
  sq_test_register(v, "hooked", hooked);
  releasing_vm = v;
  const char *stores[] = {"u = 7",  "u = 1.5",     "u = true", "u = n",       "u = n < 3",   "u = n + 1",
                          "u = !n", "u = n * 2.0", "u = t.x",  "u = t.len()", "u = t[\"x\"]"};
  for (const char *store : stores)
  {
    SCOPED_TRACE(store);
    released_at = -1;
    const std::string src = std::string("local u = hooked(), n = 0;\n"
                                        "local t = {x = 1}; n = n + 1;\n"
                                        "for (local i = 0; i < 3; i++) n += i;\n") +
                            store + ";\nreturn n;";
    EXPECT_TRUE(run(src).ok);
    EXPECT_EQ(released_at, 4);
  }
  releasing_vm = nullptr;
}

TEST_F(SqInterpTest, AReleaseHookSeesTheSameLineInLoopStepsAndReturnsAsOnTheGeneralPath)
{
  // Stores the short forms leave to the general path when they would
  // release: the step over a loop body's last local, a returning frame's
  // slots, and the next call over the last reference to the callee (whose
  // free variable is hooked). The debug hook makes every step take the general path.
  sq_test_register(v, "hooked", hooked);
  releasing_vm = v;
  const struct
  {
    const char *src;
    SQInteger line;
  } cases[] = {
      {"local n = 0;\nfor (local i = 0; i < 3; i++) { local u = hooked(); n += i; }\nreturn n;", 2},
      // the loop's bound loaded over the step's hooked result
      {"local n = 0;\nfor (local i = 0; i < 3; hooked()) i++;\nreturn n;", 2},
      {"function f() { local u = hooked(); return 1; }\nlocal n = 0;\nn = f();\nreturn n;", 3},
      // (the callee stays in tempReg after its call, until the next call)
      {"local u = hooked();\n::g <- function():(u) { ::g <- null; return 2; };\nu = null;\nlocal n = g();\nn += \"x\".len();\n"
       "return n;",
       5},
      // a tail-called closure whose frame holds its last reference (the
      // popped frame no longer names a closure: no line)
      {"::u <- hooked();\nfunction outer() { return (function():(u) { ::u <- null; local a = \"x\".len(); return a; })(); }\n"
       "local n = outer();\nreturn n;",
       0},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.src);
    released_at = -1;
    EXPECT_TRUE(run(c.src).ok);
    EXPECT_EQ(released_at, c.line);
    released_at = -1;
    sq_setnativedebughook(v, quiet_hook);
    EXPECT_TRUE(run(c.src).ok);
    sq_setnativedebughook(v, nullptr);
    EXPECT_EQ(released_at, c.line);
  }
  releasing_vm = nullptr;
}

namespace
{
std::vector<SQInteger> release_lines;
SQInteger hooked_logged(HSQUIRRELVM v)
{
  sq_newuserdata(v, 8);
  sq_setreleasehook(v, -1,
                    [](SQUserPointer, SQInteger)
                    {
                      release_lines.push_back(releasing_vm->CurrentLine());
                      return SQInteger(1);
                    });
  return 1;
}
} // namespace

TEST_F(SqInterpTest, AReturnReleasesEverySlotOfItsFrameAroundTheValuesItFrees)
{
  // Frames whose registers alternate hooked values with arrays held nowhere
  // else, at both parities, so that a slot the return clears lies next to
  // every release (the walk goes on from the stack as the release left it).
  // Each hooked value ends with its frame, on its call's line.
  sq_test_register(v, "hooked", hooked_logged);
  releasing_vm = v;
  release_lines.clear();
  const char *src = "function f() { local u = hooked(), a = [], w = hooked(), b = [], x = hooked(), c = []; return 1; }\n"
                    "function g() { local z = [], u = hooked(), a = [], w = hooked(), b = [], x = hooked(); return 2; }\n"
                    "local n = 0;\n"
                    "n = f();\n"
                    "n = g();\n"
                    "n = f();\n"
                    "n = g();\n"
                    "return n;";
  EXPECT_TRUE(run(src).ok);
  EXPECT_EQ(release_lines, (std::vector<SQInteger>{4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 7}));
  releasing_vm = nullptr;
}

namespace
{
// A release hook that runs a deep script call, so that the value stack (and
// the frame records) grow and move while the store that released is still
// in its instruction.
SQInteger hooked_deep(HSQUIRRELVM v)
{
  sq_newuserdata(v, 8);
  sq_setreleasehook(v, -1,
                    [](SQUserPointer, SQInteger)
                    {
                      HSQUIRRELVM w = releasing_vm;
                      SQInteger top = sq_gettop(w);
                      sq_pushroottable(w);
                      sq_pushstring(w, "deep", -1);
                      if (SQ_SUCCEEDED(sq_get(w, -2)))
                      {
                        sq_pushroottable(w);
                        sq_pushinteger(w, 300);
                        sq_call(w, 2, SQFalse, SQFalse);
                      }
                      sq_settop(w, top);
                      return SQInteger(1);
                    });
  return 1;
}
} // namespace

TEST_F(SqInterpTest, AStoreWhoseReleaseGrowsTheStackGoesOnFromTheMovedStack)
{
  sq_test_register(v, "hooked", hooked_deep);
  releasing_vm = v;
  const char *deep = "function deep(k) { local a = 1, b = 2, c = 3, d = 4, e = 5, f = 6; return k > 0 ? deep(k - 1) + a : 0; }\n";
  const struct
  {
    const char *body;
    const char *want;
  } cases[] = {
      {"local u = hooked(), n = 5, m = 6;\nu = 7;\nn = n + m;\nreturn n + u;", "18"},
      {"local u = hooked(), n = 5, m = 6;\nu = 1.5;\nn = n * m;\nreturn n;", "30"},
      {"local u = hooked(), n = 5, m = 6;\nu = n < m;\nn = n - m;\nreturn n;", "-1"},
      {"local u = hooked(), n = 5, m = 6;\nu = n + m;\nreturn u * 2;", "22"},
      {"local u = hooked(), n = 5, m = 6;\nu = m;\nreturn u + n;", "11"},
      {"local u = hooked(), n = 5, m = 6;\nu = !n;\nreturn m;", "6"},
      {"local i = 3, u = hooked(), m = 6;\nu = i++;\nreturn u * 100 + i * 10 + m;", "346"},
      {"local n = 0;\nfor (local i = 0; i < 3; i++) { local u = hooked(); n += i; }\nreturn n;", "3"},
      {"local u = hooked(), n = 5;\nfor (local i = 0; i < 3; i++) u = i;\nreturn u + n;", "7"},
      {"local u = hooked(), n = 5, m = 6;\nu = n || m;\nreturn u + m;", "11"},
      {"local u = hooked(), n = 0, m = 6;\nu = n && m;\nreturn u + m;", "6"},
      {"local u = hooked(), n = 5, m = 6;\nu = n == m;\nreturn n + m;", "11"},
      {"local u = hooked(), n = 5, m = 6;\nu = \"text\";\nreturn n + m;", "11"},
      {"local n = 5, m = 6;\nfunction f() { local u = hooked(), v = hooked(), w = 2; u = null; v = null; return w; }\nreturn f() "
       "+ n "
       "+ m;",
       "13"},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.body);
    const std::string src = std::string(deep) + c.body;
    const SqRun r = run(src);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.result, c.want);
  }
  releasing_vm = nullptr;
}
