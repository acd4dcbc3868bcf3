// What the host observes: the debug hooks' call, return, line and error
// events, the error handler, store hooks, the event handler, call-stack
// levels and the execution time-out log.
#include "support/sqRunSupport.h"

#include <sqVm.h>
#include <testSupport/drivenClock.h>
#include <testSupport/logRecorder.h>

#include <stdarg.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace
{
// Shared log of the debug hooks and the error handler. SetUp empties it for each test, and a test
// clears it again between scripts.
std::vector<std::string> events;

// Turns one event into text such as "c test.nut:2 f": the event's letter, source, line and
// function name, with "-" for a null source or name.
void native_hook(HSQUIRRELVM, SQInteger type, const SQChar *src, SQInteger line, const SQChar *name)
{
  char buf[200];
  // Text beyond 199 characters is cut off instead of overrunning the buffer.
  snprintf(buf, sizeof(buf), "%c %s:%d %s", char(type), src ? src : "-", int(line), name ? name : "-");
  events.push_back(buf);
}

SQInteger script_hook_probe(HSQUIRRELVM v)
{
  SQInteger type = 0, line = 0;
  const SQChar *src = "-", *name = "-";
  // Index 1 is the call's "this", so the hook's four arguments start at 2.
  sq_getinteger(v, 2, &type);
  sq_getstring(v, 3, &src);
  sq_getinteger(v, 4, &line);
  // The name may be something other than a string, in which case the "-" stays.
  if (sq_gettype(v, 5) == OT_STRING) sq_getstring(v, 5, &name);
  // Going through native_hook gives both kinds of hook the same text format, so their lists can be
  // compared in the same way.
  native_hook(v, type, src, line, name);
  return 0;
}

SQInteger error_handler(HSQUIRRELVM v)
{
  // The thrown value is at index 2. The conversion pushes its string form on top, which is why the
  // text is then read from index -1.
  sq_tostring(v, 2);
  const SQChar *s = "";
  sq_getstring(v, -1, &s);
  events.push_back(std::string("handler ") + s);
  return 0;
}

std::string stack_of_native;
// Records the call stack from the innermost level outwards. Level 0 is this native itself, and the
// walk ends at the first level that sq_stackinfos refuses.
SQInteger where(HSQUIRRELVM v)
{
  SQStackInfos si;
  // Each call starts afresh, so the string describes the latest call.
  stack_of_native.clear();
  for (SQInteger level = 0; SQ_SUCCEEDED(sq_stackinfos(v, level, &si)); level++)
    stack_of_native += std::string(si.funcname ? si.funcname : "null") + "@" + (si.source ? si.source : "null") + ":" +
                       std::to_string(si.line) + " ";
  return 0;
}

// Writes each store the VM reports as one line, such as "set 3 table a=2": kind, line, container
// type, key and value.
struct StoreLog : IZarvoSqCB
{
  std::vector<std::string> lines;
  static std::string str(HSQUIRRELVM v, const HSQOBJECT *o)
  {
    // The local s keeps the printed string alive until its characters have been copied into the
    // result.
    SQObjectPtr s = v->PrintObjVal(SQObjectPtr(*o));
    return _stringval(s);
  }
  // Must be set before the hooks are installed, since str() prints keys and values through it.
  HSQUIRRELVM v = nullptr;
  void onNewSlot(uint32_t line, const HSQOBJECT *c, const HSQOBJECT *k, const HSQOBJECT *val, bool isStatic) override
  {
    lines.push_back("new " + std::to_string(line) + " " + IdType2Name(c->_type) + " " + str(v, k) + "=" + str(v, val) +
                    (isStatic ? " static" : ""));
  }
  void onSet(uint32_t line, const HSQOBJECT *c, const HSQOBJECT *k, const HSQOBJECT *val) override
  {
    lines.push_back("set " + std::to_string(line) + " " + IdType2Name(c->_type) + " " + str(v, k) + "=" + str(v, val));
  }
};

// Records calls in order. A leave does not say what kind of call ended, so it is matched to its
// enter by nesting.
struct Profile : SQVMEventHandler
{
  std::vector<std::string> calls;
  void onEnter(void *, bool isNative) override { calls.push_back(isNative ? "enter native" : "enter script"); }
  void onLeave() override { calls.push_back("leave"); }
};

// Moves the clock the time-out reads, driven by the script through tick(ms).
SQInteger tick(HSQUIRRELVM v)
{
  SQInteger ms = 0;
  sq_getinteger(v, 2, &ms);
  testsupport::DrivenClock::advanceMs(ms);
  return 0;
}
SQInteger kick(HSQUIRRELVM)
{
  // Restarts the time-out's measurement, so the time spent so far no longer counts.
  zar_sq_timeout_kick();
  return 0;
}

std::string printed;
void print_func(HSQUIRRELVM, const SQChar *fmt, ...)
{
  char buf[512];
  va_list vl;
  va_start(vl, fmt);
  vsnprintf(buf, sizeof(buf), fmt, vl);
  va_end(vl);
  // Appends, because a call-stack dump arrives in several print calls and is searched as one text.
  printed += buf;
}
} // namespace

