// The script debugger over the machine's hook: breakpoints, pause and run,
// steps over and into, the nested-break guard, errors and coverage.
#include "bindTestEnv.h"

#include <bindSquirrel/squirrelDebugger.h>
#include <testSupport/assertRecorder.h>

#include <string.h>
#include <utility>
#include <vector>

namespace
{
// One global debugger serves every test here, so whatever a test changes in it must be undone in
// TearDown().
ZarSqDebugger &dbg = zar_sq_debugger;
std::vector<std::pair<std::string, int>> breaks;
// What the callback does after recording a break.
void (*on_break)() = nullptr;

// The break is stored before on_break runs, so a callback that sees breaks.size() == 1 is handling
// the first break.
void record_break(const char *file, int line)
{
  breaks.push_back({file, line});
  if (on_break) on_break();
}

// Breakpoints and expected breaks refer to the line numbers on the right. Adding or moving a line
// means changing them in the tests too.
const char PROGRAM[] = "function f() {\n" // 1
                       "  local x = 1\n"  // 2
                       "  return x\n"     // 3
                       "}\n"              // 4
                       "local a = 0\n"    // 5
                       "a = f()\n"        // 6
                       "a = a + 1\n"      // 7
                       "return a\n";      // 8

// Fixture that enables the debugger on a fresh script machine and records each break. The debugger
// outlives the machine, so TearDown() takes it back to a neutral state before the machine goes.
struct Debugger : ScriptEnv
{
  void SetUp() override
  {
    ScriptEnv::SetUp();
    // Line information is generated at compile time, so this must be on before a test compiles
    // anything; without it the hook gets no lines to match.
    sq_enabledebuginfo(vm, SQTrue);
    breaks.clear();
    on_break = nullptr;
    dbg.setBreakCb(record_break);
    dbg.enable(true);
  }
  void TearDown() override
  {
    for (const char *f : {"a.nut", "b.nut"})
      for (int line = 0; line < 20; line++)
        while (dbg.isBreakpoint(f, line)) dbg.removeBreakpoint(f, line);
    // A test may end while still paused, and that state would carry over to the next one.
    dbg.run();
    dbg.enable(false);
    dbg.setBreakCb(nullptr);
    dbg.clearSourceList();
    ScriptEnv::TearDown();
  }
  // Compiles code under the name source, which is the name that breakpoints and coverage go by.
  // False when either compiling or running fails.
  bool runAs(const char *source, const char *code)
  {
    SquirrelObject closure;
    return SquirrelVM::CompileBuffer(code, SQInteger(strlen(code)), source, closure) && SquirrelVM::RunScript(closure);
  }
};
} // namespace

TEST_F(Debugger, BreakpointsBreakOncePerHit)
{
  dbg.setBreakpoint("a.nut", 7);
  dbg.setBreakpoint("a.nut", 7);
  dbg.removeBreakpoint("a.nut", 7); // one of the two stays
  EXPECT_TRUE(dbg.isBreakpoint("a.nut", 7));
  on_break = [] { dbg.run(); };
  ASSERT_TRUE(runAs("a.nut", PROGRAM));
  ASSERT_TRUE(runAs("b.nut", PROGRAM));
  EXPECT_EQ(breaks, (std::vector<std::pair<std::string, int>>{{"a.nut", 7}}));
  // With no callback nobody calls run(), so the script finishes while the debugger still reports
  // the pause and its line.
  on_break = nullptr;
  ASSERT_TRUE(runAs("a.nut", PROGRAM));
  EXPECT_TRUE(dbg.isPaused());
  EXPECT_EQ(dbg.getBreakLine(), 7);
}

TEST_F(Debugger, PauseThenRun)
{
  // Requested before any script runs, so the break comes once the program starts. Only the file is
  // checked, not the line.
  dbg.pause();
  on_break = [] { dbg.run(); };
  ASSERT_TRUE(runAs("a.nut", PROGRAM));
  ASSERT_EQ(breaks.size(), 1u);
  EXPECT_EQ(breaks[0].first, "a.nut");
  EXPECT_FALSE(dbg.isPaused());
}

TEST_F(Debugger, StepOverAndInto)
{
  dbg.setBreakpoint("a.nut", 6);
  // At line 6 step over the call; at the next break go on.
  on_break = []
  {
    if (breaks.size() == 1)
      dbg.stepOver();
    else
      dbg.run();
  };
  ASSERT_TRUE(runAs("a.nut", PROGRAM));
  EXPECT_EQ(breaks, (std::vector<std::pair<std::string, int>>{{"a.nut", 6}, {"a.nut", 7}}));

  breaks.clear();
  on_break = []
  {
    if (breaks.size() == 1)
      dbg.stepInto();
    else
      dbg.run();
  };
  ASSERT_TRUE(runAs("a.nut", PROGRAM));
  EXPECT_EQ(breaks, (std::vector<std::pair<std::string, int>>{{"a.nut", 6}, {"a.nut", 2}}));
}

