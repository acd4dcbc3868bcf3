// script::init and the native registration: the script from the file
// manager, each failure with its line and return code, the top level run
// once, and what the root table holds afterwards.
#include "natives.h"
#include "scriptHost.h"

#include <sqplus/squirrelError.h>
#include <testSupport/assertRecorder.h>
#include <testSupport/logRecorder.h>

#include <set>

using scripttest::notes;
using testsupport::LogRecorder;

namespace
{
using Init = scripttest::ScriptHost;

// For messages whose full text is not fixed, such as the compiler's report with its column.
bool has_text_part(const LogRecorder &log, const std::string &part)
{
  for (const LogRecorder::Line &l : log.lines())
    if (l.text.find(part) != std::string::npos) return true;
  return false;
}
} // namespace

TEST_F(Init, RunsTheTopLevelOnceAndLogsItsSteps)
{
  LogRecorder log;
  ASSERT_TRUE(start("note(\"top level\")\nfunction f() { note(\"f\") }\n"));
  EXPECT_EQ(app::return_code, 0);
  EXPECT_TRUE(log.hasText("Initializing script machine"));
  EXPECT_TRUE(log.hasText("Done initializing script machine"));
  EXPECT_TRUE(script::run_function("f"));
  EXPECT_EQ(notes(), (std::vector<std::string>{"top level", "f"}));
  script::shutdown();
  EXPECT_FALSE(SquirrelVM::IsInitialized());
  // Without a machine the call fails with false. The second shutdown below then finds nothing left
  // to close.
  EXPECT_FALSE(script::run_function("f"));
  script::shutdown();
}

TEST_F(Init, MissingScriptFails)
{
  LogRecorder log;
  files = std::make_unique<FileManager>("launcher.vromfs.bin");
  // The assignment above destroys any manager held before, so the global pointer has to be moved
  // to the new one, which does not provide the script.
  app::file_manager = files.get();
  EXPECT_FALSE(script::init());
  EXPECT_EQ(app::return_code, 1);
  EXPECT_TRUE(log.hasText("Init Script: script source file not found"));
  EXPECT_FALSE(SquirrelVM::IsInitialized());
}

TEST_F(Init, WithoutFileManagerItAssertsAndFails)
{
  // The recorder takes the assertion, so the run continues and the failure path after it can be
  // checked as well.
  testsupport::AssertRecorder asserts;
  EXPECT_FALSE(script::init());
  EXPECT_EQ(asserts.conds(), std::vector<std::string>{"app::file_manager"});
  EXPECT_EQ(app::return_code, 1);
  EXPECT_FALSE(SquirrelVM::IsInitialized());
}

TEST_F(Init, CompileErrorFailsWithItsLineAndColumn)
{
  LogRecorder log({LOGLEVEL_DEBUG, zar_log_tag("SQRL")});
  EXPECT_FALSE(start("function ok() {}\n\nfunction broken( {\n"));
  EXPECT_EQ(app::return_code, 1);
  EXPECT_TRUE(log.hasText("Could not compile script source"));
  EXPECT_TRUE(has_text_part(log, " line = (3) column = (")) << "the compiler's report";
  EXPECT_FALSE(log.hasText("Done initializing script machine"));
}

TEST_F(Init, TopLevelErrorKeepsWhatRanBefore)
{
  LogRecorder log({LOGLEVEL_DEBUG, zar_log_tag("SQRL")});
  // A runtime error at the top level does not fail init: the machine stays up and the return code
  // stays 0. What was defined before the error can be called, what follows it does not exist.
  ASSERT_TRUE(startFile("topLevelError.nut"));
  EXPECT_EQ(app::return_code, 0);
  EXPECT_TRUE(has_text_part(log, "top level failed"));
  bool result = false;
  EXPECT_TRUE(script::run_function("defined_before", &result));
  EXPECT_TRUE(result);
  EXPECT_FALSE(script::run_function("defined_after"));
}

TEST_F(Init, BindingErrorWhileRegisteringFails)
{
  LogRecorder log;
  // The exception is thrown during registration, before the script's top level. init has to turn
  // it into a logged line, a false result and return code 1.
  EXPECT_FALSE(start("note(\"never\")", [] { throw SquirrelError("bad binding"); }));
  EXPECT_EQ(app::return_code, 1);
  EXPECT_TRUE(log.hasText("Squirrel error bad binding"));
  EXPECT_TRUE(notes().empty()) << "the top level never ran";
}

TEST_F(Init, NativeTableHoldsEachNameOnceButGetComplete)
{
  int count = 0;
  const natives::Native *list = natives::native_table(count);
  // 76 entries give 75 names because "get_complete" is listed twice.
  ASSERT_EQ(count, 76);
  std::set<std::string> names;
  int complete = -1;
  for (int i = 0; i < count; i++)
  {
    // insert reports false for a name already seen. That is accepted for "get_complete" alone, and
    // only if both entries have the same function and dispatcher, so it makes no difference which
    // one is registered last.
    bool fresh = names.insert(list[i].name).second;
    if (std::string(list[i].name) != "get_complete")
      EXPECT_TRUE(fresh) << list[i].name;
    else if (complete < 0)
      complete = i;
    else
    {
      EXPECT_EQ(list[i].fn, list[complete].fn) << "the same function twice";
      EXPECT_EQ(list[i].dispatch, list[complete].dispatch);
    }
  }
  EXPECT_EQ(names.size(), 75u);

  // An empty script is enough, since the natives are registered whatever the script contains.
  ASSERT_TRUE(start(""));
  SquirrelObject root = SquirrelVM::GetRootTable();
  // Checking the type as well as the name also catches an entry replaced by something other than a
  // native function.
  for (const std::string &name : names) EXPECT_EQ(root.GetValue(name.c_str()).GetType(), OT_NATIVECLOSURE) << name;
}

TEST_F(Init, LibrariesAndEngineApiAreRegistered)
{
  ASSERT_TRUE(startFile("natives.nut"));
  ASSERT_TRUE(script::run_function("libraries"));
  EXPECT_EQ(notes(), (std::vector<std::string>{"blob class", "file class", "getenv function", "clock function", "DataBlock class",
                                               "Point3 class", "zarvo table", "loc function", "zd_file_exist function"}));
}

TEST_F(Init, ExitAndRestartAreRequestsThatAdd)
{
  ASSERT_TRUE(startFile("natives.nut"));
  ASSERT_TRUE(script::run_function("exit_only"));
  EXPECT_TRUE(app::exit_requested);
  EXPECT_FALSE(app::restart_on_exit);
  // The flag is cleared by hand so that the next expectation can only be met by the second call.
  app::exit_requested = false;
  ASSERT_TRUE(script::run_function("restart_then_exit"));
  EXPECT_TRUE(app::exit_requested);
  EXPECT_TRUE(app::restart_on_exit) << "exit does not clear a restart";
}