class SqHooksTest : public SqRunTest
{
protected:
  void SetUp() override
  {
    // The base class has to run first, since the lines below use the VM it sets up.
    SqRunTest::SetUp();
    events.clear();
    // Line events come from instructions the compiler emits when debug info is on, so this must
    // precede every compilation in a test.
    sq_enabledebuginfo(v, SQTrue);
  }
};

TEST_F(SqHooksTest, NativeDebugHookSeesCallsLinesReturnsAndErrors)
{
  // Installed before the script is compiled, so the list below begins with the compiler's own
  // event.
  sq_setnativedebughook(v, native_hook);
  ASSERT_EQ(out("function f(x) {\n  return x + 1;\n}\nf(1);\n"), "");
  // The compiler's 'f' event, then the calls, the line instructions (the
  // declaration at line 1, the call at 4, the end at 5) and the returns.
  const std::vector<std::string> want = {"f test.nut:0 -",    "c test.nut:1 main", "l test.nut:1 main",
                                         "l test.nut:4 main", "c test.nut:2 f",    "l test.nut:2 f",
                                         "r test.nut:2 f",    "l test.nut:5 main", "r test.nut:5 main"};
  EXPECT_EQ(events, want);
  events.clear();
  // The second argument asks for uncaught errors to be reported, which the "e" event depends on.
  SqRun r = run("local a = 1;\nthrow \"bad\";\n", true);
  EXPECT_EQ(r.error, "bad");
  ASSERT_FALSE(events.empty());
  // The error event comes last: the frame it unwinds adds no return event after it.
  EXPECT_EQ(events.back(), "e test.nut:2 bad");
  sq_setnativedebughook(v, nullptr);
  EXPECT_FALSE(v->debugHookActive);
}

TEST_F(SqHooksTest, ScriptDebugHookGetsTheSameEventsWithoutRecursing)
{
  // The count of 5 is "this" plus the four hook arguments.
  sq_test_register(v, "probe", script_hook_probe, 5);
  ASSERT_EQ(out("::hook <- function(type, src, line, name) { probe(type, src, line, name); }"), "");
  sq_pushroottable(v);
  sq_pushstring(v, "hook", -1);
  // The lookup replaces the key with the closure. sq_setdebughook then takes the closure off the
  // stack, leaving the root table for the pop.
  sq_get(v, -2);
  sq_setdebughook(v);
  sq_pop(v, 1);
  ASSERT_TRUE(v->debugHookActive);
  events.clear();
  ASSERT_EQ(out("function g() { return 2; }\ng();\n"), "");
  // Neither the hook function nor probe appears here. Events are held back while the hook runs;
  // otherwise each call to it would raise further events.
  const std::vector<std::string> want = {"c test.nut:1 main", "l test.nut:1 main", "l test.nut:2 main", "c test.nut:1 g",
                                         "l test.nut:1 g",    "r test.nut:1 g",    "l test.nut:3 main", "r test.nut:3 main"};
  EXPECT_EQ(events, want);
}

TEST_F(SqHooksTest, ErrorHandlerForUncaughtAndOptionallyCaughtErrors)
{
  sq_newclosure(v, error_handler, 0);
  sq_seterrorhandler(v);
  EXPECT_EQ(run("throw \"one\";", true).error, "one");
  // With reporting off, the error still reaches the host as the result but bypasses the handler,
  // so "quiet" is missing from the list at the end.
  EXPECT_EQ(run("throw \"quiet\";", false).error, "quiet");
  EXPECT_EQ(out("try { throw \"caught\"; } catch (e) {}"), "");
  // From here on the handler also hears of errors that a script catches itself; the same kind of
  // script one step earlier left no entry.
  sq_notifyallexceptions(v, SQTrue);
  EXPECT_EQ(out("try { throw \"seen\"; } catch (e) {}"), "");
  sq_notifyallexceptions(v, SQFalse);
  EXPECT_EQ(events, (std::vector<std::string>{"handler one", "handler seen"}));
}