TEST_F(Debugger, NestedBreaksAreIgnored)
{
  dbg.setBreakpoint("a.nut", 5);
  // Both calls arrive while the first break is still being handled. If they were let through,
  // record_break() would call this callback again without end.
  on_break = []
  {
    dbg.onBreakpoint("inner.nut", 1);
    dbg.breakFromNativeCode("nested");
    dbg.run();
  };
  ASSERT_TRUE(runAs("a.nut", PROGRAM));
  EXPECT_EQ(breaks, (std::vector<std::pair<std::string, int>>{{"a.nut", 5}}));
}

TEST_F(Debugger, ErrorsAndNativeBreaks)
{
  // Static because on_break is a plain function pointer: its lambda cannot capture locals but can
  // use statics.
  static std::string text;
  static bool onError = false;
  on_break = []
  {
    // The error state has to be read during the break, since it is gone after run(), as the check
    // on isStoppedOnError() below shows.
    text = dbg.getErrorText();
    onError = dbg.isStoppedOnError();
    dbg.run();
  };
  EXPECT_FALSE(runAs("b.nut", "local q = 1\nthrow \"oops\""));
  ASSERT_FALSE(breaks.empty());
  EXPECT_EQ(breaks.back(), (std::pair<std::string, int>{"b.nut", 2}));
  EXPECT_EQ(text, "oops");
  EXPECT_TRUE(onError);
  EXPECT_FALSE(dbg.isStoppedOnError());

  breaks.clear();
  dbg.breakFromNativeCode("from C++");
  EXPECT_EQ(breaks, (std::vector<std::pair<std::string, int>>{{"", 0}}));
  EXPECT_EQ(text, "from C++");
  dbg.enable(false);
  breaks.clear();
  dbg.breakFromNativeCode("ignored");
  EXPECT_TRUE(breaks.empty());
}

TEST_F(Debugger, SourcesAndCoverage)
{
  dbg.clearSourceList();
  ASSERT_TRUE(runAs("cov.nut", "local s = 0\n"
                               "for (local i = 0; i < 150; i++)\n"
                               "  s += i\n"
                               "return s\n"));
  Tab<char> counts(tmpmem);
  ASSERT_TRUE(dbg.getSourceCoverage("cov.nut", counts));
  ASSERT_GT(counts.size(), 3);
  EXPECT_EQ(counts[1], 1);
  // The loop body runs 150 times, but the count stops at 99.
  EXPECT_EQ(counts[3], 99);
  EXPECT_FALSE(dbg.getSourceCoverage("never.nut", counts));

  ASSERT_TRUE(runAs("one.nut", "return 1"));
  ASSERT_TRUE(dbg.getSourceCoverage("one.nut", counts));
  EXPECT_EQ(counts.size(), 2);
  EXPECT_EQ(counts[1], 1);

  // Compiling a source lists it once; the console and empty names never.
  dbg.addSource("console_buffer");
  dbg.addSource("");
  dbg.addSource(nullptr);
  DynTab<String> sources(tmpmem);
  dbg.getSourceList(sources);
  std::vector<std::string> names;
  for (const String &s : sources) names.push_back(s.str());
  EXPECT_EQ(names, (std::vector<std::string>{"cov.nut", "one.nut"}));

  // Listed again: its record (found by name) starts over.
  dbg.addSource("cov.nut");
  dbg.getSourceList(sources);
  EXPECT_EQ(sources.size(), 2);
  ASSERT_TRUE(dbg.getSourceCoverage("cov.nut", counts));
  EXPECT_EQ(counts.size(), 2048);
  EXPECT_EQ(counts[3], 0);
  ASSERT_TRUE(dbg.getSourceCoverage("one.nut", counts));
  EXPECT_EQ(counts[1], 1);
}

TEST(CoverageList, CachedNameIsComparedByContent)
{
  // A name buffer reused for another file must not land in the first
  // file's record.
  SourceCodeCoverageList list;
  char name[16] = "first.nut";
  SourceCodeCoverage *first = list.get(name);
  ASSERT_NE(first, nullptr);
  // Same address, new content: a cache that compared only pointers would hand back the first
  // record here.
  strcpy(name, "second.nut");
  SourceCodeCoverage *second = list.get(name);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(list.records.size(), 2);
  EXPECT_EQ(list.find("second.nut"), second);
  std::string copy = "second.nut";
  EXPECT_EQ(list.get(copy.c_str()), second) << "an equal name at another address finds the same record";
}

// A plain TEST without ScriptEnv, so there is no machine. Enabling must then report the failed
// check on vm and leave the debugger off.
TEST(DebuggerWithoutMachine, EnableReports)
{
  testsupport::AssertRecorder asserts;
  zar_sq_debugger.enable(true);
  EXPECT_EQ(asserts.conds(), std::vector<std::string>{"vm"});
  EXPECT_FALSE(zar_sq_debugger.isEnabled());
}