TEST_F(SqHooksTest, StackInfosOfScriptAndNativeLevels)
{
  sq_test_register(v, "where", where, 1);
  ASSERT_EQ(out("function inner() {\n  where();\n}\ninner();\n"), "");
  EXPECT_EQ(stack_of_native, "where@NATIVE:-1 inner@test.nut:2 main@test.nut:4 ");
  SQStackInfos si;
  EXPECT_EQ(sq_stackinfos(v, 0, &si), SQ_ERROR) << "no frame outside a call";
}

TEST_F(SqHooksTest, StoreHooksReportSetsAndNewSlots)
{
  StoreLog log;
  log.v = v;
  zar_sq_set_hooks(&log);
  ASSERT_EQ(out("local t = {};\nt.a <- 1;\nt.a = 2;\nlocal arr = [3];\n\n"
                "class C { f = 0; }\nlocal c = C();\nc.f = 5;\nlocal q = [7];\nq[0] = 8;\n"),
            "");
  zar_sq_set_hooks(nullptr);
  const std::vector<std::string> want = {"new 2 table a=1",     "set 3 table a=2", "new 4 array 0=3", "new 6 class f=0",
                                         "new 6 table C=class", "new 9 array 0=7", "set 10 array 0=8"};
  EXPECT_EQ(log.lines, want);
}

TEST_F(SqHooksTest, EventHandlerCountsATailCallChainOnce)
{
  Profile p;
  sq_test_register(v, "native", where, 1);
  // Runs before the handler is attached, so defining the functions adds no calls to the list.
  ASSERT_EQ(out("function b() { native(); return 1; }\nfunction a() { return b(); }\n"), "");
  v->setEventHandler(&p);
  ASSERT_EQ(out("a();"), "");
  // Removing the handler returns the one that was installed.
  EXPECT_EQ(v->setEventHandler(nullptr), &p);
  // main, then a (tail-calling b), then the native inside b.
  const std::vector<std::string> want = {"enter script", "enter script", "enter native", "leave", "leave", "leave"};
  EXPECT_EQ(p.calls, want);
}

TEST_F(SqHooksTest, TimeOutLogsLongCallsWithTheirStackUntilKicked)
{
  testsupport::LogRecorder log({LOGLEVEL_DEBUG});
  sq_test_register(v, "tick", tick, 2);
  sq_test_register(v, "kick", kick, 1);
  sq_setprintfunc(v, print_func);
  testsupport::DrivenClock clock;
  zar_sq_set_timeout_ms(100);
  // 25 steps of 10 ms make 250 ms. The limit of 100 is first exceeded at 110 ms, when i is 10;
  // measuring restarts there and the next entry comes at 220, which gives two in all.
  const char *slow = "function slow() { for (local i = 0; i < 25; i++) tick(10); }\nslow();\n";
  printed.clear();
  EXPECT_EQ(out(slow), "");
  EXPECT_EQ(log.withFmt("squirrel function is executing longer than %d ms").size(), 2u);
  EXPECT_TRUE(log.hasText("squirrel function is executing longer than 100 ms"));
  // Level 0 (slow, running) is the asker and only shows its locals.
  EXPECT_NE(printed.find("CALLSTACK\n*FUNCTION [main()]\n\ttest.nut(2)\n\nLOCALS\n[i] 10\n"), std::string::npos) << printed;

  log.clear();
  // A kick after every fifth tick keeps each stretch at 50 ms, so nothing is logged although the
  // loop again takes 250 ms in total.
  EXPECT_EQ(out("for (local i = 0; i < 25; i++) { tick(10); if (i % 5 == 4) kick(); }"), "");
  EXPECT_TRUE(log.withFmt("squirrel function is executing longer than %d ms").empty());

  // A limit of 0 turns the check off, and the same slow script leaves no entry.
  zar_sq_set_timeout_ms(0);
  EXPECT_EQ(out(slow), "");
  EXPECT_TRUE(log.withFmt("squirrel function is executing longer than %d ms").empty());
  sq_setprintfunc(v, nullptr);
}
